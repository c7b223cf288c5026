// What we save is GPX 1.1 that other programs read: valid against the
// published schema, every prefix bound to the namespace it had, GPX 1.0's
// elements turned into GPX 1.1's. xmllint (with the schemas committed in
// tests/fixtures/marks) and gpsbabel judge; they exist only on the native
// build machine.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/PropertiesBox.h"
#include "foundation/widetext.h"
#include "gpxtest.h"
#include "marks/Area.h"
#include "marks/GPXtext.h"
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
    const char *kept, *keptCount;  // an XPath count of children that must stay
  } cases[] = {
      {"marks/gpx11-extensions.gpx", "marks/gpx11.xsd", 0, "", ""},
      {"marks/gpx10-extensions.gpx", "marks/gpx10-extensions.xsd", GPX_READ_WITH_ERRORS, "", ""},
      // Children that changed marks once lost: an icon holding an element, a
      // lone aspect term, a segment without points, a name in another
      // script, elements in a default namespace of their own.
      {"marks/gpx11-odd-children.gpx", "marks/gpx11.xsd", 0,
       "count(//*[local-name()='icon']/*[local-name()='shape'] | //*[local-name()='aspectx'] | "
       "//*[local-name()='\xC3\x84rger'] | //*[local-name()='trkseg']/*/*[local-name()='note'])",
       "4"},
      {"marks/gpx10-foreign.gpx", "marks/gpx10-extensions.xsd", 0,
       "count(//*[local-name()='extensions']/*[local-name()='note'][namespace-uri()='urn:example:orbelund-test'])",
       "2"},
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
      if (*c.kept) EXPECT_EQ(xpath(m.path("saved.gpx"), c.kept), c.keptCount);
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
      // Two extensions elements, merged into one: the second's declaration
      // goes with its children, and the first's binding stays the first's.
      {"<wpt lat=\"1\" lon=\"2\"><name>a</name><extensions xmlns:x=\"urn:y\"><x:w/></extensions>"
       "<extensions xmlns:x=\"urn:x\"><x:v>1</x:v></extensions></wpt>",
       "1"},
      {"<wpt lat=\"1\" lon=\"2\"><name>a</name><extensions><orbelund:heading>1</orbelund:heading></extensions>"
       "<extensions xmlns:x=\"urn:x\"><x:v>1</x:v><x:v>2</x:v></extensions></wpt>",
       "2"},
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

// Elements of another vocabulary among a mark's children go inside its
// extensions, judged by their namespace however they are spelt: without a
// prefix in a default namespace of their own, or named in another script.
TEST(GPXschema, ForeignElementsGoIntoTheExtensionsByTheirNamespace)
{
  if (!haveJudges()) GTEST_SKIP() << "xmllint or gpsbabel missing";
  const std::string text =
      "<?xml version=\"1.0\"?>\n<gpx version=\"1.0\" creator=\"t\" xmlns=\"http://www.topografix.com/GPX/1/0\">\n"
      "<wpt lat=\"1\" lon=\"2\"><name>a</name><note xmlns=\"urn:n\">x</note>"
      "<\xC3\x84rger xmlns=\"urn:n\">y</\xC3\x84rger><sym>s</sym></wpt>\n"
      "<trk><name>t</name><trkseg><trkpt lat=\"1\" lon=\"2\"><note xmlns=\"urn:n\">p</note></trkpt>"
      "<trkpt lat=\"1\" lon=\"3\"/></trkseg></trk>\n</gpx>\n";
  for (bool changed : {false, true}) {
    SCOPED_TRACE(changed ? "changed" : "unchanged");
    Marks m("GPXschema_foreign");
    m.load("in.gpx", text);
    if (changed)
      for (Sprite *s = m.app->markFirst; s; s = s->next) changeMark(s);
    ASSERT_EQ(m.save("out.gpx"), 0);
    const std::string out = m.path("out.gpx");
    EXPECT_EQ(lint(out, schema11()), "");
    EXPECT_EQ(xpath(out, "count(//*[local-name()='extensions']/*[namespace-uri()='urn:n'])"), "3");
    EXPECT_EQ(xpath(out, "count(//*[namespace-uri()='urn:n'])"), "3");
    EXPECT_EQ(xpath(out, "string(//*[local-name()='wpt']/*[local-name()='sym'])"), "s");
  }
}

// A template of the user's own that does not declare the program's prefixes,
// and a file that binds one of them to another name: the elements the
// program writes are in the program's namespaces, the file's own in its.
TEST(GPXschema, TheProgramsPrefixesAreTheProgramsWhateverAFileBinds)
{
  if (!haveJudges()) GTEST_SKIP() << "xmllint or gpsbabel missing";
  const std::string own = "https://orbelund.example/xmlschemas/GpxExtensions/v1";
  const std::string trails = "https://orbelund.example/xmlschemas/TrailColours/v1";
  std::string bare = orbtest::readFile(gpxtest::templatePath());
  for (const std::string &ns : {own, trails}) {
    size_t at = bare.find(ns);
    ASSERT_NE(at, std::string::npos);
    size_t from = bare.rfind(" xmlns:", at), to = bare.find('"', at) + 1;
    bare.erase(from, to - from);
  }
  ASSERT_EQ(bare.find("xmlns:orbelund"), std::string::npos) << bare;
  const std::string file =
      "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"t\" xmlns=\"http://www.topografix.com/GPX/1/1\" "
      "xmlns:orbelund=\"urn:theirs\" xmlns:mytrails=\"urn:trails\">\n"
      "<wpt lat=\"1\" lon=\"2\"><name>a</name><extensions><orbelund:note>n</orbelund:note>"
      "<mytrails:tag>t</mytrails:tag></extensions></wpt>\n</gpx>\n";
  for (bool changed : {false, true}) {
    SCOPED_TRACE(changed ? "changed" : "unchanged");
    Marks m("GPXschema_ownprefix");
    m.useTemplateText(bare);
    m.load("in.gpx", file);
    Properties *p = getSpriteProperties(m.mark(SPRITE_WAYPOINT));
    if (changed) {
      p->colour = 0x00FF0000;
      freeString(p->iconName);
      p->iconName = makeStringc("Flag");
      setPropertiesChanged(p);
    }
    ASSERT_EQ(m.save("out.gpx"), 0);
    const std::string out = m.path("out.gpx");
    EXPECT_EQ(lint(out, schema11()), "");
    EXPECT_EQ(xpath(out, "count(//*[namespace-uri()='urn:theirs'])"), "1");
    EXPECT_EQ(xpath(out, "count(//*[namespace-uri()='urn:trails'])"), "1");
    EXPECT_EQ(xpath(out, "count(//*[namespace-uri()='" + own + "'])"), changed ? "2" : "0");
    EXPECT_EQ(xpath(out, "count(//*[namespace-uri()='" + trails + "'])"), changed ? "1" : "0");
    // Read again, the mark has what it was saved with.
    Marks back("GPXschema_ownprefix_back");
    back.loadFile(out);
    Properties *q = getSpriteProperties(back.mark(SPRITE_WAYPOINT));
    EXPECT_EQ(q->colour, p->colour);
    EXPECT_EQ(gpxtest::str(q->iconName), changed ? "Flag" : "");
  }
}

// "Save all" writes back the marks the reader refused, each with the
// namespaces of its own file, also where another file binds the same prefix
// to another name first.
TEST(GPXschema, RefusedMarksKeepTheirFilesNamespaces)
{
  if (!haveJudges()) GTEST_SKIP() << "xmllint or gpsbabel missing";
  const std::string refused = "<rte><name>r</name><extensions><x:v>1</x:v></extensions>"
                              "<rtept lat=\"1\" lon=\"1\"/></rte>"
                              "<wpt lat=\"95\" lon=\"1\"><extensions><x:v>2</x:v></extensions></wpt>";
  const std::string other = "<wpt lat=\"1\" lon=\"2\"><extensions><x:v>3</x:v></extensions></wpt>";
  for (bool otherFirst : {false, true}) {
    SCOPED_TRACE(otherFirst ? "another binding first" : "alone");
    Marks m("GPXschema_refused");
    if (otherFirst) m.load("other.gpx", doc(other, " xmlns:x=\"urn:y\""));
    m.load("refused.gpx", doc(refused, " xmlns:x=\"urn:x\""), GPX_READ_WITH_ERRORS);
    ASSERT_EQ(m.save("out.gpx"), 0);
    const std::string out = m.path("out.gpx");
    // The refused waypoint lies beyond the pole, as the file had it: the
    // output is judged for its namespaces only.
    EXPECT_EQ(lint(out), "");
    EXPECT_EQ(xpath(out, "count(//*[namespace-uri()='urn:x'])"), "2");
    EXPECT_EQ(xpath(out, "count(//*[namespace-uri()='urn:y'])"), otherFirst ? "1" : "0");
    // Alone, the file's prefix is declared in the root and the refused marks
    // go back as they stood, character for character.
    if (!otherFirst) EXPECT_NE(orbtest::readFile(out).find(refused.substr(refused.find("<wpt"))), std::string::npos);
  }
  // A GPX 1.0 file's refused mark, converted on its way back, keeps the
  // namespace of a prefixed attribute of its start tag too.
  for (bool otherFirst : {false, true}) {
    SCOPED_TRACE(otherFirst ? "1.0, another binding first" : "1.0 alone");
    Marks m("GPXschema_refused10");
    if (otherFirst) m.load("other.gpx", doc(other, " xmlns:x=\"urn:y\""));
    m.load("refused.gpx",
           "<?xml version=\"1.0\"?>\n<gpx version=\"1.0\" creator=\"t\" xmlns=\"http://www.topografix.com/GPX/1/0\" "
           "xmlns:x=\"urn:x\"><rte x:id=\"7\"><name>r</name><x:v>1</x:v><rtept lat=\"1\" lon=\"1\"/></rte></gpx>\n",
           GPX_READ_WITH_ERRORS);
    ASSERT_EQ(m.save("out.gpx"), 0);
    const std::string out = m.path("out.gpx");
    // GPX 1.1 takes no foreign attribute: judged for the namespaces only.
    EXPECT_EQ(lint(out), "");
    EXPECT_EQ(xpath(out, "count(//*[namespace-uri()='urn:x'] | //@*[namespace-uri()='urn:x'])"), "2");
  }
}

// Link addresses typed in the properties box that the schema's anyURI
// refuses are saved percent-encoded, valid, and read back as the link saved;
// a valid one is saved as typed.
TEST(GPXschema, TypedLinkAddressesAreSavedAsValidAddresses)
{
  if (!haveJudges()) GTEST_SKIP() << "xmllint or gpsbabel missing";
  struct Case {
    const char *typed, *saved;
  } cases[] = {
      {"https://example.org/list?ids[]=1", "https://example.org/list?ids%5B%5D=1"},
      {"https://example.org/100%", "https://example.org/100%25"},
      {"https://example.org/a#b#c", "https://example.org/a#b%23c"},
      // A colon with no scheme before it would end one.
      {"Mont Blanc: route", "Mont Blanc%3A route"},
      {"1:25000 map", "1%3A25000 map"},
      {" Hut 2: the way/up:there ", "Hut 2%3A the way/up:there"},
      // In a host only a port follows a colon; a user part ends at its last '@'.
      {"http://example.org:80x/", "http://example.org%3A80x/"},
      {"http://me@home@example.org/", "http://me%40home@example.org/"},
      // Valid as typed: left as it is.
      {"https://example.org/caf%C3%A9", "https://example.org/caf%C3%A9"},
      {"http://me:pw@[2001:db8::1]:8080/a:b", "http://me:pw@[2001:db8::1]:8080/a:b"},
      {"mailto:hut@example.org", "mailto:hut@example.org"},
      {"example.org/a b", "http://example.org/a b"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.typed);
    Marks m("GPXschema_href");
    m.load("in.gpx", doc("<wpt lat=\"1\" lon=\"2\"><name>a</name><link href=\"https://example.org/\"/></wpt>"));
    Properties *p = getSpriteProperties(m.mark(SPRITE_WAYPOINT));
    freeString(p->linkHref);
    p->linkHref = makePropertiesLink(c.typed);
    setPropertiesChanged(p);
    Waypt *fresh = (Waypt *)addAppSprite(m.app, SPRITE_WAYPOINT);
    setWayptLatLon(fresh, LatLon{3, 4});
    fresh->properties->linkHref = makePropertiesLink(c.typed);
    ASSERT_EQ(m.save("out.gpx"), 0);
    const std::string out = m.path("out.gpx");
    EXPECT_EQ(lint(out, schema11()), "");
    EXPECT_EQ(xpath(out, "string(//*[local-name()='wpt'][1]/*[local-name()='link']/@href)"), c.saved);
    EXPECT_EQ(xpath(out, "string(//*[local-name()='wpt'][2]/*[local-name()='link']/@href)"), c.saved);
    Marks back("GPXschema_href_back");
    back.loadFile(out);
    EXPECT_EQ(gpxtest::str(getSpriteProperties(back.mark(SPRITE_WAYPOINT, 1))->linkHref), c.saved);
  }
}

// Links of every shape, made of the characters that mean something in an
// address: each is saved as an address the schema takes, and one the schema
// takes as typed is saved as typed (but for brackets in a fragment, which
// RFC 3986 does not allow there and xmllint lets pass).
TEST(GPXschema, LinksOfEveryShapeAreSavedAsValidAddresses)
{
  if (!haveJudges()) GTEST_SKIP() << "xmllint or gpsbabel missing";
  const char alphabet[] = "ab1:/?#[]@%!$&'()*+,;= .-_~<>\"{}|\\^`";
  const char *const starts[] = {"", "", "http://", "mailto:", "//", "http://[", "http://u@", "http://[::1]", "x:", "1:"};
  std::mt19937 random(37);
  std::vector<std::string> typed;
  for (int i = 0; i < 1000; i++) {
    std::string t = starts[random() % 10];
    for (int n = 1 + random() % 12; n > 0; n--) t += alphabet[random() % (sizeof alphabet - 1)];
    typed.push_back(t);
  }
  Marks m("GPXschema_links");
  // The texts as they stand, one waypoint a line, judged by xmllint first.
  std::string raw = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"t\" "
                    "xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
  for (const std::string &t : typed) {
    String *value = makeGPXattribute(makeStringc(t.c_str()));
    raw += "<wpt lat=\"1\" lon=\"2\"><link href=\"" + std::string(value->text) + "\"/></wpt>\n";
    freeString(value);
    Waypt *w = (Waypt *)addAppSprite(m.app, SPRITE_WAYPOINT);
    setWayptLatLon(w, LatLon{1, 2});
    w->properties->linkHref = makeStringc(t.c_str());
  }
  ASSERT_TRUE(orbtest::writeFile(m.path("raw.gpx"), raw + "</gpx>\n"));
  std::string complaints = lint(m.path("raw.gpx"), schema11());
  ASSERT_EQ(m.save("out.gpx"), 0);
  EXPECT_EQ(lint(m.path("out.gpx"), schema11()), "");
  Marks back("GPXschema_links_back");
  back.loadFile(m.path("out.gpx"));
  Sprite *s = back.app->markFirst;
  int refused = 0;
  for (size_t i = 0; i < typed.size(); i++, s = s ? s->next : s) {
    ASSERT_NE(s, nullptr);
    const std::string line = "raw.gpx:" + std::to_string(i + 3) + ":";
    if (complaints.find(line) != std::string::npos) {
      refused++;
    } else if (typed[i].find_first_of("[]") == std::string::npos) {
      EXPECT_EQ(gpxtest::str(getSpriteProperties(s)->linkHref), typed[i]);
    }
  }
  // Both kinds were tried.
  EXPECT_GT(refused, 100);
  EXPECT_LT(refused, 900);
}

// The text of a slot of a mark's or point's Properties, as the table below
// names it.
std::string slotText(const Properties *p, const std::string &field)
{
  if (field == "name") return gpxtest::str(p->name);
  if (field == "desc") return gpxtest::str(p->desc);
  if (field == "type") return gpxtest::str(p->type);
  if (field == "time") return gpxtest::str(p->time);
  char ele[32];
  snprintf(ele, sizeof ele, "%g", p->ele);
  return ele;
}

// The Properties of a mark of a type, or of its point-th track point.
Properties *slotOwner(Marks &m, int type, int point)
{
  Sprite *mark = m.mark(type);
  if (!mark) return NULL;
  if (point < 0) return getSpriteProperties(mark);
  Waypt *w = ((Track *)mark)->firstSeg->firstPoint;
  for (int i = 0; w && i < point; i++) w = w->next;
  return w ? w->properties : NULL;
}

// GPX's own elements written with a prefix bound to GPX's namespace are
// GPX's: read into their slots, and saved at their GPX places, unchanged and
// changed, in a file valid against the schema. An element that binds the
// default namespace to another name is not GPX's, whatever it is called.
TEST(GPXschema, GpxElementsUnderAnyPrefixKeepTheirSlots)
{
  if (!haveJudges()) GTEST_SKIP() << "xmllint or gpsbabel missing";
  const std::string gpx11 = "http://www.topografix.com/GPX/1/1";
  const std::string g = " xmlns:g=\"" + gpx11 + "\"";
  const std::string trk = "<trk><trkseg" + g + "><trkpt lat=\"1\" lon=\"2\">";
  const std::string tail = "</trkpt><trkpt lat=\"1\" lon=\"3\"/></trkseg></trk>";
  const std::string prefixedRoot =
      "<?xml version=\"1.0\"?>\n<g:gpx version=\"1.1\" creator=\"t\"" + g +
      ">\n<g:wpt lat=\"1\" lon=\"2\"><g:name>Hut</g:name><g:sym>Flag</g:sym></g:wpt>\n"
      "<g:trk><g:name>Walk</g:name><g:trkseg><g:trkpt lat=\"1\" lon=\"2\"><g:ele>512.5</g:ele>"
      "<g:time>2020-05-01T10:15:30Z</g:time></g:trkpt><g:trkpt lat=\"1\" lon=\"3\"/></g:trkseg></g:trk>\n</g:gpx>\n";
  std::string prefixed10 = prefixedRoot;
  prefixed10.replace(prefixed10.find("1/1"), 3, "1/0");
  prefixed10.replace(prefixed10.find("1.1"), 3, "1.0");
  struct Case {
    std::string text;
    int type, point;  // the mark, and its track point (-1 the mark itself)
    const char *field, *value;
    const char *element;  // the element of the slot in the saved file
  } cases[] = {
      {doc("<wpt lat=\"1\" lon=\"2\"" + g + "><g:name>Hut</g:name><g:sym>Flag</g:sym></wpt>"), SPRITE_WAYPOINT, -1,
       "name", "Hut", "wpt"},
      {doc("<wpt lat=\"1\" lon=\"2\"" + g + "><g:desc>Shelter</g:desc><g:sym>Flag</g:sym></wpt>"), SPRITE_WAYPOINT, -1,
       "desc", "Shelter", "wpt"},
      {doc("<wpt lat=\"1\" lon=\"2\"" + g + "><g:sym>Flag</g:sym><g:type>hut</g:type></wpt>"), SPRITE_WAYPOINT, -1,
       "type", "hut", "wpt"},
      {doc("<trk" + g + "><g:name>Walk</g:name><trkseg><trkpt lat=\"1\" lon=\"2\"/><trkpt lat=\"1\" lon=\"3\"/>"
           "</trkseg></trk>"),
       SPRITE_TRACK, -1, "name", "Walk", "trk"},
      {doc(trk + "<g:ele>512.5</g:ele>" + tail), SPRITE_TRACK, 0, "ele", "512.5", "trkpt"},
      {doc(trk + "<g:time>2020-05-01T10:15:30Z</g:time>" + tail), SPRITE_TRACK, 0, "time", "2020-05-01T10:15:30Z",
       "trkpt"},
      {prefixedRoot, SPRITE_WAYPOINT, -1, "name", "Hut", "wpt"},
      {prefixedRoot, SPRITE_TRACK, -1, "name", "Walk", "trk"},
      {prefixedRoot, SPRITE_TRACK, 0, "ele", "512.5", "trkpt"},
      {prefixedRoot, SPRITE_TRACK, 0, "time", "2020-05-01T10:15:30Z", "trkpt"},
      {prefixed10, SPRITE_WAYPOINT, -1, "name", "Hut", "wpt"},
      {prefixed10, SPRITE_TRACK, 0, "ele", "512.5", "trkpt"},
      // A default namespace of its own makes a name no name of GPX's.
      {doc("<wpt lat=\"1\" lon=\"2\"><name>Hut</name><name xmlns=\"urn:x\">Foreign</name></wpt>"), SPRITE_WAYPOINT,
       -1, "name", "Hut", "wpt"},
      {doc("<wpt lat=\"1\" lon=\"2\"><name xmlns=\"urn:x\">Foreign</name><g:name" + g + ">Hut</g:name></wpt>"),
       SPRITE_WAYPOINT, -1, "name", "Hut", "wpt"},
  };
  for (const Case &c : cases) {
    for (bool changed : {false, true}) {
      SCOPED_TRACE(c.text + (changed ? " changed" : " unchanged"));
      Marks m("GPXschema_prefixed");
      m.load("in.gpx", c.text);
      // A foreign element among a mark's children is no valid GPX: copied
      // unchanged as it stood, the file is only well-formed. A GPX 1.0 file
      // is saved as GPX 1.1.
      const bool foreign = c.text.find("urn:x") != std::string::npos;
      const bool is10 = c.text.find("GPX/1/0") != std::string::npos;
      EXPECT_EQ(lint(m.path("in.gpx"), orbtest::fixture(is10 ? "marks/gpx10.xsd" : "marks/gpx11.xsd")).empty(),
                !foreign);
      ASSERT_EQ(m.count(c.type), 1);
      Properties *p = slotOwner(m, c.type, c.point);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(slotText(p, c.field), c.value);
      if (changed)
        for (Sprite *s = m.app->markFirst; s; s = s->next) changeMark(s);
      ASSERT_EQ(m.save("out.gpx"), 0);
      const std::string out = m.path("out.gpx");
      EXPECT_EQ(lint(out, foreign && !changed ? "" : schema11()), "");
      const std::string slot = "//*[local-name()='" + std::string(c.element) + "'][1]/*[local-name()='" + c.field +
                               "'][namespace-uri()='" + gpx11 + "']";
      EXPECT_EQ(xpath(out, "count(" + slot + ")"), "1");
      EXPECT_EQ(xpath(out, "string(" + slot + ")"), c.value);
      // Every element stays, at its place (a foreign one may go into new
      // extensions).
      const std::string elements = "count(/*//*[local-name()!='extensions'])";
      EXPECT_EQ(xpath(out, elements), xpath(m.path("in.gpx"), elements));
      // The foreign name stays in its own namespace; a sym stays a sym.
      EXPECT_EQ(xpath(out, "count(//*[namespace-uri()='urn:x'])"), c.text.find("urn:x") != std::string::npos ? "1" : "0");
      if (c.text.find("g:sym") != std::string::npos)
        EXPECT_EQ(xpath(out, "string(//*[local-name()='wpt']/*[local-name()='sym'][namespace-uri()='" + gpx11 + "'])"),
                  "Flag");
      Marks back("GPXschema_prefixed_back");
      back.loadFile(out);
      Properties *q = slotOwner(back, c.type, c.point);
      ASSERT_NE(q, nullptr);
      EXPECT_EQ(slotText(q, c.field), c.value);
    }
  }
}

// Saves every mark of m, each changed first when asked; the saved file is
// valid GPX 1.1 (xmllint validates no file that still holds a reference to
// an entity). Its path.
std::string saveValid(Marks &m, bool changed)
{
  if (changed)
    for (Sprite *s = m.app->markFirst; s; s = s->next) changeMark(s);
  EXPECT_EQ(m.save("out.gpx"), 0);
  const std::string out = m.path("out.gpx");
  EXPECT_EQ(lint(out, schema11()), "");
  return out;
}

// A file whose DOCTYPE declares entities: read expanded, and saved (without
// the DOCTYPE, which the template's head replaces) with the expanded text,
// unchanged and changed: valid, and what gpsbabel reads from the file.
TEST(GPXschema, DeclaredEntitiesAreSavedExpanded)
{
  if (!haveJudges()) GTEST_SKIP() << "xmllint or gpsbabel missing";
  const std::string source = orbtest::fixture("marks/declared-entities.gpx");
  int rc;
  std::string judged = runTool("xmllint --noout --noent --schema " + quoted(schema11()) + " " + quoted(source) + " 2>&1", &rc);
  ASSERT_EQ(rc, 0) << "the fixture itself is valid: " << judged;
  const std::string rows = gpsbabelWaypoints(source);
  ASSERT_EQ(gpsbabelNames(source), std::vector<std::string>{"Hut"}) << rows;
  for (bool changed : {false, true}) {
    SCOPED_TRACE(changed ? "changed" : "unchanged");
    Marks m("GPXschema_entities");
    m.loadFile(source);
    Properties *w = getSpriteProperties(m.mark(SPRITE_WAYPOINT));
    EXPECT_EQ(gpxtest::str(w->name), "Hut");
    EXPECT_EQ(gpxtest::str(w->desc), "Hut by the lake");
    EXPECT_EQ(gpxtest::str(w->linkHref), "https://example.org/hut?a=1&b=2");
    EXPECT_EQ(gpxtest::str(w->linkText), "Hut");
    const std::string out = saveValid(m, changed);
    EXPECT_EQ(gpsbabelWaypoints(out), rows);
    EXPECT_EQ(xpath(out, "string(//*[local-name()='trk']/*[local-name()='name'])"), "To the Hut");
    Marks back("GPXschema_entities_back");
    back.loadFile(out);
    EXPECT_EQ(gpxtest::str(getSpriteProperties(back.mark(SPRITE_WAYPOINT))->name), "Hut");
    EXPECT_EQ(gpxtest::str(getSpriteProperties(back.mark(SPRITE_TRACK))->name), "To the Hut");
  }
}

// What is not expanded (an external entity, one a parameter entity would
// declare, one never declared, a lone '&') is saved as the text it read as,
// and the file stays well-formed; so does an entity's markup.
TEST(GPXschema, EntitiesNotExpandedAreSavedAsTheirText)
{
  if (!haveJudges()) GTEST_SKIP() << "xmllint or gpsbabel missing";
  const std::string text = gpxtest::withDoctype(
      "<!ENTITY secret SYSTEM \"secret.txt\"><!ENTITY named \"<name>Hut</name>\"><!ENTITY odd 'x\"&lt;<y'>"
      "<!ENTITY % decl \"<!ENTITY late 'Late'>\"> %decl;",
      "<wpt lat=\"1\" lon=\"2\"><name>&secret;</name></wpt><wpt lat=\"1\" lon=\"2\"><name>&late;</name></wpt>"
      "<wpt lat=\"1\" lon=\"2\"><name>R&D &nbsp;</name><link href=\"&odd;\"/></wpt>"
      "<wpt lat=\"1\" lon=\"2\">&named;</wpt>");
  const std::vector<std::string> names = {"&secret;", "&late;", "R&D &nbsp;", "Hut"};
  for (bool changed : {false, true}) {
    SCOPED_TRACE(changed ? "changed" : "unchanged");
    Marks m("GPXschema_unexpanded");
    ASSERT_TRUE(orbtest::writeFile(m.path("secret.txt"), "SECRET"));
    m.load("in.gpx", text);
    const std::string out = saveValid(m, changed);
    EXPECT_EQ(gpsbabelNames(out), names);
    EXPECT_EQ(orbtest::readFile(out).find("SECRET"), std::string::npos);
    Marks back("GPXschema_unexpanded_back");
    back.loadFile(out);
    std::vector<std::string> read;
    for (Sprite *s = back.app->markFirst; s; s = s->next) read.push_back(gpxtest::str(getSpriteProperties(s)->name));
    EXPECT_EQ(read, names);
    EXPECT_EQ(gpxtest::str(getSpriteProperties(back.mark(SPRITE_WAYPOINT, 2))->linkHref), "x\"<<y");
  }
}

// A file without a DOCTYPE whose text holds a lone '&' or a reference to an
// entity nobody declared, in a name, a link or an extension: saved valid,
// unchanged and changed, and read by gpsbabel and by us as the text it was.
TEST(GPXschema, LoneAmpersandsWithoutADoctypeAreSavedValid)
{
  if (!haveJudges()) GTEST_SKIP() << "xmllint or gpsbabel missing";
  const std::string text =
      doc("<wpt lat=\"1\" lon=\"2\"><name>R&D</name></wpt>"
          "<wpt lat=\"1\" lon=\"2\"><name>a&nbsp;b</name><link href=\"http://example.org/?a=1&b=2\"><text>Q&A</text>"
          "</link><extensions><x:note a=\"&c;\">a&nbsp;b R&D</x:note></extensions></wpt>",
          " xmlns:x=\"urn:x\"");
  const std::vector<std::string> names = {"R&D", "a&nbsp;b"};
  const std::string second = "//*[local-name()='wpt'][2]";
  for (bool changed : {false, true}) {
    SCOPED_TRACE(changed ? "changed" : "unchanged");
    Marks m("GPXschema_ampersands");
    m.load("in.gpx", text);
    ASSERT_NE(lint(m.path("in.gpx")), "") << "the file itself is not well-formed";
    const std::string out = saveValid(m, changed);
    EXPECT_EQ(gpsbabelNames(out), names);
    EXPECT_EQ(xpath(out, "string(" + second + "/*[local-name()='link']/@href)"), "http://example.org/?a=1&b=2");
    EXPECT_EQ(xpath(out, "string(" + second + "/*[local-name()='link']/*[local-name()='text'])"), "Q&A");
    EXPECT_EQ(xpath(out, "string(//*[namespace-uri()='urn:x'])"), "a&nbsp;b R&D");
    EXPECT_EQ(xpath(out, "string(//*[namespace-uri()='urn:x']/@a)"), "&c;");
    Marks back("GPXschema_ampersands_back");
    back.loadFile(out);
    std::vector<std::string> read;
    for (Sprite *s = back.app->markFirst; s; s = s->next) read.push_back(gpxtest::str(getSpriteProperties(s)->name));
    EXPECT_EQ(read, names);
  }
}

// A GPX 1.0 file that declares GPX 1.0's namespace again below its root, on
// a mark, a segment or a point, under a prefix or as the default: saved as
// valid GPX 1.1, unchanged, each mark changed alone and every mark changed,
// with every mark and point in GPX 1.1's namespace and none left in GPX
// 1.0's. (gpsbabel knows GPX's elements by their names alone, reads none
// under a prefix and takes a wpt in GPX 1.0's namespace inside GPX 1.1: it
// cannot judge this; xmllint does.)
TEST(GPXschema, Gpx10DeclarationsBelowTheRootAreSavedAsGpx11)
{
  if (!gpxtest::haveTool("xmllint")) GTEST_SKIP() << "xmllint missing";
  const std::string v10 = "http://www.topografix.com/GPX/1/0";
  const std::string text =
      "<?xml version=\"1.0\"?>\n<gpx version=\"1.0\" creator=\"t\" xmlns=\"" + v10 + "\">\n"
      "<g:wpt lat=\"1\" lon=\"2\" xmlns:g=\"" + v10 + "\"><g:name>Hut</g:name><g:sym>Flag</g:sym></g:wpt>\n"
      "<wpt lat=\"1\" lon=\"3\" xmlns=\"" + v10 + "\"><name>Barn</name></wpt>\n"
      "<rte><name>Plan</name><rtept lat=\"1\" lon=\"2\"/><g:rtept lat=\"1\" lon=\"3\" xmlns:g=\"" + v10 +
      "\"><g:name>End</g:name></g:rtept></rte>\n"
      "<trk xmlns='" + v10 + "'><name>Walk</name><trkseg xmlns:g=\"" + v10 + "\"><g:trkpt lat=\"1\" lon=\"2\">"
      "<g:ele>5</g:ele></g:trkpt><trkpt lat=\"1\" lon=\"3\" xmlns=\"" + v10 + "\"/></trkseg></trk>\n</gpx>\n";
  Marks probe("GPXschema_10_below_probe");
  probe.load("in.gpx", text);
  ASSERT_EQ(lint(probe.path("in.gpx"), orbtest::fixture("marks/gpx10.xsd")), "") << "the fixture itself is valid";
  const int marks = 4;
  for (int changed = -1; changed <= marks; changed++) {
    SCOPED_TRACE("changed " + std::to_string(changed));
    Marks m("GPXschema_10_below");
    m.load("in.gpx", text);
    int n = 0;
    for (Sprite *s = m.app->markFirst; s; s = s->next, n++)
      if (changed == marks || changed == n) changeMark(s);
    ASSERT_EQ(m.save("out.gpx"), 0);
    const std::string out = m.path("out.gpx");
    EXPECT_EQ(lint(out, schema11()), "");
    EXPECT_EQ(xpath(out, "count(//*[namespace-uri()='" + v10 + "'])"), "0");
    const std::string v11 = "[namespace-uri()='http://www.topografix.com/GPX/1/1']";
    EXPECT_EQ(xpath(out, "count(/*/*[local-name()='wpt']" + v11 + ")"), "2");
    EXPECT_EQ(xpath(out, "count(//*[local-name()='trkpt']" + v11 + ")"), "2");
    EXPECT_EQ(xpath(out, "count(//*[local-name()='rtept']" + v11 + ")"), "2");
  }
}

// Saved over a file that was loaded, the file keeps what it said of itself:
// its metadata (GPX 1.0's turned into GPX 1.1's), its comments and its
// top-level extensions (two of them merged into one, each child keeping its
// prefix's binding), at their GPX 1.1 places; saved elsewhere, it is the
// template's alone. Unchanged and with every mark changed.
TEST(GPXschema, SavingOverALoadedFileKeepsItsOwnItems)
{
  if (!haveJudges()) GTEST_SKIP() << "xmllint or gpsbabel missing";
  const std::string v11 =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"t\" "
      "xmlns=\"http://www.topografix.com/GPX/1/1\" xmlns:x=\"urn:x\">\n"
      "  <metadata><name>Trip</name><author><name>Ann</name></author>"
      "<copyright author=\"Ann\"><year>2020</year></copyright><time>2020-05-01T10:00:00Z</time>"
      "<keywords>hut, lake</keywords></metadata>\n  <!-- a note on the file -->\n"
      "  <wpt lat=\"1\" lon=\"2\"><name>a</name></wpt>\n"
      "  <trk><name>t</name><trkseg><trkpt lat=\"1\" lon=\"2\"/><trkpt lat=\"1\" lon=\"3\"/></trkseg></trk>\n"
      "  <extensions><x:v>1</x:v></extensions>\n  <extensions xmlns:z=\"urn:x\"><z:w/></extensions>\n</gpx>\n";
  const std::string v10 =
      "<?xml version=\"1.0\"?>\n<gpx version=\"1.0\" creator=\"t\" xmlns=\"http://www.topografix.com/GPX/1/0\" "
      "xmlns:x=\"urn:x\">\n  <name>Old</name><desc>Walks</desc><author>Bob</author><email>bob@example.org</email>"
      "<url>http://example.org/</url><urlname>site</urlname><time>2001-02-03T04:05:06Z</time>"
      "<keywords>hut, lake</keywords><bounds minlat=\"1\" minlon=\"2\" maxlat=\"3\" maxlon=\"4\"/>\n"
      "  <!-- a note on the file -->\n  <wpt lat=\"1\" lon=\"2\"><name>a</name></wpt>\n"
      "  <x:v>1</x:v>\n  <x:w/>\n</gpx>\n";
  const std::string meta = "/*/*[local-name()='metadata']";
  for (const std::string *text : {&v11, &v10}) {
    const bool is10 = text == &v10;
    for (bool changed : {false, true}) {
      SCOPED_TRACE(std::string(is10 ? "1.0" : "1.1") + (changed ? " changed" : " unchanged"));
      Marks m("GPXschema_over");
      m.load("in.gpx", *text);
      const std::string counts = gpsbabelCounts(m.path("in.gpx"));
      if (changed)
        for (Sprite *s = m.app->markFirst; s; s = s->next) changeMark(s);
      ASSERT_EQ(m.save("elsewhere.gpx"), 0);
      EXPECT_EQ(xpath(m.path("elsewhere.gpx"), "count(" + meta + ")"), "0");
      ASSERT_EQ(m.save("in.gpx"), 0);
      const std::string out = m.path("in.gpx");
      EXPECT_EQ(lint(out, schema11()), "");
      EXPECT_EQ(gpsbabelCounts(out), counts);
      EXPECT_EQ(xpath(out, "string(" + meta + "/*[local-name()='name'])"), is10 ? "Old" : "Trip");
      EXPECT_EQ(xpath(out, "string(" + meta + "/*[local-name()='author']/*[local-name()='name'])"),
                is10 ? "Bob" : "Ann");
      EXPECT_EQ(xpath(out, "string(" + meta + "/*[local-name()='keywords'])"), "hut, lake");
      EXPECT_EQ(xpath(out, "string(" + meta + "/*[local-name()='time'])"),
                is10 ? "2001-02-03T04:05:06Z" : "2020-05-01T10:00:00Z");
      if (is10) {
        EXPECT_EQ(xpath(out, "string(" + meta + "/*[local-name()='desc'])"), "Walks");
        EXPECT_EQ(xpath(out, "string(" + meta + "//*[local-name()='email']/@id)"), "bob");
        EXPECT_EQ(xpath(out, "string(" + meta + "//*[local-name()='email']/@domain)"), "example.org");
        EXPECT_EQ(xpath(out, "string(" + meta + "/*[local-name()='link']/@href)"), "http://example.org/");
        EXPECT_EQ(xpath(out, "string(" + meta + "/*[local-name()='link']/*[local-name()='text'])"), "site");
        EXPECT_EQ(xpath(out, "string(" + meta + "/*[local-name()='bounds']/@maxlon)"), "4");
      } else {
        EXPECT_EQ(xpath(out, "string(" + meta + "/*[local-name()='copyright']/*[local-name()='year'])"), "2020");
      }
      EXPECT_EQ(xpath(out, "count(/*/comment()[contains(., 'a note on the file')])"), "1");
      EXPECT_EQ(xpath(out, "count(/*/*[local-name()='extensions']/*[namespace-uri()='urn:x'])"), "2");
      // Saved over again, it stays as it is: nothing doubled.
      const std::string first = orbtest::readFile(out);
      Marks again("GPXschema_over_again");
      again.loadFile(out);
      ASSERT_EQ(saveGPXfile(again.app, again.useTemplate(), out.c_str(), NULL), 0);
      EXPECT_EQ(orbtest::readFile(out), first);
    }
  }
}

// A template with metadata and extensions of its own: its metadata stands,
// and the file's top-level extensions join the template's.
TEST(GPXschema, ATemplatesOwnMetadataAndExtensionsStand)
{
  if (!haveJudges()) GTEST_SKIP() << "xmllint or gpsbabel missing";
  std::string own = orbtest::readFile(gpxtest::templatePath());
  size_t tag = own.find("<orbelund:template/>");
  ASSERT_NE(tag, std::string::npos);
  own.insert(tag + 20, "\n  <extensions>\n    <y:t xmlns:y=\"urn:y\"/>\n  </extensions>");
  own.insert(tag, "<metadata><name>From the template</name></metadata>\n  ");
  const std::string file =
      "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"t\" xmlns=\"http://www.topografix.com/GPX/1/1\" "
      "xmlns:x=\"urn:x\"><metadata><name>Trip</name></metadata><wpt lat=\"1\" lon=\"2\"/>"
      "<extensions><x:v>1</x:v></extensions></gpx>\n";
  Marks m("GPXschema_over_template");
  m.useTemplateText(own);
  m.load("in.gpx", file);
  ASSERT_EQ(m.save("in.gpx"), 0);
  const std::string out = m.path("in.gpx");
  EXPECT_EQ(lint(out, schema11()), "");
  EXPECT_EQ(xpath(out, "count(/*/*[local-name()='metadata'])"), "1");
  EXPECT_EQ(xpath(out, "string(/*/*[local-name()='metadata']/*[local-name()='name'])"), "From the template");
  EXPECT_EQ(xpath(out, "count(/*/*[local-name()='extensions'])"), "1");
  EXPECT_EQ(xpath(out, "count(/*/*[local-name()='extensions']/*[namespace-uri()='urn:x' or namespace-uri()='urn:y'])"),
            "2");
}

// A character reference may carry any number of leading zeros: read by its
// value, it is saved as the character it stands for, never as the text of
// the reference, with or without a DOCTYPE, unchanged and changed, in a
// name, a link, and an extension's text and attribute.
TEST(GPXschema, CharacterReferencesOfAnyLengthKeepTheirMeaning)
{
  if (!haveJudges()) GTEST_SKIP() << "xmllint or gpsbabel missing";
  const std::string refs = "&#000000000065;&#x0000000042;&#0000000067;";  // 12, 10 and 10 digits: "ABC"
  const std::string body = "<wpt lat=\"1\" lon=\"2\"><name>" + refs + "</name><link href=\"http://example.org/" + refs +
                           "\"/><extensions><x:note xmlns:x=\"urn:x\" a=\"" + refs + "\">" + refs +
                           "</x:note></extensions></wpt>";
  for (bool doctype : {false, true}) {
    const std::string text = doctype ? gpxtest::withDoctype("<!ENTITY place \"Hut\">", body) : doc(body);
    for (bool changed : {false, true}) {
      SCOPED_TRACE(std::string(doctype ? "DOCTYPE, " : "") + (changed ? "changed" : "unchanged"));
      Marks m("GPXschema_references");
      m.load("in.gpx", text);
      ASSERT_EQ(lint(m.path("in.gpx")), "") << "the file itself is well-formed";
      const std::string out = saveValid(m, changed);
      EXPECT_EQ(gpsbabelNames(out), std::vector<std::string>{"ABC"});
      EXPECT_EQ(xpath(out, "string(//*[local-name()='link']/@href)"), "http://example.org/ABC");
      EXPECT_EQ(xpath(out, "string(//*[namespace-uri()='urn:x'])"), "ABC");
      EXPECT_EQ(xpath(out, "string(//*[namespace-uri()='urn:x']/@a)"), "ABC");
      Marks back("GPXschema_references_back");
      back.loadFile(out);
      EXPECT_EQ(gpxtest::str(getSpriteProperties(back.mark(SPRITE_WAYPOINT))->name), "ABC");
    }
  }
}

#endif

}  // namespace
