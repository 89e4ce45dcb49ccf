// parse_decimal on any bytes, read as a NUL-ended text: the value the rule for numbers typed by
// the user gives, and the properties that follow from it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "lifecycle/parse_decimal.h"
#include "tests/fuzz/reference.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& text, int got, int expected) {
  std::fprintf(stderr, "parse_decimal: %s (text of %zu bytes, got %d, expected %d)\n", what,
               text.size(), got, expected);
  std::abort();
}

bool all_digits(const std::string& text) {
  for (unsigned char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The text ends at the first NUL, as the program's texts do.
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();
  const int16_t got = parse_decimal(text.c_str());
  const int16_t expected = reference::decimal(text);
  if (got != expected) fail("not the value of the digits modulo 65536", text, got, expected);

  // A text with anything but digits gives -1.
  if (!all_digits(text) && got != -1) fail("a non-digit is not rejected", text, got, -1);
  if (all_digits(text) && !text.empty()) {
    // One more digit: ten times the value, plus the digit, modulo 65536; leading zeros change
    // nothing.
    const std::string head = text.substr(0, text.size() - 1);
    const unsigned digit = static_cast<unsigned>(text.back() - '0');
    const uint16_t from_head =
        static_cast<uint16_t>(static_cast<uint16_t>(parse_decimal(head.c_str())) * 10u + digit);
    if (static_cast<uint16_t>(got) != from_head) fail("the last digit does not add up", text, got, from_head);
    const std::string padded = "0" + text;
    if (parse_decimal(padded.c_str()) != got) fail("a leading zero changes the value", text, got, got);
  }
  return 0;
}
