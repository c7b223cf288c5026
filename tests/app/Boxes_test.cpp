// The boxes' decisions: what a typed text parses to and which lines, colours
// and buttons follow; the ratio applied and stored; the opacity steps.
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "app/Boxes.h"
#include "app/MapView.h"
#include "geodesy/UTM.h"
#include "gtest/gtest.h"

TEST(BoxTrace, WholeParametersInBoundedLine)
{
  char line[BOX_TRACE_SIZE];
  formatBoxTrace(line, 0x0111, 0x12345678u, 0x9u);
  EXPECT_STREQ("MsgD WM_COMMAND [12345678 00000009]", line);
  // Wide parameters are printed whole, never cut to their low half.
  formatBoxTrace(line, 0x0111, 0x123456789abcdef0ull, 0xffffffffffffffffull);
  EXPECT_STREQ("MsgD WM_COMMAND [123456789abcdef0 ffffffffffffffff]", line);
  EXPECT_LT(strlen(line), (size_t)BOX_TRACE_SIZE);
}

TEST(GotoBox, TextsByParseResult)
{
  const char *const DEGREES = "Read as degrees (latitude, then longitude):";
  const char *const UTM = "Read as UTM (zone, band, easting, northing):";
  struct Case {
    const char *text;
    int rc;
    const char *prompt, *error;
  } cases[] = {
      {"", GOTO_EMPTY, "Please enter or modify Location coordinates", ""},
      {"  ", POS_EMPTY, "Please enter or modify Location coordinates", ""},
      {"43.5 -3.6", 0, "", ""},
      {"N43\xBA" "30'00.0\" W3\xBA" "36'00.0\"", 0, "", ""},
      {"43.5", POS_LAT_ONLY, DEGREES, "Good latitude; please add a valid longitude"},
      {"95 10", POS_LAT_RANGE, DEGREES, "Latitude is out of range"},
      {"10 190", POS_LON_RANGE, DEGREES, "Longitude is out of range"},
      {"x10 10", POS_LAT_FORMAT, DEGREES, "Latitude format is not valid"},
      {"10 x", POS_LON_FORMAT, DEGREES, "Longitude format is not valid"},
      {"30U 500000 5500000", 0, "", ""},
      {"61U 500000 5500000", UTM_BAD_ZONE, UTM, "UTM zone is not 1 through 60"},
      {"30U 500000 5500000x", UTM_BAD_NORTHING, UTM, "UTM northing is not a number"},
      // Degrees with blanks and hemisphere letters are never read as UTM; a
      // text a zone may begin still is, and its refusal says so.
      {"N43 30.5 W3 36", 0, "", ""},
      {"N43 30.5 W3 36 x", POS_TRAILING, "", "Please remove the trailing characters"},
      // Hemisphere letters in front: degrees, in however many words.
      {"N 47\xC2\xB0 22.123 E 008\xC2\xB0 32.456", 0, "", ""},
      {"N 43 30.5 W 3 36", 0, "", ""},
      {"N43 30 15 W3 36", 0, "", ""},
      {"N 43 30.5 W 3 36 x", POS_TRAILING, "", "Please remove the trailing characters"},
      {" N 47 22.123 E 008 32.456", 0, "", ""},  // pasted with a blank in front
      {"30 T 453312 4797966 x", POS_TRAILING, "", "Please remove the trailing characters"},
      {"43 30.5 W3 36", UTM_BAD_BAND, UTM, "UTM band character is not valid"},
  };
  for (const Case &c : cases) {
    LatLon p = {0, 0};
    int rc = parseGotoLocation(c.text, &p);
    EXPECT_EQ(c.rc, rc) << c.text;
    EXPECT_STREQ(c.prompt, getGotoPrompt(rc)) << c.text;
    EXPECT_STREQ(c.error, getGotoError(rc)) << c.text;
  }
  LatLon p = {0, 0};
  ASSERT_EQ(0, parseGotoLocation("N43\xBA" "30'00.0\" W3\xBA" "36'00.0\"", &p));
  EXPECT_NEAR(43.5, p.lat, 1e-9);
  EXPECT_NEAR(-3.6, p.lon, 1e-9);
  // The forms of receivers and cache listings go to their place (worked by
  // hand: 47 + 22.123/60 = 47.3687167, 8 + 32.456/60 = 8.5409333).
  const struct {
    const char *text;
    double lat, lon;
  } places[] = {
      {"N 47\xC2\xB0 22.123 E 008\xC2\xB0 32.456", 47.3687166667, 8.5409333333},
      {"N 43 30.5 W 3 36", 43.5083333333, -3.6},
      {"N43 30 15 W3 36", 43.5041666667, -3.6},
      {"S 33 51 54 E 151 12 36", -33.865, 151.21},
      {" N 47 22.123 E 008 32.456", 47.3687166667, 8.5409333333},
      {"\t N 43 30.5 W 3 36", 43.5083333333, -3.6},
  };
  for (const auto &place : places) {
    p = {0, 0};
    ASSERT_EQ(0, parseGotoLocation(place.text, &p)) << place.text;
    EXPECT_NEAR(place.lat, p.lat, 1e-9) << place.text;
    EXPECT_NEAR(place.lon, p.lon, 1e-9) << place.text;
  }
  ASSERT_EQ(0, parseGotoLocation("30U 500000 5500000", &p));
  EXPECT_NEAR(-3.0, p.lon, 1e-6);
  EXPECT_NEAR(49.65, p.lat, 0.01);
}

// The edit holds at most what it can hand back: a longer text is refused
// whole, never cut into a good position.
TEST(GotoBox, LongTextRefusedNotCut)
{
  std::string text = "43.5 -3.6";
  text += std::string(GOTO_EDIT_LIMIT - text.size(), ' ');
  LatLon p = {0, 0};
  EXPECT_EQ(0, parseGotoLocation(text.c_str(), &p));
  text += "x";
  p = {1, 1};
  EXPECT_EQ(GOTO_TOO_LONG, parseGotoLocation(text.c_str(), &p));
  EXPECT_EQ(1, p.lat);
  EXPECT_STRNE("", getGotoError(GOTO_TOO_LONG));
}

// The examples under the location edit are typed as they stand: each must
// parse, and to the place it names. The place: N 43 30.5', W 3 36' worked by
// hand (43.508333, -3.6); the UTM reference is GeoConvert's for it
// ("30n 451500 4817442" reads back as 43.508336033 -3.600000366).
TEST(GotoBox, EveryExampleShownParsesToItsPlace)
{
  char line[GOTO_EXAMPLES_SIZE];
  std::string shown = formatGotoExamples(line, sizeof line);
  ASSERT_EQ(0u, shown.find("e.g. ")) << shown;
  std::vector<std::string> examples;
  for (size_t from = 5;;) {
    size_t to = shown.find(" or ", from);
    examples.push_back(shown.substr(from, to == std::string::npos ? std::string::npos : to - from));
    if (to == std::string::npos) break;
    from = to + 4;
  }
  EXPECT_EQ((size_t)GOTO_EXAMPLE_COUNT, examples.size()) << shown;
  for (const std::string &example : examples) {
    LatLon p = {0, 0};
    EXPECT_EQ(0, parseGotoLocation(example.c_str(), &p)) << "'" << example << "'";
    EXPECT_NEAR(43.5 + 0.5 / 60, p.lat, 1e-5) << example;
    EXPECT_NEAR(-3.6, p.lon, 1e-5) << example;
  }
  // A small line buffer is filled as far as it goes, never overrun.
  char small[12];
  formatGotoExamples(small, sizeof small);
  EXPECT_EQ(std::string(small), shown.substr(0, sizeof small - 1));
}

TEST(GotoBox, GuidanceAndNames)
{
  GotoGuidance g = getGotoGuidance(1, 1);
  EXPECT_STREQ("Good coordinates: press Enter or click Done to go there;", g.line11);
  EXPECT_STREQ("the name will be used to create a Waypoint there", g.line12);
  EXPECT_STREQ("This name will be used to create a Waypoint when Done", g.line13);
  g = getGotoGuidance(1, 0);
  EXPECT_STREQ("specify a name to also create a Waypoint there", g.line12);
  EXPECT_STREQ("Add a name to create a Waypoint when Done", g.line13);
  g = getGotoGuidance(0, 1);
  EXPECT_EQ(NULL, g.line11);
  EXPECT_STREQ("(The name is only used if good coordinates)", g.line13);
  EXPECT_FALSE(isGotoName(""));
  EXPECT_FALSE(isGotoName(" \t\r\n"));
  EXPECT_FALSE(isGotoName(NULL));
  EXPECT_TRUE(isGotoName("  Camp "));
}

TEST(RatiBox, ValuesReadStrictly)
{
  struct Case {
    const char *text;
    double edit;     // what the edit's value is (NaN: not a number)
    double setting;  // what a stored value reads as
  } cases[] = {
      {"16", 16, 16},          {" 9 ", 9, 9},         {"2.5", 2.5, NAN},       {"0", 0, NAN},
      {"-3", -3, NAN},         {"inf", NAN, NAN},     {"nan", NAN, NAN},       {"1e999", NAN, NAN},
      {"0x10", NAN, NAN},      {"16x", NAN, NAN},     {"", NAN, NAN},          {"32767", 32767, 32767},
      {"32768", 32768, NAN},   {"1e3", 1000, NAN},
  };
  for (const auto &c : cases) {
    double e = readRatiValue(c.text), s = readRatiSetting(c.text);
    if (isnan(c.edit)) EXPECT_TRUE(isnan(e)) << c.text;
    else EXPECT_EQ(c.edit, e) << c.text;
    if (isnan(c.setting)) EXPECT_TRUE(isnan(s)) << c.text;
    else EXPECT_EQ(c.setting, s) << c.text;
  }
}

TEST(RatiBox, MessagesAndStoring)
{
  struct Case {
    double x, y;
    const char *message;
    int good;
  } cases[] = {
      // The window takes no shape beyond 1000 : 1 either way, so the box
      // refuses it rather than let Apply do nothing.
      {1000, 1, "X and Y values are both good", 1},
      {1001, 1, "X : Y must lie between 1 : 1000 and 1000 : 1", 0},
      {32767, 1, "X : Y must lie between 1 : 1000 and 1000 : 1", 0},
      {3, 3001, "X : Y must lie between 1 : 1000 and 1000 : 1", 0},
      {3, 3000, "X and Y values are both good", 1},
      {NAN, 9, "X value is not a number", 0},
      {2.5, 9, "X value must be a positive whole number up to 32767", 0},
      {0, 9, "X value must be a positive whole number up to 32767", 0},
      {16, NAN, "Y value is not a number", 0},
      {16, -9, "Y value must be a positive whole number up to 32767", 0},
      {16, 40000, "Y value must be a positive whole number up to 32767", 0},
      {16, 9, "X and Y values are both good", 1},
  };
  for (const auto &c : cases) {
    int good = -1;
    EXPECT_STREQ(c.message, getRatiMessage(c.x, c.y, 1, &good)) << c.x << ":" << c.y;
    EXPECT_EQ(c.good, good);
  }
  // Before anything is typed (both edits empty) the prompt stays.
  int good = -1;
  EXPECT_STREQ(RATI_PROMPT, getRatiMessage(NAN, NAN, 0, &good));
  EXPECT_EQ(0, good);
  EXPECT_STREQ("Please enter new view aspect ratio values, as required", RATI_PROMPT);
}

TEST(RatiBox, ShownWithoutRounding)
{
  char text[RATI_TEXT_SIZE];
  EXPECT_STREQ("", formatRatiValue(text, NAN));
  EXPECT_STREQ("16", formatRatiValue(text, 16));
  EXPECT_STREQ("1234567", formatRatiValue(text, 1234567));
  EXPECT_STREQ("2.5", formatRatiValue(text, 2.5));
  char line[100];
  formatRatiCurrent(line, sizeof line, 3, 2, 3, 2);
  EXPECT_STREQ("Current aspect ratio is  3 : 2\n", line);
  formatRatiCurrent(line, sizeof line, 16, 9, 3, 2);
  EXPECT_STREQ("Current aspect ratio is  16 : 9  [initial ratio 3 : 2]\n", line);
}

TEST(RatiBox, AppliedOnlyAsWholeRatiosInLowestTerms)
{
  struct Case {
    double x, y;
    int rc, rx, ry;
  } cases[] = {
      {16, 9, 0, 16, 9},     {32, 18, 0, 16, 9},    {20000, 10000, 0, 2, 1}, {32767, 16383, 0, 32767, 16383},
      {40000, 20000, -1, 0, 0}, {2.5, 1, -1, 0, 0}, {0, 1, -1, 0, 0},       {NAN, 1, -1, 0, 0},
      {1, 1, 0, 1, 1},       {2000, 2, 0, 1000, 1}, {1001, 1, -1, 0, 0},    {1, 1001, -1, 0, 0},
  };
  for (const auto &c : cases) {
    int rx = 0, ry = 0;
    EXPECT_EQ(c.rc, getRatiApply(c.x, c.y, &rx, &ry)) << c.x << ":" << c.y;
    EXPECT_EQ(c.rx, rx);
    EXPECT_EQ(c.ry, ry);
  }
}

TEST(RatiBox, Buttons)
{
  struct Case {
    double x, y;
    int cx, cy, ix, iy;
    int apply, done, reset, save;
  } cases[] = {
      {NAN, NAN, 3, 2, 3, 2, 0, 0, 1, 1},  // opened with nothing stored
      {16, 9, 3, 2, 3, 2, 1, 1, 1, 0},     // a new ratio: apply, no save yet
      {32, 18, 16, 9, 3, 2, 0, 1, 1, 1},   // already the window's ratio: save
      {6, 4, 3, 2, 3, 2, 0, 1, 0, 1},      // the initial ratio: nothing to reset
      {2.5, 9, 3, 2, 3, 2, 0, 0, 1, 1},    // not whole: neither applied nor done
      {1001, 1, 3, 2, 3, 2, 0, 0, 1, 1},   // a shape the window cannot take: the same
  };
  for (const auto &c : cases) {
    RatiButtons b = getRatiButtons(c.x, c.y, c.cx, c.cy, c.ix, c.iy);
    EXPECT_EQ(c.apply, b.apply) << c.x << ":" << c.y;
    EXPECT_EQ(c.done, b.done) << c.x << ":" << c.y;
    EXPECT_EQ(c.reset, b.reset) << c.x << ":" << c.y;
    EXPECT_EQ(c.save, b.save) << c.x << ":" << c.y;
  }
}

TEST(RatiBox, CanvasTakesExactRatio)
{
  struct Case {
    int w, h, rx, ry, maxW, maxH, nw, nh;
  } cases[] = {
      {1200, 800, 16, 9, 0, 0, 1296, 729},       // same area, exact 16:9
      {1200, 800, 16, 9, 1000, 0, 992, 558},     // narrower screen
      {1200, 800, 32767, 1, 2000, 0, 32767, 1},  // never below one pel each way
      {1, 1, 1, 32767, 100, 100, 1, 32767},      // k is at least 1
      {40000, 40000, 3, 2, 0, 0, 48987, 32658},  // large areas without overflow
  };
  for (const auto &c : cases) {
    int nw = 0, nh = 0;
    ASSERT_EQ(0, fitRatiCanvas(c.w, c.h, c.rx, c.ry, c.maxW, c.maxH, &nw, &nh));
    EXPECT_EQ(c.nw, nw) << c.rx << ":" << c.ry;
    EXPECT_EQ(c.nh, nh) << c.rx << ":" << c.ry;
    EXPECT_EQ((int64_t)nw * c.ry, (int64_t)nh * c.rx);
  }
  int nw, nh;
  EXPECT_EQ(-1, fitRatiCanvas(100, 100, 0, 1, 0, 0, &nw, &nh));
}

TEST(TranspaBox, Steps)
{
  struct Case {
    int opacity, code, thumb, changed, after;
  } cases[] = {
      {92, TRANSPA_LINE_LEFT, 0, 1, 95},  {95, TRANSPA_LINE_LEFT, 0, 1, 100},
      {100, TRANSPA_LINE_LEFT, 0, 1, 100}, {47, TRANSPA_LINE_RIGHT, 0, 1, 45},
      {5, TRANSPA_LINE_RIGHT, 0, 1, 0},   {0, TRANSPA_LINE_RIGHT, 0, 1, 0},
      {50, TRANSPA_THUMB_TRACK, 30, 1, 70}, {50, TRANSPA_THUMB_TRACK, 130, 1, 0},
      {50, TRANSPA_PAGE_LEFT, 0, 0, 50},  {50, TRANSPA_PAGE_RIGHT, 0, 0, 50},
      {50, TRANSPA_THUMB_POSITION, 10, 0, 50}, {50, TRANSPA_END_SCROLL, 0, 0, 50},
  };
  for (const auto &c : cases) {
    int o = c.opacity;
    EXPECT_EQ(c.changed, scrollTranspa(&o, c.code, c.thumb)) << c.opacity << " code " << c.code;
    EXPECT_EQ(c.after, o) << c.opacity << " code " << c.code;
  }
  char label[TRANSPA_LABEL_SIZE];
  EXPECT_STREQ("5%", formatTranspaLabel(label, 95));
  EXPECT_STREQ("0%", formatTranspaLabel(label, 100));
  EXPECT_STREQ("100%", formatTranspaLabel(label, 0));
}

TEST(TranspaBox, SlidersTemplatesAndReset)
{
  MapView view;
  memset(&view, 0, sizeof view);
  int dummy[3];
  view.maps[0] = (TiledMap *)&dummy[0];
  EXPECT_STREQ("transpadlg1", getTranspaTemplate(&view));
  view.maps[1] = (TiledMap *)&dummy[1];
  EXPECT_STREQ("transpadlg2", getTranspaTemplate(&view));
  view.maps[2] = (TiledMap *)&dummy[2];
  EXPECT_STREQ("transpadlg3", getTranspaTemplate(&view));

  const int bars[] = {22, 32, 42, 52, 62};
  for (int i = 0; i < 5; i++) EXPECT_EQ(i, findTranspaSlider(bars[i]));
  EXPECT_EQ(-1, findTranspaSlider(23));
  EXPECT_EQ(-1, findTranspaSlider(0));

  for (int i = 0; i < 5; i++) setTranspaOpacity(&view, i, 10 + i);
  EXPECT_EQ(12, (int)view.opacityMap[2]);
  EXPECT_EQ(14, view.opacityStatus);
  setTranspaOpacity(&view, 3, 140);
  EXPECT_EQ(100, getTranspaOpacity(&view, 3));
  resetTranspaOpacities(&view);
  const int defaults[] = {100, 50, 50, 100, 80};
  for (int i = 0; i < 5; i++) EXPECT_EQ(defaults[i], getTranspaOpacity(&view, i)) << i;
}

// A box asked for again is shown whatever hid it: its minimised map window
// is restored first (the box went with it), a minimised box is restored, a
// hidden box is shown; a box in sight needs nothing before it is activated.
TEST(BoxRaise, WhatHidesTheBoxIsUndone)
{
  const struct {
    const char *what;
    BoxSight sight;
    int steps;
  } cases[] = {
      {"in sight", {0, 0, 1}, 0},
      {"hidden with its minimised map window", {1, 0, 0}, BOX_RESTORE_OWNER | BOX_SHOW},
      {"minimised itself", {0, 1, 1}, BOX_RESTORE_BOX},
      {"hidden, its window shown", {0, 0, 0}, BOX_SHOW},
      {"minimised, its window too", {1, 1, 0}, BOX_RESTORE_OWNER | BOX_RESTORE_BOX | BOX_SHOW},
  };
  for (const auto &c : cases) EXPECT_EQ(planBoxRaise(c.sight), c.steps) << c.what;
}
