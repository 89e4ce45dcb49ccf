#include "player/drive_a.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "pc98/dos.h"

namespace player {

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

namespace {

// DOS names have no case: a file of the name in any case in the folder is the one.
bool folder_holds(const std::string& folder, const std::string& name) {
  bool held = false;
  if (DIR* directory = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(directory)) {
      if (::strcasecmp(entry->d_name, name.c_str()) == 0) held = true;
    }
    ::closedir(directory);
  }
  return held;
}

}  // namespace

std::string shared_folder(const std::string& player_folder) { return player_folder + "/../share/sonapad"; }

std::string take_tone_file_folder(std::vector<std::string>& arguments, std::string& drive_a) {
  if (arguments.empty()) return "";
  const std::string& argument = arguments[0];
  const size_t slash = argument.rfind('/');
  std::string folder = ".";
  if (slash != std::string::npos) {
    folder = slash == 0 ? "/" : argument.substr(0, slash);
  } else {
    // Beside the player first, then the current folder, then the shared folder; found nowhere,
    // the name goes to the program, which says what it could not open.
    if (folder_holds(drive_a, argument)) return "";
    struct stat status;
    if (::stat(argument.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
      folder = shared_folder(drive_a);
      if (!folder_holds(folder, argument)) return "";
    }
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

namespace {

size_t command_line_length(const std::vector<std::string>& arguments) {
  size_t length = 0;
  for (const std::string& argument : arguments) length += 1 + argument.size();  // each after a space
  return length;
}

// The name in any case of a file in folder, or "".
std::string file_named(const std::string& folder, const std::string& name) {
  std::string found;
  if (DIR* directory = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(directory)) {
      if (::strcasecmp(entry->d_name, name.c_str()) == 0) found = entry->d_name;
    }
    ::closedir(directory);
  }
  struct stat status;
  if (!found.empty() && (::stat((folder + "/" + found).c_str(), &status) != 0 || !S_ISREG(status.st_mode))) return "";
  return found;
}

// DOS's short name of a long one: six characters of its name, ~ and a number, three of its
// extension, in capitals; the first number whose name the folder does not hold.
std::string short_name_in(const std::string& folder, const std::string& name) {
  const size_t dot = name.rfind('.');
  auto dos_characters = [](const std::string& part, size_t most) {
    std::string kept;
    for (const char c : part) {
      if (kept.size() == most) break;
      const unsigned char u = static_cast<unsigned char>(c);
      if (std::isalnum(u)) {
        kept += static_cast<char>(std::toupper(u));
      } else if (std::strchr("!#$%&'()-@^_`{}~", c) != nullptr) {
        kept += c;
      } else if (c != '.' && c != ' ') {
        kept += '_';
      }
    }
    return kept;
  };
  std::string stem = dos_characters(name.substr(0, dot), 6);
  if (stem.empty()) stem = "TONES";
  const std::string extension = dot == std::string::npos ? "" : dos_characters(name.substr(dot + 1), 3);
  for (int number = 1; number <= 9; ++number) {
    const std::string candidate = stem + "~" + std::to_string(number) + (extension.empty() ? "" : "." + extension);
    if (file_named(folder, candidate).empty()) return candidate;
  }
  return "";
}

}  // namespace

std::string fit_command_line(std::vector<std::string>& arguments, const std::string& drive_a,
                             std::string& short_name, std::string& long_name) {
  if (command_line_length(arguments) <= pc98::command_tail_capacity) return "";
  const std::string said = "the DOS command line holds " + std::to_string(pc98::command_tail_capacity) +
                           " bytes, and these arguments take " + std::to_string(command_line_length(arguments));
  // Only a file of drive A:'s own folder, named as it is there, can be given a short name.
  const std::string& name = arguments[0];
  const std::string found = name.find_first_of("\\:") == std::string::npos ? file_named(drive_a, name) : "";
  const std::string alias = found.empty() ? "" : short_name_in(drive_a, found);
  if (alias.empty()) return said;
  std::vector<std::string> shortened = arguments;
  shortened[0] = alias;
  if (command_line_length(shortened) > pc98::command_tail_capacity) {
    return said + " (" + std::to_string(command_line_length(shortened)) + " with the tone-name file as " + alias + ")";
  }
  arguments = shortened;
  short_name = alias;
  long_name = found;
  return "";
}

}  // namespace player
