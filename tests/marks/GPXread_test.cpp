#include <gtest/gtest.h>
#include <math.h>

#include <filesystem>

#include "foundation/memory.h"
#include "foundation/numbers.h"
#include "gpxtest.h"
#include "marks/Area.h"
#include "marks/GPXtext.h"
#include "marks/Route.h"
#include "marks/Scale.h"
#include "marks/Track.h"
#include "marks/Waypt.h"

using gpxtest::doc;
using gpxtest::Marks;
using gpxtest::str;

namespace {

const char *everyKind =
    "<wpt lat=\"47.5\" lon='8.25'><ele> 512.5 </ele><time>2020-05-01T10:15:30.5Z</time>"
    "<name>Hut &amp; view</name><desc><![CDATA[Caf\xC3\xA9]]></desc><type>hut</type><sym>Flag</sym>"
    "<link href=\"http://example.org/?a=1&amp;b=%C3%A9\"><text>site</text></link>"
    "<extensions><orbelund:icon>flag</orbelund:icon><orbelund:heading>400</orbelund:heading>"
    "<orbelund:photo/></extensions></wpt>\n"
    "<wpt lat=\"47.6\" lon=\"8.3\"/>\n"
    "<trk><name>Walk</name><trkseg><trkpt lat=\"47.0\" lon=\"8.0\"><ele>500</ele></trkpt>"
    "<trkpt lat=\"47.1\" lon=\"8.1\"/></trkseg><trkseg><trkpt lat=\"47.2\" lon=\"8.2\">"
    "<extensions><orbelund:video/></extensions></trkpt></trkseg></trk>\n"
    "<rte><name>Plan</name><rtept lat=\"46.0\" lon=\"7.0\"/><rtept lat=\"46.5\" lon=\"7.5\"/>"
    "<rtept lat=\"46.7\" lon=\"7.9\"/></rte>\n"
    "<rte><extensions><orbelund:routearea/><orbelund:aspectx>4</orbelund:aspectx>"
    "<orbelund:aspecty>3</orbelund:aspecty><orbelund:effect>Graphic</orbelund:effect></extensions>"
    "<rtept lat=\"10\" lon=\"20\"/><rtept lat=\"11\" lon=\"20\"/><rtept lat=\"11\" lon=\"21\"/>"
    "<rtept lat=\"10\" lon=\"21\"/><rtept lat=\"10\" lon=\"20\"/></rte>\n"
    "<rte><extensions><orbelund:routeitem/><orbelund:scale offsetx=\" 12\" offsety=\"-3\" target=\"20\"/>"
    "</extensions></rte>";

TEST(GPXread, EveryMarkTypeIntoItsFields)
{
  Marks m("GPXread_every");
  GPX *gpx = m.load("every.gpx", doc(everyKind));
  EXPECT_EQ(gpx->waypoints, 2);
  EXPECT_EQ(gpx->tracks, 1);
  EXPECT_EQ(gpx->routes, 1);
  EXPECT_EQ(gpx->areas, 1);
  EXPECT_EQ(gpx->scales, 1);
  EXPECT_EQ(gpx->total, 5);
  EXPECT_NE(str(gpx->message).find("found 2 waypoints, one track, one route, one area, one scale"),
            std::string::npos);

  Properties *w = getSpriteProperties(m.mark(SPRITE_WAYPOINT));
  EXPECT_EQ(w->lat, 47.5);
  EXPECT_EQ(w->lon, 8.25);
  EXPECT_EQ(w->ele, 512.5);
  EXPECT_EQ(str(w->name), "Hut & view");
  EXPECT_EQ(str(w->desc), "Caf\xC3\xA9");
  EXPECT_EQ(str(w->type), "hut");
  EXPECT_EQ(str(w->time), "2020-05-01T10:15:30.5Z");
  EXPECT_DOUBLE_EQ(w->timeSeconds, (double)daynumber(2020, 5, 1) * 86400.0 + 36930.5);
  EXPECT_EQ(str(w->linkHref), "http://example.org/?a=1&b=%C3%A9");
  EXPECT_EQ(str(w->linkText), "site");
  EXPECT_EQ(str(w->iconName), "flag");
  EXPECT_EQ(w->heading, 360);
  EXPECT_EQ(w->photo, 1);
  EXPECT_EQ(w->changed, 0);
  EXPECT_EQ(w->unsaved, 0);
  EXPECT_EQ(str(getSpriteProperties(m.mark(SPRITE_WAYPOINT, 1))->iconName), "");

  Track *t = (Track *)m.mark(SPRITE_TRACK);
  EXPECT_EQ(t->pointCount, 3);
  EXPECT_EQ(t->lastSeg->firstPoint->properties->video, 1);
  Route *r = (Route *)m.mark(SPRITE_ROUTE);
  EXPECT_EQ(r->pointCount, 3);
  EXPECT_EQ(r->firstPoint->next->properties->lat, 46.5);
  Area *a = (Area *)m.mark(SPRITE_AREA);
  EXPECT_LT(a->south, a->north);  // the 4:3 aspect then reshapes the corners read
  EXPECT_EQ(a->properties->effect, 2);
  EXPECT_EQ(a->properties->fixedAspect, 1);
  Scale *s = (Scale *)m.mark(SPRITE_SCALE);
  EXPECT_EQ(s->properties->offsetX, 12);
  EXPECT_EQ(s->properties->offsetY, -3);
  EXPECT_EQ(s->properties->target, 20);

  // The area widens the bounds only to its centre; the scale not at all.
  EXPECT_DOUBLE_EQ(gpx->south, getAreaStat(a, AREA_STAT_CENTRELAT));
  EXPECT_DOUBLE_EQ(gpx->west, 7.0);
  EXPECT_DOUBLE_EQ(gpx->north, 47.6);
  EXPECT_DOUBLE_EQ(gpx->east, getAreaStat(a, AREA_STAT_CENTRELON));
}

TEST(GPXread, ColourRule)
{
  struct Case {
    const char *extensions;
    uint32_t colour;
  } cases[] = {
      {"<orbelund:colour>80ff0000</orbelund:colour>", 0x80FF0000u},
      {"<orbelund:colour>ffffffff</orbelund:colour><mytrails:color>-65536</mytrails:color>", 0x00FF0000u},
      {"<mytrails:color>-65536</mytrails:color>", 0x00FF0000u},
      {"<gpxx:TrackExtension><gpxx:DisplayColor>darkred</gpxx:DisplayColor></gpxx:TrackExtension>", 0x800000u},
      {"<gpxx:TrackExtension><gpxx:DisplayColor>Plaid</gpxx:DisplayColor></gpxx:TrackExtension>",
       MARK_DEFAULT_COLOUR},
      {"<orbelund:icon>x</orbelund:icon>", MARK_DEFAULT_COLOUR},
  };
  for (const Case &c : cases) {
    Marks m("GPXread_colour");
    std::string body = std::string("<wpt lat=\"1\" lon=\"2\"><extensions>") + c.extensions + "</extensions></wpt>";
    m.load("c.gpx", doc(body, " xmlns:gpxx=\"http://www.garmin.com/xmlschemas/GpxExtensions/v3\""));
    EXPECT_EQ(getSpriteProperties(m.mark(SPRITE_WAYPOINT))->colour, c.colour) << c.extensions;
  }
}

// One bad element each; what the reader keeps and how it answers.
TEST(GPXread, BadValuesAreRefusedOneByOne)
{
  struct Case {
    const char *body;
    int rc;
    int waypoints, tracks, trackPoints, refused;
  } cases[] = {
      {"<wpt lat=\"91\" lon=\"8\"/><wpt lat=\"1\" lon=\"2\"/>", 1010, 1, 0, 0, 1},
      {"<wpt lat=\"45\" lon=\"-180.1\"/>", 1010, 0, 0, 0, 1},
      {"<wpt lat=\"47.5x\" lon=\"8\"/>", 1010, 0, 0, 0, 1},
      {"<wpt lat=\"\" lon=\"8\"/>", 1010, 0, 0, 0, 1},
      {"<wpt lat=\"47.5\"/>", 1010, 0, 0, 0, 1},
      {"<wpt lat=\" 47.5 \" lon=\"\t8 \"/>", 0, 1, 0, 0, 0},  // blanks around a decimal are allowed
      // One bad track point leaves out that point only.
      {"<trk><trkseg><trkpt lat=\"1\" lon=\"1\"/><trkpt lat=\"x\" lon=\"1\"/><trkpt lat=\"2\" lon=\"2\"/>"
       "</trkseg></trk>",
       1010, 0, 1, 2, 0},
      {"<trk><trkseg/><trkseg></trkseg></trk>", 1010, 0, 0, 0, 1},
      {"<rte><rtept lat=\"1\" lon=\"1\"/></rte>", 1010, 0, 0, 0, 1},
  };
  for (const Case &c : cases) {
    Marks m("GPXread_bad");
    GPX *gpx = m.load("b.gpx", doc(c.body), c.rc);
    EXPECT_EQ(m.count(SPRITE_WAYPOINT), c.waypoints) << c.body;
    EXPECT_EQ(m.count(SPRITE_TRACK), c.tracks) << c.body;
    if (c.tracks) {
      EXPECT_EQ(((Track *)m.mark(SPRITE_TRACK))->pointCount, c.trackPoints) << c.body;
    }
    EXPECT_EQ(gpx->refusedCount, c.refused) << c.body;
    if (c.rc == 1010) {
      EXPECT_NE(str(gpx->message).find("Some errors were noted"), std::string::npos);
    }
  }
  Marks m("GPXread_badpoint");
  GPX *gpx = m.load("b.gpx", doc(cases[6].body), 1010);
  EXPECT_NE(str(gpx->message).find("one track point with a bad position was left out"), std::string::npos);
}

TEST(GPXread, BadTimesAreNoTimeAndKeepThePoint)
{
  const char *times[] = {"2020-13-45T99:00:00Z", "12345678-01-01T00:00:00Z", "2020-05-01", "yesterday"};
  for (const char *t : times) {
    Marks m("GPXread_time");
    m.load("t.gpx", doc(std::string("<wpt lat=\"1\" lon=\"2\"><time>") + t + "</time></wpt>"));
    Properties *p = getSpriteProperties(m.mark(SPRITE_WAYPOINT));
    ASSERT_NE(p, nullptr) << t;
    EXPECT_EQ(p->time, nullptr) << t;
    EXPECT_EQ(p->timeSeconds, 0) << t;
    EXPECT_EQ(p->lat, 1);
  }
}

TEST(GPXread, FileLevelAnswers)
{
  struct Case {
    const char *text;
    int rc;
    const char *message;
  } cases[] = {
      {"<GPX version=\"1.1\"></GPX>", -1011, "is not <gpx>"},
      {"<gpx><wpt lat=\"1\" lon=\"2\"></gpx>", -1010, "could not parse the file;  XML"},
      {"<gpx>\n  <orbelund:template/>\n</gpx>", 0, "no marks (the file is a Orbelund template)"},
      {"<gpx><orbelund:template/><wpt lat=\"1\" lon=\"2\"/></gpx>", 0,
       "one waypoint (note: <orbelund:template/> tag was ignored because marks were found)"},
      {"<gpx><orbelund:template></orbelund:template></gpx>", 0, "found no marks"},
      {"<gpx><orbelund:templates/></gpx>", 0, "found no marks"},
  };
  for (const Case &c : cases) {
    Marks m("GPXread_file");
    GPX *gpx = m.load("f.gpx", c.text, c.rc);
    EXPECT_NE(str(gpx->message).find(c.message), std::string::npos) << str(gpx->message);
    bool isTemplate = std::string(c.message).find("is a Orbelund template") != std::string::npos;
    EXPECT_EQ(gpx->templateTag != nullptr, isTemplate) << c.text;
  }
  Marks m("GPXread_missing");
  GPX *gpx = m.loadFile(m.path("none.gpx"), -1010);
  EXPECT_EQ(str(gpx->message), "could not read the file;  XML could not open file '" + m.path("none.gpx") + "'");
  EXPECT_FALSE(orbtest::fileExists(m.path("none.gpx"))) << "a mistyped name leaves no empty file";
  // A folder (however it is named) is told as a folder, by its name.
  std::string folder = orbtest::scratchDir("GPXread_folder.gpx");
  gpx = m.loadFile(folder, -1010);
  EXPECT_EQ(str(gpx->message), "could not read the file; '" + folder + "' is a folder, not a GPX file");
}

// Entities the file's DTD declares are read expanded, within bounds; what is
// not expanded (external, parameter, undeclared) reads as its literal text,
// and nothing outside the file is ever read.
TEST(GPXread, DeclaredEntitiesAreExpandedWithinBounds)
{
  using gpxtest::withDoctype;
  auto wpt = [](const std::string &name) { return "<wpt lat=\"1\" lon=\"2\"><name>" + name + "</name></wpt>"; };
  // Entities nested levels deep: e1 holds &e2; and so on; the last is "end".
  auto chain = [](int levels) {
    std::string subset;
    for (int i = 1; i < levels; i++)
      subset += "<!ENTITY e" + std::to_string(i) + " \"&e" + std::to_string(i + 1) + ";\">\n";
    return subset + "<!ENTITY e" + std::to_string(levels) + " \"end\">";
  };
  // Ten entities of ten references each, over a leaf of text or none.
  auto laughs = [](const std::string &leaf) {
    std::string subset = "<!ENTITY a0 \"" + leaf + "\">\n";
    for (int i = 1; i <= 9; i++) {
      subset += "<!ENTITY a" + std::to_string(i) + " \"";
      for (int k = 0; k < 10; k++) subset += "&a" + std::to_string(i - 1) + ";";
      subset += "\">\n";
    }
    return subset;
  };
  // An entity of 1,000 characters used n times.
  auto grow = [](int n) {
    std::string name;
    for (int i = 0; i < n; i++) name += "&k;";
    return std::make_pair("<!ENTITY k \"" + std::string(1000, 'k') + "\">", name);
  };
  const auto below = grow(900), above = grow(1100);
  // A larger file may grow by its own length.
  const std::string padding = "<!-- " + std::string(3 << 20, 'p') + " -->";
  const auto bigBelow = grow(2800), bigAbove = grow(3300);
  struct Case {
    std::string subset, name;
    int rc;
    std::string read;  // the name read, or a part of the message of a refusal
  } cases[] = {
      {"<!ENTITY place \"Hut\">", "&place;", 0, "Hut"},
      {"<!ENTITY place \"Hut\"><!ENTITY where \"&place; by the lake\">", "&where;", 0, "Hut by the lake"},
      {"<!ENTITY place \"Hut\"><!ENTITY place \"Barn\">", "&place;", 0, "Hut"},  // the first binds
      {"<!ENTITY cafe 'Caf&#233; &#x263A;'>", "&cafe;", 0, "Caf\xC3\xA9 \xE2\x98\xBA"},
      {"<!ENTITY amp2 \"&#38;#38;\"><!ENTITY place \"Hut\">", "R&amp2;D &place;", 0, "R&D Hut"},
      {"<!ENTITY lt \"&#38;#60;\">", "a&lt;b", 0, "a<b"},  // the predefined keep their meaning
      {"<!ENTITY place \"Hut\">", "R&D &place;", 0, "R&D Hut"},  // a lone '&' is a character
      {"<!-- comment > ' \" --><?pi > ?><!ELEMENT gpx ANY><!ENTITY place 'Hut'>", "&place;", 0, "Hut"},
      // Never expanded: external entities, what a parameter entity would
      // declare, any declaration after a parameter entity, undeclared ones.
      {"<!ENTITY secret SYSTEM \"secret.txt\">", "&secret;", 0, "&secret;"},
      {"<!ENTITY secret PUBLIC \"-//Orbelund//Secret//EN\" \"secret.txt\">", "&secret;", 0, "&secret;"},
      {"<!ENTITY pic SYSTEM \"secret.txt\" NDATA png>", "&pic;", 0, "&pic;"},
      {"<!ENTITY place SYSTEM \"secret.txt\"><!ENTITY place \"Hut\">", "&place;", 0, "&place;"},
      {"<!ENTITY % decl \"<!ENTITY place 'Barn'>\"> %decl;", "&place;", 0, "&place;"},
      {"<!ENTITY % empty \"\"> %empty; <!ENTITY late \"Late\">", "&late;", 0, "&late;"},
      {"<!ENTITY place \"Hut\">", "&nbsp;&place;", 0, "&nbsp;Hut"},
      // Bounds: the nesting, the growth.
      {chain(GPX_ENTITY_DEPTH), "&e1;", 0, "end"},
      {chain(GPX_ENTITY_DEPTH + 1), "&e1;", GPX_UNREADABLE, "its entities nest more than 8 deep or refer to themselves"},
      {"<!ENTITY a \"x&a;\">", "&a;", GPX_UNREADABLE, "nest more than 8 deep or refer to themselves"},
      {"<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">", "&a;", GPX_UNREADABLE, "nest more than 8 deep or refer to themselves"},
      {laughs("lol"), "&a9;", GPX_UNREADABLE, "its entities would make its text too long"},
      {laughs(""), "&a9;", GPX_UNREADABLE, "its entities would make its text too long"},
      {below.first, below.second, 0, std::string(900000, 'k')},
      {above.first, above.second, GPX_UNREADABLE, "its entities would make its text too long"},
      {bigBelow.first + padding, bigBelow.second, 0, std::string(2800000, 'k')},
      {bigAbove.first + padding, bigAbove.second, GPX_UNREADABLE, "its entities would make its text too long"},
      // An '&' escaped is one character, not an entity's growth: a megabyte
      // of them is read, also where entities are expanded in a later pass.
      {"<!ENTITY place \"Hut\">", std::string(1 << 20, '&'), 0, std::string(1 << 20, '&')},
      {"<!ENTITY place \"&inner;\"><!ENTITY inner \"Hut\">", std::string(1 << 20, '&') + "&place;", 0,
       std::string(1 << 20, '&') + "Hut"},
      // Yet '&'s that entities multiply are their growth.
      {laughs("&#38;"), "&a9;", GPX_UNREADABLE, "its entities would make its text too long"},
      // Markup from an entity is markup; one that leaves it unbalanced is
      // no well-formed text.
      {"<!ENTITY open \"<b>\">", "&open;x", GPX_UNREADABLE, "could not parse the file;  XML error [end tag does not match"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.subset.substr(0, 200) + " " + c.name.substr(0, 40));
    Marks m("GPXread_entities");
    ASSERT_TRUE(orbtest::writeFile(m.path("secret.txt"), "SECRET"));
    GPX *gpx = m.load("e.gpx", withDoctype(c.subset, wpt(c.name)), c.rc);
    if (c.rc == 0) {
      Properties *p = getSpriteProperties(m.mark(SPRITE_WAYPOINT));
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(str(p->name), c.read);
    } else {
      EXPECT_NE(str(gpx->message).find(c.read), std::string::npos) << str(gpx->message);
      EXPECT_EQ(m.mark(SPRITE_WAYPOINT), nullptr);
    }
    EXPECT_EQ(str(gpx->message).find("SECRET"), std::string::npos);
  }
  // An entity may stand for elements, and in attribute values its markup and
  // quotes are characters.
  Marks m("GPXread_entity_markup");
  m.load("m.gpx", withDoctype("<!ENTITY named \"<name>Hut</name><desc>by the &lake;</desc>\"><!ENTITY lake \"lake\">"
                              "<!ENTITY odd 'x\"&lt;<y'>",
                              "<wpt lat=\"1\" lon=\"2\">&named;<link href=\"&odd;\"/></wpt>"));
  Properties *p = getSpriteProperties(m.mark(SPRITE_WAYPOINT));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(str(p->name), "Hut");
  EXPECT_EQ(str(p->desc), "by the lake");
  EXPECT_EQ(str(p->linkHref), "x\"<<y");
}

// GPX's own elements are known by their namespace: under a prefix bound to
// GPX's namespace, the root's included, they are read; an element that binds
// the default namespace to another name is not GPX's whatever its name.
TEST(GPXread, GpxElementsAreKnownByTheirNamespace)
{
  Marks m("GPXread_prefixed");
  m.load("p.gpx", "<?xml version=\"1.0\"?>\n<g:gpx version=\"1.1\" creator=\"t\" "
                  "xmlns:g=\"http://www.topografix.com/GPX/1/1\"><g:wpt lat=\"1\" lon=\"2\"><g:name>Hut</g:name>"
                  "<name xmlns=\"urn:x\">Foreign</name><g:extensions xmlns:orbelund=\"urn:o\">"
                  "<orbelund:icon>flag</orbelund:icon></g:extensions></g:wpt>"
                  "<wpt xmlns=\"urn:x\" lat=\"3\" lon=\"4\"><name>Not a mark</name></wpt>"
                  "<g:rte><g:name>Plan</g:name><g:rtept lat=\"1\" lon=\"2\"/><g:rtept lat=\"1\" lon=\"3\"/></g:rte>"
                  "</g:gpx>");
  ASSERT_EQ(m.count(SPRITE_WAYPOINT), 1);
  Properties *w = getSpriteProperties(m.mark(SPRITE_WAYPOINT));
  EXPECT_EQ(str(w->name), "Hut");
  EXPECT_EQ(str(w->iconName), "flag");
  Route *r = (Route *)m.mark(SPRITE_ROUTE);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(str(r->properties->name), "Plan");
  EXPECT_EQ(r->pointCount, 2);
  // A root in another namespace is no GPX root.
  m.load("x.gpx", "<gpx xmlns=\"urn:x\"><wpt lat=\"1\" lon=\"2\"/></gpx>", GPX_NOT_GPX);
}

TEST(GPXread, APipeOrAFolderNamedAsTheFileIsRefusedAtOnce)
{
  // A GPX file named on the command line or dropped may be anything: a pipe
  // would hold the reader (and the program) until some writer came.
  Marks m("GPXread_notafile");
  std::string pipe = m.path("pipe.gpx");
  std::string why = orbtest::makePipe(pipe);
  if (!why.empty()) ORB_SKIP() << why;
  std::filesystem::create_directory(orbtest::hostPath(m.path("folder.gpx")));
  for (const std::string &name : {pipe, m.path("folder.gpx")}) {
    GPX *gpx = nullptr;
    EXPECT_TRUE(orbtest::returnsWithin(10, pipe, [&] {
      orbtest::captureOutput([&] { gpx = m.loadFile(name, -1010); });
    })) << name;
    ASSERT_NE(gpx, nullptr);
    EXPECT_NE(str(gpx->message).find("could not read the file"), std::string::npos) << str(gpx->message);
  }
}

TEST(GPXread, Latin1FileReadsAsItsCharacters)
{
  Marks m("GPXread_latin1");
  std::string text = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<gpx><wpt lat=\"1\" lon=\"2\"><name>Z\xFCrich</name>"
                     "<cmt>K\xF6ln</cmt></wpt></gpx>";
  m.load("l.gpx", text);
  EXPECT_EQ(str(getSpriteProperties(m.mark(SPRITE_WAYPOINT))->name), "Z\xC3\xBCrich");
  // Saved unchanged, the copied element is UTF-8 like the rest of the file.
  ASSERT_EQ(m.save("out.gpx"), 0);
  std::string out = orbtest::readFile(m.path("out.gpx"));
  EXPECT_NE(out.find("<name>Z\xC3\xBCrich</name><cmt>K\xC3\xB6ln</cmt>"), std::string::npos) << out;
#ifndef _WIN32
  if (gpxtest::haveTool("xmllint")) {
    EXPECT_EQ(gpxtest::lint(m.path("out.gpx")), "");
  }
#endif
}

// Files in other character sets: read as their characters, and saved, changed
// or not, as the same characters in UTF-8 (from the sets' code charts).
TEST(GPXread, FilesInSingleByteSetsAreSavedAsUtf8)
{
  struct Case {
    const char *set;
    const char *name;  // as the file holds it
    const char *utf8;  // the same characters in UTF-8
  } cases[] = {
      {"ISO-8859-15", "\xA4 \xBD", "\xE2\x82\xAC \xC5\x93"},
      {"windows-1250", "\x8A\xE8", "\xC5\xA0\xC4\x8D"},
      {"windows-1251", "\xCC\xEE\xF1\xEA\xE2\xE0", "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0"},
      {"ISO-8859-2", "\xB1\xB3", "\xC4\x85\xC5\x82"},
      {"KOI8-R", "\xED\xCF\xD3\xCB\xD7\xC1", "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0"},
      // ISO 8859-1 whose bytes, once UTF-8, look like U+0130
      {"ISO-8859-1", "\xC4\xB0", "\xC3\x84\xC2\xB0"},
      {"UTF-8", "\xC3\x84\xC2\xB0", "\xC3\x84\xC2\xB0"},
      {"UTF-8", "\xC4\xB0", "\xC4\xB0"},
      // Not declared and not UTF-8: the characters the program shows.
      {NULL, "Z\xFCrich", "Z\xC3\xBCrich"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.set ? c.set : "none");
    std::string text = doc("<wpt lat=\"1\" lon=\"2\"><name>" + std::string(c.name) + "</name></wpt>");
    text.replace(0, text.find('\n'), std::string("<?xml version=\"1.0\"") +
                                         (c.set ? std::string(" encoding=\"") + c.set + "\"" : "") + "?>");
    Marks m("GPXread_sets");
    m.load("in.gpx", text);
    Waypt *w = (Waypt *)m.mark(SPRITE_WAYPOINT);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(m.save("same.gpx"), 0);
    EXPECT_NE(orbtest::readFile(m.path("same.gpx")).find(std::string("<name>") + c.utf8 + "</name>"), std::string::npos)
        << orbtest::readFile(m.path("same.gpx"));
    setWayptLatLon(w, LatLon{1.5, 2});
    ASSERT_EQ(m.save("changed.gpx"), 0);
    EXPECT_NE(orbtest::readFile(m.path("changed.gpx")).find(std::string("<name><![CDATA[") + c.utf8 + "]]></name>"),
              std::string::npos)
        << orbtest::readFile(m.path("changed.gpx"));
#ifndef _WIN32
    if (gpxtest::haveTool("xmllint")) {
      EXPECT_EQ(gpxtest::lint(m.path("same.gpx")), "");
      EXPECT_EQ(gpxtest::lint(m.path("changed.gpx")), "");
    }
#endif
  }
}

TEST(GPXread, FileInASetWithoutATableIsRefusedByName)
{
  Marks m("GPXread_shiftjis");
  std::string text = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n"
                     "<gpx><wpt lat=\"1\" lon=\"2\"><name>\x93\x8C\x8B\x9E</name></wpt></gpx>";
  GPX *gpx = m.load("s.gpx", text, GPX_UNREADABLE);
  EXPECT_NE(str(gpx->message).find("character set 'Shift_JIS'"), std::string::npos) << str(gpx->message);
  EXPECT_EQ(m.app->markFirst, nullptr);
  // Plain ASCII reads alike in any set.
  Marks ascii("GPXread_shiftjis_ascii");
  ascii.load("a.gpx", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<gpx><wpt lat=\"1\" lon=\"2\"/></gpx>");
  EXPECT_EQ(ascii.count(SPRITE_WAYPOINT), 1);
  // Files of two or four bytes a character, with or without a byte-order
  // mark, are refused by their set's name too, not as broken markup.
  const std::string plain = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><gpx><wpt lat=\"1\" lon=\"2\"/></gpx>";
  struct Wide {
    const char *bom;
    int width;
    bool bigEndian;
    const char *set;
  } wides[] = {
      {"\xFF\xFE", 2, false, "UTF-16"}, {"\xFE\xFF", 2, true, "UTF-16"}, {"", 2, false, "UTF-16"},
      {"", 2, true, "UTF-16"},          {"", 4, false, "UTF-32"},        {"", 4, true, "UTF-32"},
  };
  for (const Wide &w : wides) {
    std::string text(w.bom);
    for (char c : plain) {
      std::string unit((size_t)w.width, '\0');
      unit[w.bigEndian ? (size_t)w.width - 1 : 0] = c;
      text += unit;
    }
    Marks wide("GPXread_wide");
    GPX *g = wide.load("w.gpx", text, GPX_UNREADABLE);
    EXPECT_NE(str(g->message).find(std::string("character set '") + w.set + "'"), std::string::npos)
        << str(g->message);
  }
}

// What the reader takes of the numbers it bounds: a scale's target clamped to
// its range, aspect terms and elevations only within theirs.
TEST(GPXread, NumbersOutsideTheirRanges)
{
  struct Case {
    const char *extensions;
    int target, aspectX, aspectY;
  } cases[] = {
      {"<orbelund:scale target=\"20\"/>", 20, 0, 0},
      {"<orbelund:scale target=\"70\"/>", SCALE_TARGET_MAX, 0, 0},
      {"<orbelund:scale target=\"-5\"/>", SCALE_TARGET_MIN, 0, 0},
      {"<orbelund:scale target=\"99999999999\"/>", SCALE_TARGET_DEFAULT, 0, 0},  // not a 32-bit number: unread
      {"<orbelund:aspectx>4</orbelund:aspectx><orbelund:aspecty>65535</orbelund:aspecty>", SCALE_TARGET_DEFAULT, 4,
       65535},
      {"<orbelund:aspectx>70000</orbelund:aspectx><orbelund:aspecty>3</orbelund:aspecty>", SCALE_TARGET_DEFAULT, 0, 3},
      {"<orbelund:aspectx>0</orbelund:aspectx><orbelund:aspecty>-3</orbelund:aspecty>", SCALE_TARGET_DEFAULT, 0, 0},
  };
  for (const Case &c : cases) {
    Marks m("GPXread_ranges");
    m.load("s.gpx", doc(std::string("<rte><extensions><orbelund:routeitem/><orbelund:scale/>") + c.extensions +
                        "</extensions></rte>"));
    Properties *p = getSpriteProperties(m.mark(SPRITE_SCALE));
    ASSERT_NE(p, nullptr) << c.extensions;
    EXPECT_EQ(p->target, c.target) << c.extensions;
    EXPECT_EQ(p->aspectX, c.aspectX) << c.extensions;
    EXPECT_EQ(p->aspectY, c.aspectY) << c.extensions;
    EXPECT_EQ(p->fixedAspect, c.aspectX > 0 && c.aspectY > 0) << c.extensions;
  }
  struct Ele {
    const char *text;
    double ele;
  } eles[] = {{"8848.86", 8848.86}, {"-430.5", -430.5}, {"1e308", NAN}, {"1300000001", NAN}, {"-21000001", NAN}};
  for (const Ele &e : eles) {
    Marks m("GPXread_ele");
    m.load("e.gpx", doc(std::string("<wpt lat=\"1\" lon=\"2\"><ele>") + e.text + "</ele></wpt>"));
    double ele = getSpriteProperties(m.mark(SPRITE_WAYPOINT))->ele;
    if (std::isnan(e.ele)) EXPECT_TRUE(std::isnan(ele)) << e.text << " read as " << ele;
    else EXPECT_EQ(ele, e.ele) << e.text;
  }
}

TEST(GPXread, SecondPictureReplacesTheFirst)
{
  // Two tiny PNGs in one extensions element; the allocator's leak check in
  // the sanitizer run catches a first picture left behind.
  const char *png =
      "89504E470D0A1A0A0000000D49484452000000010000000108060000001F15C4890000000D49444154789C63F8CFC0F01F0005"
      "0001FF89993D1D0000000049454E44AE426082";
  std::string ext = std::string("<orbelund:routearea/><orbelund:image border=\"0\" caption=\"1\">") + png +
                    "</orbelund:image><orbelund:image>" + png + "</orbelund:image>";
  uint64_t before = kqxmalloced();
  {
  Marks m("GPXread_picture");
  std::string corners = "<rtept lat=\"10\" lon=\"20\"/><rtept lat=\"11\" lon=\"20\"/><rtept lat=\"11\" lon=\"21\"/>"
                        "<rtept lat=\"10\" lon=\"21\"/><rtept lat=\"10\" lon=\"20\"/>";
  GPX *gpx = m.load("p.gpx", doc("<rte><extensions>" + ext + "</extensions>" + corners + "</rte>"));
  EXPECT_EQ(gpx->images, 1);
  Sprite *image = m.mark(SPRITE_IMAGE);
  ASSERT_NE(image, nullptr);
  EXPECT_NE(getSpriteProperties(image)->picture, nullptr);
  EXPECT_EQ(getSpriteProperties(image)->noBorder, 1);
  }
  EXPECT_EQ(kqxmalloced(), before) << "the first picture was not freed";
}

TEST(GPXread, ResetReadsEachMarkTypeAgain)
{
  Marks m("GPXread_reset");
  m.load("r.gpx", doc(everyKind));
  Waypt *w = (Waypt *)m.mark(SPRITE_WAYPOINT);
  EXPECT_EQ(resetWaypt(w), GPX_UNCHANGED);
  setWayptLatLon(w, LatLon{3, 4});
  ASSERT_EQ(resetWaypt(w), 0);
  Waypt *again = (Waypt *)m.mark(SPRITE_WAYPOINT, 1);  // the fresh one is listed last
  EXPECT_EQ(again->properties->lat, 47.5);
  EXPECT_EQ(m.count(SPRITE_WAYPOINT), 2);

  Track *t = (Track *)m.mark(SPRITE_TRACK);
  setPropertiesChanged(t->properties);
  EXPECT_EQ(resetTrack(t), 0);
  EXPECT_EQ(((Track *)m.mark(SPRITE_TRACK))->pointCount, 3);
  Route *r = (Route *)m.mark(SPRITE_ROUTE);
  moveRouteWaypt(r, r->firstPoint, LatLon{0, 0});
  EXPECT_EQ(resetRoute(r), 0);
  EXPECT_EQ(((Route *)m.mark(SPRITE_ROUTE))->firstPoint->properties->lat, 46.0);
  Area *a = (Area *)m.mark(SPRITE_AREA);
  setPropertiesChanged(a->properties);
  EXPECT_EQ(resetArea(a), 0);
  Scale *s = (Scale *)m.mark(SPRITE_SCALE);
  setPropertiesChanged(s->properties);
  EXPECT_EQ(resetScale(s), 0);
  EXPECT_EQ(m.count(SPRITE_AREA), 1);
  EXPECT_EQ(m.count(SPRITE_SCALE), 1);

  Waypt *made = (Waypt *)addAppSprite(m.app, SPRITE_WAYPOINT);
  setPropertiesChanged(made->properties);
  EXPECT_EQ(resetWaypt(made), GPX_UNCHANGED);
}

// A child is taken by its exact tag name, whatever follows the name.
TEST(GPXread, ChildElementsAreMatchedByTheirWholeName)
{
  struct Case {
    const char *children;
    double ele;
  } cases[] = {
      {"<ele>5</ele>", 5},      {"<ele >6</ele>", 6},        {"<ele\n\tunit=\"m\">7</ele>", 7},
      {"<elev>8</elev>", NAN},  {"<ele.x>9</ele.x>", NAN},  {"<ele:x>9</ele:x>", NAN},
      {"<el>9</el>", NAN},      {"<Ele>9</Ele>", NAN},
  };
  for (const Case &c : cases) {
    Marks m("GPXread_names");
    m.load("n.gpx", doc(std::string("<trk><trkseg><trkpt lat=\"1\" lon=\"2\">") + c.children +
                        "</trkpt><trkpt  lat=\"1\" lon=\"3\"/></trkseg></trk>"));
    Track *t = (Track *)m.mark(SPRITE_TRACK);
    ASSERT_NE(t, nullptr) << c.children;
    EXPECT_EQ(t->pointCount, 2) << c.children;
    double ele = t->firstSeg->firstPoint->properties->ele;
    if (std::isnan(c.ele)) EXPECT_TRUE(std::isnan(ele)) << c.children;
    else EXPECT_EQ(ele, c.ele) << c.children;
  }
}

// Memory running short at any allocation of a read, in the tree (whose items
// fill several blocks here) or in the marks, gives a refusal or a partial
// load that says so, never a crash, and leaves nothing behind.
TEST(GPXread, RunningOutOfMemoryAtAnyStepIsReportedAndLeavesNothing)
{
  std::string body = "<wpt lat=\"1\" lon=\"2\"><name>w</name></wpt>\n<trk><name>t</name><trkseg>";
  for (int i = 0; i < 200; i++)
    body += "\n  <trkpt lat=\"47." + std::to_string(i) + "\" lon=\"8\"><ele>5</ele><time>2020-05-01T10:15:30Z</time></trkpt>";
  body += "</trkseg></trk>";
  Marks m("GPXread_memory");
  ASSERT_TRUE(orbtest::writeFile(m.path("m.gpx"), doc(body)));
  uint64_t held = kqxmalloced();
  int refusals = 0, partial = 0;
  bool whole = false;
  for (uint64_t n = 1; n < 10000 && !whole; n++) {
    setMemoryFailAfter(n);
    GPX *gpx = makeGPX(m.app);
    int rc = gpx ? readGPXfile(gpx, m.path("m.gpx").c_str()) : GPX_NO_MEMORY;
    whole = memoryFailPending() != 0;
    clearMemoryFailAfter();
    std::string message = gpx ? str(gpx->message) : "";
    if (whole) {
      EXPECT_EQ(rc, 0) << message;
      EXPECT_EQ(m.count(SPRITE_TRACK), 1);
      EXPECT_EQ(((Track *)m.mark(SPRITE_TRACK))->pointCount, 200);
    } else if (rc == GPX_NO_MEMORY && gpx) {
      refusals++;
      EXPECT_NE(message.find("could not allocate memory for the data in"), std::string::npos) << n;
      EXPECT_EQ(m.app->markFirst, nullptr) << n;
    } else if (rc == GPX_READ_WITH_ERRORS) {
      partial++;
      EXPECT_NE(message.find("memory ran short"), std::string::npos) << n << " " << message;
    } else if (rc == GPX_UNREADABLE) {
      // The file's own record could not be made: the file layer does not tell that
      // apart from a file that cannot be opened.
      EXPECT_NE(message.find("could not open file"), std::string::npos) << n << " " << message;
      EXPECT_LE(n, 4u);
    } else {
      // The one failing allocation was the record itself or a message.
      EXPECT_TRUE(!gpx || rc == 0) << n << " rc " << rc << " " << message;
    }
    while (m.app->markFirst) dropAppSprite(m.app, m.app->markFirst);
    freeGPX(gpx);
    ASSERT_EQ(kqxmalloced(), held) << "allocation " << n;
  }
  EXPECT_TRUE(whole);
  EXPECT_GE(refusals, 5);  // the file's text, the record, and the tree's blocks
  EXPECT_GE(partial, 200);  // each point's records
}

}  // namespace
