#include "player/drive_a.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace host {

bool find_own_executable(std::string& folder, std::string& file_name) {
  char executable[4096];
  const ssize_t length = ::readlink("/proc/self/exe", executable, sizeof executable - 1);
  if (length <= 0) return false;
  executable[length] = 0;
  const std::string path = executable;
  folder = path.substr(0, path.rfind('/'));
  file_name = path.substr(path.rfind('/') + 1);
  return true;
}

std::string take_tone_file_folder(std::vector<std::string>& arguments, std::string& drive_a) {
  if (arguments.empty()) return "";
  const std::string& argument = arguments[0];
  const size_t slash = argument.rfind('/');
  std::string folder = ".";
  if (slash != std::string::npos) {
    folder = slash == 0 ? "/" : argument.substr(0, slash);
  } else {
    struct stat status;
    if (::stat(argument.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return "";
    // DOS names have no case: a file of the name in any case beside the player is the one.
    bool on_drive_a = false;
    if (DIR* directory = ::opendir(drive_a.c_str())) {
      while (const dirent* entry = ::readdir(directory)) {
        if (::strcasecmp(entry->d_name, argument.c_str()) == 0) on_drive_a = true;
      }
      ::closedir(directory);
    }
    if (on_drive_a) return "";
  }
  const std::string name = argument.substr(slash == std::string::npos ? 0 : slash + 1);
  if (name.empty()) return "";  // a folder: the program says what it could not open
  if (name.find_first_of(" \t") != std::string::npos) {
    return argument + ": DOS splits its command line at spaces; give the tone-name file a name without any";
  }
  char resolved[PATH_MAX];
  drive_a = ::realpath(folder.c_str(), resolved) != nullptr ? resolved : folder;
  arguments[0] = name;
  return "";
}

}  // namespace host
