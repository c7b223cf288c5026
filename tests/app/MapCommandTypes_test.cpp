// Commands that act on the active mark act only on a mark of their own type:
// a command of one type's menu sent while a mark of another type (or the bare
// map) is active changes nothing and opens nothing.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "app/AppBase.h"
#include "app/MapCommands.h"
#include "app/MapView.h"
#include "apptest.h"
#include "foundation/String.h"
#include "imaging/Window.h"
#include "marks/Area.h"
#include "marks/Properties.h"
#include "marks/Route.h"
#include "marks/Scale.h"
#include "marks/Sprite.h"
#include "marks/Track.h"
#include "marks/Waypt.h"

#ifndef _WIN32
#include "app/notify.h"
#include "app/notifyStandIn.h"

namespace {

using apptest::TestApp;

struct TypeFixture {
  TestApp t;
  MapView *view = nullptr;
  Sprite *marks[6] = {};  // area, image, route, scale, track, waypoint
  explicit TypeFixture(const char *name) : t(name)
  {
    if (!t.app) return;
    view = makeMapView(t.app);
    if (!view) return;
    addAppView(t.app, view);
    initMapView(view);
    setMapViewLatLon(view, LatLon{10, 20}, 4);
  }
  ~TypeFixture()
  {
    if (view) onMapViewClose(view);
  }
  LatLon at(int x, int y) { return getMapViewLatLonAt(view, x, y); }
  // A fresh mark of every type; the pointer was pressed on the track's
  // middle point (where a trim command looks).
  void makeMarks()
  {
    AppBase *app = t.app;
    dropAppMarks(app);
    const int types[6] = {SPRITE_AREA, SPRITE_IMAGE, SPRITE_ROUTE, SPRITE_SCALE, SPRITE_TRACK, SPRITE_WAYPOINT};
    for (int i = 0; i < 6; i++) marks[i] = addAppSprite(app, types[i]);
    setAreaBounds(castArea(marks[0]), at(100, 100), at(200, 200));
    setAreaBounds(castArea(marks[1]), at(300, 100), at(400, 200));
    Route *route = castRoute(marks[2]);
    Waypt *p = insertRouteWaypt(route, NULL, at(100, 300));
    p = insertRouteWaypt(route, p, at(200, 300));
    insertRouteWaypt(route, p, at(300, 300));
    castScale(marks[3])->properties->offsetX = 40;
    Track *track = castTrack(marks[4]);
    TrackSeg *seg = addTrackSeg(track);
    addTrackWaypt(track, seg, at(100, 400));
    addTrackWaypt(track, seg, at(200, 400));
    addTrackWaypt(track, seg, at(300, 400));
    setWayptLatLon(castWaypt(marks[5]), at(500, 300));
    Mouse *m = view->window->mouse;
    m->pressX = 200;
    m->pressY = 400;
  }
};

// Everything a mark command could change, for every mark.
std::string describe(AppBase *app)
{
  std::string s;
  char line[300];
  Sprite *active = getAppSpriteActive(app);
  for (Sprite *mark = app->markFirst; mark; mark = mark->next) {
    snprintf(line, sizeof line, "%s%s drag=%d", mark == active ? "*" : "", getSpriteTypeName(mark->type),
             isSpriteDraggable(mark));
    s += line;
    Properties *p = getSpriteProperties(mark);
    if (p) {
      snprintf(line, sizeof line, " ch=%d un=%d cap=%d bor=%d fix=%d eff=%d off=%d,%d", p->changed, p->unsaved,
               p->noCaption, p->noBorder, p->fixedAspect, (int)p->effect, (int)p->offsetX, (int)p->offsetY);
      s += line;
    }
    if (mark->type == SPRITE_ROUTE) {
      for (Waypt *w = castRoute(mark)->firstPoint; w; w = w->next) {
        snprintf(line, sizeof line, " (%.6f %.6f)", w->properties->lat, w->properties->lon);
        s += line;
      }
    }
    if (mark->type == SPRITE_TRACK) {
      for (TrackSeg *seg = castTrack(mark)->firstSeg; seg; seg = seg->next)
        for (Waypt *w = seg->firstPoint; w; w = w->next) s += w->removed ? " x" : " o";
    }
    if (mark->type == SPRITE_WAYPOINT) {
      LatLon q;
      getWayptLatLon(&q, castWaypt(mark));
      snprintf(line, sizeof line, " (%.6f %.6f)", q.lat, q.lon);
      s += line;
    }
    s += "\n";
  }
  return s;
}

TEST(MapCommandTypes, ACommandForAnotherTypeChangesNothing)
{
  TypeFixture f("MapCommandTypes");
  ASSERT_NE(f.view, nullptr);
  AppBase *app = f.t.app;
  const int AREA = 1 << 0, IMAGE = 1 << 1, ROUTE = 1 << 2, SCALE = 1 << 3, TRACK = 1 << 4, WAYPOINT = 1 << 5;
  const struct {
    int command;
    int types;     // the marks it acts on
    bool visible;  // with its own type active it changes something or opens a box
  } commands[] = {
      {213, AREA | IMAGE, true},   // delete
      {215, AREA | IMAGE, true},   // fix the aspect
      {216, AREA | IMAGE, true},   // caption
      {217, AREA | IMAGE, true},   // border
      {220, AREA | IMAGE, true},   // allow dragging
      {223, AREA | IMAGE, true},   // properties
      {224, AREA | IMAGE, false},  // reset: nothing to reset to here
      {225, AREA | IMAGE, true},   // details
      {231, ROUTE, true},          {233, ROUTE, true},     {236, ROUTE, true}, {237, ROUTE, false},
      {239, ROUTE, true},          {240, ROUTE, true},     {241, ROUTE, true},
      {251, SCALE, true},          {252, SCALE, true},     {256, SCALE, false},
      {257, SCALE, true},          {259, SCALE, true},
      {271, TRACK, true},          {272, TRACK, true},     {273, TRACK, true}, {275, TRACK, true},
      {276, TRACK, false},         {278, TRACK, true},
      {281, WAYPOINT, true},       {285, WAYPOINT, true},  {286, WAYPOINT, true},
      {287, WAYPOINT, false},      {290, WAYPOINT, true},
  };
  // Deleting a changed mark is agreed to: the command is seen to act.
  setNotifyAnswer(NOTIFY_ANSWER_YES);
  for (const auto &c : commands) {
    // Every other mark, and the bare map, active in turn.
    for (int i = -1; i < 6; i++) {
      if (i >= 0 && (c.types & (1 << i))) continue;
      f.makeMarks();
      Sprite *active = i < 0 ? NULL : f.marks[i];
      setAppSpriteActive(app, active, NULL);
      std::string before = describe(app);
      int shown = countNotifications();
      std::string out = orbtest::captureOutput([&] { runMapCommand(f.view, c.command, 0); });
      EXPECT_EQ(countNotifications(), shown) << c.command << " asked or warned about a mark it is not for";
      const char *name = i < 0 ? "the map" : getSpriteTypeName(active->type);
      EXPECT_EQ(describe(app), before) << c.command << " with " << name << " active";
      EXPECT_EQ(out.find("Box failed"), std::string::npos) << c.command << " with " << name << ": " << out;
    }
    // Its own type: the command is seen to act (so the rows above are no
    // accident of a command that never does anything).
    if (!c.visible) continue;
    for (int i = 0; i < 6; i++) {
      if (!(c.types & (1 << i))) continue;
      f.makeMarks();
      Waypt *point = c.command == 241 ? castRoute(f.marks[i])->firstPoint->next : NULL;
      setAppSpriteActive(app, f.marks[i], point);
      const char *name = getSpriteTypeName(f.marks[i]->type);  // the mark may be deleted
      std::string before = describe(app);
      std::string out = orbtest::captureOutput([&] { runMapCommand(f.view, c.command, 0); });
      EXPECT_TRUE(describe(app) != before || out.find("Box failed") != std::string::npos)
          << c.command << " with its own " << name << " active:\n" << out;
    }
  }
  setNotifyAnswer(NOTIFY_ANSWER_NO);
}

}  // namespace
#endif
