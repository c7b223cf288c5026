/*
 * Tests the application's list of marks. It checks what a new application holds, how an untouched
 * default Scale is replaced, how unsaved changes are reported, and how dropping a mark calls the
 * drop hook, bumps the hit generation and resets the active mark. It also covers the look-up of
 * listed marks, stepping through the creation-order ring, the nearest-mark search, and drawing
 * that carries on past a failing mark. Each test builds its own marktest::TestApp and shares the
 * two helpers below.
 */
#include "app/AppMarks.h"

#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "foundation/String.h"
#include "imaging/DrawContext.h"
#include "marktest.h"
#include "marks/Area.h"
#include "marks/Properties.h"
#include "marks/Route.h"
#include "marks/Scale.h"
#include "marks/Track.h"
#include "marks/Waypt.h"

namespace {

// Walks the list from markFirst along next, so the result gives the types in list order; tests
// compare it with the whole expected sequence.
std::vector<int> listTypes(AppBase *app)
{
  std::vector<int> types;
  for (Sprite *s = app->markFirst; s; s = s->next) types.push_back(s->type);
  return types;
}

// Adds a waypoint to the list and places it; tests compare &w->sprite with what the list queries
// return.
Waypt *waypoint(AppBase *app, double lat, double lon)
{
  Waypt *w = (Waypt *)addAppSprite(app, SPRITE_WAYPOINT);
  setWayptLatLon(w, LatLon{lat, lon});
  return w;
}

TEST(AppMarks, StartUpAndTheDefaultScale)
{
  marktest::TestApp t("appmarks-start");
  AppBase *app = t.app;
  // A new application lists the Background first and then the default Scale, and nothing else.
  EXPECT_EQ(listTypes(app), (std::vector<int>{SPRITE_BACKGROUND, SPRITE_SCALE}));
  EXPECT_EQ(app->markCount, 2);
  EXPECT_EQ(isSpriteDraggable(getAppBackground(app)), 1);
  EXPECT_EQ(isSpriteDraggable(getAppScale(app)), 1);
  EXPECT_EQ(getAppBackground(app)->ringNext, nullptr);  // never in the ring
  EXPECT_EQ(getAppUnsaved(app), SPRITE_NONE);
  Sprite *first = getAppScale(app);
  // An unsaved add of a Scale replaces the untouched default, so the list still holds one Scale,
  // but a new one.
  Sprite *second = addAppSpriteUnsaved(app, SPRITE_SCALE);  // replaces the default one
  EXPECT_EQ(listTypes(app), (std::vector<int>{SPRITE_BACKGROUND, SPRITE_SCALE}));
  EXPECT_EQ(getAppScale(app), second);
  EXPECT_NE(second, first);
  EXPECT_EQ(app->counts[APP_COUNT_SCALE], 1);
  // Once a second Scale is added, Scale is the only unsaved type, so getAppUnsaved names it.
  addAppSprite(app, SPRITE_SCALE);  // the first one is no default: both stay
  EXPECT_EQ(app->counts[APP_COUNT_SCALE], 2);
  EXPECT_EQ(getAppUnsaved(app), SPRITE_SCALE);
  Sprite *w = addAppSpriteUnsaved(app, SPRITE_WAYPOINT);
  // With unsaved marks of two types, the answer becomes SPRITE_MULTIPLE.
  EXPECT_EQ(getAppUnsaved(app), SPRITE_MULTIPLE);
  // The question's first line names what getAppUnsaved found.
  char head[200];
  formatAppUnsavedHead(SPRITE_MULTIPLE, head, sizeof head);
  EXPECT_STREQ(head, "Multiple marks have been changed but not saved.\n");
  formatAppUnsavedHead(SPRITE_SCALE, head, sizeof head);
  EXPECT_STREQ(head, "One Scale mark has been changed but not saved.\n");
  EXPECT_EQ(dropAppSprite(app, w), APP_DROP_OK);
  // The waypoint is gone, but the Scales remain, so marks are still present.
  EXPECT_EQ(hasAppMarks(app), 1);
  // A track segment cannot be added on its own: the call returns null and prints the type number,
  // which captureOutput collects.
  std::string out = orbtest::captureOutput([&] { EXPECT_EQ(addAppSprite(app, SPRITE_TRACKSEG), nullptr); });
  EXPECT_EQ(out, "Unexpected sprite type 9 for addAppSprite\n");
}

TEST(AppMarks, AMovedDefaultScaleIsKept)
{
  marktest::TestApp t("appmarks-moved-scale");
  Scale *def = (Scale *)getAppScale(t.app);
  def->dragAnchorX = 0;
  // With its anchor at 0, a move of 30 makes the default Scale count as changed, so the next add
  // keeps it rather than replacing it.
  moveScale(def, 30, 0);
  addAppSprite(t.app, SPRITE_SCALE);
  EXPECT_EQ(t.app->counts[APP_COUNT_SCALE], 2);
  EXPECT_EQ(getAppScale(t.app), &def->sprite);
}

TEST(AppMarks, DroppingIsSafeTwiceAndClearsTheActiveMark)
{
  marktest::TestApp t("appmarks-drop");
  AppBase *app = t.app;
  Route *r = (Route *)addAppSprite(app, SPRITE_ROUTE);
  Waypt *p = insertRouteWaypt(r, nullptr, LatLon{1, 1});
  setAppSpriteActive(app, &r->sprite, p);
  EXPECT_EQ(getAppSpriteActive(app), &r->sprite);
  EXPECT_EQ(getAppWayptActive(app), p);
  // The vector is static because the hook is a lambda without captures, turned into a plain
  // function pointer, so it can reach only non-local storage.
  static std::vector<Sprite *> hooked;
  hooked.clear();
  setAppSpriteDropHook([](AppBase *, Sprite *m) { hooked.push_back(m); });
  uint32_t hits = app->hitGeneration;
  EXPECT_EQ(dropAppSprite(app, &r->sprite), APP_DROP_OK);
  // The hook is cleared at once so that later drops do not push into this vector.
  setAppSpriteDropHook(nullptr);
  EXPECT_EQ(hooked, std::vector<Sprite *>{&r->sprite});
  EXPECT_NE(app->hitGeneration, hits);  // hit arrays drawn before hold the freed mark
  // Dropping the active mark makes the Background active and forgets the active waypoint.
  EXPECT_EQ(getAppSpriteActive(app), getAppBackground(app));
  EXPECT_EQ(getAppWayptActive(app), nullptr);
  // A second window deleting the same mark finds it gone: no double free.
  EXPECT_EQ(dropAppSprite(app, &r->sprite), APP_DROP_NOT_LISTED);
  EXPECT_EQ(dropAppSprite(app, nullptr), APP_DROP_NULL);
  EXPECT_EQ(app->counts[APP_COUNT_ROUTE], 0);
  EXPECT_EQ(app->markCount, 2);
  marktest::TestApp other("appmarks-drop-other");
  Sprite *foreign = addAppSprite(other.app, SPRITE_WAYPOINT);
  // A mark from another application's list is refused as not listed; it is left in place and not
  // freed.
  EXPECT_EQ(dropAppSprite(app, foreign), APP_DROP_NOT_LISTED);
  EXPECT_EQ(getAppSpriteActive(nullptr), nullptr);
}

// The look-up walks the list from both ends at once: every mark of lists
// of odd and even lengths is found wherever it stands, and a mark of
// another application's list never is.
TEST(AppMarks, EveryListedMarkIsFoundWhereverItStands)
{
  marktest::TestApp t("appmarks-listed", false), other("appmarks-listed-other", false);
  Sprite *foreign = addAppSprite(other.app, SPRITE_WAYPOINT);
  std::vector<Sprite *> marks;
  EXPECT_EQ(isAppSpriteListed(t.app, foreign), 0);  // an empty list
  for (int n = 1; n <= 7; n++) {
    marks.push_back(addAppSprite(t.app, SPRITE_WAYPOINT));
    // After each add, every mark added so far must be found, which covers list lengths 1 to 7,
    // both odd and even.
    for (size_t i = 0; i < marks.size(); i++) EXPECT_EQ(isAppSpriteListed(t.app, marks[i]), 1) << n << " marks, " << i;
    EXPECT_EQ(isAppSpriteListed(t.app, foreign), 0) << n;
  }
  // Dropped from the middle and both ends: the rest is still found.
  for (size_t at : {3u, 0u, 4u}) {
    // The indices apply to the shrinking vector: 3 takes the middle of seven, 0 the first of six
    // and 4 the last of five.
    Sprite *gone = marks[at];
    marks.erase(marks.begin() + (long)at);
    EXPECT_EQ(dropAppSprite(t.app, gone), APP_DROP_OK);
    for (Sprite *m : marks) EXPECT_EQ(isAppSpriteListed(t.app, m), 1);
  }
  EXPECT_EQ(isAppSpriteListed(t.app, nullptr), 0);
}

TEST(AppMarks, DroppingTheActiveRoutePointForgetsIt)
{
  marktest::TestApp t("appmarks-drop-point");
  Route *r = (Route *)addAppSprite(t.app, SPRITE_ROUTE);
  Waypt *a = insertRouteWaypt(r, nullptr, LatLon{0, 0});
  Waypt *b = insertRouteWaypt(r, a, LatLon{0, 1});
  insertRouteWaypt(r, b, LatLon{0, 2});
  setAppSpriteActive(t.app, &r->sprite, b);
  static std::vector<Sprite *> hooked;
  hooked.clear();
  setAppSpriteDropHook([](AppBase *, Sprite *m) { hooked.push_back(m); });
  uint32_t hits = t.app->hitGeneration;
  // Dropping the active route point calls the hook with the point's own sprite and bumps
  // hitGeneration, as dropping a whole mark does.
  dropRouteWaypt(r, b);
  setAppSpriteDropHook(nullptr);
  EXPECT_EQ(hooked, std::vector<Sprite *>{&b->sprite});
  EXPECT_NE(t.app->hitGeneration, hits);
  EXPECT_EQ(getAppWayptActive(t.app), nullptr);
  EXPECT_EQ(r->pointCount, 2);
}

TEST(AppMarks, ActiveMarkMovesLastAndTheRingKeepsCreationOrder)
{
  marktest::TestApp t("appmarks-ring");
  AppBase *app = t.app;
  Sprite *scale = getAppScale(app);
  Waypt *a = waypoint(app, 0, 0), *b = waypoint(app, 1, 1);
  Sprite *route = addAppSprite(app, SPRITE_ROUTE);
  // Making a mark active moves it to the end of the list.
  setAppSpriteActive(app, &a->sprite, nullptr);
  EXPECT_EQ(getAppSpriteLast(app), &a->sprite);
  setAppSpriteActive(app, getAppBackground(app), nullptr);
  EXPECT_EQ(getAppSpriteLast(app), &a->sprite);  // the Background never moves
  // The ring starts at the Scale, the first mark made after the Background, which is never in the
  // ring.
  EXPECT_EQ(app->ring, scale);
  // Steps of 1 or -1 wrap among marks of the same type: each of the two waypoints reaches the
  // other, and the only route returns itself.
  EXPECT_EQ(getAppSpriteNext(app, &a->sprite, 1), &b->sprite);
  EXPECT_EQ(getAppSpriteNext(app, &b->sprite, 1), &a->sprite);
  EXPECT_EQ(getAppSpriteNext(app, &a->sprite, -1), &b->sprite);
  EXPECT_EQ(getAppSpriteNext(app, route, 1), route);
  EXPECT_EQ(getAppSpriteNext(app, getAppBackground(app), 1), nullptr);
  // A step of 2 is refused and returns null.
  EXPECT_EQ(getAppSpriteNext(app, route, 2), nullptr);
  // Dropping the ring's entry moves the entry on to the next mark in creation order, here a.
  EXPECT_EQ(dropAppSprite(app, scale), APP_DROP_OK);  // the ring's entry moves on
  EXPECT_EQ(app->ring, &a->sprite);
  EXPECT_EQ(dropAppMarks(app), 0);
  EXPECT_EQ(app->ring, nullptr);
  EXPECT_EQ(listTypes(app), std::vector<int>{SPRITE_BACKGROUND});
  EXPECT_EQ(hasAppMarks(app), 0);
}

TEST(AppMarks, NearestMark)
{
  marktest::TestApp t("appmarks-nearest");
  AppBase *app = t.app;
  // The Scale alone never counts as nearest, so the search returns null.
  EXPECT_EQ(findAppSpriteNearest(app, LatLon{0, 0}, SPRITE_UNDETERMINED), nullptr);  // only the Scale
  Waypt *a = waypoint(app, 1, 0), *b = waypoint(app, -1, 0);
  Waypt *lost = waypoint(app, 0, 0);
  lost->properties->lat = lost->properties->lon = NAN;  // no position: never nearest
  lost->statsValid = 0;
  // a at 1 N and b at 1 S are equally far from 0,0, and the mark later in the list wins the tie.
  EXPECT_EQ(findAppSpriteNearest(app, LatLon{0, 0}, SPRITE_WAYPOINT), &b->sprite);  // a tie: the later
  setAppSpriteActive(app, &a->sprite, nullptr);
  // Activating a moves it to the end of the list, so it now wins the same tie.
  EXPECT_EQ(findAppSpriteNearest(app, LatLon{0, 0}, SPRITE_WAYPOINT), &a->sprite);
  EXPECT_EQ(findAppSpriteNearest(app, LatLon{0, 0}, SPRITE_SCALE), nullptr);
  EXPECT_EQ(findAppSpriteNearest(app, LatLon{0, 0}, SPRITE_BACKGROUND), nullptr);
  Area *area = (Area *)addAppSprite(app, SPRITE_AREA);
  setAreaBounds(area, LatLon{10, 10}, LatLon{12, 12});
  // SPRITE_UNDETERMINED accepts any type, and the point 11,11 lies inside the area.
  EXPECT_EQ(findAppSpriteNearest(app, LatLon{11, 11}, SPRITE_UNDETERMINED), &area->sprite);
  EXPECT_EQ(findAppSpriteNearest(app, LatLon{11, 11}, SPRITE_ROUTE), nullptr);
  LatLon c;
  getAppSpriteCentre(&c, app, &area->sprite);
  // The centre of bounds from 10 to 12 is 11.
  EXPECT_EQ(c.lat, 11);
  getAppSpriteCentre(&c, app, getAppScale(app));
  EXPECT_EQ(c.lat, 0);
}

TEST(AppMarks, OneFailingMarkDoesNotStopTheDrawing)
{
  marktest::TestApp t("appmarks-draw");
  Canvas *c = makeCanvas(nullptr, 50, 50);
  DrawContext dc = {c, 0, 0, 3};
  Sprite *track = addAppSprite(t.app, SPRITE_TRACK);  // no segments: its draw fails
  // The track's draw fails and prints why, yet drawAppSprite still returns 0; a null mark returns
  // 1.
  std::string out = orbtest::captureOutput([&] { EXPECT_EQ(drawAppSprite(t.app, track, &dc, nullptr), 0); });
  EXPECT_NE(out.find("drawTrack does not have any track segments"), std::string::npos);
  Sprite *route = addAppSprite(t.app, SPRITE_ROUTE);  // no points: nothing to draw
  EXPECT_EQ(drawAppSprite(t.app, route, &dc, nullptr), 0);
  EXPECT_EQ(drawAppSprite(t.app, nullptr, &dc, nullptr), 1);
  freeCanvas(c);
}

}  // namespace
