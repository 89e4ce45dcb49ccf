// Runs a scenario on one of the deliverables (sonapad-vm-mpu or sonapad-vm-serial) in a process
// of its own, so that no state of one run reaches the next, and gives its report by lines.
#pragma once

#include <map>
#include <string>
#include <vector>

struct ScenarioReport {
  std::string text;                          // the whole report
  std::map<std::string, std::string> lines;  // "exit" -> "0", "midi" -> "C0 00 ...", "row 3" -> ...
  std::string line(const std::string& head) const;
};

enum class Deliverable { mpu, serial };

ScenarioReport run_scenario(Deliverable deliverable, const std::string& scenario);

// The same on any runner that takes a scenario file last and prints the report: the command is
// the runner's path and the arguments that go before the scenario (the x86 bench's program).
ScenarioReport run_scenario_with(const std::string& runner_command, const std::string& scenario);

// A report's text split into its lines.
ScenarioReport parse_report(const std::string& text);

// A tone-name file at the default program path's directory, as scenario lines.
std::string tone_file(const std::string& channel_line, const std::vector<std::string>& names);
