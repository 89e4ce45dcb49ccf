// A scenario as parts of the virtual PC-98: its timeline is the key source, as a mock scan driver
// is in keyboard firmware, and its files are drive A:, held in memory. ScenarioRun plugs them
// into a machine for a report.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "pc98/machine.h"
#include "pc98/parts.h"
#include "pc98/scenario.h"

namespace pc98 {

// The timeline in file order: each sweep entry is one sweep of the program; what stands between
// two sweeps happens before the later one.
class ScenarioTimeline : public KeySource {
 public:
  explicit ScenarioTimeline(const Scenario& scenario)
      : timeline_(scenario.timeline), break_during_(scenario.break_during) {}

  bool next_sweep(Sweep& sweep) override;
  const char* why_no_sweep() const override { return "the timeline is used up"; }
  bool next_event(Event& event) override;
  bool breaks_during(const char* call) override;

 private:
  std::vector<TimelineEvent> timeline_;
  std::string break_during_;
  size_t next_ = 0;        // the next entry to take
  size_t next_byte_ = 0;   // of a type entry being taken
};

// Paths are matched without regard to case, as DOS names have none; a directory cannot be
// opened. Handles are never used twice within a run.
class ScenarioFiles : public FileSystem {
 public:
  explicit ScenarioFiles(const Scenario& scenario) : files_(scenario.files) {}

  int16_t open(const char* path) override;
  int16_t read(int16_t handle, uint8_t* buffer, uint16_t count) override;
  int16_t close(int16_t handle) override;
  int16_t open_handles() const override;

 private:
  struct OpenFile {
    const ScenarioFile* file;
    size_t position;
  };
  OpenFile* find(int16_t handle);
  std::vector<ScenarioFile> files_;
  std::vector<std::optional<OpenFile>> handles_;  // index = handle - first handle
};

// The machine of a report: the scenario's set-up, its timeline as the key source and its files as
// drive A:; nobody watches, and the MIDI line keeps its bytes for the report.
struct ScenarioRun {
  explicit ScenarioRun(const Scenario& scenario)
      : timeline(scenario), files(scenario), machine(scenario, parts()) {}
  ScenarioRun(const ScenarioRun&) = delete;
  ScenarioRun& operator=(const ScenarioRun&) = delete;

  ScenarioTimeline timeline;
  ScenarioFiles files;
  Machine machine;

 private:
  Machine::Parts parts() {
    Machine::Parts parts;
    parts.keys = &timeline;
    parts.files = &files;
    return parts;
  }
};

}  // namespace pc98
