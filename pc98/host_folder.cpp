/*
 * Serves a host folder as drive A:, read-only, through small DOS-style handles. A path is first
 * turned into a host path, name by name and without regard to case; open then puts the host
 * descriptor into a free slot of a fixed table, and the handle is that slot's index plus
 * first_handle. read and close look the handle up again, and the destructor closes what is still
 * open.
 */
#include "pc98/host_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pc98 {
namespace {

// The entry of folder whose name is name without regard to case, the exact one first; name
// itself when there is none.
std::string entry_in(const std::string& folder, const std::string& name) {
  struct stat status;
  if (::stat((folder + "/" + name).c_str(), &status) == 0) return name;
  DIR* directory = ::opendir(folder.c_str());
  if (directory == nullptr) return name;
  std::string found = name;
  while (const dirent* entry = ::readdir(directory)) {
    if (::strcasecmp(entry->d_name, name.c_str()) == 0) {
      found = entry->d_name;
      break;
    }
  }
  ::closedir(directory);
  return found;
}

}  // namespace

HostFolder::HostFolder(std::string folder) : folder_(std::move(folder)) { descriptors_.fill(-1); }

HostFolder::~HostFolder() {
  for (int fd : descriptors_) {
    if (fd >= 0) ::close(fd);
  }
}

// One short name is held; a second call replaces the first.
void HostFolder::add_short_name(std::string short_name, std::string host_name) {
  short_name_ = std::move(short_name);
  long_name_ = std::move(host_name);
}

std::string HostFolder::host_path(const char* dos_path) const {
  std::string path = dos_path;
  if (path.size() >= 2 && path[1] == ':') {
    // The empty result tells open that the path is on another drive.
    if (path[0] != 'A' && path[0] != 'a') return "";
    path.erase(0, 2);
  }
  if (!path.empty() && path[0] == '\\') path.erase(0, 1);
  // Compared with the whole path below the root, so the short name works only in the top folder.
  if (!short_name_.empty() && ::strcasecmp(path.c_str(), short_name_.c_str()) == 0) return folder_ + "/" + long_name_;
  std::string host = folder_;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    const std::string name = path.substr(start, end - start);
    // Looked up in the folder found so far, so A:\data\x.txt may become DATA/X.TXT; empty names
    // from doubled backslashes are skipped.
    if (!name.empty()) host += "/" + entry_in(host, name);
    start = end + 1;
  }
  return host;
}

int16_t HostFolder::open(const char* path) {
  const std::string host = host_path(path);
  if (host.empty()) return -1;
  // The slot is sought before the file is opened, so a full table leaves no descriptor to close.
  int* free = std::find(descriptors_.begin(), descriptors_.end(), -1);
  if (free == descriptors_.end()) return -1;
  // Not blocking: a FIFO without a writer would hold the open up, and is refused below anyway.
  const int fd = ::open(host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // A missing file is an ordinary answer and leaves open_trouble_ untouched.
    if (errno != ENOENT) open_trouble_ = std::string(path) + " is " + host + ": " + std::strerror(errno);
    return -1;
  }
  struct stat status;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    open_trouble_ = std::string(path) + " is " + host + ": " + (S_ISDIR(status.st_mode) ? "a folder" : "not a regular file");
    ::close(fd);
    return -1;
  }
  *free = fd;
  return static_cast<int16_t>(first_handle + (free - descriptors_.begin()));
}

int* HostFolder::descriptor(int16_t handle) {
  // Handles below first_handle, past the table or already closed all give null.
  const int index = handle - first_handle;
  if (index < 0 || index >= static_cast<int>(handles) || descriptors_[index] < 0) return nullptr;
  return &descriptors_[index];
}

int16_t HostFolder::read(int16_t handle, uint8_t* buffer, uint16_t count) {
  const int* fd = descriptor(handle);
  if (fd == nullptr) return -1;
  // A request for 40000 bytes returns at most 32767.
  if (count > 0x7FFF) count = 0x7FFF;  // what the result can count
  ssize_t got;
  do {
    got = ::read(*fd, buffer, count);
  } while (got < 0 && errno == EINTR);
  return got < 0 ? -1 : static_cast<int16_t>(got);
}

int16_t HostFolder::close(int16_t handle) {
  int* fd = descriptor(handle);
  if (fd == nullptr) return -1;
  ::close(*fd);
  *fd = -1;
  return 0;
}

int16_t HostFolder::open_handles() const {
  return static_cast<int16_t>(std::count_if(descriptors_.begin(), descriptors_.end(), [](int fd) { return fd >= 0; }));
}

}  // namespace pc98
