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
#ifdef _WIN32
#include <windows.h>
#endif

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

// ---- What a second start brings forward ----

// Windows as a second start sees them, by number (0 is none): whether each
// is enabled and shown, and its owner; the order lists them from the top
// down. Window 1 is the map window.
struct Desk {
  struct Win {
    bool enabled = true, visible = true;
    int owner = 0;
  };
  std::vector<Win> w = std::vector<Win>(16);
  std::vector<int> order = {1};
  // A window's number stands for its handle.
  static HWND handle(int n) { return (HWND)(intptr_t)n; }
  static Win &at(void *data, HWND window) { return ((Desk *)data)->w[(size_t)(intptr_t)window]; }
  static int enabled(void *data, HWND window) { return at(data, window).enabled; }
  static int visible(void *data, HWND window) { return at(data, window).visible; }
  static HWND owner(void *data, HWND window) { return handle(at(data, window).owner); }
  // Window n opens over its owner, on top of the others; held: its owner is
  // disabled (a message box, a question).
  Desk &box(int n, int owner, bool held, bool enabled = true)
  {
    if ((size_t)n >= w.size()) w.resize((size_t)n + 1);
    w[(size_t)n].owner = owner;
    w[(size_t)n].enabled = enabled;
    if (held) w[(size_t)owner].enabled = false;
    order.insert(order.begin(), n);
    return *this;
  }
  int front(int listed = -1)
  {
    StartWindowLook look = {enabled, visible, owner, this};
    std::vector<HWND> windows;
    for (int n : order) windows.push_back(handle(n));
    return (int)(intptr_t)findStartFront(handle(1), windows.data(), listed < 0 ? (int)windows.size() : listed, &look);
  }
};

// A chain of boxes, each holding the one below it, from the map window up:
// the last (window boxes + 1) is the one that takes the input.
Desk chainOf(int boxes)
{
  Desk d;
  for (int n = 2; n <= boxes + 1; n++) d.box(n, n - 1, true);
  return d;
}

// What takes the map window's input comes forward: the box or question that
// holds it, never the window behind it; the window when nothing holds it.
TEST(StartFront, TheBoxThatHoldsTheWindowComesForward)
{
  struct Case {
    const char *what;
    Desk desk;
    int front;
  } cases[] = {
      {"no box", Desk(), 1},
      {"a message box over the window", Desk().box(2, 1, true), 2},
      {"a modeless box", Desk().box(2, 1, false), 1},
      {"Go-to's question", Desk().box(2, 1, false).box(3, 2, true), 3},
      {"Go-to's question, another modeless box above it", Desk().box(2, 1, false).box(3, 2, true).box(4, 1, false), 3},
      {"the question of a box that holds the window", Desk().box(2, 1, true).box(3, 2, true), 3},
      {"two boxes over the window: the top one", Desk().box(2, 1, true).box(3, 1, true), 3},
      {"a box disabled with nothing over it", Desk().box(2, 1, true, false), 1},
      {"a hidden box", [] { Desk d; d.box(2, 1, true); d.w[2].visible = false; return d; }(), 1},
      {"a box of another window", [] { Desk d; d.box(2, 5, true); d.w[5].owner = 0; return d; }(), 1},
      {"a box of another window held by this one's box",
       [] { Desk d; d.box(3, 1, true).box(2, 5, true); return d; }(), 3},
      {"owners that turn back on themselves", [] { Desk d; d.box(2, 3, true).box(3, 2, true, false); return d; }(),
       1},
      {"as many owners as are followed", chainOf(START_FRONT_OWNERS), START_FRONT_OWNERS + 1},
      {"one owner more than are followed", chainOf(START_FRONT_OWNERS + 1), 1},
  };
  for (Case &c : cases) EXPECT_EQ(c.desk.front(), c.front) << c.what;
  // Only the windows listed are looked at.
  Desk two = Desk().box(2, 1, true);
  EXPECT_EQ(two.front(1), 2);
  EXPECT_EQ(two.front(0), 1);
  EXPECT_EQ(findStartFront(nullptr, nullptr, 0, nullptr), nullptr);
}

#ifdef _WIN32
// The system's own answers, with real windows of this thread: a box over the
// window comes forward, also once the window itself was made the active one
// behind it; a question of a modeless box too; the window itself when only a
// modeless box is open.
TEST(StartFront, RealWindowsAnswerAsTheDeskDoes)
{
  HINSTANCE instance = GetModuleHandleA(NULL);
  auto make = [&](HWND owner, const char *caption) {
    return CreateWindowExA(0, "STATIC", caption, (owner ? WS_POPUP | WS_CAPTION : WS_OVERLAPPEDWINDOW) | WS_VISIBLE,
                           40, 40, 200, 120, owner, NULL, instance, NULL);
  };
  HWND window = make(NULL, "map");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(getStartFront(window), window) << "no box";
  HWND box = make(window, "box");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(getStartFront(window), window) << "a modeless box";
  HWND question = make(box, "question");
  ASSERT_NE(question, nullptr);
  EnableWindow(box, FALSE);
  EXPECT_EQ(getStartFront(window), question) << "the modeless box's question";
  EnableWindow(window, FALSE);
  EXPECT_EQ(getStartFront(window), question) << "the question of a box that holds the window";
  DestroyWindow(question);
  EnableWindow(box, TRUE);
  EXPECT_EQ(getStartFront(window), box) << "a box that holds the window";
  SetForegroundWindow(window);
  SetActiveWindow(window);
  EXPECT_EQ(getStartFront(window), box) << "the window made the active one behind its box";
  ShowWindow(box, SW_HIDE);
  EXPECT_EQ(getStartFront(window), window) << "a hidden box";
  DestroyWindow(box);
  EnableWindow(window, TRUE);
  DestroyWindow(window);
}
#endif

}  // namespace
