#include "player/midi_out/midi_stream.h"

#include <sys/eventfd.h>
#include <unistd.h>

namespace host {

void MidiOutput::signal_trouble() const {
  if (trouble_signal_ < 0) return;
  const uint64_t one = 1;
  if (::write(trouble_signal_, &one, sizeof one) < 0) return;  // the counter is full: it is readable
}

size_t message_length(uint8_t status) {
  switch (status & 0xF0) {
    case 0x80: case 0x90: case 0xA0: case 0xB0: case 0xE0: return 3;
    case 0xC0: case 0xD0: return 2;
  }
  switch (status) {
    case 0xF1: case 0xF3: return 2;
    case 0xF2: return 3;
    case 0xF0: case 0xF7: return 0;
  }
  return 1;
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
  if (byte >= 0x80) {
    if (byte >= 0xF8) {  // real-time messages stand between the bytes of others
      const uint8_t alone[1] = {byte};
      for (auto& output : outputs_) output->send(alone, 1, seconds());
      return;
    }
    message_[0] = byte;
    length_ = 1;
    expected_ = message_length(byte);
  } else {
    if (expected_ == 0) return;  // no status yet, or inside a system exclusive message
    if (length_ == expected_) length_ = 1;  // running status: the status byte holds
    message_[length_++] = byte;
  }
  if (expected_ != 0 && length_ == expected_) deliver();
}

void MidiStream::deliver() {
  follow(message_, length_);
  const double now = seconds();
  for (auto& output : outputs_) output->send(message_, length_, now);
  if (message_[0] >= 0xF0) expected_ = 0;  // system messages keep no running status
  check_troubles();
}

void MidiStream::follow(const uint8_t* message, size_t length) {
  const uint8_t kind = message[0] & 0xF0, channel = message[0] & 0x0F;
  if (length < 3) return;
  if (kind == 0x90) sounding_[channel][message[1]] = message[2] != 0;
  if (kind == 0x80) sounding_[channel][message[1]] = false;
  if (kind == 0xB0 && message[1] == 64) damper_[channel] = message[2] >= 64;
  if (kind == 0xB0 && message[1] == 121) damper_[channel] = false;  // reset all controllers
  if (kind == 0xB0 && (message[1] == 123 || message[1] == 120)) sounding_[channel].fill(false);
}

void MidiStream::finish() {
  if (finished_) return;  // the last call, also when a second way out comes after the first
  finished_ = true;
  for (uint8_t channel = 0; channel < 16; ++channel) {
    for (uint8_t note = 0; note < 128; ++note) {
      if (!sounding_[channel][note]) continue;
      const uint8_t off[3] = {static_cast<uint8_t>(0x80 | channel), note, 0x40};
      follow(off, 3);
      for (auto& output : outputs_) output->send(off, 3, seconds());
    }
    if (damper_[channel]) {
      const uint8_t up[3] = {static_cast<uint8_t>(0xB0 | channel), 64, 0};
      follow(up, 3);
      for (auto& output : outputs_) output->send(up, 3, seconds());
    }
  }
  const double now = seconds();
  for (auto& output : outputs_) output->finish(now);
}

}  // namespace host
