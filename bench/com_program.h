// A DOS .COM program run by an emulated x86 CPU on the virtual PC-98: its INT 18h, INT 21h and
// IN/OUT instructions are answered by the same machine the host-linked program calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bench/symbols.h"
#include "pc98/machine.h"
#include "pc98/scenario.h"

namespace bench {

// The processor the program finds itself on. Before the 386, FLAGS bits 12..15 cannot be
// changed: an 8086, 8088 or V30 always shows them set, a 286 in real mode always clear. On these
// the bench looks at every instruction, and one the processor does not have stops the run.
enum class Processor { i386, i286, i8086 };

struct RunOptions {
  Processor processor = Processor::i386;
  bool count_instructions = false;  // a hook on every instruction: many times slower
  uint32_t time_limit_seconds = 300;  // a program caught in a loop that calls nothing ends here
  // SP at the start as DOS sets it when it gives the program less than 64 KiB (the top of the
  // memory given); without it, SP follows from the scenario's heap limit.
  std::optional<uint16_t> initial_sp;
};

// What the run showed beyond the machine's own record.
struct RunFigures {
  std::optional<uint32_t> heap_used;  // heap_next - heap_start at the end, with the symbols
  uint16_t initial_sp = 0;
  // The lowest SP seen on the program's own stack (above heap_start, when the symbols are
  // known): at every hook, and at every instruction with count_instructions.
  std::optional<uint16_t> lowest_sp;
  uint64_t instructions = 0;          // with count_instructions
  // With count_instructions: the instructions executed before the n-th sweep began.
  std::vector<uint64_t> instructions_at_sweep;
  // With count_instructions and the program's functions known: the instructions executed in
  // each function (by the index of ProgramSymbols::functions) in all, and before each sweep
  // began (one row for each entry of instructions_at_sweep). Instructions outside every known
  // function (DOS's, the break handler's entry) count in the last column.
  std::vector<uint64_t> instructions_by_function;
  std::vector<std::vector<uint64_t>> instructions_by_function_at_sweep;
};

// Loads the program image (origin 0x100) with a PSP as MS-DOS builds it and runs it once on the
// machine, which must not have run yet. A fault of the CPU (an invalid instruction, memory beyond
// the first MiB, an interrupt or DOS function nobody answers, the stack grown past its reserve
// into the heap) stops the run with its reason.
//
// What real DOS leaves undefined is not left tidy: memory beyond the PSP, the environment and
// the image holds rubbish, and the upper halves of the 32-bit registers and FS and GS hold
// rubbish at the start and after every INT 18h and INT 21h (16-bit DOS keeps them, but drivers
// and resident programs with 386 code need not).
RunFigures run_com_program(pc98::Machine& machine, const pc98::Scenario& scenario,
                           const std::vector<uint8_t>& image, const ProgramSymbols& symbols,
                           const RunOptions& options);

}  // namespace bench
