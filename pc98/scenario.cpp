/*
 * Turns scenario text into a Scenario, one line at a time: parse_scenario cuts the comment, splits
 * the line into words and calls the handler that the directives table gives for the first word.
 * The handlers share a Reading, through which they fill the scenario, leave a reason when they
 * fail and, for a file's contents, move the current line on. The first failing line ends the
 * parse, and what earlier lines filled in stays in the scenario. Timeline entries are appended, so
 * they run in text order, while a repeated setting overwrites the one before.
 */
#include "pc98/scenario.h"

#include <cctype>
#include <cstdio>
#include <sstream>

#include "pc98/host_file.h"

namespace pc98 {
namespace {

// The legends of scan codes 0x00..0x3F, in scan-code order.
const char* const key_legends[64] = {
    "ESC", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "-", "^", "YEN", "BS", "TAB",
    "Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", "@", "[", "RETURN", "A", "S", "D",
    "F", "G", "H", "J", "K", "L", ";", ":", "]", "Z", "X", "C", "V", "B", "N", "M",
    ",", ".", "/", "_", "SPACE", "XFER", "ROLLUP", "ROLLDOWN", "INS", "DEL", "UP", "LEFT",
    "RIGHT", "DOWN", "HOMECLR", "HELP",
};
// Lies outside the 64 legends, so scan_code_of and key_name each handle it apart.
const int shift_scan_code = 0x70;

// Splits at any run of whitespace and knows no quoting, so a path or an argument cannot hold a
// space.
std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool parse_number(const std::string& text, uint32_t& value) {
  // Nine digits give at most 999999999, which fits in 32 bits, so the sum below cannot overflow.
  if (text.empty() || text.size() > 9) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return true;
}

bool parse_hex_byte(const std::string& text, uint8_t& value) {
  // Must come before stoul, which would throw on "zz" and take "+5" for 5.
  if (text.size() != 2 || !std::isxdigit(static_cast<unsigned char>(text[0])) ||
      !std::isxdigit(static_cast<unsigned char>(text[1]))) {
    return false;
  }
  value = static_cast<uint8_t>(std::stoul(text, nullptr, 16));
  return true;
}

// Finding no words from that index on counts as success, which is how a hex file can be empty. On
// a bad word the bytes before it stay appended, so callers fill a local object that they drop on
// failure.
bool parse_hex_bytes(const std::vector<std::string>& words, size_t from,
                     std::vector<uint8_t>& bytes) {
  for (size_t i = from; i < words.size(); ++i) {
    uint8_t byte;
    if (!parse_hex_byte(words[i], byte)) return false;
    bytes.push_back(byte);
  }
  return true;
}

// Up to the first '#': a comment. A file's own lines are taken whole, '#' and all.
std::string without_comment(const std::string& line) {
  const size_t hash = line.find('#');
  return hash == std::string::npos ? line : line.substr(0, hash);
}

void press(std::array<uint8_t, 16>& groups, int scan_code) {
  // Z, scan code 0x29 or 41, is group 41 / 8 = 5, bit 41 % 8 = 1. Codes must be below 0x80 to stay
  // within the 16 groups; the OR keeps keys already pressed.
  groups[scan_code / 8] = static_cast<uint8_t>(groups[scan_code / 8] | (1u << (scan_code % 8)));
}

}  // namespace

int scan_code_of(const std::string& name) {
  // Lets legends match in either case and turns "0x" into the "0X" tested below. Legends are tried
  // first, so "1" means the key so marked, and "0" is scan code 10, not 0.
  const std::string key = upper(name);
  for (int code = 0; code < 64; ++code) {
    if (key == key_legends[code]) return code;
  }
  if (key == "SHIFT") return shift_scan_code;
  if (key.size() == 4 && key[0] == '0' && key[1] == 'X') {
    uint8_t code;
    if (parse_hex_byte(key.substr(2), code) && code < 0x80) return code;
  }
  return -1;
}

std::string key_name(int scan_code) {
  // The slash, scan code 0x32, falls through to the hex form, which read_sweep reads back as a key
  // and not as a divider.
  if (scan_code >= 0 && scan_code < 64 && std::string(key_legends[scan_code]) != "/") {
    return key_legends[scan_code];
  }
  if (scan_code == shift_scan_code) return "SHIFT";
  char name[8];
  std::snprintf(name, sizeof name, "0x%02X", static_cast<unsigned>(scan_code & 0x7F));
  return name;
}

namespace {

// The scenario being read: its lines, the one being taken (a file's lines move it on), and the
// scenario they fill.
struct Reading {
  const std::vector<std::string>& lines;
  size_t n;
  Scenario& scenario;
  std::string why;  // set by a handler that fails
  bool fail(const std::string& reason) {
    why = reason;
    return false;
  }
};

using Words = std::vector<std::string>;

bool read_args(Reading& r, const Words& words) {
  // A handler runs only when words[0] matched its name, so begin() + 1 is valid; "args" alone
  // empties the list.
  r.scenario.arguments.assign(words.begin() + 1, words.end());
  return true;
}

bool read_path(Reading& r, const Words& words) {
  if (words.size() != 2) return r.fail("path takes one path, or none");
  if (words[1] == "none") {
    r.scenario.program_path.reset();
  } else {
    r.scenario.program_path = words[1];
  }
  return true;
}

bool read_file(Reading& r, const Words& words) {
  if (words.size() < 3) return r.fail("file takes a path and crlf, lf or hex");
  ScenarioFile file;
  file.path = words[1];
  if (words[2] == "hex") {
    if (!parse_hex_bytes(words, 3, file.bytes)) return r.fail("bad hex byte");
  } else if (words[2] == "crlf" || words[2] == "lf") {
    if (words.size() != 3) return r.fail("nothing may follow crlf or lf");
    const std::string line_end = words[2] == "crlf" ? "\r\n" : "\n";
    size_t k = r.n + 1;
    // The contents run to a line that is exactly "end", so they cannot hold such a line
    // themselves. parse_scenario has already dropped a final CR, so the line ends stored depend on
    // crlf or lf alone, not on how the scenario was saved.
    for (; k < r.lines.size() && r.lines[k] != "end"; ++k) {
      for (char c : r.lines[k] + line_end) file.bytes.push_back(static_cast<uint8_t>(c));
    }
    if (k == r.lines.size()) return r.fail("file without its end line");
    // Stays on the end line, as the loop in parse_scenario steps past it.
    r.n = k;
  } else {
    return r.fail("file takes crlf, lf or hex, not " + words[2]);
  }
  r.scenario.files.push_back(file);
  return true;
}

bool read_dir(Reading& r, const Words& words) {
  if (words.size() != 2) return r.fail("dir takes one path");
  ScenarioFile dir;
  dir.path = words[1];
  dir.directory = true;
  r.scenario.files.push_back(dir);
  return true;
}

bool read_heap(Reading& r, const Words& words) {
  uint32_t limit;
  if (words.size() != 2 || !parse_number(words[1], limit)) return r.fail("heap takes a number");
  r.scenario.heap_limit = limit;
  return true;
}

bool read_mpu(Reading& r, const Words& words) {
  Mpu401::Settings& mpu = r.scenario.devices.mpu;
  const std::string what = words.size() >= 2 ? words[1] : "";
  if (what == "ack-byte") {
    if (words.size() != 3 || !parse_hex_byte(words[2], mpu.acknowledgement)) {
      return r.fail("mpu ack-byte takes a hex byte");
    }
    return true;
  }
  const std::optional<MpuBehaviour> behaviour = mpu_behaviour_named(what);
  // An empty optional never equals a value, so an unknown name goes on to the messages below.
  if (behaviour == MpuBehaviour::zero_ack) {  // the one behaviour that takes a value
    if (words.size() != 3 || !parse_number(words[2], mpu.zero_acks)) {
      return r.fail("mpu zero-ack takes a number");
    }
    mpu.behaviour = *behaviour;
    return true;
  }
  if (words.size() != 2) return r.fail("mpu takes one behaviour");
  if (!behaviour) return r.fail("unknown mpu behaviour " + what);
  mpu.behaviour = *behaviour;
  return true;
}

bool read_serial(Reading& r, const Words& words) {
  if (words.size() == 3 && words[1] == "clock" && (words[2] == "8" || words[2] == "5")) {
    r.scenario.devices.system.clock_1_9968_mhz = words[2] == "8";
  } else if (words.size() == 2 && words[1] == "stuck") {
    r.scenario.devices.serial.stuck = true;
  } else {
    return r.fail("serial takes clock 8, clock 5 or stuck");
  }
  return true;
}

bool read_dos_break(Reading& r, const Words& words) {
  if (words.size() != 2 || (words[1] != "on" && words[1] != "off")) {
    return r.fail("dos-break takes on or off");
  }
  r.scenario.break_checking = words[1] == "on";
  return true;
}

bool read_sweep(Reading& r, const Words& words) {
  // Keys before a "/" are down in the first reading of every group, keys after it in the
  // second; without a "/" the keys are down in both.
  TimelineEvent sweep;
  // For "sweep A / B", A is down only in the first reading and B only in the second; "sweep" alone
  // is a sweep with no key down.
  std::array<uint8_t, 16>* reading = &sweep.first_reading;
  bool split = false;
  for (size_t i = 1; i < words.size(); ++i) {
    if (words[i] == "/") {
      if (split) return r.fail("a sweep has two readings, not three");
      split = true;
      reading = &sweep.second_reading;
      continue;
    }
    const int code = scan_code_of(words[i]);
    if (code < 0) return r.fail("unknown key " + words[i]);
    press(*reading, code);
  }
  // Only without a divider: in "sweep A /" the empty second reading means that A was released, and
  // a copy would undo that.
  if (!split) sweep.second_reading = sweep.first_reading;
  r.scenario.timeline.push_back(sweep);
  return true;
}

bool read_type(Reading& r, const Words& words) {
  TimelineEvent type;
  type.kind = TimelineEvent::Kind::type;
  // The size is checked here because parse_hex_bytes accepts an empty list.
  if (words.size() < 2 || !parse_hex_bytes(words, 1, type.bytes)) return r.fail("type takes hex bytes");
  r.scenario.timeline.push_back(type);
  return true;
}

bool read_break(Reading& r, const Words& words) {
  if (words.size() == 3 && words[1] == "during") {
    if (words[2] != "open" && words[2] != "read" && words[2] != "close" && words[2] != "write") {
      return r.fail("break during takes open, read, close or write");
    }
    // Kept outside the timeline, as it waits for a DOS call and not for a place between sweeps; a
    // second one replaces the first.
    r.scenario.break_during = words[2];
    return true;
  }
  if (words.size() != 1) return r.fail("break takes nothing, or during and a DOS call");
  TimelineEvent raise;
  raise.kind = TimelineEvent::Kind::raise_break;
  r.scenario.timeline.push_back(raise);
  return true;
}

// Every directive with what reads it (README.md, "Scenario files").
const struct {
  const char* name;
  bool (*read)(Reading& r, const Words& words);
} directives[] = {
    {"args", read_args},   {"path", read_path},     {"file", read_file},
    {"dir", read_dir},     {"heap", read_heap},     {"mpu", read_mpu},
    {"serial", read_serial}, {"dos-break", read_dos_break}, {"sweep", read_sweep},
    {"type", read_type},   {"break", read_break},
};

}  // namespace

bool parse_scenario(const std::string& text, Scenario& scenario, std::string& error) {
  std::vector<std::string> lines;
  {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
  }
  Reading reading{lines, 0, scenario, ""};
  for (; reading.n < lines.size(); ++reading.n) {
    const size_t n = reading.n;
    const Words words = words_of(without_comment(lines[n]));
    if (words.empty()) continue;
    bool known = false, read = false;
    for (const auto& directive : directives) {
      if (words[0] != directive.name) continue;
      // Tells a directive that failed, and has set its own reason, from a word that no entry
      // matches.
      known = true;
      read = directive.read(reading, words);
      break;
    }
    if (!known) reading.why = "unknown directive " + words[0];
    if (!read) {
      error = "line " + std::to_string(n + 1) + ": " + printable(reading.why);
      return false;
    }
  }
  return true;
}

bool read_scenario(const std::string& path, Scenario& scenario, std::string& error) {
  const size_t scenario_limit = 64 << 20;  // far beyond any timeline a test writes
  std::string text;
  if (!read_host_file(path, scenario_limit, text, error) || !parse_scenario(text, scenario, error)) {
    error = printable(path, 200) + ": " + error;
    return false;
  }
  return true;
}

}  // namespace pc98
