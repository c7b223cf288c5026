#include "marks/GPXtext.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>
#include <vector>

#include <string>

#include "foundation/String.h"
#include "foundation/XML.h"
#include "foundation/numbers.h"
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
      {"<n>\n  <![CDATA[Caf\xC3\xA9 & co]]>\n</n>", "Caf\xE9 & co"},         // CDATA after blanks
      {"<n>a<!-- no -->b</n>", "ab"},                                      // comments skipped
      {"<n>Caf&#233; &#xE9;&amp;&lt;</n>", "Caf\xE9 \xE9&<"},
      {"<n>it&#x2019;s</n>", "it\xE2\x80\x99s"},                           // above U+00FF: UTF-8 kept
      {"<n>&amp;#233;</n>", "&#233;"},                                     // decoded once only
      {"<n><![CDATA[&#233;]]></n>", "&#233;"},                             // no references in CDATA
      {"<n>&#0; &#xD800; &#99999999;</n>", "&#0; &#xD800; &#99999999;"},   // not characters: left
      {"<n>  </n>", ""},
      {"<n/>", "<NULL>"},
      {"<n><!-- only --></n>", "<NULL>"},
  };
  for (const Case &c : cases) EXPECT_EQ(rootText(c.doc), c.text) << c.doc;
}

TEST(GPXtext, Latin1AndWindows1252FilesBecomeUtf8)
{
  struct Case {
    const char *in;
    const char *out;
  } cases[] = {
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><n>Caf\xE9</n>",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><n>Caf\xC3\xA9</n>"},
      {"<?xml version='1.0' encoding='windows-1252'?><n>\x93q\x94 \x80</n>",
       "<?xml version='1.0' encoding='UTF-8'?><n>\xE2\x80\x9Cq\xE2\x80\x9D \xE2\x82\xAC</n>"},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><n>Caf\xC3\xA9</n>",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><n>Caf\xC3\xA9</n>"},
      {"<n>Caf\xE9</n>", "<n>Caf\xE9</n>"},  // no declaration: left alone
  };
  for (const Case &c : cases) EXPECT_EQ(take(convertGPXcharset(makeStringc(c.in))), c.out) << c.in;
}

TEST(GPXtext, WritingEncodesOnceAndReplacesForbiddenControls)
{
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
  };
  for (const Case &c : cases) {
    EXPECT_EQ(take(makeGPXutf8(makeStringc(c.in))), c.utf8) << c.in;
    EXPECT_EQ(take(makeGPXcontent(makeGPXutf8(makeStringc(c.in)))), c.content) << c.in;
  }
  EXPECT_EQ(take(makeGPXattribute(makeStringc("http://x/?a=1&b=\"\xE9\"\x02"))),
            "http://x/?a=1&amp;b=&quot;\xC3\xA9&quot; ");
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

}  // namespace
