// MS-DOS as the program meets it: files, the program's path, the heap, standard output, the
// keyboard buffer, the break setting.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc98/scenario.h"

namespace pc98 {

class Dos {
 public:
  static constexpr uint32_t ample_heap = 0xFFF0;  // the default: what a 64 KiB segment could give

  explicit Dos(const Scenario& scenario);

  // Files: paths are matched without regard to case; a directory cannot be opened.
  int16_t open(const char* path);
  int16_t read(int16_t handle, uint8_t* buffer, uint16_t count);
  int16_t close(int16_t handle);
  int16_t open_handles() const;

  // Each allocation takes exactly its size from the limit; none passes it. Every block is an
  // allocation of its own on the host, so that a sanitizer sees a write past its end.
  void* allocate(uint16_t size);
  uint32_t heap_used() const { return heap_used_; }

  const char* program_path() const { return program_path_.c_str(); }
  // As DOS keeps it at PSP:81h: at most 126 bytes as typed after the name, then CR.
  const std::string& command_tail() const { return command_tail_; }

  std::deque<uint8_t> key_buffer;
  bool break_checking;
  std::vector<uint8_t> standard_output;  // every byte written out to handle 1

 private:
  struct OpenFile {
    const ScenarioFile* file;
    size_t position;
  };
  std::vector<ScenarioFile> files_;
  std::vector<std::optional<OpenFile>> handles_;  // index = handle - first handle
  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
  uint32_t heap_limit_;
  uint32_t heap_used_ = 0;
  std::string program_path_;
  std::string command_tail_;
};

}  // namespace pc98
