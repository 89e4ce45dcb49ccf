#include "screen/console.h"

#include "platform/services.h"

namespace {
const char digits[] = "0123456789";
}

void con_puts(const char* text) {
  for (const char* p = text; *p != 0; ++p) con_putc(static_cast<uint8_t>(*p));
}

void con_put3(uint8_t value) {
  con_putc(value > 99 ? static_cast<uint8_t>(digits[value / 100]) : ' ');
  con_putc(value > 9 ? static_cast<uint8_t>(digits[(value / 10) % 10]) : ' ');
  con_putc(static_cast<uint8_t>(digits[value % 10]));
}

void con_locate(uint8_t row, uint8_t column) {
  // The PC-98 console reads the spaces in front of a parameter's digits as nothing.
  con_putc(0x1B);
  con_putc('[');
  con_put3(row);
  con_putc(';');
  con_put3(column);
  con_putc('H');
}
