/*
 * Builds the command tail and serves heap requests from a fixed budget; blocks live until the Dos
 * object is destroyed.
 */
#include "pc98/dos.h"

namespace pc98 {

std::string command_tail_of(const std::vector<std::string>& arguments) {
  std::string tail;
  for (const std::string& argument : arguments) tail += " " + argument;
  // Cut before the CR is added, so the CR always survives.
  if (tail.size() > command_tail_capacity) tail.resize(command_tail_capacity);
  return tail + '\r';
}

Dos::Dos(const MachineSetup& setup, FileSystem& files)
    : break_checking(setup.break_checking),
      files_(files),
      heap_limit_(setup.heap_limit.value_or(ample_heap)),
      program_path_(setup.program_path.value_or("")),
      command_tail_(command_tail_of(setup.arguments)) {}

void* Dos::allocate(uint16_t size) {
  // A refusal leaves heap_used_ as it was.
  if (heap_used_ + size > heap_limit_) return nullptr;
  blocks_.emplace_back(new uint8_t[size]);  // left uninitialised, as DOS leaves it
  heap_used_ += size;
  return blocks_.back().get();
}

}  // namespace pc98
