#include "lifecycle/parse_decimal.h"

int16_t parse_decimal(const char* text) {
  uint16_t value = 0;  // unsigned, so that the wrap-around is defined and the same on every host
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    if (*p < '0' || *p > '9') return -1;
    value = static_cast<uint16_t>(value * 10u + (*p - '0'));
  }
  return static_cast<int16_t>(value);
}
