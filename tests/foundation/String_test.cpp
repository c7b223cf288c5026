/*
 * Tests the String record functions: the makers, changeString, concatString and stripwString,
 * Latin-1/UTF-8 conversion, counting, word splitting and strict number parsing. Each case builds a
 * String, hands it to the function, and turns the result into a std::string with take, which frees
 * it. A function that returns a new String must therefore have freed its argument, because the
 * fixture compares the allocation counter before and after every test. Some functions return their
 * argument itself when there is nothing to do, and the tests check that pointer identity.
 */
#include "foundation/String.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <regex>
#include <string>

#include "foundation/memory.h"
#include "foundation/switches.h"
#include "support/testsupport.h"

namespace {

// Turns a result into a std::string and frees it; a NULL result becomes "(NULL)" so it cannot be
// mistaken for an empty text.
std::string take(String *s)
{
  if (!s) return "(NULL)";
  std::string t = s->text;
  freeString(s);
  return t;
}

// Every test checks that what it made it also freed.
class StringTest : public testing::Test {
protected:
  // Read when the fixture is built, before the test body runs, so everything the body allocates
  // and frees must net to zero.
  uint64_t before = kqxmalloced();
  void TearDown() override { EXPECT_EQ(kqxmalloced(), before) << "String leaked"; }
};

TEST_F(StringTest, MakersFillTheRecord)
{
  int owner;
  String *s = makeString(&owner, "abcdef", 3);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->owner, &owner);
  EXPECT_EQ(s->length, 3);
  EXPECT_STREQ(s->text, "abc");
  freeString(s);

  s = makeString(NULL, "ab\0cd", 5);  // stops at the NUL
  EXPECT_STREQ(s->text, "ab");
  // length keeps the 5 that was asked for, not the 2 characters copied: it records the room, not
  // the text.
  EXPECT_EQ(s->length, 5);
  freeString(s);

  s = makeString(NULL, NULL, 40);  // room, empty text
  EXPECT_STREQ(s->text, "");
  EXPECT_EQ(s->length, 40);
  freeString(s);

  EXPECT_EQ(take(makeStringc(NULL)), "");
  EXPECT_EQ(take(makeStringc("x y")), "x y");
  EXPECT_EQ(take(makeStringf("%d-%s-%.2f", 7, "ab", 1.5)), "7-ab-1.50");
  // The expected texts show no padding digits for 0.1 and an exponent form for a magnitude of
  // 1e300.
  EXPECT_EQ(take(makeStringd(0.1)), "0.1");
  EXPECT_EQ(take(makeStringd(-1e300)), "-1e+300");
  EXPECT_EQ(take(copyString(NULL)), "(NULL)");
  // Freeing NULL is accepted and changes nothing the counter could see.
  freeString(NULL);
}

TEST_F(StringTest, BadLengthsAreRefusedWithAMessage)
{
  // A negative length yields NULL and prints the length it refused.
  std::string out = orbtest::captureOutput([] { EXPECT_EQ(makeString(NULL, "x", -1), nullptr); });
  EXPECT_EQ(out, "Bad length for String: -1\n");
}

TEST_F(StringTest, MakeStringfFormatsWhatItMeasured)
{
  // A long text makes the measuring pass and the printing pass both use the
  // argument list, which only works when the first pass used a copy.
  std::string long1(3000, 'a'), long2(5000, 'b');
  // The expected result is 3000 + 1 + 5000 + 1 + 2 = 8004 characters.
  EXPECT_EQ(take(makeStringf("%s|%s|%d", long1.c_str(), long2.c_str(), 42)), long1 + "|" + long2 + "|42");
}

TEST_F(StringTest, TimeHasTheDocumentedShape)
{
  std::string t = take(makeStringTime());
  // The stamp is a date, a time and the offset from GMT in hours and minutes, inside brackets.
  EXPECT_TRUE(std::regex_match(t, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[GMT [+-]\d+:\d\d\])"))) << t;
}

struct ChangeCase {
  const char *text, *pattern, *replacement, *want;
};

TEST_F(StringTest, ChangeReplacesEveryOccurrenceLeftToRight)
{
  // Matches are taken left to right without overlap: in "aaa" the first "aa" becomes "b" and the
  // last "a" stays, giving "ba"; a replacement holding the pattern is not searched again, so "x"
  // becomes "xyzxyz" once.
  const ChangeCase cases[] = {
      {"fooless sssbar ssss etc.", "ss", "ttt", "foolettt tttsbar tttttt etc."},
      {"fooless sssbar ssss etc.", "ss", "t", "foolet tsbar tt etc."},
      {"fooless sssbar ssss etcss", "ss", "", "foole sbar  etc"},
      {"aaa", "aa", "b", "ba"},
      {"abc", "abc", "", ""},
      {"x", "x", "xyzxyz", "xyzxyz"},
  };
  for (const ChangeCase &c : cases)
    EXPECT_EQ(take(changeString(makeStringc(c.text), c.pattern, c.replacement)), c.want) << c.text;
}

TEST_F(StringTest, ChangeWithNothingToDoReturnsTheArgumentItself)
{
  String *s = makeStringc("A string without any lowercase Zeds.");
  // No match, an empty pattern and an empty text all return s itself, so the caller still owns
  // exactly one String.
  EXPECT_EQ(changeString(s, "z", "y"), s);
  EXPECT_EQ(changeString(s, "", "y"), s);
  String *empty = makeStringc("");
  EXPECT_EQ(changeString(empty, "a", "b"), empty);
  // A NULL pattern or replacement gives NULL and leaves s to the caller.
  EXPECT_EQ(changeString(s, NULL, "y"), nullptr);
  EXPECT_EQ(changeString(s, "z", NULL), nullptr);
  EXPECT_EQ(changeString(NULL, "z", "y"), nullptr);
  EXPECT_STREQ(s->text, "A string without any lowercase Zeds.");
  freeString(s);
  freeString(empty);
}

TEST_F(StringTest, Concat)
{
  EXPECT_EQ(take(concatString(makeStringc("foo"), "bar")), "foobar");
  String *s = makeStringc("foo");
  EXPECT_EQ(concatString(s, ""), s);
  freeString(s);
  EXPECT_EQ(concatString(makeStringc("foo"), NULL), nullptr);  // and freed: the fixture checks
  EXPECT_EQ(concatString(NULL, "x"), nullptr);
}

struct StripCase {
  const char *text, *want;
  bool same;  // the argument itself comes back
};

TEST_F(StringTest, Strip)
{
  const StripCase cases[] = {
      {" foo\t bar\n\n", "foo\t bar", false}, {" 13", "13", false},  {" \t\r\n", "", false},
      {"x", "x", true},                       {"", "", true},        {"a b", "a b", true},
      {"\vx\v", "\vx\v", true},  // only space, tab, CR and LF are blanks
  };
  for (const StripCase &c : cases) {
    String *s = makeStringc(c.text);
    // When a different String comes back, s is not freed here, so the leak check holds only if
    // stripwString consumed s; r == s means nothing was stripped.
    String *r = stripwString(s);
    EXPECT_EQ(r == s, c.same) << c.text;
    EXPECT_EQ(take(r), c.want);
  }
  EXPECT_EQ(stripwString(NULL), nullptr);
}

struct Utf8Case {
  const char *latin1, *utf8;
};

TEST_F(StringTest, UtfFromLatin1)
{
  const Utf8Case cases[] = {
      {"\xF3", "\xC3\xB3"},
      {"a\x80z", "a\xC2\x80z"},
      {"\xFF\xBA", "\xC3\xBF\xC2\xBA"},
      {"plain", "plain"},
  };
  // Bytes from 0x80 up become two-byte sequences and ASCII passes unchanged; an all-ASCII text
  // returns the argument itself, as the next lines check.
  for (const Utf8Case &c : cases) EXPECT_EQ(take(UTFfromString(makeStringc(c.latin1))), c.utf8);
  String *ascii = makeStringc("Hello world!");
  EXPECT_EQ(UTFfromString(ascii), ascii);
  freeString(ascii);
}

TEST_F(StringTest, UtfToLatin1DecodesOnlyC0ToC3Pairs)
{
  const Utf8Case cases[] = {
      {" foo \xF3 bar \xC3", " foo \xC3\xB3 bar \xC3"},  // lone lead byte at the end stays
      {"\xBA", "\xC2\xBA"},
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},  // a three-byte sequence passes byte by byte
      {"\xC4\x80", "\xC4\x80"},          // U+0100 is not Latin-1: unchanged
      {"\x41", "\xC1\x81"},              // overlong forms of C0/C1 are decoded as written
      {"\xC3" "A", "\xC3" "A"},          // lead byte followed by no continuation
      {"\x80", "\x80"},                  // continuation on its own
      {"ab", "ab\xC0\x80" "cd"},         // C0 80 decodes to NUL and ends the text
  };
  for (const Utf8Case &c : cases)
    EXPECT_EQ(take(UTFtoString(makeStringc(c.utf8))), c.latin1) << c.utf8;
}

TEST_F(StringTest, UtfRoundTripOfEveryByte)
{
  std::string all;
  // Byte 0 is left out because it would end the C text; every other byte value must survive the
  // trip to UTF-8 and back.
  for (int b = 1; b < 256; b++) all += (char)b;
  String *s = UTFtoString(UTFfromString(makeStringc(all.c_str())));
  EXPECT_EQ(take(s), all);
}

TEST_F(StringTest, Count)
{
  String *s = makeStringc(" feckless sss ssss");
  // Occurrences do not overlap: one in "feckless", one in "sss" and two in "ssss" make 4.
  EXPECT_EQ(countString(s, "ss"), 4);
  EXPECT_EQ(countString(s, "bar"), 0);
  // An empty or NULL pattern counts as no occurrences.
  EXPECT_EQ(countString(s, ""), 0);
  EXPECT_EQ(countString(s, NULL), 0);
  EXPECT_EQ(countString(NULL, "s"), 0);
  freeString(s);
}

TEST_F(StringTest, Empty)
{
  // Only space, tab, CR and LF count as blank, so a vertical tab makes the text non-empty; NULL
  // counts as empty.
  const std::pair<const char *, int> cases[] = {{" ", 1}, {"\t\r\n", 1}, {"", 1}, {" \tx ", 0}, {"\v", 0}};
  for (auto &c : cases) {
    String *s = makeStringc(c.first);
    EXPECT_EQ(isStringEmpty(s), c.second) << c.first;
    freeString(s);
  }
  EXPECT_EQ(isStringEmpty(NULL), 1);
}

TEST_F(StringTest, Words)
{
  const std::pair<const char *, int> cases[] = {
      {"1 2 3", 3}, {"word", 1}, {"\t \n\r", 0}, {"", 0}, {"a\tb c\rd\ne \t f  g", 7}, {" x ", 1}};
  for (auto &c : cases) {
    String *s = makeStringc(c.first);
    EXPECT_EQ(wordsString(s), c.second) << c.first;
    freeString(s);
  }
  EXPECT_EQ(wordsString(NULL), 0);

  String *s = makeStringc(" foo\t bar\n\n");
  // Words are numbered from 1; 0, negative and past-the-end indices give NULL.
  EXPECT_EQ(take(wordString(s, 1)), "foo");
  EXPECT_EQ(take(wordString(s, 2)), "bar");
  EXPECT_EQ(wordString(s, 3), nullptr);
  EXPECT_EQ(wordString(s, 0), nullptr);
  EXPECT_EQ(wordString(s, -1), nullptr);
  freeString(s);
  s = makeStringc("simple");
  EXPECT_EQ(take(wordString(s, 1)), "simple");
  freeString(s);
}

struct NumberCase {
  const char *text;
  double want;  // NAN: not a number
};

TEST_F(StringTest, NumberIsOneStrictDecimal)
{
  // The whole text, apart from surrounding blanks, must be one decimal number: trailing text,
  // doubled signs, hex, nan and inf spellings, and values that overflow like 1e999 all give NaN.
  const NumberCase cases[] = {
      {" 12.5 ", 12.5}, {"-3", -3},   {".5", 0.5},   {"+7", 7},      {"5.", 5},       {"1e3", 1000},
      {"-2.5E-1", -0.25}, {"\t0\n", 0}, {"", NAN},   {"abc", NAN},   {"12abc", NAN},  {"+", NAN},
      {"--5", NAN},     {"+-5", NAN}, {".", NAN},    {"nan", NAN},   {"inf", NAN},    {"-inf", NAN},
      {"0x10", NAN},    {"1e999", NAN}, {"1 2", NAN}, {"1,5", NAN},  {"e5", NAN},     {"- 5", NAN},
  };
  for (const NumberCase &c : cases) {
    String *s = makeStringc(c.text);
    double got = getStringNumber(s);
    // NaN never compares equal, so expected NaNs are checked with isnan and other values are
    // compared exactly.
    if (isnan(c.want)) EXPECT_TRUE(isnan(got)) << c.text << " gave " << got;
    else EXPECT_EQ(got, c.want) << c.text;
    freeString(s);
  }
  EXPECT_TRUE(isnan(getStringNumber(NULL)));
}

TEST_F(StringTest, SelfTestPassesAndSaysSoInTestMode)
{
  // Outside test mode the self-test prints nothing; testMode is a global and is set back to 0 so
  // later tests stay quiet.
  EXPECT_EQ(orbtest::captureOutput([] { EXPECT_EQ(testStringOperations(0), 0); }), "");
  testMode = 1;
  std::string out = orbtest::captureOutput([] { EXPECT_EQ(testStringOperations(0), 0); });
  testMode = 0;
  EXPECT_NE(out.find("changeString OK\n"), std::string::npos) << out;
  EXPECT_NE(out.find("wordString OK\n"), std::string::npos) << out;
}

}  // namespace
