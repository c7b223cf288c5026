#include "app/startup.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "foundation/String.h"
#include "foundation/cmdline.h"
#include "foundation/memory.h"
#include "support/testsupport.h"

namespace {

TEST(StartSwitches, WordsSetTheirSwitchesIgnoringCase)
{
  struct Case {
    const char *line;
    StartSwitches want;  // diag, diagMsg, logMsg, logExtra, testMode
  } cases[] = {
      {"", {0, 0, 0, 0, 0}},
      {"-diag", {1, 0, 0, 0, 0}},
      {"-DIAG", {1, 0, 0, 0, 0}},
      {"-diagmsg", {1, 1, 0, 0, 0}},
      {"-test", {1, 0, 0, 0, 1}},
      {"-logmsg", {0, 0, 1, 0, 0}},
      {"-LogExtra", {0, 0, 0, 1, 0}},
      {"-logall", {0, 0, 1, 1, 0}},
      {"-diagstub -nosuch track.gpx", {0, 0, 0, 0, 0}},
      {"\"-diag\" a.gpx '-logextra'", {1, 0, 0, 1, 0}},
      {"diag", {0, 0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    StartSwitches s = readStartSwitches(c.line);
    EXPECT_EQ(memcmp(&s, &c.want, sizeof s), 0) << c.line;
  }
  StartSwitches none = readStartSwitches(NULL);
  EXPECT_EQ(none.diag, 0);
}

// The words of a handed-over line, as the running copy takes them.
std::string words(const char *line)
{
  std::string copy = line, out;
  char word[ARG_WORD_SIZE];
  for (;;) {
    nextarg(&copy[0], word);
    if (!word[0]) break;
    out += std::string("[") + word + "]";
  }
  return out;
}

TEST(HandOff, FileWordsBecomeFullPathsAndSwitchesStay)
{
  uint64_t before = kqxmalloced();
  char full[PATH_SIZE];
  ASSERT_EQ(getStartFullPath("my track.gpx", full), 0);
  int status = -1;
  String *line = makeHandOffLine("-diag \"my track.gpx\" -test", &status, NULL);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(status, HANDOFF_OK);
  EXPECT_EQ(words(line->text), std::string("[-diag][") + full + "][-test]");
  // A name that is already full stays as it is.
  String *again = makeHandOffLine(line->text, &status, NULL);
  ASSERT_NE(again, nullptr);
  EXPECT_STREQ(again->text, line->text);
  freeString(again);
  freeString(line);
  String *empty = makeHandOffLine("", &status, NULL);
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty->text, "");
  freeString(empty);
  EXPECT_EQ(kqxmalloced(), before);
}

TEST(HandOff, ANameWhoseFullPathWouldPass260CharactersIsRefusedNotCut)
{
  uint64_t before = kqxmalloced();
  std::string name(250, 'n');
  std::string line = "a.gpx \"" + name + ".gpx\"";
  int status = 0;
  char refused[PATH_SIZE];
  EXPECT_EQ(makeHandOffLine(line.c_str(), &status, refused), nullptr);
  EXPECT_EQ(status, HANDOFF_PATH_TOO_LONG);
  EXPECT_EQ(std::string(refused), name + ".gpx");
  // A word longer than a word may be is refused too, not split in two.
  std::string huge(400, 'h');
  EXPECT_EQ(makeHandOffLine(huge.c_str(), &status, refused), nullptr);
  EXPECT_EQ(status, HANDOFF_PATH_TOO_LONG);
  EXPECT_EQ(kqxmalloced(), before);
}

}  // namespace
