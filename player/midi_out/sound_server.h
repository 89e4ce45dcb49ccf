// Which sound server answers where a PulseAudio client looks for one (PULSE_SERVER, the user's
// runtime folder): PulseAudio itself, or PipeWire speaking PulseAudio's protocol, as GNOME and
// KDE desktops run it now.
#pragma once

#include <string>

namespace host {

// "PulseAudio", "PipeWire", or "" when no sound server answers within a second.
std::string answering_sound_server();

}  // namespace host
