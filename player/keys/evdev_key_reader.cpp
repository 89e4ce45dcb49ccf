/*
 * Reads key presses and releases straight from the kernel's input devices, or from a stream of
 * recorded events, and turns them into scan codes in a KeyMatrix. take_input() drains each device,
 * rebuilds whole records from the bytes and passes them to take_event(), which looks up the key's
 * place. The devices report keys whichever window has the focus, so take_typed() picks the focus
 * reports out of the terminal's bytes and sets focused_, which take_event() obeys. Keyboards may
 * come and go meanwhile: the folder watch adds them, a failed read removes them.
 */
#include <dirent.h>
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "live/key_positions.h"
#include "player/keys/key_readers.h"

namespace player {
namespace {

const char input_folder[] = "/dev/input";

// One row of the table that scan_code_of_linux_key() searches; a code without a row plays nothing.
struct LinuxKey {
  unsigned int code;
  live::KeyPosition position;
};

// The kernel's key codes, which stand for the keys' places (KEY_Z is the first key of the bottom
// letter row on every layout), and those places (XKB's evdev key codes are the kernel's plus 8).
const LinuxKey linux_keys[] = {
    {KEY_ESC, live::KeyPosition::esc},          {KEY_1, live::KeyPosition::ae01},           {KEY_2, live::KeyPosition::ae02},
    {KEY_3, live::KeyPosition::ae03},           {KEY_4, live::KeyPosition::ae04},           {KEY_5, live::KeyPosition::ae05},
    {KEY_6, live::KeyPosition::ae06},           {KEY_7, live::KeyPosition::ae07},           {KEY_8, live::KeyPosition::ae08},
    {KEY_9, live::KeyPosition::ae09},           {KEY_0, live::KeyPosition::ae10},           {KEY_MINUS, live::KeyPosition::ae11},
    {KEY_EQUAL, live::KeyPosition::ae12},       {KEY_YEN, live::KeyPosition::ae13},         {KEY_BACKSPACE, live::KeyPosition::bksp},
    {KEY_TAB, live::KeyPosition::tab},          {KEY_Q, live::KeyPosition::ad01},           {KEY_W, live::KeyPosition::ad02},
    {KEY_E, live::KeyPosition::ad03},           {KEY_R, live::KeyPosition::ad04},           {KEY_T, live::KeyPosition::ad05},
    {KEY_Y, live::KeyPosition::ad06},           {KEY_U, live::KeyPosition::ad07},           {KEY_I, live::KeyPosition::ad08},
    {KEY_O, live::KeyPosition::ad09},           {KEY_P, live::KeyPosition::ad10},           {KEY_LEFTBRACE, live::KeyPosition::ad11},
    {KEY_RIGHTBRACE, live::KeyPosition::ad12},  {KEY_ENTER, live::KeyPosition::rtrn},       {KEY_A, live::KeyPosition::ac01},
    {KEY_S, live::KeyPosition::ac02},           {KEY_D, live::KeyPosition::ac03},           {KEY_F, live::KeyPosition::ac04},
    {KEY_G, live::KeyPosition::ac05},           {KEY_H, live::KeyPosition::ac06},           {KEY_J, live::KeyPosition::ac07},
    {KEY_K, live::KeyPosition::ac08},           {KEY_L, live::KeyPosition::ac09},           {KEY_SEMICOLON, live::KeyPosition::ac10},
    {KEY_APOSTROPHE, live::KeyPosition::ac11},  {KEY_BACKSLASH, live::KeyPosition::bksl},   {KEY_Z, live::KeyPosition::ab01},
    {KEY_X, live::KeyPosition::ab02},           {KEY_C, live::KeyPosition::ab03},           {KEY_V, live::KeyPosition::ab04},
    {KEY_B, live::KeyPosition::ab05},           {KEY_N, live::KeyPosition::ab06},           {KEY_M, live::KeyPosition::ab07},
    {KEY_COMMA, live::KeyPosition::ab08},       {KEY_DOT, live::KeyPosition::ab09},         {KEY_SLASH, live::KeyPosition::ab10},
    {KEY_RO, live::KeyPosition::ab11},          {KEY_SPACE, live::KeyPosition::spce},       {KEY_HENKAN, live::KeyPosition::henk},
    {KEY_MUHENKAN, live::KeyPosition::muhe},    {KEY_KATAKANAHIRAGANA, live::KeyPosition::hktg},
    {KEY_PAGEDOWN, live::KeyPosition::pgdn},    {KEY_PAGEUP, live::KeyPosition::pgup},      {KEY_INSERT, live::KeyPosition::ins},
    {KEY_DELETE, live::KeyPosition::dele},      {KEY_UP, live::KeyPosition::up},            {KEY_LEFT, live::KeyPosition::left},
    {KEY_RIGHT, live::KeyPosition::rght},       {KEY_DOWN, live::KeyPosition::down},        {KEY_HOME, live::KeyPosition::home_key},
    {KEY_END, live::KeyPosition::end_key},          {KEY_KPMINUS, live::KeyPosition::kpsu},     {KEY_KPSLASH, live::KeyPosition::kpdv},
    {KEY_KP7, live::KeyPosition::kp7},          {KEY_KP8, live::KeyPosition::kp8},          {KEY_KP9, live::KeyPosition::kp9},
    {KEY_KPASTERISK, live::KeyPosition::kpmu},  {KEY_KP4, live::KeyPosition::kp4},          {KEY_KP5, live::KeyPosition::kp5},
    {KEY_KP6, live::KeyPosition::kp6},          {KEY_KPPLUS, live::KeyPosition::kpad},      {KEY_KP1, live::KeyPosition::kp1},
    {KEY_KP2, live::KeyPosition::kp2},          {KEY_KP3, live::KeyPosition::kp3},          {KEY_KPEQUAL, live::KeyPosition::kpeq},
    {KEY_KP0, live::KeyPosition::kp0},          {KEY_KPDOT, live::KeyPosition::kpdl},       {KEY_PAUSE, live::KeyPosition::paus},
    {KEY_SYSRQ, live::KeyPosition::prsc},       {KEY_F1, live::KeyPosition::fk01},          {KEY_F2, live::KeyPosition::fk02},
    {KEY_F3, live::KeyPosition::fk03},          {KEY_F4, live::KeyPosition::fk04},          {KEY_F5, live::KeyPosition::fk05},
    {KEY_F6, live::KeyPosition::fk06},          {KEY_F7, live::KeyPosition::fk07},          {KEY_F8, live::KeyPosition::fk08},
    {KEY_F9, live::KeyPosition::fk09},          {KEY_F10, live::KeyPosition::fk10},         {KEY_LEFTSHIFT, live::KeyPosition::lfsh},
    {KEY_RIGHTSHIFT, live::KeyPosition::rtsh},  {KEY_CAPSLOCK, live::KeyPosition::caps},    {KEY_LEFTALT, live::KeyPosition::lalt},
    {KEY_RIGHTALT, live::KeyPosition::ralt},    {KEY_LEFTCTRL, live::KeyPosition::lctl},    {KEY_RIGHTCTRL, live::KeyPosition::rctl},
};

// The terminal's focus reports: CSI I when it gains the focus, CSI O when it loses it.
const char focus_in[] = "\x1b[I";
// Both reports are three bytes long, the 3 that take_typed() compares and steps over.
const char focus_out[] = "\x1b[O";

// One open source of events. It has no destructor and is copied into the list by add(), so its
// descriptor is closed by lose() or by the reader's destructor, not by the struct.
struct Device {
  std::string path;
  std::string name;
  int fd = -1;
  // The second device's KEY_A (30) is 2 << 16 | 30 = 131102, so the same key held on two keyboards
  // makes two entries, each released on its own.
  uint32_t number = 0;    // its keys are number << 16 | key code in the key matrix
  bool records = false;   // a stream of input_event records, no device behind it
  bool dropping = false;  // after SYN_DROPPED, until the next SYN_REPORT
  std::vector<uint8_t> partial;  // a record cut between two reads
};

// A keyboard: key events and the letter keys (power buttons and mice have EV_KEY too).
bool is_keyboard(int fd, std::string& name) {
  struct libevdev* device = nullptr;
  // libevdev only borrows the descriptor: freeing the device below leaves it open for the caller,
  // who closes it or keeps it.
  if (libevdev_new_from_fd(fd, &device) < 0) return false;
  const bool keyboard = libevdev_has_event_type(device, EV_KEY) && libevdev_has_event_code(device, EV_KEY, KEY_Q) &&
                        libevdev_has_event_code(device, EV_KEY, KEY_A) && libevdev_has_event_code(device, EV_KEY, KEY_Z);
  const char* device_name = libevdev_get_name(device);
  // Copied before libevdev_free(), which frees the string the pointer refers to.
  name = device_name != nullptr ? device_name : "";
  libevdev_free(device);
  return keyboard;
}

// The devices and the folder watch all sit in one epoll set, whose descriptor is the only one the
// caller has to wait on.
class EvdevKeyReader : public KeyReader {
 public:
  EvdevKeyReader() : epoll_fd_(::epoll_create1(EPOLL_CLOEXEC)) {}

  ~EvdevKeyReader() override {
    for (Device& device : devices_) ::close(device.fd);
    if (watch_fd_ >= 0) ::close(watch_fd_);
    ::close(epoll_fd_);
  }

  // The records in a file or FIFO, read in place of the devices (for the player's tests).
  bool open_records(const char* path, std::string& error) {
    // Without O_NONBLOCK, opening a FIFO would wait for a writer, and the read loops, which go on
    // until nothing is left, would block.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      error = std::string(path) + ": " + std::strerror(errno);
      return false;
    }
    add(path, "input event records", fd, true);
    return true;
  }

  // Every keyboard there is now, and a watch on the folder for the ones plugged in later.
  bool open_keyboards(std::string& error) {
    // The watch is set before the folder is listed, so that a keyboard plugged in between the two
    // is not missed; one seen both ways is opened once, as try_device() compares paths.
    watch_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch_fd_ >= 0) {
      ::inotify_add_watch(watch_fd_, input_folder, IN_CREATE | IN_ATTRIB);
      // Should inotify fail, watch_fd_ stays negative and the player goes on with the keyboards it
      // finds now.
      watch(watch_fd_);
    }
    DIR* folder = ::opendir(input_folder);
    if (folder == nullptr) {
      error = std::string("there is no ") + input_folder;
      return false;
    }
    while (const struct dirent* entry = ::readdir(folder)) try_device(entry->d_name);
    ::closedir(folder);
    // One readable keyboard is enough, even where others were refused; opens_denied_ only chooses
    // between the two messages below.
    if (!devices_.empty()) return true;
    if (opens_denied_) {
      error = std::string("the keyboard's events in ") + input_folder +
              " may not be read (add yourself to the input group: sudo adduser $USER input, then log in again)";
    } else {
      error = std::string("no keyboard among the event devices in ") + input_folder;
    }
    return false;
  }

  int descriptor() const override { return epoll_fd_; }

  bool take_input(KeyMatrix& keys) override {
    struct epoll_event ready[16];
    // A timeout of 0: this asks what is ready and never waits. Only the count is used, since the
    // loop below tries every device; an idle one just answers EAGAIN.
    const int count = ::epoll_wait(epoll_fd_, ready, 16, 0);
    if (count <= 0) return false;
    for (auto device = devices_.begin(); device != devices_.end();) {
      if (read_device(*device, keys)) {
        ++device;
      } else {
        // The keys are let go and the descriptor closed while the Device still exists; erase()
        // then gives the next one to go on with.
        lose(*device, keys);
        device = devices_.erase(device);
      }
    }
    // After the devices gone are let go: one plugged in again may come back under the same name.
    if (watch_fd_ >= 0) take_folder_changes();
    // True means that something was ready, not that a key changed.
    return true;
  }

  // Throws away what was typed while the player was not listening. A device found gone here stays
  // in the list until take_input() reads it and lets it go.
  void skip_pending() override {
    uint8_t bytes[64 * sizeof(struct input_event)];
    for (Device& device : devices_) {
      while (::read(device.fd, bytes, sizeof bytes) > 0) {
      }
      // The rest of a cut record may be among the bytes just skipped; its first half would put all
      // later records out of step.
      device.partial.clear();
      // Likewise the report that would end the dropping may have been skipped, and the device
      // would stay mute until another came.
      device.dropping = false;
    }
    // The player was just brought back in this terminal, whose focus reports were off meanwhile.
    focused_ = true;
    held_.clear();
  }

  // Takes the focus reports out of the terminal's bytes and appends the rest to typed. If one read
  // ends in "a", ESC, "[" and the next brings "Ob", the first gives "a" and holds two bytes; the
  // second completes the focus-out report, releases the keys and gives "b".
  void take_typed(const uint8_t* bytes, size_t count, KeyMatrix& keys, std::string& typed) override {
    std::string text = held_ + std::string(reinterpret_cast<const char*>(bytes), count);
    held_.clear();
    for (size_t at = 0; at < text.size();) {
      if (text.compare(at, 3, focus_in) == 0) {
        focused_ = true;
        at += 3;
      } else if (text.compare(at, 3, focus_out) == 0) {
        focused_ = false;
        keys.release_all();  // keys typed into another window play nothing
        at += 3;
      } else if (at + 2 == text.size() && text.compare(at, 2, "\x1b[") == 0) {
        held_ = text.substr(at);  // a report cut between two reads: the next read finishes it
        break;
      } else {
        typed += text[at++];
      }
    }
  }

  std::string describe() const override {
    std::string names;
    for (const Device& device : devices_) names += (names.empty() ? "" : ", ") + device.name;
    return "keys: evdev (" + names + "; while the terminal has the focus)";
  }

 private:
  void watch(int fd) {
    struct epoll_event wanted = {};
    // Level-triggered, as EPOLLET is not asked for: input left unread keeps the descriptor ready.
    wanted.events = EPOLLIN;
    wanted.data.fd = fd;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &wanted);
  }

  void add(const std::string& path, const std::string& name, int fd, bool records) {
    Device device;
    device.path = path;
    device.name = name;
    device.fd = fd;
    // Counts up from 1 and does not go back when a device is lost, so a keyboard plugged in again
    // gets a new number and new keys.
    device.number = ++numbered_;
    device.records = records;
    devices_.push_back(device);
    watch(fd);
  }

  // Opens the named file if it is a keyboard not yet in the list. The first listing and every
  // folder change come through here, so the same name may arrive many times.
  void try_device(const char* file_name) {
    if (std::strncmp(file_name, "event", 5) != 0) return;
    const std::string path = std::string(input_folder) + "/" + file_name;
    for (const Device& device : devices_) {
      if (device.path == path) return;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      // A refusal is not final: a new device often appears before its permissions are set, and the
      // IN_ATTRIB event that follows brings its name here again.
      if (errno == EACCES || errno == EPERM) opens_denied_ = true;
      return;
    }
    std::string name;
    if (!is_keyboard(fd, name)) {
      ::close(fd);
      return;
    }
    add(path, name, fd, false);
  }

  // New devices, and devices whose permissions were set after they appeared.
  void take_folder_changes() {
    // Aligned because the bytes are read in place as inotify_event structures.
    alignas(struct inotify_event) char bytes[4096];
    ssize_t got;
    while ((got = ::read(watch_fd_, bytes, sizeof bytes)) > 0) {
      for (ssize_t at = 0; at < got;) {
        const struct inotify_event* change = reinterpret_cast<const struct inotify_event*>(bytes + at);
        // An event with no name is about the folder itself.
        if (change->len > 0) try_device(change->name);
        // len counts the padding after the name too, so this lands on the next event: a 16-byte
        // header with a len of 16 moves on by 32.
        at += static_cast<ssize_t>(sizeof(struct inotify_event) + change->len);
      }
    }
  }

  // Reads what the device has; false when it is gone (unplugged, or the records ended).
  bool read_device(Device& device, KeyMatrix& keys) {
    uint8_t bytes[64 * sizeof(struct input_event)];
    for (;;) {
      const ssize_t got = ::read(device.fd, bytes, sizeof bytes);
      // A signal interrupted the read; the device is still there.
      if (got < 0 && errno == EINTR) continue;
      // Drained for now: the one way out of the loop that keeps the device.
      if (got < 0 && errno == EAGAIN) return true;
      if (got <= 0) return false;
      device.partial.insert(device.partial.end(), bytes, bytes + got);
      size_t at = 0;
      // Takes the whole records and leaves the rest. With 24-byte records, 60 bytes give two
      // events, at stops at 48, and 12 bytes wait in partial for the next read.
      for (; device.partial.size() - at >= sizeof(struct input_event); at += sizeof(struct input_event)) {
        struct input_event event;
        // Copied out, since a record among raw bytes need not be aligned for the structure.
        std::memcpy(&event, device.partial.data() + at, sizeof event);
        take_event(device, event, keys);
      }
      device.partial.erase(device.partial.begin(), device.partial.begin() + static_cast<ptrdiff_t>(at));
    }
  }

  void take_event(Device& device, const struct input_event& event, KeyMatrix& keys) {
    // This test comes before the dropping one, so a second overflow during the dropping simply
    // keeps it going.
    if (event.type == EV_SYN && event.code == SYN_DROPPED) {
      // The kernel's buffer overflowed: events were lost. What follows up to the next report
      // is incomplete; then the keys are taken as the device says they stand.
      device.dropping = true;
      return;
    }
    if (device.dropping) {
      if (event.type == EV_SYN && event.code == SYN_REPORT) {
        device.dropping = false;
        resynchronise(device, keys);
      }
      return;
    }
    // For EV_KEY, value 1 is a press, 0 a release and 2 the kernel's autorepeat.
    if (event.type != EV_KEY || event.value == 2) return;  // repeats are no key changes
    const int scan_code = scan_code_of_linux_key(event.code);
    // Without the focus, releases are ignored too; release_all() already let the keys go when it
    // was lost.
    if (scan_code < 0 || !focused_) return;
    const uint32_t key = device.number << 16 | event.code;
    if (event.value == 1) {
      keys.press(key, static_cast<uint8_t>(scan_code));
    } else {
      keys.release(key);
    }
  }

  // The device's keys as they stand now (EVIOCGKEY); records can say nothing of it, so their
  // keys are let go.
  void resynchronise(Device& device, KeyMatrix& keys) {
    // One bit for each key code, rounded up to whole bytes: KEY_MAX is 767, which gives 96.
    uint8_t down[KEY_MAX / 8 + 1] = {};
    // With no answer all bits are 0, so every key of this device counts as up and is released
    // below.
    if (::ioctl(device.fd, EVIOCGKEY(sizeof down), down) < 0) std::memset(down, 0, sizeof down);
    for (unsigned int code = 0; code <= KEY_MAX; ++code) {
      const int scan_code = scan_code_of_linux_key(code);
      if (scan_code < 0) continue;
      const uint32_t key = device.number << 16 | code;
      // KEY_A, code 30, is bit 6 of byte 3.
      const bool is_down = (down[code / 8] >> (code % 8)) & 1;
      // A key that is already held is not pressed again, so a note that outlasted the overflow is
      // not struck twice.
      if (is_down && focused_ && !keys.held(key)) keys.press(key, static_cast<uint8_t>(scan_code));
      if (!is_down && keys.held(key)) keys.release(key);
    }
  }

  void lose(Device& device, KeyMatrix& keys) {
    // A device that is gone sends no more releases, and its held keys would sound on. Every code
    // is released, held or not; the number in the upper bits leaves the other keyboards' keys
    // alone.
    for (unsigned int code = 0; code <= KEY_MAX; ++code) keys.release(device.number << 16 | code);
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, device.fd, nullptr);
    ::close(device.fd);
  }

  int epoll_fd_;
  // Stays -1 when records are read, as no folder is watched then.
  int watch_fd_ = -1;
  std::list<Device> devices_;
  uint32_t numbered_ = 0;
  // True from the start: the terminal is taken to have the focus until it reports otherwise.
  bool focused_ = true;
  bool opens_denied_ = false;
  // The start of a focus report, ESC and "[", that ended the last read; otherwise empty.
  std::string held_;
};

}  // namespace

// Gives -1 for a code not in the table; the callers above test for a negative value before they
// narrow the result to uint8_t.
int scan_code_of_linux_key(unsigned int code) {
  for (const LinuxKey& key : linux_keys) {
    if (key.code == code) return live::scan_code_of(key.position);
  }
  return -1;
}

// A null records_path means the real keyboards. On failure the reader is destroyed on return,
// which closes whatever it had opened, and error holds the reason.
std::unique_ptr<KeyReader> evdev_key_reader(const char* records_path, std::string& error) {
  auto source = std::make_unique<EvdevKeyReader>();
  const bool opened = records_path != nullptr ? source->open_records(records_path, error) : source->open_keyboards(error);
  if (!opened) return nullptr;
  return source;
}

}  // namespace player
