/*
 * Turns the options into open MIDI outputs, then puts their state into words for the status line
 * and the player's end. open_outputs walks the table named_outputs, whose rows pair a test of the
 * options with a function that opens the output, and hands ownership of what it opens to the
 * MidiStream. If no row matches, it falls back, and the Fallback it fills is what the two
 * reporting functions later read, so it has to run before them.
 */
#include "player/outputs.h"

#include <unistd.h>

#include <ctime>
#include <vector>

#include "player/ending.h"
#include "player/messages.h"
#include "player/options.h"

namespace player {
namespace {

// A port SONAPAD on the system the options name, else on the first of them that has one.
std::unique_ptr<MidiOutput> open_port(const Options& options, const std::string& connect_to,
                                      std::string& error) {
  std::string errors;
  // With no system chosen the first port that opens wins; the reasons of those that failed are
  // joined by "; " and told only if none opens.
  for (const MidiSystem& system : midi_systems) {
    if (options.midi_system != nullptr && options.midi_system != &system) continue;
    std::string why;
    auto port = system.open(connect_to, why);
    if (port) return port;
    errors += (errors.empty() ? "" : "; ") + why;
  }
  error = "no MIDI port: " + errors;
  return nullptr;
}

// The outputs the options can name, in the order they are opened and shown: the synthesizer
// (through the sound card or into a WAV file), a serial device, a virtual port, a connection to
// a port, a recording.
const struct {
  // One row covers both synth and synth_wav, so giving both opens a single output. A sound font
  // alone matches no row and so still leads to the fallback.
  bool (*named)(const Options&);
  std::unique_ptr<MidiOutput> (*open)(const Options&, std::string& error);
} named_outputs[] = {
    {[](const Options& o) { return o.synth || !o.synth_wav.empty(); },
     [](const Options& o, std::string& error) { return open_synthesizer(o.sound_font, o.synth_wav, error); }},
    {[](const Options& o) { return !o.serial_device.empty(); },
     [](const Options& o, std::string& error) { return open_serial_device(o.serial_device, error); }},
    // A virtual port and a connection are two ports of their own.
    {[](const Options& o) { return o.virtual_port; },
     [](const Options& o, std::string& error) { return open_port(o, "", error); }},
    {[](const Options& o) { return !o.connect_to.empty(); },
     [](const Options& o, std::string& error) { return open_port(o, o.connect_to, error); }},
    {[](const Options& o) { return !o.record.empty(); },
     [](const Options& o, std::string& error) { return open_midi_file_recording(o.record, error); }},
};

std::string recording_name() {
  char name[64];
  const std::time_t now = std::time(nullptr);
  // Local time to the second; the name has 27 characters, well within the 64 bytes.
  std::strftime(name, sizeof name, "sonapad-%Y%m%d-%H%M%S.mid", std::localtime(&now));
  return name;
}

}  // namespace

void open_outputs(const Options& options, MidiStream& midi, Fallback& fallback) {
  std::string error;
  bool named = false;
  for (const auto& output : named_outputs) {
    if (!output.named(options)) continue;
    named = true;
    auto opened = output.open(options, error);
    if (!opened) fail(error);
    midi.add(std::move(opened));
  }
  if (named) return;
  auto synthesizer = open_synthesizer(options.sound_font, "", error);
  if (synthesizer) {
    midi.add(std::move(synthesizer));
    return;
  }
  // Kept before the recording is opened, since that call is given the same error string.
  fallback.missing = error;
  fallback.recording = recording_name();
  auto recording = open_midi_file_recording(fallback.recording, error, &fallback.recording);
  if (!recording) fail(error);
  midi.add(std::move(recording));
}

std::string outputs_status(const MidiStream& midi, const Fallback& fallback, const Options& options) {
  std::string outputs;
  // Two passes put the failed outputs first: the first skips those whose trouble is empty, the
  // second those that have one. With A playing and B failed, the line reads "FAILED: " and B's
  // trouble, then A's description.
  for (const bool failed : {true, false}) {
    for (const auto& output : midi.outputs()) {
      const std::string trouble = output->trouble();
      if (trouble.empty() == failed) continue;
      outputs += (outputs.empty() ? "" : ", ") + (failed ? "FAILED: " + trouble : output->describe());
    }
  }
  if (!fallback.recording.empty()) {
    const bool font = ::access(options.sound_font.c_str(), R_OK) == 0;
    outputs = std::string(font ? "no sound card" : "no sound font") + ", " + outputs;
  }
  return outputs;
}

bool say_outputs_farewell(const MidiStream& midi, const Fallback& fallback, bool performed) {
  if (!fallback.recording.empty() && performed) {
    say(fallback.missing + "; the performance was recorded to " + fallback.recording);
  }
  bool failed = false;
  for (const auto& output : midi.outputs()) {
    if (!output->notice().empty()) say(output->notice());
    // A notice alone is no failure; only a trouble makes the result true, which Session::end turns
    // into exit status 2.
    if (output->trouble().empty()) continue;
    say(output->trouble());
    failed = true;
  }
  return failed;
}

}  // namespace player
