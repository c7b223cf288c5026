#include "foundation/cmdline.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

struct Taken {
  std::string word;
  int rc;
  std::string rest;
  bool operator==(const Taken &o) const { return word == o.word && rc == o.rc && rest == o.rest; }
};

std::ostream &operator<<(std::ostream &os, const Taken &t)
{
  return os << "{\"" << t.word << "\", " << t.rc << ", \"" << t.rest << "\"}";
}

// Calls fn on the line until it gives an empty word, recording each word,
// result and what stays of the line. A call that leaves everything as it
// was would loop for ever in the program: it fails here instead.
template <typename Fn>
std::vector<Taken> takeAll(const std::string &text, Fn fn)
{
  std::vector<char> line(text.begin(), text.end());
  line.push_back(0);
  std::vector<Taken> out;
  for (int i = 0; i < 100; i++) {
    char word[ARG_WORD_SIZE + 8];
    memset(word, 'Z', sizeof word);
    int rc = fn(line.data(), word);
    EXPECT_EQ(word[ARG_WORD_SIZE], 'Z') << "word overran its 261 bytes";
    out.push_back({word, rc, line.data()});
    if (!word[0] && !line[0]) return out;
  }
  ADD_FAILURE() << "no end after 100 words: " << text;
  return out;
}

TEST(CommandLine, NextArgTakesWordsAndQuotedWords)
{
  struct Case {
    const char *line;
    std::vector<Taken> taken;
  } cases[] = {
      {"\"C:\\My Maps\\a b.gpx\" -diag",
       {{"C:\\My Maps\\a b.gpx", 1, " -diag"}, {"-diag", 0, ""}, {"", 0, ""}}},
      {"'it''s here'", {{"it's here", 1, ""}, {"", 0, ""}}},
      {"\"say \"\"hi\"\"\"", {{"say \"hi\"", 1, ""}, {"", 0, ""}}},
      {"\"it's\" 'a \"b\"'", {{"it's", 1, " 'a \"b\"'"}, {"a \"b\"", 1, ""}, {"", 0, ""}}},
      {"   a    b  ", {{"a", 0, "   b  "}, {"b", 0, " "}, {"", 0, ""}}},
      {"\"a\"b", {{"a", 1, "b"}, {"b", 0, ""}, {"", 0, ""}}},  // the byte after the quote stays
      {"a\"b c\"", {{"a\"b", 0, "c\""}, {"c\"", 0, ""}, {"", 0, ""}}},  // a quote inside a word is just a byte
      {"\"unclosed path", {{"unclosed path", 1, ""}, {"", 0, ""}}},
      {"x 'unclosed ''", {{"x", 0, "'unclosed ''"}, {"unclosed '", 1, ""}, {"", 0, ""}}},
      {"\"", {{"", 1, ""}}},    // a lone quote is an empty quoted word
      {"\"\" x", {{"", 1, " x"}, {"x", 0, ""}, {"", 0, ""}}},  // empty, yet the line goes on
      {"", {{"", 0, ""}}},
      {"     ", {{"", 0, ""}}},
      {"\ttab", {{"\ttab", 0, ""}, {"", 0, ""}}},  // only the space is a blank
  };
  for (const Case &c : cases) EXPECT_EQ(takeAll(c.line, nextarg), c.taken) << c.line;
}

TEST(CommandLine, NextWordIgnoresQuotes)
{
  struct Case {
    const char *line;
    std::vector<Taken> taken;
  } cases[] = {
      {"\"a b\" c", {{"\"a", 0, "b\" c"}, {"b\"", 0, "c"}, {"c", 0, ""}, {"", 0, ""}}},
      {"  one  ", {{"one", 0, " "}, {"", 0, ""}}},
      {"", {{"", 0, ""}}},
  };
  for (const Case &c : cases) EXPECT_EQ(takeAll(c.line, nextword), c.taken) << c.line;
}

TEST(CommandLine, LongArgumentsGiveTheirFirst260CharactersAndKeepTheRest)
{
  std::string a260(260, 'a'), b300(300, 'b'), q(258, 'q');
  struct Case {
    std::string line;
    std::vector<Taken> taken;
  } cases[] = {
      // Exactly 260: whole, and the space behind it goes too.
      {a260 + " x", {{a260, 0, "x"}, {"x", 0, ""}, {"", 0, ""}}},
      {b300 + " x", {{std::string(260, 'b'), 0, std::string(40, 'b') + " x"}, {std::string(40, 'b'), 0, "x"}, {"x", 0, ""}, {"", 0, ""}}},
      // 260 characters inside quotes: the closing quote is still taken.
      {"\"" + a260 + "\" x", {{a260, 1, " x"}, {"x", 0, ""}, {"", 0, ""}}},
      // A doubled quote that no longer fits stays in the line whole.
      {"\"" + std::string(259, 'q') + "\"\"\"\"\"", {{std::string(259, 'q') + "\"", 1, "\"\"\""}, {"\"", 1, ""}, {"", 0, ""}}},
      {"'" + b300 + "'", {{std::string(260, 'b'), 1, std::string(40, 'b') + "'"}, {std::string(40, 'b') + "'", 0, ""}, {"", 0, ""}}},
  };
  for (const Case &c : cases) EXPECT_EQ(takeAll(c.line, nextarg), c.taken) << c.line.size();
  EXPECT_EQ(takeAll(b300, nextword),
            (std::vector<Taken>{{std::string(260, 'b'), 0, std::string(40, 'b')}, {std::string(40, 'b'), 0, ""}, {"", 0, ""}}));
}

TEST(CommandLine, NullArgumentsAreHarmless)
{
  char word[ARG_WORD_SIZE] = "old";
  EXPECT_EQ(nextarg(nullptr, word), 0);
  EXPECT_STREQ(word, "");
  char line[] = "a";
  EXPECT_EQ(nextarg(line, nullptr), 0);
  EXPECT_STREQ(line, "a");
  EXPECT_EQ(nextword(nullptr, word), 0);
}

}  // namespace
