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
const char *const PLATFORM = "win";
#else
const char *const PLATFORM = "native";
#endif

const int ZOOM = 7;

struct Render {
  const char *name;
  bool hasText;
  void (*make)(AppBase *app);  // adds the marks
  int width = 80;               // of the canvas, 60 high
};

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
       setAppSpriteActive(app, &dot->sprite, nullptr);
     }},
    {"track", false,
     [](AppBase *app) {
       Track *t = (Track *)addAppSprite(app, SPRITE_TRACK);
       TrackSeg *s = addTrackSeg(t);
       const double pts[][2] = {{0.05, 0.05}, {0.5, 0.2}, {0.1, 0.4}, {0.55, 0.7}};
       for (const auto &p : pts) addTrackWaypt(t, s, LatLon{p[0], p[1]});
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

Image *renderMarks(const Render &k, const std::string &pinFile)
{
  marktest::TestApp t(std::string("render-") + k.name);
  if (!pinFile.empty()) {
    EXPECT_TRUE(orbtest::writeFile(marktest::join(t.iconsFolder(), "pin.png"), orbtest::readFile(pinFile)));
  }
  if (std::string(k.name) != "scale") dropAppSprite(t.app, getAppScale(t.app));
  k.make(t.app);
  Canvas *c = makeCanvas(nullptr, k.width, 60);
  fillCanvas(c, 0xFFFFFF);
  DrawContext dc = {c, LonToGX(0, ZOOM), LatToGY(0, ZOOM), ZOOM};
  for (Sprite *s = t.app->markFirst; s; s = s->next) {
    if (s->type != SPRITE_BACKGROUND) {
      EXPECT_EQ(drawAppSprite(t.app, s, &dc, nullptr), 0) << k.name;
    }
  }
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
    std::string name = std::string("marks/render-") + k.name + (k.hasText ? std::string("-") + PLATFORM : "") + ".png";
    std::string path = orbtest::fixture(name);
    bool rewrite = write && (std::string(write) == "all" || (*write == '1' && (k.hasText || orbtest::readFile(path).empty())));
    if (rewrite) {
      EXPECT_EQ(writeImageFile(got, PACK_PNG, path.c_str()), 0) << path;
      freeImage(got);
      continue;
    }
    orbtest::expectLikeReference(got, path, k.name);
    freeImage(got);
  }
}

}  // namespace
