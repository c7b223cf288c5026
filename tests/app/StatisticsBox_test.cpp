// The statistics box's texts for a table of marks and display settings.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/AppBase.h"
#include "app/MapView.h"
#include "app/StatisticsBox.h"
#include "apptest.h"
#include "foundation/String.h"
#include "maps/Elevations.h"
#include "marks/Area.h"
#include "marks/GPX.h"
#include "marks/Properties.h"
#include "marks/Route.h"
#include "marks/Sprite.h"
#include "marks/Track.h"
#include "marks/Waypt.h"

namespace {

using apptest::TestApp;
using apptest::TestAppOptions;

TestAppOptions noGlobe()
{
  TestAppOptions o;
  o.globe = false;
  return o;
}

std::string take(String *s)
{
  std::string text = s ? s->text : "(null)";
  freeString(s);
  return text;
}

std::string line(const StatTexts &t, int id)
{
  const char *s = findStatText(&t, id);
  return s ? s : "(none)";
}

void setText(String **slot, const char *text)
{
  freeString(*slot);
  *slot = text ? makeStringc(text) : NULL;
}

const LatLon nowhere = {NAN, NAN};

}  // namespace

TEST(StatisticsBox, PositionWithAndWithoutTime)
{
  TestApp t("StatPositionTime", noGlobe());
  ASSERT_NE(t.app, nullptr);
  t.app->DegreesDec = 6;
  const LatLon p = {12.345678, -98.765432};
  struct Case {
    const char *time;
    const char *text;
  } cases[] = {
      {NULL, "12.345678 -98.765432"},
      {"", "12.345678 -98.765432"},
      {"2015-06-01T10:00:00Z", "12.345678 -98.765432 at 2015-06-01 10:00:00Z"},
      {"T", "12.345678 -98.765432 at T"},  // short: nothing read past its end
      {"2015-06-01", "12.345678 -98.765432 at 2015-06-01"},
  };
  for (const Case &c : cases) {
    String *time = c.time ? makeStringc(c.time) : NULL;
    EXPECT_EQ(c.text, take(formatStatPositionTime(t.app, p, time))) << (c.time ? c.time : "NULL");
    freeString(time);
  }
}

// Each edge is one coordinate in the user's format; in UTM (where a single
// edge has no UTM form) in degrees, never half of a UTM reference.
TEST(StatisticsBox, EdgesFormattedOnTheirOwn)
{
  TestApp t("StatEdges", noGlobe());
  ASSERT_NE(t.app, nullptr);
  struct Case {
    uint32_t format;
    double value;
    int latitude;
    const char *text;
  } cases[] = {
      {5, 12.345678, 1, "12.34568"},   {5, -98.765432, 0, "-98.76543"}, {6, 12.345678, 1, "12.345678"},
      {2, 12.345678, 1, "12.345678"},  {2, -98.765432, 0, "-98.765432"},
      {0, 12.5, 1, "N12\xC2\xBA" "30'00.0\""}, {0, -98.5, 0, "W98\xC2\xBA" "30'00.0\""},
      {1, -12.5, 1, "S12\xC2\xBA" "30.000"},
  };
  for (const Case &c : cases) {
    t.app->DegreesDec = c.format;
    EXPECT_EQ(c.text, take(formatStatEdge(t.app, c.value, c.latitude))) << c.format << " " << c.value;
  }
}

TEST(StatisticsBox, WaypointLines)
{
  TestApp t("StatWaypoint", noGlobe());
  ASSERT_NE(t.app, nullptr);
  t.app->DegreesDec = 6;
  Waypt *w = castWaypt(addAppSprite(t.app, SPRITE_WAYPOINT));
  ASSERT_NE(w, nullptr);
  setWayptLatLon(w, LatLon{12.345678, -98.765432});
  StatTexts texts;
  // No name, time, elevation or heading.
  ASSERT_EQ(0, fillStatTexts(t.app, NULL, &w->sprite, NULL, nowhere, nowhere, &texts));
  EXPECT_EQ("", line(texts, 11));
  EXPECT_EQ("12.345678 -98.765432", line(texts, 27));
  EXPECT_EQ("[unknown]", line(texts, 31));
  EXPECT_EQ("[unknown]", line(texts, 33));
  freeStatTexts(&texts);

  setText(&w->properties->name, "Camp");
  setText(&w->properties->time, "2015-06-01T10:00:00Z");
  w->properties->ele = 1234;
  w->properties->heading = 89.6;
  ASSERT_EQ(0, fillStatTexts(t.app, NULL, &w->sprite, NULL, nowhere, nowhere, &texts));
  EXPECT_EQ("Camp", line(texts, 11));
  EXPECT_EQ("12.345678 -98.765432 at 2015-06-01 10:00:00Z", line(texts, 27));
  EXPECT_EQ("+1234 m", line(texts, 31));
  EXPECT_EQ("90", line(texts, 33));
  freeStatTexts(&texts);
}

TEST(StatisticsBox, AreaCornersAndEdges)
{
  TestApp t("StatArea", noGlobe());
  ASSERT_NE(t.app, nullptr);
  Area *a = castArea(addAppSprite(t.app, SPRITE_AREA));
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(0, setAreaBounds(a, LatLon{12.345678, -98.765432}, LatLon{13.5, -97.25}));
  setText(&a->properties->name, "Lake");
  const struct {
    uint32_t format;
    const char *sw, *ne, *south, *west, *north, *east;
  } cases[] = {
      {5, "12.34568 -98.76543", "13.50000 -97.25000", "12.34568", "-98.76543", "13.50000", "-97.25000"},
      {0, "N12\xC2\xBA" "20'44.4\" W98\xC2\xBA" "45'55.5\"", "N13\xC2\xBA" "30'00.0\" W97\xC2\xBA" "15'00.0\"", "N12\xC2\xBA" "20'44.4\"",
       "W98\xC2\xBA" "45'55.5\"", "N13\xC2\xBA" "30'00.0\"", "W97\xC2\xBA" "15'00.0\""},
      // UTM: the corners as references, each edge alone in degrees.
      {2, NULL, NULL, "12.345678", "-98.765432", "13.500000", "-97.250000"},
  };
  for (const auto &c : cases) {
    t.app->DegreesDec = c.format;
    StatTexts texts;
    ASSERT_EQ(0, fillStatTexts(t.app, NULL, &a->sprite, NULL, nowhere, nowhere, &texts));
    EXPECT_EQ("Lake", line(texts, 11));
    if (c.sw) {
      EXPECT_EQ(c.sw, line(texts, 51)) << c.format;
      EXPECT_EQ(c.ne, line(texts, 53)) << c.format;
    } else {
      EXPECT_NE(line(texts, 51), line(texts, 53));
      EXPECT_EQ(std::string::npos, line(texts, 51).find("(none)"));
    }
    EXPECT_EQ(c.south, line(texts, 47)) << c.format;
    EXPECT_EQ(c.west, line(texts, 49)) << c.format;
    EXPECT_EQ(c.north, line(texts, 43)) << c.format;
    EXPECT_EQ(c.east, line(texts, 45)) << c.format;
    freeStatTexts(&texts);
  }
}

// The size in pels at the view's zoom, width first. Worked out by hand from
// the Web-Mercator formulas (at zoom 10, x = 2^18 (lon + 180) / 360 and
// y = 2^18 (1 + ln tan(pi/4 + lat/2) / pi) / 2 counted from the south;
// columns are floored, rows rounded): the west and east edges lie at x =
// 131072.3 and 131711.3, the south and north edges at y = 150000.3 and
// 150479.3, so 640 x 480. At zoom 9 the halves: x 65536.15 to 65855.65 (320
// columns), y 75000.15 to 75239.65 (rows 75000 to 75240, 241); at zoom 11
// the doubles: x 262144.6 to 263422.6 (1279), y 300000.6 to 300958.6 (959).
TEST(StatisticsBox, AreaSizeAtTheViewsZoom)
{
  TestApp t("StatAreaSize", noGlobe());
  ASSERT_NE(t.app, nullptr);
  MapView *view = makeMapView(t.app);
  ASSERT_NE(view, nullptr);
  addAppView(t.app, view);
  for (int type : {SPRITE_AREA, SPRITE_IMAGE}) {
    Area *a = castArea(addAppSprite(t.app, type));
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(0, setAreaBounds(a, LatLon{25.1456575547, 0.0004119873}, LatLon{25.7396631760, 0.8779449463}));
    const struct {
      int zoom;
      const char *size;
    } cases[] = {{10, "640 x 480"}, {9, "320 x 241"}, {11, "1279 x 959"}};
    for (const auto &c : cases) {
      view->zoom = c.zoom;
      StatTexts texts;
      ASSERT_EQ(0, fillStatTexts(t.app, view, &a->sprite, NULL, nowhere, nowhere, &texts));
      EXPECT_EQ(c.size, line(texts, 41)) << type << " zoom " << c.zoom;
      freeStatTexts(&texts);
    }
  }
  onMapViewClose(view);
}

TEST(StatisticsBox, ScaleLines)
{
  TestApp t("StatScale", noGlobe());
  ASSERT_NE(t.app, nullptr);
  Sprite *scale = getAppScale(t.app);
  ASSERT_NE(scale, nullptr);
  Properties *p = getSpriteProperties(scale);
  ASSERT_NE(p, nullptr);
  setText(&p->name, "Bar");
  p->offsetX = 12;
  p->offsetY = -7;
  p->target = 23;
  StatTexts texts;
  ASSERT_EQ(0, fillStatTexts(t.app, NULL, scale, NULL, nowhere, nowhere, &texts));
  EXPECT_EQ("Bar", line(texts, 11));
  EXPECT_EQ("12, -7", line(texts, 81));
  EXPECT_EQ("23%", line(texts, 83));
  freeStatTexts(&texts);
}

// Lengths are great-circle sums on the program's sphere (radius 6378137 m),
// worked out with GeographicLib's GeodSolve:
//   GeodSolve -e 6378137 0 -p 6 -i <<< "10 20 10.004 20.003"      -> 553.566984 m
//   GeodSolve -e 6378137 0 -p 6 -i <<< "10.004 20.003 10.006 20"  -> 397.152438 m
// so the route is 950.719 m long, shown as 951 m.
TEST(StatisticsBox, RouteWithAndWithoutPoint)
{
  TestApp t("StatRoute", noGlobe());
  ASSERT_NE(t.app, nullptr);
  t.app->DegreesDec = 5;
  Route *r = castRoute(addAppSprite(t.app, SPRITE_ROUTE));
  ASSERT_NE(r, nullptr);
  setText(&r->properties->name, "Loop");
  Waypt *a = insertRouteWaypt(r, NULL, LatLon{10, 20});
  Waypt *b = insertRouteWaypt(r, a, LatLon{10.004, 20.003});
  Waypt *c = insertRouteWaypt(r, b, LatLon{10.006, 20});
  ASSERT_TRUE(a && b && c);
  ASSERT_EQ(a->next, b);
  setText(&b->properties->name, "Mid");
  setText(&c->properties->time, "2015-06-01T10:00:00Z");
  const struct {
    Waypt *point;
    const char *name, *position;
  } cases[] = {
      {b, "Mid", "10.00400 20.00300"},
      {a, "", "10.00000 20.00000"},
      {c, "", "10.00600 20.00000 at 2015-06-01 10:00:00Z"},
      {NULL, "[between waypoints]", "1.00000 2.00000"},  // where the menu was opened
  };
  for (const auto &k : cases) {
    StatTexts texts;
    ASSERT_EQ(0, fillStatTexts(t.app, NULL, &r->sprite, k.point, LatLon{1, 2}, LatLon{3, 4}, &texts));
    EXPECT_EQ("Loop", line(texts, 11));
    EXPECT_EQ("951 m", line(texts, 13));
    EXPECT_EQ("10.00000 20.00000", line(texts, 23));
    EXPECT_EQ("10.00600 20.00000 at 2015-06-01 10:00:00Z", line(texts, 25));
    EXPECT_EQ(k.name, line(texts, 21)) << k.position;
    EXPECT_EQ(k.position, line(texts, 27));
    freeStatTexts(&texts);
  }
}

// ---- Tracks ----

namespace {

// A track read from GPX text (the points of one or more <trkseg>).
Track *loadTrack(TestApp &t, const char *name, const std::string &segments)
{
  std::string path = apptest::programPath(t.folder, std::string(name) + ".gpx");
  std::string text = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"t\" "
                     "xmlns=\"http://www.topografix.com/GPX/1/1\" xmlns:orbelund=\"https://orbelund.example/x\">\n"
                     "<trk><name>" + std::string(name) + "</name>\n" + segments + "</trk>\n</gpx>\n";
  EXPECT_TRUE(orbtest::writeFile(orbtest::hostPath(path), text));
  GPX *gpx = NULL;
  String *message = NULL;
  int rc = addAppGPX(t.app, path.c_str(), &gpx, &message);
  EXPECT_EQ(rc, 0) << (message ? message->text : "");
  freeString(message);
  for (Sprite *s = t.app->markFirst; s; s = s->next)
    if (s->type == SPRITE_TRACK && getTrackName(castTrack(s)) && strcmp(getTrackName(castTrack(s))->text, name) == 0)
      return castTrack(s);
  return NULL;
}

std::string trkpt(double lat, double lon, const char *time, const char *more = "")
{
  char head[80];
  snprintf(head, sizeof head, "<trkpt lat=\"%.10f\" lon=\"%.10f\">", lat, lon);
  std::string s = head;
  if (time) s += std::string("<time>2015-06-01T") + time + "Z</time>";
  return s + more + "</trkpt>\n";
}

// The lines of a track's figures and of its point nearest the mouse: length,
// total time, moving time, average speed and the point's speed.
std::vector<std::string> figureLines(AppBase *app, Track *track, LatLon mouse)
{
  StatTexts texts;
  EXPECT_EQ(0, fillStatTexts(app, NULL, &track->sprite, NULL, LatLon{1, 2}, mouse, &texts));
  std::vector<std::string> lines;
  for (int id : {13, 61, 63, 65, 29}) lines.push_back(line(texts, id));
  freeStatTexts(&texts);
  return lines;
}

}  // namespace

// Lengths worked out with GeodSolve on the program's sphere:
//   GeodSolve -e 6378137 0 -p 6 -i <<< "10 20 10.003 20"          -> 333.958472 m
//   GeodSolve -e 6378137 0 -p 6 -i <<< "10.003 20 10.003 20.004"  -> 438.509141 m
// The walk: 334 m in 60 s (20.0 kph), 438.5 m in 90 s (17.5 kph), then 120 s
// at rest; a second segment far away, 30 s later, whose gap is no leg.
// Length 772.468 m, total time 270 + 30 = 300 s, moving time 150 s, average
// moving speed 772.468 / 150 m/s = 18.5 kph.
TEST(StatisticsBox, TrackFiguresAndTheNearestPoint)
{
  TestApp t("StatTrack", noGlobe());
  ASSERT_NE(t.app, nullptr);
  t.app->DegreesDec = 5;
  Track *tr = loadTrack(t, "Walk",
                        "<trkseg>\n" + trkpt(10, 20, "10:00:00", "<ele>100</ele><extensions><orbelund:heading>45"
                                                                   "</orbelund:heading></extensions>") +
                            trkpt(10.003, 20, "10:01:00", "<ele>105.4</ele>") + trkpt(10.003, 20.004, "10:02:30") +
                            trkpt(10.003, 20.004, "10:04:30") + "</trkseg>\n<trkseg>\n" +
                            trkpt(10.1, 20.1, "10:05:00") + "</trkseg>\n");
  ASSERT_NE(tr, nullptr);
  const struct {
    LatLon mouse;
    const char *point, *speed, *elevation, *heading;
  } cases[] = {
      {{10.0001, 20}, "10.00000 20.00000 at 2015-06-01 10:00:00Z", "20.0 kph", "+100 m", "45"},
      {{10.0029, 20.0001}, "10.00300 20.00000 at 2015-06-01 10:01:00Z", "17.5 kph", "+105 m", "[unknown]"},
      // Two points at one place: the first; at rest, so no speed line.
      {{10.003, 20.0041}, "10.00300 20.00400 at 2015-06-01 10:02:30Z", "(none)", "[unknown]", "[unknown]"},
      {{10.09, 20.09}, "10.10000 20.10000 at 2015-06-01 10:05:00Z", "(none)", "[unknown]", "[unknown]"},
  };
  for (const auto &c : cases) {
    StatTexts texts;
    ASSERT_EQ(0, fillStatTexts(t.app, NULL, &tr->sprite, NULL, LatLon{1, 2}, c.mouse, &texts));
    EXPECT_EQ("Walk", line(texts, 11));
    EXPECT_EQ("772 m", line(texts, 13));
    EXPECT_EQ("10.00000 20.00000 at 2015-06-01 10:00:00Z", line(texts, 23));
    EXPECT_EQ("10.10000 20.10000 at 2015-06-01 10:05:00Z", line(texts, 25));
    EXPECT_EQ("5:00 m:s", line(texts, 61));
    EXPECT_EQ("2:30 m:s", line(texts, 63));
    EXPECT_EQ("18.5 kph", line(texts, 65));
    EXPECT_EQ(c.point, line(texts, 27));
    EXPECT_EQ(c.speed, line(texts, 29)) << c.point;
    EXPECT_EQ(c.elevation, line(texts, 31)) << c.point;
    EXPECT_EQ(c.heading, line(texts, 33)) << c.point;
    freeStatTexts(&texts);
  }
}

// Where the moving time is nothing (no times, times that do not advance or
// advance by no more than a logger's noise, a track at rest), there is no
// average speed to show: never a figure.
TEST(StatisticsBox, TracksWithoutAMovingTimeHaveNoSpeed)
{
  TestApp t("StatTrackNoTime", noGlobe());
  ASSERT_NE(t.app, nullptr);
  t.app->DegreesDec = 5;
  const struct {
    const char *name;
    std::string points;
    const char *length, *total;
  } cases[] = {
      {"Still", trkpt(10, 20, "10:00:00") + trkpt(10, 20, "10:02:00"), "0 m", "2:00 m:s"},
      {"Stuck", trkpt(10, 20, "10:00:00") + trkpt(10.003, 20, "10:00:00") + trkpt(10.003, 20.004, "10:00:00"),
       "772 m", "0.0 s"},
      {"Timeless", trkpt(10, 20, NULL) + trkpt(10.003, 20, NULL), "334 m", "0.0 s"},
      // A logger's noise: times apart by fractions of a millisecond.
      {"Blurred",
       trkpt(10, 20, "10:00:00.2073437") + trkpt(10.003, 20, "10:00:00.2078") + trkpt(10.003, 20.004, "10:00:00.2081"),
       "772 m", "0.0 s"},
  };
  for (const auto &c : cases) {
    Track *tr = loadTrack(t, c.name, "<trkseg>\n" + c.points + "</trkseg>\n");
    ASSERT_NE(tr, nullptr) << c.name;
    // The point's leg has no speed either.
    EXPECT_EQ(figureLines(t.app, tr, LatLon{10, 20}),
              (std::vector<std::string>{c.length, c.total, "0.0 s", "[unknown]", "(none)"}))
        << c.name;
  }
}

namespace {

// Points 2 m apart going north from 10 N 20 E, each `tick` 100 ns units after
// the one before, from `first` 100 ns units after 10:00:00.
std::string stepsNorth(int points, long long tick, long long first = 0)
{
  // 2 m in degrees on the program's sphere (radius 6378137 m).
  const double step = 2 / 6378137.0 * 180 / 3.14159265358979323846;
  std::string text;
  for (int i = 0; i < points; i++) {
    long long t = first + tick * i;
    char time[40];
    snprintf(time, sizeof time, "10:%02lld:%02lld.%07lld", t / 600000000, t / 10000000 % 60, t % 10000000);
    text += trkpt(10 + step * i, 20, time);
  }
  return text;
}

}  // namespace

// 600 points 2 m apart: 1198 m over 599 legs, worked out by hand. Legs of a
// fast logger (10 Hz: 59.9 s at 20 m/s, 72 kph; 5 Hz: 119.8 s at 36 kph; a
// phone's 0.994 s: 595.4 s at 2.012 m/s) move; times a logger's noise apart
// (100 ns, 0.3 ms) are one instant, with no speed anywhere.
TEST(StatisticsBox, FastLoggersTracksHaveTheirSpeed)
{
  TestApp t("StatTrackFast", noGlobe());
  ASSERT_NE(t.app, nullptr);
  t.app->DegreesDec = 5;
  const struct {
    const char *name;
    long long tick;  // 100 ns units
    const char *total, *moving, *average, *speed;
  } cases[] = {
      {"Instant", 0, "0.0 s", "0.0 s", "[unknown]", "(none)"},
      {"Ticks", 1, "0.0 s", "0.0 s", "[unknown]", "(none)"},
      {"Jitter", 3000, "0.2 s", "0.0 s", "[unknown]", "(none)"},
      {"TenHertz", 1000000, "59 s", "59 s", "72.0 kph", "72.0 kph"},
      {"FiveHertz", 2000000, "1:59 m:s", "1:59 m:s", "36.0 kph", "36.0 kph"},
      {"Phone", 9940000, "9:55 m:s", "9:55 m:s", "7.2 kph", "7.2 kph"},
      {"OneHertz", 10000000, "9:59 m:s", "9:59 m:s", "7.2 kph", "7.2 kph"},
  };
  for (const auto &c : cases) {
    Track *tr = loadTrack(t, c.name, "<trkseg>\n" + stepsNorth(600, c.tick) + "</trkseg>\n");
    ASSERT_NE(tr, nullptr) << c.name;
    // The speed is the first point's leg.
    EXPECT_EQ(figureLines(t.app, tr, LatLon{10, 20}),
              (std::vector<std::string>{"1.2 km", c.total, c.moving, c.average, c.speed}))
        << c.name;
  }
}

// A converter's file: 184 points a walker's 2 m apart whose times all fall
// within 18.3 microseconds, 100 ns apart. Where the stored time steps by its
// few microseconds, the leg is noise all the same: no point shows a speed,
// and the track has no moving time and no average speed.
TEST(StatisticsBox, PointsTimed100NanosecondsApartShowNoSpeed)
{
  TestApp t("StatTrackTicks", noGlobe());
  ASSERT_NE(t.app, nullptr);
  t.app->DegreesDec = 5;
  Track *tr = loadTrack(t, "Ticks", "<trkseg>\n" + stepsNorth(184, 1, 2073437) + "</trkseg>\n");
  ASSERT_NE(tr, nullptr);
  const double step = 2 / 6378137.0 * 180 / 3.14159265358979323846;
  for (int i = 0; i < 184; i++)
    EXPECT_EQ(figureLines(t.app, tr, LatLon{10 + step * i, 20}),
              (std::vector<std::string>{"366 m", "0.0 s", "0.0 s", "[unknown]", "(none)"}))
        << "point " << i;
}

TEST(StatisticsBox, TemplatesAndCopyButtons)
{
  EXPECT_STREQ("statdlgpo", getStatTemplate(SPRITE_WAYPOINT));
  EXPECT_STREQ("statdlgba", getStatTemplate(SPRITE_BACKGROUND));
  EXPECT_EQ(NULL, getStatTemplate(SPRITE_TRACKSEG));
  EXPECT_EQ(11, getStatCopyText(10));
  EXPECT_EQ(34, getStatCopyText(33));
  EXPECT_EQ(35, getStatCopyText(34));
  EXPECT_EQ(-1, getStatCopyText(999));
  EXPECT_EQ(-1, getStatCopyText(11));
}

// The map's details: its name, levels, the view's zoom and the corners of
// its data (the whole world for the test Globe: the far edges of the last
// column and row are 180 E and 85.05113 N, not a pel short of them), and the
// position and elevation where the menu was opened.
TEST(StatisticsBox, BackgroundMapLines)
{
  TestApp t("StatBackground");
  ASSERT_NE(t.app, nullptr);
  // One elevation cell, 1234 m everywhere, under 1.5 N 2.5 E.
  char name[16], sheet[16];
  getElevationCellName(1, 2, name, sheet);
  std::string folder = orbtest::hostPath(apptest::programPath(t.folder, std::string("elevation3\\") + sheet));
  std::filesystem::create_directories(folder);
  std::string cell((size_t)ELEV_FILE_BYTES, '\0');
  for (size_t i = 0; i < cell.size(); i += 2) {
    cell[i] = (char)(1234 >> 8);
    cell[i + 1] = (char)(1234 & 0xFF);
  }
  ASSERT_TRUE(orbtest::writeFile(folder + "/" + name + ".hgt", cell));
  MapView *view = makeMapView(t.app);
  ASSERT_NE(view, nullptr);
  addAppView(t.app, view);
  ASSERT_EQ(APP_MAP_GLOBE_NONE_SAVED, initMapView(view));
  ASSERT_EQ(0, setMapViewLatLon(view, LatLon{1, 2}, 3));
  const struct {
    uint32_t format;
    LatLon press;
    const char *position, *elevation, *sw, *ne;
  } cases[] = {
      {5, {1.5, 2.5}, "1.50000 2.50000", "+1234 m", "-85.05113 -180.00000", "85.05113 180.00000"},
      {5, {-30, -60}, "-30.00000 -60.00000", "[unknown]", "-85.05113 -180.00000", "85.05113 180.00000"},
      {0, {1.5, 2.5}, "N1\xC2\xBA" "30'00.0\" E2\xC2\xBA" "30'00.0\"", "+1234 m", "S85\xC2\xBA" "03'04.0\" W180\xC2\xBA" "00'00.0\"",
       "N85\xC2\xBA" "03'04.0\" E180\xC2\xBA" "00'00.0\""},
  };
  for (const auto &c : cases) {
    t.app->DegreesDec = c.format;
    StatTexts texts;
    ASSERT_EQ(0, fillStatTexts(t.app, view, getAppBackground(t.app), NULL, c.press, nowhere, &texts));
    EXPECT_EQ("Globe", line(texts, 11));
    EXPECT_EQ("0 through 2", line(texts, 71));
    EXPECT_EQ("3", line(texts, 73));
    EXPECT_EQ(c.position, line(texts, 27));
    EXPECT_EQ(c.elevation, line(texts, 31)) << c.position;
    EXPECT_EQ(c.sw, line(texts, 34));
    EXPECT_EQ(c.ne, line(texts, 35));
    freeStatTexts(&texts);
  }
  onMapViewClose(view);
}
