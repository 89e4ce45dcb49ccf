/*
 * Runs a table of texts through parse_decimal: digits give their value modulo 65536 as a signed
 * 16-bit number, and any other character gives -1.
 */
#include "lifecycle/parse_decimal.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* text;
  int16_t value;
};

TEST(ParseDecimal, DigitsWrapModulo65536AndAnythingElseIsRejected) {
  // "65535" gives -1 too, so the result alone cannot tell it from a rejected text.
  const Case cases[] = {
      {"", 0},          {"0", 0},        {"7", 7},          {"007", 7},
      {"127", 127},     {"32767", 32767}, {"32768", -32768}, {"65534", -2},
      {"65535", -1},    {"65536", 0},    {"65537", 1},      {"655360", 0},
      {"99999999", -7937},  // 99999999 mod 65536 = 57599, read as signed
      {" 5", -1},       {"5 ", -1},      {"+5", -1},        {"-5", -1},
      {"5\n", -1},      {"5\r", -1},     {"12a", -1},       {"\xB1", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_decimal(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace
