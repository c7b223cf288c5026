// The statistics box's texts for a table of marks and display settings.
#include <gtest/gtest.h>

#include <math.h>

#include <string>

#include "app/AppBase.h"
#include "app/MapView.h"
#include "app/StatisticsBox.h"
#include "apptest.h"
#include "foundation/String.h"
#include "marks/Area.h"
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
      {0, 12.5, 1, "N12\xBA" "30'00.0\""}, {0, -98.5, 0, "W98\xBA" "30'00.0\""},
      {1, -12.5, 1, "S12\xBA" "30.000"},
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
  EXPECT_NE(std::string::npos, line(texts, 31).find("1234")) << line(texts, 31);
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
  const struct {
    uint32_t format;
    const char *sw, *south, *west, *north, *east;
  } cases[] = {
      {5, "12.34568 -98.76543", "12.34568", "-98.76543", "13.50000", "-97.25000"},
      {2, NULL, "12.345678", "-98.765432", "13.500000", "-97.250000"},
  };
  for (const auto &c : cases) {
    t.app->DegreesDec = c.format;
    StatTexts texts;
    ASSERT_EQ(0, fillStatTexts(t.app, NULL, &a->sprite, NULL, nowhere, nowhere, &texts));
    EXPECT_EQ("", line(texts, 11));
    EXPECT_NE(std::string::npos, line(texts, 41).find(" x ")) << line(texts, 41);
    if (c.sw) {
      EXPECT_EQ(c.sw, line(texts, 51));
    }
    EXPECT_EQ(c.south, line(texts, 47)) << c.format;
    EXPECT_EQ(c.west, line(texts, 49)) << c.format;
    EXPECT_EQ(c.north, line(texts, 43)) << c.format;
    EXPECT_EQ(c.east, line(texts, 45)) << c.format;
    freeStatTexts(&texts);
  }
}

TEST(StatisticsBox, RouteWithAndWithoutPoint)
{
  TestApp t("StatRoute", noGlobe());
  ASSERT_NE(t.app, nullptr);
  t.app->DegreesDec = 5;
  Route *r = castRoute(addAppSprite(t.app, SPRITE_ROUTE));
  ASSERT_NE(r, nullptr);
  Waypt *a = addRouteWaypt(r, LatLon{10, 20});
  Waypt *b = addRouteWaypt(r, LatLon{10.5, 20.5});
  ASSERT_TRUE(a && b);
  setText(&b->properties->name, "End");
  StatTexts texts;
  ASSERT_EQ(0, fillStatTexts(t.app, NULL, &r->sprite, b, LatLon{1, 2}, nowhere, &texts));
  EXPECT_EQ("10.00000 20.00000", line(texts, 23));
  EXPECT_EQ("10.50000 20.50000", line(texts, 25));
  EXPECT_EQ("End", line(texts, 21));
  EXPECT_EQ("10.50000 20.50000", line(texts, 27));
  EXPECT_NE("", line(texts, 13));
  freeStatTexts(&texts);
  ASSERT_EQ(0, fillStatTexts(t.app, NULL, &r->sprite, NULL, LatLon{1, 2}, nowhere, &texts));
  EXPECT_EQ("[between waypoints]", line(texts, 21));
  EXPECT_EQ("1.00000 2.00000", line(texts, 27));
  freeStatTexts(&texts);
}

TEST(StatisticsBox, TrackNearestPoint)
{
  TestApp t("StatTrack", noGlobe());
  ASSERT_NE(t.app, nullptr);
  t.app->DegreesDec = 5;
  Track *tr = castTrack(addAppSprite(t.app, SPRITE_TRACK));
  ASSERT_NE(tr, nullptr);
  TrackSeg *seg = addTrackSeg(tr);
  ASSERT_NE(seg, nullptr);
  Waypt *p1 = addTrackWaypt(tr, seg, LatLon{10, 20});
  Waypt *p2 = addTrackWaypt(tr, seg, LatLon{10.01, 20});
  ASSERT_TRUE(p1 && p2);
  // The second point has no time: its position shows alone.
  setText(&p1->properties->time, "2015-06-01T10:00:00Z");
  StatTexts texts;
  ASSERT_EQ(0, fillStatTexts(t.app, NULL, &tr->sprite, NULL, nowhere, LatLon{10.0099, 20}, &texts));
  EXPECT_EQ("10.00000 20.00000 at 2015-06-01 10:00:00Z", line(texts, 23));
  EXPECT_EQ("10.01000 20.00000", line(texts, 25));
  EXPECT_EQ("10.01000 20.00000", line(texts, 27));
  EXPECT_EQ("[unknown]", line(texts, 31));
  freeStatTexts(&texts);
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

TEST(StatisticsBox, BackgroundMapLines)
{
  TestApp t("StatBackground");
  ASSERT_NE(t.app, nullptr);
  t.app->DegreesDec = 5;
  MapView *view = makeMapView(t.app);
  ASSERT_NE(view, nullptr);
  addAppView(t.app, view);
  ASSERT_EQ(APP_MAP_GLOBE_NONE_SAVED, initMapView(view));
  StatTexts texts;
  ASSERT_EQ(0, fillStatTexts(t.app, view, getAppBackground(t.app), NULL, LatLon{1, 2}, nowhere, &texts));
  EXPECT_EQ("Globe", line(texts, 11));
  EXPECT_EQ("0 through 2", line(texts, 71));
  EXPECT_EQ(std::to_string(view->zoom), line(texts, 73));
  EXPECT_EQ("1.00000 2.00000", line(texts, 27));
  EXPECT_EQ("[unknown]", line(texts, 31));
  EXPECT_NE("(none)", line(texts, 34));
  EXPECT_NE("(none)", line(texts, 35));
  freeStatTexts(&texts);
  onMapViewClose(view);
}
