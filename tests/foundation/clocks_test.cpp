/*
 * Checks the timing helpers from foundation/clocks.h: countermicros turning a tick count and its
 * frequency into microseconds, the wall and performance second clocks against the system time and
 * a real sleep, and the line printtiming prints for a measured span. The tests share no state, and
 * only the second one depends on real time passing.
 */
#include "foundation/clocks.h"

#include <gtest/gtest.h>
#include <math.h>
#include <time.h>

#include <chrono>
#include <thread>

#include "support/testsupport.h"

namespace {

TEST(Clocks, CounterMicrosNeverOverflow)
{
  struct Case {
    uint64_t counter, frequency, micros;
  } cases[] = {
      {0, 10000000, 0},
      {10000000, 10000000, 1000000},
      {123, 1000, 123000},
      {10, 3, 3333333},  // the remainder's share is truncated to whole microseconds
      {UINT64_MAX, 10000000, 1844674407370955161u},  // counter * 10^6 would wrap
      {UINT64_MAX, 1000000000, 18446744073709551u},
      {12345, 0, 0},
  };
  // Worked case: 10 ticks at 3 per second is 3 whole seconds with 1 tick left, and 1 * 10^6 / 3
  // adds 333333, giving 3333333. A zero frequency yields 0 rather than a division fault.
  for (const Case &c : cases) EXPECT_EQ(countermicros(c.counter, c.frequency), c.micros) << c.counter << "/" << c.frequency;
}

TEST(Clocks, SecondsClocksAgreeWithTheSystemAndAdvance)
{
  double wall = timeseconds();
  double now = (double)time(NULL);
  // time() truncates to whole seconds and is read a moment later, so a two-second margin absorbs
  // both.
  EXPECT_NEAR(wall, now, 2.0);
  MilliTime m;
  getmillitime(&m);
  EXPECT_GE(m.millis, 0);
  EXPECT_LE(m.millis, 999);

  double a = perfseconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  double b = perfseconds();
  // The lower bound sits below the 30 ms slept, leaving room for clock granularity.
  EXPECT_GE(b - a, 0.025);
  EXPECT_LT(b - a, 5.0);
  // Microsecond resolution: two readings a moment apart are not rounded to
  // whole milliseconds.
  bool finer = false;
  // Up to five readings are tried, because one reading can land on a whole millisecond by chance.
  for (int i = 0; i < 5 && !finer; i++) {
    double t = perfseconds() * 1000;
    finer = t != floor(t);
  }
  EXPECT_TRUE(finer) << "looks like millisecond resolution";
}

TEST(Clocks, PrintTimingPerRepetition)
{
  // 10.900 s to 12.100 s is 1,200,000 us, and over 4 repetitions each gets 300,000 us.
  MilliTime start = {10, 900}, end = {12, 100};  // 1.2 s apart, across a second boundary
  std::string out = orbtest::captureOutput([&] { printtiming("draw", &start, &end, 4); });
  EXPECT_EQ(out, "  draw            300000.000us [4]\n");
  // Zero repetitions prints the whole span instead of dividing by zero.
  out = orbtest::captureOutput([&] { printtiming("none", &start, &end, 0); });
  EXPECT_EQ(out, "  none            1200000.000us [0]\n");
}

}  // namespace
