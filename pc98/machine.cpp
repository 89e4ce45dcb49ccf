#include "pc98/machine.h"

#include <algorithm>

namespace pc98 {
namespace {
const uint8_t ctrl_c = 0x03;
}

Machine::Machine(const MachineSetup& setup, const Parts& parts)
    : keys_(*parts.keys),
      home_(parts.home),
      log_(parts.log),
      key_buffer_capacity_(parts.key_buffer_capacity),
      dos_(setup, *parts.files),
      bus_(parts.log, parts.midi),
      devices_(setup.devices, bus_) {}

void Machine::run(void (*start)()) {
  if (running_ || exit_status_ || !stop_reason_.empty()) return;
  running_ = true;
  // The program ends its process from deep inside its own calls; the run comes back here. The
  // frames left behind are the program's and the platform's, which own nothing to destroy.
  if (setjmp(end_of_run_) == 0) {
    start();
    stop("returned");
  }
  running_ = false;
}

void Machine::stop(const char* reason) {
  stop_reason_ = reason;
  end_run();
}

void Machine::end_run() { std::longjmp(end_landing_ != nullptr ? *end_landing_ : end_of_run_, 1); }

void Machine::finish_run() { std::longjmp(end_of_run_, 1); }

void Machine::exit(uint8_t status) {
  // Characters typed after the last sweep the program made are in the key buffer all the same;
  // a break the process no longer lives to see is not raised.
  take_events(false);
  exit_status_ = status;
  end_run();
}

void Machine::count_call() {
  if (++calls_ > call_limit_) stop("runaway: no end after too many calls");
}

// --- Keyboard BIOS --------------------------------------------------------------------------

uint8_t Machine::sense_key_group(uint8_t group) {
  count_call();
  group &= 0x0F;
  if (awaiting_second_ == group) {
    awaiting_second_ = -1;
    fewest_sense_waits_ = sense_waits_seen_ ? std::min(fewest_sense_waits_, sense_waits_) : sense_waits_;
    most_sense_waits_ = std::max(most_sense_waits_, sense_waits_);
    sense_waits_seen_ = true;
    return sweep_.second_reading[group];
  }
  if (awaiting_second_ >= 0) ++unpaired_readings_;
  if (group <= last_first_reading_) begin_sweep();
  last_first_reading_ = group;
  awaiting_second_ = group;
  sense_waits_ = 0;
  return sweep_.first_reading[group];
}

// A sweep reads the key matrix as it stands at its start, so that both readings of every group
// agree. What the key source holds between the last sweep and this one happens first. A home
// that watches the machine sees the console here, and sleeps while no key changes: the program
// would only sweep again and again and find nothing.
void Machine::begin_sweep() {
  take_events();
  if (home_ != nullptr) {
    const bool change_waiting = keys_.change_waiting();  // takes in what has come, first
    show();
    if (!change_waiting) home_->sleep();
  }
  if (!keys_.next_sweep(sweep_)) stop(keys_.why_no_sweep());
  ++sweeps_;
}

void Machine::take_events(bool raise_breaks) {
  KeySource::Event event;
  while (keys_.next_event(event)) {
    if (event.kind == KeySource::Event::Kind::typed) {
      if (!key_buffer_capacity_ || dos_.key_buffer.size() < *key_buffer_capacity_) {
        dos_.key_buffer.push_back(event.byte);
      }
    } else if (raise_breaks) {
      raise_break();
    }
  }
}

// The console keeps its cells; its log of bytes, which no one reads without a report, would grow
// with every key for as long as the home plays.
void Machine::show() {
  home_->show(console_);
  if (!log_) console_.forget_bytes();
}

// --- MS-DOS ---------------------------------------------------------------------------------

void Machine::raise_break() {
  if (break_handler_ != nullptr) break_handler_();
  // Without a handler of the program's, DOS ends the program itself.
  exit(0);
}

void Machine::catch_up_with_timeline() {
  // What the timeline holds between two sweeps has happened by the first DOS call (console
  // output aside) after the earlier sweep began; a program makes none in the middle of a sweep.
  count_call();
  take_events();
}

void Machine::check_for_break() {
  catch_up_with_timeline();
  if (dos_.break_checking && !dos_.key_buffer.empty() && dos_.key_buffer.front() == ctrl_c) {
    dos_.key_buffer.pop_front();
    raise_break();
  }
}

void Machine::direct_console_io(uint8_t byte) {
  count_call();
  if (byte != 0xFF) {
    console_.put(byte);
    bus_.console_output();
    return;
  }
  // DL = 0xFF asks for input: a waiting character is taken, and nothing is written.
  catch_up_with_timeline();
  if (!dos_.key_buffer.empty()) dos_.key_buffer.pop_front();
}

uint8_t Machine::direct_console_input() {
  catch_up_with_timeline();
  while (dos_.key_buffer.empty()) {
    if (home_ == nullptr) stop("waiting for a key that never comes");
    show();
    home_->sleep();
    take_events();
  }
  const uint8_t key = dos_.key_buffer.front();
  dos_.key_buffer.pop_front();
  return key;
}

// DOS answers function 33h before it would look for Ctrl+C.
uint8_t Machine::get_break_checking() {
  catch_up_with_timeline();
  return dos_.break_checking ? 1 : 0;
}

void Machine::set_break_checking(uint8_t on) {
  catch_up_with_timeline();
  dos_.break_checking = on != 0;
}

int16_t Machine::input_ready() {
  check_for_break();
  return dos_.key_buffer.empty() ? 0 : -1;
}

void Machine::break_if_during(const char* call) {
  if (keys_.breaks_during(call)) raise_break();
}

int16_t Machine::open_file(const char* path) {
  check_for_break();
  break_if_during("open");
  return dos_.open(path);
}

int16_t Machine::read_file(int16_t handle, uint8_t* buffer, uint16_t count) {
  check_for_break();
  break_if_during("read");
  return dos_.read(handle, buffer, count);
}

int16_t Machine::write_file(int16_t handle, const uint8_t* buffer, uint16_t count) {
  check_for_break();
  break_if_during("write");
  if (handle != 1) return -1;
  // Standard output is the console here, as at the DOS prompt.
  for (uint16_t i = 0; i < count; ++i) {
    dos_.standard_output.push_back(buffer[i]);
    console_.put(buffer[i]);
    bus_.console_output();
  }
  return static_cast<int16_t>(count);
}

void Machine::close_file(int16_t handle) {
  check_for_break();
  break_if_during("close");
  dos_.close(handle);
}

void Machine::set_break_handler(void (*handler)()) { break_handler_ = handler; }

void* Machine::allocate(uint16_t size) {
  count_call();
  return dos_.allocate(size);
}

// --- I/O ------------------------------------------------------------------------------------

uint8_t Machine::port_in(uint16_t port) {
  count_call();
  return bus_.in(port);
}

// No device answers the I/O wait port: a write to it only takes time, which the log shows.
void Machine::port_out(uint16_t port, uint8_t value) {
  count_call();
  if (port != SystemPorts::io_wait_port) {
    bus_.out(port, value);
  } else if (awaiting_second_ >= 0) {
    ++sense_waits_;  // the key-sense delay between a group's two readings: counted, not logged
  } else {
    bus_.wait();
  }
}

}  // namespace pc98
