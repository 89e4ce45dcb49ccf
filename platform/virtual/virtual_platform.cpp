/*
 * Forwards each platform service to the one machine that run_on_virtual_pc98 sets for the length
 * of a run. The default body splits that machine's command tail and enters sonapad_main; a test
 * passes its own body instead. Services may be called only during a run, as the pointer is null
 * otherwise.
 */
#include "platform/virtual/virtual_platform.h"

#include <cstring>

#include "platform/command_tail.h"
#include "platform/dos_calls.h"
#include "platform/services.h"

namespace {

pc98::Machine* machine = nullptr;

// The command tail as DOS keeps it, split into at most 64 arguments (a tail of 126 bytes cannot
// hold more than 63).
char command_tail[128];
char* arguments[64];

void start() {
  // strncpy adds no NUL when the text fills all 127 bytes, so the last byte is set by hand. The
  // arguments point into this static buffer, which outlives the call.
  std::strncpy(command_tail, machine->command_tail().c_str(), sizeof command_tail - 1);
  command_tail[sizeof command_tail - 1] = 0;
  const int16_t count = split_command_tail(command_tail, arguments, 64);
  sonapad_main(count, arguments);
}

}  // namespace

void run_on_virtual_pc98(pc98::Machine& on, void (*body)()) {
  // Set before run, since body already calls the services. Runs cannot nest: the inner one would
  // leave the pointer null for the outer.
  machine = &on;
  machine->run(body);
  machine = nullptr;
}

void run_on_virtual_pc98(pc98::Machine& on) { run_on_virtual_pc98(on, start); }

uint8_t sense_key_group(uint8_t group) { return machine->sense_key_group(group); }
void con_putc(uint8_t byte) { machine->direct_console_io(byte); }
uint8_t read_key() { return machine->direct_console_input(); }
uint8_t port_in(uint16_t port) { return machine->port_in(port); }
void port_out(uint16_t port, uint8_t value) { machine->port_out(port, value); }
void io_wait() { machine->port_out(pc98::SystemPorts::io_wait_port, 0); }
void* heap_alloc(uint16_t size) { return machine->allocate(size); }
const char* program_path() { return machine->program_path(); }
void take_break_interrupt(void (*handler)()) { machine->set_break_handler(handler); }

int16_t dos_open(const char* path) { return machine->open_file(path); }
int16_t dos_read(int16_t handle, uint8_t* buffer, uint16_t count) {
  return machine->read_file(handle, buffer, count);
}
int16_t dos_write(int16_t handle, const uint8_t* buffer, uint16_t count) {
  return machine->write_file(handle, buffer, count);
}
void dos_close(int16_t handle) { machine->close_file(handle); }
uint8_t dos_get_break() { return machine->get_break_checking(); }
void dos_set_break(uint8_t on) { machine->set_break_checking(on); }
int16_t dos_input_ready() { return machine->input_ready(); }
void dos_exit(uint8_t status) { machine->exit(status); }
