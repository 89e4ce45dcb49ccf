/*
 * Passes a writable copy of each tail to split_command_tail and compares the pointers it stores,
 * read as NUL-ended strings, with the arguments expected.
 */
#include "platform/command_tail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The tail is taken by value because the splitter gets a writable buffer; max must not exceed the
// array's 8 slots.
std::vector<std::string> split(std::string tail, int16_t max = 8) {
  char* arguments[8];
  const int16_t count = split_command_tail(tail.data(), arguments, max);
  return std::vector<std::string>(arguments, arguments + count);
}

TEST(CommandTail, SplitAtSpacesAndTabsWithoutQuoting) {
  using Args = std::vector<std::string>;
  EXPECT_EQ(split(""), Args{});
  EXPECT_EQ(split("   \t "), Args{});
  EXPECT_EQ(split(" TONES.TXT"), Args{"TONES.TXT"});
  EXPECT_EQ(split(" TONES.TXT\t5  100 "), (Args{"TONES.TXT", "5", "100"}));
  EXPECT_EQ(split("\"A B\""), (Args{"\"A", "B\""}));
  EXPECT_EQ(split(" \x83\x73 X"), (Args{"\x83\x73", "X"}));  // Shift-JIS passes whole
  EXPECT_EQ(split(" A B C D", 2), (Args{"A", "B"}));
  EXPECT_EQ(split(" TONES.TXT 5 100\r"), (Args{"TONES.TXT", "5", "100"}));  // as DOS leaves it
  EXPECT_EQ(split(" A\rB"), Args{"A"});
}

}  // namespace
