#include "marks/GPXtext.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>
#include <vector>

#include <string>

#include "foundation/String.h"
#include "foundation/XML.h"
#include "foundation/numbers.h"
#include "foundation/widetext.h"
#include "marks/GPXcharsets.h"
#include "support/testsupport.h"

namespace {

std::string take(String *s)
{
  if (!s) return "<NULL>";
  std::string r = s->text;
  freeString(s);
  return r;
}

TEST(GPXtext, TimesAreCheckedAndZonesApplied)
{
  const double day = (double)daynumber(2020, 5, 1) * 86400.0;
  struct Case {
    const char *text;
    int rc;
    double seconds;
  } cases[] = {
      {"2020-05-01T10:15:30.5Z", 0, day + 36930.5},
      {" 2020-05-01T10:15:30Z\n", 0, day + 36930},
      {"2020-05-01T10:15:30", 0, day + 36930},            // no zone: taken as universal
      {"2020-05-01T12:15:30+02:00", 0, day + 36930},      // offset applied
      {"2020-05-01T00:15:30-01:30", 0, day + 900 + 30 + 5400},
      {"2020-02-29T00:00:00Z", 0, (double)daynumber(2020, 2, 29) * 86400.0},
      {"2019-02-29T00:00:00Z", -1, 0},                    // not a leap year
      {"2020-13-01T00:00:00Z", -1, 0},
      {"2020-00-01T00:00:00Z", -1, 0},
      {"2020-04-31T00:00:00Z", -1, 0},
      {"2020-05-01T24:00:00Z", -1, 0},
      {"2020-05-01T10:60:00Z", -1, 0},
      {"2020-05-01T10:15:61Z", -1, 0},
      {"2020-05-01T10:15:30+15:00", -1, 0},
      {"2020-05-01", -1, 0},
      {"2020-05-01T10:15:30Zjunk", -1, 0},
      {"99999999-05-01T10:15:30Z", -1, 0},                // never millions of years away
      {"0000-05-01T10:15:30Z", -1, 0},
      {"2020-05-01T10:15:-3Z", -1, 0},
      {"", -1, 0},
  };
  for (const Case &c : cases) {
    double s = -7;
    EXPECT_EQ(parseGPXtime(c.text, &s), c.rc) << c.text;
    if (c.rc == 0) EXPECT_DOUBLE_EQ(s, c.seconds) << c.text;
    else EXPECT_EQ(s, -7) << c.text;
  }
  // The last day of year 9999 stays exact in the double arithmetic.
  double s;
  ASSERT_EQ(parseGPXtime("9999-12-31T23:59:59Z", &s), 0);
  EXPECT_DOUBLE_EQ(s, (double)daynumber(9999, 12, 31) * 86400.0 + 86399);
}

TEST(GPXtext, CoordinatesAreStrictWithBlanksAndRanges)
{
  struct Case {
    const char *value;
    int latRc, lonRc;
    double v;
  } cases[] = {
      {"47.5", 0, 0, 47.5},    {" 47.5 ", 0, 0, 47.5}, {"-90", 0, 0, -90},  {"90.0001", -1, 0, 90.0001},
      {"-180.5", -1, -1, 0},   {"180", -1, 0, 180},    {"47.5x", -1, -1, 0}, {"", -1, -1, 0},
      {"nan", -1, -1, 0},      {"1e400", -1, -1, 0},   {"--5", -1, -1, 0},  {"0x10", -1, -1, 0},
  };
  for (const Case &c : cases) {
    double lat = 0, lon = 0;
    EXPECT_EQ(readGPXlatitude(c.value, (int32_t)strlen(c.value), &lat), c.latRc) << c.value;
    EXPECT_EQ(readGPXlongitude(c.value, (int32_t)strlen(c.value), &lon), c.lonRc) << c.value;
    if (c.latRc == 0) {
      EXPECT_EQ(lat, c.v);
    }
    if (c.lonRc == 0) {
      EXPECT_EQ(lon, c.v);
    }
  }
  int64_t v;
  EXPECT_EQ(readGPXinteger(" 12 ", 4, -5, 20, &v), 0);
  EXPECT_EQ(v, 12);
  EXPECT_EQ(readGPXinteger("12px", 4, -5, 20, &v), -1);
  EXPECT_EQ(readGPXinteger("21", 2, -5, 20, &v), -1);
  uint32_t h;
  EXPECT_EQ(readGPXhex("80ff0000", &h), 0);
  EXPECT_EQ(h, 0x80FF0000u);
  EXPECT_EQ(readGPXhex("180ff0000", &h), -1);
  EXPECT_EQ(readGPXhex("", &h), -1);
  EXPECT_EQ(readGPXhex("ff zz", &h), -1);
}

// Parses doc and answers the text of the root element.
std::string rootText(const char *doc)
{
  XML *xml = makeXML(NULL);
  EXPECT_EQ(parseXML(xml, makeStringc(doc), "t"), 0);
  std::string r = take(getGPXtext(xml->root));
  freeXML(xml);
  return r;
}

TEST(GPXtext, ElementTextJoinsTextAndCdataAndDecodesReferences)
{
  struct Case {
    const char *doc;
    const char *text;
  } cases[] = {
      {"<n>\n  <![CDATA[Caf\xC3\xA9 & co]]>\n</n>", "Caf\xC3\xA9 & co"},     // CDATA after blanks
      {"<n>a<!-- no -->b</n>", "ab"},                                      // comments skipped
      {"<n>Caf&#233; &#xE9;&amp;&lt;</n>", "Caf\xC3\xA9 \xC3\xA9&<"},
      {"<n>it&#x2019;s &#x1F600;</n>", "it\xE2\x80\x99s \xF0\x9F\x98\x80"},
      {"<n>&#x41A;&#1072; \xD0\x9A</n>", "\xD0\x9A\xD0\xB0 \xD0\x9A"},
      {"<n>a & b &amp c</n>", "a & b &amp c"},                             // no reference: left
      {"<n>&amp;#233;</n>", "&#233;"},                                     // decoded once only
      {"<n><![CDATA[&#233;]]></n>", "&#233;"},                             // no references in CDATA
      {"<n>&#0; &#xD800; &#99999999;</n>", "&#0; &#xD800; &#99999999;"},   // not characters: left
      // Read by value, however many leading zeros: the last character there
      // is, and past it (also where 32 bits would wrap round to an 'A').
      {"<n>&#000000000065;&#x0000000042;&#00000065;</n>", "ABA"},
      {"<n>&#0000000000000000000001114111;&#x0010FFFF;</n>", "\xF4\x8F\xBF\xBF\xF4\x8F\xBF\xBF"},
      {"<n>&#01114112; &#x00110000; &#4294967361; &#x100000041;</n>", "&#01114112; &#x00110000; &#4294967361; &#x100000041;"},
      {"<n>&#; &#x; &#x41 &#0000000000065</n>", "&#; &#x; &#x41 &#0000000000065"},
      {"<n>  </n>", ""},
      {"<n/>", "<NULL>"},
      {"<n><!-- only --></n>", "<NULL>"},
  };
  for (const Case &c : cases) EXPECT_EQ(rootText(c.doc), c.text) << c.doc;
}

// The element of a parsed document whose id attribute is id, or NULL.
const XMLitem *elementWithId(const XMLitem *item, const std::string &id)
{
  for (; item; item = item->next) {
    int32_t n;
    const char *v = getXMLitemAttrib((XMLitem *)item, "id", &n);
    if (v && std::string(v, (size_t)n) == id) return item;
    if (const XMLitem *inner = elementWithId(item->children, id)) return inner;
  }
  return NULL;
}

// GPX's vocabulary is known by the namespace an element stands in, however
// it is spelt: GPX 1.1's or 1.0's, or none declared at all; never another,
// nor a prefix nothing binds.
TEST(GPXtext, GpxElementsAreKnownByTheirNamespace)
{
  const std::string gpx11 = "\"http://www.topografix.com/GPX/1/1\"", gpx10 = "\"http://www.topografix.com/GPX/1/0\"";
  struct Case {
    std::string doc;
    std::vector<std::pair<const char *, int>> elements;  // id, whether GPX's
  } cases[] = {
      {"<gpx xmlns=" + gpx11 + " xmlns:g=" + gpx11 + " xmlns:o=" + gpx10 +
           " xmlns:x=\"urn:x\"><wpt id=\"1\"/><g:wpt id=\"2\"/><o:wpt id=\"3\"/><x:wpt id=\"4\"/><u:wpt id=\"5\"/>"
           "<wpt id=\"6\" xmlns=\"urn:x\"/><e xmlns=\"urn:x\"><wpt id=\"7\"/></e><e xmlns:g=\"urn:x\"><g:wpt id=\"8\"/>"
           "</e><wpt id=\"9\" xmlns=\"\"/><orbelund:icon id=\"10\"/><e xmlns=\"urn:x\"><g:name id=\"11\"/></e></gpx>",
       {{"1", 1}, {"2", 1}, {"3", 1}, {"4", 0}, {"5", 0}, {"6", 0}, {"7", 0}, {"8", 0}, {"9", 0}, {"10", 0}, {"11", 1}}},
      // Declared on the root alone.
      {"<g:gpx id=\"20\" xmlns:g=" + gpx11 + " xmlns=\"urn:x\"><g:wpt id=\"21\"/><wpt id=\"22\"/><x:wpt id=\"23\"/></g:gpx>",
       {{"20", 1}, {"21", 1}, {"22", 0}, {"23", 0}}},
      {"<gpx id=\"30\" xmlns=" + gpx10 + "><wpt id=\"31\"><name id=\"32\">xmlns</name></wpt></gpx>",
       {{"30", 1}, {"31", 1}, {"32", 1}}},
      // A file without namespaces; an element in no namespace in a file with them.
      {"<gpx id=\"40\"><wpt id=\"41\"/><p:wpt id=\"42\"/><wpt id=\"43\" xmlns=" + gpx10 + "/></gpx>",
       {{"40", 1}, {"41", 1}, {"42", 0}, {"43", 1}}},
      {"<g:gpx id=\"50\" xmlns:g=" + gpx11 + "><wpt id=\"51\"/></g:gpx>", {{"50", 1}, {"51", 0}}},
  };
  for (const Case &c : cases) {
    XML *xml = makeXML(NULL);
    ASSERT_EQ(parseXML(xml, makeStringc(c.doc.c_str()), "t"), 0) << c.doc;
    for (const auto &e : c.elements) {
      const XMLitem *item = elementWithId(xml->document->children, e.first);
      ASSERT_NE(item, nullptr) << e.first;
      EXPECT_EQ(isGPXvocabulary(item), e.second) << c.doc << " id " << e.first;
      int32_t n;
      const char *local = getGPXlocalName(item, &n);
      ASSERT_NE(local, nullptr);
      const std::string name(local, (size_t)n);
      EXPECT_EQ(isGPXelement(item, name.c_str()), e.second) << name;
      EXPECT_EQ(isGPXelement(item, (name + "x").c_str()), 0);
      EXPECT_EQ(isGPXelement(item, name.substr(1).c_str()), 0);
    }
    freeXML(xml);
  }
  // The local name is the name behind the prefix.
  XML *xml = makeXML(NULL);
  ASSERT_EQ(parseXML(xml, makeStringc("<g:gpx xmlns:g=\"http://www.topografix.com/GPX/1/1\"><x/>t</g:gpx>"), "t"), 0);
  int32_t n = 0;
  const char *local = getGPXlocalName(xml->root, &n);
  EXPECT_EQ(std::string(local, (size_t)n), "gpx");
  EXPECT_EQ(findGPXelement(xml->root->children, "x"), nullptr);  // in no namespace under a prefixed root
  EXPECT_EQ(getGPXlocalName(xml->root->children->next, &n), nullptr);  // text is no element
  freeXML(xml);
}

// Expected characters from the character sets' published code charts.
TEST(GPXtext, SingleByteFilesBecomeUtf8ByTable)
{
  struct Case {
    const char *in;
    const char *out;
  } cases[] = {
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><n>Caf\xE9</n>",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><n>Caf\xC3\xA9</n>"},
      // ISO-8859-1 files mean windows-1252 at 0x80..0x9F.
      {"<?xml version='1.0' encoding='windows-1252'?><n>\x93q\x94 \x80</n>",
       "<?xml version='1.0' encoding='UTF-8'?><n>\xE2\x80\x9Cq\xE2\x80\x9D \xE2\x82\xAC</n>"},
      {"<?xml version=\"1.0\" encoding=\"latin1\"?><n>\x80</n>",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><n>\xE2\x82\xAC</n>"},
      // Euro sign and oe ligature
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?><n>\xA4\xBD</n>",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><n>\xE2\x82\xAC\xC5\x93</n>"},
      {"<?xml version=\"1.0\" encoding=\"Latin9\"?><n>\xA4</n>",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><n>\xE2\x82\xAC</n>"},
      // S caron, c caron
      {"<?xml version=\"1.0\" encoding=\"windows-1250\"?><n>\x8A\xE8</n>",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><n>\xC5\xA0\xC4\x8D</n>"},
      // a ogonek, l stroke
      {"<?xml version=\"1.0\" encoding=\"iso_8859-2\"?><n>\xB1\xB3</n>",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><n>\xC4\x85\xC5\x82</n>"},
      // Moscow in Cyrillic, in two sets
      {"<?xml version=\"1.0\" encoding=\"windows-1251\"?><n>\xCC\xEE\xF1\xEA\xE2\xE0</n>",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><n>\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0</n>"},
      {"<?xml version=\"1.0\" encoding=\"KOI8-R\"?><n>\xED\xCF\xD3\xCB\xD7\xC1</n>",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><n>\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0</n>"},
      // Greek capital alpha
      {"<?xml version=\"1.0\" encoding=\"cp1253\"?><n>\xC1</n>",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><n>\xCE\x91</n>"},
      // A byte the set leaves unassigned becomes the replacement character.
      {"<?xml version=\"1.0\" encoding=\"windows-1252\"?><n>\x81</n>",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><n>\xEF\xBF\xBD</n>"},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><n>Caf\xC3\xA9</n>",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><n>Caf\xC3\xA9</n>"},
      // Bytes that are not UTF-8 in a UTF-8 file: the characters the program
      // shows for them.
      {"<n>Caf\xE9 \x80 \xC3\xA9</n>", "<n>Caf\xC3\xA9 \xE2\x82\xAC \xC3\xA9</n>"},
      {"<?xml version=\"1.0\"?><n>\xC3</n>", "<?xml version=\"1.0\"?><n>\xC3\x83</n>"},
      {"<n>a long run of plain text\xE9 then \xC3\xA9 and more plain text\xFC</n>",
       "<n>a long run of plain text\xC3\xA9 then \xC3\xA9 and more plain text\xC3\xBC</n>"},
      // Any set reads plain ASCII alike.
      {"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><n>abc</n>",
       "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><n>abc</n>"},
  };
  for (const Case &c : cases) {
    String *s = makeStringc(c.in);
    char name[40] = "unset";
    EXPECT_EQ(convertGPXcharset(&s, name, sizeof name), GPX_CHARSET_OK) << c.in;
    EXPECT_EQ(take(s), c.out) << c.in;
  }
  // A set without a table, holding more than ASCII: refused by its name.
  for (const char *set : {"Shift_JIS", "UTF-16", "x-unknown"}) {
    std::string in = std::string("<?xml version=\"1.0\" encoding=\"") + set + "\"?><n>\x82\xA0</n>";
    String *s = makeStringc(in.c_str());
    char name[40] = "";
    EXPECT_EQ(convertGPXcharset(&s, name, sizeof name), GPX_CHARSET_UNKNOWN) << set;
    EXPECT_STREQ(name, set);
    EXPECT_EQ(take(s), in) << "the text is left as it was";
  }
}

// Characters that another reading could take for other characters (two
// ISO 8859-1 characters whose bytes, read as one, would be U+0130) are the
// program's text as the file has them and are written again the same.
TEST(GPXtext, CharactersStayThemselvesFromReadingToWriting)
{
  struct Case {
    const char *doc;      // UTF-8, as a file holds it
    const char *text;     // the program's text
    const char *written;  // written again
  } cases[] = {
      // A diaeresis and the degree sign, not U+0130
      {"<n>\xC3\x84\xC2\xB0</n>", "\xC3\x84\xC2\xB0", "\xC3\x84\xC2\xB0"},
      {"<n>&#xC4;&#xB0;x</n>", "\xC3\x84\xC2\xB0x", "\xC3\x84\xC2\xB0x"},
      // three of them, not U+2019; four, not U+1F600
      {"<n>\xC3\xA2\xC2\x80\xC2\x99</n>", "\xC3\xA2\xC2\x80\xC2\x99", "\xC3\xA2\xC2\x80\xC2\x99"},
      {"<n>\xC3\xB0\xC2\x9F\xC2\x98\xC2\x80</n>", "\xC3\xB0\xC2\x9F\xC2\x98\xC2\x80",
       "\xC3\xB0\xC2\x9F\xC2\x98\xC2\x80"},
      // U+0130 itself; e acute before U+2019
      {"<n>\xC4\xB0</n>", "\xC4\xB0", "\xC4\xB0"},
      {"<n>\xC3\xA9\xE2\x80\x99</n>", "\xC3\xA9\xE2\x80\x99", "\xC3\xA9\xE2\x80\x99"},
      {"<n>Z\xC3\xBCrich \xC3\x84</n>", "Z\xC3\xBCrich \xC3\x84", "Z\xC3\xBCrich \xC3\x84"},
      // A control XML forbids is written as a blank.
      {"<n>a\x01" "b</n>", "a\x01" "b", "a b"},
  };
  for (const Case &c : cases) {
    XML *xml = makeXML(NULL);
    ASSERT_EQ(parseXML(xml, makeStringc(c.doc), "t"), 0);
    String *text = getGPXtext(xml->root);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text->text), c.text) << c.doc;
    EXPECT_EQ(take(makeGPXutf8(text)), c.written) << c.doc;
    freeXML(xml);
  }
}

TEST(GPXtext, ElevationsWithinTheProgramsRange)
{
  struct Case {
    const char *text;
    int rc;
    double metres;
  } cases[] = {
      {"8848.86", 0, 8848.86},       {" -430.5 ", 0, -430.5},       {"1300000000", 0, 1300000000.0},
      {"-21000000", 0, -21000000.0}, {"1300000000.5", -1, 0},       {"-21000000.5", -1, 0},
      {"1e308", -1, 0},              {"1e3", 0, 1000},              {"nan", -1, 0},
      {"inf", -1, 0},                {"12 m", -1, 0},               {"", -1, 0},
  };
  for (const Case &c : cases) {
    double metres = -1;
    EXPECT_EQ(readGPXelevation(c.text, &metres), c.rc) << c.text;
    EXPECT_EQ(metres, c.rc == 0 ? c.metres : -1) << c.text;
  }
}

// Text typed in the program is UTF-8 and is written as it is; a stray byte
// (not part of valid UTF-8) is the character the program shows for it, the
// code page's (windows-1252 here), never a control of the same value.
TEST(GPXtext, WritingEncodesOnceAndReplacesForbiddenControls)
{
  setCodePageStandIn(1252);
  struct Case {
    const char *in;
    const char *utf8;
    const char *content;
  } cases[] = {
      {"plain & <b>", "plain & <b>", "plain &amp; &lt;b&gt;"},
      {"it's \"q\"", "it's \"q\"", "it&apos;s &quot;q&quot;"},
      {"Caf\xE9", "Caf\xC3\xA9", "<![CDATA[Caf\xC3\xA9]]>"},
      {"it\xE2\x80\x99s", "it\xE2\x80\x99s", "<![CDATA[it\xE2\x80\x99s]]>"},  // not encoded twice
      {"a\x01" "b\x1F" "c", "a b c", "a b c"},
      {"tab\there", "tab\there", "<![CDATA[tab\there]]>"},
      {"x]]>y\t", "x]]>y\t", "<![CDATA[x]]]]><![CDATA[>y\t]]>"},
      {"\xC2\xAB" "CAF\xC3\x89\xC2\xBB", "\xC2\xAB" "CAF\xC3\x89\xC2\xBB", "<![CDATA[\xC2\xAB" "CAF\xC3\x89\xC2\xBB]]>"},
      {"\x80 \x96 \x93q\x94", "\xE2\x82\xAC \xE2\x80\x93 \xE2\x80\x9Cq\xE2\x80\x9D",
       "<![CDATA[\xE2\x82\xAC \xE2\x80\x93 \xE2\x80\x9Cq\xE2\x80\x9D]]>"},
      {"\xD0\x9A\xC9", "\xD0\x9A\xC3\x89", "<![CDATA[\xD0\x9A\xC3\x89]]>"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(take(makeGPXutf8(makeStringc(c.in))), c.utf8) << c.in;
    EXPECT_EQ(take(makeGPXcontent(makeGPXutf8(makeStringc(c.in)))), c.content) << c.in;
  }
  EXPECT_EQ(take(makeGPXattribute(makeStringc("http://x/?a=1&b=\"\xE9\"\x02"))),
            "http://x/?a=1&amp;b=&quot;\xC3\xA9&quot; ");
  setCodePageStandIn(0);
}

TEST(GPXtext, ReadThenWrittenTextIsTheSameUtf8)
{
  const char *doc = "<n>Caf\xC3\xA9 \xE2\x80\x99 &#x1F600; &#8364;</n>";
  XML *xml = makeXML(NULL);
  ASSERT_EQ(parseXML(xml, makeStringc(doc), "t"), 0);
  EXPECT_EQ(take(makeGPXutf8(getGPXtext(xml->root))), "Caf\xC3\xA9 \xE2\x80\x99 \xF0\x9F\x98\x80 \xE2\x82\xAC");
  freeXML(xml);
}

std::vector<std::string> linksOpened;
int recordLink(const char *href)
{
  linksOpened.push_back(href);
  return strstr(href, "fails") ? -1 : 0;
}

TEST(GPXtext, OnlyWebAndMailLinksOpen)
{
  struct Case {
    const char *href;
    int open;
  } cases[] = {
      {"http://example.org/a", 1},  {"HTTPS://example.org/a?b=c&d", 1}, {"mailto:a@example.org", 1},
      {"file:///C:/Windows/system32/calc.exe", 0}, {"C:\\Windows\\notepad.exe", 0}, {"..\\x.bat", 0},
      {"javascript:alert(1)", 0},  {"ftp://example.org", 0}, {"http://", 0}, {"http://a b", 0},
      {"http://a\"b", 0},          {"", 0}, {"\\\\server\\share\\x.exe", 0},
  };
  setLinkOpenerStandIn(recordLink);
  for (const Case &c : cases) {
    EXPECT_EQ(isLinkOpenable(c.href), c.open) << c.href;
    char message[300] = "unset";
    linksOpened.clear();
    EXPECT_EQ(openLink(c.href, message, sizeof message), c.open ? 0 : -1);
    if (c.open) {
      EXPECT_STREQ(message, "");
      EXPECT_EQ(linksOpened, std::vector<std::string>{c.href});
    } else {
      EXPECT_NE(std::string(message).find("only web (http, https) and mail (mailto) links"), std::string::npos);
      EXPECT_TRUE(linksOpened.empty()) << "refused links never reach the platform";
    }
  }
  EXPECT_EQ(isLinkOpenable(NULL), 0);
  // A link the platform cannot open is reported, not taken as opened.
  char message[300] = "";
  EXPECT_EQ(openLink("https://example.org/fails", message, sizeof message), -2);
  EXPECT_NE(std::string(message).find("could not be opened"), std::string::npos);
  setLinkOpenerStandIn(nullptr);
}

// Link addresses as the schema's anyURI takes them: what it refuses is
// percent-encoded, a valid address is left as it is (xmllint judges both in
// GPXschema's tests).
TEST(GPXtext, LinkAddressesAreEncodedWhereTheSchemaNeedsIt)
{
  struct Case {
    const char *typed, *written;
  } cases[] = {
      {"https://example.org/list?ids[]=1", "https://example.org/list?ids%5B%5D=1"},
      {"https://example.org/100%", "https://example.org/100%25"},
      {"https://example.org/a%2", "https://example.org/a%252"},
      {"https://example.org/a#b#c", "https://example.org/a#b%23c"},
      {"https://[2001:db8::1]:8080/p[1]", "https://[2001:db8::1]:8080/p%5B1%5D"},
      {"page[2].html", "page%5B2%5D.html"},
      // A colon with no scheme before it would end one: in the first segment
      // of an address without a scheme it is encoded.
      {"Mont Blanc: route", "Mont Blanc%3A route"},
      {"1:25000 map", "1%3A25000 map"},
      {":top", "%3Atop"},
      {"a b:c:d/e:f?g:h", "a b%3Ac%3Ad/e:f?g:h"},
      {"  x y:z ", "  x y%3Az "},
      // In a host only a port (digits to its end) follows a colon; a user
      // part ends at the authority's last '@'; brackets only enclose an
      // IPv6 address that is the whole host.
      {"http://example.org:80x/", "http://example.org%3A80x/"},
      {"http://a:1:2/", "http://a%3A1:2/"},
      {"http://a:/", "http://a%3A/"},
      {"http://me@home@example.org/", "http://me%40home@example.org/"},
      {"http://[::1]x/", "http://%5B%3A%3A1%5Dx/"},
      {"http://a[1]/", "http://a%5B1%5D/"},
      // Valid already: escapes, one fragment, blanks and other scripts (the
      // schema takes them), a mail address.
      {"https://example.org/a%20b?x=%C3%A9#top", "https://example.org/a%20b?x=%C3%A9#top"},
      {"https://example.org/a b/\xC3\xA9", "https://example.org/a b/\xC3\xA9"},
      {"mailto:hut@example.org", "mailto:hut@example.org"},
      {"https://example.org/caf%C3%A9", "https://example.org/caf%C3%A9"},
      {"https://example.org/caf%C3%A", "https://example.org/caf%C3%25A"},
      {"http://me:pw@[2001:db8::1]:8080/a:b", "http://me:pw@[2001:db8::1]:8080/a:b"},
      {"x-y.z+1:a:b", "x-y.z+1:a:b"},
      {" mailto:a@b ", " mailto:a@b "},
      {"a/b:c", "a/b:c"},
      {"//host:8/p:q", "//host:8/p:q"},
      {"", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(take(makeGPXhref(makeStringc(c.typed))), c.written) << c.typed;
  EXPECT_EQ(makeGPXhref(NULL), nullptr);
}

#ifndef _WIN32
// Every single-byte table against the system's iconv, byte for byte from 0x80
// to 0xFF: each byte on a line of its own, the lines read back as UTF-32, a
// byte the set does not assign left out by iconv -c (an empty line), 0 in the
// table. A file that says ISO-8859-1 is read as windows-1252 on purpose.
TEST(GPXtext, EveryCharsetTableIsWhatIconvSays)
{
  std::string input;
  for (int b = 0x80; b <= 0xFF; b++) input += std::string(1, (char)b) + "\n";
  ASSERT_GT(gpxCharsetCount, 0);
  for (int t = 0; t < gpxCharsetCount; t++) {
    const GPXcharset &set = gpxCharsets[t];
    const std::string name = strcmp(set.name, "iso-8859-1") == 0 ? "CP1252" : set.name;
    SCOPED_TRACE(std::string(set.name) + " as iconv's " + name);
    int status;
    std::string out = orbtest::runProgram({"iconv", "-c", "-f", name, "-t", "UTF-32BE"}, input, &status);
    // iconv -c answers 1 when it left out a byte the set does not assign.
    bool ran = status == 0 || status == 1;
    if (!ran && t == 0) GTEST_SKIP() << "iconv could not be run";
    ASSERT_TRUE(ran);
    ASSERT_EQ(out.size() % 4, 0u);
    std::vector<uint32_t> codes(1, 0);
    for (size_t i = 0; i < out.size(); i += 4) {
      uint32_t v = (uint32_t)(unsigned char)out[i] << 24 | (uint32_t)(unsigned char)out[i + 1] << 16 |
                   (uint32_t)(unsigned char)out[i + 2] << 8 | (uint32_t)(unsigned char)out[i + 3];
      if (v == '\n') codes.push_back(0);
      else codes.back() = v;
    }
    ASSERT_EQ(codes.size(), 129u) << "one line a byte, and the empty rest behind the last";
    for (int b = 0x80; b <= 0xFF; b++)
      EXPECT_EQ(set.high[b - 0x80], codes[(size_t)(b - 0x80)]) << "byte " << std::hex << b;
  }
}
#endif

}  // namespace
