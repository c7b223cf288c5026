/*
 * Checks wlog, which takes a file name, writes printf-style lines to it behind an elapsed-time
 * stamp and closes on a NULL name, and formatLogStamp, which makes that stamp. Setup and teardown
 * close any open log, and each test works in a scratch folder named after it. File text is
 * compared after messages() strips the stamps, or by a regex that pins the stamp's range.
 */
#include "foundation/Log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "foundation/switches.h"
#include "support/testsupport.h"

namespace {

using orbtest::captureOutput;
using orbtest::fileExists;
using orbtest::readFile;

#ifdef _WIN32
const char sep[] = "\\";
#else
const char sep[] = "/";
#endif

class LogTest : public testing::Test {
protected:
  std::string dir;
  void SetUp() override
  {
    wlog(NULL);
    dir = orbtest::scratchDir(std::string("Log_") + testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override
  {
    wlog(NULL);
    // testMode is shared by every test; left at 1 it would add console reports to later tests'
    // captured output.
    testMode = 0;
  }
  std::string path(const char *name) { return dir + sep + name; }
};

// The lines of a log file without their time stamps; each must end in CR LF.
std::string messages(const std::string &text)
{
  // Minutes of any width, colon, seconds 00 to 59, dot, three millisecond digits and a space, at
  // the start or after CR LF, which the group puts back so only the stamp goes.
  static const std::regex stamp("(^|\r\n)[0-9]+:[0-5][0-9]\\.[0-9]{3} ");
  return std::regex_replace(text, stamp, "$1");
}

TEST_F(LogTest, NamingWritesNothingAndTheFirstLineStartsAFreshFile)
{
  std::string p = path("Orbelund-log.txt");
  ASSERT_TRUE(orbtest::writeFile(p, "an earlier run's log\r\n"));
  wlog(p.c_str());
  EXPECT_EQ(readFile(p), "an earlier run's log\r\n");  // untouched until a line is written
  // The first line replaces the earlier run's text rather than appending to it.
  wlog("----- log start %s -----", "now");
  wlog("two %d", 2);
  std::string text = readFile(p);
  EXPECT_TRUE(std::regex_match(text, std::regex("0:00\\.[0-9]{3} ----- log start now -----\r\n"
                                                "0:00\\.[0-9]{3} two 2\r\n")))
      << text;
}

TEST_F(LogTest, ARunThatWritesNoLineLeavesTheOldFile)
{
  std::string p = path("Orbelund-log.txt");
  ASSERT_TRUE(orbtest::writeFile(p, "kept\r\n"));
  wlog(p.c_str());
  wlog(NULL);
  EXPECT_EQ(readFile(p), "kept\r\n");
}

TEST_F(LogTest, CloseThenANewNameStartsAgain)
{
  std::string first = path("first.txt"), second = path("second.txt");
  wlog(first.c_str());
  // The 300 ms wait shows in the stamp (250 to 999 ms allowed), so the clock runs from naming; the
  // second file's stamp under 200 ms shows it restarts with each new name.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  wlog("late");
  wlog(NULL);
  wlog(second.c_str());
  wlog("early");
  wlog(NULL);
  std::string a = readFile(first), b = readFile(second);
  EXPECT_TRUE(std::regex_match(a, std::regex("0:00\\.(2[5-9][0-9]|[3-9][0-9]{2}) late\r\n"))) << a;
  EXPECT_TRUE(std::regex_match(b, std::regex("0:00\\.(0[0-9]{2}|1[0-9]{2}) early\r\n"))) << b;
}

TEST_F(LogTest, LineFeedsBecomeCarriageReturnLineFeed)
{
  std::string p = path("lf.txt");
  wlog(p.c_str());
  // A trailing LF becomes CR LF and the line still gets its own ending, leaving an empty line; the
  // empty message below is a bare CR LF.
  wlog("ends with a line feed\n");
  wlog("two\nlines");
  wlog("%s", "");
  EXPECT_EQ(messages(readFile(p)), "ends with a line feed\r\n\r\ntwo\r\nlines\r\n\r\n");
}

struct LengthCase {
  size_t length;
  size_t written;       // characters of the message in the file
  const char *console;  // what the console gets
};

// Longer messages are cut at the line buffer, the same on every build.
TEST_F(LogTest, LongMessagesAreCutCleanly)
{
  // Under 500 characters a message passes whole and silently; from 500 on the file keeps 500 and
  // the console is told, even at exactly 500.
  const LengthCase cases[] = {
      {499, 499, ""},
      {500, 500, "wlog message truncated\n"},
      {501, 500, "wlog message truncated\n"},
      {600, 500, "wlog message truncated\n"},
      {5000, 500, "wlog message truncated\n"},
  };
  for (const LengthCase &c : cases) {
    std::string p = path(("len" + std::to_string(c.length)).c_str());
    wlog(p.c_str());
    std::string message;
    for (size_t i = 0; i < c.length; i++) message += (char)('a' + i % 26);
    std::string out = captureOutput([&] { wlog("%s", message.c_str()); });
    wlog(NULL);
    EXPECT_EQ(out, c.console) << c.length;
    EXPECT_EQ(messages(readFile(p)), message.substr(0, c.written) + "\r\n") << c.length;
  }
}

TEST_F(LogTest, TimeStamps)
{
  const struct {
    double elapsed;
    const char *stamp;
  } cases[] = {
      {0, "0:00.000"},       {75.25, "1:15.250"},     {3723.5, "62:03.500"},
      {59.5, "0:59.500"},    {60, "1:00.000"},       {-1, "0:00.000"},
      {600000.125, "10000:00.125"},
  };
  for (const auto &c : cases) {
    char stamp[20];
    // There is no hour field: 3723.5 s is 62 min 3.5 s, "62:03.500"; negative time reads as zero.
    formatLogStamp(stamp, c.elapsed);
    EXPECT_STREQ(stamp, c.stamp) << c.elapsed;
  }
}

TEST_F(LogTest, AFileThatCannotBeMadeLosesTheLineAndTriesAgain)
{
  std::string folder = path("later");
  std::string p = folder + sep + "log.txt";
  wlog(p.c_str());
  EXPECT_EQ(captureOutput([&] { wlog("lost"); }), "");
  testMode = 1;
  // Outside testMode the lost line is silent; in testMode it is reported on the console.
  EXPECT_EQ(captureOutput([&] { wlog("lost too"); }), "wlog logfile NULL\n");
  // Makes the missing folder, named from the fixture's Log_ prefix and test name, so the next line
  // opens the file with no report.
  orbtest::scratchDir(std::string("Log_AFileThatCannotBeMadeLosesTheLineAndTriesAgain/later"));
  EXPECT_EQ(captureOutput([&] { wlog("kept"); }), "");
  EXPECT_EQ(messages(readFile(p)), "kept\r\n");
}

TEST_F(LogTest, ALongPathIsCutToTheNameBuffer)
{
  // The name is cut at 260 characters; the full name is never made.
  std::string p = path(std::string(300, 'n').c_str());
  wlog(p.c_str());
  wlog("x");
  wlog(NULL);
  EXPECT_FALSE(fileExists(p));
}

}  // namespace
