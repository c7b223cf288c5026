#include "app/startup.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/MapWindow.h"
#include "app/handover.h"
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
  std::string out;
  const char *p = line, *end = line + strlen(line);
  HandoverWord w;
  while ((p = scanHandoverWord(p, end, &w)) != NULL) out += std::string("[") + w.text + "]";
  return out;
}

// The running copy's side of the hand-off: the pieces it took, the piece it
// stops answering at and the piece it answers it could not queue (0: none).
struct Receiver {
  std::vector<std::string> pieces;
  size_t failAt = 0, refuseAt = 0, offered = 0;
  static int take(void *data, const char *piece)
  {
    Receiver *r = (Receiver *)data;
    if (r->failAt && r->pieces.size() + 1 == r->failAt) return HANDOFF_PIECE_UNANSWERED;
    if (++r->offered == r->refuseAt) return HANDOFF_PIECE_REFUSED;
    r->pieces.push_back(piece);
    return HANDOFF_PIECE_TAKEN;
  }
  std::string all() const
  {
    std::string out;
    for (const std::string &p : pieces) out += words(p.c_str());
    return out;
  }
};

TEST(HandOff, FileWordsBecomeFullPathsAndSwitchesStay)
{
  uint64_t before = kqxmalloced();
  char full[PATH_SIZE];
  ASSERT_EQ(getStartFullPath("my track.gpx", full), 0);
  Receiver r;
  HandoverTally tally;
  EXPECT_EQ(handOffCommandLine("-diag \"my track.gpx\" -test", MW_COPYDATA_MAX, Receiver::take, &r, &tally), 1);
  ASSERT_EQ(r.pieces.size(), 1u);
  EXPECT_EQ(words(r.pieces[0].c_str()), std::string("[-diag][") + full + "][-test]");
  EXPECT_EQ(getHandoverRefused(&tally), 0);
  // A name that is already full stays as it is.
  Receiver again;
  EXPECT_EQ(handOffCommandLine(r.pieces[0].c_str(), MW_COPYDATA_MAX, Receiver::take, &again, &tally), 1);
  ASSERT_EQ(again.pieces.size(), 1u);
  EXPECT_EQ(again.pieces[0], r.pieces[0]);
  // A line without words still goes (the running copy comes to the front).
  Receiver empty;
  EXPECT_EQ(handOffCommandLine("  ", MW_COPYDATA_MAX, Receiver::take, &empty, &tally), 1);
  EXPECT_EQ(empty.pieces, std::vector<std::string>{""});
  EXPECT_EQ(kqxmalloced(), before);
}

// A name with a character the code page cannot hold goes as it was given
// (it names no file): the running copy refuses it and tells it, with its
// characters, in the box that tells the other names.
TEST(HandOff, ANameThatCannotGoWholeAndExactIsRefusedTheOthersGo)
{
  uint64_t before = kqxmalloced();
  std::string name(250, 'n');
  std::string huge(400, 'h');
  const std::string lost = "ab\x01\xE4\xB8\xAD.gpx";
  std::string line = "a.gpx \"" + name + ".gpx\" " + huge + " \"" + lost + "\" \"cut b.gpx";
  Receiver r;
  HandoverTally tally;
  EXPECT_EQ(handOffCommandLine(line.c_str(), MW_COPYDATA_MAX, Receiver::take, &r, &tally), 1);
  char full[PATH_SIZE];
  ASSERT_EQ(getStartFullPath("a.gpx", full), 0);
  EXPECT_EQ(r.all(), std::string("[") + full + "][" + lost + "]");
  EXPECT_EQ(tally.refused[HANDOVER_REFUSED_PATH_LONG], 1);
  EXPECT_EQ(tally.refused[HANDOVER_REFUSED_TOO_LONG], 1);
  EXPECT_EQ(tally.refused[HANDOVER_REFUSED_LOST], 0);
  EXPECT_EQ(tally.refused[HANDOVER_REFUSED_UNCLOSED], 1);
  EXPECT_EQ(getHandoverRefused(&tally), 3);
  EXPECT_EQ(std::string(tally.first), name + ".gpx");
  EXPECT_EQ(kqxmalloced(), before);
}

// 1,500 names whose full paths pass the running copy's 32,767 bytes go in
// pieces of whole words, every name once and in order.
TEST(HandOff, ALongLineGoesInPiecesOfWholeWords)
{
  std::string line, want;
  for (int i = 0; i < 1500; i++) {
    char name[40];
    snprintf(name, sizeof name, "track-%04d with blank.gpx", i);
    char full[PATH_SIZE];
    ASSERT_EQ(getStartFullPath(name, full), 0);
    line += std::string("\"") + name + "\" ";
    want += std::string("[") + full + "]";
  }
  Receiver r;
  HandoverTally tally;
  int sent = handOffCommandLine(line.c_str(), MW_COPYDATA_MAX, Receiver::take, &r, &tally);
  ASSERT_GT(sent, 1);
  EXPECT_EQ(sent, (int)r.pieces.size());
  for (const std::string &p : r.pieces) EXPECT_LE(p.size(), (size_t)MW_COPYDATA_MAX);
  EXPECT_EQ(r.all(), want);
  EXPECT_EQ(getHandoverRefused(&tally), 0);
  // The receiver takes each piece whole.
  for (const std::string &p : r.pieces) {
    int notTaken = -1;
    String *taken = takeMapWindowCopyData(MW_COPYDATA_ID, p.c_str(), (uint32_t)p.size() + 1, &notTaken);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(std::string(taken->text), p);
    EXPECT_EQ(notTaken, 0);
    freeString(taken);
  }
  // A copy that stops answering: nothing more is sent, and every name not
  // taken is counted.
  Receiver stops;
  stops.failAt = 2;
  EXPECT_EQ(handOffCommandLine(line.c_str(), MW_COPYDATA_MAX, Receiver::take, &stops, &tally), 1);
  ASSERT_EQ(stops.pieces.size(), 1u);
  int first = (int)std::count(stops.pieces[0].begin(), stops.pieces[0].end(), '"') / 2;
  EXPECT_EQ(tally.refused[HANDOVER_REFUSED_NOT_HANDED], 1500 - first);
  EXPECT_EQ(getHandoverRefused(&tally), 1500 - first);
  Receiver deaf;
  deaf.failAt = 1;
  EXPECT_EQ(handOffCommandLine("-diag", MW_COPYDATA_MAX, Receiver::take, &deaf, &tally), 0);
  EXPECT_EQ(getHandoverRefused(&tally), 0);
}

// A piece the running copy answers it could not queue: its names are told
// as not queued, and the pieces after it still go.
TEST(HandOff, APieceTheRunningCopyCouldNotQueueIsToldAndTheRestGo)
{
  std::string line;
  for (int i = 0; i < 1500; i++) line += "\"track-" + std::to_string(i) + " with blank.gpx\" ";
  Receiver all;
  HandoverTally tally;
  int pieces = handOffCommandLine(line.c_str(), MW_COPYDATA_MAX, Receiver::take, &all, &tally);
  ASSERT_GE(pieces, 3);
  for (size_t refused : {(size_t)1, (size_t)2}) {
    Receiver r;
    r.refuseAt = refused;
    EXPECT_EQ(handOffCommandLine(line.c_str(), MW_COPYDATA_MAX, Receiver::take, &r, &tally), pieces - 1);
    int lost = (int)std::count(all.pieces[refused - 1].begin(), all.pieces[refused - 1].end(), '"') / 2;
    EXPECT_EQ(tally.refused[HANDOVER_REFUSED_NOT_QUEUED], lost) << refused;
    EXPECT_EQ(getHandoverRefused(&tally), lost) << refused;
    std::vector<std::string> rest = all.pieces;
    rest.erase(rest.begin() + (long)(refused - 1));
    EXPECT_EQ(r.pieces, rest) << refused;
  }
}

// Small pieces show the edges: a word that fills a piece exactly goes in it.
TEST(HandOff, PiecesAreFilledUpToTheirRoom)
{
  Receiver r;
  HandoverTally tally;
  // Each word goes as "-x" and a blank: 5 bytes.
  EXPECT_EQ(handOffCommandLine("-a -b -c -d -e", 10, Receiver::take, &r, &tally), 3);
  EXPECT_EQ(r.pieces, (std::vector<std::string>{"\"-a\" \"-b\" ", "\"-c\" \"-d\" ", "\"-e\" "}));
  Receiver tiny;
  EXPECT_EQ(handOffCommandLine("-a -bb", 5, Receiver::take, &tiny, &tally), 1);
  EXPECT_EQ(tiny.pieces, std::vector<std::string>{"\"-a\" "});
}

}  // namespace
