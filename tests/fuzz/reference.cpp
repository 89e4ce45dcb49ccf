/*
 * Works out expected results from plain values, without calling the program or keeping state
 * between calls. Numbers all go through decimal(), whose -1 for a bad text then falls to each
 * caller's default. The tone file is first stripped of CR and cut at 0x1A, then read in pieces of
 * limited length, each ended at its first NUL.
 */
#include "tests/fuzz/reference.h"

namespace reference {

int16_t decimal(const std::string& text) {
  uint32_t value = 0;
  for (unsigned char c : text) {
    if (c < '0' || c > '9') return -1;
    // Reducing at each digit keeps the product far below the 32-bit limit however long the text
    // is. "32768" ends as -32768, "65535" as -1, and an empty text as 0.
    value = (value * 10 + (c - '0')) % 65536;
  }
  return static_cast<int16_t>(value >= 32768 ? static_cast<int32_t>(value) - 65536 : value);
}

namespace {

// The file as its lines are read: CR dropped everywhere, nothing from the first 0x1A on.
class Lines {
 public:
  explicit Lines(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) {
      if (b == 0x1A) break;
      if (b != 0x0D) text_.push_back(static_cast<char>(b));
    }
  }
  // At most capacity - 1 bytes, up to and with the LF that ends the line; none at the end.
  std::optional<std::string> read(size_t capacity) {
    if (at_ == text_.size()) return std::nullopt;
    std::string line;
    // A capacity of 16 takes at most 15 bytes; what is left of a longer line is returned by the
    // next read.
    while (at_ < text_.size() && line.size() < capacity - 1) {
      line.push_back(text_[at_++]);
      if (line.back() == '\n') break;
    }
    return line;
  }

 private:
  std::string text_;
  size_t at_ = 0;
};

// A line is held as a NUL-ended text: a NUL byte in it ends the text there.
std::string as_text(const std::string& line) { return line.substr(0, line.find('\0')); }

}  // namespace

ToneFile read_tone_file(const std::vector<uint8_t>& bytes) {
  Lines lines(bytes);
  ToneFile file;
  std::string channel_line = as_text(lines.read(16).value_or(""));
  if (!channel_line.empty() && channel_line.back() == '\n') channel_line.pop_back();
  const int n = decimal(channel_line);
  file.channel = n >= 1 && n <= 16 ? n : 2;
  for (int k = 0; k < 256; ++k) file.names.push_back(as_text(lines.read(64).value_or("Unknown Name")));
  return file;
}

std::string tone_file_path(const std::string& program_path, const std::string& argument) {
  size_t directory = 0;
  for (size_t i = 0; i < program_path.size(); ++i) {
    const auto c = static_cast<unsigned char>(program_path[i]);
    // A lead byte skips the byte after it, so in 0x95 0x5C the 0x5C is not taken for a backslash.
    if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) {
      ++i;
    } else if (c == '\\') {
      directory = i + 1;
    }
  }
  return program_path.substr(0, directory) + argument;
}

std::vector<std::string> arguments_given(const std::vector<std::string>& typed) {
  std::string tail;
  for (const std::string& argument : typed) tail += " " + argument;
  if (tail.size() > 126) tail.resize(126);
  std::vector<std::string> arguments;
  std::string word;
  for (char c : tail) {
    if (c == '\r' || c == '\0') break;
    if (c == ' ' || c == '\t') {
      if (!word.empty()) arguments.push_back(word);
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) arguments.push_back(word);
  return arguments;
}

uint8_t starting_program(const std::vector<std::string>& arguments) {
  if (arguments.size() < 2) return 0;
  // "1" gives 0 and "128" gives 127. "0" becomes -1, masked to 255, and so falls back to 0.
  const uint8_t b = static_cast<uint8_t>((decimal(arguments[1]) - 1) & 0xFF);
  return b <= 127 ? b : 0;
}

int starting_velocity(const std::vector<std::string>& arguments) {
  if (arguments.size() < 3) return 64;
  const int v = decimal(arguments[2]);
  return v >= 0 && v <= 127 ? v : 64;
}

std::string three_columns(unsigned value) {
  std::string text = std::to_string(value);
  return std::string(3 - text.size(), ' ') + text;
}

}  // namespace reference
