/*
 * Bytes come in through put(), which gathers them in message_ until the length its status byte
 * calls for is reached; deliver() then hands the message to the outputs in the order they were
 * added. On the way follow() keeps which notes sound and which dampers are down, and finish() uses
 * that state to send the releases still owed. The outputs share one eventfd to report trouble,
 * which check_troubles() empties before asking each for its text.
 */
#include "player/midi_out/midi_stream.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include "midi/midi_bytes.h"

namespace player {

void MidiOutput::signal_trouble() const {
  // -1 until a stream has set it, and also when that stream's eventfd could not be made.
  if (trouble_signal_ < 0) return;
  const uint64_t one = 1;
  if (::write(trouble_signal_, &one, sizeof one) < 0) return;  // the counter is full: it is readable
}

MidiStream::MidiStream()
    : start_(std::chrono::steady_clock::now()), trouble_signal_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

MidiStream::~MidiStream() {
  if (trouble_signal_ >= 0) ::close(trouble_signal_);
}

void MidiStream::add(std::unique_ptr<MidiOutput> output) {
  output->set_trouble_signal(trouble_signal_);
  outputs_.push_back(std::move(output));
  troubles_shown_.emplace_back();
}

void MidiStream::check_troubles() {
  uint64_t count;
  // Emptied before the outputs are asked, so that a signal arriving during the loop makes the
  // descriptor readable again instead of being lost.
  if (trouble_signal_ >= 0 && ::read(trouble_signal_, &count, sizeof count) < 0) count = 0;
  for (size_t i = 0; i < outputs_.size(); ++i) {
    const std::string trouble = outputs_[i]->trouble();
    if (trouble.empty() || trouble == troubles_shown_[i]) continue;
    troubles_shown_[i] = trouble;
    if (on_trouble) on_trouble(trouble);
  }
}

double MidiStream::seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void MidiStream::put(uint8_t byte) {
  if (byte >= midi::first_status) {
    if (byte >= midi::first_real_time) {  // real-time messages stand between the bytes of others
      const uint8_t alone[1] = {byte};
      // message_ and length_ stay as they are: 90 F8 3C 40 sends F8 at once, then 90 3C 40 whole.
      for (auto& output : outputs_) output->send(alone, 1, seconds());
      return;
    }
    message_[0] = byte;
    length_ = 1;
    expected_ = midi::message_length(byte);
  } else {
    if (expected_ == 0) return;  // no status yet, or inside a system exclusive message
    // After 90 3C 40 length_ is 3, so a following 3E goes to message_[1] and 40 completes 90 3E
    // 40.
    if (length_ == expected_) length_ = 1;  // running status: the status byte holds
    message_[length_++] = byte;
  }
  if (expected_ != 0 && length_ == expected_) deliver();
}

void MidiStream::deliver() {
  follow(message_, length_);
  const double now = seconds();
  for (auto& output : outputs_) output->send(message_, length_, now);
  if (message_[0] >= midi::first_system) expected_ = 0;  // system messages keep no running status
  check_troubles();
}

void MidiStream::follow(const uint8_t* message, size_t length) {
  const uint8_t kind = message[0] & midi::kind_mask, channel = message[0] & midi::channel_mask;
  if (length < 3) return;
  // A note-on with velocity 0 is a release.
  if (kind == midi::note_on) sounding_[channel][message[1]] = message[2] != 0;
  if (kind == midi::note_off) sounding_[channel][message[1]] = false;
  if (kind != midi::control_change) return;
  if (message[1] == midi::damper_pedal) damper_[channel] = message[2] >= 64;
  if (message[1] == midi::reset_all_controllers) damper_[channel] = false;
  if (message[1] == midi::all_notes_off || message[1] == midi::all_sound_off) sounding_[channel].fill(false);
}

void MidiStream::finish() {
  if (finished_) return;  // the last call, also when a second way out comes after the first
  finished_ = true;
  for (uint8_t channel = 0; channel < 16; ++channel) {
    for (uint8_t note = 0; note < 128; ++note) {
      if (!sounding_[channel][note]) continue;
      const uint8_t off[3] = {midi::channel_status(midi::note_off, channel), note, 64};
      follow(off, 3);
      for (auto& output : outputs_) output->send(off, 3, seconds());
    }
    if (damper_[channel]) {
      const uint8_t up[3] = {midi::channel_status(midi::control_change, channel), midi::damper_pedal, 0};
      follow(up, 3);
      for (auto& output : outputs_) output->send(up, 3, seconds());
    }
  }
  // Read after the releases, so that no output finishes at a time before its last message.
  const double now = seconds();
  for (auto& output : outputs_) output->finish(now);
}

}  // namespace player
