/*
 * Checks the text helpers against tables of inputs and expected results: case-blind equality and
 * its hash, case-blind prefixes, image names judged by their extension, and the turning of a
 * hyphen before a digit into an en dash. Each table row is run through its helper, and any failure
 * prints the inputs that caused it.
 */
#include "foundation/texts.h"

#include <gtest/gtest.h>
#include <string.h>

#include "foundation/String.h"

namespace {

TEST(Texts, EqualityIgnoresAsciiCaseOnly)
{
  struct Case {
    const char *a, *b;
    int equal;
  } cases[] = {
      {"C:\\Maps\\Alps", "c:\\maps\\ALPS", 1},
      {"", "", 1},
      {"abc", "abcd", 0},
      {"abcd", "abc", 0},
      {"a", "", 0},
      {"[", "{", 0},          // differ by 0x20 but are not letters
      {"@", "`", 0},
      {"\xC4", "\xE4", 0},    // no locale: Latin-1 letters are bytes
      {"\xC4x", "\xC4X", 1},
  };
  for (const Case &c : cases) {
    // Both argument orders are checked, so equality must be symmetric, including for unequal
    // lengths such as abc against abcd.
    EXPECT_EQ(isequal(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(isequal(c.b, c.a), c.equal) << c.b << " / " << c.a;
    // Texts found equal hash alike; these unequal ones happen not to.
    EXPECT_EQ(hashequal(c.a) == hashequal(c.b), c.equal == 1) << c.a << " / " << c.b;
  }
  // Two null pointers count as equal, while null against any text is unequal in either order.
  EXPECT_EQ(isequal(nullptr, nullptr), 1);
  EXPECT_EQ(isequal("a", nullptr), 0);
  EXPECT_EQ(isequal(nullptr, "a"), 0);
}

TEST(Texts, PrefixIgnoresCase)
{
  struct Case {
    const char *prefix, *text;
    int rc;
  } cases[] = {
      {"-DIAG", "-diagmsg", 1}, {"", "anything", 1}, {"", "", 1}, {"abc", "ab", 0},
      {"ab", "abc", 1},         {"x", "abc", 0},     {"abc", "ABC", 1},
  };
  // An empty prefix matches anything, even empty text, and a prefix longer than the text never
  // matches.
  for (const Case &c : cases) EXPECT_EQ(isprefix(c.prefix, c.text), c.rc) << c.prefix << " / " << c.text;
  EXPECT_EQ(isprefix(nullptr, "a"), 0);
  EXPECT_EQ(isprefix("a", nullptr), 0);
}

TEST(Texts, ImageNamesByTheirLastExtension)
{
  struct Case {
    const char *name;
    int rc;
  } cases[] = {
      {"a.jpg", 1},   {"a.JPEG", 1},   {"a.Tif", 1},     {"a.tiff", 1},   {"x.gif", 1}, {"x.png", 1},
      {"x.svg", 1},   {"x.bmp", 1},    {"x.ico", 1},     {"a.png.txt", 0}, {"a.txt.png", 1},
      {"jpg", 0},     {"a.jp", 0},     {"a.jpgx", 0},    {"a.", 0},        {"", 0},
      {"C:\\pics.jpg\\readme", 0},
  };
  // Only the text after the final dot decides, so a.txt.png is an image and a.png.txt is not; a
  // path whose dotted part is followed by a backslash is refused.
  for (const Case &c : cases) EXPECT_EQ(isimagename(c.name), c.rc) << c.name;
  EXPECT_EQ(isimagename(nullptr), 0);
}

TEST(Texts, EnDashesOnlyBeforeDigits)
{
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"-12.5 -x", "\xE2\x80\x93" "12.5 -x"},
      {"a--3", "a-\xE2\x80\x93" "3"},
      {"-", "-"},
      {"N 45 E -0 -9", "N 45 E \xE2\x80\x93" "0 \xE2\x80\x93" "9"},
      {"\xD0\x9A-1", "\xD0\x9A\xE2\x80\x93" "1"},
      {"", ""},
  };
  for (const Case &c : cases) {
    // Only the String that endashes returns is freed here; the one passed in is not freed
    // separately.
    String *s = endashes(makeStringc(c.in));
    ASSERT_NE(s, nullptr) << c.in;
    EXPECT_STREQ(s->text, c.out) << c.in;
    freeString(s);
  }
  // Nothing to change: the same String comes back.
  String *plain = makeStringc("12 -x");
  // An unchanged input yields the very same pointer, so pointers are compared, not texts.
  EXPECT_EQ(endashes(plain), plain);
  freeString(plain);
  // A null String gives null back.
  EXPECT_EQ(endashes(nullptr), nullptr);
}

}  // namespace
