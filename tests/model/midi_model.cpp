#include "tests/model/midi_model.h"

#include "keyboard/key_map.h"

namespace model {
namespace {

// What a key does. Notes carry their key code; the control keys name their action.
enum class Action : uint8_t {
  none,
  note,
  velocity_down,
  velocity_up,
  octave_up,
  octave_down,
  program_down,
  program_up,
  all_notes_off,
  quit,
};

struct KeyEntry {
  Action action;
  uint8_t key_code;  // the note before transposition, for Action::note
};

constexpr KeyEntry none{Action::none, 0};
constexpr KeyEntry note(uint8_t code) { return {Action::note, code}; }
constexpr KeyEntry control(Action action) { return {action, 0}; }

// What the key of scan code 0x00..0x3F does, by the program's own key map (whose piano shape is
// checked apart): 1..127 a note before transposition, the KC_ codes their actions.
KeyEntry key_of(int scan_code) {
  const uint8_t code = key_map[scan_code];
  if (code >= 1 && code <= 127) return note(code);
  switch (code) {
    case KC_VELOCITY_DOWN: return control(Action::velocity_down);
    case KC_VELOCITY_UP: return control(Action::velocity_up);
    case KC_OCTAVE_UP: return control(Action::octave_up);
    case KC_OCTAVE_DOWN: return control(Action::octave_down);
    case KC_PROGRAM_DOWN: return control(Action::program_down);
    case KC_PROGRAM_UP: return control(Action::program_up);
    case KC_ALL_NOTES_OFF: return control(Action::all_notes_off);
    case KC_QUIT: return control(Action::quit);
    default: return none;
  }
}

// Of scan codes 0x40..0x7F only SHIFT acts: the damper.
constexpr uint8_t shift_scan_code = 0x70;

// The status bytes of the messages, before the channel is added.
constexpr uint8_t note_off = 0x80;
constexpr uint8_t note_on = 0x90;
constexpr uint8_t control_change = 0xB0;
constexpr uint8_t program_change = 0xC0;
// Controllers and fixed data bytes.
constexpr uint8_t damper_pedal = 0x40;
constexpr uint8_t all_notes_off = 0x7B;
constexpr uint8_t reset_all_controllers = 0x79;
constexpr uint8_t release_velocity = 0x40;

// The control actions that act on a press only, each with a latch of its own that flips on
// every change of its key.
struct LatchRule {
  Action action;
  bool latched;
};
constexpr LatchRule latch_rules[] = {
    {Action::velocity_down, false}, {Action::velocity_up, false}, {Action::octave_up, true},
    {Action::octave_down, true},    {Action::program_down, true}, {Action::program_up, true},
    {Action::all_notes_off, true},  {Action::quit, false},
};

bool latched(Action action) {
  for (const LatchRule& rule : latch_rules) {
    if (rule.action == action) return rule.latched;
  }
  return false;
}

struct Performance {
  StartingSettings settings;
  int16_t velocity;
  uint8_t program;
  int16_t octave_shift = 0;
  uint8_t sustain = 0;
  bool latch[10] = {};  // by Action
  bool down[128] = {};  // the key states the sweeps have stored, by scan code
  std::vector<uint8_t> midi;

  void send(std::initializer_list<int> bytes) {
    for (int byte : bytes) midi.push_back(static_cast<uint8_t>(byte));
  }
  uint8_t status(uint8_t type) const { return static_cast<uint8_t>(type + settings.channel); }

  // A key's change, its new state already stored; false when it ends the run.
  bool change(int scan_code) {
    if (scan_code >= 0x40) {
      if (scan_code == shift_scan_code) {
        sustain = sustain == 0 ? 127 : 0;
        send({status(control_change), damper_pedal, sustain});
      }
      return true;
    }
    const KeyEntry key = key_of(scan_code);
    if (key.action == Action::none) return true;
    if (key.action == Action::quit) return false;
    if (key.action == Action::note) {
      const int note = key.key_code + 12 * octave_shift;
      if (note < 0 || note > 127) return true;
      if (down[scan_code]) {
        send({status(note_on), note, velocity & 0xFF});
      } else {
        send({status(note_off), note, release_velocity});
      }
      return true;
    }
    if (latched(key.action)) {
      bool& flag = latch[static_cast<int>(key.action)];
      flag = !flag;
      if (!flag) return true;  // the release of a latched key
    }
    switch (key.action) {
      case Action::velocity_down:
        velocity = velocity - 1 < 1 ? 1 : velocity - 1;
        break;
      case Action::velocity_up:
        velocity = velocity + 1 >= 127 ? 127 : velocity + 1;
        break;
      case Action::octave_up:
        octave_shift = octave_shift + 1 > 4 ? 4 : octave_shift + 1;
        break;
      case Action::octave_down:
        octave_shift = octave_shift - 1 < -5 ? -5 : octave_shift - 1;
        break;
      case Action::program_down:
        program = static_cast<uint8_t>((program + 127) % 128);
        send({status(program_change), program});
        break;
      case Action::program_up:
        program = static_cast<uint8_t>((program + 1) % 128);
        send({status(program_change), program});
        break;
      case Action::all_notes_off:
        send({status(control_change), all_notes_off, 0});
        break;
      default:
        break;
    }
    return true;
  }
};

}  // namespace

int16_t parse_decimal(const std::string& text) {
  uint16_t value = 0;
  for (unsigned char c : text) {
    if (c < '0' || c > '9') return -1;
    value = static_cast<uint16_t>(value * 10 + (c - '0'));
  }
  return static_cast<int16_t>(value);
}

int16_t channel_number_of_file(const std::vector<uint8_t>& bytes) {
  std::string line;
  for (uint8_t byte : bytes) {
    if (byte == 0x1A || line.size() == 15) break;
    if (byte == 0x0D) continue;
    if (byte == 0x0A) break;
    line.push_back(static_cast<char>(byte));
  }
  const int16_t n = parse_decimal(line);
  return n >= 1 && n <= 16 ? n : 2;
}

StartingSettings starting_settings(int16_t channel_number,
                                   const std::optional<std::string>& tone_number,
                                   const std::optional<std::string>& velocity) {
  StartingSettings settings;
  settings.channel = static_cast<uint8_t>(channel_number - 1);
  if (tone_number) {
    const uint8_t b = static_cast<uint8_t>(parse_decimal(*tone_number) - 1);
    settings.program = b <= 127 ? b : 0;
  }
  if (velocity) {
    const int16_t v = parse_decimal(*velocity);
    settings.velocity = v >= 0 && v <= 127 ? v : 64;
  }
  return settings;
}

Outcome perform(const StartingSettings& settings, const std::vector<Sweep>& sweeps) {
  Performance p{settings, settings.velocity, settings.program};
  Outcome outcome;
  p.send({p.status(program_change), p.program});
  for (const Sweep& sweep : sweeps) {
    ++outcome.sweeps;
    // Keys in ascending scan-code order; a key is down when either reading shows it down.
    for (int code = 0; code < 128; ++code) {
      const int group = code / 8, bit = code % 8;
      const bool now = ((sweep.first[group] | sweep.second[group]) >> bit) & 1;
      if (now == p.down[code]) continue;
      p.down[code] = now;
      if (!p.change(code)) {
        outcome.ended = true;
        p.send({p.status(control_change), all_notes_off, 0, p.status(control_change),
                reset_all_controllers, 0});
        outcome.midi = p.midi;
        return outcome;
      }
    }
  }
  outcome.midi = p.midi;
  return outcome;
}

}  // namespace model
