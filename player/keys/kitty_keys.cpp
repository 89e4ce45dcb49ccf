/*
 * Turns the terminal's byte stream into key, focus and reply events with a small state machine.
 * feed walks the bytes, gathers a sequence's parameters and hands its final byte to finish, which
 * splits them into fields and numbers and appends at most one event. The state and the parameters
 * gathered so far outlast a call, so a sequence may be cut at any byte. The caller's vector is
 * added to, not cleared.
 */
#include "player/keys/kitty_keys.h"

namespace player {
namespace kitty {
namespace {

// The numbers of one parameter field: "97:65" gives 97 and 65; an empty one gives 0.
std::vector<uint32_t> numbers_of(const std::string& field) {
  // Starts with one 0, so the result has at least one number and finish can take keys[0]
  // unchecked.
  std::vector<uint32_t> numbers(1, 0);
  for (char c : field) {
    if (c == ':') {
      numbers.push_back(0);
    } else if (c >= '0' && c <= '9') {
      numbers.back() = numbers.back() * 10 + static_cast<uint32_t>(c - '0');
      // Capping at each digit keeps the next multiplication within 32 bits, and keeps a CSI u
      // number below tilde_key, where the other kinds of keys begin.
      if (numbers.back() > 0x10FFFF) numbers.back() = 0x10FFFF;
    }
  }
  return numbers;
}

// Empty fields are kept, since a field's meaning is its position: "97;;98" gives three.
std::vector<std::string> fields_of(const std::string& parameters) {
  std::vector<std::string> fields(1);
  for (char c : parameters) {
    if (c == ';') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

}  // namespace

void Reader::feed(const uint8_t* bytes, size_t count, std::vector<Event>& events) {
  for (size_t i = 0; i < count; ++i) {
    const uint8_t byte = bytes[i];
    switch (state_) {
      case State::text:
        if (byte == 0x1B) state_ = State::escape;
        break;
      case State::escape:
        if (byte == '[') {
          parameters_.clear();
          state_ = State::sequence;
        } else {
          // A second ESC may itself begin a sequence; any other byte drops the escape.
          state_ = byte == 0x1B ? State::escape : State::text;
        }
        break;
      case State::sequence:
        if (byte >= 0x20 && byte <= 0x3F) {
          // Parameters past 64 bytes are dropped, but the sequence is still followed to its final
          // byte, so its tail is not read as text.
          if (parameters_.size() < 64) parameters_ += static_cast<char>(byte);
        } else if (byte >= 0x40 && byte <= 0x7E) {
          state_ = State::text;
          finish(byte, events);
        } else {
          state_ = byte == 0x1B ? State::escape : State::text;
        }
        break;
    }
  }
}

void Reader::finish(uint8_t final_byte, std::vector<Event>& events) {
  if (!parameters_.empty() && parameters_[0] == '?') {
    // Replies to the player's queries: CSI ? flags u and the device attributes CSI ? ... c.
    if (final_byte == 'u') events.push_back({Event::Kind::flags_reply});
    if (final_byte == 'c') events.push_back({Event::Kind::device_attributes});
    return;
  }
  if (parameters_.empty() && final_byte == 'I') {
    events.push_back({Event::Kind::focus_in});
    return;
  }
  if (parameters_.empty() && final_byte == 'O') {
    events.push_back({Event::Kind::focus_out});
    return;
  }
  // Sequences with another prefix, such as '<' or '>', are not keys. Empty parameters pass and
  // count as number 0.
  if (!parameters_.empty() && (parameters_[0] < '0' || parameters_[0] > ';')) return;

  // CSI key[:alternates] ; modifiers[:event] [; text] final
  const std::vector<std::string> fields = fields_of(parameters_);
  // key:shifted key:base layout key
  const std::vector<uint32_t> keys = numbers_of(fields[0]);
  const uint32_t number = keys[0];
  // The base key is the third number: "1092::97" gives 1092, 0 and 97, so 97. With only a shifted
  // key there is none.
  const uint32_t base_key = final_byte == 'u' && keys.size() > 2 ? keys[2] : 0;
  uint32_t key;
  if (final_byte == 'u') {
    key = number;
  } else if (final_byte == '~') {
    key = tilde_key + number;
  } else if (final_byte == 'A' || final_byte == 'B' || final_byte == 'C' || final_byte == 'D' ||
             final_byte == 'H' || final_byte == 'F' || final_byte == 'P' || final_byte == 'Q' ||
             final_byte == 'S') {
    if (number > 1) return;  // CSI 1 letter only; other numbers are not keys
    key = letter_key + final_byte;
  } else {
    return;
  }
  // A sequence without a key number, such as a bare CSI u or CSI ~, names no key.
  if (key == 0 || key == tilde_key) return;
  // A missing event type means a press: "97;5" is a press, "97;5:3" a release.
  uint32_t event_type = 1;
  if (fields.size() > 1) {
    const std::vector<uint32_t> modifiers = numbers_of(fields[1]);
    if (modifiers.size() > 1) event_type = modifiers[1];
  }
  switch (event_type) {
    case 1: events.push_back({Event::Kind::press, key, base_key}); break;
    case 2: events.push_back({Event::Kind::repeat, key, base_key}); break;
    case 3: events.push_back({Event::Kind::release, key, base_key}); break;
    default: break;
  }
}

}  // namespace kitty
}  // namespace player
