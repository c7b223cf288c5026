/*
 * Tests scan.h: scanNumber reads a number prefix limited by a set of allowed forms and returns
 * where it stopped, while readInteger and readNumber take a whole string with surrounding blanks
 * allowed and report success as 0. On refusal scanNumber returns null, the others -1, and
 * scanNumber and readInteger must leave the output variable untouched.
 */
#include "foundation/scan.h"

#include <gtest/gtest.h>
#include <math.h>

namespace {

struct ScanCase {
  const char *text;
  int forms;
  int consumed;  // -1: refused
  double value;
};

TEST(Scanner, NumberForms)
{
  // consumed counts the characters read; values that overflow or underflow the double range, words
  // such as nan and inf, and leading blanks are refused rather than read.
  const ScanCase cases[] = {
      {"12", SCAN_DECIMAL, 2, 12},
      {"12.25x", SCAN_DECIMAL, 5, 12.25},
      {"-0.5", SCAN_DECIMAL, 4, -0.5},
      {"+.5", SCAN_DECIMAL, 3, 0.5},
      {"5.", SCAN_DECIMAL, 2, 5},
      {"1e5", SCAN_DECIMAL, 3, 1e5},
      {"1E+05", SCAN_DECIMAL, 5, 1e5},
      {"1e-2", SCAN_DECIMAL, 4, 0.01},
      {"1e", SCAN_DECIMAL, 1, 1},  // the 'e' is not part of the number
      {"1e+", SCAN_DECIMAL, 1, 1},
      {"-5", SCAN_FRACTION, -1, 0},  // no sign allowed
      {"1.5", SCAN_SIGN, 1, 1},      // no fraction allowed: stops at the point
      {"1e5", SCAN_SIGN, 1, 1},      // no exponent allowed
      {"--5", SCAN_DECIMAL, -1, 0},
      {"+-5", SCAN_DECIMAL, -1, 0},
      {".", SCAN_DECIMAL, -1, 0},
      {"-.", SCAN_DECIMAL, -1, 0},
      {"nan", SCAN_DECIMAL, -1, 0},
      {"inf", SCAN_DECIMAL, -1, 0},
      {"infinity", SCAN_DECIMAL, -1, 0},
      {"0x1A", SCAN_DECIMAL, 1, 0},  // reads the 0; the caller refuses the junk behind it
      {"1e400", SCAN_DECIMAL, -1, 0},
      {"1e-400", SCAN_DECIMAL, -1, 0},
      {" 1", SCAN_DECIMAL, -1, 0},  // no blanks skipped here
      {"", SCAN_DECIMAL, -1, 0},
      {"0.1000000000000000055511151231257827", SCAN_DECIMAL, 36, 0.1},
      {"1.7976931348623157e308", SCAN_DECIMAL, 22, 1.7976931348623157e308},
      {"1.7976931348623159e308", SCAN_DECIMAL, -1, 0},  // rounds to infinity
  };
  for (const ScanCase &c : cases) {
    double v = -99;
    // v starts at -99 so that a refusal which still wrote to it would be caught.
    const char *end = scanNumber(c.text, c.forms, &v);
    if (c.consumed < 0) {
      EXPECT_EQ(end, nullptr) << c.text;
      EXPECT_EQ(v, -99) << "value touched on refusal: " << c.text;
    } else {
      ASSERT_NE(end, nullptr) << c.text;
      EXPECT_EQ(end - c.text, c.consumed) << c.text;
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

struct IntCase {
  const char *text;
  int64_t min, max;
  int ok;
  int64_t value;
};

TEST(Scanner, WholeNumbers)
{
  // The inclusive min..max check comes after parsing, so the full int64 limits are accepted while
  // one past them, or any longer digit run, is refused; only whitespace may surround the digits.
  const IntCase cases[] = {
      {"0", 0, 10, 1, 0},
      {" -12 ", -100, 100, 1, -12},
      {"+12", -100, 100, 1, 12},
      {"101", -100, 100, 0, 0},
      {"-101", -100, 100, 0, 0},
      {"9223372036854775807", INT64_MIN, INT64_MAX, 1, INT64_MAX},
      {"-9223372036854775808", INT64_MIN, INT64_MAX, 1, INT64_MIN},
      {"9223372036854775808", INT64_MIN, INT64_MAX, 0, 0},
      {"99999999999999999999999", INT64_MIN, INT64_MAX, 0, 0},
      {"1.0", INT64_MIN, INT64_MAX, 0, 0},
      {"1e3", INT64_MIN, INT64_MAX, 0, 0},
      {"0x10", INT64_MIN, INT64_MAX, 0, 0},
      {"--1", INT64_MIN, INT64_MAX, 0, 0},
      {"", INT64_MIN, INT64_MAX, 0, 0},
      {"   ", INT64_MIN, INT64_MAX, 0, 0},
      {"12 3", INT64_MIN, INT64_MAX, 0, 0},
  };
  for (const IntCase &c : cases) {
    int64_t v = -99;
    int r = readInteger(c.text, c.min, c.max, &v);
    EXPECT_EQ(r == 0, c.ok == 1) << c.text;
    if (c.ok) EXPECT_EQ(v, c.value) << c.text;
    else EXPECT_EQ(v, -99) << c.text;
  }
  // A null text returns -1 even with a null output pointer.
  EXPECT_EQ(readInteger(NULL, 0, 1, nullptr), -1);
}

TEST(Scanner, WholeTextNumbers)
{
  double v;
  // Blanks, tabs and line ends around the number are skipped; any other text after it makes
  // readNumber return -1.
  EXPECT_EQ(readNumber(" \t-1.5e1\r\n", SCAN_DECIMAL, &v), 0);
  EXPECT_EQ(v, -15);
  EXPECT_EQ(readNumber("1.5 x", SCAN_DECIMAL, &v), -1);
  EXPECT_EQ(readNumber("0x10", SCAN_DECIMAL, &v), -1);
  EXPECT_EQ(readNumber(NULL, SCAN_DECIMAL, &v), -1);
}

}  // namespace
