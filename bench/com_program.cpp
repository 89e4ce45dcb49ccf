#include "bench/com_program.h"

#include <cstdlib>

#include "bench/com_run.h"

namespace bench {
namespace {

// With instructions counted and the program's functions known: each function runs to the next
// one's address, the last one to the end of the image.
void count_by_function(const ProgramSymbols& symbols, size_t image_size, RunFigures& figures) {
  const size_t none = symbols.functions.size();
  run->function_at.assign(0x10000, static_cast<uint16_t>(none));
  for (size_t i = 0; i < none; ++i) {
    const uint32_t end = i + 1 < none ? symbols.functions[i + 1].address
                                      : program_origin + static_cast<uint32_t>(image_size);
    for (uint32_t at = symbols.functions[i].address; at < end && at <= 0xFFFF; ++at) {
      run->function_at[at] = static_cast<uint16_t>(i);
    }
  }
  figures.instructions_by_function.assign(none + 1, 0);
}

}  // namespace

RunFigures run_com_program(pc98::Machine& machine, const pc98::Scenario& scenario,
                           const std::vector<uint8_t>& image, const ProgramSymbols& symbols,
                           const RunOptions& options) {
  RunFigures figures;
  Run state;
  state.machine = &machine;
  state.time_limit_seconds = options.time_limit_seconds;
  state.processor = options.processor;
  run = &state;
  if (options.count_instructions) state.figures = &figures;
  if (options.count_instructions && !symbols.functions.empty()) {
    count_by_function(symbols, image.size(), figures);
  }
  load_program(machine, image);
  const uint16_t stack_pointer = initial_stack_pointer(scenario, symbols, options);
  prepare_stack(stack_pointer, symbols, image.size());
  figures.initial_sp = stack_pointer;
  open_cpu(stack_pointer, options);

  machine.run(start);

  // A program that ended before it set its heap up has used none of it.
  if (symbols.heap_start && symbols.heap_next) {
    const uint16_t next = read_word(linear(psp_segment, *symbols.heap_next));
    if (next >= *symbols.heap_start && next <= stack_pointer) {
      figures.heap_used = static_cast<uint16_t>(next - *symbols.heap_start);
    }
  }
  figures.lowest_sp = state.lowest_sp;
  run = nullptr;
  uc_close(state.cpu);
  std::free(state.memory);
  return figures;
}

}  // namespace bench
