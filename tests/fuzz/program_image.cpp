/*
 * Copies one contiguous block of static data, bounded by two symbols defined outside this code,
 * into a vector and later back over itself. The save has to come first, since a restore from an
 * empty image copies nothing. The vector must itself lie outside the block, or a restore would
 * overwrite it.
 */
#include "tests/fuzz/program_image.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "keyboard/scan_loop.h"
#include "lifecycle/performance_state.h"
#include "lifecycle/tone_names.h"

extern "C" char sonapad_state_start[], sonapad_state_end[];

namespace {

std::vector<char> image;

bool inside(const void* p, size_t size) {
  const char* c = static_cast<const char*>(p);
  return c >= sonapad_state_start && c + size <= sonapad_state_end;
}

// The block holds AddressSanitizer's red zones between the variables: copied byte by byte,
// unchecked, they stay as they are (zero).
__attribute__((no_sanitize("address"))) void copy(char* to, const char* from, size_t size) {
  // The volatile write keeps the compiler from turning the loop into a memcpy call, which
  // AddressSanitizer would check.
  for (size_t i = 0; i < size; ++i) static_cast<volatile char*>(to)[i] = from[i];
}

}  // namespace

void save_program_image() {
  const size_t size = static_cast<size_t>(sonapad_state_end - sonapad_state_start);
  if (!inside(key_state, sizeof key_state) || !inside(&performance, sizeof performance) ||
      !inside(tone_names, sizeof tone_names)) {
    std::fprintf(stderr, "the program's static data lie outside the block that is restored\n");
    std::abort();
  }
  image.resize(size);
  copy(image.data(), sonapad_state_start, size);
}

void restore_program_image() { copy(sonapad_state_start, image.data(), image.size()); }
