#include "marks/Track.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "foundation/String.h"
#include "geodesy/GlobalPel.h"
#include "geodesy/GreatCircle.h"
#include "imaging/DrawContext.h"
#include "gpxtest.h"
#include "marktest.h"
#include "marks/Properties.h"
#include "marks/Waypt.h"

namespace {

// Degrees of latitude in one kilometre on the program's sphere.
const double KM = 180 / (3.14159265358979323846 * EARTH_RADIUS_KM);
// Seconds since year 1 of a day in 2020: far beyond 32 bits.
const double T0 = 63713000000.0;

struct Pt {
  double km;       // north of the equator at longitude 10
  double seconds;  // after T0; NAN: no time
};

Track *makeTestTrack(AppBase *app, const std::vector<std::vector<Pt>> &segments, double base = T0)
{
  Track *t = makeTrack(app);
  for (const auto &seg : segments) {
    TrackSeg *s = addTrackSeg(t);
    for (const Pt &p : seg) {
      Waypt *w = addTrackWaypt(t, s, LatLon{p.km * KM, 10});
      if (!isnan(p.seconds)) {
        w->properties->time = makeStringc("t");
        w->properties->timeSeconds = base + p.seconds;
      }
    }
  }
  return t;
}

TEST(Track, Statistics)
{
  struct Case {
    const char *what;
    std::vector<std::vector<Pt>> segments;
    double distance, elapsed, moving, speed;
  } cases[] = {
      {"1 km in 100 s", {{{0, 0}, {1, 100}}}, 1000, 100, 100, 10},
      {"0.5 m in 60 s is not moving", {{{0, 0}, {0.0005, 60}}}, 0.5, 60, 0, 0},
      {"equal times", {{{0, 0}, {1, 0}}}, 1000, 0, 0, 0},
      {"no times", {{{0, NAN}, {1, NAN}, {3, NAN}}}, 3000, 0, 0, 0},
      {"one point", {{{2, 5}}}, 0, 0, 0, 0},
      {"two segments, no leg between", {{{0, 0}, {1, 100}}, {{5, 200}, {6, 300}}}, 2000, 300, 200, 10},
      {"a leg without times between timed ones", {{{0, 0}, {1, NAN}, {2, 200}}}, 2000, 200, 0, 0},
      {"first time is earliest though not first", {{{0, 50}, {1, 0}, {2, 100}}}, 2000, 100, 100, 20},
      // A leg under a second is a fast logger's: it moves.
      {"a leg of 0.75 s", {{{0, 0}, {1, 0.75}}}, 1000, 0.75, 0.75, 1333.333333},
      {"a leg of one second", {{{0, 0}, {1, 1}}}, 1000, 1, 1, 1000},
  };
  for (const Case &k : cases) {
    Track *t = makeTestTrack(nullptr, k.segments);
    EXPECT_NEAR(getTrackStat(t, TRACK_STAT_DISTANCE), k.distance, 1e-6) << k.what;
    EXPECT_NEAR(getTrackStat(t, TRACK_STAT_ELAPSED), k.elapsed, 1e-6) << k.what;
    EXPECT_NEAR(getTrackStat(t, TRACK_STAT_MOVING), k.moving, 1e-6) << k.what;
    EXPECT_NEAR(getTrackStat(t, TRACK_STAT_SPEED), k.speed, 1e-6) << k.what;
    freeTrack(t);
  }
}

// Eleven points 2 m apart, one leg time for all ten legs. Times closer than
// half a millisecond are one instant written with noise: no speed, no moving
// time.
// Anything a logger records (10 Hz, 5 Hz, a phone's 0.994 s, 1 s) moves.
// Worked by hand: 20 m over ten legs; elapsed and moving ten leg times; the
// average 20 m over the moving time; each leg 2 m over its time.
TEST(Track, FastLoggersLegsHaveTheirSpeed)
{
  const double NONE = -1;  // no speed: neither the status nor the details show one
  const struct {
    const char *what;
    double leg, elapsed, moving, average, legSpeed;
  } cases[] = {
      {"one instant", 0, 0, 0, 0, NONE},
      {"100 ns apart", 0.0000001, 0.000001, 0, 0, NONE},
      {"0.3 ms apart", 0.0003, 0.003, 0, 0, NONE},
      {"0.3 ms apart, backwards", -0.0003, 0.003, 0, 0, NONE},
      {"10 Hz, backwards", -0.1, 1, 0, 0, NONE},
      {"10 Hz", 0.1, 1, 1, 20, 20},
      {"5 Hz", 0.2, 2, 2, 10, 10},
      {"a phone's 0.994 s", 0.994, 9.94, 9.94, 2.012072, 2.012072},
      {"1 Hz", 1, 10, 10, 2, 2},
  };
  // A day in 2020 counted from year 1, where a double holds some
  // microseconds, and a small count that holds 100 ns.
  for (double base : {T0, 1000.0})
    for (const auto &k : cases) {
      std::vector<Pt> seg;
      for (int i = 0; i <= 10; i++) seg.push_back({0.002 * i, k.leg * i});
      Track *t = makeTestTrack(nullptr, {seg}, base);
      std::string what = std::string(k.what) + (base == T0 ? " in 2020" : " near 0");
      EXPECT_NEAR(getTrackStat(t, TRACK_STAT_DISTANCE), 20, 1e-6) << what;
      EXPECT_NEAR(getTrackStat(t, TRACK_STAT_ELAPSED), k.elapsed, 2e-5) << what;
      EXPECT_NEAR(getTrackStat(t, TRACK_STAT_MOVING), k.moving, 2e-5) << what;
      EXPECT_NEAR(getTrackStat(t, TRACK_STAT_SPEED), k.average, 1e-4) << what;
      for (Waypt *w = t->firstSeg->firstPoint; w->next; w = w->next) {
        if (k.legSpeed == NONE)
          EXPECT_FALSE(w->legSpeed > 0) << what << " " << w->legSpeed;
        else
          EXPECT_NEAR(w->legSpeed, k.legSpeed, k.legSpeed * 2e-4) << what;  // times held to microseconds
      }
      freeTrack(t);
    }
}

TEST(Track, EqualTimesTakeThePreviousLegsSpeed)
{
  Track *t = makeTestTrack(nullptr, {{{0, 0}, {1, 100}, {2, 100}, {3, 200}}});
  ASSERT_EQ(buildtrackstats(t), 0);
  Waypt *p = t->firstSeg->firstPoint;
  EXPECT_NEAR(p->legSpeed, 10, 1e-9);
  EXPECT_NEAR(p->next->legSpeed, 10, 1e-9);  // the equal-time leg
  EXPECT_NEAR(getTrackStat(t, TRACK_STAT_MOVING), 200, 1e-9);
  freeTrack(t);
}

// A leg under half a millisecond has an unknown speed (never a figure that
// the status or the details show), and an equal-time leg after it takes that
// unknown.
TEST(Track, LegsAtNoiseLevelHaveNoSpeed)
{
  Track *t = makeTestTrack(nullptr, {{{0, 0}, {1, 0.0004}, {2, 0.0004}, {3, 100.0004}}});
  ASSERT_EQ(buildtrackstats(t), 0);
  Waypt *p = t->firstSeg->firstPoint;
  EXPECT_TRUE(isnan(p->legSpeed));
  EXPECT_TRUE(isnan(p->next->legSpeed));  // the equal-time leg after it
  // Times this far from year 1 are held to some microseconds.
  EXPECT_NEAR(p->next->next->legSpeed, 10, 1e-5);
  EXPECT_NEAR(getTrackStat(t, TRACK_STAT_MOVING), 100, 1e-4);
  freeTrack(t);
  // A whole millisecond is no longer noise: 1 m in it is 1000 m/s.
  t = makeTestTrack(nullptr, {{{0, 0}, {0.001, 0.001}}}, 0);
  ASSERT_EQ(buildtrackstats(t), 0);
  EXPECT_NEAR(t->firstSeg->firstPoint->legSpeed, 1000, 1e-6);
  EXPECT_NEAR(getTrackStat(t, TRACK_STAT_MOVING), 0.001, 1e-12);
  freeTrack(t);
}

// Legs read from a file, whose times are held as seconds from year 1: in
// 2020 to 2^-17 s (7.6 us), in 9999 to 2^-14 s (61 us). A leg the file writes
// 1 ms long has its speed however its two times were rounded; legs of the
// noise (0.4 ms, 0.3 ms, 100 ns) have none. Points 1 m apart: 1 m over 1 ms
// is 1000 m/s.
TEST(Track, LegsReadFromAFileHaveTheirSpeedFromAMillisecond)
{
  const double NONE = -1;
  const struct {
    const char *what;
    std::vector<std::string> times;
    double moving, legSpeed, tolerance;  // of the speed: a leg off by one step of its times
  } cases[] = {
      {"ten legs of 1 ms in 2020",
       {"2020-05-01T10:15:30.000Z", "2020-05-01T10:15:30.001Z", "2020-05-01T10:15:30.002Z",
        "2020-05-01T10:15:30.003Z", "2020-05-01T10:15:30.004Z", "2020-05-01T10:15:30.005Z",
        "2020-05-01T10:15:30.006Z", "2020-05-01T10:15:30.007Z", "2020-05-01T10:15:30.008Z",
        "2020-05-01T10:15:30.009Z", "2020-05-01T10:15:30.010Z"},
       0.010, 1000, 8},
      {"1 ms across a year's end", {"2020-12-31T23:59:59.999Z", "2021-01-01T00:00:00.000Z"}, 0.001, 1000, 8},
      {"1 ms in 9999", {"9999-12-31T23:59:58.000Z", "9999-12-31T23:59:58.001Z"}, 0.001, 1000, 70},
      {"0.4 ms in 2020", {"2020-05-01T10:15:30.0000Z", "2020-05-01T10:15:30.0004Z"}, 0, NONE, 0},
      {"0.4 ms in 9999", {"9999-12-31T23:59:58.0000Z", "9999-12-31T23:59:58.0004Z"}, 0, NONE, 0},
      {"0.3 ms in 2020", {"2020-05-01T10:15:30.0020Z", "2020-05-01T10:15:30.0023Z"}, 0, NONE, 0},
      {"100 ns in 2020", {"2020-05-01T10:15:30.0000000Z", "2020-05-01T10:15:30.0000001Z"}, 0, NONE, 0},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.what);
    std::string body = "<trk><trkseg>";
    for (size_t i = 0; i < k.times.size(); i++) {
      char point[200];
      snprintf(point, sizeof point, "<trkpt lat=\"%.12f\" lon=\"10\"><time>%s</time></trkpt>", 0.001 * KM * (double)i,
               k.times[i].c_str());
      body += point;
    }
    gpxtest::Marks m("Track_read_legs");
    m.load("legs.gpx", gpxtest::doc(body + "</trkseg></trk>"));
    Track *t = (Track *)m.mark(SPRITE_TRACK);
    ASSERT_NE(t, nullptr);
    EXPECT_NEAR(getTrackStat(t, TRACK_STAT_MOVING), k.moving, 0.0001);
    for (Waypt *w = t->firstSeg->firstPoint; w->next; w = w->next) {
      if (k.legSpeed == NONE)
        EXPECT_FALSE(w->legSpeed > 0) << w->legSpeed;
      else
        EXPECT_NEAR(w->legSpeed, k.legSpeed, k.tolerance);
    }
  }
}

// Legs of one written length are classed alike however the times they were
// read from were rounded: eleven equal legs written to the tenth of a
// millisecond, from several starts (one crossing a second, one a year), all
// have a speed or none does. Up to half a millisecond they are noise; from
// 0.6 ms on each has its speed, 1 m over its time.
TEST(Track, LegsOfOneWrittenLengthAreClassedAlike)
{
  // The minute of the start and the one after it; the start in tenths of a
  // millisecond into the first.
  const struct {
    const char *minute, *next;
    int start;
  } starts[] = {
      {"2020-05-01T10:15:", "2020-05-01T10:16:", 0},      {"2020-05-01T10:15:", "2020-05-01T10:16:", 303217},
      {"2020-05-01T10:15:", "2020-05-01T10:16:", 109999}, {"2020-05-01T10:15:", "2020-05-01T10:16:", 427771},
      {"2020-05-01T10:15:", "2020-05-01T10:16:", 150005}, {"2020-05-01T10:15:", "2020-05-01T10:16:", 599995},
      {"2020-12-31T23:59:", "2021-01-01T00:00:", 599991},
  };
  for (int tenths = 1; tenths <= 10; tenths++) {
    for (const auto &start : starts) {
      SCOPED_TRACE(std::to_string(tenths) + " tenths of a ms from " + start.minute + std::to_string(start.start));
      std::string body = "<trk><trkseg>";
      for (int i = 0; i <= 11; i++) {
        int at = start.start + i * tenths;
        const char *minute = at < 600000 ? start.minute : start.next;
        at %= 600000;
        char point[200];
        snprintf(point, sizeof point, "<trkpt lat=\"%.12f\" lon=\"10\"><time>%s%02d.%04dZ</time></trkpt>",
                 0.001 * KM * (double)i, minute, at / 10000, at % 10000);
        body += point;
      }
      gpxtest::Marks m("Track_read_alike");
      m.load("legs.gpx", gpxtest::doc(body + "</trkseg></trk>"));
      Track *t = (Track *)m.mark(SPRITE_TRACK);
      ASSERT_NE(t, nullptr);
      const bool moving = tenths >= 6;
      int withSpeed = 0;
      for (Waypt *w = t->firstSeg->firstPoint; w->next; w = w->next) withSpeed += w->legSpeed > 0;
      EXPECT_EQ(withSpeed, moving ? 11 : 0);
      // The legs end to end: off by at most one step of the times (7.6 us).
      EXPECT_NEAR(getTrackStat(t, TRACK_STAT_MOVING), moving ? 11 * tenths * 1e-4 : 0, 1e-5);
    }
  }
}

TEST(Track, BoundsComeFromPresentPointsAndFollowATrim)
{
  Track *t = makeTestTrack(nullptr, {{{5, 0}, {1, 100}, {2, 200}}});
  EXPECT_NEAR(getTrackStat(t, TRACK_STAT_MAXLAT), 5 * KM, 1e-12);
  EXPECT_NEAR(getTrackStat(t, TRACK_STAT_MINLAT), 1 * KM, 1e-12);
  Waypt *second = t->firstSeg->firstPoint->next;
  ASSERT_EQ(trimTrack(t, second, TRIM_BEFORE), TRIM_OK);
  EXPECT_NEAR(getTrackStat(t, TRACK_STAT_MAXLAT), 2 * KM, 1e-12);
  EXPECT_NEAR(getTrackStat(t, TRACK_STAT_FIRSTLAT), 1 * KM, 1e-12);
  EXPECT_NEAR(getTrackStat(t, TRACK_STAT_ELAPSED), 100, 1e-9);
  EXPECT_EQ(getTrackWaypt(t, MARK_FIRST_POINT), second);
  EXPECT_EQ(t->properties->changed, 1);
  EXPECT_EQ(t->properties->unsaved, 1);
  freeTrack(t);
}

TEST(Track, Trimming)
{
  Track *t = makeTestTrack(nullptr, {{{0, 0}, {1, 100}}, {{2, 200}, {3, 300}}});
  Track *other = makeTestTrack(nullptr, {{{0, 0}, {1, 100}}});
  Waypt *last = t->lastSeg->lastPoint;
  // A point of another track changes nothing.
  EXPECT_EQ(trimTrack(t, other->firstSeg->firstPoint, TRIM_BEFORE), TRIM_BADARG);
  EXPECT_EQ(trimTrack(t, other->firstSeg->firstPoint, TRIM_AFTER), TRIM_BADARG);
  EXPECT_NEAR(getTrackStat(t, TRACK_STAT_DISTANCE), 2000, 1e-6);
  EXPECT_EQ(t->properties->changed, 0);
  EXPECT_EQ(trimTrack(t, last, 3), TRIM_BADARG);
  EXPECT_EQ(trimTrack(nullptr, last, 1), TRIM_BADARG);
  // Everything before the last point: one present point, a dot.
  ASSERT_EQ(trimTrack(t, last, TRIM_BEFORE), TRIM_OK);
  EXPECT_EQ(getTrackStat(t, TRACK_STAT_DISTANCE), 0);
  EXPECT_EQ(getTrackStat(t, TRACK_STAT_SPEED), 0);
  EXPECT_EQ(getTrackWaypt(t, MARK_LAST_POINT), last);
  EXPECT_EQ(trimTrack(t, t->firstSeg->firstPoint, TRIM_AFTER), TRIM_REMOVED);
  // After: the first segment's first point of a fresh track.
  Waypt *first = other->firstSeg->firstPoint;
  ASSERT_EQ(trimTrack(other, first, TRIM_AFTER), TRIM_OK);
  EXPECT_EQ(first->next->removed, 1);
  EXPECT_EQ(getTrackStat(other, TRACK_STAT_DISTANCE), 0);
  EXPECT_EQ(findTrackWaypt(other, LatLon{1 * KM, 10}), first);  // removed points are never found
  freeTrack(other);
  freeTrack(t);
}

TEST(Track, EmptyAndUnknownRequests)
{
  Track *t = makeTrack(nullptr);
  EXPECT_EQ(buildtrackstats(t), -1);
  EXPECT_EQ(getTrackStat(t, TRACK_STAT_CENTRELAT), 0);
  EXPECT_EQ(getTrackWaypt(t, MARK_FIRST_POINT), nullptr);
  std::string out = orbtest::captureOutput([&] {
    getTrackStat(t, 100);
    getTrackWaypt(t, 123);
    EXPECT_EQ(drawTrack(t, nullptr, nullptr), MARK_DRAW_BADARG);
  });
  EXPECT_EQ(out, "Unknown TrackStat requested: 100\nUnknown TrackWaypt requested: 123\n");
  freeTrack(t);
}

TEST(Track, DrawsLegsDotsAndRedVideoLegs)
{
  marktest::TestApp app("track-draw");
  Canvas *c = makeCanvas(nullptr, 60, 200);
  fillCanvas(c, 0xFFFFFF);
  int zoom = 12;
  DrawContext dc = {c, LonToGX(10, zoom) - 30, LatToGY(0, zoom) - 20, zoom};
  Track *t = makeTestTrack(app.app, {{{0, 0}, {2, 100}, {4, 200}}});
  t->firstSeg->firstPoint->next->properties->video = 1;  // the second leg
  t->properties->colour = 0x0000FF;
  setAppSpriteActive(app.app, &t->sprite, nullptr);
  ASSERT_EQ(drawTrack(t, &dc, nullptr), 0);
  int y1 = LatToGY(2 * KM, zoom) - dc.bottom, y2 = LatToGY(4 * KM, zoom) - dc.bottom;
  EXPECT_EQ(marktest::canvasPel(c, 30, (20 + y1) / 2), 0x0000FFu);
  EXPECT_EQ(marktest::canvasPel(c, 30, (y1 + y2) / 2), 0xCC2020u);
  EXPECT_EQ(marktest::canvasPel(c, 30, 20), getDarkerColour(0x0000FF));  // the dark end dot
  EXPECT_EQ(marktest::canvasPel(c, 5, 100), 0xFFFFFFu);
  freeTrack(t);
  freeCanvas(c);
}

// The app keeps the layer between draws: a later draw elsewhere must not show
// the earlier one, and only the pels drawn claim the track's hits.
TEST(Track, AKeptLayerShowsOnlyTheCurrentDrawAndClaimsOnlyItsPels)
{
  marktest::TestApp app("track-layer");
  Canvas *c = makeCanvas(nullptr, 60, 200);
  addCanvasHitArray(c);
  int zoom = 12;
  Track *t = makeTestTrack(app.app, {{{0, 0}, {4, 200}}});
  t->properties->colour = 0x0000FF;
  setAppSpriteActive(app.app, &t->sprite, nullptr);
  for (int shift : {0, 20}) {
    fillCanvas(c, 0xFFFFFF);
    memset(c->hits, 0, sizeof(void *) * c->width * c->height);
    DrawContext dc = {c, LonToGX(10, zoom) - 30 + shift, LatToGY(0, zoom) - 20, zoom};
    ASSERT_EQ(drawTrack(t, &dc, nullptr), 0);
    EXPECT_EQ(marktest::canvasPel(c, 30 - shift, 100), 0x0000FFu) << shift;
    EXPECT_EQ(c->hits[(size_t)100 * c->width + 30 - shift], (void *)t) << shift;
    EXPECT_EQ(marktest::canvasPel(c, 30, 100), shift ? 0xFFFFFFu : 0x0000FFu) << shift;  // the first draw gone
    EXPECT_EQ(marktest::canvasPel(c, 50, 100), 0xFFFFFFu) << shift;
    EXPECT_EQ(c->hits[(size_t)100 * c->width + 50], nullptr) << shift;
  }
  freeTrack(t);
  freeCanvas(c);
}

// Lines across the view put and clear only the rows' pels along them: with
// the app's layer kept from earlier draws elsewhere, every pel and hit of a
// draw is what a draw with a new layer gives, and a pel of the box that no
// leg came near keeps the map's colour and claims nothing.
TEST(Track, DiagonalsThroughAKeptLayerMatchAFreshOne)
{
  marktest::TestApp kept("track-diagonal-kept"), fresh("track-diagonal-fresh");
  const int zoom = 12, W = 160, H = 120;
  auto track = [&](AppBase *app) {
    Track *t = makeTrack(app);
    TrackSeg *s = addTrackSeg(t);
    // A zigzag of long legs: north-east, back west, north-east again.
    const double legs[][2] = {{0, 10}, {0.03, 10.04}, {0.032, 10.0}, {0.06, 10.042}};
    for (const auto &p : legs) addTrackWaypt(t, s, LatLon{p[0], p[1]});
    setAppSpriteActive(app, &t->sprite, nullptr);
    return t;
  };
  Track *a = track(kept.app), *b = track(fresh.app);
  Canvas *ca = makeCanvas(nullptr, W, H), *cb = makeCanvas(nullptr, W, H);
  addCanvasHitArray(ca);
  addCanvasHitArray(cb);
  int left = LonToGX(10, zoom) - 10, bottom = LatToGY(0, zoom) - 10;
  for (int shift : {0, 37, -23}) {
    DrawContext da = {ca, left + shift, bottom - shift, zoom}, db = {cb, left + shift, bottom - shift, zoom};
    fillCanvas(ca, 0x336699);
    fillCanvas(cb, 0x336699);
    ASSERT_EQ(drawTrack(a, &da, nullptr), 0);
    // The fresh app's layer is dropped before each draw.
    freeMarkLayer(fresh.app);
    ASSERT_EQ(drawTrack(b, &db, nullptr), 0);
    ASSERT_EQ(memcmp(ca->pels, cb->pels, (size_t)W * H * 4), 0) << shift;
    size_t drawn = 0;
    for (int i = 0; i < W * H; i++) {
      ASSERT_EQ(ca->hits[i] == a, cb->hits[i] == b) << shift << " pel " << i;
      drawn += ca->hits[i] == a;
    }
    EXPECT_GT(drawn, 300u) << shift;
    EXPECT_EQ(marktest::canvasPel(ca, W - 3, 2), 0x336699u) << shift;  // a corner of the box far from every leg
  }
  freeTrack(a);
  freeTrack(b);
  freeCanvas(ca);
  freeCanvas(cb);
}

}  // namespace
