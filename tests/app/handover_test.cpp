#include "app/handover.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "foundation/String.h"
#include "foundation/memory.h"
#include "support/testsupport.h"
#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Every word of the text, as "text" with "!" and the problem behind a word
// that has one and "-" in front of a switch.
std::vector<std::string> scanAll(const std::string &text, size_t length = std::string::npos)
{
  std::vector<std::string> out;
  const char *p = text.c_str(), *end = p + (length == std::string::npos ? text.size() : length);
  HandoverWord w;
  while ((p = scanHandoverWord(p, end, &w)) != NULL) {
    std::string s = std::string(w.isSwitch ? "-" : "") + "[" + w.text + "]";
    if (w.problem) s += "!" + std::to_string(w.problem);
    out.push_back(s);
  }
  return out;
}

TEST(HandoverWords, ScannerTable)
{
  std::string n260(260, 'n'), n261(261, 'n');
  struct Case {
    std::string text;
    std::vector<std::string> want;
  } cases[] = {
      {"a.gpx  b.gpx ", {"[a.gpx]", "[b.gpx]"}},
      {"\"C:\\my files\\b.gpx\" c", {"[C:\\my files\\b.gpx]", "[c]"}},
      {"'it''s.gpx' \"say \"\"hi\"\".gpx\"", {"[it's.gpx]", "[say \"hi\".gpx]"}},
      {"\"\" x", {"[]", "[x]"}},
      {"\"a\"b", {"[a]", "[b]"}},
      {"-diag \"-test\" -", {"-[-diag]", "-[-test]", "-[-]"}},
      {"   ", {}},
      {"", {}},
      // A quote never closed: what follows may be the start of a longer name.
      {"ok.gpx \"C:\\tracks\\day", {"[ok.gpx]", "[C:\\tracks\\day]!2"}},
      {"'unclosed ''", {"[unclosed ']!2"}},
      // 260 characters are a name; one more is refused (the word keeps 260).
      {n260 + " " + n261, {"[" + n260 + "]", "[" + n260 + "]!1"}},
      {"\"" + n261 + "\"", {"[" + n260 + "]!1"}},
      // A character the code page could not hold.
      {"\x01sk.gpx \"a \x01.gpx\"", {"[\x01sk.gpx]!3", "[a \x01.gpx]!3"}},
  };
  for (const Case &c : cases) EXPECT_EQ(scanAll(c.text), c.want) << c.text;
  // The text ends at its end or at a NUL, whichever comes first.
  EXPECT_EQ(scanAll("abc def", 5), (std::vector<std::string>{"[abc]", "[d]"}));
  EXPECT_EQ(scanAll(std::string("abc\0def", 7), 7), (std::vector<std::string>{"[abc]"}));
  EXPECT_EQ(scanAll("\"ab cd\"", 4), (std::vector<std::string>{"[ab ]!2"}));
  HandoverWord w;
  EXPECT_EQ(scanHandoverWord(NULL, NULL, &w), nullptr);
}

TEST(HandoverWords, ReasonsOfProblems)
{
  EXPECT_EQ(getHandoverWordReason(HANDOVER_WORD_OK), -1);
  EXPECT_EQ(getHandoverWordReason(HANDOVER_WORD_TOO_LONG), HANDOVER_REFUSED_TOO_LONG);
  EXPECT_EQ(getHandoverWordReason(HANDOVER_WORD_UNCLOSED), HANDOVER_REFUSED_UNCLOSED);
  EXPECT_EQ(getHandoverWordReason(HANDOVER_WORD_LOST), HANDOVER_REFUSED_LOST);
}

TEST(HandoverTally, SaysHowManyWereNotOpenedAndWhy)
{
  HandoverTally t;
  memset(&t, 0, sizeof t);
  char text[1001];
  EXPECT_EQ(formatHandoverTally(&t, text, sizeof text), 0);
  EXPECT_STREQ(text, "");
  countHandoverRefused(&t, HANDOVER_REFUSED_NOT_TAKEN, 642, NULL);
  // Narrowed from C:\tracks\Łódź.gpx: each lost character kept after its marker.
  countHandoverRefused(&t, HANDOVER_REFUSED_LOST, 1, "C:\\tracks\\\x01\xC5\x81\xF3" "d\x01\xC5\xBA.gpx");
  countHandoverRefused(&t, HANDOVER_REFUSED_TOO_LONG, 2, "C:\\second.gpx");
  countHandoverRefused(&t, HANDOVER_REFUSED_NOT_QUEUED, 0, "nothing");
  EXPECT_EQ(getHandoverRefused(&t), 645);
  int n = formatHandoverTally(&t, text, sizeof text);
  EXPECT_EQ(n, (int)strlen(text));
  EXPECT_STREQ(text,
               "645 file names were not opened:\n"
               "\n2 longer than 260 characters"
               "\n1 held characters that this system's code page cannot hold, so it would have opened another file"
               "\n642 came after the first 32,767 bytes of the command line handed over"
               "\n\nThe first: C:\\tracks\\\xC5\x81\xC3\xB3" "d\xC5\xBA.gpx");
  HandoverTally one;
  memset(&one, 0, sizeof one);
  countHandoverRefused(&one, HANDOVER_REFUSED_NOT_HANDED, 1, std::string(300, 'x').c_str());
  formatHandoverTally(&one, text, sizeof text);
  EXPECT_EQ(std::string(text),
            "1 file name was not opened:\n\n1 could not be handed over: the running Orbelund does not answer\n\n"
            "The first: " + std::string(200, 'x') + "...");
  // At most 200 characters are shown, never part of one.
  HandoverTally wide;
  memset(&wide, 0, sizeof wide);
  std::string chinese;
  for (int i = 0; i < 250; i++) chinese += "\x01\xE4\xB8\xAD";
  countHandoverRefused(&wide, HANDOVER_REFUSED_LOST, 1, chinese.c_str());
  formatHandoverTally(&wide, text, sizeof text);
  std::string shown;
  for (int i = 0; i < 200; i++) shown += "\xE4\xB8\xAD";
  std::string all = text;
  EXPECT_EQ(all.substr(all.find("The first: ")), "The first: " + shown + "...");
  // A small buffer is filled as far as it goes.
  EXPECT_EQ(formatHandoverTally(&t, text, 10), 9);
  EXPECT_STREQ(text, "645 file ");
}

// The program's command line comes from the system's wide one: the
// program's name is skipped as the start-up code skips it, and a character
// the code page lacks never becomes a look-alike. (The native stand-in's
// code page is windows-1252, and the Windows builds are checked in it: it
// holds e-acute and neither the L with stroke nor CJK.)
TEST(HandoverCommandLine, FromTheWideCommandLine)
{
#ifdef _WIN32
  if (GetACP() != 1252) ORB_SKIP() << "the system's code page is " << GetACP() << ", not 1252";
#endif
  uint64_t before = kqxmalloced();
  struct Case {
    const char16_t *wide;
    const char *want;
  } cases[] = {
      {u"orbelund.exe a.gpx", "a.gpx"},
      {u"\"C:\\Program Files\\Orbelund 1.0\\orbelund.exe\"  \"C:\\my files\\b.gpx\" -diag",
       "\"C:\\my files\\b.gpx\" -diag"},
      {u"\"C:\\A B\\orbelund.exe\"x.gpx", "x.gpx"},
      {u"orbelund.exe\t \tcaf\u00e9.gpx", "caf\xe9.gpx"},
      // A lost character is kept after its marker, to be shown.
      {u"orbelund.exe \"C:\\\u0141\u00f3d\u017a.gpx\" \u4e2d.gpx",
       "\"C:\\\x01\xC5\x81\xf3" "d\x01\xC5\xBA.gpx\" \x01\xE4\xB8\xAD.gpx"},
      {u"orbelund.exe a\u0001b", "a\x01" "b"},
      {u"orbelund.exe", ""},
      {u"\"C:\\unclosed\\orbelund.exe", ""},
      {u"", ""},
  };
  for (const Case &c : cases) {
    String *line = makeHandoverCommandLine((const uint16_t *)c.wide);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(std::string(line->text), std::string(c.want)) << (int)(&c - cases);
    freeString(line);
  }
  String *none = makeHandoverCommandLine(NULL);
  ASSERT_NE(none, nullptr);
  EXPECT_STREQ(none->text, "");
  freeString(none);
  char small[4];
  EXPECT_EQ(narrowFileName((const uint16_t *)u"abcd", small, sizeof small), -1);
  EXPECT_EQ(narrowFileName((const uint16_t *)u"abc", small, sizeof small), 3);
  EXPECT_EQ(kqxmalloced(), before);
}

}  // namespace
