// Reads the bytes on the MIDI line as the instrument would, message by message, for reports
// that a reader can check at a glance.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pc98 {

// "ch1 program 0, ch1 note-on 60 100, ch1 control 64 127, ...". Channels count from 1 as
// instruments show them. Anything that is not a whole message with its own status byte shows
// as such: "running-status 3C 40" for data that reuses the status before, "stray 3C" for data
// with no status at all, "incomplete 90 3C" for a message cut short, "system F8" for the rest.
std::string midi_messages(const std::vector<uint8_t>& bytes);

}  // namespace pc98
