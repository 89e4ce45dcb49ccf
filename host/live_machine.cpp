#include "host/live_machine.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace host {

volatile std::sig_atomic_t break_requested = 0;

namespace {

const uint16_t wait_port = 0x5F;
const uint32_t heap_limit = 0xFFF0;  // what a 64 KiB segment could give, as on the PC-98
const size_t key_buffer_capacity = 16;
const int16_t first_file_handle = 5;

// The entry of folder whose name is name without regard to case (DOS names have none), the
// exact one first; name itself when there is none.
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

// The host descriptor of a DOS file handle the program opened; -1 for any other.
int host_file(const std::array<int, 15>& files, int16_t handle) {
  if (handle < first_file_handle || handle >= first_file_handle + static_cast<int16_t>(files.size())) return -1;
  return files[static_cast<size_t>(handle - first_file_handle)];
}

}  // namespace

LiveMachine::LiveMachine(Parts parts, KeyMatrix& keys, std::string drive_a,
                         const std::string& program_name, std::string command_tail)
    : parts_(std::move(parts)),
      keys_(keys),
      drive_a_(std::move(drive_a)),
      program_path_("A:\\" + program_name),
      command_tail_(std::move(command_tail)) {
  files_.fill(-1);
}

// --- Keyboard BIOS --------------------------------------------------------------------------

uint8_t LiveMachine::sense_key_group(uint8_t group) {
  group &= 0x0F;
  if (awaiting_second_ == group) {
    awaiting_second_ = -1;
    return groups_[group];
  }
  if (group <= last_first_reading_) begin_sweep();
  last_first_reading_ = group;
  awaiting_second_ = group;
  return groups_[group];
}

// A sweep reads the key matrix as it stands at its start, so that both readings of every group
// agree. With no key changed the machine sleeps here until one does: the program would only
// sweep again and again and find nothing.
void LiveMachine::begin_sweep() {
  ++sweeps_;
  parts_.take_input();
  show();
  if (!keys_.changes_waiting() && !break_requested) {
    parts_.wait_for_input();
    parts_.take_input();
  }
  keys_.apply_next_sweep(groups_);
}

// The console keeps its cells; its log of bytes, which no one reads here, would grow with every
// key for as long as the player plays.
void LiveMachine::show() {
  parts_.show(console_);
  console_.forget_bytes();
}

// --- MS-DOS ---------------------------------------------------------------------------------

void LiveMachine::check_for_break() {
  if (!break_requested) return;
  break_requested = 0;
  if (break_handler_ != nullptr) break_handler_();
  exit(0);  // without a handler of the program's, DOS ends the program itself
}

void LiveMachine::direct_console_io(uint8_t byte) {
  if (byte != 0xFF) {
    console_.put(byte);
    return;
  }
  check_for_break();
  if (!key_buffer_.empty()) key_buffer_.pop_front();
}

uint8_t LiveMachine::direct_console_input() {
  check_for_break();
  while (key_buffer_.empty()) {
    show();
    parts_.wait_for_input();
    parts_.take_input();
    check_for_break();
  }
  const uint8_t key = key_buffer_.front();
  key_buffer_.pop_front();
  return key;
}

uint8_t LiveMachine::get_break_checking() {
  check_for_break();
  return break_checking_ ? 1 : 0;
}

void LiveMachine::set_break_checking(uint8_t on) {
  check_for_break();
  break_checking_ = on != 0;
}

int16_t LiveMachine::input_ready() {
  check_for_break();
  return key_buffer_.empty() ? 0 : -1;
}

void LiveMachine::type(uint8_t character) {
  if (key_buffer_.size() < key_buffer_capacity) key_buffer_.push_back(character);
}

std::string LiveMachine::host_path(const char* dos_path) const {
  std::string path = dos_path;
  if (path.size() >= 2 && path[1] == ':') {
    if (path[0] != 'A' && path[0] != 'a') return "";
    path.erase(0, 2);
  }
  // Every folder and file name on the way is looked up without regard to case.
  std::string host = drive_a_;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    const std::string name = path.substr(start, end - start);
    if (!name.empty()) host += "/" + entry_in(host, name);
    start = end + 1;
  }
  return host;
}

int16_t LiveMachine::open_file(const char* path) {
  check_for_break();
  const std::string host = host_path(path);
  if (host.empty()) return -1;
  size_t slot = 0;
  while (slot < files_.size() && files_[slot] >= 0) ++slot;
  if (slot == files_.size()) return -1;  // DOS has no handle left
  // Without waiting: a FIFO would wait for a writer here. DOS knows only files; anything else
  // is not there for the program.
  const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno != ENOENT) open_trouble_ = std::string(path) + " is " + host + ": " + std::strerror(errno);
    return -1;
  }
  struct stat status;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    open_trouble_ = std::string(path) + " is " + host + ": " +
                    (S_ISDIR(status.st_mode) ? "a folder" : "not a regular file");
    ::close(fd);
    return -1;
  }
  files_[slot] = fd;
  return static_cast<int16_t>(first_file_handle + slot);
}

int16_t LiveMachine::read_file(int16_t handle, uint8_t* buffer, uint16_t count) {
  check_for_break();
  const int fd = host_file(files_, handle);
  if (fd < 0) return -1;
  if (count > 0x7FFF) count = 0x7FFF;
  ssize_t got;
  do {
    got = ::read(fd, buffer, count);
  } while (got < 0 && errno == EINTR);
  return got < 0 ? -1 : static_cast<int16_t>(got);
}

int16_t LiveMachine::write_file(int16_t handle, const uint8_t* buffer, uint16_t count) {
  check_for_break();
  if (handle != 1) return -1;
  // Standard output is the console, as at the DOS prompt.
  for (uint16_t i = 0; i < count; ++i) console_.put(buffer[i]);
  return static_cast<int16_t>(count);
}

void LiveMachine::close_file(int16_t handle) {
  check_for_break();
  const int fd = host_file(files_, handle);
  if (fd < 0) return;
  ::close(fd);
  files_[static_cast<size_t>(handle - first_file_handle)] = -1;
}

void LiveMachine::exit(uint8_t status) {
  show();
  parts_.end(status, sweeps_ > 0);
  std::_Exit(status);  // end does not come back; should it, the process ends all the same
}

void* LiveMachine::allocate(uint16_t size) {
  if (heap_used_ + size > heap_limit) return nullptr;
  heap_used_ += size;
  return std::malloc(size == 0 ? 1 : size);  // the program never frees; the process end does
}

// --- I/O ------------------------------------------------------------------------------------

uint8_t LiveMachine::port_in(uint16_t port) {
  if (pc98::Mpu401::claims(port)) return mpu_.read(port);
  if (pc98::Rs232c::claims(port)) return serial_.read(port);
  return 0xFF;
}

void LiveMachine::port_out(uint16_t port, uint8_t value) {
  if (port == wait_port) return;
  if (pc98::Mpu401::claims(port)) mpu_.write(port, value);
  if (pc98::Rs232c::claims(port)) serial_.write(port, value);
  forward_midi();
}

// Each byte leaves the moment the device puts it on the line.
void LiveMachine::forward_midi() {
  if (midi_line_.empty()) return;
  parts_.send_midi(midi_line_.data(), midi_line_.size());
  midi_line_.clear();
}

}  // namespace host
