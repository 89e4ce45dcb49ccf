// FluidSynth as the instrument: a General MIDI sound font played through the sound card, or
// rendered into a WAV file. The file is rendered in step with the performance: before each
// message the synthesizer is run up to the message's time, so the file keeps the real timing.
#include <fluidsynth.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host/midi_outputs.h"

namespace host {
namespace {

const int sample_rate = 44100;
const double tail_seconds = 2.0;  // the last notes' release, after the program's end

void put_le(std::vector<uint8_t>& bytes, uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A PCM WAV header for 16-bit stereo at the sample rate, data_bytes long.
std::vector<uint8_t> wav_header(uint32_t data_bytes) {
  std::vector<uint8_t> h;
  h.insert(h.end(), {'R', 'I', 'F', 'F'});
  put_le(h, 36 + data_bytes, 4);
  h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put_le(h, 16, 4);
  put_le(h, 1, 2);                    // PCM
  put_le(h, 2, 2);                    // channels
  put_le(h, sample_rate, 4);
  put_le(h, sample_rate * 4, 4);      // bytes a second
  put_le(h, 4, 2);                    // bytes a frame
  put_le(h, 16, 2);                   // bits a sample
  h.insert(h.end(), {'d', 'a', 't', 'a'});
  put_le(h, data_bytes, 4);
  return h;
}

class Synthesizer : public MidiOutput {
 public:
  Synthesizer(fluid_settings_t* settings, fluid_synth_t* synth, fluid_audio_driver_t* driver,
              FILE* wav, std::string description)
      : settings_(settings), synth_(synth), driver_(driver), wav_(wav),
        description_(std::move(description)) {
    if (wav_ != nullptr) {
      const std::vector<uint8_t> header = wav_header(0);
      std::fwrite(header.data(), 1, header.size(), wav_);
    }
  }

  ~Synthesizer() override {
    if (driver_ != nullptr) delete_fluid_audio_driver(driver_);
    delete_fluid_synth(synth_);
    delete_fluid_settings(settings_);
  }

  void send(const uint8_t* message, size_t length, double seconds) override {
    render_until(seconds);
    const int channel = message[0] & 0x0F;
    const int data_1 = length > 1 ? message[1] : 0, data_2 = length > 2 ? message[2] : 0;
    switch (message[0] & 0xF0) {
      case 0x80: fluid_synth_noteoff(synth_, channel, data_1); break;
      case 0x90: fluid_synth_noteon(synth_, channel, data_1, data_2); break;
      case 0xA0: fluid_synth_key_pressure(synth_, channel, data_1, data_2); break;
      case 0xB0: fluid_synth_cc(synth_, channel, data_1, data_2); break;
      case 0xC0: fluid_synth_program_change(synth_, channel, data_1); break;
      case 0xD0: fluid_synth_channel_pressure(synth_, channel, data_1); break;
      case 0xE0: fluid_synth_pitch_bend(synth_, channel, data_1 | (data_2 << 7)); break;
      default: break;
    }
  }

  void finish(double seconds) override {
    if (wav_ == nullptr) return;
    render_until(seconds + tail_seconds);
    const std::vector<uint8_t> header = wav_header(static_cast<uint32_t>(frames_written_ * 4));
    std::fseek(wav_, 0, SEEK_SET);
    std::fwrite(header.data(), 1, header.size(), wav_);
    std::fclose(wav_);
    wav_ = nullptr;
  }

  std::string describe() const override { return description_; }

 private:
  void render_until(double seconds) {
    if (wav_ == nullptr) return;
    const uint64_t due = static_cast<uint64_t>(seconds * sample_rate);
    std::vector<int16_t> frames(2 * 1024);
    while (frames_written_ < due) {
      const int count = static_cast<int>(std::min<uint64_t>(1024, due - frames_written_));
      fluid_synth_write_s16(synth_, count, frames.data(), 0, 2, frames.data(), 1, 2);
      std::fwrite(frames.data(), 4, static_cast<size_t>(count), wav_);
      frames_written_ += static_cast<uint64_t>(count);
    }
  }

  fluid_settings_t* settings_;
  fluid_synth_t* synth_;
  fluid_audio_driver_t* driver_;
  FILE* wav_;
  std::string description_;
  uint64_t frames_written_ = 0;
};

// The sound card through the first audio system that takes the synthesizer: a sound server
// (PulseAudio, or PipeWire speaking its protocol), else the card itself through ALSA, else a
// running JACK server, whose playback ports it joins. The systems that are not there say so
// on standard error, which the player holds back; a JACK server is never started for it.
fluid_audio_driver_t* open_sound_card(fluid_settings_t* settings, fluid_synth_t* synth,
                                      std::string& description) {
  static const struct {
    const char* driver;
    const char* name;
  } systems[] = {{"pulseaudio", "PulseAudio"}, {"alsa", "ALSA"}, {"jack", "JACK"}};
  ::setenv("JACK_NO_START_SERVER", "1", 1);
  fluid_settings_setint(settings, "audio.jack.autoconnect", 1);
  fluid_settings_setstr(settings, "audio.jack.id", "SONAPAD-synthesizer");
  fluid_settings_setstr(settings, "audio.pulseaudio.media-role", "music");
  for (const auto& system : systems) {
    fluid_settings_setstr(settings, "audio.driver", system.driver);
    fluid_audio_driver_t* driver = new_fluid_audio_driver(settings, synth);
    if (driver != nullptr) {
      description = std::string("FluidSynth through ") + system.name;
      return driver;
    }
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<MidiOutput> open_synthesizer(const std::string& sound_font, const std::string& wav_path,
                                             std::string& error) {
  // FluidSynth's own messages would land on the player's screen.
  for (int level = FLUID_PANIC; level <= FLUID_DBG; ++level) {
    fluid_set_log_function(level, nullptr, nullptr);
  }
  fluid_settings_t* settings = new_fluid_settings();
  fluid_settings_setnum(settings, "synth.sample-rate", sample_rate);
  fluid_settings_setnum(settings, "synth.gain", 0.6);  // the default 0.2 is faint for one voice
  fluid_synth_t* synth = new_fluid_synth(settings);
  if (synth == nullptr || fluid_synth_sfload(synth, sound_font.c_str(), 1) == FLUID_FAILED) {
    error = "FluidSynth cannot load the sound font " + sound_font;
    if (synth != nullptr) delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    return nullptr;
  }
  FILE* wav = nullptr;
  fluid_audio_driver_t* driver = nullptr;
  std::string description;
  if (!wav_path.empty()) {
    wav = std::fopen(wav_path.c_str(), "wb");
    if (wav == nullptr) error = "cannot write " + wav_path;
    description = "FluidSynth into " + wav_path;
  } else {
    driver = open_sound_card(settings, synth, description);
    if (driver == nullptr) error = "there is no sound card to play through (no PulseAudio, ALSA or JACK)";
  }
  if (!error.empty()) {
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    return nullptr;
  }
  return std::make_unique<Synthesizer>(settings, synth, driver, wav, description);
}

}  // namespace host
