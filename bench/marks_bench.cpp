// Marks against the work beside them:
// - marks_draw_vs_cairo: 5,000 waypoints with icons, a 100,000-point track
//   and a 10,000-point route drawn into a 1920 x 1080 view from a white
//   canvas, as a view's draw starts, against cairo drawing the same marks
//   (the same points, line widths, colours, symbols and icons) into an image
//   surface of the same size, without antialiasing, as ours draws. Ours also
//   fills the hit array cairo has no part in; that is part of our cost.
// - route_drag_vs_interpolate: moving one point of a 10,000-point route and
//   redrawing the route, against the great-circle interpolations its Spots
//   need;
// and the bytes the allocator holds per waypoint and per track point.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <math.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "../tools/testmaps.h"
#include "app/AppMarks.h"
#include "foundation/String.h"
#include "foundation/memory.h"
#include "geodesy/GlobalPel.h"
#include "geodesy/GreatCircle.h"
#include "imaging/Canvas.h"
#include "imaging/DrawContext.h"
#include "imaging/Image.h"
#include "maps/MapDraw.h"
#include "maps/TiledMap.h"
#include "marks/Marker.h"
#include "marks/Properties.h"
#include "marks/Route.h"
#include "marks/Track.h"
#include "marks/Waypt.h"
#include "support/bench_support.h"

namespace {

const int VIEW_W = 1920, VIEW_H = 1080, ZOOM = 3;

struct Scene {
  AppBase *app = nullptr;
  TiledMap *map = nullptr;
  Canvas *canvas = nullptr;
  DrawContext dc = {};
  Route *route = nullptr;
};

// Positions spread over the view: i-th of n on a lattice, inside the margins,
// row after row and every other row backwards, so that consecutive points
// are neighbours as on a recorded or planned way.
LatLon spread(const DrawContext &dc, int i, int n, int cols)
{
  int rows = (n + cols - 1) / cols;
  int col = (i / cols) % 2 ? cols - 1 - i % cols : i % cols;
  int x = dc.left + 20 + col * (VIEW_W - 40) / cols, y = dc.bottom + 20 + (i / cols) * (VIEW_H - 40) / rows;
  LatLon p;
  GXYToLatLon(&p, x, y, dc.zoom);
  return p;
}

Scene &scene()
{
  static Scene s;
  if (s.app) return s;
  s.app = (AppBase *)kqxmalloc(sizeof(AppBase));
  memset(s.app, 0, sizeof *s.app);
  s.app->MarkSize = 8;
  s.app->MarkWidth = 5;
  std::string icons = std::string(ORB_SOURCE_DIR) + "/src/marks/icons";
  s.app->icons = makeMarkers(s.app, icons.c_str(), nullptr);
  addAppSprite(s.app, SPRITE_BACKGROUND);
  std::string folder = std::string(ORB_BINARY_DIR) + "/bench-marks-map";
  testmaps::PatternMapLayout layout;
  layout.zoomLo = layout.zoomHi = ZOOM;
  testmaps::writePatternMap(folder, layout);
  s.map = makeTiledMap(nullptr, folder.c_str(), "OBMap");
  s.canvas = makeCanvas(nullptr, VIEW_W, VIEW_H);
  addCanvasHitArray(s.canvas);
  int world = 256 << ZOOM;
  s.dc = DrawContext{s.canvas, (world - VIEW_W) / 2, (world - VIEW_H) / 2, ZOOM};
  drawTiledMap(s.map, nullptr, &s.dc, 1, 100);  // warm: every tile decoded
  for (int i = 0; i < 5000; i++) {
    Waypt *w = (Waypt *)addAppSprite(s.app, SPRITE_WAYPOINT);
    setWayptLatLon(w, spread(s.dc, i, 5000, 100));
    w->properties->iconName = makeStringc(i % 2 ? "pin" : "flag");
  }
  Track *t = (Track *)addAppSprite(s.app, SPRITE_TRACK);
  TrackSeg *seg = addTrackSeg(t);
  for (int i = 0; i < 100000; i++) addTrackWaypt(t, seg, spread(s.dc, i, 100000, 400));
  s.route = (Route *)addAppSprite(s.app, SPRITE_ROUTE);
  Waypt *last = nullptr;
  for (int i = 0; i < 10000; i++) last = insertRouteWaypt(s.route, last, spread(s.dc, i, 10000, 100));
  return s;
}

// In the layers of a view's draw: tracks, then routes, then waypoints.
void drawMarks(Scene &s)
{
  for (int type : {SPRITE_TRACK, SPRITE_ROUTE, SPRITE_WAYPOINT})
    for (Sprite *m = s.app->markFirst; m; m = m->next)
      if (m->type == type) drawAppSprite(s.app, m, &s.dc, nullptr);
}

void marksOurs(benchmark::State &state)
{
  Scene &s = scene();
  drawMarks(s);  // the icons are found and cached once
  for (auto _ : state) {
    fillCanvas(s.canvas, 0xFFFFFF);
    drawMarks(s);
  }
}
BENCHMARK(marksOurs)->Name("marks_draw_vs_cairo/ours")->Unit(benchmark::kMillisecond);

// ---- the same marks drawn with cairo ----

struct CairoMarks {
  cairo_surface_t *surface = nullptr;
  cairo_t *cr = nullptr;
  // Longitudes and Mercator shares of the track's points and of the route's
  // path (its points and Spots in drawing order); projected on every frame,
  // as ours does.
  std::vector<double> trackLon, trackMerc, routeLon, routeMerc;
  std::vector<double> pointLon, pointMerc;  // route points
  std::vector<double> wayLon, wayMerc;      // waypoints
  std::vector<cairo_surface_t *> wayIcon;   // each waypoint's icon (shared by name)
  std::vector<int> iconW, iconH;
  cairo_surface_t *symbol = nullptr;        // the route points' X
  int symbolSide = 0;
  uint32_t trackLine = 0, trackRim = 0, trackDot = 0, routeLine = 0, routeRim = 0;
  int width = 0;
};

void setColour(cairo_t *cr, uint32_t c)
{
  cairo_set_source_rgb(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0);
}

// A premultiplied ARGB surface of an Image (T R G B pels, T the
// transparency, rows bottom-up).
cairo_surface_t *surfaceOfImage(const Image *im)
{
  cairo_surface_t *sf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, (int)im->width, (int)im->height);
  cairo_surface_flush(sf);
  unsigned char *data = cairo_image_surface_get_data(sf);
  int stride = cairo_image_surface_get_stride(sf);
  for (uint32_t r = 0; r < im->height; r++) {
    uint32_t *row = (uint32_t *)(data + (size_t)(im->height - 1 - r) * stride);
    for (uint32_t c = 0; c < im->width; c++) {
      const unsigned char *p = im->pels + ((size_t)r * im->width + c) * 4;
      uint32_t a = 255 - p[0];
      row[c] = a << 24 | (p[1] * a / 255) << 16 | (p[2] * a / 255) << 8 | (p[3] * a / 255);
    }
  }
  cairo_surface_mark_dirty(sf);
  return sf;
}

CairoMarks &cairoMarks()
{
  static CairoMarks m;
  if (m.cr) return m;
  Scene &s = scene();
  drawMarks(s);  // the waypoints' icons are loaded
  m.surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, VIEW_W, VIEW_H);
  m.cr = cairo_create(m.surface);
  cairo_set_antialias(m.cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_line_cap(m.cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(m.cr, CAIRO_LINE_JOIN_ROUND);
  m.width = getAppMarkWidth(s.app);
  std::map<const Image *, cairo_surface_t *> icons;
  for (Sprite *sp = s.app->markFirst; sp; sp = sp->next) {
    if (sp->type == SPRITE_TRACK) {
      Track *t = (Track *)sp;
      for (TrackSeg *seg = t->firstSeg; seg; seg = seg->next)
        for (Waypt *w = seg->firstPoint; w; w = w->next) {
          m.trackLon.push_back(w->properties->lon);
          m.trackMerc.push_back(LatToMercator(w->properties->lat));
        }
      uint32_t c = getSpriteColour(sp, t->properties->colour);
      m.trackLine = getLighterColour(c);
      m.trackRim = getLighterColour(getDarkerColour(c));
      m.trackDot = getDarkerColour(c);
    } else if (sp->type == SPRITE_ROUTE) {
      Route *r = (Route *)sp;
      if (!r->pathsValid) buildroutepaths(r);
      for (Waypt *w = r->firstPoint; w; w = w->next) {
        m.pointLon.push_back(w->properties->lon);
        m.pointMerc.push_back(LatToMercator(w->properties->lat));
        if (!w->next) continue;
        m.routeLon.push_back(w->properties->lon);
        m.routeMerc.push_back(LatToMercator(w->properties->lat));
        for (Spot *p = w->spots; p; p = p->next) {
          m.routeLon.push_back(p->lon);
          m.routeMerc.push_back(p->mercator);
        }
      }
      uint32_t c = getSpriteColour(sp, r->properties->colour);
      m.routeLine = getLighterColour(c);
      m.routeRim = getLighterColour(getDarkerColour(c));
    } else if (sp->type == SPRITE_WAYPOINT) {
      Waypt *w = (Waypt *)sp;
      const Image *im = w->properties->marker ? getMarkerLightImage(w->properties->marker) : nullptr;
      if (!im) continue;
      if (!icons.count(im)) icons[im] = surfaceOfImage(im);
      m.wayLon.push_back(w->properties->lon);
      m.wayMerc.push_back(LatToMercator(w->properties->lat));
      m.wayIcon.push_back(icons[im]);
      m.iconW.push_back((int)im->width);
      m.iconH.push_back((int)im->height);
    }
  }
  // The route points' X, as ours: arms of half size MarkSize, stroke
  // MarkWidth with a rim, in the default waypoint colour lightened.
  int size = getAppMarkSize(s.app);
  m.symbolSide = getWayptSymbolSide(size, m.width);
  m.symbol = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, m.symbolSide, m.symbolSide);
  cairo_t *x = cairo_create(m.symbol);
  cairo_set_antialias(x, CAIRO_ANTIALIAS_NONE);
  double c = m.symbolSide / 2 + 0.5;
  for (int pass = 0; pass < 2; pass++) {
    cairo_set_line_width(x, pass ? m.width - 2 : m.width);
    setColour(x, pass ? getLighterColour(WAYPT_COLOUR) : getLighterColour(getDarkerColour(WAYPT_COLOUR)));
    cairo_move_to(x, c - size, c - size);
    cairo_line_to(x, c + size, c + size);
    cairo_move_to(x, c - size, c + size);
    cairo_line_to(x, c + size, c - size);
    cairo_stroke(x);
  }
  cairo_destroy(x);
  return m;
}

// The canvas pel of a position, as cairo's coordinates of its centre.
inline void pelCentre(const DrawContext &dc, double lon, double merc, double *x, double *y)
{
  *x = LonToGX(lon, dc.zoom) - dc.left + 0.5;
  *y = VIEW_H - 1 - (MercatorToGY(merc, dc.zoom) - dc.bottom) + 0.5;
}

void strokePath(CairoMarks &m, const DrawContext &dc, const std::vector<double> &lon, const std::vector<double> &merc,
                uint32_t line, uint32_t rim)
{
  cairo_t *cr = m.cr;
  cairo_new_path(cr);
  for (size_t i = 0; i < lon.size(); i++) {
    double x, y;
    pelCentre(dc, lon[i], merc[i], &x, &y);
    if (i == 0)
      cairo_move_to(cr, x, y);
    else
      cairo_line_to(cr, x, y);
  }
  cairo_set_line_width(cr, m.width);
  setColour(cr, rim);
  cairo_stroke_preserve(cr);
  cairo_set_line_width(cr, m.width - 2);
  setColour(cr, line);
  cairo_stroke(cr);
}

void dot(CairoMarks &m, const DrawContext &dc, double lon, double merc, uint32_t fill, uint32_t rim)
{
  double x, y;
  pelCentre(dc, lon, merc, &x, &y);
  cairo_new_path(m.cr);
  cairo_arc(m.cr, x, y, (m.width + 2) / 2.0, 0, 2 * M_PI);
  setColour(m.cr, rim);
  cairo_fill(m.cr);
  cairo_arc(m.cr, x, y, m.width / 2.0, 0, 2 * M_PI);
  setColour(m.cr, fill);
  cairo_fill(m.cr);
}

void drawCairoMarks(CairoMarks &m, const DrawContext &dc)
{
  cairo_t *cr = m.cr;
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  strokePath(m, dc, m.trackLon, m.trackMerc, m.trackLine, m.trackRim);
  dot(m, dc, m.trackLon.front(), m.trackMerc.front(), m.trackDot, m.trackRim);
  dot(m, dc, m.trackLon.back(), m.trackMerc.back(), m.trackDot, m.trackRim);
  strokePath(m, dc, m.routeLon, m.routeMerc, m.routeLine, m.routeRim);
  for (size_t i = 0; i < m.pointLon.size(); i++) {
    double x, y;
    pelCentre(dc, m.pointLon[i], m.pointMerc[i], &x, &y);
    cairo_set_source_surface(cr, m.symbol, x - 0.5 - m.symbolSide / 2, y - 0.5 - m.symbolSide / 2);
    cairo_paint(cr);
  }
  for (size_t i = 0; i < m.wayLon.size(); i++) {
    double x, y;
    pelCentre(dc, m.wayLon[i], m.wayMerc[i], &x, &y);
    // Centred over the point, its bottom row one pel below it, as ours.
    double left = x - 0.5 - ((m.iconW[i] + 1) >> 1) + 1, top = y - 0.5 + 1 - (m.iconH[i] - 1);
    cairo_set_source_surface(cr, m.wayIcon[i], left, top);
    cairo_paint(cr);
  }
  cairo_surface_flush(m.surface);
}

void marksReference(benchmark::State &state)
{
  Scene &s = scene();
  CairoMarks &m = cairoMarks();
  for (auto _ : state) drawCairoMarks(m, s.dc);
  orbbench::notes().push_back("marks_draw_vs_cairo: cairo " + std::string(cairo_version_string()) +
                              ", antialiasing none on both sides (ours draws aliased lines and discs)");
}
BENCHMARK(marksReference)->Name("marks_draw_vs_cairo/reference")->Unit(benchmark::kMillisecond);

int spotCount(Route *r)
{
  int n = 0;
  for (Waypt *w = r->firstPoint; w; w = w->next)
    for (Spot *p = w->spots; p; p = p->next) n++;
  return n;
}

void dragOurs(benchmark::State &state)
{
  Scene &s = scene();
  Waypt *p = s.route->firstPoint;
  for (int i = 0; i < 5000; i++) p = p->next;
  LatLon at = {p->properties->lat, p->properties->lon};
  int step = 0;
  for (auto _ : state) {
    LatLon to = {at.lat + (step++ & 1 ? 0.5 : 0), at.lon};
    moveRouteWaypt(s.route, p, to);
    drawRoute(s.route, &s.dc, nullptr);
  }
  state.counters["spots"] = spotCount(s.route);
}
BENCHMARK(dragOurs)->Name("route_drag_vs_interpolate/ours")->Unit(benchmark::kMillisecond);

void dragReference(benchmark::State &state)
{
  Scene &s = scene();
  if (!s.route->pathsValid) buildroutepaths(s.route);
  int spots = spotCount(s.route);
  Waypt *a = s.route->firstPoint;
  for (auto _ : state) {
    double sum = 0;
    Waypt *w = a;
    for (int i = 0; i < spots; i++) {
      if (!w->next) w = a;
      LatLon out;
      interpolateLatLon(LatLon{w->properties->lat, w->properties->lon},
                        LatLon{w->next->properties->lat, w->next->properties->lon}, (i % 7) / 6.0, &out);
      sum += out.lat;
      if (i % 3 == 2) w = w->next;
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(dragReference)->Name("route_drag_vs_interpolate/reference")->Unit(benchmark::kMillisecond);

// Bytes held per mark, measured once when the program starts.
struct Footprint {
  Footprint()
  {
    uint64_t before = kqxmalloced();
    Waypt *first = nullptr;
    for (int i = 0; i < 100000; i++) {
      Waypt *w = makeWaypt(nullptr, nullptr);
      setWayptLatLon(w, LatLon{i * 1e-4, 1});
      w->next = first;
      first = w;
    }
    uint64_t waypts = kqxmalloced() - before;
    freeWaypts(first);
    before = kqxmalloced();
    Track *t = makeTrack(nullptr);
    TrackSeg *seg = addTrackSeg(t);
    for (int i = 0; i < 100000; i++) addTrackWaypt(t, seg, LatLon{i * 1e-4, 1});
    uint64_t points = kqxmalloced() - before;
    freeTrack(t);
    char line[160];
    snprintf(line, sizeof line, "bytes held per waypoint %.1f, per track point %.1f (100,000 of each)",
             waypts / 1e5, points / 1e5);
    orbbench::notes().push_back(line);
  }
} footprint;

}  // namespace
