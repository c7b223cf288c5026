/*
 * Tests the parsing, formatting and arithmetic helpers of numbers.h with tables of inputs and
 * their exact expected results. Parsers return BAD_NUMBER for refused text, null included;
 * formatters write into caller buffers of documented size, which some tests pad with 'Z' to catch
 * overruns. The rest pin down rounding and range rules for nice numbers, percent steps, clamping,
 * a contrast curve, a congruential generator and a day count.
 */
#include "foundation/numbers.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace {

const int BAD = BAD_NUMBER;

struct ParseCase {
  const char *text;
  int value;
};

TEST(Numbers, ParseIntTakesOneToNineDigitsOnly)
{
  // Only an optional sign and one to nine digits are taken, with nothing around them, so
  // "0000000001" is refused despite its small value.
  const ParseCase cases[] = {
      {"999999999", 999999999}, {"-12", -12},   {"+7", 7},         {"0", 0},          {"-0", 0},
      {"000000001", 1},         {"-999999999", -999999999},
      {"1234567890", BAD},      {"0000000001", BAD},  // ten digits, whatever their value
      {"", BAD},                {"+", BAD},     {"-", BAD},        {"12a", BAD},      {" 12", BAD},
      {"12 ", BAD},             {"--1", BAD},   {"1.0", BAD},      {"1e3", BAD},      {"0x10", BAD},
  };
  for (const ParseCase &c : cases) EXPECT_EQ(parseint(c.text), c.value) << c.text;
  EXPECT_EQ(parseint(nullptr), BAD);
}

TEST(Numbers, ParseMilliCountsThousandths)
{
  // Results are in thousandths: "1.5" gives 1500 and "42" gives 42000; more than six whole digits
  // or three decimals is refused, and a bare "." is 0 while "-." is refused.
  const ParseCase cases[] = {
      {"1.5", 1500},       {"-2.25", -2250},   {".5", 500},          {".", 0},         {"5.", 5000},
      {"0.001", 1},        {"+0.010", 10},     {"-.125", -125},      {"999999.999", 999999999},
      {"-999999.999", -999999999},             {"42", 42000},
      {"1234567", BAD},    {"1.2345", BAD},    {"", BAD},            {"-", BAD},       {"-.", BAD},
      {"+.", BAD},         {"1e3", BAD},       {" 1", BAD},          {"1.5x", BAD},    {"1..5", BAD},
      {"1,5", BAD},
  };
  for (const ParseCase &c : cases) EXPECT_EQ(parsemilli(c.text), c.value) << c.text;
  EXPECT_EQ(parsemilli(nullptr), BAD);
}

TEST(Numbers, ParseHmsGivesSecondsWithinADay)
{
  // Hours, then optional minutes and seconds below 60, become signed seconds: "01:02:03" is 3600 +
  // 120 + 3 = 3723; a total of exactly 24 hours is allowed, one second more is not.
  const ParseCase cases[] = {
      {"1", 3600},        {"1:30", 5400},      {"01:02:03", 3723},  {"-1:30", -5400},   {"+2", 7200},
      {"1:5", 3900},      {"24", 86400},       {"23:59:59", 86399}, {"0:0:0", 0},
      {"24:00:01", BAD},  {"25", BAD},         {"1:60", BAD},       {"1:2:60", BAD},    {"123", BAD},
      {"1:", BAD},        {"1::2", BAD},       {":30", BAD},        {"", BAD},          {"1:2:3:4", BAD},
      {"1:234", BAD},     {"-", BAD},          {"1 ", BAD},
  };
  for (const ParseCase &c : cases) EXPECT_EQ(parsehms(c.text), c.value) << c.text;
  EXPECT_EQ(parsehms(nullptr), BAD);
}

TEST(Numbers, HexDigitsBothWays)
{
  for (int b = 0; b < 256; b++)
    for (int upper = 0; upper < 2; upper++) {
      char hex[3] = {0, 0, 0};
      bytetohex((unsigned char)b, hex, upper);
      int error = 0;
      EXPECT_EQ(hextobyte(hex, &error), b);
      EXPECT_EQ(error, 0);
    }
  // The trailing 'Z' shows that bytetohex writes two characters and no terminator.
  char out[3] = {0, 0, 'Z'};
  bytetohex(0xAB, out, 1);
  EXPECT_EQ(std::string(out, 3), "ABZ");
  bytetohex(0xAB, out, 0);
  EXPECT_EQ(std::string(out, 3), "abZ");

  struct Case {
    const char *text;
    int value, error;
  } cases[] = {{"ff", 255, 0}, {"A0x", 160, 0}, {"0g", 0, 1}, {"g0", 0, 1}, {"", 0, 1}, {"F", 0, 1}, {" 1", 0, 1}};
  for (const Case &c : cases) {
    // An exact-size copy: reading past the NUL would be caught.
    char *t = strdup(c.text);
    int error = 0;
    EXPECT_EQ(hextobyte(t, &error), c.value) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    free(t);
  }
}

TEST(Numbers, FmtDoubleStripsZerosOnlyWithDecimals)
{
  // Trailing zeros and a bare point are stripped after rounding, a value that rounds to zero
  // prints as "0" without a minus, and with zero decimals nothing is stripped, so 1200 stays
  // whole.
  struct Case {
    double value;
    int decimals;
    const char *text;
  } cases[] = {
      {2.50, 2, "2.5"},     {3.0, 3, "3"},       {-0.0001, 2, "0"},   {10, 0, "10"},       {100, 2, "100"},
      {1200, 0, "1200"},    {-0.4, 0, "0"},      {-1e-5, 3, "0"},     {-3.5, 1, "-3.5"},   {0.125, 3, "0.125"},
      {1234.5678, 2, "1234.57"}, {-7, 2, "-7"},  {0, 4, "0"},
      {123456789012345678901.0, 0, "123456789012345683968"},
  };
  for (const Case &c : cases) {
    char buf[FMTDOUBLE_SIZE];
    EXPECT_STREQ(fmtdouble(buf, c.value, c.decimals), c.text) << c.value << " " << c.decimals;
  }
}

TEST(Numbers, FmtDoubleNeverCutsANumber)
{
  struct Case {
    double value;
    int decimals;
  } cases[] = {{1e300, 2}, {-1.7976931348623157e308, 0}, {0.1, 40}, {-2.2250738585072014e-308, 30},
               {-1234567890123456789012.0, 1}, {1.0 / 3, 30}};
  for (const Case &c : cases) {
    // Huge, tiny or many-decimal values may change form, but must fit FMTDOUBLE_SIZE and read back
    // with strtod as the identical double.
    char buf[FMTDOUBLE_SIZE + 8];
    memset(buf, 'Z', sizeof buf);
    fmtdouble(buf, c.value, c.decimals);
    EXPECT_EQ(buf[FMTDOUBLE_SIZE], 'Z') << "overran for " << c.value;
    ASSERT_LT(strlen(buf), (size_t)FMTDOUBLE_SIZE);
    // Whatever form it took, it reads back as the same number.
    EXPECT_EQ(strtod(buf, nullptr), c.value) << buf;
  }
}

TEST(Numbers, FmtMillisAsSeconds)
{
  struct Case {
    int32_t ms;
    const char *text;
  } cases[] = {
      {1500, "1.5"},  {1000, "1"},        {0, "0"},     {10, "0.01"},   {120, "0.12"},  {-1500, "-1.5"},
      {-5, "-0.005"}, {INT32_MIN, "-2147483.648"},      {INT32_MAX, "2147483.647"},    {-1000, "-1"},
  };
  for (const Case &c : cases) {
    char buf[FMTMILLIS_SIZE + 1];
    buf[FMTMILLIS_SIZE] = 'Z';
    EXPECT_STREQ(fmtmillis(buf, c.ms), c.text) << c.ms;
    EXPECT_EQ(buf[FMTMILLIS_SIZE], 'Z');
  }
}

TEST(Numbers, GreatestCommonDivisor)
{
  // Either argument negative gives 0, and gcd(a, 0) is a while gcd(0, b) is 0, so argument order
  // matters at zero.
  struct Case {
    int a, b, gcd;
  } cases[] = {{12, 18, 6},  {7, 0, 7},   {0, 5, 0},    {-4, 2, 0},       {4, -2, 0},
               {1920, 1080, 120}, {17, 5, 1}, {5, 17, 1}, {INT_MAX, INT_MAX, INT_MAX}, {1, INT_MAX, 1}};
  for (const Case &c : cases) EXPECT_EQ(getgcd(c.a, c.b), c.gcd) << c.a << "," << c.b;
}

TEST(Numbers, NiceNumberRoundsUpToOneTwoTwoAndAHalfFive)
{
  struct Case {
    // The magnitude rounds up to 1, 2, 2.5 or 5 times a power of ten with the sign kept: 123
    // becomes 200 and 5.0001 becomes 10.
    double x, nice;
  } cases[] = {
      {0.3, 0.5},   {1.5, 2},     {2.2, 2.5},    {7, 10},        {100, 100},   {0, 0},     {-0.3, -0.5},
      {2, 2},       {2.5, 2.5},   {5, 5},        {5.0001, 10},   {123, 200},   {0.021, 0.025},
      {9.99e20, 1e21}, {1.00001, 2}, {-7, -10},  {999, 1000},
  };
  for (const Case &c : cases) EXPECT_DOUBLE_EQ(nicenumber(c.x), c.nice) << c.x;
  // Every power of ten is nice already, exactly, on every C library.
  for (int e = -20; e <= 20; e++) {
    // strtod of "1eN" gives the nearest double to each power rather than a product of repeated
    // multiplications.
    double p = strtod(("1e" + std::to_string(e)).c_str(), nullptr);
    EXPECT_EQ(nicenumber(p), p) << p;
    EXPECT_EQ(nicenumber(-p), -p) << p;
    EXPECT_DOUBLE_EQ(nicenumber(p * 1.001), 2 * p) << p;
  }
  EXPECT_TRUE(isnan(nicenumber(NAN)));
  EXPECT_EQ(nicenumber(INFINITY), INFINITY);
  EXPECT_EQ(nicenumber(1.7e308), 1.7e308);  // 2e308 is no double
  double tiny = nicenumber(4.9e-324);  // no exact powers of ten down here; still not below x
  EXPECT_TRUE(tiny >= 4.9e-324 && tiny < 1e-300) << tiny;
}

TEST(Numbers, NiceStep)
{
  // Small values follow the nicenumber ladder, but 2 goes to 3, 100 and 180 go to 180, and 181 and
  // even 1000 go to 360, with the sign kept.
  struct Case {
    double x, step;
  } cases[] = {{0, 0},    {0.05, 0.1}, {0.1, 0.1}, {0.2, 0.25}, {0.3, 0.5}, {2, 3},
               {100, 180}, {180, 180}, {181, 360}, {1000, 360}, {-20, -30}};
  for (const Case &c : cases) EXPECT_EQ(nicestep(c.x), c.step) << c.x;
}

TEST(Numbers, StepPercentMovesToTheNextMultiple)
{
  struct Case {
    // The result is the next multiple of the step's size in the step's direction, clamped to
    // 0..100 and also stored: 47 by 10 gives 50, 50 by 10 gives 60, 150 by 10 gives 100, and 3 by
    // INT_MAX gives 100 without overflow.
    int percent, step, result;
  } cases[] = {
      {47, 10, 50},  {50, 10, 60},   {95, 10, 100},  {47, -10, 40},  {40, -10, 30},  {5, -10, 0},
      {100, 10, 100}, {0, -10, 0},   {47, 0, 47},    {150, 10, 100}, {-20, 10, 0},   {-20, -10, 0},
      {99, -5, 95},  {3, INT_MIN, 0}, {3, INT_MAX, 100}, {INT_MAX, 5, 100}, {INT_MIN, -5, 0}, {0, 5, 5},
  };
  for (const Case &c : cases) {
    int p = c.percent;
    EXPECT_EQ(steppercent(&p, c.step), c.result) << c.percent << " by " << c.step;
    EXPECT_EQ(p, c.result) << "not stored";
  }
  // Every start 0..100 with every step -50..50: a start on a multiple moves a whole step, any
  // other lands on a multiple, or 100, less than one step away.
  for (int start = 0; start <= 100; start++)
    for (int step = -50; step <= 50; step++) {
      int p = start;
      int r = steppercent(&p, step);
      ASSERT_TRUE(r >= 0 && r <= 100) << start << " by " << step;
      int s = abs(step);
      if (step == 0) {
        EXPECT_EQ(r, start);
      } else if (start % s == 0) {
        EXPECT_EQ(r, step > 0 ? std::min(start + s, 100) : std::max(start - s, 0)) << start << " by " << step;
      } else {
        EXPECT_EQ(r % s == 0 || r == 100, true) << start << " by " << step;
        EXPECT_LT(abs(r - start), s);
      }
    }
  EXPECT_EQ(steppercent(nullptr, 5), 0);
}

TEST(Numbers, SmallConversions)
{
  struct {
    double x, clamped;
  } clamps[] = {{2, 1}, {-2, -1}, {0.0005, 0}, {-0.0009, 0}, {0.001, 0.001}, {0.5, 0.5}, {1, 1}};
  for (auto &c : clamps) EXPECT_EQ(clampunit(c.x), c.clamped) << c.x;

  struct {
    double x;
    // Rounding past 255 gives -1, yet 1e12 and -1e12 give INT_MAX and INT_MIN and NaN gives 0, so
    // the result is not always a byte or -1.
    int byte;
  } bytes[] = {{0.4, 0}, {0.5, 1}, {254.6, 255}, {255.4, 255}, {255.5, -1}, {256.2, -1},
               {-0.7, 0}, {1e12, INT_MAX}, {-1e12, INT_MIN}, {NAN, 0}};
  for (auto &c : bytes) EXPECT_EQ(floattobyte(c.x), c.byte) << c.x;
}

TEST(Numbers, ContrastCurve)
{
  // Inputs clamp to 0..1; a b of 1 or more is a hard step at 0.5, a b of -1 or less a flat 0.5,
  // and a b near 0 leaves the input as it is.
  EXPECT_EQ(contrastcurve(-0.1, 0.5), 0);
  EXPECT_EQ(contrastcurve(1.2, 0.5), 1);
  EXPECT_EQ(contrastcurve(0.49, 1), 0);
  EXPECT_EQ(contrastcurve(0.5, 1), 1);
  EXPECT_EQ(contrastcurve(0.2, 3), 0);
  EXPECT_EQ(contrastcurve(0.2, -1), 0.5);
  EXPECT_EQ(contrastcurve(0.9, -7), 0.5);
  EXPECT_EQ(contrastcurve(0.3, 0.0005), 0.3);
  // b = 0.5: k = 0.75, so the odds are cubed: 0.25 has odds 1/3, giving 1/28.
  EXPECT_DOUBLE_EQ(contrastcurve(0.25, 0.5), 1.0 / 28);
  EXPECT_DOUBLE_EQ(contrastcurve(0.5, 0.5), 0.5);
  for (double b : {-0.8, -0.3, 0.2, 0.7})
    for (double a = 0.05; a < 1; a += 0.1) EXPECT_NEAR(contrastcurve(1 - a, b), 1 - contrastcurve(a, b), 1e-12);
}

TEST(Numbers, LinearCongruentialSteps)
{
  // Each call sets seed to seed * 1664525 + 1, wrapping at 32 bits, even when range is zero or
  // negative and 0 is returned; from seed 1 the new seed is 1664526 and the result for range 100
  // is 65.
  uint32_t seed = 1;
  EXPECT_EQ(lcgnext(100, &seed), 65);
  EXPECT_EQ(seed, 1664526u);
  seed = 0xFFFFFFFFu;  // wraps
  EXPECT_EQ(lcgnext(1000, &seed), 846);
  seed = 5;
  EXPECT_EQ(lcgnext(0, &seed), 0);  // no range: no division by zero
  EXPECT_EQ(seed, 5u * 1664525u + 1u);
  EXPECT_EQ(lcgnext(-3, &seed), 0);
}

TEST(Numbers, DayNumberCountsFromYearOne)
{
  // Days are counted with 1 January of year 1 as 0 and Gregorian leap years (2000 has 29 February,
  // 1900 does not); months outside 1..12 and too large a year give BAD.
  struct Case {
    int y, m, d, days;
  } cases[] = {
      {1, 1, 1, 0},             {1970, 1, 1, 719162},     {2000, 3, 1, 730179},  {2000, 2, 29, 730178},
      {1900, 3, 1, 693654},     {1900, 2, 28, 693653},    {2020, 5, 1, 737545},  {9999, 12, 31, 3652058},
      {2024, 12, 31, 739250},   {1600, 3, 1, 584082},
      {2020, 0, 1, BAD},        {2020, 13, 1, BAD},       {2020, -5, 1, BAD},    {2147483647, 12, 31, BAD},
  };
  for (const Case &c : cases) EXPECT_EQ(daynumber(c.y, c.m, c.d), c.days) << c.y << "-" << c.m << "-" << c.d;
  // The day before the first of each month is the last of the previous one.
  const int lengths[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // With 2024's month lengths this checks every month boundary, 29 February included.
  for (int m = 2; m <= 12; m++) EXPECT_EQ(daynumber(2024, m, 1), daynumber(2024, m - 1, lengths[m - 2]) + 1) << m;
}

}  // namespace
