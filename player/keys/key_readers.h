// The key readers: what tells the player of the physical press and release of the computer's
// keys (the terminal, X11, evdev). Each one reads what is ready on its descriptor without
// blocking, and sets the key matrix by the keys' positions. (The machine's own key source,
// pc98::KeySource, is fed by that matrix: see live_parts.h.)
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "live/key_matrix.h"
#include "player/keys/terminal_key_positions.h"
#include "player/keys/kitty_keys.h"

namespace player {

using live::KeyMatrix;

class KeyReader {
 public:
  virtual ~KeyReader() = default;
  virtual int descriptor() const = 0;
  // How long the player may sleep without new input: -1 for as long as it takes.
  virtual int timeout_ms() const { return -1; }
  // Whether input is held already, read off the descriptor but not yet taken (Xlib queues the
  // events that came during a round trip): the player then takes it without sleeping, for the
  // descriptor would not wake it.
  virtual bool holds_input() const { return false; }
  // Reads what has come; true when something did.
  virtual bool take_input(KeyMatrix& keys) = 0;
  virtual std::string describe() const = 0;
  // After the player was stopped and goes on: what the reader has seen meanwhile was meant for
  // the shell, not for the instrument.
  virtual void skip_pending() {}
  // What the terminal typed while the keys come from elsewhere: DOS finds it in its key buffer.
  // A reader that follows the terminal's focus reports takes them out of it.
  virtual void take_typed(const uint8_t* bytes, size_t count, KeyMatrix&, std::string& typed) {
    typed.append(reinterpret_cast<const char*>(bytes), count);
  }
};

// The terminal, speaking the kitty keyboard protocol: press, repeat and release of every key;
// repeats are no key changes. The terminal reports keys only while it has the focus, and a
// focus report that it has lost it lets every key go.
std::unique_ptr<KeyReader> terminal_key_reader(int fd, Layout layout);

// X11: the key matrix as the X server knows it (XQueryKeymap), the keys found by their XKB
// names. The X server's key matrix is the whole display's, so keys count only while the
// player's window (window_id, else the window with the focus when the player starts) has the
// keyboard focus; the XInput 2 raw key events wake the player. No reader (and error says why)
// when there is no X display. Should the display go away, when_display_lost is called before
// the player ends.
std::unique_ptr<KeyReader> x11_key_reader(const char* window_id, void (*when_display_lost)(), std::string& error);

// Linux evdev: the keyboards' own events (/dev/input/event*, the devices with letter keys), found
// by their key codes; keyboards plugged in later join, a keyboard unplugged lets its keys go. The
// events are the whole machine's, so keys count only while the terminal has the focus, as its
// focus reports (which the terminal must be asked for) tell; until the first report the terminal
// is taken to have it, the player having just been started from it. records_path, when given, is
// a FIFO of struct input_event records read in place of the devices. No reader (and error
// says why) when no keyboard can be read.
std::unique_ptr<KeyReader> evdev_key_reader(const char* records_path, std::string& error);
// The PC-98 scan code of the key in the place of a kernel key code (KEY_*), or -1.
int scan_code_of_linux_key(unsigned int code);

}  // namespace player
