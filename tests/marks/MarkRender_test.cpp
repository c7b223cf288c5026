// Small renders of every mark type against reference pictures, compared with
// a tolerance as the map renders are. Marks with text (the scale's legend, an
// image's caption) have one reference per platform, since the fonts differ.
// ORB_WRITE_MARK_REFERENCES=1 rewrites this platform's text references and
// writes any missing one; =all rewrites them all.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "support/reference.h"
#include "foundation/String.h"
#include "geodesy/GlobalPel.h"
#include "imaging/Canvas.h"
#include "imaging/DrawContext.h"
#include "marktest.h"
#include "marks/Area.h"
#include "marks/Properties.h"
#include "marks/Route.h"
#include "marks/Scale.h"
#include "marks/Track.h"
#include "marks/Waypt.h"

namespace {

#ifdef _WIN32
// Text references are named by platform: Windows builds use the "win" suffix and every other build
// "native".
const char *const PLATFORM = "win";
#else
const char *const PLATFORM = "native";
#endif

// Every render uses this zoom, and the canvas's bottom-left corner is the global pel of latitude
// 0, longitude 0, so marks laid out within a degree north and east of it are meant to fall on the
// canvas.
const int ZOOM = 7;

// One reference picture each; hasText gives the reference a platform suffix and makes it one that
// "=1" rewrites.
struct Render {
  const char *name;
  bool hasText;
  void (*make)(AppBase *app);  // adds the marks
  // Only the scale entry widens the canvas, to 200 pels.
  int width = 80;               // of the canvas, 60 high
};

// Adds a waypoint sprite to the app and places it, so it joins the app's marks that renderMarks
// draws.
Waypt *point(AppBase *app, double lat, double lon)
{
  Waypt *w = (Waypt *)addAppSprite(app, SPRITE_WAYPOINT);
  setWayptLatLon(w, LatLon{lat, lon});
  return w;
}

const Render renders[] = {
    {"waypoints", false,
     [](AppBase *app) {
       Waypt *pin = point(app, 0.2, 0.15);
       pin->properties->iconName = makeStringc("pin");
       pin->properties->colour = 0x00A0FF;
       point(app, 0.2, 0.45);
       Waypt *dot = point(app, 0.45, 0.6);
       dot->properties->colour = 0x800000FF;
       // Making the dot active puts the active drawing of a waypoint into the reference.
       setAppSpriteActive(app, &dot->sprite, nullptr);
     }},
    {"track", false,
     [](AppBase *app) {
       Track *t = (Track *)addAppSprite(app, SPRITE_TRACK);
       TrackSeg *s = addTrackSeg(t);
       const double pts[][2] = {{0.05, 0.05}, {0.5, 0.2}, {0.1, 0.4}, {0.55, 0.7}};
       for (const auto &p : pts) addTrackWaypt(t, s, LatLon{p[0], p[1]});
       // Flags the second point as video, so the leg from it is drawn as a video leg.
       s->firstPoint->next->properties->video = 1;
     }},
    {"route", false,
     [](AppBase *app) {
       Route *r = (Route *)addAppSprite(app, SPRITE_ROUTE);
       Waypt *last = nullptr;
       const double pts[][2] = {{0.1, 0.1}, {0.5, 0.3}, {0.15, 0.75}};
       for (const auto &p : pts) last = insertRouteWaypt(r, last, LatLon{p[0], p[1]});
       r->properties->colour = 0x2050C0;
       setAppSpriteActive(app, &r->sprite, nullptr);
     }},
    {"area", false,
     [](AppBase *app) {
       Area *a = (Area *)addAppSprite(app, SPRITE_AREA);
       setAreaBounds(a, LatLon{0.1, 0.1}, LatLon{0.5, 0.7});
     }},
    {"image", true,
     [](AppBase *app) {
       Area *a = (Area *)addAppSprite(app, SPRITE_IMAGE);
       setAreaBounds(a, LatLon{0.2, 0.1}, LatLon{0.6, 0.7});
       a->properties->picture = marktest::makePicture(30, 20, [](uint32_t x, uint32_t y) {
         return (uint32_t)(x * 8) << 16 | (uint32_t)(y * 12) << 8 | 0x40;
       });
       a->properties->effect = 4;
       a->properties->desc = makeStringc("Hi");
       setAppSpriteActive(app, &a->sprite, nullptr);
     }},
    {"scale", true, [](AppBase *app) {}, 200},
};

// Builds a fresh app per entry, draws every non-background mark onto a white canvas with a hit
// array, checks each mark owns the pels where it lies, and returns the canvas as a picture the
// caller frees.
Image *renderMarks(const Render &k, const std::string &pinFile)
{
  marktest::TestApp t(std::string("render-") + k.name);
  // An empty path skips copying the pin icon into the app's icons folder.
  if (!pinFile.empty()) {
    EXPECT_TRUE(orbtest::writeFile(marktest::join(t.iconsFolder(), "pin.png"), orbtest::readFile(pinFile)));
  }
  // Every other render drops the app's scale so that it stays out of their pictures.
  if (std::string(k.name) != "scale") dropAppSprite(t.app, getAppScale(t.app));
  k.make(t.app);
  Canvas *c = makeCanvas(nullptr, k.width, 60);
  EXPECT_EQ(addCanvasHitArray(c), 0);
  fillCanvas(c, 0xFFFFFF);
  DrawContext dc = {c, LonToGX(0, ZOOM), LatToGY(0, ZOOM), ZOOM};
  // The marks are drawn in list order with no map view.
  for (Sprite *s = t.app->markFirst; s; s = s->next)
    if (s->type != SPRITE_BACKGROUND) drawAppSprite(t.app, s, &dc, nullptr);
  // Every mark drew itself where it lies: it owns the pels at its points (a
  // waypoint's, each track and route point), inside its area, on its bar.
  auto expectOwns = [&](Sprite *s, double lat, double lon, const char *what) {
    int32_t x = LonToGX(lon, ZOOM) - dc.left, y = LatToGY(lat, ZOOM) - dc.bottom;
    void *hit = getCanvasHit(c, &x, &y);
    // The hit may be a sprite within the mark, such as a route's point, so its top sprite is
    // compared with the mark.
    EXPECT_TRUE(hit && getSpriteTop((Sprite *)hit) == s) << k.name << ": " << what << " at " << lat << ", " << lon;
  };
  for (Sprite *s = t.app->markFirst; s; s = s->next) {
    switch (s->type) {
    case SPRITE_WAYPOINT: expectOwns(s, ((Waypt *)s)->properties->lat, ((Waypt *)s)->properties->lon, "waypoint"); break;
    case SPRITE_TRACK:
      for (TrackSeg *seg = ((Track *)s)->firstSeg; seg; seg = seg->next)
        for (Waypt *w = seg->firstPoint; w; w = w->next) expectOwns(s, w->properties->lat, w->properties->lon, "track point");
      break;
    case SPRITE_ROUTE:
      for (Waypt *w = ((Route *)s)->firstPoint; w; w = w->next)
        expectOwns(s, w->properties->lat, w->properties->lon, "route point");
      break;
    case SPRITE_AREA:
    case SPRITE_IMAGE: {
      Area *a = (Area *)s;
      // The middle of the bounds lies inside the area or image.
      expectOwns(s, (a->south + a->north) / 2, (a->west + a->east) / 2, "area");
      break;
    }
    case SPRITE_SCALE: {
      // The bar runs 11 pels above and right of the bar image's corner.
      Properties *p = ((Scale *)s)->properties;
      int32_t x = p->offsetX + 16, y = p->offsetY + 11;
      // The scale's hit is compared with the scale itself, not with its top sprite.
      void *hit = getCanvasHit(c, &x, &y);
      EXPECT_EQ(hit, s) << k.name << ": scale bar";
      break;
    }
    default: break;
    }
  }
  // The canvas is freed once copied, so only the returned picture remains.
  Image *im = makeImageFromCanvas(c);
  freeCanvas(c);
  return im;
}

TEST(MarkRender, RendersMatchTheirReferencePictures)
{
  const char *write = getenv("ORB_WRITE_MARK_REFERENCES");
  std::string pin = orbtest::nativePath(std::string(ORB_SOURCE_DIR) + "/src/marks/icons/pin.png");
  ASSERT_FALSE(orbtest::readFile(pin).empty()) << pin;
  for (const Render &k : renders) {
    Image *got = renderMarks(k, pin);
    ASSERT_NE(got, nullptr) << k.name;
    // For example "image" looks for marks/render-image-native.png off Windows, while "track" looks
    // for marks/render-track.png everywhere.
    std::string name = std::string("marks/render-") + k.name + (k.hasText ? std::string("-") + PLATFORM : "") + ".png";
    std::string path = orbtest::fixture(name);
    // "all" rewrites every reference; a value starting with '1' rewrites the text ones and writes
    // any whose file reads empty; anything else, or no variable, only compares.
    bool rewrite = write && (std::string(write) == "all" || (*write == '1' && (k.hasText || orbtest::readFile(path).empty())));
    if (rewrite) {
      // A rewritten reference is not compared in the same run.
      EXPECT_EQ(writeImageFile(got, PACK_PNG, path.c_str()), 0) << path;
      freeImage(got);
      continue;
    }
    // The comparison allows a tolerance, so small rendering differences pass.
    orbtest::expectLikeReference(got, path, k.name);
    freeImage(got);
  }
}

}  // namespace
