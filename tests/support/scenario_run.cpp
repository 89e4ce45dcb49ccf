/*
 * Writes a scenario to a temporary file, has the shell run the runner on it, and splits what it
 * prints into lines by key. The deliverable only picks the runner's path. A failed run throws,
 * with the scenario in the message, while a missing key gives a placeholder text.
 */
#include "tests/support/scenario_run.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

std::string ScenarioReport::line(const std::string& head) const {
  const auto found = lines.find(head);
  return found == lines.end() ? "<no " + head + " line>" : found->second;
}

ScenarioReport run_scenario(Deliverable deliverable, const std::string& scenario) {
  return run_scenario_with(deliverable == Deliverable::mpu ? SONAPAD_VM_MPU : SONAPAD_VM_SERIAL,
                           scenario);
}

ScenarioReport run_scenario_with(const std::string& runner, const std::string& scenario) {
  char path[] = "/tmp/sonapad-scenario-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  if (write(fd, scenario.data(), scenario.size()) != static_cast<ssize_t>(scenario.size())) {
    throw std::runtime_error("cannot write scenario");
  }
  close(fd);
  FILE* out = popen((runner + " " + path).c_str(), "r");
  if (out == nullptr) throw std::runtime_error("cannot start " + runner);
  std::string text;
  char chunk[4096];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, out)) > 0;) text.append(chunk, n);
  const int status = pclose(out);
  // Removed before the status check, so a failing runner leaves no file behind either.
  unlink(path);
  if (status != 0) throw std::runtime_error(runner + " failed on:\n" + scenario);
  return parse_report(text);
}

ScenarioReport parse_report(const std::string& text) {
  ScenarioReport report;
  report.text = text;
  // "row 3 MIDI CH   :  1" -> key "row 3"; every other line's key is its first word.
  size_t start = 0;
  while (start < report.text.size()) {
    size_t end = report.text.find('\n', start);
    if (end == std::string::npos) end = report.text.size();
    const std::string line = report.text.substr(start, end - start);
    size_t key_end = line.find(' ');
    // The search starts past "row ": in "row 3 MIDI CH" it finds the space at 5, so the key is
    // "row 3".
    if (line.rfind("row ", 0) == 0) key_end = line.find(' ', 4);
    const std::string key = line.substr(0, key_end);
    // A line without a space is all key, with an empty value; of lines with the same key, the last
    // one stays.
    report.lines[key] = key_end == std::string::npos ? "" : line.substr(key_end + 1);
    start = end + 1;
  }
  return report;
}

// The channel line comes first, then the names, one a line, in the order given.
std::string tone_file(const std::string& channel_line, const std::vector<std::string>& names) {
  std::string text = "file A:\\TONES.TXT crlf\n" + channel_line + "\n";
  for (const std::string& name : names) text += name + "\n";
  return text + "end\nargs TONES.TXT\n";
}
