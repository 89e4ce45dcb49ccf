// The program's memory as MS-DOS hands it over: the first MiB holding rubbish, the PSP and the
// environment, the image at 100h, and the stack.
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/com_run.h"

namespace bench {
namespace {

// The PSP as MS-DOS builds it for the program, and the environment it points to.
void build_psp(uint8_t* memory, const pc98::Machine& machine) {
  uint8_t* psp = memory + linear(psp_segment, 0);
  std::memset(psp, 0, 0x100);
  psp[0x00] = 0xCD;  // INT 20h
  psp[0x01] = 0x20;
  psp[0x02] = static_cast<uint8_t>(memory_top_segment);
  psp[0x03] = static_cast<uint8_t>(memory_top_segment >> 8);
  psp[0x2C] = static_cast<uint8_t>(environment_segment);
  psp[0x2D] = static_cast<uint8_t>(environment_segment >> 8);
  psp[0x50] = 0xCD;  // the DOS call far entry: INT 21h, RETF
  psp[0x51] = 0x21;
  psp[0x52] = 0xCB;
  // The command tail: its length, the bytes as typed, CR (not counted).
  const std::string& tail = machine.command_tail();
  psp[0x80] = static_cast<uint8_t>(tail.size() - 1);
  std::memcpy(psp + 0x81, tail.data(), tail.size());

  // Environment strings, a NUL after the last; then, as DOS 3.0 and later leave it, a count of
  // further strings and the program's path. A system that gives no path counts none.
  std::string environment = std::string("COMSPEC=A:\\COMMAND.COM") + '\0' + '\0';
  const std::string path = machine.program_path();
  if (path.empty()) {
    environment += std::string("\0\0", 2) + '\0';
  } else {
    environment += std::string("\1\0", 2) + path + '\0';
  }
  std::memcpy(memory + linear(environment_segment, 0), environment.data(), environment.size());
}

}  // namespace

void load_program(const pc98::Machine& machine, const std::vector<uint8_t>& image) {
  run->memory = static_cast<uint8_t*>(std::aligned_alloc(4096, memory_size));
  for (uint32_t at = 0; at < memory_size; at += 4) {
    const uint32_t word = rubbish();
    std::memcpy(run->memory + at, &word, 4);
  }
  build_psp(run->memory, machine);
  std::memcpy(run->memory + linear(psp_segment, program_origin), image.data(), image.size());
}

// SP as DOS sets it: 0xFFFE with a whole segment free. A scenario's heap limit is met by giving
// the program exactly that much room between its heap and its stack.
uint16_t initial_stack_pointer(const pc98::Scenario& scenario, const ProgramSymbols& symbols,
                               const RunOptions& options) {
  uint16_t stack_pointer = ample_stack_pointer;
  if (scenario.heap_limit && symbols.heap_start && symbols.stack_reserve) {
    const uint32_t top = uint32_t{*symbols.heap_start} + *scenario.heap_limit + *symbols.stack_reserve;
    if (top < ample_stack_pointer) stack_pointer = static_cast<uint16_t>(top);
  }
  if (options.initial_sp) stack_pointer = *options.initial_sp;
  return stack_pointer;
}

void prepare_stack(uint16_t stack_pointer, const ProgramSymbols& symbols, size_t image_size) {
  // A heap pointer among the zeroed data reads as no heap until the program sets it up: a
  // program that ends before then (too old a processor, too little memory) has used none.
  if (symbols.heap_next && *symbols.heap_next >= program_origin + image_size) {
    write_word(linear(psp_segment, *symbols.heap_next), 0);
  }
  // DOS leaves a 0 word at the top of a .COM's stack.
  write_word(linear(psp_segment, stack_pointer), 0);
  if (symbols.heap_start) {
    run->stack_bottom = *symbols.heap_start;
    const uint32_t floor = uint32_t{*symbols.heap_start} + symbols.stack_reserve.value_or(0);
    if (symbols.stack_reserve && floor <= stack_pointer) {
      run->stack_floor = static_cast<uint16_t>(stack_pointer - *symbols.stack_reserve);
    }
  }
}

}  // namespace bench
