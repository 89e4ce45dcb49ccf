#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include <unistd.h>

#include "live/key_positions.h"
#include "player/keys/key_readers.h"
#include "player/terminal/terminal.h"

namespace player {
namespace {

// Without XInput 2 nothing wakes the player when a key changes: it looks at the key matrix
// this often instead.
const int look_every_ms = 5;

// A window that went away while it was looked at is no reason to end the player.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

void (*display_lost)() = nullptr;

// The X server is gone: Xlib ends the process after this, so the player lets its notes go and
// the terminal is put back first.
int lost_x_display(Display*) {
  if (display_lost != nullptr) display_lost();
  Terminal::restore();
  static const char text[] = "sonapad: the X display is gone\n";
  if (::write(2, text, sizeof text - 1) < 0) return 0;
  std::_Exit(1);
}

class X11KeyReader : public KeyReader {
 public:
  X11KeyReader(Display* display, Window player_window) : display_(display), root_(DefaultRootWindow(display)) {
    scan_of_keycode_.fill(-1);
    read_key_names();
    find_raw_key_events();
    player_window_ = player_window != None ? player_window : focus_window();
    player_top_ = top_level(player_window_);
    // The X server tells when the focus comes and goes, and, where the focus follows the
    // pointer, when the pointer does: the player asks where the focus is only then.
    const long mask = FocusChangeMask | EnterWindowMask | LeaveWindowMask;
    if (player_window_ != None) XSelectInput(display_, player_window_, mask);
    if (player_top_ != None && player_top_ != player_window_) XSelectInput(display_, player_top_, mask);
    XFlush(display_);
    focus_changed_ = true;
  }

  ~X11KeyReader() override { XCloseDisplay(display_); }

  int descriptor() const override { return ConnectionNumber(display_); }
  int timeout_ms() const override { return focused_ && !raw_events_ ? look_every_ms : -1; }
  // A key that came while the focus was asked after (has_focus, look_at_key_matrix wait for the
  // server's answers) waits in Xlib's queue.
  bool holds_input() const override { return XEventsQueued(display_, QueuedAlready) > 0; }

  bool take_input(KeyMatrix& keys) override {
    bool any = false;
    // One read of the connection for what has come; then the events Xlib holds, with no read
    // that finds nothing between the key and the program.
    for (int queued = XEventsQueued(display_, QueuedAfterFlush); queued > 0;
         queued = XEventsQueued(display_, QueuedAlready)) {
      XEvent event;
      XNextEvent(display_, &event);
      any = true;
      XGenericEventCookie& cookie = event.xcookie;
      if (cookie.type != GenericEvent) {
        focus_changed_ = true;  // a focus or crossing event: where the focus is now is asked below
        continue;
      }
      if (cookie.extension != xi_opcode_ || !XGetEventData(display_, &cookie)) continue;
      if (focused_ && (cookie.evtype == XI_RawKeyPress || cookie.evtype == XI_RawKeyRelease)) {
        const XIRawEvent* raw = static_cast<const XIRawEvent*>(cookie.data);
        change(keys, raw->detail, cookie.evtype == XI_RawKeyPress);
      }
      XFreeEventData(display_, &cookie);
    }
    if (focus_changed_) {
      focus_changed_ = false;
      const bool focused = has_focus();
      if (focused != focused_) {
        focused_ = focused;
        // The raw key events of the whole display are followed only while the keys are the
        // player's: another window's typing does not wake it.
        select_raw_key_events(focused_);
        if (!focused_) keys.release_all();  // keys typed into another window play nothing
      }
      // The keys held when the focus came back count from now on, as the X server has them.
      if (focused_) look_at_key_matrix(keys);
      return true;
    }
    if (focused_ && !raw_events_) {
      look_at_key_matrix(keys);
      return true;
    }
    return any;
  }

  std::string describe() const override {
    char text[64];
    std::snprintf(text, sizeof text, "keys: X11 (window 0x%lx%s)", player_window_,
                  raw_events_ ? "" : ", looked at every 5 ms");
    return text;
  }

  bool found_window() const { return player_top_ != None; }

 private:
  void read_key_names() {
    XkbDescPtr keyboard = XkbGetMap(display_, 0, XkbUseCoreKbd);
    if (keyboard == nullptr) return;
    if (XkbGetNames(display_, XkbKeyNamesMask, keyboard) == Success && keyboard->names != nullptr) {
      for (int key_code = keyboard->min_key_code; key_code <= keyboard->max_key_code && key_code < 256; ++key_code) {
        char name[XkbKeyNameLength + 1] = {};
        for (int i = 0; i < XkbKeyNameLength; ++i) name[i] = keyboard->names->keys[key_code].name[i];
        scan_of_keycode_[static_cast<size_t>(key_code)] = static_cast<int16_t>(live::scan_code_of_xkb_name(name));
      }
    }
    XkbFreeKeyboard(keyboard, 0, True);
  }

  void find_raw_key_events() {
    int event_base, error_base;
    if (!XQueryExtension(display_, "XInputExtension", &xi_opcode_, &event_base, &error_base)) return;
    int major = 2, minor = 0;
    raw_events_ = XIQueryVersion(display_, &major, &minor) == Success;
  }

  void select_raw_key_events(bool wanted) {
    if (!raw_events_) return;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    if (wanted) {
      XISetMask(bits, XI_RawKeyPress);
      XISetMask(bits, XI_RawKeyRelease);
    }
    XIEventMask mask = {XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(display_, root_, &mask, 1);
  }

  void change(KeyMatrix& keys, int key_code, bool down) {
    const int scan_code = scan_of_keycode_[static_cast<size_t>(key_code) & 0xFF];
    if (scan_code < 0) return;
    if (down) {
      keys.press(static_cast<uint32_t>(key_code), static_cast<uint8_t>(scan_code));
    } else {
      keys.release(static_cast<uint32_t>(key_code));
    }
  }

  // How every key stands, as the X server's key matrix has it.
  void look_at_key_matrix(KeyMatrix& keys) {
    char matrix[32];
    XQueryKeymap(display_, matrix);
    for (int key_code = 8; key_code < 256; ++key_code) {
      const int scan_code = scan_of_keycode_[static_cast<size_t>(key_code)];
      if (scan_code < 0) continue;
      const bool down = (matrix[key_code / 8] >> (key_code % 8)) & 1;
      const uint32_t key = static_cast<uint32_t>(key_code);
      if (down && !keys.held(key)) keys.press(key, static_cast<uint8_t>(scan_code));
      if (!down && keys.held(key)) keys.release(key);
    }
  }

  Window focus_window() {
    Window focus = None;
    int revert;
    XGetInputFocus(display_, &focus, &revert);
    if (focus == PointerRoot) {
      // The focus follows the pointer: the window under it has the keys.
      Window root, child = None;
      int x, y, window_x, window_y;
      unsigned int buttons;
      XQueryPointer(display_, root_, &root, &child, &x, &y, &window_x, &window_y, &buttons);
      focus = child;
    }
    return focus;
  }

  // The window's ancestor that is a child of the root window: the same for a terminal's own
  // window, its inner windows and the frame a window manager put around it.
  Window top_level(Window window) {
    if (window == None || window == root_) return None;
    const auto known = top_of_.find(window);
    if (known != top_of_.end()) return known->second;
    Window at = window;
    for (int depth = 0; depth < 64; ++depth) {
      Window root, parent;
      Window* children = nullptr;
      unsigned int count;
      if (!XQueryTree(display_, at, &root, &parent, &children, &count)) return None;
      if (children != nullptr) XFree(children);
      if (parent == root_ || parent == None) break;
      at = parent;
    }
    top_of_[window] = at;
    return at;
  }

  bool has_focus() { return player_top_ != None && top_level(focus_window()) == player_top_; }

  Display* display_;
  Window root_;
  Window player_window_ = None, player_top_ = None;
  int xi_opcode_ = -1;
  bool raw_events_ = false;  // XInput 2 is there to tell of every key change
  bool focused_ = false;
  bool focus_changed_ = false;  // to be looked at before the next keys count
  std::array<int16_t, 256> scan_of_keycode_;
  std::map<Window, Window> top_of_;
};

}  // namespace

std::unique_ptr<KeyReader> x11_key_reader(const char* window_id, void (*when_display_lost)(), std::string& error) {
  display_lost = when_display_lost;
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == 0) {
    error = "there is no X display (DISPLAY is not set)";
    return nullptr;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    error = std::string("the X display ") + name + " cannot be opened";
    return nullptr;
  }
  XSetErrorHandler(ignore_x_error);
  XSetIOErrorHandler(lost_x_display);
  Window window = None;
  if (window_id != nullptr && *window_id != 0) window = static_cast<Window>(std::strtoul(window_id, nullptr, 0));
  auto source = std::make_unique<X11KeyReader>(display, window);
  if (!source->found_window()) {
    error = "the X display shows no window with the keyboard focus to take as the player's";
    return nullptr;
  }
  return source;
}

}  // namespace player
