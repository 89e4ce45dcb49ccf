// The report of one run: what came out of the virtual PC-98, in a fixed textual form that
// scenario tests compare line by line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc98/machine.h"

namespace pc98 {

std::string report(const Machine& machine);

// Bytes in upper-case hex, one space apart: "1B 5B 20".
std::string hex(const std::vector<uint8_t>& bytes);

}  // namespace pc98
