// Bytes as the reports write them, "1B 5B 20" (upper-case hex, one space apart), and back: the
// one way every test writes and reads bytes.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "pc98/report.h"

inline std::string hex(const std::vector<uint8_t>& bytes) { return pc98::hex(bytes); }
inline std::string hex(const std::string& bytes) {
  return pc98::hex(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// "1B 5B 32 4A" -> those four bytes.
inline std::string bytes_of_hex(const std::string& text) {
  std::istringstream in(text);
  std::string bytes;
  unsigned value;
  while (in >> std::hex >> value) bytes += static_cast<char>(value);
  return bytes;
}
