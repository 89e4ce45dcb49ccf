/*
 * Turns a run of raw MIDI bytes into readable text by walking it once and splitting it into
 * messages. The last channel status is remembered, so data bytes that arrive without one can still
 * be named and given a channel.
 */
#include "pc98/midi_monitor.h"

#include "midi/midi_bytes.h"
#include "pc98/report.h"

namespace pc98 {
namespace {

// Data bytes that follow a channel status.
int data_bytes_of(uint8_t status) { return static_cast<int>(midi::message_length(status)) - 1; }

// The default stands for the one channel kind left, which holds only because the caller has
// already taken out system and data bytes.
const char* name_of(uint8_t status) {
  switch (status & midi::kind_mask) {
    case midi::note_off: return "note-off";
    case midi::note_on: return "note-on";
    case midi::key_pressure: return "key-pressure";
    case midi::control_change: return "control";
    case midi::program_change: return "program";
    case midi::channel_pressure: return "channel-pressure";
    default: return "pitch-bend";
  }
}

}  // namespace

std::string midi_messages(const std::vector<uint8_t>& bytes) {
  std::vector<std::string> messages;
  uint8_t status = 0;  // the status in force, for data that comes without one
  size_t i = 0;
  while (i < bytes.size()) {
    const uint8_t first = bytes[i];
    // The status in force is left alone, so data after a system byte still counts as running
    // status.
    if (first >= midi::first_system) {
      messages.push_back("system " + hex({first}));
      ++i;
      continue;
    }
    const bool has_status = first >= midi::first_status;
    if (has_status) status = first;
    if (status == 0) {
      messages.push_back("stray " + hex({first}));
      ++i;
      continue;
    }
    const size_t start = has_status ? i + 1 : i;
    const int wanted = data_bytes_of(status);
    std::vector<uint8_t> data;
    size_t k = start;
    // Any status byte ends the data early and is not consumed; the next round starts with it.
    while (k < bytes.size() && bytes[k] < midi::first_status && static_cast<int>(data.size()) < wanted) {
      data.push_back(bytes[k++]);
    }
    if (static_cast<int>(data.size()) < wanted) {
      std::vector<uint8_t> cut(bytes.begin() + static_cast<std::ptrdiff_t>(i),
                               bytes.begin() + static_cast<std::ptrdiff_t>(k));
      messages.push_back("incomplete " + hex(cut));
      i = k;
      continue;
    }
    std::string message = has_status ? "" : "running-status ";
    // The bytes 90 3C 64 40 00 give "ch1 note-on 60 100, running-status ch1 note-on 64 0".
    message += "ch" + std::to_string((status & midi::channel_mask) + 1) + " " + name_of(status);
    for (uint8_t value : data) message += " " + std::to_string(value);
    messages.push_back(message);
    i = k;
  }
  std::string text;
  for (const std::string& message : messages) text += (text.empty() ? "" : ", ") + message;
  return text;
}

}  // namespace pc98
