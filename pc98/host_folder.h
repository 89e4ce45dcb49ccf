// A folder of the host as drive A:. DOS names have no case, so every folder and file name on the
// way is looked up without regard to it. Only regular files open: a FIFO, a device or a folder
// is refused as DOS refuses a directory. The DOS handles are the machine's own, each standing
// for one host descriptor.
#pragma once

#include <array>
#include <string>

#include "pc98/parts.h"

namespace pc98 {

class HostFolder : public FileSystem {
 public:
  explicit HostFolder(std::string folder);
  ~HostFolder() override;
  HostFolder(const HostFolder&) = delete;
  HostFolder& operator=(const HostFolder&) = delete;

  // The host path of a DOS path on drive A: (or on no drive), or the empty text for another drive.
  std::string host_path(const char* dos_path) const;
  // A file of the folder is found by a short name too, as DOS gives a long name one of 8.3
  // ("TONESF~1.TXT"), looked up without regard to case.
  void add_short_name(std::string short_name, std::string host_name);

  int16_t open(const char* path) override;
  int16_t read(int16_t handle, uint8_t* buffer, uint16_t count) override;
  int16_t close(int16_t handle) override;
  int16_t open_handles() const override;
  // Why the last file that did not open was not there for the program, when the host knows a
  // reason other than that there is none ("A:\\X.TXT is /folder/X.TXT: Permission denied");
  // empty otherwise. The program says "No such file" in any case; a player can say why.
  const std::string& open_trouble() const { return open_trouble_; }

 private:
  // DOS's FILES=20 less the five standard devices.
  static constexpr size_t handles = 15;
  int* descriptor(int16_t handle);

  std::string folder_;
  std::string short_name_, long_name_;    // of the one file that has one
  std::array<int, handles> descriptors_;  // by handle - first handle; -1: free
  std::string open_trouble_;
};

}  // namespace pc98
