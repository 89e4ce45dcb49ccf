/*
 * Turns what the terminal sends into presses and releases in the key matrix. take_input reads the
 * descriptor until it is empty, the kitty reader makes events of the bytes, and take applies them
 * in order, looking up a scan code for presses only. The descriptor must be non-blocking, or the
 * read after the last byte would hold up the player.
 */
#include <unistd.h>

#include "player/keys/key_readers.h"

namespace player {
namespace {

class TerminalKeyReader : public KeyReader {
 public:
  TerminalKeyReader(int fd, Layout layout) : fd_(fd), layout_(layout) {}

  int descriptor() const override { return fd_; }

  bool take_input(KeyMatrix& keys) override {
    uint8_t bytes[512];
    bool any = false;
    for (;;) {
      const ssize_t got = ::read(fd_, bytes, sizeof bytes);
      // Nothing more to read, end of input and errors all end the loop; pieces read before still
      // count.
      if (got <= 0) break;
      any = true;
      std::vector<kitty::Event> events;
      reader_.feed(bytes, static_cast<size_t>(got), events);
      take(events, keys);
    }
    return any;
  }

  void take(const std::vector<kitty::Event>& events, KeyMatrix& keys) {
    for (const kitty::Event& event : events) {
      switch (event.kind) {
        case kitty::Event::Kind::press: {
          const int scan_code = scan_code_of(event);
          // The press is entered under the terminal's key number, so the release finds it by that
          // number without a scan code. Keys with no place are left out.
          if (scan_code >= 0) keys.press(event.key, static_cast<uint8_t>(scan_code));
          break;
        }
        case kitty::Event::Kind::release:
          keys.release(event.key);
          break;
        case kitty::Event::Kind::focus_out:
          keys.release_all();
          break;
        default:  // repeats, focus coming back, replies
          break;
      }
    }
  }

  std::string describe() const override {
    return std::string("keys: terminal (kitty protocol, ") + shown_name(layout_) + " layout)";
  }

 private:
  // By the US key of the same place where the terminal names it, else by the layout's character.
  int scan_code_of(const kitty::Event& event) const {
    const int functional = scan_code_of_functional_key(event.key);
    if (functional >= 0) return functional;
    // A Cyrillic letter 1092 with base key 97 is placed as US 'a', 0x1D, though no layout table
    // holds 1092.
    if (event.base_key != 0) {
      const int placed = scan_code_of_character(event.base_key, Layout::us);
      if (placed >= 0) return placed;
    }
    return scan_code_of_character(event.key, layout_);
  }

  int fd_;
  Layout layout_;
  // Kept between calls, as it may hold the first part of a sequence.
  kitty::Reader reader_;
};

}  // namespace

std::unique_ptr<KeyReader> terminal_key_reader(int fd, Layout layout) {
  return std::make_unique<TerminalKeyReader>(fd, layout);
}

}  // namespace player
