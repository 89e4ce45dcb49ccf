/*
 * Plays a scenario's timeline and files from memory. next_sweep and next_event move through one
 * list with the shared index next_: events are handed out until a sweep entry comes up, which
 * next_sweep then takes. Files are looked up by path once, on open; from then on the handle
 * selects a slot with the file and its read position.
 */
#include "pc98/scenario_parts.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace pc98 {

// --- The timeline ---------------------------------------------------------------------------

bool ScenarioTimeline::next_sweep(Sweep& sweep) {
  if (next_ == timeline_.size()) return false;
  // The kind is not looked at, so next_event must have returned false first; otherwise a type or
  // break entry would be used up as a sweep with no key down.
  const TimelineEvent& event = timeline_[next_++];
  sweep.first_reading = event.first_reading;
  sweep.second_reading = event.second_reading;
  return true;
}

bool ScenarioTimeline::next_event(Event& event) {
  while (next_ < timeline_.size()) {
    const TimelineEvent& entry = timeline_[next_];
    switch (entry.kind) {
      case TimelineEvent::Kind::sweep:
        return false;
      case TimelineEvent::Kind::raise_break:
        ++next_;
        event = {Event::Kind::raise_break, 0};
        return true;
      case TimelineEvent::Kind::type:
        // One byte a call: "type 41 42" gives 0x41, then 0x42, and the third call moves on to the
        // next entry with next_byte_ back at 0.
        if (next_byte_ < entry.bytes.size()) {
          event = {Event::Kind::typed, entry.bytes[next_byte_++]};
          return true;
        }
        ++next_;
        next_byte_ = 0;
        break;
    }
  }
  return false;
}

bool ScenarioTimeline::breaks_during(const char* call) {
  if (break_during_.empty() || break_during_ != call) return false;
  break_during_.clear();
  return true;
}

// --- The files ------------------------------------------------------------------------------

namespace {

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

int16_t ScenarioFiles::open(const char* path) {
  for (const ScenarioFile& file : files_) {
    if (!same_path(file.path, path)) continue;
    if (file.directory) return -1;
    handles_.push_back(OpenFile{&file, 0});
    return static_cast<int16_t>(first_handle + handles_.size() - 1);
  }
  return -1;
}

ScenarioFiles::OpenFile* ScenarioFiles::find(int16_t handle) {
  const int index = handle - first_handle;
  if (index < 0 || index >= static_cast<int>(handles_.size()) || !handles_[index]) return nullptr;
  return &*handles_[index];
}

int16_t ScenarioFiles::read(int16_t handle, uint8_t* buffer, uint16_t count) {
  OpenFile* open_file = find(handle);
  if (open_file == nullptr) return -1;
  const std::vector<uint8_t>& bytes = open_file->file->bytes;
  // The position never passes the size, so the subtraction cannot wrap: a 10-byte file read 8
  // bytes at a time gives 8, 2, then 0.
  const size_t n = std::min<size_t>(count, bytes.size() - open_file->position);
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(open_file->position), n, buffer);
  open_file->position += n;
  return static_cast<int16_t>(n);
}

int16_t ScenarioFiles::close(int16_t handle) {
  if (find(handle) == nullptr) return -1;
  // Empties the slot but keeps it, so later handles still find their files: with 5 closed and 6
  // open, the next open gives 7.
  handles_[static_cast<size_t>(handle - first_handle)].reset();
  return 0;
}

int16_t ScenarioFiles::open_handles() const {
  return static_cast<int16_t>(
      std::count_if(handles_.begin(), handles_.end(), [](const auto& h) { return h.has_value(); }));
}

}  // namespace pc98
