/*
 * A file is made with create_new_file(), filled through write_all_at() at offsets the caller
 * chooses, and handed to finish_new_file(), which closes the descriptor whatever it finds.
 * Failures travel in errno to file_trouble(), which joins the path and the reason. The size limit
 * is read anew for each write, so a change while the program runs counts.
 */
#include "player/midi_out/new_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "player/terminal/outside_text.h"

namespace player {

std::string system_reason(int error_number) {
  std::string reason = std::strerror(error_number);
  struct rlimit limit;
  if (error_number == EMFILE && ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    reason += " (ulimit -n allows " + std::to_string(limit.rlim_cur) + ")";
  }
  return reason;
}

std::string file_trouble(const std::string& path, int error_number) {
  return outside_text(path) + ": " + system_reason(error_number);
}

std::string finish_new_file(int fd, const std::string& path, const char* doing) {
  std::string trouble;
  struct stat status;
  if (::fstat(fd, &status) == 0 && status.st_nlink == 0) trouble = outside_text(path) + ": removed while " + doing;
  // EINVAL comes from a file that does not support syncing, so it is not counted as trouble.
  if (::fdatasync(fd) != 0 && errno != EINVAL && trouble.empty()) trouble = file_trouble(path, errno);
  if (::close(fd) != 0 && trouble.empty()) trouble = file_trouble(path, errno);
  return trouble;
}

int create_new_file(const std::string& asked, std::string& taken, std::string& error) {
  // The number goes before the extension: take-2.mid.
  const size_t slash = asked.rfind('/');
  size_t dot = asked.rfind('.');
  // A dot in a folder's name or at the start of the file's name is no extension: a.b/take gives
  // a.b/take-2, .mid gives .mid-2. Without a slash, slash + 1 wraps to 0, which catches the second
  // case.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1) {
    dot = asked.size();
  }
  for (int number = 1; number < 10000; ++number) {
    taken = number == 1 ? asked : asked.substr(0, dot) + "-" + std::to_string(number) + asked.substr(dot);
    // O_EXCL makes the test and the creation one step, so a file another program makes meanwhile
    // is not opened.
    const int fd = ::open(taken.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) {
      error = file_trouble(taken, errno);
      return -1;
    }
    struct stat status;
    if (::stat(taken.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
      error = outside_text(taken) + ": not a regular file (a recording needs a file of its own)";
      return -1;
    }
  }
  error = outside_text(asked) + ": no free name left beside it";
  return -1;
}

off_t file_size_limit() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur > static_cast<rlim_t>(std::numeric_limits<off_t>::max())) {
    return std::numeric_limits<off_t>::max();
  }
  return static_cast<off_t>(limit.rlim_cur);
}

bool write_all_at(int fd, const void* bytes, size_t count, off_t at) {
  // Subtracted rather than added, since at + count could overflow off_t when there is no limit.
  if (at > file_size_limit() - static_cast<off_t>(count)) {
    errno = EFBIG;
    return false;
  }
  const uint8_t* from = static_cast<const uint8_t*>(bytes);
  while (count > 0) {
    const ssize_t done = ::pwrite(fd, from, count, at);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      // pwrite sets no errno when it returns 0, and callers read it.
      if (done == 0) errno = ENOSPC;
      return false;
    }
    from += done;
    count -= static_cast<size_t>(done);
    at += done;
  }
  return true;
}

}  // namespace player
