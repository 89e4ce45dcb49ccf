#include "pc98/dos.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace pc98 {
namespace {

const int16_t first_file_handle = 5;  // 0..4 are the standard devices
const size_t command_tail_capacity = 126;  // what fits into the PSP after its count byte

bool same_path(const std::string& a, const char* b) {
  const size_t length = std::strlen(b);
  if (a.size() != length) return false;
  for (size_t i = 0; i < length; ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

Dos::Dos(const Scenario& scenario)
    : break_checking(scenario.break_checking),
      files_(scenario.files),
      heap_limit_(scenario.heap_limit.value_or(ample_heap)),
      program_path_(scenario.program_path.value_or("")) {
  // DOS hands the program its command line as one tail, as typed after the program's name.
  for (const std::string& argument : scenario.arguments) command_tail_ += " " + argument;
  if (command_tail_.size() > command_tail_capacity) command_tail_.resize(command_tail_capacity);
  command_tail_ += '\r';  // DOS ends the tail with CR
}

int16_t Dos::open(const char* path) {
  for (const ScenarioFile& file : files_) {
    if (!same_path(file.path, path)) continue;
    if (file.directory) return -1;
    handles_.push_back(OpenFile{&file, 0});
    return static_cast<int16_t>(first_file_handle + handles_.size() - 1);
  }
  return -1;
}

int16_t Dos::read(int16_t handle, uint8_t* buffer, uint16_t count) {
  const int index = handle - first_file_handle;
  if (index < 0 || index >= static_cast<int>(handles_.size()) || !handles_[index]) return -1;
  OpenFile& open_file = *handles_[index];
  const std::vector<uint8_t>& bytes = open_file.file->bytes;
  const size_t n = std::min<size_t>(count, bytes.size() - open_file.position);
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(open_file.position), n, buffer);
  open_file.position += n;
  return static_cast<int16_t>(n);
}

int16_t Dos::close(int16_t handle) {
  const int index = handle - first_file_handle;
  if (index < 0 || index >= static_cast<int>(handles_.size()) || !handles_[index]) return -1;
  handles_[index].reset();
  return 0;
}

int16_t Dos::open_handles() const {
  return static_cast<int16_t>(
      std::count_if(handles_.begin(), handles_.end(), [](const auto& h) { return h.has_value(); }));
}

void* Dos::allocate(uint16_t size) {
  if (heap_used_ + size > heap_limit_) return nullptr;
  blocks_.emplace_back(new uint8_t[size]);  // left uninitialised, as DOS leaves it
  heap_used_ += size;
  return blocks_.back().get();
}

}  // namespace pc98
