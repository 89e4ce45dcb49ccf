// The report of one run: what came out of the virtual PC-98, in a fixed textual form that
// scenario tests compare line by line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pc98/machine.h"

namespace pc98 {

// heap_used: the heap a program kept in its own memory used, instead of what the machine's
// DOS handed out.
std::string report(const Machine& machine, std::optional<uint32_t> heap_used = std::nullopt);

// Bytes in upper-case hex, one space apart: "1B 5B 20".
std::string hex(const std::vector<uint8_t>& bytes);

}  // namespace pc98
