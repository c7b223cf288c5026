#include <gtest/gtest.h>
#include <math.h>
#include <locale.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#endif

#include "foundation/File.h"
#include "foundation/widetext.h"
#include "gpxtest.h"
#include "marks/Area.h"
#include "marks/Route.h"
#include "marks/Scale.h"
#include "marks/Track.h"
#include "marks/Waypt.h"

using gpxtest::doc;
using gpxtest::Marks;
using gpxtest::str;

namespace {

const char *waypoint =
    "<wpt lat=\"47.500000\" lon=\"8.250000\">\n    <!-- kept -->\n    <cmt>c</cmt>\n    <name>Hut</name>\n"
    "    <time>not a time</time>\n    <ele>high</ele>\n    <sym>Flag</sym>\n"
    "    <link href=\"http://example.org/?a=1&amp;b=2\"><text>site</text><type>web</type></link>\n"
    "    <extensions><orbelund:colour>00ff0000</orbelund:colour><gpxx:WaypointExtension>"
    "<gpxx:Depth>3</gpxx:Depth></gpxx:WaypointExtension></extensions>\n  </wpt>";

const char *track =
    "<trk><name>Walk</name><trkseg><trkpt lat=\"1\" lon=\"1\"><ele>5</ele></trkpt><trkpt lat=\"2\" lon=\"2\"/>"
    "<extensions><gpxtpx:SegStat>9</gpxtpx:SegStat></extensions></trkseg></trk>";

const char *garminNs =
    " xmlns:gpxx=\"http://www.garmin.com/xmlschemas/GpxExtensions/v3\""
    " xmlns:gpxtpx=\"http://www.garmin.com/xmlschemas/TrackPointExtension/v1\"";

TEST(GPXwrite, UnchangedMarksAreCopiedByteForByte)
{
  Marks m("GPXwrite_copy");
  m.load("in.gpx", doc(std::string(waypoint) + "\n  " + track, garminNs));
  ASSERT_EQ(m.save("out.gpx"), 0);
  std::string out = orbtest::readFile(m.path("out.gpx"));
  EXPECT_NE(out.find(waypoint), std::string::npos) << out;
  EXPECT_NE(out.find(track), std::string::npos) << out;
  // The copied elements' prefixes are declared in the output's root.
  EXPECT_NE(out.find("xmlns:gpxx=\"http://www.garmin.com/xmlschemas/GpxExtensions/v3\""), std::string::npos);
  EXPECT_NE(out.find("xmlns:gpxtpx="), std::string::npos);
  EXPECT_EQ(out.find("<orbelund:template/>"), std::string::npos);

  // load . save . load equals load: saved again unchanged, the same bytes.
  Marks again("GPXwrite_copy2");
  again.loadFile(m.path("out.gpx"));
  ASSERT_EQ(again.save("out2.gpx"), 0);
  EXPECT_EQ(orbtest::readFile(again.path("out2.gpx")), out);
}

TEST(GPXwrite, ChangedWaypointIsWrittenFromItsFieldsKeepingWhatWasNotRead)
{
  Marks m("GPXwrite_changed");
  m.load("in.gpx", doc(waypoint, garminNs));
  Waypt *w = (Waypt *)m.mark(SPRITE_WAYPOINT);
  setWayptLatLon(w, LatLon{47.25, 8.125});
  ASSERT_EQ(m.save("out.gpx"), 0);
  std::string out = orbtest::readFile(m.path("out.gpx"));
  // In GPX 1.1's order; a waypoint without an icon gets no icon element.
  const char *expected =
      "<wpt lat=\"47.250000\" lon=\"8.125000\">\r\n"
      "   <ele>high</ele>\r\n"  // unread fields stay as they were
      "   <time>not a time</time>\r\n"
      "   <name>Hut</name>\r\n"
      "   <!-- kept -->\r\n"
      "   <cmt>c</cmt>\r\n"
      "   <link href=\"http://example.org/?a=1&amp;b=2\">\r\n"
      "   <text>site</text>\r\n"
      "   <type>web</type></link>\r\n"
      "   <sym>Flag</sym>\r\n"
      "   <extensions>\r\n"
      "    <orbelund:colour>00ff0000</orbelund:colour>\r\n"
      "    <mytrails:color>-65536</mytrails:color>\r\n"
      "    <gpxx:WaypointExtension><gpxx:Depth>3</gpxx:Depth></gpxx:WaypointExtension>\r\n"
      "   </extensions>\r\n"
      "  </wpt>";
  EXPECT_NE(out.find(expected), std::string::npos) << out;
}

// However many children a changed mark has, each is written once, in order
// within its kind.
TEST(GPXwrite, ChangedMarkWithManyChildrenKeepsThemAll)
{
  for (int n : {3, 200}) {
    std::string body = "<wpt lat=\"1\" lon=\"2\">";
    for (int i = 0; i < n; i++) body += "<!-- c" + std::to_string(i) + " --><sym>s" + std::to_string(i) + "</sym>";
    body += "<!-- the name --><name>last</name></wpt>";
    Marks m("GPXwrite_many");
    m.load("in.gpx", doc(body));
    setWayptLatLon((Waypt *)m.mark(SPRITE_WAYPOINT), LatLon{1.5, 2});
    ASSERT_EQ(m.save("out.gpx"), 0);
    std::string out = orbtest::readFile(m.path("out.gpx"));
    size_t at = out.find("<!-- the name -->\r\n   <name>last</name>");
    ASSERT_NE(at, std::string::npos) << out;
    for (int i = 0; i < n; i++) {
      std::string child = "<!-- c" + std::to_string(i) + " -->\r\n   <sym>s" + std::to_string(i) + "</sym>";
      size_t next = out.find(child, at);
      ASSERT_NE(next, std::string::npos) << n << " " << i << out;
      at = next;
    }
  }
}

// A changed mark keeps a child named in another script, and a child whose
// prefix is bound to GPX's own namespace stays where GPX's elements go, not
// inside the extensions (which take other vocabularies only).
TEST(GPXwrite, ChildrenAreJudgedByTheirNamespaceNotTheirSpelling)
{
  Marks m("GPXwrite_spelling");
  m.load("in.gpx", doc("<wpt lat=\"1\" lon=\"2\"><name>a</name><\xC3\x84rger>1</\xC3\x84rger>"
                       "<g:sym xmlns:g=\"http://www.topografix.com/GPX/1/1\">s</g:sym></wpt>"));
  setPropertiesChanged(getSpriteProperties(m.mark(SPRITE_WAYPOINT)));
  ASSERT_EQ(m.save("out.gpx"), 0);
  std::string out = orbtest::readFile(m.path("out.gpx"));
  EXPECT_NE(out.find("<\xC3\x84rger>1</\xC3\x84rger>"), std::string::npos) << out;
  EXPECT_NE(out.find("<g:sym xmlns:g=\"http://www.topografix.com/GPX/1/1\">s</g:sym>"), std::string::npos) << out;
  EXPECT_EQ(out.find("<extensions"), std::string::npos) << out;
}

// The program's text is UTF-8 and is written as it is; a stray byte is the
// code page's character (windows-1252 here) and is read back as that
// character.
TEST(GPXwrite, TextRulesOnWriting)
{
  setCodePageStandIn(1252);
  struct Case {
    const char *name;
    const char *written;
    const char *readBack;  // NULL: the name itself
  } cases[] = {
      {"A & B", "<name>A &amp; B</name>", NULL},
      {"Z\xC3\xBCrich", "<name><![CDATA[Z\xC3\xBCrich]]></name>", NULL},
      {"it\xE2\x80\x99s", "<name><![CDATA[it\xE2\x80\x99s]]></name>", NULL},  // written as UTF-8 once
      {"\xC3\x84\xC2\xB0", "<name><![CDATA[\xC3\x84\xC2\xB0]]></name>", NULL},
      {"Z\xFCrich \x80", "<name><![CDATA[Z\xC3\xBCrich \xE2\x82\xAC]]></name>", "Z\xC3\xBCrich \xE2\x82\xAC"},
      {"bell\x07", "<name>bell </name>", "bell"},
      {"x]]>\t", "<name><![CDATA[x]]]]><![CDATA[>\t]]></name>", "x]]>"},
  };
  for (const Case &c : cases) {
    Marks m("GPXwrite_text");
    Waypt *w = (Waypt *)addAppSprite(m.app, SPRITE_WAYPOINT);
    setWayptLatLon(w, LatLon{1, 2});
    w->properties->name = makeStringc(c.name);
    w->properties->linkHref = makeStringc("https://example.org/?q=\"a\"&r=\xC3\xA9&s=\xE9");
    ASSERT_EQ(m.save("out.gpx"), 0);
    std::string out = orbtest::readFile(m.path("out.gpx"));
    EXPECT_NE(out.find(c.written), std::string::npos) << out;
    EXPECT_NE(out.find("<link href=\"https://example.org/?q=&quot;a&quot;&amp;r=\xC3\xA9&amp;s=\xC3\xA9\">"),
              std::string::npos)
        << out;
    // Read back, the name is the one written (a blank or tab at the end is
    // stripped on reading, as any).
    Marks back("GPXwrite_text_back");
    back.loadFile(m.path("out.gpx"));
    EXPECT_EQ(str(getSpriteProperties(back.mark(SPRITE_WAYPOINT))->name), c.readBack ? c.readBack : c.name);
    EXPECT_EQ(str(getSpriteProperties(back.mark(SPRITE_WAYPOINT))->linkHref),
              "https://example.org/?q=\"a\"&r=\xC3\xA9&s=\xC3\xA9");
  }
  setCodePageStandIn(0);
}

// A file without a DOCTYPE declares no entity: a lone '&' and a reference
// to an entity nobody declared are the text they are, in a name, a link or
// an extension, also after a predefined one. They are read as they stand
// and saved escaped, so that the saved file is well-formed, unchanged or
// changed; the predefined entities and character references are copied as
// they stand.
TEST(GPXwrite, LoneAmpersandsAndUndeclaredEntitiesAreSavedEscaped)
{
  const std::string body = "<wpt lat=\"1\" lon=\"2\"><name>&lt;R&D&gt; a&nbsp;b</name>"
                           "<link href=\"http://example.org/?a=1&b=2&nbsp;\"><text>Q&A</text></link>"
                           "<extensions><x:note a=\"&c;&amp;\">a&nbsp;b &amp;&#233; R&D &</x:note></extensions></wpt>";
  const std::string note = "<x:note a=\"&amp;c;&amp;\">a&amp;nbsp;b &amp;&#233; R&amp;D &amp;</x:note>";
  const std::string unchanged = "<wpt lat=\"1\" lon=\"2\"><name>&lt;R&amp;D&gt; a&amp;nbsp;b</name>"
                                "<link href=\"http://example.org/?a=1&amp;b=2&amp;nbsp;\"><text>Q&amp;A</text></link>"
                                "<extensions>" + note + "</extensions></wpt>";
  const std::string changed = "<wpt lat=\"1.500000\" lon=\"2.000000\">\r\n"
                              "   <name>&lt;R&amp;D&gt; a&amp;nbsp;b</name>\r\n"
                              "   <link href=\"http://example.org/?a=1&amp;b=2&amp;nbsp;\">\r\n"
                              "   <text>Q&amp;A</text></link>\r\n"
                              "   <extensions>\r\n"
                              "    " + note + "\r\n"
                              "   </extensions>\r\n"
                              "  </wpt>";
  for (bool moved : {false, true}) {
    SCOPED_TRACE(moved ? "changed" : "unchanged");
    Marks m("GPXwrite_ampersands");
    m.load("in.gpx", doc(body, " xmlns:x=\"urn:x\""));
    Waypt *w = (Waypt *)m.mark(SPRITE_WAYPOINT);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(str(w->properties->name), "<R&D> a&nbsp;b");
    EXPECT_EQ(str(w->properties->linkHref), "http://example.org/?a=1&b=2&nbsp;");
    EXPECT_EQ(str(w->properties->linkText), "Q&A");
    if (moved) setWayptLatLon(w, LatLon{1.5, 2});
    ASSERT_EQ(m.save("out.gpx"), 0);
    const std::string out = orbtest::readFile(m.path("out.gpx"));
    EXPECT_NE(out.find(moved ? changed : unchanged), std::string::npos) << out;
    Marks back("GPXwrite_ampersands_back");
    back.loadFile(m.path("out.gpx"));
    Properties *p = getSpriteProperties(back.mark(SPRITE_WAYPOINT));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(str(p->name), "<R&D> a&nbsp;b");
    EXPECT_EQ(str(p->linkHref), "http://example.org/?a=1&b=2&nbsp;");
    EXPECT_EQ(str(p->linkText), "Q&A");
  }
  // A megabyte of them is a megabyte of characters, not an entity's growth.
  Marks m("GPXwrite_ampersand_megabyte");
  m.load("in.gpx", doc("<wpt lat=\"1\" lon=\"2\"><name>" + std::string(1 << 20, '&') + "</name></wpt>"));
  ASSERT_NE(m.mark(SPRITE_WAYPOINT), nullptr);
  EXPECT_EQ(str(getSpriteProperties(m.mark(SPRITE_WAYPOINT))->name), std::string(1 << 20, '&'));
}

// A GPX 1.0 file may declare GPX 1.0's namespace again on any element, under
// a prefix or as the default, also on a second extensions element, merged
// into the first when saved. What is saved is GPX 1.1, so each such
// declaration binds GPX 1.1's namespace, as the root's does: nothing of the
// saved file stays in GPX 1.0's, unchanged or changed, a mark or its points.
TEST(GPXwrite, Gpx10DeclarationsBelowTheRootAreSavedAsGpx11)
{
  const std::string v10 = "http://www.topografix.com/GPX/1/0";
  const std::string text =
      "<?xml version=\"1.0\"?>\n<gpx version=\"1.0\" creator=\"t\" xmlns=\"" + v10 + "\">\n"
      "<g:wpt lat=\"1\" lon=\"2\" xmlns:g=\"" + v10 + "\"><g:name>Hut</g:name><g:sym>Flag</g:sym></g:wpt>\n"
      "<wpt lat=\"1\" lon=\"3\" xmlns=\"" + v10 + "\"><name>Barn</name></wpt>\n"
      "<wpt lat=\"1\" lon=\"4\"><name>Two</name><extensions><x:a xmlns:x=\"urn:x\"/></extensions>"
      "<extensions xmlns:g=\"" + v10 + "\"><g:b/></extensions></wpt>\n"
      "<rte><name>Plan</name><rtept lat=\"1\" lon=\"2\"><x:v xmlns:x=\"urn:x\" xmlns:g=\"" + v10 + "\">1</x:v></rtept>"
      "<g:rtept lat=\"1\" lon=\"3\" xmlns:g=\"" + v10 + "\"/></rte>\n"
      "<trk xmlns='" + v10 + "'><name>Walk</name><trkseg xmlns:g=\"" + v10 + "\"><g:trkpt lat=\"1\" lon=\"2\">"
      "<g:ele>5</g:ele></g:trkpt><trkpt lat=\"1\" lon=\"3\" xmlns=\"" + v10 + "\"/></trkseg></trk>\n</gpx>\n";
  const int marks = 5;
  for (int changed = -1; changed <= marks; changed++) {
    SCOPED_TRACE("changed " + std::to_string(changed));
    Marks m("GPXwrite_10_below");
    m.load("in.gpx", text);
    ASSERT_EQ(m.count(SPRITE_WAYPOINT), 3);
    ASSERT_EQ(m.count(SPRITE_TRACK), 1);
    ASSERT_EQ(m.count(SPRITE_ROUTE), 1);
    int n = 0;
    for (Sprite *s = m.app->markFirst; s; s = s->next, n++)
      if (changed == marks || changed == n) {
        setPropertiesChanged(getSpriteProperties(s));
        Waypt *first = s->type == SPRITE_TRACK ? ((Track *)s)->firstSeg->firstPoint
                       : s->type == SPRITE_ROUTE ? ((Route *)s)->firstPoint
                                                 : NULL;
        if (first) setPropertiesChanged(first->properties);
      }
    ASSERT_EQ(m.save("out.gpx"), 0);
    const std::string out = orbtest::readFile(m.path("out.gpx"));
    EXPECT_EQ(out.find("GPX/1/0"), std::string::npos) << out;
    EXPECT_NE(out.find("<g:b xmlns:g=\"http://www.topografix.com/GPX/1/1\"/>"), std::string::npos) << out;
    Marks back("GPXwrite_10_below_back");
    back.loadFile(m.path("out.gpx"));
    EXPECT_EQ(back.count(SPRITE_WAYPOINT), 3);
    EXPECT_EQ(str(getSpriteProperties(back.mark(SPRITE_WAYPOINT))->name), "Hut");
    EXPECT_EQ(back.count(SPRITE_TRACK), 1);
    EXPECT_EQ(back.count(SPRITE_ROUTE), 1);
  }
}

TEST(GPXwrite, NewMarksOfEveryKind)
{
  Marks m("GPXwrite_new");
  Waypt *w = (Waypt *)addAppSprite(m.app, SPRITE_WAYPOINT);
  setWayptLatLon(w, LatLon{1, 2});
  Track *t = (Track *)addAppSprite(m.app, SPRITE_TRACK);
  TrackSeg *s = addTrackSeg(t);
  addTrackWaypt(t, s, LatLon{1, 1});
  Waypt *gone = addTrackWaypt(t, s, LatLon{1.5, 1.5});
  addTrackWaypt(t, s, LatLon{2, 2});
  gone->removed = 1;
  addTrackSeg(t);  // empty: not written
  Route *r = (Route *)addAppSprite(m.app, SPRITE_ROUTE);
  addRouteWaypt(r, LatLon{3, 3});
  addRouteWaypt(r, LatLon{4, 4});
  Area *a = (Area *)addAppSprite(m.app, SPRITE_AREA);
  a->properties->routeArea = 1;
  setAreaBounds(a, LatLon{10, 20}, LatLon{11, 21});
  Scale *sc = (Scale *)addAppSprite(m.app, SPRITE_SCALE);
  sc->properties->colour = 0x00FF0000;
  ASSERT_EQ(m.save("out.gpx"), 0);
  std::string out = orbtest::readFile(m.path("out.gpx"));
  EXPECT_NE(out.find("<wpt lat=\"1.000000\" lon=\"2.000000\"></wpt>"), std::string::npos) << out;
  EXPECT_EQ(out.find("1.500000"), std::string::npos) << "a removed point is not written";
  EXPECT_EQ(out.find("<trkseg></trkseg>"), std::string::npos);
  EXPECT_NE(out.find("<orbelund:scale offsetx=\"0\" offsety=\"0\" target=\"15\"/>"), std::string::npos) << out;
  EXPECT_NE(out.find("<orbelund:colour>00ff0000</orbelund:colour>"), std::string::npos);
  EXPECT_NE(out.find("<mytrails:color>-65536</mytrails:color>"), std::string::npos);
  // Grouped: waypoints, routes, scales, areas, images, tracks.
  size_t pw = out.find("<wpt"), pr = out.find("<rte>"), pt = out.find("<trk>");
  EXPECT_LT(pw, pr);
  EXPECT_LT(pr, pt);

  Marks back("GPXwrite_new_back");
  GPX *gpx = back.loadFile(m.path("out.gpx"));
  EXPECT_EQ(gpx->waypoints, 1);
  EXPECT_EQ(gpx->routes, 1);
  EXPECT_EQ(gpx->areas, 1);
  EXPECT_EQ(gpx->scales, 1);
  EXPECT_EQ(((Track *)back.mark(SPRITE_TRACK))->pointCount, 2);
  EXPECT_EQ(getSpriteProperties(back.mark(SPRITE_SCALE))->colour, 0x00FF0000u);
  // Saved marks are no longer unsaved.
  EXPECT_EQ(w->properties->unsaved, 0);
}

TEST(GPXwrite, ChangedTrackKeepsItsSegmentExtensionsAndBadPoints)
{
  Marks m("GPXwrite_track");
  const char *bad = "<trkpt lat=\"bad\" lon=\"1\"><name>refused</name></trkpt>";
  std::string body = std::string("<trk><trkseg><trkpt lat=\"1\" lon=\"1\"/>") + bad +
                     "<trkpt lat=\"2\" lon=\"2\"/><trkpt lat=\"3\" lon=\"3\"/>"
                     "<extensions><gpxtpx:SegStat>9</gpxtpx:SegStat></extensions></trkseg>"
                     "<trkseg><trkpt lat=\"4\" lon=\"4\"/><trkpt lat=\"x\" lon=\"4\"/></trkseg></trk>";
  m.load("in.gpx", doc(body, garminNs), 1010);
  // Unchanged, the track goes back whole, the points that were not read too.
  ASSERT_EQ(m.save("same.gpx"), 0);
  EXPECT_NE(orbtest::readFile(m.path("same.gpx")).find(body), std::string::npos);
  // Changed, each refused point stays at its place among the others.
  Track *t = (Track *)m.mark(SPRITE_TRACK);
  setWayptLatLon(t->firstSeg->firstPoint, LatLon{1.25, 1});
  ASSERT_EQ(m.save("out.gpx"), 0);
  std::string out = orbtest::readFile(m.path("out.gpx"));
  size_t first = out.find("lat=\"1.250000\""), refused = out.find(bad), second = out.find("<trkpt lat=\"2\"");
  size_t last = out.find("<trkpt lat=\"x\" lon=\"4\"/>"), four = out.find("<trkpt lat=\"4\"");
  ASSERT_NE(first, std::string::npos) << out;
  ASSERT_NE(refused, std::string::npos) << out;
  ASSERT_NE(last, std::string::npos) << out;
  EXPECT_LT(first, refused);
  EXPECT_LT(refused, second);
  EXPECT_LT(four, last);
  EXPECT_NE(out.find("<extensions><gpxtpx:SegStat>9</gpxtpx:SegStat></extensions></trkseg>"), std::string::npos)
      << out;
  // Saved over the same file and read again: the same points, the same refusals.
  ASSERT_EQ(m.save("in.gpx"), 0);
  Marks again("GPXwrite_track_again");
  GPX *gpx = again.loadFile(m.path("in.gpx"), 1010);
  EXPECT_EQ(gpx->droppedPoints, 2);
  EXPECT_EQ(((Track *)again.mark(SPRITE_TRACK))->pointCount, 4);
  // Trimmed before the second point: the refused one went with the first.
  trimTrack(t, t->firstSeg->firstPoint->next, 1);
  ASSERT_EQ(m.save("trimmed.gpx"), 0);
  out = orbtest::readFile(m.path("trimmed.gpx"));
  EXPECT_EQ(out.find(bad), std::string::npos) << out;
  EXPECT_NE(out.find("<trkpt lat=\"x\" lon=\"4\"/>"), std::string::npos) << out;
}

// A template of the user's own may declare another character set and still
// hold only ASCII; what is saved through it is UTF-8 and says so, so its text
// reads back as it was, however often it is loaded and saved.
TEST(GPXwrite, TheSavedFileDeclaresUtf8WhateverTheTemplateSays)
{
  const std::string shipped = orbtest::readFile(gpxtest::templatePath());
  const std::string utf8 = "encoding=\"UTF-8\"";
  ASSERT_NE(shipped.find(utf8), std::string::npos);
  for (const char *set : {"ISO-8859-1", "US-ASCII", "UTF-16", "windows-1251"}) {
    SCOPED_TRACE(set);
    std::string own = shipped;
    own.replace(own.find(utf8), utf8.size(), std::string("encoding='") + set + "'");
    Marks m("GPXwrite_declared");
    m.useTemplateText(own);
    m.load("in.gpx", doc("<wpt lat=\"1\" lon=\"2\"><name>Caf\xC3\xA9 \xD0\x96</name></wpt>"));
    const std::string name = str(getSpriteProperties(m.mark(SPRITE_WAYPOINT))->name);
    for (int round = 0; round < 2; round++) {
      // Changed, so that it is written from its fields.
      setPropertiesChanged(getSpriteProperties(m.mark(SPRITE_WAYPOINT)));
      ASSERT_EQ(m.save("out.gpx"), 0);
      const std::string out = orbtest::readFile(m.path("out.gpx"));
      EXPECT_EQ(out.find(set), std::string::npos) << out;
      EXPECT_NE(out.find("<name><![CDATA[Caf\xC3\xA9 \xD0\x96]]></name>"), std::string::npos) << out;
#ifndef _WIN32
      if (gpxtest::haveTool("xmllint")) EXPECT_EQ(gpxtest::lint(m.path("out.gpx")), "");
#endif
      Marks back("GPXwrite_declared_back");
      back.loadFile(m.path("out.gpx"));
      ASSERT_NE(back.mark(SPRITE_WAYPOINT), nullptr);
      EXPECT_EQ(str(getSpriteProperties(back.mark(SPRITE_WAYPOINT))->name), name);
      // Loaded and saved again through the same template.
      m.load("round.gpx", out);
      dropAppSprite(m.app, m.mark(SPRITE_WAYPOINT));
    }
  }
}

// Fields that give no element of the program's own (an aspect term without
// its pair or not fixed, an effect without a name) give no extensions element.
TEST(GPXwrite, NoExtensionsElementIsWrittenEmpty)
{
  struct Case {
    int aspectX, aspectY, fixed, effect;
  } cases[] = {{4, 0, 0, 0}, {0, 3, 0, 0}, {4, 3, 0, 0}, {0, 0, 0, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.aspectX) + " " + std::to_string(c.aspectY) + " " + std::to_string(c.effect));
    Marks m("GPXwrite_noext");
    m.load("in.gpx", doc("<wpt lat=\"1\" lon=\"2\"><name>a</name></wpt>"));
    Properties *p = getSpriteProperties(m.mark(SPRITE_WAYPOINT));
    p->aspectX = c.aspectX;
    p->aspectY = c.aspectY;
    p->fixedAspect = c.fixed;
    p->effect = c.effect;
    setPropertiesChanged(p);
    ASSERT_EQ(m.save("out.gpx"), 0);
    std::string out = orbtest::readFile(m.path("out.gpx"));
    EXPECT_EQ(out.find("<extensions"), std::string::npos) << out;
  }
}

// Trimming takes everything of the source on its side: the points, the
// points the reader refused there, segments made only of refused points and
// segments without points. What lies between the points left stays, and a
// renamed track keeps a segment that holds no point.
TEST(GPXwrite, TrimmingTakesEverythingOnItsSide)
{
  // Pn a point read, Rn one the reader refuses, Sn a segment without points.
  struct Case {
    const char *segments;  // trkseg contents, '|' between segments
    int point, mode;       // the n-th point read to trim at; -1 renames only
    const char *kept, *gone;
    int trksegs;
  } cases[] = {
      {"P1 P2|R1 P3 P4", 2, TRIM_BEFORE, "P3 P4", "P1 P2 R1", 1},
      {"P1|R1 R2|P2", 1, TRIM_BEFORE, "P2", "P1 R1 R2", 1},
      {"P1 P2 P3|R1", 1, TRIM_AFTER, "P1 P2", "P3 R1", 1},
      {"P1 P2 R1 P3 P4", 1, TRIM_BEFORE, "P2 R1 P3 P4", "P1", 1},
      {"R1 P1 P2", 0, TRIM_AFTER, "R1 P1", "P2", 1},
      {"P1 P2|S1|P3 P4", -1, 0, "P1 P2 S1 P3 P4", "", 3},
      {"P1 P2|S1|P3 P4", 2, TRIM_BEFORE, "P3 P4", "P1 P2 S1", 1},
      {"P1 P2|S1|P3 P4", 1, TRIM_AFTER, "P1 P2", "S1 P3 P4", 1},
  };
  // The text by which each item is found in the saved file.
  auto mark = [](const std::string &item) {
    std::string n = item.substr(1);
    if (item[0] == 'P') return "<trkpt lat=\"" + n + "\" lon=\"" + n + "\"/>";
    if (item[0] == 'R') return "<trkpt lat=\"r" + n + "\" lon=\"" + n + "\"/>";
    return "<extensions><orbelund:seg>" + n + "</orbelund:seg></extensions>";
  };
  auto items = [](const std::string &list) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < list.size()) {
      size_t end = list.find_first_of(" |", at);
      if (end == std::string::npos) end = list.size();
      if (end > at) out.push_back(list.substr(at, end - at));
      at = end + 1;
    }
    return out;
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.segments) + " at " + std::to_string(c.point));
    std::string body = "<trk><name>t</name><trkseg>";
    for (const char *p = c.segments; *p;) {
      const char *end = p + strcspn(p, " |");
      body += mark(std::string(p, (size_t)(end - p)));
      if (*end == '|') body += "</trkseg><trkseg>";
      p = *end ? end + 1 : end;
    }
    body += "</trkseg></trk>";
    Marks m("GPXwrite_trim");
    m.load("in.gpx", doc(body), strchr(c.segments, 'R') ? GPX_READ_WITH_ERRORS : 0);
    Track *t = (Track *)m.mark(SPRITE_TRACK);
    ASSERT_NE(t, nullptr);
    if (c.point < 0) {
      setPropertiesChanged(t->properties);
    } else {
      Waypt *at = NULL;
      int n = c.point;
      for (TrackSeg *g = t->firstSeg; g && !at; g = g->next)
        for (Waypt *w = g->firstPoint; w && !at; w = w->next)
          if (n-- == 0) at = w;
      ASSERT_NE(at, nullptr);
      ASSERT_EQ(trimTrack(t, at, c.mode), TRIM_OK);
    }
    ASSERT_EQ(m.save("out.gpx"), 0);
    std::string out = orbtest::readFile(m.path("out.gpx"));
    for (const std::string &k : items(c.kept)) EXPECT_NE(out.find(mark(k)), std::string::npos) << k << "\n" << out;
    for (const std::string &g : items(c.gone)) EXPECT_EQ(out.find(mark(g)), std::string::npos) << g << "\n" << out;
    int trksegs = 0;
    for (size_t at = out.find("<trkseg"); at != std::string::npos; at = out.find("<trkseg", at + 1)) trksegs++;
    EXPECT_EQ(trksegs, c.trksegs) << out;
  }
}

// The program's own extension elements whose value could not be read are
// kept by a changed save, and read again give what the mark had.
TEST(GPXwrite, UnreadOwnExtensionsAreKept)
{
  struct Case {
    const char *mark;       // %s stands for the extension elements
    const char *unread;     // kept as it stood
  } cases[] = {
      {"<wpt lat=\"1\" lon=\"2\"><extensions>%s</extensions></wpt>", "<orbelund:colour>zz</orbelund:colour>"},
      {"<wpt lat=\"1\" lon=\"2\"><extensions>%s</extensions></wpt>", "<mytrails:color>red</mytrails:color>"},
      {"<wpt lat=\"1\" lon=\"2\"><extensions><orbelund:colour>00ff0000</orbelund:colour>%s</extensions></wpt>",
       "<mytrails:color>-1x</mytrails:color>"},
      {"<rte><extensions><orbelund:routearea/>%s</extensions><rtept lat=\"10\" lon=\"20\"/><rtept lat=\"11\" "
       "lon=\"20\"/><rtept lat=\"11\" lon=\"21\"/><rtept lat=\"10\" lon=\"21\"/><rtept lat=\"10\" lon=\"20\"/></rte>",
       "<orbelund:effect>sepia</orbelund:effect>"},
      {"<rte><extensions><orbelund:routearea/>%s</extensions><rtept lat=\"10\" "
       "lon=\"20\"/><rtept lat=\"11\" lon=\"20\"/><rtept lat=\"11\" lon=\"21\"/><rtept lat=\"10\" lon=\"21\"/>"
       "<rtept lat=\"10\" lon=\"20\"/></rte>",
       "<orbelund:aspectx>70000</orbelund:aspectx>"},
      {"<rte><extensions><orbelund:routeitem/>%s</extensions></rte>",
       "<orbelund:scale offsetx=\"12px\" offsety=\"5\" target=\"20\"/>"},
      {"<rte><name>plain route</name><extensions>%s</extensions><rtept lat=\"1\" lon=\"1\"/><rtept lat=\"2\" "
       "lon=\"2\"/></rte>",
       "<orbelund:routeitem/>"},
      // An icon holding an element is no name; an aspect term alone fixes
      // nothing: neither is written from the fields.
      {"<wpt lat=\"1\" lon=\"2\"><extensions>%s</extensions></wpt>",
       "<orbelund:icon><orbelund:shape>pin</orbelund:shape></orbelund:icon>"},
      {"<wpt lat=\"1\" lon=\"2\"><extensions>%s</extensions></wpt>",
       "<orbelund:icon>Flag<orbelund:shape>pin</orbelund:shape></orbelund:icon>"},
      {"<wpt lat=\"1\" lon=\"2\"><extensions>%s</extensions></wpt>", "<orbelund:aspectx>4</orbelund:aspectx>"},
      {"<wpt lat=\"1\" lon=\"2\"><extensions><orbelund:aspectx>4</orbelund:aspectx>%s</extensions></wpt>",
       "<orbelund:aspecty>0</orbelund:aspecty>"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.unread);
    char body[1024];
    snprintf(body, sizeof body, c.mark, c.unread);
    Marks m("GPXwrite_unread");
    m.load("in.gpx", doc(body));
    Sprite *mark = m.app->markFirst;
    ASSERT_NE(mark, nullptr);
    Properties *p = getSpriteProperties(mark);
    const uint32_t colour = p->colour;
    const int effect = p->effect, aspectX = p->aspectX, aspectY = p->aspectY, offsetY = p->offsetY, target = p->target;
    // A change the user made wins over what the kept element holds.
    if (mark->type == SPRITE_SCALE) p->offsetY = 7;
    setPropertiesChanged(p);
    ASSERT_EQ(m.save("out.gpx"), 0);
    std::string out = orbtest::readFile(m.path("out.gpx"));
    EXPECT_NE(out.find(c.unread), std::string::npos) << out;
    Marks back("GPXwrite_unread_back");
    back.loadFile(m.path("out.gpx"));
    ASSERT_EQ(getSpriteType(back.app->markFirst), mark->type);
    Properties *q = getSpriteProperties(back.app->markFirst);
    EXPECT_EQ(q->colour, colour);
    EXPECT_EQ(q->effect, effect);
    EXPECT_EQ(q->aspectX, aspectX);
    EXPECT_EQ(q->aspectY, aspectY);
    EXPECT_EQ(q->target, target);
    EXPECT_EQ(q->offsetY, mark->type == SPRITE_SCALE ? 7 : offsetY);
    EXPECT_EQ(str(q->iconName), str(p->iconName));
    EXPECT_EQ(out.find("<extensions>\r\n    </extensions>"), std::string::npos) << "an empty extensions element";
    // The unread element is kept once, not once more at every save.
    ASSERT_EQ(back.save("again.gpx"), 0);
    std::string again = orbtest::readFile(back.path("again.gpx"));
    EXPECT_EQ(again.find(c.unread), again.rfind(c.unread)) << again;
  }
}

TEST(GPXwrite, RefusedElementsAreWrittenBack)
{
  Marks m("GPXwrite_refused");
  const char *bad = "<wpt lat=\"95\" lon=\"1\"><name>beyond the pole</name></wpt>";
  const char *shortRoute = "<rte><rtept lat=\"1\" lon=\"1\"/></rte>";
  m.load("in.gpx", doc(std::string(bad) + "<wpt lat=\"1\" lon=\"1\"/>" + shortRoute), 1010);
  // Saved over the very file it came from, nothing is lost.
  ASSERT_EQ(m.save("in.gpx"), 0);
  std::string out = orbtest::readFile(m.path("in.gpx"));
  EXPECT_NE(out.find(bad), std::string::npos) << out;
  EXPECT_NE(out.find(shortRoute), std::string::npos) << out;
}

TEST(GPXwrite, FailedSavesLeaveTheOldFileWhole)
{
  Marks m("GPXwrite_fail");
  std::string body;
  for (int i = 0; i < 3000; i++) body += "<wpt lat=\"1\" lon=\"1\"><name>point of a large file</name></wpt>\n";
  m.load("in.gpx", doc(body));
  Waypt *w = (Waypt *)m.mark(SPRITE_WAYPOINT);
  setWayptLatLon(w, LatLon{2, 2});
  ASSERT_EQ(m.save("probe.gpx"), 0);
  setWayptLatLon(w, LatLon{3, 3});
  const int64_t size = (int64_t)orbtest::readFile(m.path("probe.gpx")).size();
  ASSERT_GT(size, 2 * GPX_BUFFER_SIZE);
  const std::string old = "the old file\n";
  ASSERT_TRUE(orbtest::writeFile(m.path("out.gpx"), old));
  // Full disk part way through (the buffer has been written once), and full
  // disk at the last write, which happens when the file is closed.
  for (int64_t room : {(int64_t)70000, size - 100}) {
    setFileDiskRoom(room);
    std::string printed;
    int rc = 0;
    printed = orbtest::captureOutput([&] { rc = m.save("out.gpx"); });
    setFileDiskRoom(-1);
    EXPECT_EQ(rc, GPX_WRITE_FAILED) << room;
    EXPECT_NE(printed.find("GPX error"), std::string::npos) << printed;
    EXPECT_TRUE(orbtest::readFile(m.path("out.gpx")) == old) << room;
    EXPECT_EQ(w->properties->unsaved, 1) << "the marks are still unsaved";
  }
  // The target is a folder: the final rename fails; nothing is replaced.
  std::string folder = m.path("folder.gpx");
  std::error_code ec;
  std::filesystem::create_directories(orbtest::hostPath(folder), ec);
  ASSERT_TRUE(orbtest::writeFile(folder + "/inside.txt", "x"));
  int rc = 0;
  orbtest::captureOutput([&] { rc = m.save("folder.gpx"); });
  EXPECT_EQ(rc, GPX_WRITE_FAILED);
  EXPECT_EQ(orbtest::readFile(folder + "/inside.txt"), "x");
  EXPECT_EQ(w->properties->unsaved, 1);
  // Over the template itself: refused.
  EXPECT_EQ(saveGPXfile(m.app, m.templ, m.templ->fileName->text, NULL), GPX_TEMPLATE_TARGET);
  EXPECT_NE(orbtest::readFile(m.path("template.gpx")).find("<orbelund:template/>"), std::string::npos);
  // And now a save that works.
  ASSERT_EQ(m.save("out.gpx"), 0);
  EXPECT_EQ(w->properties->unsaved, 0);
  EXPECT_NE(orbtest::readFile(m.path("out.gpx")).find("<name>point of a large file</name>"), std::string::npos);
}

// The refusal to save over the template compares files, not path texts.
TEST(GPXwrite, EverySpellingOfTheTemplatesFileIsRefused)
{
  Marks m("GPXwrite_templatenames");
  Waypt *w = (Waypt *)addAppSprite(m.app, SPRITE_WAYPOINT);
  ASSERT_NE(w, nullptr);
  setWayptLatLon(w, LatLon{1, 2});
  m.useTemplate();
  const std::string original = orbtest::readFile(m.path("template.gpx"));
  std::error_code ec;
  std::filesystem::create_directories(orbtest::hostPath(m.dir + "/x"), ec);
  std::vector<std::string> spellings = {m.dir + "\\.\\template.gpx", m.dir + "\\x\\..\\template.gpx",
                                        m.dir + "\\\\template.gpx", m.dir + "/./template.gpx"};
#ifdef _WIN32
  spellings.push_back(m.dir + "\\TEMPLATE.GPX");
  char shortName[MAX_PATH];
  DWORD n = GetShortPathNameA((m.dir + "\\template.gpx").c_str(), shortName, sizeof shortName);
  if (n > 0 && n < sizeof shortName) spellings.push_back(shortName);
#endif
  for (const std::string &path : spellings) {
    int rc = 0;
    orbtest::captureOutput([&] { rc = saveGPXfile(m.app, m.templ, path.c_str(), NULL); });
    EXPECT_EQ(rc, GPX_TEMPLATE_TARGET) << path;
    EXPECT_TRUE(orbtest::readFile(m.path("template.gpx")) == original) << path;
  }
  // A file of the same name in another folder is no template.
  ASSERT_EQ(saveGPXfile(m.app, m.templ, (m.dir + "\\x\\template.gpx").c_str(), NULL), 0);
}

TEST(GPXwrite, PictureThatCouldNotBeDecodedStaysAsItWas)
{
  Marks m("GPXwrite_picture");
  const char *image = "<orbelund:image border=\"1\" caption=\"0\">0BADF00D</orbelund:image>";
  std::string corners = "<rtept lat=\"10\" lon=\"20\"/><rtept lat=\"11\" lon=\"20\"/><rtept lat=\"11\" lon=\"21\"/>"
                        "<rtept lat=\"10\" lon=\"21\"/><rtept lat=\"10\" lon=\"20\"/>";
  m.load("in.gpx", doc(std::string("<rte><extensions><orbelund:routearea/>") + image + "</extensions>" + corners + "</rte>"));
  Area *a = (Area *)m.mark(SPRITE_AREA);
  ASSERT_NE(a, nullptr);
  setPropertiesChanged(a->properties);
  ASSERT_EQ(m.save("out.gpx"), 0);
  EXPECT_NE(orbtest::readFile(m.path("out.gpx")).find(image), std::string::npos);
}

TEST(GPXwrite, NumbersAreTheSameUnderAnyLocale)
{
  Marks m("GPXwrite_locale");
  Waypt *w = (Waypt *)addAppSprite(m.app, SPRITE_WAYPOINT);
  setWayptLatLon(w, LatLon{47.5, -8.25});
  w->properties->ele = 1234.5;
  ASSERT_EQ(m.save("c.gpx"), 0);
  // scripts/deps generates de_DE.UTF-8; the Windows C library knows its own names.
  const char *names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE", "fr_FR", "German_Germany.1252", "deu"};
  std::string old = setlocale(LC_NUMERIC, NULL);
  const char *used = NULL;
  for (const char *name : names)
    if (setlocale(LC_NUMERIC, name)) {
      used = name;
      break;
    }
  if (!used) ORB_SKIP() << "no locale with a decimal comma is installed";
  int rc = m.save("l.gpx");
  setlocale(LC_NUMERIC, old.c_str());
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(orbtest::readFile(m.path("l.gpx")), orbtest::readFile(m.path("c.gpx"))) << used;
  EXPECT_NE(orbtest::readFile(m.path("l.gpx")).find("<ele>1234.5</ele>"), std::string::npos);
}

TEST(GPXwrite, TemplateWithoutTagAndHugeNumbers)
{
  Marks m("GPXwrite_misc");
  GPX *plain = m.load("plain.gpx", doc("<wpt lat=\"1\" lon=\"1\"/>"));
  EXPECT_EQ(saveGPXfile(m.app, plain, m.path("x.gpx").c_str(), NULL), GPX_NO_TEMPLATE_TAG);
  EXPECT_FALSE(orbtest::fileExists(m.path("x.gpx")));
  // An elevation of 1e300 is written whole (no fixed buffer to overflow).
  Waypt *w = (Waypt *)m.mark(SPRITE_WAYPOINT);
  w->properties->ele = 1e300;
  setPropertiesChanged(w->properties);
  ASSERT_EQ(m.save("big.gpx"), 0);
  std::string out = orbtest::readFile(m.path("big.gpx"));
  size_t at = out.find("<ele>1");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(out.find("</ele>", at) - at, 5 + 301 + 2u);
}

}  // namespace
