/*
 * Reads the listing text twice through one stream: the first pass checks every three-field line's
 * address and picks out the heap and stack symbols, the second gathers the functions, which are
 * then sorted by address. A failure returns at once with the line's number in the message, and
 * fields set before it stay set.
 */
#include "bench/symbols.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace bench {

bool parse_symbols(const std::string& text, ProgramSymbols& symbols, std::string& error) {
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    std::istringstream fields(line);
    std::string address, type, name;
    if (!(fields >> address >> type >> name)) continue;  // undefined symbols have no address
    char* end = nullptr;
    const unsigned long value = std::strtoul(address.c_str(), &end, 16);
    if (*end != 0) {
      error = "line " + std::to_string(number) + ": not ADDRESS TYPE NAME";
      return false;
    }
    // The type letter is not looked at here; if a name occurs twice, the later line wins.
    std::optional<uint16_t>* field = name == "heap_start"      ? &symbols.heap_start
                                     : name == "heap_next"     ? &symbols.heap_next
                                     : name == "stack_reserve" ? &symbols.stack_reserve
                                                               : nullptr;
    if (field == nullptr) continue;
    if (value > 0xFFFF) {
      error = "line " + std::to_string(number) + ": " + name + " beyond the segment";
      return false;
    }
    *field = static_cast<uint16_t>(value);
  }
  // Functions: code symbols, global or local, within the segment.
  lines.clear();
  // The first pass ended with the stream's fail bit set; without the clear before it, this seek
  // would fail and no function be found.
  lines.seekg(0);
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (!(fields >> address >> type >> name) || (type != "T" && type != "t")) continue;
    const unsigned long value = std::strtoul(address.c_str(), nullptr, 16);
    // A function at 10000 hex is dropped silently, while FFFF is kept.
    if (value <= 0xFFFF) symbols.functions.push_back({static_cast<uint16_t>(value), name});
  }
  // Stable, so functions sharing an address keep their listing order.
  std::stable_sort(symbols.functions.begin(), symbols.functions.end(),
                   [](const ProgramSymbols::Function& a, const ProgramSymbols::Function& b) {
                     return a.address < b.address;
                   });
  return true;
}

}  // namespace bench
