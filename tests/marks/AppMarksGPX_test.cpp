#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "../app/apptest.h"
#include "app/AppMarks.h"
#include "foundation/Persistent.h"
#include "foundation/String.h"
#include "marks/GPX.h"
#include "marks/Properties.h"
#include "marks/Sprite.h"

namespace {

const char *const WPT =
    "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"t\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
    "<wpt lat=\"1\" lon=\"2\"><name>A</name></wpt>\n<wpt lat=\"3\" lon=\"4\"><name>B</name></wpt>\n</gpx>\n";
const char *const TEMPLATE =
    "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"t\" xmlns=\"http://www.topografix.com/GPX/1/1\" "
    "xmlns:orbelund=\"https://orbelund.example/x\">\n<orbelund:template/>\n</gpx>\n";

struct AppGPX : ::testing::Test {
  apptest::TestApp t{"appmarks-gpx", apptest::TestAppOptions{false, "", 2}};
  std::string file(const char *name, const char *text)
  {
    std::string path = apptest::programPath(t.folder, name);
    EXPECT_TRUE(orbtest::writeFile(orbtest::hostPath(path), text));
    return path;
  }
  int waypoints() const { return t.app->counts[APP_COUNT_WAYPOINT]; }
};

TEST_F(AppGPX, LoadingListsTheFileAndDroppingItDropsItsMarks)
{
  ASSERT_NE(t.app, nullptr);
  std::string a = file("a.gpx", WPT);
  GPX *gpx = nullptr;
  String *message = nullptr;
  ASSERT_EQ(addAppGPX(t.app, a.c_str(), &gpx, &message), 0);
  ASSERT_NE(message, nullptr);
  freeString(message);
  ASSERT_NE(gpx, nullptr);
  EXPECT_EQ(t.app->gpxFirst, gpx);
  EXPECT_EQ(waypoints(), 2);
  EXPECT_EQ(getAppUnsaved(t.app), SPRITE_NONE);  // read marks are saved marks
  Sprite *mine = addAppSpriteUnsaved(t.app, SPRITE_WAYPOINT);
  dropAppGPX(t.app, gpx);
  EXPECT_EQ(waypoints(), 1);
  EXPECT_EQ(t.app->gpxFirst, nullptr);
  dropAppGPX(t.app, gpx);  // already gone: ignored, not freed twice
  EXPECT_EQ(getAppUnsaved(t.app), SPRITE_WAYPOINT);
  EXPECT_EQ(dropAppSprite(t.app, mine), APP_DROP_OK);
  EXPECT_EQ(t.get("AppBase", "GPXLastLoad"), a);
}

// A file dropped from between others takes exactly its own marks with it,
// wherever they stand in the list (the active one moved last among them),
// and the others keep their order, counts and ring; loaded again, its
// marks come back at the end.
TEST_F(AppGPX, DroppingAFileBetweenOthersTakesOnlyItsMarks)
{
  auto names = [&] {
    std::string out;
    for (Sprite *s = t.app->markFirst; s; s = s->next) {
      Properties *p = getSpriteProperties(s);
      if (s->type == SPRITE_WAYPOINT) out += p && p->name ? p->name->text : "own";
    }
    return out;
  };
  auto ring = [&] {
    std::string out;
    Sprite *s = t.app->ring;
    for (int i = 0; s && i < 40; i++, s = s->ringNext) {
      if (i && s == t.app->ring) break;
      Properties *p = getSpriteProperties(s);
      if (s->type == SPRITE_WAYPOINT) out += p && p->name ? p->name->text : "own";
    }
    return out;
  };
  const char *head = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"t\" "
                     "xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
  auto points = [&](const char *letters) {
    std::string text = head;
    for (const char *c = letters; *c; c++)
      text += std::string("<wpt lat=\"1\" lon=\"2\"><name>") + *c + "</name></wpt>\n";
    return text + "</gpx>\n";
  };
  std::string a = file("a.gpx", points("ab").c_str()), b = file("b.gpx", points("cde").c_str()),
              c = file("c.gpx", points("fg").c_str());
  GPX *ga = nullptr, *gb = nullptr, *gc = nullptr;
  String *message = nullptr;
  ASSERT_EQ(addAppGPX(t.app, a.c_str(), &ga, &message), 0);
  freeString(message);
  addAppSprite(t.app, SPRITE_WAYPOINT);
  ASSERT_EQ(addAppGPX(t.app, b.c_str(), &gb, &message), 0);
  freeString(message);
  ASSERT_EQ(addAppGPX(t.app, c.c_str(), &gc, &message), 0);
  freeString(message);
  // One of b's marks made active: it moves to the end of the list.
  Sprite *d = nullptr;
  for (Sprite *s = t.app->markFirst; s; s = s->next)
    if (s->type == SPRITE_WAYPOINT && getSpriteProperties(s)->name && !strcmp(getSpriteProperties(s)->name->text, "d"))
      d = s;
  ASSERT_NE(d, nullptr);
  setAppSpriteActive(t.app, d, nullptr);
  ASSERT_EQ(names(), "abowncefgd");
  dropAppGPX(t.app, gb);
  EXPECT_EQ(names(), "abownfg");
  EXPECT_EQ(ring(), "abownfg");
  EXPECT_EQ(waypoints(), 5);
  EXPECT_EQ(t.app->gpxFirst, ga);
  EXPECT_EQ(t.app->gpxLast, gc);
  EXPECT_EQ(getAppSpriteActive(t.app), getAppBackground(t.app));
  ASSERT_EQ(addAppGPX(t.app, b.c_str(), &gb, &message), 0);
  freeString(message);
  EXPECT_EQ(names(), "abownfgcde");
  EXPECT_EQ(ring(), "abownfgcde");
  EXPECT_EQ(waypoints(), 8);
  EXPECT_EQ(dropAppMarks(t.app), 0);
  EXPECT_EQ(waypoints(), 0);
}

TEST_F(AppGPX, FailuresSetNoRecordAndUnderscoreFilesAreNotRemembered)
{
  std::string bad = file("bad.gpx", "<kml></kml>");
  GPX *gpx = (GPX *)&gpx;  // anything but NULL
  String *message = nullptr;
  EXPECT_LT(addAppGPX(t.app, bad.c_str(), &gpx, &message), 0);
  EXPECT_EQ(gpx, nullptr);
  ASSERT_NE(message, nullptr);
  freeString(message);
  std::string hidden = file("_hidden.gpx", WPT);
  ASSERT_EQ(addAppGPX(t.app, hidden.c_str(), &gpx, &message), 0);
  freeString(message);
  EXPECT_EQ(t.get("AppBase", "GPXLastLoad"), "");
  EXPECT_EQ(dropAppMarks(t.app), 0);
  EXPECT_EQ(waypoints(), 0);
  EXPECT_EQ(t.app->gpxFirst, nullptr);
}

// Only the start-up scale bar gives way to a new one. A bar read from a file
// is the user's: a second bar in the same file, or one made afterwards, is
// added beside it.
TEST_F(AppGPX, AScaleReadFromAFileIsNeverReplaced)
{
  ASSERT_NE(t.app, nullptr);
  std::string path = file("scales.gpx",
                          "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"t\" "
                          "xmlns=\"http://www.topografix.com/GPX/1/1\" xmlns:orbelund=\"https://orbelund.example/x\">\n"
                          "<rte><extensions><orbelund:routeitem/><orbelund:scale offsetx=\"11\" offsety=\"12\"/>"
                          "</extensions></rte>\n"
                          "<rte><extensions><orbelund:routeitem/><orbelund:scale offsetx=\"21\" offsety=\"22\"/>"
                          "</extensions></rte>\n</gpx>\n");
  auto offsets = [&] {
    std::string out;
    for (Sprite *s = t.app->markFirst; s; s = s->next) {
      if (s->type != SPRITE_SCALE) continue;
      Properties *p = getSpriteProperties(s);
      out += "(" + std::to_string(p->offsetX) + "," + std::to_string(p->offsetY) + ")";
    }
    return out;
  };
  EXPECT_EQ(offsets(), "(0,0)");  // the start-up bar
  GPX *gpx = nullptr;
  String *message = nullptr;
  ASSERT_EQ(addAppGPX(t.app, path.c_str(), &gpx, &message), 0);
  freeString(message);
  EXPECT_EQ(offsets(), "(11,12)(21,22)");
  EXPECT_EQ(getAppUnsaved(t.app), SPRITE_NONE);
  // A new bar, as the menu makes it, joins the two read.
  Sprite *made = addAppSpriteUnsaved(t.app, SPRITE_SCALE);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(offsets(), "(11,12)(21,22)(0,0)");
  EXPECT_EQ(t.app->counts[APP_COUNT_SCALE], 3);
}

TEST_F(AppGPX, AReplacedTemplateStaysValidForTheSaveThatHoldsIt)
{
  std::string one = file("one.gpx", TEMPLATE), two = file("two.gpx", TEMPLATE);
  GPX *first = nullptr, *second = nullptr;
  String *message = nullptr;
  ASSERT_EQ(addAppGPX(t.app, one.c_str(), &first, &message), 0);
  freeString(message);
  EXPECT_EQ(t.app->gpxTemplate, first);
  EXPECT_EQ(t.app->gpxFirst, nullptr);  // a template is not a loaded file
  ASSERT_EQ(addAppGPX(t.app, two.c_str(), &second, &message), 0);
  freeString(message);
  EXPECT_EQ(t.app->gpxTemplate, second);
  EXPECT_EQ(std::string(getGPXsource(first)), one);  // still whole (ASan would say otherwise)
  EXPECT_NE(first->templateTag, nullptr);
}

// Reading the template changes nothing else: a GPXTemplate setting that names
// an ordinary GPX file holds no template, keeps none of its marks (its Scale
// does not take the default one's place) and is not the last file loaded.
TEST_F(AppGPX, ReadingTheTemplateChangesNothingElse)
{
  const std::string head =
      "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"t\" xmlns=\"http://www.topografix.com/GPX/1/1\" "
      "xmlns:orbelund=\"https://orbelund.example/x\">\n";
  const std::string scale =
      "<rte><extensions><orbelund:routeitem/><orbelund:scale offsetx=\"1\" offsety=\"2\" target=\"20\"/>"
      "</extensions></rte>\n";
  const std::string wpt = "<wpt lat=\"1\" lon=\"2\"><name>A</name></wpt>\n";
  struct Case {
    const char *what;
    std::string text;  // empty: no file
    bool isTemplate;
  } cases[] = {
      {"an ordinary file with a scale", head + scale + wpt + "</gpx>\n", false},
      {"a template tag beside marks", head + "<orbelund:template/>\n" + wpt + "</gpx>\n", false},
      {"a template tag beside a refused mark", head + "<orbelund:template/>\n<wpt lat=\"x\"/>\n</gpx>\n", false},
      {"no such file", "", false},
      {"not GPX", "<kml></kml>", false},
      {"a template", head + "  <orbelund:template/>\n</gpx>\n", true},
  };
  ASSERT_NE(t.app, nullptr);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = apptest::programPath(t.folder, "named.gpx");
    std::remove(orbtest::hostPath(path).c_str());
    if (!c.text.empty()) {
      ASSERT_TRUE(orbtest::writeFile(orbtest::hostPath(path), c.text));
    }
    freeAppGPXTemplate(t.app);  // (saves the name of a template held)
    ASSERT_EQ(savePersistent(t.settings, "AppBase", "GPXTemplate", path.c_str()), 0);
    ASSERT_EQ(savePersistent(t.settings, "AppBase", "GPXLastLoad", "C:\\tracks\\last.gpx"), 0);
    Sprite *defaultScale = getAppScale(t.app);
    ASSERT_NE(defaultScale, nullptr);
    int marks = t.app->markCount;
    GPX *templ = nullptr;
    orbtest::captureOutput([&] { templ = getAppGPXTemplate(t.app); });
    EXPECT_EQ(templ != nullptr, c.isTemplate);
    EXPECT_EQ(t.app->gpxTemplate, templ);
    EXPECT_EQ(t.app->markCount, marks);
    EXPECT_EQ(getAppScale(t.app), defaultScale);
    EXPECT_EQ(waypoints(), 0);
    EXPECT_EQ(t.app->gpxFirst, nullptr);
    EXPECT_EQ(t.get("AppBase", "GPXLastLoad"), "C:\\tracks\\last.gpx");
    if (c.isTemplate) {
      EXPECT_NE(templ->templateTag, nullptr);
    }
  }
}

}  // namespace
