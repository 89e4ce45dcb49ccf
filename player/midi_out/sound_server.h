// Which sound server answers where a PulseAudio client looks for one (PULSE_SERVER, the user's
// runtime folder): PulseAudio itself, or PipeWire speaking PulseAudio's protocol, as GNOME and
// KDE desktops run it now.
#pragma once

#include <string>

namespace player {

struct SoundServer {
  std::string name;  // "PulseAudio", "PipeWire", or "" when no sound server answers within a second
  int rate = 0;      // its own sample rate: a stream at another one is resampled
};

SoundServer answering_sound_server();

}  // namespace player
