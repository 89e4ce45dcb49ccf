// MS-DOS as the program meets it: the files of drive A: (a part the home plugs in), the
// program's path and command tail, the heap, standard output, the keyboard buffer, the break
// setting.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "pc98/parts.h"
#include "pc98/setup.h"

namespace pc98 {

// The command tail as DOS keeps it at PSP:81h: the arguments as typed after the name, each after
// a space, at most 126 bytes (what fits after the count byte), then CR.
constexpr size_t command_tail_capacity = 126;
std::string command_tail_of(const std::vector<std::string>& arguments);

class Dos {
 public:
  static constexpr uint32_t ample_heap = 0xFFF0;  // the default: what a 64 KiB segment could give

  Dos(const MachineSetup& setup, FileSystem& files);

  int16_t open(const char* path) { return files_.open(path); }
  int16_t read(int16_t handle, uint8_t* buffer, uint16_t count) { return files_.read(handle, buffer, count); }
  int16_t close(int16_t handle) { return files_.close(handle); }
  int16_t open_handles() const { return files_.open_handles(); }

  // Each allocation takes exactly its size from the limit; none passes it. Every block is an
  // allocation of its own on the host, so that a sanitizer sees a write past its end.
  void* allocate(uint16_t size);
  uint32_t heap_used() const { return heap_used_; }

  const char* program_path() const { return program_path_.c_str(); }
  const std::string& command_tail() const { return command_tail_; }

  std::deque<uint8_t> key_buffer;
  bool break_checking;
  std::vector<uint8_t> standard_output;  // every byte written out to handle 1

 private:
  FileSystem& files_;
  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
  uint32_t heap_limit_;
  uint32_t heap_used_ = 0;
  std::string program_path_;
  std::string command_tail_;
};

}  // namespace pc98
