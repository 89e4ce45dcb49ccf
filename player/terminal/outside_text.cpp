/*
 * Walks a string one UTF-8 character at a time, either to escape it or to measure it in terminal
 * columns. One decoder serves all three public functions; where it refuses the bytes they step a
 * single byte on, so every loop moves forward. Counting and cutting share one width rule, so the
 * two agree.
 */
#include "player/terminal/outside_text.h"

#include <cstdint>
#include <cstdio>

namespace player {
namespace {

// The length of the UTF-8 character at text[at] and its code point; 0 when the bytes there are
// no character (a stray continuation byte, a sequence cut short, an overlong form, a surrogate).
size_t read_character(const std::string& text, size_t at, uint32_t& code_point) {
  const uint8_t first = static_cast<uint8_t>(text[at]);
  size_t length;
  uint32_t least;
  if (first < 0x80) {
    code_point = first;
    return 1;
  } else if (first >= 0xC2 && first <= 0xDF) {
    length = 2, code_point = first & 0x1F, least = 0x80;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3, code_point = first & 0x0F, least = 0x800;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4, code_point = first & 0x07, least = 0x10000;
  } else {
    // 0x80 to 0xC1 and 0xF5 up begin no character: continuation bytes, leads of nothing but
    // overlong forms, and leads past U+10FFFF.
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    const uint8_t next = static_cast<uint8_t>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    code_point = (code_point << 6) | (next & 0x3F);
  }
  // E0 80 AF adds up to 0x2F, below the 0x800 that three bytes must reach, so it is refused and
  // cannot pass for a slash.
  if (code_point < least || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) return 0;
  return length;
}

bool wide(uint32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
         (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

}  // namespace

std::string outside_text(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  char escape[8];
  for (size_t at = 0; at < text.size();) {
    uint32_t code_point = 0;
    const size_t length = read_character(text, at, code_point);
    // Only the first refused byte is escaped and the next is tried anew: E2 82 41 becomes
    // \xe2\x82A, and the letter survives.
    if (length == 0 || code_point < 0x20 || code_point == 0x7F) {
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<uint8_t>(text[at]));
      shown += escape;
      ++at;
    } else if (code_point >= 0x80 && code_point <= 0x9F) {
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(code_point));
      shown += escape;
      at += length;
    } else {
      shown.append(text, at, length);
      at += length;
    }
  }
  return shown;
}

int columns_of(const std::string& text) {
  int used = 0;
  for (size_t at = 0; at < text.size();) {
    uint32_t code_point = 0;
    size_t length = read_character(text, at, code_point);
    if (length == 0) length = 1;
    used += wide(code_point) ? 2 : 1;
    at += length;
  }
  return used;
}

std::string cut_to_columns(const std::string& text, int columns) {
  int used = 0;
  size_t at = 0;
  while (at < text.size()) {
    uint32_t code_point = 0;
    size_t length = read_character(text, at, code_point);
    if (length == 0) length = 1;
    const int width = wide(code_point) ? 2 : 1;
    // A wide character that would cross the limit is left out whole: two of them cut to 3 columns
    // leave one, 2 columns used.
    if (used + width > columns) break;
    used += width;
    at += length;
  }
  return text.substr(0, at);
}

}  // namespace player
