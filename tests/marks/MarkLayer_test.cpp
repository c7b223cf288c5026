// Tracks and routes are drawn through a kept layer of colour indexes, put
// on the canvas row by row and only where a leg came near. Whatever the
// drawing does to be fast, its pels and hits must be those of the plain
// recipe: every leg and dot drawn with drawImageThickLine into a clear
// picture the size of the canvas, that picture put at (0, 0) with drawCanIm
// at the mark's opacity with the mark as owner, and (for a route) each point
// drawn with drawWaypt over it, the active point last. Checked over a canvas
// of varied pels and foreign hits, with legs leaving the canvas, colours
// with transparency, video legs, trimmed points, the active and inactive
// colours and several opacities; and every hit the draw claims must lie in
// the rectangle fillCanvas empties.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "app/AppBase.h"
#include "app/MapView.h"
#include "geodesy/GlobalPel.h"
#include "imaging/DrawContext.h"
#include "marktest.h"
#include "marks/Properties.h"
#include "marks/Route.h"
#include "marks/Track.h"
#include "marks/Waypt.h"

namespace {

const int W = 97, H = 61, ZOOM = 13;
int foreign;  // the owner of the hits already on the canvas

struct Twin {
  Canvas *ours = nullptr, *want = nullptr;
  Twin()
  {
    ours = makeCanvas(nullptr, W, H);
    want = makeCanvas(nullptr, W, H);
    addCanvasHitArray(ours);
    addCanvasHitArray(want);
    uint32_t seed = 5;
    for (int p = 0; p < W * H; p++) {
      seed = seed * 1103515245u + 12345u;
      uint32_t rgb = (seed >> 4) & 0xFFFFFF;
      for (Canvas *c : {ours, want}) {
        unsigned char *q = c->pels + (size_t)p * 4;
        q[0] = (unsigned char)rgb;
        q[1] = (unsigned char)(rgb >> 8);
        q[2] = (unsigned char)(rgb >> 16);
        q[3] = (unsigned char)(seed >> 28);
        c->hits[p] = p % 5 ? nullptr : &foreign;
      }
    }
    // The foreign hits are claimed as a draw would have claimed them.
    for (Canvas *c : {ours, want}) {
      c->hitLeft = c->hitBottom = 0;
      c->hitRight = W - 1;
      c->hitTop = H - 1;
    }
  }
  ~Twin()
  {
    freeCanvas(ours);
    freeCanvas(want);
  }
  // The same pels and hits; every hit of owner inside the claimed rectangle.
  void expectSame(const void *owner, const std::string &what)
  {
    ASSERT_EQ(memcmp(ours->pels, want->pels, (size_t)W * H * 4), 0) << what;
    int owned = 0;
    for (int p = 0; p < W * H; p++) {
      ASSERT_EQ(ours->hits[p], want->hits[p]) << what << " pel " << p % W << "," << p / W;
      if (ours->hits[p] == owner) {
        owned++;
        int x = p % W, y = p / W;
        ASSERT_TRUE(x >= ours->hitLeft && x <= ours->hitRight && y >= ours->hitBottom && y <= ours->hitTop) << what;
      }
    }
    EXPECT_GT(owned, 0) << what;
  }
};

Image *clearLayer()
{
  int rc = 0;
  Image *im = makeImage(nullptr, &rc, 1, W, H);
  fillImage(im, 0xFFFFFFFFu);
  return im;
}

int pelX(double lon, const DrawContext &dc)
{
  return LonToGX(lon, dc.zoom) - dc.left;
}

int pelY(double lat, const DrawContext &dc)
{
  return LatToGY(lat, dc.zoom) - dc.bottom;
}

// The recipe for a track, step by step.
void recipeTrack(Track *t, const DrawContext &dc, int opacity)
{
  AppBase *app = t->sprite.app;
  Image *layer = clearLayer();
  uint32_t c = t->properties->colour == MARK_DEFAULT_COLOUR ? TRACK_COLOUR : t->properties->colour;
  uint32_t d = getDarkerColour(c), line = c, rim = d;
  if (getAppSpriteActive(app) != &t->sprite) {
    line = getLighterColour(c);
    rim = getLighterColour(d);
  }
  int width = getAppMarkWidth(app);
  for (TrackSeg *s = t->firstSeg; s; s = s->next) {
    Waypt *first = s->firstPoint;
    while (first && first->removed) first = first->next;
    if (!first) continue;
    Waypt *last = first;
    for (Waypt *q = first->next; q && !q->removed; q = q->next) {
      drawImageThickLine(layer, pelX(last->properties->lon, dc), pelY(last->properties->lat, dc),
                         pelX(q->properties->lon, dc), pelY(q->properties->lat, dc), width,
                         last->properties->video ? 0xCC2020 : line, rim);
      last = q;
    }
    for (Waypt *end : {first, last}) {
      int x = pelX(end->properties->lon, dc), y = pelY(end->properties->lat, dc);
      drawImageThickLine(layer, x, y, x, y, width + 2, d, rim);
      if (last == first) break;
    }
  }
  int o = opacity;
  if (t->properties->colour != MARK_DEFAULT_COLOUR) {
    int own = (25500 - (int)(t->properties->colour >> 24) * 100) / 255;
    if (own < o) o = own;
  }
  drawCanIm(dc.canvas, layer, 0, 0, o, t);
  freeImage(layer);
}

TEST(MarkLayer, TracksDrawAsTheRecipeDraws)
{
  marktest::TestApp app("marklayer-track");
  int left = LonToGX(10, ZOOM) - 20, bottom = LatToGY(50, ZOOM) - 15;
  // Degrees per pel near there, to lay points out in pels.
  LatLon sw, ne;
  GXYToLatLon(&sw, left, bottom, ZOOM);
  GXYToLatLon(&ne, left + 1000, bottom + 1000, ZOOM);
  double dLon = (ne.lon - sw.lon) / 1000, dLat = (ne.lat - sw.lat) / 1000;
  auto at = [&](double x, double y) { return LatLon{sw.lat + (y + 0.5) * dLat, sw.lon + (x + 0.5) * dLon}; };
  Track *t = makeTrack(app.app);
  // A zigzag across and beyond the canvas, points on one pel, a short
  // segment of one point, and one whose ends are trimmed away.
  TrackSeg *s = addTrackSeg(t);
  const double zig[][2] = {{-30, 5}, {10, 8}, {10, 8}, {10.2, 8.1}, {40, 50}, {41, 20}, {90, 70}, {120, 30},
                           {60, 10}, {60, 11}, {5, 40}, {5, 40}};
  for (const auto &p : zig) addTrackWaypt(t, s, at(p[0], p[1]));
  s->firstPoint->next->next->next->next->properties->video = 1;  // the leg from (40, 50)
  TrackSeg *one = addTrackSeg(t);
  addTrackWaypt(t, one, at(70, 45));
  TrackSeg *trimmed = addTrackSeg(t);
  const double tail[][2] = {{20, 55}, {30, 58}, {50, 52}, {80, 57}};
  for (const auto &p : tail) addTrackWaypt(t, trimmed, at(p[0], p[1]));
  trimmed->firstPoint->removed = 1;
  trimmed->lastPoint->removed = 1;
  for (uint32_t colour : {MARK_DEFAULT_COLOUR, 0x002080E0u, 0x80C03070u, 0xFFFFFFFEu})
    for (bool active : {true, false})
      for (int opacity : {100, 55, 0}) {
        t->properties->colour = colour;
        setAppSpriteActive(app.app, active ? &t->sprite : nullptr, nullptr);
        MapView view = {};
        view.opacityMarks = opacity;
        Twin twin;
        DrawContext ours = {twin.ours, left, bottom, ZOOM}, want = {twin.want, left, bottom, ZOOM};
        std::string what = "colour " + std::to_string(colour) + (active ? " active" : "") + " opacity " +
                           std::to_string(opacity);
        ASSERT_EQ(drawTrack(t, &ours, &view), 0) << what;
        recipeTrack(t, want, opacity);
        twin.expectSame(t, what);
        // Once more through the kept layer, over what the first draw left.
        ASSERT_EQ(drawTrack(t, &ours, &view), 0) << what;
        recipeTrack(t, want, opacity);
        twin.expectSame(t, what + " again");
        fillCanvas(twin.ours, 0xFFFFFF);
        for (int p = 0; p < W * H; p++) ASSERT_EQ(twin.ours->hits[p], nullptr) << what;
      }
  setAppSpriteActive(app.app, nullptr, nullptr);
  freeTrack(t);
}

// The recipe for a route, step by step.
void recipeRoute(Route *r, const DrawContext &dc, int opacity, MapView *view)
{
  AppBase *app = r->sprite.app;
  uint32_t c = r->properties->colour == MARK_DEFAULT_COLOUR ? ROUTE_COLOUR : r->properties->colour;
  uint32_t line = c, rim = getDarkerColour(c);
  if (getAppSpriteActive(app) != &r->sprite) {
    line = getLighterColour(line);
    rim = getLighterColour(rim);
  }
  if (!r->pathsValid) {
    ASSERT_EQ(buildroutepaths(r), 0);
  }
  Image *layer = clearLayer();
  for (Waypt *w = r->firstPoint; w; w = w->next) {
    int ux = pelX(w->properties->lon, dc), uy = pelY(w->properties->lat, dc);
    for (Spot *s = w->spots; s; s = s->next) {
      int sx = pelX(s->lon, dc), sy = pelY(s->lat, dc);
      drawImageThickLine(layer, ux, uy, sx, sy, getAppMarkWidth(app), line, rim);
      ux = sx;
      uy = sy;
    }
  }
  int o = opacity;
  if (r->properties->colour != MARK_DEFAULT_COLOUR) {
    int own = (25500 - (int)(r->properties->colour >> 24) * 100) / 255;
    if (own < o) o = own;
  }
  drawCanIm(dc.canvas, layer, 0, 0, o, r);
  freeImage(layer);
  Waypt *active = getAppWayptActive(app);
  for (Waypt *w = r->firstPoint; w; w = w->next)
    if (w != active) drawWaypt(w, &dc, view);
  if (active) drawWaypt(active, &dc, view);
}

TEST(MarkLayer, RoutesDrawAsTheRecipeDraws)
{
  marktest::TestApp app("marklayer-route");
  int left = LonToGX(-70, ZOOM) - 30, bottom = LatToGY(-20, ZOOM) - 25;
  LatLon sw, ne;
  GXYToLatLon(&sw, left, bottom, ZOOM);
  GXYToLatLon(&ne, left + 1000, bottom + 1000, ZOOM);
  double dLon = (ne.lon - sw.lon) / 1000, dLat = (ne.lat - sw.lat) / 1000;
  auto at = [&](double x, double y) { return LatLon{sw.lat + (y + 0.5) * dLat, sw.lon + (x + 0.5) * dLon}; };
  Route *r = makeRoute(app.app);
  const double pts[][2] = {{-15, 10}, {30, 12}, {45, 50}, {45, 51}, {110, 40}, {70, 5}, {20, 70}, {8, 30}};
  Waypt *last = nullptr;
  for (const auto &p : pts) last = insertRouteWaypt(r, last, at(p[0], p[1]));
  r->firstPoint->next->next->properties->colour = 0x00FF00;
  Waypt *middle = r->firstPoint->next->next->next->next;
  for (uint32_t colour : {MARK_DEFAULT_COLOUR, 0x002050C0u, 0x60C03070u})
    for (int active = 0; active < 3; active++)
      for (int opacity : {100, 40}) {
        r->properties->colour = colour;
        setAppSpriteActive(app.app, active ? &r->sprite : nullptr, active == 2 ? middle : nullptr);
        MapView view = {};
        view.opacityMarks = opacity;
        Twin twin;
        DrawContext ours = {twin.ours, left, bottom, ZOOM}, want = {twin.want, left, bottom, ZOOM};
        std::string what = "colour " + std::to_string(colour) + " active " + std::to_string(active) + " opacity " +
                           std::to_string(opacity);
        ASSERT_EQ(drawRoute(r, &ours, &view), 0) << what;
        recipeRoute(r, want, opacity, &view);
        twin.expectSame(r, what);
        fillCanvas(twin.ours, 0xFFFFFF);
        for (int p = 0; p < W * H; p++) ASSERT_EQ(twin.ours->hits[p], nullptr) << what;
      }
  setAppSpriteActive(app.app, nullptr, nullptr);
  freeRoute(r);
}

}  // namespace
