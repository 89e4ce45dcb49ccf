// load_tone_names on the virtual PC-98 with any file: any bytes, any length, ending anywhere;
// with the program in one of a few directories and the heap cut to any size. What it stores,
// the channel it gives, the memory it takes and the way it fails are held against a reading of
// the file made here.
//
// Input: byte 0 chooses the program's directory (bits 0-1) and whether the heap is limited
// (bit 2); bytes 1-2 the heap limit (little-endian); the rest is the file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lifecycle/tone_names.h"
#include "pc98/machine.h"
#include "pc98/scenario.h"
#include "pc98/scenario_parts.h"
#include "platform/virtual/virtual_platform.h"
#include "tests/fuzz/program_image.h"
#include "tests/fuzz/reference.h"

namespace {

const char* const program_paths[] = {"A:\\SONAPAD.EXE", "A:\\MIDI\\SONAPAD.EXE",
                                     "A:\\\x95\x5C\\SONAPAD.EXE", ""};
const char argument[] = "TONES.TXT";

int16_t channel_given;
bool returned;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "load_tone_names: %s\n", what.c_str());
  std::abort();
}

std::string text_of(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  save_program_image();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t choice = size > 0 ? data[0] : 0;
  const uint32_t limit = size > 2 ? data[1] | data[2] << 8 : 0;
  const std::vector<uint8_t> file(data + (size > 3 ? 3 : size), data + size);
  const bool limited = (choice & 4) != 0;

  pc98::Scenario scenario;
  const std::string program_path = program_paths[choice & 3];
  if (program_path.empty()) scenario.program_path.reset(); else scenario.program_path = program_path;
  const std::string path = reference::tone_file_path(program_path, argument);
  scenario.files.push_back({path, file, false});
  if (limited) scenario.heap_limit = limit;

  restore_program_image();
  channel_given = -99;
  returned = false;
  pc98::ScenarioRun scenario_run(scenario);
  pc98::Machine& machine = scenario_run.machine;
  run_on_virtual_pc98(machine, [] {
    channel_given = load_tone_names(argument);
    returned = true;
  });

  const reference::ToneFile expected = reference::read_tone_file(file);
  const std::string console = text_of(machine.console().bytes());
  const std::string out = text_of(machine.dos().standard_output);
  const uint32_t path_block = static_cast<uint32_t>(path.size() + 1);
  uint32_t heap_needed = path_block;
  size_t names_that_fit = 0;
  for (const std::string& name : expected.names) {
    if (limited && heap_needed + name.size() + 1 > limit) break;
    heap_needed += static_cast<uint32_t>(name.size() + 1);
    ++names_that_fit;
  }
  if (machine.dos().heap_used() > path_block + 256 * 64) fail("more heap than the path and 256 names of 64 bytes");

  if (limited && limit < path_block) {
    // No room for the path: a line on standard output, status 1, nothing else.
    if (returned || machine.exit_status() != 1) fail("no room for the path, and no status 1");
    if (out != "Not enough memory\r\n" || console != out) fail("no room for the path: not the message");
    if (machine.dos().heap_used() != 0) fail("no room for the path, yet heap taken");
    return 0;
  }
  // Every name stored so far is exactly the line the file gives for it.
  for (size_t k = 0; k < names_that_fit; ++k) {
    if (tone_names[k] == nullptr || expected.names[k] != tone_names[k])
      fail("entry " + std::to_string(k) + " is not its line of the file");
  }
  if (names_that_fit < 256) {
    if (returned || machine.exit_status() != 255) fail("no room for a name, and no status 255");
    if (console != "Not enough memory\n\r" || !out.empty()) fail("no room for a name: not the message");
  } else {
    if (!returned) fail("the file was not read to its end: " + machine.stop_reason());
    if (channel_given != expected.channel)
      fail("channel " + std::to_string(channel_given) + ", the first line gives " +
           std::to_string(expected.channel));
    if (!console.empty() || !out.empty()) fail("something written while reading a good file");
  }
  if (machine.dos().heap_used() != heap_needed)
    fail("heap used " + std::to_string(machine.dos().heap_used()) + ", the path and the names need " +
         std::to_string(heap_needed));
  if (returned && machine.dos().open_handles() != 0) fail("the file left open");
  return 0;
}
