// The virtual PC-98 played live: the same devices the scenarios drive (console, MPU-401, the
// RS-232C port), with the key matrix set by a real key source, the console shown on a real
// terminal, the MIDI line fed to real outputs, and a DOS whose drive A: is the folder of the
// player's executable. Nothing runs out: the machine waits for keys as long as it takes.
#pragma once

#include <array>
#include <csignal>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "host/key_matrix.h"
#include "pc98/console.h"
#include "pc98/mpu401.h"
#include "pc98/rs232c.h"

namespace host {

// Set by the player's signal handlers: the system's break interrupt is raised at the program's
// next DOS call, as DOS raises it for the STOP key.
extern volatile std::sig_atomic_t break_requested;

class LiveMachine {
 public:
  // What lies behind the devices.
  struct Parts {
    std::function<void()> take_input;      // reads what the key sources have, never blocks
    std::function<void()> wait_for_input;  // blocks until a key source or a signal wakes it
    std::function<void(const pc98::Console&)> show;       // draws what changed on the console
    std::function<void(const uint8_t*, size_t)> send_midi;  // the MIDI line's new bytes
    // The process ends with the status; performed: whether the performance had begun.
    std::function<void(uint8_t status, bool performed)> end;
  };

  // drive_a: the host folder that is drive A:; program_name: the executable's file name.
  LiveMachine(Parts parts, KeyMatrix& keys, std::string drive_a, const std::string& program_name,
              std::string command_tail);
  LiveMachine(const LiveMachine&) = delete;
  LiveMachine& operator=(const LiveMachine&) = delete;

  // Keyboard BIOS, INT 18h AH = 04h.
  uint8_t sense_key_group(uint8_t group);

  // MS-DOS, INT 21h.
  void direct_console_io(uint8_t byte);
  uint8_t direct_console_input();
  uint8_t get_break_checking();
  void set_break_checking(uint8_t on);
  int16_t input_ready();
  int16_t open_file(const char* path);
  int16_t read_file(int16_t handle, uint8_t* buffer, uint16_t count);
  int16_t write_file(int16_t handle, const uint8_t* buffer, uint16_t count);
  void close_file(int16_t handle);
  [[noreturn]] void exit(uint8_t status);
  void set_break_handler(void (*handler)()) { break_handler_ = handler; }
  void* allocate(uint16_t size);
  const char* program_path() const { return program_path_.c_str(); }
  const std::string& command_tail() const { return command_tail_; }

  // I/O instructions; port 0x5F, the I/O wait, costs nothing here.
  uint8_t port_in(uint16_t port);
  void port_out(uint16_t port, uint8_t value);

  // Characters typed on the terminal, for the DOS key buffer (which holds 16, as the BIOS's).
  void type(uint8_t character);

  const pc98::Console& console() const { return console_; }
  // The host path of a DOS path on drive A:, or the empty text for another drive.
  std::string host_path(const char* dos_path) const;
  uint64_t sweeps() const { return sweeps_; }
  // Why the last file the program could not open was not there for it, when the host knows a
  // reason other than that there is no such file ("A:\\X.TXT is /folder/X.TXT: Permission
  // denied"); empty otherwise.
  const std::string& open_trouble() const { return open_trouble_; }

 private:
  void begin_sweep();
  void show();
  void check_for_break();
  void forward_midi();

  Parts parts_;
  KeyMatrix& keys_;
  std::array<uint8_t, 16> groups_{};
  int last_first_reading_ = 16;
  int awaiting_second_ = -1;
  uint64_t sweeps_ = 0;

  pc98::Console console_;
  std::vector<uint8_t> midi_line_;
  pc98::Mpu401 mpu_{pc98::MpuBehaviour::ready, 0, midi_line_};
  pc98::Rs232c serial_{true, false, midi_line_};

  std::string drive_a_;
  std::string program_path_;
  std::string command_tail_;
  // DOS's file handles 5 and up (0 to 4 are its standard devices), each the host descriptor
  // it stands for, -1 when free; as many as DOS's FILES=20 gives.
  std::array<int, 15> files_;
  std::string open_trouble_;
  std::deque<uint8_t> key_buffer_;
  bool break_checking_ = true;
  uint32_t heap_used_ = 0;
  void (*break_handler_)() = nullptr;
};

}  // namespace host
