/*
 * Loads a regular host file into memory under a size limit, and makes arbitrary bytes printable
 * for messages. The size is checked before reading and again after each chunk.
 */
#include "pc98/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace pc98 {

bool read_host_file(const std::string& path, size_t limit, std::string& bytes, std::string& error) {
  // Not blocking: a FIFO without a writer would hold the open up, and is refused below anyway.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  // Asked of the open descriptor, not the path, so the checks and the reads concern the same file.
  struct stat status;
  bool ok = ::fstat(fd, &status) == 0;
  if (!ok) {
    error = std::strerror(errno);
  } else if (!S_ISREG(status.st_mode)) {
    error = S_ISDIR(status.st_mode) ? "a folder, not a file" : "not a regular file";
    ok = false;
  } else if (static_cast<unsigned long long>(status.st_size) > limit) {
    error = "larger than " + std::to_string(limit) + " bytes";
    ok = false;
  }
  // Emptied on a refusal too; a failure in mid-read leaves the part read so far.
  bytes.clear();
  char chunk[65536];
  while (ok) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = std::strerror(errno);
      ok = false;
    } else if (got == 0) {
      break;
    } else {
      bytes.append(chunk, static_cast<size_t>(got));
      if (bytes.size() > limit) {  // it grew while it was read
        error = "larger than " + std::to_string(limit) + " bytes";
        ok = false;
      }
    }
  }
  ::close(fd);
  return ok;
}

std::string printable(const std::string& text, size_t limit) {
  std::string shown;
  for (unsigned char c : text) {
    // Tested before each byte, so an escape is never cut: with a limit of 80, 79 characters and
    // one escape give 83 before the dots.
    if (shown.size() >= limit) return shown + "...";
    if (c >= 0x20 && c < 0x7F) {
      shown += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      shown += escaped;
    }
  }
  return shown;
}

}  // namespace pc98
