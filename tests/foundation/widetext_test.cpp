#include "foundation/widetext.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "foundation/String.h"
#include "foundation/memory.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

std::u16string widened(const char *text)
{
  uint16_t *wide = makeWideText(text);
  std::u16string out = wide ? std::u16string((const char16_t *)wide) : u"<no memory>";
  kqxfree(wide);
  return out;
}

std::string textOf(const char16_t *wide, int units = -1)
{
  String *s = makeTextFromWide((const uint16_t *)wide, units);
  std::string out = s ? s->text : "<NULL>";
  freeString(s);
  return out;
}

// The code page of a Western Windows, whatever the machine's is; restored
// after each test.
struct CodePage {
  explicit CodePage(unsigned page) { setCodePageStandIn(page); }
  ~CodePage() { setCodePageStandIn(0); }
};

TEST(WideText, Utf8SequencesAreValidOrRefused)
{
  struct Case {
    const char *bytes;
    int length;
    uint32_t code;
  } cases[] = {
      {"\xC3\xA9", 2, 0xE9},
      {"\xE2\x82\xAC", 3, 0x20AC},
      {"\xF0\x9F\x98\x80", 4, 0x1F600},
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"\xC0\x80", 0, 0},              // overlong NUL
      {"\xC1\xBF", 0, 0},              // overlong
      {"\xE0\x9F\xBF", 0, 0},          // overlong
      {"\xF0\x8F\xBF\xBF", 0, 0},      // overlong
      {"\xED\xA0\x80", 0, 0},          // a surrogate
      {"\xF4\x90\x80\x80", 0, 0},      // above U+10FFFF
      {"\xE2\x82", 0, 0},              // cut short
      {"\xC3\x28", 0, 0},              // no continuation
      {"\x80", 0, 0},                  // a continuation alone
      {"A", 0, 0},                     // ASCII is no sequence
  };
  for (const Case &c : cases) {
    uint32_t code = 0;
    EXPECT_EQ(readUtf8Sequence((const unsigned char *)c.bytes, (int64_t)strlen(c.bytes), &code), c.length)
        << c.bytes;
    if (c.length) {
      EXPECT_EQ(code, c.code);
    }
  }
  // Only the bytes available count.
  EXPECT_EQ(readUtf8Sequence((const unsigned char *)"\xE2\x82\xAC", 2, NULL), 0);
}

// What a Western edit box gives back as 16-bit text for what was typed, and
// the program's text made of it: the characters the user saw, never bytes
// that another reading could take for other characters.
TEST(WideText, TypedWesternTextBecomesTheCharactersShown)
{
  struct Case {
    const char *typed1252;  // the bytes the 8-bit call gave for the same typing
    std::u16string wide;
    const char *text;
  } cases[] = {
      {"\xAB" "CAF\xC9\xBB", u"\u00ab" "CAF\u00c9\u00bb", "\xC2\xAB" "CAF\xC3\x89\xC2\xBB"},
      {"Stra\xDF\xB7" "2", u"Stra\u00df\u00b7" "2", "Stra\xC3\x9F\xC2\xB7" "2"},
      {"\xC4\xB0", u"\u00c4\u00b0", "\xC3\x84\xC2\xB0"},
      {"\x80 \x96 \x93q\x94", u"\u20ac \u2013 \u201cq\u201d", "\xE2\x82\xAC \xE2\x80\x93 \xE2\x80\x9Cq\xE2\x80\x9D"},
      {"plain", u"plain", "plain"},
      {"", u"", ""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(textOf(c.wide.c_str()), c.text) << c.typed1252;
    EXPECT_EQ(widened(c.text), c.wide) << c.typed1252;
#ifdef _WIN32
    // The units are the edit box's own: typed (set) through the 8-bit call
    // on a code page 1252 system, read back as 16-bit text.
    if (GetACP() == 1252) {
      HWND edit = CreateWindowExA(0, "EDIT", "", WS_POPUP, 0, 0, 100, 20, NULL, NULL, NULL, NULL);
      ASSERT_NE(edit, (HWND)NULL);
      SetWindowTextA(edit, c.typed1252);
      wchar_t back[64] = L"";
      GetWindowTextW(edit, back, 64);
      EXPECT_EQ(std::u16string((const char16_t *)back), c.wide) << c.typed1252;
      DestroyWindow(edit);
    }
#endif
  }
}

// Names in every script, as GPX files give them, become the 16-bit text
// drawn and shown; a stray byte (from the system's own 8-bit text) is the
// code page's character.
TEST(WideText, TextShownAsItsCharacters)
{
  CodePage western(1252);
  struct Case {
    const char *text;
    std::u16string wide;
  } cases[] = {
      {"\xE2\x82\xAC", u"\u20ac"},
      {"\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0", u"\u041c\u043e\u0441\u043a\u0432\u0430"},
      {"\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1", u"\u0395\u03bb\u03bb\u03ac\u03b4\u03b1"},
      {"\xD7\xA2\xD7\x91\xD7\xA8\xD7\x99\xD7\xAA", u"\u05e2\u05d1\u05e8\u05d9\u05ea"},
      {"\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A", u"\u0639\u0631\u0628\u064a"},
      {"\xC5\xA1\xC4\x91\xC4\x8D\xC4\x87\xC5\xBE", u"\u0161\u0111\u010d\u0107\u017e"},
      {"\xC3\xA4\xC3\xBC\xC3\x9F", u"\u00e4\u00fc\u00df"},
      {"\xF0\x9F\x98\x80!", u"\U0001F600!"},
      // Stray bytes: a file name put into a message, and what is left of cut text.
      {"caf\xE9.gpx", u"caf\u00e9.gpx"},
      {"\x80" "5", u"\u20ac" "5"},
      {"\xC0\x80", u"\u00c0\u20ac"},
      {"end\xE2\x82", u"end\u00e2\u201a"},
      {"\xED\xA0\x80", u"\u00ed\u00a0\u20ac"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(widened(c.text), c.wide) << c.text;
    uint16_t buffer[32];
    EXPECT_EQ(widenText(c.text, buffer, 32), (int)c.wide.size()) << c.text;
    EXPECT_EQ(std::u16string((const char16_t *)buffer), c.wide);
  }
  // Valid text comes back the same from its 16-bit form.
  for (int i = 0; i < 8; i++) EXPECT_EQ(textOf(cases[i].wide.c_str()), cases[i].text);
}

TEST(WideText, RoomAndBrokenSixteenBitText)
{
  uint16_t out[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(widenText("abc", out, 4), 3);
  EXPECT_EQ(widenText("abcd", out, 4), -1);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(widenText("\xF0\x9F\x98\x80", out, 3), 2);
  EXPECT_EQ(widenText("a\xF0\x9F\x98\x80", out, 3), -1);  // a pair is never split
  EXPECT_EQ(widenText(NULL, out, 4), 0);
  EXPECT_EQ(widenText("a", out, 0), -1);
  // A surrogate without its partner is no character.
  const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00, 0};
  EXPECT_EQ(textOf(lone), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  const char16_t highAtEnd[] = {u'a', 0xD83D, 0};
  EXPECT_EQ(textOf(highAtEnd), "a\xEF\xBF\xBD");
  // A count of units stops there, NULs and all.
  EXPECT_EQ(textOf(u"abc", 2), "ab");
  const char16_t pair[] = {0xD83D, 0xDE00, 0};
  EXPECT_EQ(textOf(pair, 1), "\xEF\xBF\xBD");
  EXPECT_EQ(makeTextFromWide(NULL, -1), nullptr);
  EXPECT_EQ(makeWideText(NULL), nullptr);
}

// File names are in the code page, exactly or not at all; the same rules on
// every build (the Windows builds ask the system's own conversions).
TEST(WideText, FileNamesInTheCodePage)
{
  struct Case {
    unsigned page;
    std::u16string wide;
    const char *name;  // \x01 where a character is lost
  } cases[] = {
      {1252, u"C:\\caf\u00e9\\\u20ac.gpx", "C:\\caf\xE9\\\x80.gpx"},
      {1252, u"\u0141\u00f3d\u017a", "\x01\xF3" "d\x01"},
      {1252, u"\u041a\u0430\u0440\u0442\u0430.gpx", "\x01\x01\x01\x01\x01.gpx"},
      {1252, u"a\u0001b", "a\x01" "b"},
      {1252, u"\uff3c\u012e", "\x01\x01"},  // no look-alikes of '\' and '.'
      {65001, u"C:\\\u0141\u00f3d\u017a\\\u041a.gpx", "C:\\\xC5\x81\xC3\xB3" "d\xC5\xBA\\\xD0\x9A.gpx"},
      {65001, u"\U0001F600", "\xF0\x9F\x98\x80"},
      {65001, u"a\u0001b", "a\x01" "b"},
  };
  for (const Case &c : cases) {
    CodePage page(c.page);
    char out[64];
    int n = narrowFileName((const uint16_t *)c.wide.c_str(), out, sizeof out);
    EXPECT_EQ(n, (int)strlen(c.name)) << c.page << " " << c.name;
    EXPECT_EQ(std::string(out), c.name);
    if (!strchr(c.name, TEXT_LOST_CHAR)) {
      uint16_t back[64];
      EXPECT_EQ(widenFileName(c.name, back, 64), (int)c.wide.size()) << c.name;
      EXPECT_EQ(std::u16string((const char16_t *)back), c.wide);
    }
  }
  {
    CodePage utf8(65001);
    char out[8];
    const char16_t lone[] = {u'a', 0xDC00, 0};
    EXPECT_EQ(narrowFileName((const uint16_t *)lone, out, sizeof out), 2);
    EXPECT_STREQ(out, "a\x01");
    uint16_t back[8];
    EXPECT_EQ(widenFileName("caf\xE9", back, 8), -1);  // not UTF-8
    EXPECT_EQ(getCodePageChar(0xE9), (uint32_t)TEXT_REPLACEMENT);
  }
  CodePage western(1252);
  EXPECT_EQ(getCodePageChar(0x80), 0x20ACu);
  EXPECT_EQ(getCodePageChar(0xE9), 0xE9u);
  EXPECT_EQ(getCodePageChar(0x9F), 0x178u);
  EXPECT_EQ(getCodePageChar('A'), (uint32_t)'A');
  char small[4];
  EXPECT_EQ(narrowFileName((const uint16_t *)u"abcd", small, sizeof small), -1);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(narrowFileName((const uint16_t *)u"abc", small, sizeof small), 3);
  uint16_t tiny[3];
  EXPECT_EQ(widenFileName("abc", tiny, 3), -1);
}

// A name refused for a character its code page cannot hold is still shown
// with the characters it was given in: the lost ones are kept after their
// marker (the name is refused all the same), and shown as themselves.
TEST(WideText, LostCharactersAreKeptToBeShown)
{
  struct Case {
    unsigned page;
    std::u16string wide;
    const char *narrowed;  // what the name becomes
    const char *shown;     // UTF-8
  } cases[] = {
      {1252, u"C:\\\u0141\u00f3d\u017a.gpx", "C:\\\x01\xC5\x81\xF3" "d\x01\xC5\xBA.gpx",
       "C:\\\xC5\x81\xC3\xB3" "d\xC5\xBA.gpx"},
      {1252, u"\u4e2d.gpx", "\x01\xE4\xB8\xAD.gpx", "\xE4\xB8\xAD.gpx"},
      {1252, u"caf\u00e9 \u20ac", "caf\xE9 \x80", "caf\xC3\xA9 \xE2\x82\xAC"},  // nothing lost
      {1252, u"\U0001F600", "\x01\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {1252, u"a\u0001b", "a\x01" "b", "a\xEF\xBF\xBD" "b"},  // the marker itself: nothing to keep
      {65001, u"\u0141\u00f3d\u017a", "\xC5\x81\xC3\xB3" "d\xC5\xBA", "\xC5\x81\xC3\xB3" "d\xC5\xBA"},
  };
  for (const Case &c : cases) {
    CodePage page(c.page);
    char out[64];
    int n = narrowFileNameKeepingLost((const uint16_t *)c.wide.c_str(), out, sizeof out);
    EXPECT_EQ(n, (int)strlen(c.narrowed)) << c.shown;
    EXPECT_EQ(std::string(out), c.narrowed);
    String *shown = makeTextFromNarrowedName(out);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(std::string(shown->text), c.shown);
    freeString(shown);
  }
  CodePage western(1252);
  // Half a pair is lost and shown as the replacement character; a marker
  // whose character was cut off likewise, and the bytes after it as the code
  // page's.
  const char16_t lone[] = {u'a', 0xDC00, u'b', 0};
  char out[16];
  EXPECT_EQ(narrowFileNameKeepingLost((const uint16_t *)lone, out, sizeof out), 6);
  EXPECT_STREQ(out, "a\x01\xEF\xBF\xBD" "b");
  String *cut = makeTextFromNarrowedName("x\x01\xC5");
  ASSERT_NE(cut, nullptr);
  EXPECT_STREQ(cut->text, "x\xEF\xBF\xBD\xC3\x85");
  freeString(cut);
  // No room: nothing.
  char small[4];
  EXPECT_EQ(narrowFileNameKeepingLost((const uint16_t *)u"\u4e2d", small, sizeof small), -1);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(makeTextFromNarrowedName(NULL), nullptr);
}

// A name kept as text (an icon's) and the file it names.
TEST(WideText, TextAndFileNamesBetween)
{
  struct Case {
    unsigned page;
    const char *text, *name;  // name NULL: no file can have it
  } cases[] = {
      {1252, "caf\xC3\xA9\\\xE2\x82\xAC.png", "caf\xE9\\\x80.png"},
      {1252, "\xD0\x9A.png", NULL},
      {1252, "plain.png", "plain.png"},
      {65001, "\xD0\x9A.png", "\xD0\x9A.png"},
  };
  for (const Case &c : cases) {
    CodePage page(c.page);
    char out[32] = "x";
    int rc = makeFileNameFromText(c.text, out, sizeof out);
    EXPECT_EQ(rc, c.name ? 0 : -1) << c.text;
    EXPECT_EQ(std::string(out), c.name ? c.name : "");
    if (!c.name) continue;
    String *back = makeTextFromFileName(c.name);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->text, c.text);
    freeString(back);
  }
  CodePage western(1252);
  char out[4];
  EXPECT_EQ(makeFileNameFromText("abcd", out, sizeof out), -1);
  EXPECT_EQ(makeFileNameFromText(NULL, out, sizeof out), -1);
  EXPECT_EQ(makeTextFromFileName(NULL), nullptr);
  // A name not valid in a UTF-8 code page keeps its bytes.
  CodePage utf8(65001);
  String *kept = makeTextFromFileName("caf\xE9");
  ASSERT_NE(kept, nullptr);
  EXPECT_STREQ(kept->text, "caf\xE9");
  freeString(kept);
}

}  // namespace
