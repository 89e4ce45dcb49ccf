// The symbols the bench reads from a DOS program's SONAPAD.SYM: the nm listing of its link,
// offsets in the program's segment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// The symbols a test instrument reads from the program's SONAPAD.SYM (the nm listing of its link,
// offsets in the program's segment).
struct ProgramSymbols {
  std::optional<uint16_t> heap_start;     // the first byte of the heap
  std::optional<uint16_t> heap_next;      // a uint16_t variable: the next free heap byte
  std::optional<uint16_t> stack_reserve;  // bytes of stack kept below the initial SP
  // The program's functions (the text symbols), by ascending address: a function runs from its
  // address to the next one's.
  struct Function {
    uint16_t address;
    std::string name;
  };
  std::vector<Function> functions;
};

// Gives false and a message when the text is not an nm listing.
bool parse_symbols(const std::string& text, ProgramSymbols& symbols, std::string& error);

}  // namespace bench
