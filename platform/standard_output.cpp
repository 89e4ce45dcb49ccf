// Standard output, buffered as a C library's stream would be: written out when the buffer
// fills and at the program's end.
#include "platform/dos_calls.h"
#include "platform/program_end.h"
#include "platform/services.h"

namespace {

uint8_t buffer[256];
uint16_t filled = 0;

void put_byte(uint8_t byte) {
  if (filled == sizeof buffer) write_out_standard_output();
  buffer[filled++] = byte;
}

}  // namespace

void put_line(const char* text) {
  for (const char* p = text; *p != 0; ++p) put_byte(static_cast<uint8_t>(*p));
  put_byte('\r');
  put_byte('\n');
}

void write_out_standard_output() {
  if (filled > 0) dos_write(standard_output, buffer, filled);
  filled = 0;
}
