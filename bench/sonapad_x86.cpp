// Runs a real DOS .COM program once on the virtual PC-98 from a scenario file, with an emulated
// x86 CPU, and prints the same report as the host-linked runners.
//   sonapad-x86 [--count] [--by-function] [--time-limit SECONDS] [--initial-sp HEX] [--cpu 8086|286|386]
//               PROGRAM SCENARIO
// The symbols of PROGRAM are read from the .SYM file beside it, when there is one. --count
// counts the instructions executed (slowly) and prints the figures to standard error, among
// them the program's deepest use of its stack, and for each sweep the instructions in the
// key-sense calls, in the I/O waits and in the program's own work (--by-function: by function); a run that has not ended after the time limit
// (default 300 s) is stopped. --initial-sp starts the program with that SP, as DOS does when it
// has less than 64 KiB to give. --cpu runs it as on an older processor (FLAGS as that one shows
// them; an instruction it does not have stops the run).
#include <cxxabi.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "bench/com_program.h"
#include "pc98/host_file.h"
#include "pc98/machine.h"
#include "pc98/report.h"
#include "pc98/scenario.h"
#include "pc98/scenario_parts.h"

namespace {

// The largest .COM: what a 64 KiB segment holds after the PSP, less a little stack.
const size_t largest_com = 0xFE00;
const size_t largest_symbols = 16 << 20;

// A number of 1 to max_digits digits of the base, or nothing.
std::optional<uint32_t> number_of(const std::string& text, int base, size_t max_digits) {
  if (text.empty() || text.size() > max_digits) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : 99;
    if (digit >= base) return std::nullopt;
    value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit);
  }
  return value;
}

// PROGRAM's path with its extension replaced by .SYM.
std::string symbols_path(const std::string& program) {
  const size_t slash = program.find_last_of('/');
  const size_t dot = program.find_last_of('.');
  const bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (has_extension ? program.substr(0, dot) : program) + ".SYM";
}

// The sweep is made of 32 key-sense calls and 16 delays of 300 I/O waits: the instructions in
// these services count apart from the program's own work.
bool is_key_sense(const std::string& name) { return name == "_Z15sense_key_grouph"; }
bool is_io_wait(const std::string& name) {
  return name == "_Z7io_waitv" || name == "_Z15key_sense_delayv";
}

std::string readable(const std::string& name) {
  int status = 0;
  char* text = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  if (status != 0 || text == nullptr) return name;
  std::string result = text;
  std::free(text);
  return result;
}

void print_figures(const bench::RunFigures& figures, const bench::ProgramSymbols& symbols,
                   bool by_function) {
  const std::vector<uint64_t>& starts = figures.instructions_at_sweep;
  std::cerr << "instructions " << figures.instructions << " in all\n";
  if (figures.lowest_sp) {
    std::cerr << "stack " << figures.initial_sp - *figures.lowest_sp
              << " bytes at the deepest below the initial SP (the CPU's and DOS's own pushes at an"
                 " INT not counted)\n";
  }
  if (starts.empty()) return;
  std::cerr << "instructions " << starts.front() << " before the first sweep\n";
  const std::vector<std::vector<uint64_t>>& at_sweep = figures.instructions_by_function_at_sweep;
  const bool known = !figures.instructions_by_function.empty() && at_sweep.size() == starts.size();
  // A sweep runs from its first reading to the next sweep's; the last one to the end.
  std::vector<uint64_t> sweeps;
  for (size_t i = 0; i < starts.size(); ++i) {
    const bool last = i + 1 == starts.size();
    const uint64_t end = last ? figures.instructions : starts[i + 1];
    sweeps.push_back(end - starts[i]);
    std::cerr << "sweep " << i + 1 << " instructions " << sweeps[i];
    if (known) {
      const std::vector<uint64_t>& until = last ? figures.instructions_by_function : at_sweep[i + 1];
      uint64_t sensing = 0, waiting = 0;
      std::vector<std::pair<uint64_t, std::string>> own;
      for (size_t f = 0; f < until.size(); ++f) {
        const uint64_t count = until[f] - at_sweep[i][f];
        const std::string name = f < symbols.functions.size() ? symbols.functions[f].name : "(outside)";
        if (is_key_sense(name)) {
          sensing += count;
        } else if (is_io_wait(name)) {
          waiting += count;
        } else if (count != 0) {
          own.push_back({count, name});
        }
      }
      std::cerr << " key-sense " << sensing << " io-waits " << waiting << " own "
                << sweeps[i] - sensing - waiting;
      if (by_function) {
        std::sort(own.rbegin(), own.rend());
        for (const auto& [count, name] : own) std::cerr << "\n    " << count << " " << readable(name);
      }
    }
    std::cerr << "\n";
  }
  uint64_t sum = 0;
  for (uint64_t sweep : sweeps) sum += sweep;
  std::cerr << "per sweep fewest " << *std::min_element(sweeps.begin(), sweeps.end()) << " most "
            << *std::max_element(sweeps.begin(), sweeps.end()) << " mean "
            << sum / sweeps.size() << " (the last sweep runs to the end)\n";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string name = std::string(argv[0]).substr(std::string(argv[0]).find_last_of('/') + 1);
  auto refuse = [&](const std::string& why) {
    std::cerr << name << ": " << why << "\n";
    return 2;
  };
  const std::string usage = "usage: " + name +
      " [--count] [--by-function] [--time-limit SECONDS] [--initial-sp HEX] [--cpu 8086|286|386]"
      " PROGRAM SCENARIO";
  bench::RunOptions options;
  bool by_function = false;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const bool valued = argument == "--time-limit" || argument == "--initial-sp" || argument == "--cpu";
    if (valued && i + 1 >= argc) return refuse(argument + " needs a value\n" + usage);
    const std::string value = valued ? argv[++i] : "";
    if (argument == "--count") {
      options.count_instructions = true;
    } else if (argument == "--by-function") {
      options.count_instructions = true;
      by_function = true;
    } else if (argument == "--time-limit") {
      const std::optional<uint32_t> seconds = number_of(value, 10, 9);
      if (!seconds || *seconds == 0) return refuse("--time-limit takes whole seconds, not " + pc98::printable(value));
      options.time_limit_seconds = *seconds;
    } else if (argument == "--cpu") {
      if (value != "8086" && value != "286" && value != "386") {
        return refuse("--cpu takes 8086, 286 or 386, not " + pc98::printable(value));
      }
      options.processor = value == "8086"  ? bench::Processor::i8086
                          : value == "286" ? bench::Processor::i286
                                           : bench::Processor::i386;
    } else if (argument == "--initial-sp") {
      const std::optional<uint32_t> sp = number_of(value, 16, 4);
      if (!sp) return refuse("--initial-sp takes a hex offset 0..FFFF, not " + pc98::printable(value));
      options.initial_sp = static_cast<uint16_t>(*sp);
    } else if (argument.size() > 2 && argument.compare(0, 2, "--") == 0) {
      return refuse("unknown option " + pc98::printable(argument) + "\n" + usage);
    } else {
      paths.push_back(argument);
    }
  }
  if (paths.size() != 2) {
    std::cerr << usage << "\n";
    return 2;
  }
  const std::string& program = paths[0];
  const std::string& scenario_path = paths[1];

  std::string image;
  std::string error;
  if (!pc98::read_host_file(program, largest_com, image, error)) {
    if (error.rfind("larger than", 0) == 0) error = "too large for a .COM";
    return refuse(pc98::printable(program, 200) + ": " + error);
  }
  // The symbols, when the file is there.
  bench::ProgramSymbols symbols;
  std::string text;
  struct stat status;
  const std::string symbols_file = symbols_path(program);
  if (::stat(symbols_file.c_str(), &status) == 0 &&
      (!pc98::read_host_file(symbols_file, largest_symbols, text, error) ||
       !bench::parse_symbols(text, symbols, error))) {
    return refuse(pc98::printable(symbols_file, 200) + ": " + error);
  }
  pc98::Scenario scenario;
  if (!pc98::read_scenario(scenario_path, scenario, error)) return refuse(error);

  pc98::ScenarioRun scenario_run(scenario);
  pc98::Machine& machine = scenario_run.machine;
  const bench::RunFigures figures = bench::run_com_program(
      machine, scenario, std::vector<uint8_t>(image.begin(), image.end()), symbols, options);
  std::cout << pc98::report(machine, figures.heap_used);
  if (options.count_instructions) print_figures(figures, symbols, by_function);
  return 0;
}
