#include "imaging/Font.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "canvastest.h"
#include "foundation/memory.h"
#include "foundation/switches.h"
#include "foundation/widetext.h"
#include "imaging/Canvas.h"
#include "support/testsupport.h"

#ifdef _WIN32
#include <windows.h>
#endif

using canvastest::pelAt;

namespace {

#ifdef _WIN32
const bool standIn = false;
#else
const bool standIn = true;
#endif

TEST(Font, MakeCopiesAtMostFiftyCharactersOfTheFace)
{
  std::string longName(80, 'v');
  Font *f = makeFont(nullptr, longName.c_str(), 10, 16);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::string(f->faceName), std::string(50, 'v'));
  EXPECT_EQ(f->size, 10);
  EXPECT_EQ(f->style, 16u);
  EXPECT_EQ(f->platformFont, nullptr);
  FontDescription d = describeFont(f, 96);
  EXPECT_EQ(std::string(d.face), std::string(31, 'v'));
  freeFont(f);
  freeFont(nullptr);
}

TEST(Font, StyleBitsAndSizeGiveTheDescription)
{
  struct Case {
    uint32_t style;
    int size, dpi;
    int32_t height, weight;
    int italic, underline, strike;
  } cases[] = {
      {0, 10, 96, -13, 400, 0, 0, 0},
      {16, 10, 96, -13, 400, 0, 0, 0},
      {20, 10, 96, -13, 700, 0, 0, 0},
      {5, 10, 96, -13, 700, 0, 0, 0},
      {1, 10, 96, -13, 300, 0, 0, 0},
      {3, 10, 96, -13, 400, 0, 0, 0},
      {15, 10, 96, -13, 900, 0, 0, 0},
      {32 | 16, 12, 96, -16, 400, 1, 0, 0},
      {64 | 128, 9, 120, -15, 400, 0, 1, 1},
      {0, 8, 96, -11, 400, 0, 0, 0},   // 10.67 rounds up
      {0, 3, 96, -4, 400, 0, 0, 0},    // 4.0 exactly
      {0, 0, 96, 0, 400, 0, 0, 0},
  };
  for (const Case &k : cases) {
    Font *f = makeFont(nullptr, "Verdana", k.size, k.style);
    FontDescription d = describeFont(f, k.dpi);
    EXPECT_EQ(d.height, k.height) << k.style << " " << k.size;
    EXPECT_EQ(d.weight, k.weight) << k.style;
    EXPECT_EQ(d.italic, k.italic) << k.style;
    EXPECT_EQ(d.underline, k.underline) << k.style;
    EXPECT_EQ(d.strikeOut, k.strike) << k.style;
    EXPECT_STREQ(d.face, "Verdana");
    freeFont(f);
  }
}

TEST(Font, BindsToOneCanvasAtATime)
{
  Canvas *a = makeCanvas(nullptr, 50, 20);
  Canvas *b = makeCanvas(nullptr, 60, 20);
  Font *f = makeFont(nullptr, "Verdana", 10, 16);
  EXPECT_EQ(setFontCanvas(f, nullptr), -2);
  EXPECT_EQ(setFontCanvas(f, a), 0);
  void *first = f->platformFont;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(setFontCanvas(f, a), 0);
  EXPECT_EQ(f->platformFont, first);  // same canvas: kept
  EXPECT_EQ(setFontCanvas(f, b), 0);
  EXPECT_EQ(f->canvas, b);
  EXPECT_NE(f->platformFont, nullptr);
  EXPECT_EQ(setFontCanvas(f, a), 0);
  EXPECT_EQ(f->canvas, a);
  freeFont(f);
  freeCanvas(a);
  freeCanvas(b);
}

TEST(Font, MetricsAreConsistentAndUnknownWhichIsRefused)
{
  Canvas *c = makeCanvas(nullptr, 100, 40);
  Font *f = makeFont(nullptr, "Verdana", 10, 16);
  int h = getFontMetric(f, c, FONT_HEIGHT), a = getFontMetric(f, c, FONT_ASCENT), d = getFontMetric(f, c, FONT_DESCENT);
  int avg = getFontMetric(f, c, FONT_AVERAGE_WIDTH), max = getFontMetric(f, c, FONT_MAXIMUM_WIDTH);
  EXPECT_GE(h, 13);
  EXPECT_EQ(a + d, h);
  EXPECT_GT(d, 0);
  EXPECT_GT(avg, 0);
  EXPECT_GE(max, avg);
  if (standIn) {
    EXPECT_EQ(h, 13);
    EXPECT_EQ(d, 3);
    EXPECT_EQ(a, 10);
    EXPECT_EQ(avg, 7);
    EXPECT_EQ(max, 7);
  }
  EXPECT_EQ(getFontMetric(f, c, 0), -2);
  EXPECT_EQ(getFontMetric(f, c, 6), -2);
  EXPECT_EQ(getFontMetric(f, nullptr, FONT_HEIGHT), -2);
  int32_t w = 0, th = 0;
  EXPECT_EQ(getFontTextSize(f, c, "Orbelund", &w, &th), 0);
  EXPECT_GT(w, 0);
  EXPECT_EQ(th, h);
  int32_t w2 = 0;
  EXPECT_EQ(getFontTextSize(f, c, "Orbelund Orbelund", &w2, &th), 0);
  EXPECT_GT(w2, 2 * w - 1);
  if (standIn) {
    EXPECT_EQ(w, 8 * 7);
  }
  EXPECT_EQ(getFontTextSize(f, nullptr, "x", &w, &th), -1);
  freeFont(f);
  freeCanvas(c);
}

// The bounding box [x, x + width) by [y - descent, y - descent + height).
struct Box {
  int x0, x1, y0, y1;
};

Box textBox(Font *f, Canvas *c, int x, int y, const char *text)
{
  int32_t w = 0, h = 0;
  getFontTextSize(f, c, text, &w, &h);
  int d = getFontMetric(f, c, FONT_DESCENT);
  return Box{x, x + w, y - d, y - d + h};
}

int countChanged(const Canvas *c, const Box *outside, int *outsideCount)
{
  int n = 0;
  *outsideCount = 0;
  for (int y = 0; y < c->height; y++)
    for (int x = 0; x < c->width; x++)
      if (pelAt(c, x, y) != 0xFFFFFFu) {
        n++;
        if (x < outside->x0 || x >= outside->x1 || y < outside->y0 || y >= outside->y1) (*outsideCount)++;
      }
  return n;
}

TEST(Font, TextIsDrawnInsideItsBoxAtTheBaseline)
{
  Canvas *c = makeCanvas(nullptr, 120, 40);
  Font *f = makeFont(nullptr, "Verdana", 10, 16);
  Box box = textBox(f, c, 10, 15, "Hg Wy");
  EXPECT_EQ(drawFontText(f, c, 10, 15, "Hg Wy", 0xC00000), 0);
  int outside = 0;
  EXPECT_GT(countChanged(c, &box, &outside), 20);
  EXPECT_EQ(outside, 0);
  // The colour arrives with red in red: GDI's exchanged colour word is handled.
  bool reddest = false;
  for (int y = 0; y < 40; y++)
    for (int x = 0; x < 120; x++) {
      uint32_t p = pelAt(c, x, y);
      if (p != 0xFFFFFFu) {
        EXPECT_GE((p >> 16) & 0xFF, p & 0xFF) << x << "," << y;
      }
      if (p == 0xC00000u) reddest = true;
    }
  EXPECT_TRUE(reddest);
  if (standIn) {
    // "H" fills columns 10..16 and rows 12..24 exactly; the blank stays white.
    EXPECT_EQ(pelAt(c, 10, 12), 0xC00000u);
    EXPECT_EQ(pelAt(c, 16, 24), 0xC00000u);
    EXPECT_EQ(pelAt(c, 10, 25), 0xFFFFFFu);
    EXPECT_EQ(pelAt(c, 10, 11), 0xFFFFFFu);
    EXPECT_EQ(pelAt(c, 9, 12), 0xFFFFFFu);
    EXPECT_EQ(pelAt(c, 26, 15), 0xFFFFFFu);
  }
  freeFont(f);
  freeCanvas(c);
}

// Names in any script are measured and drawn as their characters, not as
// the characters their UTF-8 bytes would be one by one ("\xE2\x82\xAC" is
// the euro sign, not three Western letters). Natively each character is one
// cell of the stand-in; on Windows the system measures and draws the same
// characters given as 16-bit text.
TEST(Font, TextIsMeasuredAndDrawnAsItsCharacters)
{
  setCodePageStandIn(1252);
  struct Case {
    const char *text;
    std::u16string wide;  // the characters
    std::u16string bytes; // what its bytes would be one by one in windows-1252
  } cases[] = {
      {"\xE2\x82\xAC", u"\u20ac", u"\u00e2\u201a\u00ac"},
      {"\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0", u"\u041c\u043e\u0441\u043a\u0432\u0430",
       u"\u00d0\u0153\u00d0\u00be\u00d1\u0081\u00d0\u00ba\u00d0\u00b2\u00d0\u00b0"},
      {"\xCE\x95\xCE\xBB\xCE\xAC\xCF\x82", u"\u0395\u03bb\u03ac\u03c2", u"\u00ce\u2022\u00ce\u00bb\u00ce\u00ac\u00cf\u201a"},
      {"\xC5\xA1\xC4\x91\xC4\x8D\xC4\x87\xC5\xBE", u"\u0161\u0111\u010d\u0107\u017e",
       u"\u00c5\u00a1\u00c4\u2018\u00c4\u008d\u00c4\u2021\u00c5\u00be"},
      {"\xC2\xAB" "CAF\xC3\x89\xC2\xBB", u"\u00ab" "CAF\u00c9\u00bb", u"\u00c2\u00ab" "CAF\u00c3\u2030\u00c2\u00bb"},
      {"caf\xE9", u"caf\u00e9", u"caf\u00e9"},  // a stray byte: the code page's character
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    Canvas *canvas = makeCanvas(nullptr, 300, 40);
    Font *f = makeFont(nullptr, "Verdana", 10, 16);
    int32_t w = 0, h = 0;
    ASSERT_EQ(getFontTextSize(f, canvas, c.text, &w, &h), 0);
    ASSERT_EQ(drawFontText(f, canvas, 10, 15, c.text, 0), 0);
    if (standIn) {
      EXPECT_EQ(w, 7 * (int)c.wide.size());
      // The last character's cell is drawn, the next one is not.
      int last = 10 + 7 * ((int)c.wide.size() - 1);
      EXPECT_EQ(pelAt(canvas, last + 3, 15), 0u);
      EXPECT_EQ(pelAt(canvas, last + 7 + 3, 15), 0xFFFFFFu);
    }
#ifdef _WIN32
    // The system's own measure of the characters and of the bytes.
    HDC dc = (HDC)getCanvasDC(canvas);
    HGDIOBJ previous = SelectObject(dc, (HFONT)f->platformFont);
    SIZE want = {0, 0}, garbled = {0, 0};
    GetTextExtentPoint32W(dc, (const wchar_t *)c.wide.c_str(), (int)c.wide.size(), &want);
    GetTextExtentPoint32W(dc, (const wchar_t *)c.bytes.c_str(), (int)c.bytes.size(), &garbled);
    SelectObject(dc, previous);
    EXPECT_EQ(w, want.cx);
    if (c.bytes != c.wide) {
      EXPECT_NE(w, garbled.cx);
    }
    // Drawn as the system draws the characters.
    Canvas *other = makeCanvas(nullptr, 300, 40);
    HDC odc = (HDC)getCanvasDC(other);
    previous = SelectObject(odc, (HFONT)f->platformFont);
    SetTextColor(odc, 0);
    SetTextAlign(odc, TA_BASELINE | TA_LEFT | TA_NOUPDATECP);
    SetBkMode(odc, TRANSPARENT);
    TextOutW(odc, 10, 40 - 15, (const wchar_t *)c.wide.c_str(), (int)c.wide.size());
    SelectObject(odc, previous);
    GdiFlush();
    int differ = 0;
    for (int y = 0; y < 40; y++)
      for (int x = 0; x < 300; x++) differ += pelAt(canvas, x, y) != pelAt(other, x, y);
    EXPECT_EQ(differ, 0);
    freeCanvas(other);
#endif
    freeFont(f);
    freeCanvas(canvas);
  }
  setCodePageStandIn(0);
}

TEST(Font, TextWhollyOutsideIsNotDrawnAndStraddlingTextIsClipped)
{
  Canvas *c = makeCanvas(nullptr, 80, 30);
  Font *f = makeFont(nullptr, "Verdana", 10, 16);
  const char *text = "Mmmm";
  int32_t w = 0, h = 0;
  ASSERT_EQ(getFontTextSize(f, c, text, &w, &h), 0);
  int d = getFontMetric(f, c, FONT_DESCENT);
  struct Case {
    int x, y, rc;
  } cases[] = {
      {-w, 10, 1},          // ends at x = -1
      {80, 10, 1},          // starts at the canvas width
      {10, 30 + d, 1},      // the box starts at the top row's upper edge
      {10, d - h, 1},       // the box ends below the bottom row
      {INT32_MAX, 10, 1},
      {INT32_MIN, 10, 1},
      {10, INT32_MIN, 1},
      {10, INT32_MAX, 1},
  };
  for (const Case &k : cases) {
    EXPECT_EQ(drawFontText(f, c, k.x, k.y, text, 0), k.rc) << k.x << "," << k.y;
    for (int y = 0; y < 30; y++)
      for (int x = 0; x < 80; x++) ASSERT_EQ(pelAt(c, x, y), 0xFFFFFFu) << k.x << "," << k.y;
  }
  // Straddling the left and bottom edges: drawn, clipped, nothing elsewhere.
  EXPECT_EQ(drawFontText(f, c, -w / 2, 1, text, 0), 0);
  Box box = {0, w - w / 2, 0, 1 - d + h};
  int outside = 0;
  EXPECT_GT(countChanged(c, &box, &outside), 0);
  EXPECT_EQ(outside, 0);
  EXPECT_EQ(drawFontText(f, nullptr, 0, 0, text, 0), -2);
  freeFont(f);
  freeCanvas(c);
}

// Text drawn while a fill is deferred lands on the filled pels and stays
// through the finish: the canvas ends as a filled one with the same text,
// from a canvas an earlier frame left full of other pels.
TEST(Font, TextOverADeferredFillIsTheTextOverTheFill)
{
  Canvas *deferred = makeCanvas(nullptr, 90, 30), *filled = makeCanvas(nullptr, 90, 30);
  for (Canvas *c : {deferred, filled})
    for (int y = 0; y < 30; y++)
      for (int x = 0; x < 90; x++) canvastest::setCanvasPel(c, x, y, (uint32_t)(x * 977 + y * 131) & 0xFFFFFF, 9);
  Font *f = makeFont(nullptr, "Verdana", 10, 16);
  deferCanvasFill(deferred, 0xFFFFFF);
  fillCanvas(filled, 0xFFFFFF);
  for (Canvas *c : {deferred, filled}) EXPECT_EQ(drawFontText(f, c, 6, 12, "Hg 47", 0x102030), 0);
  finishCanvasFill(deferred);
  int text = 0;
  for (int y = 0; y < 30; y++)
    for (int x = 0; x < 90; x++) {
      size_t at = ((size_t)y * 90 + x) * 4;
      ASSERT_EQ(memcmp(deferred->pels + at, filled->pels + at, 4), 0) << x << "," << y;
      text += pelAt(filled, x, y) != 0xFFFFFFu;
    }
  EXPECT_GT(text, 20);
  freeFont(f);
  freeCanvas(deferred);
  freeCanvas(filled);
}

// The stand-in's own failure paths: the platform's font machinery cannot be
// made to refuse a face or lose its metrics on request, so these exist in the
// native build only.
#ifndef _WIN32
TEST(Font, AFaceThePlatformCannotProvideFallsBackToTheSystemFont)
{
  Canvas *c = makeCanvas(nullptr, 100, 30);
  Font *f = makeFont(nullptr, "?NoSuchFace", 10, 16);
  diag = 1;
  int rc = 0;
  std::string out = orbtest::captureOutput([&] { rc = setFontCanvas(f, c); });
  diag = 0;
  EXPECT_EQ(rc, 1);
  EXPECT_NE(out.find("Unable to match font ?NoSuchFace"), std::string::npos);
  EXPECT_EQ(getFontMetric(f, c, FONT_HEIGHT), 16);
  EXPECT_EQ(drawFontText(f, c, 2, 10, "ab", 0x0000FF), 0);
  EXPECT_EQ(pelAt(c, 2, 6), 0x0000FFu);
  EXPECT_EQ(pelAt(c, 17, 21), 0x0000FFu);
  EXPECT_EQ(pelAt(c, 18, 21), 0xFFFFFFu);
  freeFont(f);  // the stock font is not deleted
  freeCanvas(c);
}

TEST(Font, MissingMetricsFallBackToTheSystemFontNeverToGuesses)
{
  Canvas *c = makeCanvas(nullptr, 100, 30);
  Font *f = makeFont(nullptr, "!NoMetrics", 10, 16);
  uint64_t before = kqxmalloced();
  EXPECT_EQ(setFontCanvas(f, c), 0);
  EXPECT_EQ(getFontMetric(f, c, FONT_DESCENT), 4);  // the system font's
  EXPECT_EQ(f->systemFont, 1);
  EXPECT_EQ(kqxmalloced(), before);  // the failed font was released
  freeFont(f);
  f = makeFont(nullptr, "!NoMetrics", 10, 16);
  EXPECT_EQ(drawFontText(f, c, 0, 10, "a", 0), 0);
  // Drawn with the system font's cell: 8 wide, rows 6..21.
  EXPECT_EQ(pelAt(c, 7, 6), 0u);
  EXPECT_EQ(pelAt(c, 7, 21), 0u);
  EXPECT_EQ(pelAt(c, 8, 10), 0xFFFFFFu);
  EXPECT_EQ(pelAt(c, 0, 22), 0xFFFFFFu);
  freeFont(f);
  freeCanvas(c);
}

#endif

}  // namespace
