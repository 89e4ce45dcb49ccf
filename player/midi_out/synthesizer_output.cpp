// FluidSynth as the instrument: a General MIDI sound font played through the sound card (on a
// sound server by a stream of its own, synthesizer_stream.cpp), or rendered into a WAV file
// (wav_rendering.cpp).
#include <fcntl.h>
#include <fluidsynth.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "player/midi_out/jack_watch.h"
#include "player/midi_out/midi_outputs.h"
#include "player/midi_out/new_file.h"
#include "player/midi_out/sound_server.h"
#include "player/midi_out/synthesizer_messages.h"
#include "player/midi_out/synthesizer_stream.h"
#include "player/midi_out/wav_rendering.h"
#include "player/terminal/outside_text.h"

namespace player {
namespace {

const int sample_rate = 44100;

class Synthesizer : public MidiOutput {
 public:
  Synthesizer(fluid_settings_t* settings, fluid_synth_t* synth, fluid_audio_driver_t* driver,
              std::string description)
      : settings_(settings), synth_(synth), driver_(driver), description_(std::move(description)) {}

  ~Synthesizer() override {
    if (driver_ != nullptr) delete_fluid_audio_driver(driver_);
    delete_fluid_synth(synth_);
    delete_fluid_settings(settings_);
  }

  void send(const uint8_t* message, size_t length, double) override {
    play_on_synthesizer(synth_, message, length);
  }

  std::string describe() const override { return description_; }

 private:
  fluid_settings_t* settings_;
  fluid_synth_t* synth_;
  fluid_audio_driver_t* driver_;
  std::string description_;
};

// The sound card where no sound server takes the synthesizer's own stream
// (synthesizer_stream.cpp): the card itself through ALSA, else a running JACK server, whose
// playback ports it joins. The systems that are not there say so on standard error, which the
// player holds back; a JACK server is never started for it.
fluid_audio_driver_t* open_sound_card(fluid_settings_t* settings, fluid_synth_t* synth, std::string& description,
                                      bool& through_jack) {
  // FluidSynth renders period_size frames at a time; a sound card through ALSA takes periods of
  // them. JACK sets its own.
  static const struct {
    const char* driver;
    const char* name;
    int period_size;
    int periods;
  } systems[] = {{"alsa", "ALSA", 64, 16}, {"jack", "JACK", 64, 16}};
  ::setenv("JACK_NO_START_SERVER", "1", 1);
  fluid_settings_setint(settings, "audio.jack.autoconnect", 1);
  fluid_settings_setstr(settings, "audio.jack.id", "SONAPAD-synthesizer");
  for (const auto& system : systems) {
    fluid_settings_setstr(settings, "audio.driver", system.driver);
    fluid_settings_setint(settings, "audio.period-size", system.period_size);
    fluid_settings_setint(settings, "audio.periods", system.periods);
    fluid_audio_driver_t* driver = new_fluid_audio_driver(settings, synth);
    if (driver != nullptr) {
      description = std::string("FluidSynth through ") + system.name;
      through_jack = system.driver == std::string("jack");
      return driver;
    }
  }
  return nullptr;
}

// A sound font is read from a regular file: a FIFO would hold FluidSynth's open up until some
// writer came, a device (the terminal, /dev/zero) would be read for ever or as nonsense. Gives
// why it cannot be read, "" when it can.
std::string sound_font_trouble(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return file_trouble(path, errno);
  struct stat status;
  std::string trouble;
  if (::fstat(fd, &status) != 0) {
    trouble = file_trouble(path, errno);
  } else if (S_ISDIR(status.st_mode)) {
    trouble = outside_text(path) + ": a folder, not a sound font";
  } else if (!S_ISREG(status.st_mode)) {
    trouble = outside_text(path) + ": not a regular file (a sound font is read from a file)";
  }
  ::close(fd);
  return trouble;
}

}  // namespace

std::unique_ptr<MidiOutput> open_synthesizer(const std::string& sound_font, const std::string& wav_path,
                                             std::string& error) {
  // FluidSynth's own messages would land on the player's screen.
  for (int level = FLUID_PANIC; level <= FLUID_DBG; ++level) {
    fluid_set_log_function(level, nullptr, nullptr);
  }
  error = sound_font_trouble(sound_font);
  if (!error.empty()) return nullptr;
  // A sound server's own rate, so that it need not resample the synthesizer.
  const SoundServer server = wav_path.empty() ? answering_sound_server() : SoundServer{};
  fluid_settings_t* settings = new_fluid_settings();
  fluid_settings_setnum(settings, "synth.sample-rate", server.rate >= 8000 ? server.rate : sample_rate);
  fluid_settings_setnum(settings, "synth.gain", 0.6);  // the default 0.2 is faint for one voice
  fluid_synth_t* synth = new_fluid_synth(settings);
  if (synth == nullptr || fluid_synth_sfload(synth, sound_font.c_str(), 1) == FLUID_FAILED) {
    error = "FluidSynth cannot load the sound font " + sound_font;
    if (synth != nullptr) delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    return nullptr;
  }
  if (!wav_path.empty()) return open_wav_rendering(settings, synth, wav_path, sample_rate, error);
  // A sound server: a stream of the synthesizer's own, which stands still while nothing sounds.
  auto stream = open_synthesizer_pipewire(settings, synth, server);
  if (stream == nullptr) stream = open_synthesizer_stream(settings, synth, server);
  if (stream != nullptr) return stream;
  std::string description;
  bool through_jack = false;
  fluid_audio_driver_t* driver = open_sound_card(settings, synth, description, through_jack);
  if (driver == nullptr) {
    error = server.name.empty()
                ? "there is no sound card to play through (no sound server, PulseAudio or PipeWire, runs; "
                  "no ALSA sound card; no JACK server)"
                : "there is no sound card to play through (the sound server, " + server.name +
                      ", took no stream; no ALSA sound card; no JACK server)";
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    return nullptr;
  }
  auto synthesizer = std::make_unique<Synthesizer>(settings, synth, driver, description);
  if (through_jack) return failing_with_jack_server(std::move(synthesizer));  // a sound card that can stop
  return synthesizer;
}

}  // namespace player
