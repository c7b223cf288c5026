// What we save is GPX 1.1 that other programs read: valid against the
// published schema, every prefix bound to the namespace it had, GPX 1.0's
// elements turned into GPX 1.1's. xmllint (with the schemas committed in
// tests/fixtures/marks) and gpsbabel judge; they exist only on the native
// build machine.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "foundation/widetext.h"
#include "gpxtest.h"
#include "marks/Area.h"
#include "marks/Route.h"
#include "marks/Track.h"
#include "marks/Waypt.h"

using gpxtest::doc;
using gpxtest::Marks;

namespace {

#ifndef _WIN32

using gpxtest::lint;
using gpxtest::quoted;
using gpxtest::runTool;

std::string schema11()
{
  return orbtest::fixture("marks/gpx11.xsd");
}

// An XPath 1.0 expression's value in a file, as xmllint prints it.
std::string xpath(const std::string &file, const std::string &expression)
{
  int rc;
  std::string out = runTool("xmllint --xpath " + quoted(expression) + " " + quoted(file) + " 2>&1", &rc);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Sets both change flags of a mark and of each of its points.
void changeMark(Sprite *s)
{
  setPropertiesChanged(getSpriteProperties(s));
  if (s->type == SPRITE_TRACK) {
    for (TrackSeg *g = ((Track *)s)->firstSeg; g; g = g->next)
      for (Waypt *w = g->firstPoint; w; w = w->next) setPropertiesChanged(w->properties);
  } else if (s->type == SPRITE_ROUTE) {
    for (Waypt *w = ((Route *)s)->firstPoint; w; w = w->next) setPropertiesChanged(w->properties);
  }
}

// gpsbabel's count of waypoints, route points and track points in a file.
std::string gpsbabelCounts(const std::string &file)
{
  int rc;
  std::string counts;
  for (const char *filter : {"", "-x transform,wpt=rte,del", "-x transform,wpt=trk,del"}) {
    std::string csv =
        runTool("gpsbabel -i gpx -f " + quoted(file) + " " + filter + " -o unicsv -F - 2>&1", &rc);
    EXPECT_EQ(rc, 0) << csv;
    int lines = 0;
    for (char c : csv) lines += c == '\n';
    counts += std::to_string(lines) + " ";
  }
  return counts;
}

bool haveJudges()
{
  return gpxtest::haveTool("xmllint") && gpxtest::haveTool("gpsbabel");
}

TEST(GPXschema, EverySaveOfAValidFileIsValidGpx11)
{
  if (!haveJudges()) GTEST_SKIP() << "xmllint or gpsbabel missing";
  struct Case {
    const char *file, *ownSchema;
    int rc;  // the 1.0 file holds a route of one point, which the reader refuses
  } cases[] = {
      {"marks/gpx11-extensions.gpx", "marks/gpx11.xsd", 0},
      {"marks/gpx10-extensions.gpx", "marks/gpx10-extensions.xsd", GPX_READ_WITH_ERRORS},
  };
  for (const Case &c : cases) {
    const std::string source = orbtest::fixture(c.file);
    ASSERT_EQ(lint(source, orbtest::fixture(c.ownSchema)), "") << "the fixture itself is valid";
    const std::string counts = gpsbabelCounts(source);
    // Unchanged; each top-level mark changed alone; every mark changed.
    int marks;
    {
      Marks probe("GPXschema_probe");
      probe.loadFile(source, c.rc);
      marks = 0;
      for (Sprite *s = probe.app->markFirst; s; s = s->next) marks += !s->parent;
    }
    for (int changed = -1; changed <= marks; changed++) {
      SCOPED_TRACE(std::string(c.file) + " changed " + std::to_string(changed));
      Marks m("GPXschema_save");
      m.loadFile(source, c.rc);
      int n = 0;
      for (Sprite *s = m.app->markFirst; s; s = s->next, n++)
        if (changed == marks || changed == n) changeMark(s);
      ASSERT_EQ(m.save("saved.gpx"), 0);
      EXPECT_EQ(lint(m.path("saved.gpx"), schema11()), "");
      EXPECT_EQ(gpsbabelCounts(m.path("saved.gpx")), counts);
    }
  }
}

TEST(GPXschema, Gpx10ElementsBecomeGpx11)
{
  if (!haveJudges()) GTEST_SKIP() << "xmllint or gpsbabel missing";
  const std::string tpx = "http://www.garmin.com/xmlschemas/TrackPointExtension/v2";
  for (bool changed : {false, true}) {
    SCOPED_TRACE(changed ? "all changed" : "unchanged");
    Marks m("GPXschema_10");
    m.loadFile(orbtest::fixture("marks/gpx10-extensions.gpx"), GPX_READ_WITH_ERRORS);
    if (changed)
      for (Sprite *s = m.app->markFirst; s; s = s->next) changeMark(s);
    ASSERT_EQ(m.save("saved.gpx"), 0);
    const std::string out = m.path("saved.gpx");
    const std::string hut = "//*[local-name()='wpt'][1]";
    EXPECT_EQ(xpath(out, "string(" + hut + "/*[local-name()='link']/@href)"), "http://example.org/hut?a=1&b=2");
    EXPECT_EQ(xpath(out, "string(" + hut + "/*[local-name()='link']/*[local-name()='text'])"), "The hut");
    EXPECT_EQ(xpath(out, "count(//*[local-name()='url' or local-name()='urlname' or local-name()='course' or "
                         "local-name()='speed'][namespace-uri()='http://www.topografix.com/GPX/1/1'])"),
              "0");
    // A urlname without a url keeps its text.
    EXPECT_EQ(xpath(out, "string(//*[local-name()='rte'][1]/*[local-name()='link']/*[local-name()='text'])"),
              "only a name");
    // The foreign elements, in their own namespace, inside the extensions.
    EXPECT_EQ(xpath(out, "count(//*[local-name()='extensions']/*[namespace-uri()='urn:example:orbelund-test'])"),
              "4");
    EXPECT_EQ(xpath(out, "count(//*[namespace-uri()='urn:example:orbelund-test'])"), "4");
    // Speed and course where Garmin's track point extension keeps them.
    const std::string point = "//*[local-name()='trkpt']";
    EXPECT_EQ(xpath(out, "string(" + point + "[1]//*[local-name()='speed'][namespace-uri()='" + tpx + "'])"), "3.5");
    EXPECT_EQ(xpath(out, "string(" + point + "[1]//*[local-name()='course'][namespace-uri()='" + tpx + "'])"), "45.5");
    EXPECT_EQ(xpath(out, "string(" + point + "[2]//*[local-name()='speed'][namespace-uri()='" + tpx + "'])"), "3.25");
    EXPECT_EQ(xpath(out, "count(" + point + "[2]//*[local-name()='course'])"), "0");
    // The refused route goes back too, as GPX 1.1.
    EXPECT_EQ(xpath(out, "string(//*[local-name()='rte'][*[local-name()='name']='One point, refused']"
                         "/*[local-name()='link']/@href)"),
              "http://example.org/short");
    if (!changed) {
      // What was not changed keeps its text: no digits lost.
      EXPECT_EQ(xpath(out, "string(" + hut + "/@lat)"), "47.123456789");
      EXPECT_EQ(xpath(out, "string(" + hut + "/*[local-name()='ele'])"), "512.30");
    }
    // Read again, the link is the mark's link.
    Marks back("GPXschema_10_back");
    back.loadFile(out, GPX_READ_WITH_ERRORS);
    Properties *p = getSpriteProperties(back.mark(SPRITE_WAYPOINT));
    EXPECT_EQ(gpxtest::str(p->linkHref), "http://example.org/hut?a=1&b=2");
    EXPECT_EQ(gpxtest::str(p->linkText), "The hut");
  }
}

// A prefix declared on an element inside a mark, with the mark written from
// its fields: the output still binds it, to the same name.
TEST(GPXschema, PrefixesDeclaredBelowTheRootStayBound)
{
  if (!haveJudges()) GTEST_SKIP() << "xmllint or gpsbabel missing";
  struct Case {
    const char *body;
    const char *count;  // elements in urn:x
  } cases[] = {
      {"<wpt lat=\"1\" lon=\"2\"><name>a</name><extensions xmlns:x=\"urn:x\"><x:v>1</x:v></extensions></wpt>", "1"},
      {"<wpt lat=\"1\" lon=\"2\" xmlns:x=\"urn:x\"><name>a</name><extensions><x:v>1</x:v></extensions></wpt>", "1"},
      {"<trk xmlns:x=\"urn:x\"><extensions><x:v>1</x:v></extensions><trkseg><trkpt lat=\"1\" lon=\"2\"/>"
       "<trkpt lat=\"1\" lon=\"3\"/></trkseg></trk>",
       "1"},
      {"<trk><trkseg xmlns:x=\"urn:x\"><trkpt lat=\"1\" lon=\"2\"><extensions><x:v>1</x:v></extensions></trkpt>"
       "<trkpt lat=\"1\" lon=\"3\"><extensions><x:v>2</x:v></extensions></trkpt>"
       "<extensions><x:s/></extensions></trkseg></trk>",
       "3"},
      {"<trk><trkseg><trkpt lat=\"1\" lon=\"2\" xmlns:x=\"urn:x\"><extensions><x:v>1</x:v></extensions></trkpt>"
       "<trkpt lat=\"1\" lon=\"3\"/></trkseg></trk>",
       "1"},
      {"<rte><rtept lat=\"1\" lon=\"2\"><extensions xmlns:x=\"urn:x\"><x:v>1</x:v></extensions></rtept>"
       "<rtept lat=\"1\" lon=\"3\"/></rte>",
       "1"},
  };
  for (const Case &c : cases) {
    for (int variant = 0; variant < 3; variant++) {
      // The mark changed; its first point changed; both.
      SCOPED_TRACE(std::string(c.body) + " variant " + std::to_string(variant));
      Marks m("GPXschema_nested");
      m.load("in.gpx", doc(c.body));
      Sprite *mark = m.app->markFirst;
      ASSERT_NE(mark, nullptr);
      Waypt *first = mark->type == SPRITE_TRACK ? ((Track *)mark)->firstSeg->firstPoint
                     : mark->type == SPRITE_ROUTE ? ((Route *)mark)->firstPoint
                                                  : (Waypt *)mark;
      if (variant != 1) setPropertiesChanged(getSpriteProperties(mark));
      if (variant != 0) setWayptLatLon(first, LatLon{1.5, 2});
      ASSERT_EQ(m.save("out.gpx"), 0);
      EXPECT_EQ(lint(m.path("out.gpx")), "");
      EXPECT_EQ(xpath(m.path("out.gpx"), "count(//*[namespace-uri()='urn:x'])"), c.count);
    }
  }
}

// gpsbabel's rows of a file's waypoints: name, description and link of each.
std::string gpsbabelWaypoints(const std::string &file)
{
  int rc;
  std::string csv = runTool("gpsbabel -i gpx -f " + quoted(file) + " -o unicsv -F - 2>&1", &rc);
  EXPECT_EQ(rc, 0) << csv;
  return csv;
}

// The names of the waypoints gpsbabel reads from a file, in order (the
// first quoted field of each row; no name here holds a quote).
std::vector<std::string> gpsbabelNames(const std::string &file)
{
  std::vector<std::string> names;
  std::istringstream rows(gpsbabelWaypoints(file));
  std::string row;
  std::getline(rows, row);  // the header
  while (std::getline(rows, row)) {
    size_t open = row.find(",\"");
    size_t close = open == std::string::npos ? open : row.find('"', open + 2);
    if (close == std::string::npos) break;
    names.push_back(row.substr(open + 2, close - open - 2));
  }
  return names;
}

// Names in every script are saved as the characters they are: gpsbabel reads
// from the saved file what it reads from the fixture, saved unchanged, with
// each mark changed alone and with every mark changed.
TEST(GPXschema, NamesInEveryScriptAreSavedAsTheirCharacters)
{
  if (!haveJudges()) GTEST_SKIP() << "xmllint or gpsbabel missing";
  const std::string source = orbtest::fixture("marks/names-in-every-script.gpx");
  ASSERT_EQ(lint(source, schema11()), "") << "the fixture itself is valid";
  const std::string rows = gpsbabelWaypoints(source);
  ASSERT_EQ(gpsbabelNames(source).size(), 8u) << rows;
  const int marks = 10;
  for (int changed = -1; changed <= marks; changed++) {
    SCOPED_TRACE("changed " + std::to_string(changed));
    Marks m("GPXschema_names");
    m.loadFile(source, 0);
    int n = 0;
    for (Sprite *s = m.app->markFirst; s; s = s->next, n++)
      if (changed == marks || changed == n) changeMark(s);
    ASSERT_EQ(n, marks);
    ASSERT_EQ(m.save("saved.gpx"), 0);
    const std::string out = m.path("saved.gpx");
    EXPECT_EQ(lint(out, schema11()), "");
    EXPECT_EQ(gpsbabelWaypoints(out), rows);
    EXPECT_EQ(xpath(out, "string(//*[local-name()='rte']/*[local-name()='name'])"),
              "\xD7\xA2\xD7\x91\xD7\xA8\xD7\x99\xD7\xAA");  // Hebrew
    EXPECT_EQ(xpath(out, "string(//*[local-name()='trk']/*[local-name()='name'])"),
              "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC");  // Greek
    EXPECT_EQ(xpath(out, "string(//*[local-name()='trkpt'][1]/*[local-name()='name'])"),
              "\xCE\xA3\xCE\xB7\xCE\xBC\xCE\xB5\xCE\xAF\xCE\xBF");
  }
}

// Text typed in the program is saved as the characters typed: here the
// 16-bit text a Western edit box gives back for the keys pressed (the same
// keys gave the windows-1252 bytes in the comments through the 8-bit calls).
TEST(GPXschema, TypedTextIsSavedAsTheCharactersTyped)
{
  if (!haveJudges()) GTEST_SKIP() << "xmllint or gpsbabel missing";
  struct Case {
    std::u16string typed;
    const char *saved;  // UTF-8
  } cases[] = {
      {u"\u00ab" "CAF\u00c9\u00bb", "\xC2\xAB" "CAF\xC3\x89\xC2\xBB"},          // AB 43 41 46 C9 BB
      {u"Stra\u00df\u00b7" "2", "Stra\xC3\x9F\xC2\xB7" "2"},                    // 53 74 72 61 DF B7 32
      {u"\u00c4\u00b0", "\xC3\x84\xC2\xB0"},                                 // C4 B0
      {u"\u20ac \u2013 \u201cq\u201d", "\xE2\x82\xAC \xE2\x80\x93 \xE2\x80\x9Cq\xE2\x80\x9D"},  // 80 20 96 20 93 71 94
  };
  Marks m("GPXschema_typed");
  for (const Case &c : cases) {
    Waypt *w = (Waypt *)addAppSprite(m.app, SPRITE_WAYPOINT);
    setWayptLatLon(w, LatLon{1, 2});
    w->properties->name = makeTextFromWide((const uint16_t *)c.typed.c_str(), -1);
    w->properties->desc = makeTextFromWide((const uint16_t *)c.typed.c_str(), -1);
  }
  ASSERT_EQ(m.save("typed.gpx"), 0);
  const std::string out = m.path("typed.gpx");
  EXPECT_EQ(lint(out, schema11()), "");
  std::vector<std::string> names = gpsbabelNames(out);
  ASSERT_EQ(names.size(), 4u) << gpsbabelWaypoints(out);
  for (size_t i = 0; i < names.size(); i++) {
    EXPECT_EQ(names[i], cases[i].saved);
    EXPECT_EQ(xpath(out, "string(//*[local-name()='wpt'][" + std::to_string(i + 1) + "]/*[local-name()='desc'])"),
              cases[i].saved);
  }
  // Read back, the names are the same text.
  Marks back("GPXschema_typed_back");
  back.loadFile(out);
  int i = 0;
  for (Sprite *s = back.app->markFirst; s && i < 4; s = s->next, i++)
    EXPECT_EQ(gpxtest::str(getSpriteProperties(s)->name), cases[i].saved);
}

// Two files bind one prefix to different names (generated prefixes do), or
// a file binds one of the template's prefixes otherwise: every element stays
// in its own namespace, saved unchanged or changed.
TEST(GPXschema, FilesBindingOnePrefixOtherwiseKeepTheirNamespaces)
{
  if (!haveJudges()) GTEST_SKIP() << "xmllint or gpsbabel missing";
  for (bool changed : {false, true}) {
    SCOPED_TRACE(changed ? "changed" : "unchanged");
    Marks m("GPXschema_clash");
    const char *wpt = "<wpt lat=\"1\" lon=\"2\"><extensions><ns3:v>a</ns3:v></extensions></wpt>"
                      "<trk><trkseg><trkpt lat=\"1\" lon=\"2\"><extensions><ns3:v>t</ns3:v></extensions></trkpt>"
                      "</trkseg></trk>";
    m.load("a.gpx", doc(wpt, " xmlns:ns3=\"urn:a\""));
    m.load("b.gpx", doc(wpt, " xmlns:ns3=\"urn:b\""));
    // Elements that bind the prefix again themselves keep their own binding.
    m.load("d.gpx", doc("<wpt lat=\"1\" lon=\"2\" xmlns:ns3=\"urn:d\"><extensions><ns3:v>d</ns3:v>"
                        "<ns3:w xmlns:ns3=\"urn:e\"/></extensions></wpt>",
                        " xmlns:ns3=\"urn:b\""));
    std::string text = doc("<wpt lat=\"1\" lon=\"2\"><extensions><mytrails:x>1</mytrails:x></extensions></wpt>");
    size_t at = text.find("TrailColours/v1");
    text.replace(at, 15, "other");
    m.load("c.gpx", text);
    if (changed)
      for (Sprite *s = m.app->markFirst; s; s = s->next) changeMark(s);
    ASSERT_EQ(m.save("out.gpx"), 0);
    const std::string out = m.path("out.gpx");
    EXPECT_EQ(lint(out, schema11()), "");
    EXPECT_EQ(xpath(out, "count(//*[namespace-uri()='urn:a'])"), "2");
    EXPECT_EQ(xpath(out, "count(//*[namespace-uri()='urn:b'])"), "2");
    EXPECT_EQ(xpath(out, "count(//*[namespace-uri()='urn:d'])"), "1");
    EXPECT_EQ(xpath(out, "count(//*[namespace-uri()='urn:e'])"), "1");
    EXPECT_EQ(xpath(out, "count(//*[namespace-uri()='https://orbelund.example/xmlschemas/other'])"), "1");
  }
}

#endif

}  // namespace
