/*
 * Tests of AppBase text formatting and of settings kept under the [AppBase] key: durations,
 * latitude and longitude for each DegreesDec code, the Colours list as read and saved, and the
 * last-used file paths. Each test except the durations builds a TestApp without the globe and,
 * where needed, with settings text, then checks results through the getters or through the stored
 * key text from t.get.
 */
#include <gtest/gtest.h>

#include <math.h>

#include <string>

#include "app/AppBase.h"
#include "apptest.h"
#include "foundation/String.h"

namespace {

using apptest::TestApp;
using apptest::TestAppOptions;

// The settings text defaults to empty, so the app starts from its defaults.
TestAppOptions noGlobe(const std::string &ini = "")
{
  TestAppOptions o;
  o.globe = false;
  o.ini = ini;
  return o;
}

// A NULL result becomes "(null)", so a failed format shows up as a text mismatch rather than a
// null dereference.
std::string take(String *s)
{
  std::string text = s ? s->text : "(null)";
  freeString(s);
  return text;
}

// Under ten seconds one decimal is kept, so 9.99 rounds up to "10.0 s" while 59.9 shows whole
// seconds as "59 s". 1897344000 is exactly 21960 days of 86400 s, the longest span still spelt
// out; half a second more gives "more than 60 years".
TEST(AppBaseFormat, Durations)
{
  struct Case {
    double seconds;
    const char *text;
  } cases[] = {
      {9.5, "9.5 s"},
      {0, "0.0 s"},
      {9.99, "10.0 s"},
      {59.9, "59 s"},
      {60, "1:00 m:s"},
      {3599, "59:59 m:s"},
      {3600, "1:00:00 h:m:s"},
      {86399, "23:59:59 h:m:s"},
      {86400, "1 days, 0:00:00 h:m:s"},
      {1897344000.0, "21960 days, 0:00:00 h:m:s"},
      {1897344000.5, "more than 60 years"},
      {NAN, "nan s"},
  };
  // The app argument is NULL: durations are formatted without any AppBase.
  for (const Case &c : cases) EXPECT_EQ(take(formatAppDuration(NULL, c.seconds)), c.text) << c.seconds;
}

TEST(AppBaseFormat, PositionFormats)
{
  TestApp t("AppBaseFormatLatLon", noGlobe());
  ASSERT_NE(t.app, nullptr);
  struct Case {
    uint32_t code;
    bool text;
  } cases[] = {{0, true}, {1, true}, {2, true}, {3, false}, {4, false}, {5, true}, {6, true}, {7, true}, {8, false}};
  // Codes 3, 4 and 8 yield NULL; every other code up to 7 yields text.
  for (const Case &c : cases) {
    t.app->DegreesDec = c.code;
    String *s = formatAppLatLon(t.app, LatLon{12.345678, -98.765432});
    EXPECT_EQ(s != NULL, c.text) << c.code;
    freeString(s);
  }
  // Code 6 gives six decimals with a single space between latitude and longitude.
  t.app->DegreesDec = 6;
  EXPECT_EQ(take(formatAppLatLon(t.app, LatLon{12.345678, -98.765432})), "12.345678 -98.765432");
}

// Reading stops at the first word that is not a whole number, so "1 2 x 4" drops the 4, and a
// fraction or an out-of-range number ends the list before anything is kept. "-1" reads as
// 0xFFFFFFFF.
TEST(AppBaseFormat, ColoursReadStopAtJunk)
{
  struct Case {
    const char *text;
    uint32_t first, second, third;
  } cases[] = {
      {"255 65280", 0x0000FF, 0x00FF00, 0},
      {"1 2 x 4", 1, 2, 0},
      {"7 -1 9", 7, 0xFFFFFFFF, 9},
      {"", 0, 0, 0},
      {"1.5 2", 0, 0, 0},
      {"99999999999 3", 0, 0, 0},
  };
  for (const Case &c : cases) {
    TestApp t("AppBaseColours", noGlobe(std::string("[AppBase]\r\nColours=") + c.text + "\r\n"));
    ASSERT_NE(t.app, nullptr);
    uint32_t colours[16];
    getAppColours(t.app, colours);
    EXPECT_EQ(colours[0], c.first) << c.text;
    EXPECT_EQ(colours[1], c.second) << c.text;
    EXPECT_EQ(colours[2], c.third) << c.text;
    // Slots past the last colour read are zero.
    for (int i = 3; i < 16; i++) EXPECT_EQ(colours[i], 0u);
  }
}

TEST(AppBaseFormat, ColoursSaveLeavesOutWhite)
{
  TestApp t("AppBaseColoursSave", noGlobe("[AppBase]\r\nColours=5\r\n"));
  ASSERT_NE(t.app, nullptr);
  uint32_t colours[16];
  for (uint32_t &c : colours) c = 0xFFFFFF;
  EXPECT_EQ(saveAppColours(t.app, colours), 0);
  EXPECT_EQ(t.get("AppBase", "Colours"), "5");  // all white: left as it was
  colours[0] = 0xFF;
  colours[2] = 0x123456;
  EXPECT_EQ(saveAppColours(t.app, colours), 0);
  // White entries are left out of the saved list; 0x123456 is written in decimal as 1193046.
  EXPECT_EQ(t.get("AppBase", "Colours"), "255 1193046");
  uint32_t back[16];
  getAppColours(t.app, back);
  EXPECT_EQ(back[0], 0xFFu);
  EXPECT_EQ(back[1], 0x123456u);  // the white between them leaves no gap
}

// Colours with a transparency byte are saved as negative numbers: 16 of the
// longest ("-2147483648") must fit and read back whole.
TEST(AppBaseFormat, ColoursWithHighBytesRoundTrip)
{
  TestApp t("AppBaseColoursHigh", noGlobe());
  ASSERT_NE(t.app, nullptr);
  struct Case {
    const char *what;
    uint32_t colours[16];
  } cases[] = {
      {"all of the longest", {0x80000000, 0x80000000, 0x80000000, 0x80000000, 0x80000000, 0x80000000, 0x80000000,
                              0x80000000, 0x80000000, 0x80000000, 0x80000000, 0x80000000, 0x80000000, 0x80000000,
                              0x80000000, 0x80000000}},
      {"mixed", {0xFFFFFFFF, 0x80FF0000, 0x7FFFFFFF, 0xFFFFFF, 0x80000001, 0, 0xC0000000, 0x12345678, 0x80000000,
                 0xFF000000, 0x8000FFFF, 0xFEDCBA98, 0x80000000, 0x80000000, 0x80000000, 0x80000000}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(saveAppColours(t.app, c.colours), 0) << c.what;
    uint32_t back[16];
    getAppColours(t.app, back);
    int j = 0;
    // j counts only the colours expected back, because white ones are skipped on saving and the
    // list closes up.
    for (int i = 0; i < 16; i++) {
      if (c.colours[i] == 0xFFFFFF) continue;
      EXPECT_EQ(back[j], c.colours[i]) << c.what << " colour " << i;
      j++;
    }
    for (; j < 16; j++) EXPECT_EQ(back[j], 0u) << c.what;
  }
  // Sixteen of the longest numbers with single spaces make a 191-character value.
  std::string longest = "-2147483648";
  for (int i = 1; i < 16; i++) longest += " -2147483648";
  EXPECT_EQ(saveAppColours(t.app, cases[0].colours), 0);
  EXPECT_EQ(t.get("AppBase", "Colours"), longest);
}

TEST(AppBaseFormat, LastFiles)
{
  TestApp t("AppBaseLastFiles", noGlobe());
  ASSERT_NE(t.app, nullptr);
  struct Pair {
    int (*save)(AppBase *, const char *);
    String *(*get)(AppBase *);
    const char *key;
  } pairs[] = {
      {saveAppGPXLastLoad, getAppGPXLastLoad, "GPXLastLoad"}, {saveAppGPXLastSave, getAppGPXLastSave, "GPXLastSave"},
      {saveAppIconLast, getAppIconLast, "IconLast"},          {saveAppImageLoad, getAppImageLoad, "ImageLoad"},
      {saveAppImageSave, getAppImageSave, "ImageSave"},
  };
  // Each key starts unset, takes a path with spaces and dots, reads it back unchanged, and is
  // cleared again by saving NULL.
  for (const Pair &p : pairs) {
    EXPECT_EQ(p.get(t.app), nullptr) << p.key;
    EXPECT_EQ(p.save(t.app, "C:\\Some Folder 1.0\\file.gpx"), 0);
    EXPECT_EQ(take(p.get(t.app)), "C:\\Some Folder 1.0\\file.gpx") << p.key;
    EXPECT_EQ(p.save(t.app, NULL), 0);
    EXPECT_EQ(p.get(t.app), nullptr) << p.key;
  }
}

}  // namespace
