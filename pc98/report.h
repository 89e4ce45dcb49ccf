// The report of one run: what came out of the virtual PC-98, in a fixed textual form that
// scenario tests compare line by line.
#pragma once

#include <string>

#include "pc98/machine.h"

namespace pc98 {

std::string report(const Machine& machine);

}  // namespace pc98
