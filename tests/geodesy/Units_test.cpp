/*
 * Tests unit ranking and formatting: how rankings are read from a settings file, how they are
 * toggled and saved, and how distances, elevations and speeds are formatted in metric, statute and
 * nautical units. SetUp gives each test its own Persistent record in a scratch directory named
 * after the test, so no two tests share a settings file. Tests write the [AppBase] section first
 * with writeSettings, then build Units from it with makeUnits. Afterwards they read saved keys
 * back with get. TearDown frees the record, clears diag and fails on any change in kqxmalloced().
 */
#include "geodesy/Units.h"

#include <gtest/gtest.h>

#include <string.h>

#include <regex>
#include <string>
#include <vector>

#include "foundation/memory.h"
#include "foundation/switches.h"
#include "geodesy_support.h"

namespace {

using geotest::take;

using orbtest::hostPath;

class UnitsTest : public testing::Test {
protected:
  uint64_t before = kqxmalloced();
  Persistent *settings = NULL;
  void SetUp() override
  {
    std::string dir =
        orbtest::scratchDir(std::string("Units_") + testing::UnitTest::GetInstance()->current_test_info()->name());
    // The record must exist before writeSettings can reach its path, so a NULL here stops the test
    // early.
    settings = makePersistent(NULL, dir.c_str(), "Orbelund");
    ASSERT_NE(settings, nullptr);
  }
  void TearDown() override
  {
    freePersistent(settings);
    // Some tests turn diag on to capture trace lines; resetting it here keeps later tests quiet.
    diag = 0;
    EXPECT_EQ(kqxmalloced(), before) << "Units leaked";
  }
  void writeSettings(const std::string &appBase)
  {
    // The section header and CRLF line ends are written by hand, so each case's text must also use
    // CRLF between keys.
    ASSERT_TRUE(orbtest::writeFile(hostPath(settings->path), "[AppBase]\r\n" + appBase));
  }
  std::string get(const char *key)
  {
    // The buffer starts empty, so a key that getPersistent does not fill reads as the empty
    // string.
    char buffer[32] = "";
    getPersistent(settings, "AppBase", key, buffer, sizeof buffer);
    return buffer;
  }
};

// The display order as "Name:rank" words.
std::string order(const Units *u)
{
  std::string s;
  for (int i = 0; i < 3; i++) {
    if (i) s += " ";
    // Only the first three letters of each name are used, so an order reads like "Met:1 Sta:0
    // Nau:0". A rank of 0 marks a system that is switched off.
    s += std::string(u->entry[i].name).substr(0, 3) + ":" + std::to_string(u->entry[i].rank);
  }
  return s;
}

TEST_F(UnitsTest, RankingFromTheSettings)
{
  const struct {
    const char *file;
    const char *order;
  } cases[] = {
      {"Metric=2\r\nStatute=1\r\nNautical=\r\n", "Sta:1 Met:2 Nau:0"},
      {"Metric=3\r\nStatute=3\r\nNautical=3\r\n", "Met:1 Sta:2 Nau:3"},
      {"", "Met:1 Sta:0 Nau:0"},
      {"Metric=0\r\nStatute=0\r\nNautical=0\r\n", "Met:1 Sta:0 Nau:0"},
      {"Metric=7\r\nStatute=7\r\nNautical=7\r\n", "Met:1 Sta:0 Nau:0"},
      {"Nautical=1\r\n", "Nau:1 Met:0 Sta:0"},
      // Duplicates keep the order Metric, Statute, Nautical (a selection
      // sort by swapping would put Statute before Metric here).
      {"Metric=2\r\nStatute=2\r\nNautical=1\r\n", "Nau:1 Met:2 Sta:3"},
      {"Metric=3\r\nNautical=3\r\n", "Met:1 Nau:2 Sta:0"},
      {"Metric=3\r\nStatute=1\r\n", "Sta:1 Met:2 Nau:0"},  // gaps closed
      // Only plain whole numbers count: anything else is off.
      {"Metric=2abc\r\nStatute=0x2\r\nNautical= 3 \r\n", "Nau:1 Met:0 Sta:0"},
      {"Metric=-1\r\nStatute=--2\r\nNautical=nan\r\n", "Met:1 Sta:0 Nau:0"},
      {"Metric=99999999999999999999\r\nStatute=2.0\r\nNautical=+2\r\n", "Nau:1 Met:0 Sta:0"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    writeSettings(c.file);
    Units *u = makeUnits(NULL, settings);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(order(u), c.order);
    freeUnits(u);
  }
  // No settings at all (a NULL record) is the same as an empty file.
  Units *u = makeUnits(NULL, NULL);
  EXPECT_EQ(order(u), "Met:1 Sta:0 Nau:0");
  freeUnits(u);
  // freeUnits must accept NULL without harm.
  freeUnits(NULL);
}

TEST_F(UnitsTest, TogglingAndSaving)
{
  writeSettings("Metric=1\r\nStatute=2\r\n");
  Units *u = makeUnits(NULL, settings);
  // Toggling position 1 switches off the system shown first. The systems still on move up, and
  // each call returns a rank.
  EXPECT_EQ(toggleRankedUnit(u, 1), 0);
  EXPECT_EQ(order(u), "Sta:1 Nau:0 Met:0");
  // Switching off the only system on switches on the one that moved up.
  EXPECT_EQ(toggleRankedUnit(u, 1), 0);
  EXPECT_EQ(order(u), "Nau:1 Met:0 Sta:0");
  EXPECT_EQ(toggleRankedUnit(u, 3), 2);
  EXPECT_EQ(order(u), "Nau:1 Sta:2 Met:0");
  EXPECT_EQ(toggleRankedUnit(u, 3), 3);
  EXPECT_EQ(order(u), "Nau:1 Sta:2 Met:3");
  EXPECT_EQ(toggleRankedUnit(u, 2), 0);
  EXPECT_EQ(order(u), "Nau:1 Met:2 Sta:0");
  diag = 1;
  // A position beyond 3 is handled like position 1, and the diag line shows the rank used.
  std::string out = orbtest::captureOutput([&] { EXPECT_EQ(toggleRankedUnit(u, 9), 0); });  // 9 counts as 1
  EXPECT_EQ(out, "  rank=1 ru.rank=1\n");
  diag = 0;
  EXPECT_EQ(order(u), "Met:1 Sta:0 Nau:0");

  RankedUnit r = {};
  EXPECT_EQ(getRankedUnit(&r, u, 1), &r);
  EXPECT_EQ(r.unit, UNIT_METRIC);
  EXPECT_EQ(r.rank, 1);
  EXPECT_STREQ(r.name, "Metric");
  // As with toggling, a position outside 1..3 selects the first entry.
  getRankedUnit(&r, u, 0);  // any other position counts as 1
  EXPECT_EQ(r.unit, UNIT_METRIC);
  getRankedUnit(&r, u, 3);
  EXPECT_STREQ(r.name, "Nautical");

  toggleRankedUnit(u, 3);  // Nautical on, after Metric
  EXPECT_EQ(saveUnits(u), 0);
  EXPECT_EQ(get("Metric"), "1");
  EXPECT_EQ(get("Statute"), "0");
  // Saving writes each system's current rank as plain text, with 0 for a system that is off.
  EXPECT_EQ(get("Nautical"), "2");
  freeUnits(u);
  u = makeUnits(NULL, settings);  // what was saved reads back the same
  EXPECT_EQ(order(u), "Met:1 Nau:2 Sta:0");
  // Unit 7 is not one of the three systems, so saveUnits reports it on the console.
  u->entry[2].unit = 7;
  out = orbtest::captureOutput([&] { saveUnits(u); });
  EXPECT_EQ(out, "Units unexpected unit: 7\n");
  freeUnits(u);
}

TEST_F(UnitsTest, FormattingAtEveryThreshold)
{
  const struct {
    String *(*format)(double, int);
    double metres;
    int kind;
    const char *text;
  } cases[] = {
      {formatMetricString, 999.4, 0, "999 m"},
      {formatMetricString, 999.5, 0, "1.0 km"},
      {formatMetricString, 1234, 0, "1.2 km"},
      {formatMetricString, 2010, 0, "2 km"},
      {formatMetricString, 2060, 0, "2.1 km"},  // a tenth shown from 0.05 up
      {formatMetricString, 1960, 0, "2.0 km"},
      {formatMetricString, 99940, 0, "99.9 km"},
      {formatMetricString, 100000, 0, "100 km"},
      {formatMetricString, 150000, 0, "150 km"},
      {formatMetricString, 12.4, 1, "+12 m"},
      {formatMetricString, -3.6, 1, "-4 m"},
      {formatMetricString, 10, 2, "36.0 kph"},
      {formatStatuteString, 1600, 0, "1750 yd"},
      {formatStatuteString, 1608.4, 0, "1759 yd"},
      {formatStatuteString, 1608.9, 0, "1.0 mi"},  // 1759.5 yd and up is miles
      {formatStatuteString, 1610, 0, "1 mi"},
      {formatStatuteString, 1690, 0, "1.1 mi"},
      {formatStatuteString, 160934, 0, "100.0 mi"},  // 99.99998 mi
      {formatStatuteString, 160935, 0, "100 mi"},
      {formatStatuteString, 12.4, 1, "+41 feet"},
      {formatStatuteString, 10, 2, "22.4 mph"},
      {formatNauticalString, 5, 0, "0 NM"},
      {formatNauticalString, 9.25, 0, "0 NM"},
      {formatNauticalString, 9.3, 0, "0.01 NM"},  // 0.005 NM and up shows hundredths
      {formatNauticalString, 500, 0, "0.27 NM"},
      {formatNauticalString, 185.3, 0, "0.1 NM"},  // a whole tenth shows one digit
      {formatNauticalString, 1853, 0, "1 NM"},
      {formatNauticalString, 1852, 0, "1.00 NM"},  // the factor is a hair below 1/1852
      {formatNauticalString, 2778, 0, "1.5 NM"},
      {formatNauticalString, 185210, 0, "100 NM"},
      {formatNauticalString, 185100, 0, "99.9 NM"},
      {formatNauticalString, 12.4, 1, "+41 feet"},
      {formatNauticalString, 10, 2, "19.4 kts"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.metres << " kind " << c.kind);
    EXPECT_EQ(take(c.format(c.metres, c.kind)), c.text);
  }
  for (auto f : {formatMetricString, formatStatuteString, formatNauticalString}) {
    // Kinds outside 0..2 give no text rather than a guess.
    EXPECT_EQ(f(1, 3), nullptr);
    EXPECT_EQ(f(1, -1), nullptr);
  }
}

TEST_F(UnitsTest, AllEnabledSystemsInOneText)
{
  writeSettings("Metric=1\r\nStatute=2\r\n");
  Units *u = makeUnits(NULL, settings);
  // Enabled systems are joined with ", " in rank order.
  EXPECT_EQ(take(formatUnitsString(u, 12.4, QUANTITY_ELEVATION)), "+12 m, +41 feet");
  toggleRankedUnit(u, 3);
  EXPECT_EQ(take(formatUnitsString(u, 10, QUANTITY_SPEED)), "36.0 kph, 22.4 mph, 19.4 kts");
  EXPECT_EQ(formatUnitsString(u, 10, 3), nullptr);
  // Never more than 60 characters, however long the numbers, and never a
  // number cut short: a quantity that does not fit whole is left out.
  struct Long {
    double metres;
    int kind;
    size_t parts;
  } longs[] = {
      {1e20, QUANTITY_ELEVATION, 2},  // 24 and 27 characters; the third would pass 60
      {1e40, QUANTITY_ELEVATION, 1},
      {1e300, QUANTITY_DISTANCE, 0},
      {1e15, QUANTITY_SPEED, 2},
  };
  for (const Long &l : longs) {
    std::string text = take(formatUnitsString(u, l.metres, l.kind));
    SCOPED_TRACE(text);
    EXPECT_LE(text.size(), 60u);
    std::vector<std::string> parts;
    // The text is split on ", ". Empty text gives zero parts, and the last part runs to the end of
    // the string.
    for (size_t at = 0; !text.empty() && at != std::string::npos;) {
      size_t comma = text.find(", ", at);
      parts.push_back(text.substr(at, comma == std::string::npos ? comma : comma - at));
      at = comma == std::string::npos ? comma : comma + 2;
    }
    EXPECT_EQ(parts.size(), l.parts);
    for (const std::string &part : parts)
      EXPECT_TRUE(std::regex_match(part, std::regex("[+-]?[0-9]+(\\.[0-9])? (m|feet|kph|mph|kts)"))) << part;
  }
  toggleRankedUnit(u, 1);
  EXPECT_EQ(take(formatUnitsString(u, 2000, QUANTITY_DISTANCE)), "1.2 mi, 1.1 NM");
  // An unknown unit in the first entry makes the whole call return NULL and print a diag line.
  u->entry[0].unit = 5;
  diag = 1;
  std::string out = orbtest::captureOutput([&] { EXPECT_EQ(formatUnitsString(u, 1, 0), nullptr); });
  EXPECT_EQ(out, "formatUnitsString bad units: 5\n");
  freeUnits(u);
}

}  // namespace
