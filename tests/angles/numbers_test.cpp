// The strict readings of numbers given as command-line options.
#include <gtest/gtest.h>

#include <climits>

#include "angles/numbers.h"

namespace {

// Error positions count from 1, and 0 means success. "15e1" stops at 3, the letter; a lone "-"
// gives 2, one past its end; "2147483648" gives 10, the digit that leaves the int range.
TEST(ParseDecimalInteger, Table) {
  const struct {
    const char* Text;
    int ErrorPos;
    int Value;
  } cases[] = {
      {"150", 0, 150},
      {"+150", 0, 150},
      {"-7", 0, -7},
      {"007", 0, 7},
      {"2147483647", 0, INT_MAX},
      {"-2147483648", 0, INT_MIN},
      {"", 1, 0},
      {"-", 2, 0},
      {"+", 2, 0},
      {" 150", 1, 0},
      {"150 ", 4, 0},
      {"0x96", 2, 0},
      {"$96", 1, 0},
      {"x96", 1, 0},
      {"15e1", 3, 0},
      {"1.5", 2, 0},
      {"--5", 2, 0},
      {"2147483648", 10, 0},
      {"-2147483649", 11, 0},
      {"99999999999999999999", 10, 0},
  };
  for (const auto& c : cases) {
    // Both start at values no case expects, which shows that errorPos is written even on success
    // and that value keeps its old content on failure.
    int value = 12345;
    int errorPos = -1;
    ParseDecimalInteger(c.Text, value, errorPos);
    EXPECT_EQ(errorPos, c.ErrorPos) << '"' << c.Text << '"';
    EXPECT_EQ(value, c.ErrorPos == 0 ? c.Value : 12345) << '"' << c.Text << '"';
  }
}

// A decimal separator needs a digit after it but not before it: ".5" passes, "22." does not. A
// sign may lead the text or an exponent, not a later component.
TEST(IsPlainNumberText, Table) {
  const struct {
    const char* Text;
    bool Plain;
  } cases[] = {
      {"22.7", true},   {"22,7", true},     {"-22.7", true},  {"+5", true},      {".5", true},
      {"1e-3", true},   {"1,5E+2", true},   {"-5d30m", true}, {"5h30min15s", true},
      {"10d30'15\"", true},
      {"22,", false},   {"22.", false},     {"22.d", false},  {" 22", false},    {"22 ", false},
      {"2\t2", false},  {"--5", false},     {"5-", false},    {"10d-30m", false}, {"+-5", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPlainNumberText(c.Text), c.Plain) << '"' << c.Text << '"';
}

}  // namespace
