#include "pc98/scenario.h"

#include <cctype>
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
const int shift_scan_code = 0x70;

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
  if (text.empty() || text.size() > 9) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return true;
}

bool parse_hex_byte(const std::string& text, uint8_t& value) {
  if (text.size() != 2 || !std::isxdigit(static_cast<unsigned char>(text[0])) ||
      !std::isxdigit(static_cast<unsigned char>(text[1]))) {
    return false;
  }
  value = static_cast<uint8_t>(std::stoul(text, nullptr, 16));
  return true;
}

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
  groups[scan_code / 8] = static_cast<uint8_t>(groups[scan_code / 8] | (1u << (scan_code % 8)));
}

}  // namespace

int scan_code_of(const std::string& name) {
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

bool parse_scenario(const std::string& text, Scenario& scenario, std::string& error) {
  std::vector<std::string> lines;
  {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
  }
  auto fail = [&](size_t index, const std::string& why) {
    error = "line " + std::to_string(index + 1) + ": " + printable(why);
    return false;
  };

  for (size_t n = 0; n < lines.size(); ++n) {
    const std::vector<std::string> words = words_of(without_comment(lines[n]));
    if (words.empty()) continue;
    const std::string& directive = words[0];

    if (directive == "args") {
      scenario.arguments.assign(words.begin() + 1, words.end());
    } else if (directive == "path") {
      if (words.size() != 2) return fail(n, "path takes one path, or none");
      if (words[1] == "none") {
        scenario.program_path.reset();
      } else {
        scenario.program_path = words[1];
      }
    } else if (directive == "file") {
      if (words.size() < 3) return fail(n, "file takes a path and crlf, lf or hex");
      ScenarioFile file;
      file.path = words[1];
      if (words[2] == "hex") {
        if (!parse_hex_bytes(words, 3, file.bytes)) return fail(n, "bad hex byte");
      } else if (words[2] == "crlf" || words[2] == "lf") {
        if (words.size() != 3) return fail(n, "nothing may follow crlf or lf");
        const std::string line_end = words[2] == "crlf" ? "\r\n" : "\n";
        size_t k = n + 1;
        for (; k < lines.size() && lines[k] != "end"; ++k) {
          for (char c : lines[k] + line_end) file.bytes.push_back(static_cast<uint8_t>(c));
        }
        if (k == lines.size()) return fail(n, "file without its end line");
        n = k;
      } else {
        return fail(n, "file takes crlf, lf or hex, not " + words[2]);
      }
      scenario.files.push_back(file);
    } else if (directive == "dir") {
      if (words.size() != 2) return fail(n, "dir takes one path");
      ScenarioFile dir;
      dir.path = words[1];
      dir.directory = true;
      scenario.files.push_back(dir);
    } else if (directive == "heap") {
      uint32_t limit;
      if (words.size() != 2 || !parse_number(words[1], limit)) return fail(n, "heap takes a number");
      scenario.heap_limit = limit;
    } else if (directive == "mpu") {
      const std::string what = words.size() >= 2 ? words[1] : "";
      if (what == "ack-byte") {
        if (words.size() != 3 || !parse_hex_byte(words[2], scenario.mpu_acknowledgement)) {
          return fail(n, "mpu ack-byte takes a hex byte");
        }
        continue;
      }
      if (what == "zero-ack") {
        if (words.size() != 3 || !parse_number(words[2], scenario.mpu_zero_acks)) {
          return fail(n, "mpu zero-ack takes a number");
        }
        scenario.mpu = MpuBehaviour::zero_ack;
        continue;
      }
      if (words.size() != 2) return fail(n, "mpu takes one behaviour");
      if (what == "ready") {
        scenario.mpu = MpuBehaviour::ready;
      } else if (what == "never-ready") {
        scenario.mpu = MpuBehaviour::never_ready;
      } else if (what == "no-ack") {
        scenario.mpu = MpuBehaviour::no_ack;
      } else if (what == "no-uart-ack") {
        scenario.mpu = MpuBehaviour::no_uart_ack;
      } else if (what == "busy-after-open") {
        scenario.mpu = MpuBehaviour::busy_after_open;
      } else if (what == "silent") {
        scenario.mpu = MpuBehaviour::silent;
      } else if (what == "no-close-ack") {
        scenario.mpu = MpuBehaviour::no_close_ack;
      } else {
        return fail(n, "unknown mpu behaviour " + what);
      }
    } else if (directive == "serial") {
      if (words.size() == 3 && words[1] == "clock" && (words[2] == "8" || words[2] == "5")) {
        scenario.serial_clock_1_9968_mhz = words[2] == "8";
      } else if (words.size() == 2 && words[1] == "stuck") {
        scenario.serial_stuck = true;
      } else {
        return fail(n, "serial takes clock 8, clock 5 or stuck");
      }
    } else if (directive == "dos-break") {
      if (words.size() != 2 || (words[1] != "on" && words[1] != "off")) {
        return fail(n, "dos-break takes on or off");
      }
      scenario.break_checking = words[1] == "on";
    } else if (directive == "sweep") {
      // Keys before a "/" are down in the first reading of every group, keys after it in the
      // second; without a "/" the keys are down in both.
      TimelineEvent sweep;
      std::array<uint8_t, 16>* reading = &sweep.first_reading;
      bool split = false;
      for (size_t i = 1; i < words.size(); ++i) {
        if (words[i] == "/") {
          if (split) return fail(n, "a sweep has two readings, not three");
          split = true;
          reading = &sweep.second_reading;
          continue;
        }
        const int code = scan_code_of(words[i]);
        if (code < 0) return fail(n, "unknown key " + words[i]);
        press(*reading, code);
      }
      if (!split) sweep.second_reading = sweep.first_reading;
      scenario.timeline.push_back(sweep);
    } else if (directive == "type") {
      TimelineEvent type;
      type.kind = TimelineEvent::Kind::type;
      if (words.size() < 2 || !parse_hex_bytes(words, 1, type.bytes)) {
        return fail(n, "type takes hex bytes");
      }
      scenario.timeline.push_back(type);
    } else if (directive == "break" && words.size() == 3 && words[1] == "during") {
      if (words[2] != "open" && words[2] != "read" && words[2] != "close" && words[2] != "write") {
        return fail(n, "break during takes open, read, close or write");
      }
      scenario.break_during = words[2];
    } else if (directive == "break") {
      if (words.size() != 1) return fail(n, "break takes nothing, or during and a DOS call");
      TimelineEvent raise;
      raise.kind = TimelineEvent::Kind::raise_break;
      scenario.timeline.push_back(raise);
    } else {
      return fail(n, "unknown directive " + directive);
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
