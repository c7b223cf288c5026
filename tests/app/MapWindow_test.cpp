#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "app/AppBase.h"
#include "app/AppMarks.h"
#include "app/LoadBatch.h"
#include "app/MapCommands.h"
#include "app/MapView.h"
#include "app/MapWindow.h"
#include "app/handover.h"
#include "app/startup.h"
#include "apptest.h"
#include "foundation/String.h"
#include "foundation/memory.h"
#include "foundation/widetext.h"
#include "geodesy/GlobalPel.h"
#include "imaging/Canvas.h"
#include "imaging/Image.h"
#include "imaging/Window.h"
#include "maps/Region.h"
#include "marks/Area.h"
#include "marks/GPX.h"
#include "marks/Properties.h"
#include "marks/Route.h"
#include "marks/Scale.h"
#include "marks/Sprite.h"
#include "marks/Track.h"
#include "marks/Waypt.h"
#ifndef _WIN32
#include "app/notify.h"
#include "app/notifyStandIn.h"
#else
#include <windows.h>
#include <shlobj.h>

#include "dialogtest.h"
#include "maps/MapDisk.h"
#endif

namespace {

using apptest::TestApp;

TEST(MapWindowKeys, CharacterTable)
{
  struct Case {
    int ch, last, control, test;
    int action, command;
  } cases[] = {
      {'m', 0, 0, 0, MWK_POST, 104},     {15, 0, 1, 0, MWK_POST, 104},      {19, 0, 1, 0, MWK_POST, 147},
      {'q', 0, 0, 0, MWK_UNKNOWN, 0},    {'q', 0, 1, 0, MWK_POST, 199},     {17, 0, 1, 0, MWK_POST, 199},
      {27, 0, 0, 0, MWK_FULL_SCREEN, 0}, {' ', 0, 0, 0, MWK_POST, 320},     {'#', 0, 0, 0, MWK_UNKNOWN, 0},
      {'#', 0, 0, 1, MWK_SEND, 913},     {'+', 0, 0, 0, MWK_OPACITY_UP, 0}, {'-', 0, 0, 0, MWK_OPACITY_DOWN, 0},
      {'?', 0, 0, 1, MWK_PRINT_MEMORY, 0}, {'[', 0, 0, 0, MWK_NONE, 0},     {']', '[', 0, 0, MWK_POST, 921},
      {']', 'a', 0, 0, MWK_UNKNOWN, 0},  {'a', 0, 0, 0, MWK_POST, 222},     {'c', 0, 0, 0, MWK_POST, 102},
      {'g', 0, 0, 0, MWK_POST, 111},     {'i', 0, 0, 0, MWK_SEND, 130},     {'l', 0, 0, 0, MWK_POST, 146},
      {'o', 0, 0, 0, MWK_SEND, 131},     {'r', 0, 0, 0, MWK_POST, 234},     {'s', 0, 0, 0, MWK_POST, 973},
      {'t', 0, 0, 0, MWK_POST, 114},     {'v', 0, 0, 0, MWK_POST, 971},     {'w', 0, 0, 0, MWK_POST, 283},
      {'x', 0, 0, 0, MWK_UNKNOWN, 0},    {'x', 0, 0, 1, MWK_PRINT_TIME, 0}, {'z', 0, 0, 0, MWK_UNKNOWN, 0},
  };
  for (const Case &c : cases) {
    MapWindowKey k = getMapWindowKey(c.ch, c.last, c.control, c.test);
    EXPECT_EQ(k.action, c.action) << "char " << c.ch;
    if (c.action == MWK_POST || c.action == MWK_SEND) {
      EXPECT_EQ(k.command, c.command) << "char " << c.ch;
    }
  }
}

// What the user gives a window (which a window held by a box takes none of):
// keys and their characters, presses of the buttons in the window and on its
// frame, the wheel, the menu bar opened; not moves, releases, the program's
// own commands or a hand-over.
TEST(MapWindowKeys, UserInputTable)
{
  struct Case {
    uint32_t message;
    uintptr_t first;
    int input;
  } cases[] = {
      {0x00FF, 0, 0},                        // WM_INPUT, below the keys
      {MW_KEYDOWN, 'I', 1},       {0x0101, 'I', 1},  {MW_CHAR, 'i', 1},     {0x0104, 0x12, 1},
      {0x0105, 0x12, 1},          {0x0106, 'f', 1},  {0x0109, 'i', 1},      // WM_UNICHAR, the last key
      {0x010D, 0, 0},                                                       // WM_IME_STARTCOMPOSITION
      {0x00A0, 0, 0},                                                       // WM_NCMOUSEMOVE
      {0x00A1, 2, 1},             {0x00A2, 2, 0},    {0x00A4, 2, 1},        {0x00AD, 2, 1},
      {MW_MOUSEMOVE, 0, 0},       {MW_LBUTTONDOWN, 0, 1}, {MW_LBUTTONUP, 0, 0}, {0x0203, 0, 1},
      {MW_RBUTTONDOWN, 0, 1},     {MW_RBUTTONUP, 0, 0}, {MW_MBUTTONDOWN, 0, 1}, {MW_MBUTTONUP, 0, 0},
      {MW_MOUSEWHEEL, 0, 1},      {0x020B, 0, 1},    {0x020C, 0, 0},        {0x020E, 0, 1},
      {0x020F, 0, 0},
      {0x0112, 0xF100, 1},        {0x0112, 0xF090, 1}, {0x0112, 0xF093, 1}, // the menu bar, by key or click
      {0x0112, 0xF060, 0},        {0x0112, 0xF020, 0}, {0x0112, 0xF110, 0}, // close, minimise, next window
      {MW_COMMAND, MWC_ZOOM_IN, 0}, {MW_COPYDATA, 0, 0}, {MW_DROPFILES, 0, 0}, {MW_HELP, 0, 0},
      {MW_PAINT, 0, 0},           {MW_SIZE, 0, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(isMapWindowUserInput(c.message, c.first), c.input) << std::hex << c.message << " " << c.first;
}

TEST(MapWindowKeys, ArrowSteps)
{
  struct Case {
    int key, dx, dy;
  } cases[] = {{MW_VK_LEFT, -10, 0}, {MW_VK_UP, 0, 10}, {MW_VK_RIGHT, 10, 0}, {MW_VK_DOWN, 0, -10}};
  for (const Case &c : cases) {
    int dx = 99, dy = 99;
    ASSERT_EQ(getMapWindowArrowStep(c.key, &dx, &dy), 1);
    EXPECT_EQ(dx, c.dx);
    EXPECT_EQ(dy, c.dy);
  }
  int dx = 0, dy = 0;
  EXPECT_EQ(getMapWindowArrowStep(0x41, &dx, &dy), 0);
}

TEST(MapWindowMouse, WheelSums)
{
  struct Case {
    std::vector<int> deltas;
    std::vector<int> commands;
  } cases[] = {
      {{120}, {132}},           {{-120}, {133}},           {{60, 60}, {961, 132}}, {{40, 40, 40}, {961, 961, 132}},
      {{360}, {132}},           {{119}, {961}},            {{-60, -59}, {961, 961}},
      {{360, 120}, {132, 132}},  // the total is reset, not reduced
  };
  for (const Case &c : cases) {
    Mouse mouse = {};
    std::vector<int> got;
    for (int d : c.deltas) {
      mouseWheel(&mouse, 5, 5, d);
      got.push_back(takeMapWindowWheel(&mouse));
    }
    EXPECT_EQ(got, c.commands);
  }
}

// Zooming about a canvas point keeps the ground under it within a pel.
TEST(MapWindowMouse, ZoomAboutAPointKeepsItInPlace)
{
  int cx = 70000, cy = 90000, zoom = 9;
  struct Case {
    int dx, dy;
  } cases[] = {{0, 0}, {120, -80}, {-319, 239}, {1, 1}};
  for (const Case &c : cases) {
    LatLon before, after;
    GXYToLatLon(&before, cx + c.dx, cy + c.dy, zoom);
    int gx = 0, gy = 0;
    getMapWindowZoomInCentre(c.dx, c.dy, cx, cy, &gx, &gy);
    GXYToLatLon(&after, gx + c.dx, gy + c.dy, zoom + 1);
    double pel = 360.0 / (256.0 * (1 << zoom));
    EXPECT_NEAR(after.lon, before.lon, pel);
    EXPECT_NEAR(after.lat, before.lat, pel);
    getMapWindowZoomOutCentre(c.dx, c.dy, cx, cy, &gx, &gy);
    GXYToLatLon(&after, gx + c.dx, gy + c.dy, zoom - 1);
    EXPECT_NEAR(after.lon, before.lon, 2 * pel);
    EXPECT_NEAR(after.lat, before.lat, 2 * pel);
  }
}

TEST(MapWindowRatio, ResizeTable)
{
  struct Case {
    int x, y, w, h, screenW, screenH, left, top;
    int rc, nw, nh;  // new canvas size when rc is MW_RATIO_OK
  } cases[] = {
      {1, 1, 640, 480, 1920, 1080, 10, 10, MW_RATIO_OK, 554, 554},
      {16, 9, 640, 480, 1920, 1080, 10, 10, MW_RATIO_OK, 736, 414},
      {32, 18, 640, 480, 1920, 1080, 10, 10, MW_RATIO_OK, 736, 414},  // lowest terms first
      {3, 2, 1000, 1000, 1920, 1080, 10, 10, MW_RATIO_OK, 1224, 816},
      {4, 3, 640, 480, 1920, 1080, 10, 10, MW_RATIO_SAME, 0, 0},
      {0, 1, 640, 480, 1920, 1080, 10, 10, MW_RATIO_BAD, 0, 0},
      {1, 0, 640, 480, 1920, 1080, 10, 10, MW_RATIO_BAD, 0, 0},
      {0, 0, 640, 480, 1920, 1080, 10, 10, MW_RATIO_BAD, 0, 0},
      {1, 32767, 640, 480, 1920, 1080, 10, 10, MW_RATIO_BAD, 0, 0},
      {65535, 1, 640, 480, 1920, 1080, 10, 10, MW_RATIO_BAD, 0, 0},
      {1000, 1, 640, 480, 1920, 1080, 10, 10, MW_RATIO_OK, 1000, 1},
      // No whole multiple fits the screen: the nearest shape that does.
      {1000, 999, 640, 480, 800, 600, 0, 0, MW_RATIO_OK, 554, 553},
      {1, 1, 0, 480, 1920, 1080, 10, 10, MW_RATIO_BAD, 0, 0},
      {1, 1, 640, 480, 0, 0, 10, 10, MW_RATIO_BAD, 0, 0},
      // Too big for the screen: shrunk to fit, at least one pel each way.
      {1, 1, 3000, 3000, 800, 600, 0, 0, MW_RATIO_OK, 590, 590},
  };
  for (const Case &c : cases) {
    MapWindowRatio in = {c.x, c.y, c.w, c.h, 8, 6, c.screenW, c.screenH, c.left, c.top};
    MapWindowPlace out = {-1, -1, -1, -1};
    int rc = getMapWindowRatioPlace(&in, &out);
    EXPECT_EQ(rc, c.rc) << c.x << ":" << c.y;
    if (rc != MW_RATIO_OK) continue;
    EXPECT_EQ(out.width - 8, c.nw) << c.x << ":" << c.y;
    EXPECT_EQ(out.height - 6, c.nh) << c.x << ":" << c.y;
    // The exact ratio whenever one multiple of it fits.
    if (c.x <= c.screenW && c.y <= c.screenH) {
      EXPECT_EQ((int64_t)(out.width - 8) * c.y, (int64_t)(out.height - 6) * c.x) << c.x << ":" << c.y;
    }
    EXPECT_GE(out.width - 8, 1);
    EXPECT_GE(out.height - 6, 1);
    EXPECT_LE(out.left + out.width, c.screenW);
    EXPECT_LE(out.top + out.height, c.screenH);
    EXPECT_GE(out.left, 0);
    EXPECT_GE(out.top, 0);
  }
}

TEST(MapWindowPayloads, OnlyOwnKeysAreTaken)
{
  int before = countMapWindowPayloads();
  String *s = makeStringc("C:\\tracks\\a.gpx");
  intptr_t key = addMapWindowPayload(s);
  ASSERT_NE(key, 0);
  // Values another process might post: small numbers, the String's own address.
  const intptr_t strangers[] = {0, 1, 146, -1, (intptr_t)s, (intptr_t)s->text, key + 4, key ^ 0x40000000};
  for (intptr_t k : strangers) EXPECT_EQ(takeMapWindowPayload(k), nullptr) << k;
  EXPECT_EQ(takeMapWindowPayload(key), s);
  EXPECT_EQ(takeMapWindowPayload(key), nullptr);  // once only
  freeString(s);
  EXPECT_EQ(countMapWindowPayloads(), before);
}

TEST(MapWindowPayloads, AFailedPostFreesItsPayload)
{
  uint64_t held = kqxmalloced();
  int before = countMapWindowPayloads();
  EXPECT_EQ(postMapWindowString(NULL, 146, makeStringc("lost.gpx")), -1);
  EXPECT_EQ(countMapWindowPayloads(), before);
  EXPECT_EQ(kqxmalloced(), held);
}

// Many payloads wait at once (pop-up menus, command lines, loads of several
// windows): the table grows without losing one, and is given back when the
// last is taken.
TEST(MapWindowPayloads, ManyWaitAndEachIsTakenOnce)
{
  ASSERT_EQ(countMapWindowPayloads(), 0);
  uint64_t held = kqxmalloced();
  std::vector<intptr_t> keys;
  for (int i = 0; i < 1000; i++) {
    keys.push_back(addMapWindowPayload(makeStringc(("n" + std::to_string(i)).c_str())));
    ASSERT_NE(keys.back(), 0) << i;
  }
  EXPECT_EQ(countMapWindowPayloads(), 1000);
  for (int i = 999; i >= 0; i--) {
    String *s = takeMapWindowPayload(keys[(size_t)i]);
    ASSERT_NE(s, nullptr) << i;
    EXPECT_EQ(std::string(s->text), "n" + std::to_string(i));
    freeString(s);
  }
  EXPECT_EQ(countMapWindowPayloads(), 0);
  EXPECT_EQ(kqxmalloced(), held);
}

TEST(MapWindowTexts, CopyDataTable)
{
  std::string big(40000, 'x');
  struct Case {
    uintptr_t id;
    const char *bytes;
    uint32_t length;
    const char *want;  // NULL: ignored
  } cases[] = {
      {101, "a.gpx b.gpx", 12, "a.gpx b.gpx"},
      {101, "abc", 3, "abc"},  // no NUL: bounded by the length
      {101, "ab\0cd", 5, "ab"},
      {7, "a.gpx", 6, NULL},
      {101, NULL, 6, NULL},
      {101, "a.gpx", 0, NULL},
      {101, "\0a", 2, NULL},
  };
  for (const Case &c : cases) {
    int notTaken = -1;
    String *s = takeMapWindowCopyData(c.id, c.bytes, c.length, &notTaken);
    if (!c.want) {
      EXPECT_EQ(s, nullptr) << c.id;
    } else {
      ASSERT_NE(s, nullptr);
      EXPECT_STREQ(s->text, c.want);
    }
    EXPECT_EQ(notTaken, 0);
    freeString(s);
  }
  // One word longer than the room: nothing of it is taken, and it is counted.
  int notTaken = -1;
  String *s = takeMapWindowCopyData(101, big.data(), (uint32_t)big.size(), &notTaken);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->text, "");
  EXPECT_EQ(notTaken, 1);
  freeString(s);
}

// A line over 32,767 bytes is never cut: a cut word could be the start of
// another file's name ("C:\t\day" of "C:\t\day2.gpx"). The words that end
// within the room are taken, the names after them counted.
TEST(MapWindowTexts, CopyDataOverTheRoomTakesOnlyWholeWords)
{
  std::string name(20, 'n');  // "nnn..." and a blank: 21 bytes a word
  std::string fill;
  while (fill.size() + 21 <= (size_t)MW_COPYDATA_MAX) fill += name + " ";
  size_t room = MW_COPYDATA_MAX - fill.size();  // under 21 bytes left
  struct Case {
    std::string tail;  // after the words that fill the room
    std::string kept;  // taken after them
    int notTaken;
  } cases[] = {
      // A word that ends exactly at the limit is whole.
      {std::string(room, 'w') + " C:\\t\\day2.gpx -diag \"x y.gpx\"", std::string(room, 'w'), 2},
      // One that runs past it is not, nor anything after it.
      {std::string(room, 'w') + "2.gpx next.gpx", "", 2},
      {"\"C:\\t\\" + std::string(room, 'q') + ".gpx\"", "", 1},
      // A quoted word that closes within the room is whole.
      {"\"" + std::string(room - 2, 'q') + "\" after.gpx", "\"" + std::string(room - 2, 'q') + "\"", 1},
  };
  for (const Case &c : cases) {
    std::string line = fill + c.tail;
    ASSERT_GT(line.size(), (size_t)MW_COPYDATA_MAX);
    int notTaken = -1;
    String *s = takeMapWindowCopyData(MW_COPYDATA_ID, line.c_str(), (uint32_t)line.size() + 1, &notTaken);
    ASSERT_NE(s, nullptr);
    std::string want = c.kept.empty() ? fill.substr(0, fill.size() - 1) : fill + c.kept;
    EXPECT_EQ(std::string(s->text), want) << c.tail.substr(room);
    EXPECT_LE(strlen(s->text), (size_t)MW_COPYDATA_MAX);
    EXPECT_EQ(notTaken, c.notTaken) << c.tail.substr(room);
    freeString(s);
  }
}

struct Words {
  std::vector<std::string> names;
  std::vector<int> problems;
};

void takeWord(void *data, const char *word, int problem)
{
  Words *w = (Words *)data;
  w->names.push_back(word);
  w->problems.push_back(problem);
}

TEST(MapWindowTexts, CommandLineWords)
{
  std::string longName(300, 'n');
  struct Case {
    std::string line;
    std::vector<std::string> names;
  } cases[] = {
      {"C:\\a.gpx -diag \"C:\\my files\\b.gpx\"", {"C:\\a.gpx", "C:\\my files\\b.gpx"}},
      {"\"\" C:\\after.gpx", {"C:\\after.gpx"}},  // an empty quoted word does not end the list
      {"'it''s.gpx'  x.gpx", {"it's.gpx", "x.gpx"}},
      {"\"open ended.gpx", {"open ended.gpx"}},  // taken with its problem (below)
      {"   ", {}},
      {"-t -diag", {}},
  };
  for (const Case &c : cases) {
    Words w;
    EXPECT_EQ(splitMapWindowCommandLine(c.line.c_str(), takeWord, &w), (int)c.names.size()) << c.line;
    EXPECT_EQ(w.names, c.names) << c.line;
  }
  Words w;
  std::string line = longName + " short.gpx \x01.gpx \"cut";
  splitMapWindowCommandLine(line.c_str(), takeWord, &w);
  ASSERT_EQ(w.names.size(), 4u);
  // Each with its problem, to be refused whole, never cut to a name that
  // opens another file.
  EXPECT_EQ(w.problems,
            (std::vector<int>{HANDOVER_WORD_TOO_LONG, HANDOVER_WORD_OK, HANDOVER_WORD_LOST, HANDOVER_WORD_UNCLOSED}));
  EXPECT_EQ(w.names[1], "short.gpx");
}

TEST(MapWindowPopup, MenuByMarkType)
{
  struct Case {
    int type, test;
    const char *name;
  } cases[] = {{SPRITE_AREA, 0, "menuarea"},     {SPRITE_BACKGROUND, 0, "menuback"},  {SPRITE_BACKGROUND, 1, "menutest"},
               {SPRITE_IMAGE, 0, "menuimage"},   {SPRITE_ROUTE, 0, "menuroute"},      {SPRITE_SCALE, 0, "menuscale"},
               {SPRITE_TRACK, 0, "menutrack"},   {SPRITE_WAYPOINT, 0, "menuwaypt"},   {SPRITE_TRACKSEG, 0, NULL}};
  for (const Case &c : cases) {
    const char *name = getMapWindowPopupName(c.type, c.test);
    if (c.name)
      EXPECT_STREQ(name, c.name);
    else
      EXPECT_EQ(name, nullptr);
  }
}

// ---- The procedure on a view ----

struct WindowFixture {
  TestApp t;
  MapView *view = nullptr;
  HWND handle = nullptr;
  explicit WindowFixture(const char *name) : t(name)
  {
    if (!t.app) return;
    view = makeMapView(t.app);
    if (!view) return;
    addAppView(t.app, view);
    initMapView(view);
    setMapViewLatLon(view, LatLon{10, 20}, 2);
    handle = getWindowHandle(view->window);
    apptest::takeWindowPosts(view->window, 0);
  }
  ~WindowFixture()
  {
    if (view) onMapViewClose(view);
  }
  intptr_t send(uint32_t message, uintptr_t first = 0, intptr_t second = 0)
  {
    return winclient(handle, message, first, second);
  }
  Mouse *mouse() { return view->window->mouse; }
  int posts(int command, intptr_t *param = nullptr)
  {
    return apptest::takeWindowPosts(view->window, command, nullptr, param);
  }
};

#ifndef _WIN32
// ---- On a native view ----


TEST(MapWindowProcedure, ArrowKeysPanUnlessTheButtonIsDown)
{
  WindowFixture f("MapWindowArrows");
  ASSERT_NE(f.view, nullptr);
  int x = f.view->centreX, y = f.view->centreY;
  f.send(MW_KEYDOWN, MW_VK_RIGHT);
  EXPECT_EQ(f.view->centreX, x + 10);
  f.send(MW_KEYDOWN, MW_VK_UP);
  EXPECT_EQ(f.view->centreY, y + 10);  // north
  f.mouse()->left = 1;
  f.send(MW_KEYDOWN, MW_VK_LEFT);
  f.send(MW_CHAR, 'm');
  EXPECT_EQ(f.view->centreX, x + 10);
  EXPECT_EQ(f.posts(104), 0);
  f.mouse()->left = 0;
  f.send(MW_CHAR, 'm');
  EXPECT_EQ(f.posts(104), 1);
}

TEST(MapWindowProcedure, CharactersPostAndZoom)
{
  WindowFixture f("MapWindowChars");
  ASSERT_NE(f.view, nullptr);
  int zoom = f.view->zoom;
  f.send(MW_CHAR, 'o');
  EXPECT_EQ(f.view->zoom, zoom - 1);
  f.send(MW_CHAR, 'i');
  EXPECT_EQ(f.view->zoom, zoom);
  uint32_t opacity = f.view->opacityMap[0];
  f.send(MW_CHAR, '-');
  EXPECT_EQ(f.view->opacityMap[0], opacity - 5);
  f.send(MW_CHAR, '+');
  EXPECT_EQ(f.view->opacityMap[0], opacity);
  setMapWindowControlDown(0);
  f.send(MW_CHAR, 'q');
  EXPECT_EQ(f.posts(199), 0);
  setMapWindowControlDown(1);
  f.send(MW_CHAR, 'q');
  setMapWindowControlDown(0);
  EXPECT_EQ(f.posts(199), 1);
  f.send(MW_CHAR, '[');
  f.send(MW_CHAR, 'a');
  f.send(MW_CHAR, ']');
  EXPECT_EQ(f.posts(921), 0);
  f.send(MW_CHAR, '[');
  f.send(MW_CHAR, ']');
  EXPECT_EQ(f.posts(921), 1);
}

TEST(MapWindowProcedure, WheelZoomsAtFullNotches)
{
  WindowFixture f("MapWindowWheel");
  ASSERT_NE(f.view, nullptr);
  int zoom = f.view->zoom;
  mouseWheel(f.mouse(), 320, 240, 60);
  f.send(MW_MOUSEWHEEL);
  EXPECT_EQ(f.view->zoom, zoom);
  mouseWheel(f.mouse(), 320, 240, 60);
  f.send(MW_MOUSEWHEEL);
  EXPECT_EQ(f.view->zoom, zoom + 1);
  mouseWheel(f.mouse(), 320, 240, -240);
  f.send(MW_MOUSEWHEEL);
  EXPECT_EQ(f.view->zoom, zoom);
}

// Another process posting a command with a pointer of its own (or any
// number) is ignored; the procedure never frees what it did not post.
TEST(MapWindowProcedure, HostilePostsAreIgnored)
{
  WindowFixture f("MapWindowHostile");
  ASSERT_NE(f.view, nullptr);
  String *foreign = makeStringc("C:\\evil.gpx");
  const intptr_t params[] = {(intptr_t)foreign, 1, 0x12345678, -4};
  for (int command : {965, 966, 967, 146})
    for (intptr_t p : params) f.send(MW_COMMAND, (uintptr_t)command, p);
  EXPECT_EQ(f.posts(146), 0);
  EXPECT_STREQ(foreign->text, "C:\\evil.gpx");
  freeString(foreign);
  // Copy data without a NUL is taken up to its length only.
  const char text[] = {'a', '.', 'g', 'p', 'x'};
  MapViewCopyData data = {101, sizeof text, text};
  f.send(MW_COPYDATA, 0, (intptr_t)&data);
  intptr_t key = 0;
  ASSERT_EQ(f.posts(965, &key), 1);
  f.send(MW_COMMAND, 965, key);
  ASSERT_EQ(f.posts(146, &key), 1);
  String *name = takeMapWindowPayload(key);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name->text, "a.gpx");
  freeString(name);
}

// Presses and moves as the window sends them: the press hits the mark drawn
// under the pointer, takes its anchors (the saved centre, an area's south-west
// corner and the edge under the pointer, a scale's offsets, a waypoint's grab
// offset, a new route point on a route's line), and each move measures from
// the press.
TEST(MapWindowProcedure, DragsByMarkType)
{
  WindowFixture f("MapWindowDrags");
  ASSERT_NE(f.view, nullptr);
  AppBase *app = f.t.app;
  MapView *v = f.view;
  Mouse *m = f.mouse();
  ASSERT_EQ(0, setMapViewLatLon(v, LatLon{10, 20}, 5));  // scales are drawn from zoom 5
  Canvas *c = v->window->canvas;
  // Canvas pels and positions, by the view's centre at the time.
  auto pelOf = [&](LatLon p, int *x, int *y) {
    *x = LonToGX(p.lon, v->zoom) - (v->centreX - c->width / 2);
    *y = LatToGY(p.lat, v->zoom) - (v->centreY - c->height / 2);
  };
  auto positionOf = [&](int x, int y) {
    LatLon p;
    GXYToLatLon(&p, x + v->centreX - c->width / 2, y + v->centreY - c->height / 2, v->zoom);
    return p;
  };
  auto press = [&](int x, int y) {
    ASSERT_EQ(0, drawMapView(v));  // what is under the pointer is what was drawn
    mouseMove(m, x, y);
    mouseButton(m, MOUSE_LEFT, 1, x, y);
    f.send(MW_LBUTTONDOWN);
  };
  auto moveTo = [&](int x, int y) {
    mouseMove(m, x, y);
    f.send(MW_MOUSEMOVE);
  };
  auto release = [&]() {
    mouseButton(m, MOUSE_LEFT, 0, m->x, m->y);
    f.send(MW_LBUTTONUP);
    EXPECT_EQ(v->dragging, 0);
  };
  auto expectAt = [&](Waypt *w, int x, int y, const char *what) {
    LatLon got, want = positionOf(x, y);
    getWayptLatLon(&got, w);
    EXPECT_NEAR(got.lat, want.lat, 1e-9) << what;
    EXPECT_NEAR(got.lon, want.lon, 1e-9) << what;
  };

  // Background: the map point under the pointer at the press stays under it.
  int cx = v->centreX, cy = v->centreY;
  v->dragX = v->dragY = 0;  // the press takes the centre itself
  press(300, 300);
  EXPECT_EQ(getAppSpriteActive(app), getAppBackground(app));
  EXPECT_EQ(v->dragging, 1);
  moveTo(310, 295);
  EXPECT_EQ(v->centreX, cx - 10);
  EXPECT_EQ(v->centreY, cy + 5);
  moveTo(290, 320);  // from the press, not from the last move
  EXPECT_EQ(v->centreX, cx + 10);
  EXPECT_EQ(v->centreY, cy - 20);
  release();

  // Waypoint: grabbed 2 pels right of and 1 below its point, it keeps that offset.
  Waypt *w = castWaypt(addAppSprite(app, SPRITE_WAYPOINT));
  ASSERT_NE(w, nullptr);
  setWayptLatLon(w, positionOf(200, 200));
  setSpriteDraggable(&w->sprite, 1);
  press(202, 199);
  EXPECT_EQ(getAppSpriteActive(app), &w->sprite);
  moveTo(232, 249);
  expectAt(w, 230, 250, "waypoint");
  release();
  // One that may not be dragged stays where it is.
  setSpriteDraggable(&w->sprite, 0);
  press(230, 250);
  EXPECT_EQ(getAppSpriteActive(app), &w->sprite);
  moveTo(260, 270);
  expectAt(w, 230, 250, "fixed waypoint");
  release();
  dropAppSprite(app, &w->sprite);

  // Route: a press on a point drags that point; a press on the line adds a
  // point there (command 240) and drags the new point.
  Route *route = castRoute(addAppSprite(app, SPRITE_ROUTE));
  ASSERT_NE(route, nullptr);
  Waypt *r1 = insertRouteWaypt(route, NULL, positionOf(100, 380));
  Waypt *r2 = insertRouteWaypt(route, r1, positionOf(300, 380));
  Waypt *r3 = insertRouteWaypt(route, r2, positionOf(300, 440));
  ASSERT_TRUE(r1 && r2 && r3);
  setSpriteDraggable(&route->sprite, 1);
  for (Waypt *p = route->firstPoint; p; p = p->next) setSpriteDraggable(&p->sprite, 1);
  press(300, 380);
  EXPECT_EQ(getAppSpriteActive(app), &route->sprite);
  EXPECT_EQ(getAppWayptActive(app), r2);
  moveTo(320, 370);
  expectAt(r2, 320, 370, "route point");
  EXPECT_EQ(route->pointCount, 3);
  release();
  press(160, 380);  // on the first leg, between its points
  EXPECT_EQ(getAppSpriteActive(app), &route->sprite);
  ASSERT_EQ(route->pointCount, 4);
  Waypt *added = getAppWayptActive(app);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(r1->next, added);
  expectAt(added, 160, 380, "added route point");
  moveTo(170, 400);
  expectAt(added, 170, 400, "dragged new route point");
  release();
  dropAppSprite(app, &route->sprite);

  // Area: a press on its east edge drags that edge alone; a press inside
  // moves the whole area from its south-west corner at the press.
  Area *area = castArea(addAppSprite(app, SPRITE_AREA));
  ASSERT_NE(area, nullptr);
  ASSERT_EQ(0, setAreaBounds(area, positionOf(400, 100), positionOf(520, 180)));
  setSpriteDraggable(&area->sprite, 1);
  int west, south, east, north;
  pelOf(LatLon{area->south, area->west}, &west, &south);
  pelOf(LatLon{area->north, area->east}, &east, &north);
  press(east, 140);
  EXPECT_EQ(getAppSpriteActive(app), &area->sprite);
  moveTo(east + 20, 150);
  int w2, s2, e2, n2;
  pelOf(LatLon{area->south, area->west}, &w2, &s2);
  pelOf(LatLon{area->north, area->east}, &e2, &n2);
  EXPECT_EQ(e2, east + 20);
  EXPECT_EQ(w2, west);
  EXPECT_EQ(s2, south);
  EXPECT_EQ(n2, north);
  release();
  east += 20;
  area->dragAnchorLat = area->dragAnchorLon = -50;  // the press takes them
  press(450, 140);
  EXPECT_EQ(getAppSpriteActive(app), &area->sprite);
  EXPECT_EQ(area->dragEdges, AREA_WHOLE);
  moveTo(480, 130);
  pelOf(LatLon{area->south, area->west}, &w2, &s2);
  pelOf(LatLon{area->north, area->east}, &e2, &n2);
  EXPECT_EQ(w2, west + 30);
  EXPECT_EQ(s2, south - 10);
  EXPECT_EQ(e2, east + 30);
  release();
  dropAppSprite(app, &area->sprite);

  // Scale: the offsets become those at the press plus the pointer's movement.
  Scale *scale = castScale(getAppScale(app));
  ASSERT_NE(scale, nullptr);
  setSpriteDraggable(&scale->sprite, 1);
  scale->properties->offsetX = 20;
  scale->properties->offsetY = 30;
  scale->dragAnchorX = scale->dragAnchorY = 999;  // the press takes them
  press(40, 41);  // on the bar, 11 pels above the bar image's corner
  EXPECT_EQ(getAppSpriteActive(app), &scale->sprite);
  moveTo(50, 36);
  EXPECT_EQ(scale->properties->offsetX, 30);
  EXPECT_EQ(scale->properties->offsetY, 25);
  release();

  // Track: a press on it starts no drag, and nothing moves.
  Track *track = castTrack(addAppSprite(app, SPRITE_TRACK));
  ASSERT_NE(track, nullptr);
  TrackSeg *seg = addTrackSeg(track);
  ASSERT_NE(seg, nullptr);
  Waypt *t1 = addTrackWaypt(track, seg, positionOf(100, 300));
  Waypt *t2 = addTrackWaypt(track, seg, positionOf(200, 300));
  ASSERT_TRUE(t1 && t2);
  int cx2 = v->centreX, cy2 = v->centreY;
  press(150, 300);
  EXPECT_EQ(getAppSpriteActive(app), &track->sprite);
  EXPECT_EQ(v->dragging, 0);
  moveTo(170, 320);
  expectAt(t1, 100, 300, "track point");
  EXPECT_EQ(v->centreX, cx2);
  EXPECT_EQ(v->centreY, cy2);
  release();
}

// An Image mark's caption band hangs under its south edge, and the border
// goes round the band: its visible bottom is the band's bottom. A press
// there grabs the south edge, and the edge then follows the pointer, band
// and all. The visible bottom is read from the drawing: the lowest and
// highest pels of the mark's column that the mark owns lie as far outside
// the border lines' middles as the border is thick, and the top line's
// middle is the area's north row.
TEST(MapWindowProcedure, AnImagesSouthEdgeFollowsThePointerBelowItsCaption)
{
  WindowFixture f("MapWindowImageEdge");
  ASSERT_NE(f.view, nullptr);
  AppBase *app = f.t.app;
  MapView *v = f.view;
  Mouse *m = f.mouse();
  ASSERT_EQ(0, setMapViewLatLon(v, LatLon{10, 20}, 5));
  Canvas *c = v->window->canvas;
  auto positionOf = [&](int x, int y) {
    LatLon p;
    GXYToLatLon(&p, x + v->centreX - c->width / 2, y + v->centreY - c->height / 2, v->zoom);
    return p;
  };
  Area *image = castArea(addAppSprite(app, SPRITE_IMAGE));
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(0, setAreaBounds(image, positionOf(200, 220), positionOf(440, 380)));
  int rc = 0;
  Image *picture = makeImage(NULL, &rc, 1, 24, 16);
  ASSERT_NE(picture, nullptr);
  fillImage(picture, 0x00336699);
  image->properties->picture = picture;  // the mark owns it now
  freeString(image->properties->desc);
  image->properties->desc = makeStringc("Harbour at dawn");
  setSpriteDraggable(&image->sprite, 1);
  const int x = 320;  // the middle column, far from the side edges
  auto northRow = [&] {
    Region *r = getAreaRegion(image, v->zoom);
    int row = r ? r->N - (v->centreY - c->height / 2) : -1;
    freeRegion(r);
    return row;
  };
  // The visible bottom in the column, and the half thickness of the border.
  auto visibleBottom = [&](int *half) {
    EXPECT_EQ(0, drawMapView(v));
    int lowest = -1, highest = -1;
    for (int y = 0; y < c->height; y++)
      if (getMapViewHit(v, x, y) == &image->sprite) {
        if (lowest < 0) lowest = y;
        highest = y;
      }
    *half = highest - northRow();
    return lowest + *half;
  };
  int half = 0, bottom = visibleBottom(&half);
  ASSERT_GT(half, 0);
  int southRow = northRow() - (380 - 220);
  ASSERT_GT(southRow - bottom, half) << "no caption band under the image";
  mouseMove(m, x, bottom);
  mouseButton(m, MOUSE_LEFT, 1, x, bottom);
  f.send(MW_LBUTTONDOWN);
  ASSERT_EQ(getAppSpriteActive(app), &image->sprite);
  EXPECT_EQ(image->dragEdges, AREA_EDGE_SOUTH);
  int north = northRow();
  for (int to : {bottom - 40, bottom + 25}) {
    mouseMove(m, x, to);
    f.send(MW_MOUSEMOVE);
    int halfNow = 0;
    EXPECT_EQ(visibleBottom(&halfNow), to);
    EXPECT_EQ(halfNow, half);
    EXPECT_EQ(northRow(), north);
  }
  mouseButton(m, MOUSE_LEFT, 0, x, m->y);
  f.send(MW_LBUTTONUP);
}

TEST(MapWindowProcedure, RightButtonAsksForTheMarksMenu)
{
  WindowFixture f("MapWindowPopup");
  ASSERT_NE(f.view, nullptr);
  int pending = countMapWindowPayloads();
  f.view->dragging = 1;
  f.send(MW_RBUTTONDOWN);
  EXPECT_EQ(f.view->dragging, 0);
  intptr_t key = 0;
  ASSERT_EQ(f.posts(967, &key), 1);
  f.send(MW_COMMAND, 967, key);
  EXPECT_STREQ(getMapWindowLastPopup(), "menuback");
  EXPECT_EQ(countMapWindowPayloads(), pending);
}

// While a message box or question holds the window (has disabled it), the
// user's keys, clicks and wheel do nothing, whatever made the window the
// active one; once the box is answered the same input acts again.
TEST(MapWindowProcedure, AWindowABoxHoldsTakesNoInput)
{
  WindowFixture f("MapWindowHeld");
  ASSERT_NE(f.view, nullptr);
  struct Input {
    const char *what;
    std::function<void(WindowFixture &)> give;
    std::function<bool(WindowFixture &, int zoom, int x)> acted;
  } inputs[] = {
      {"i", [](WindowFixture &w) { w.send(MW_CHAR, 'i'); },
       [](WindowFixture &w, int zoom, int) { return w.view->zoom == zoom + 1; }},
      {"o", [](WindowFixture &w) { w.send(MW_CHAR, 'o'); },
       [](WindowFixture &w, int zoom, int) { return w.view->zoom == zoom - 1; }},
      {"w (a new waypoint)", [](WindowFixture &w) { w.send(MW_CHAR, 'w'); },
       [](WindowFixture &w, int, int) { return w.posts(MWC_WAYPT_NEW) == 1; }},
      {"Ctrl-Q",
       [](WindowFixture &w) {
         setMapWindowControlDown(1);
         w.send(MW_CHAR, 17);  // the character Ctrl-Q types
         setMapWindowControlDown(0);
       },
       [](WindowFixture &w, int, int) { return w.posts(MWC_EXIT) == 1; }},
      {"Right", [](WindowFixture &w) { w.send(MW_KEYDOWN, MW_VK_RIGHT); },
       [](WindowFixture &w, int, int x) { return w.view->centreX == x + 10; }},
      {"the wheel",
       [](WindowFixture &w) {
         mouseWheel(w.mouse(), 320, 240, 120);
         w.send(MW_MOUSEWHEEL);
       },
       [](WindowFixture &w, int zoom, int) { return w.view->zoom == zoom + 1; }},
      {"a left press (a drag begins)", [](WindowFixture &w) { w.send(MW_LBUTTONDOWN); },
       [](WindowFixture &w, int, int) { return w.view->dragging == 1; }},
      {"a right press", [](WindowFixture &w) { w.send(MW_RBUTTONDOWN); },
       [](WindowFixture &w, int, int) { return w.posts(967) == 1; }},
  };
  for (const Input &in : inputs) {
    SCOPED_TRACE(in.what);
    for (int held : {1, 0}) {
      f.posts(0);
      int zoom = f.view->zoom, x = f.view->centreX;
      setMapWindowEnabled(f.handle, !held);
      in.give(f);
      setMapWindowEnabled(f.handle, 1);
      EXPECT_EQ(in.acted(f, zoom, x), !held) << (held ? "taken while a box held the window" : "not taken");
      if (held) {
        EXPECT_EQ(f.view->zoom, zoom);
        EXPECT_EQ(f.view->centreX, x);
        EXPECT_EQ(f.posts(0), 0);  // nothing posted
      }
      f.send(MW_LBUTTONUP);
    }
  }
  // A part turn of the wheel while held is not kept for the next turn.
  int zoom = f.view->zoom;
  setMapWindowEnabled(f.handle, 0);
  mouseWheel(f.mouse(), 320, 240, 90);
  f.send(MW_MOUSEWHEEL);
  setMapWindowEnabled(f.handle, 1);
  mouseWheel(f.mouse(), 320, 240, 90);
  f.send(MW_MOUSEWHEEL);
  EXPECT_EQ(f.view->zoom, zoom);
  // The program's own commands run while a box holds the window.
  setMapWindowEnabled(f.handle, 0);
  f.send(MW_COMMAND, MWC_ZOOM_IN);
  setMapWindowEnabled(f.handle, 1);
  EXPECT_EQ(f.view->zoom, zoom + 1);
  // The box held only its own window.
  WindowFixture other("MapWindowHeldOther");
  ASSERT_NE(other.view, nullptr);
  setMapWindowEnabled(f.handle, 0);
  int otherZoom = other.view->zoom;
  other.send(MW_CHAR, 'i');
  setMapWindowEnabled(f.handle, 1);
  EXPECT_EQ(other.view->zoom, otherZoom + 1);
}

TEST(MapWindowProcedure, ClosingWithUnsavedMarksAsksFirst)
{
  WindowFixture f("MapWindowClose");
  ASSERT_NE(f.view, nullptr);
  postMapWindowString(f.view->window, 146, makeStringc("queued.gpx"));
  Waypt *w = castWaypt(addAppSprite(f.t.app, SPRITE_WAYPOINT));
  ASSERT_NE(w, nullptr);
  w->properties->unsaved = 1;
  f.send(MW_COMMAND, MWC_REDRAW);  // the view waits for its redraw
  ASSERT_EQ(f.t.app->pendingView, f.view);
  setNotifyAnswer(NOTIFY_ANSWER_NO);
  int shown = countNotifications();
  f.send(MW_CLOSE);
  EXPECT_EQ(countNotifications(), shown + 1);
  EXPECT_NE(strstr(getLastNotification(NULL), "One Waypoint mark has been changed"), nullptr)
      << getLastNotification(NULL);
  ASSERT_TRUE(isAppView(f.t.app, f.view));
  EXPECT_EQ(f.t.app->pendingView, f.view);  // still open, still to be drawn
  setNotifyAnswer(NOTIFY_ANSWER_YES);
  f.send(MW_CLOSE);
  setNotifyAnswer(NOTIFY_ANSWER_NO);
  EXPECT_FALSE(isAppView(f.t.app, f.view));
  EXPECT_EQ(f.t.app->pendingView, nullptr);  // no draw is asked for a freed view
  EXPECT_EQ(countMapWindowPayloads(), 0);  // the last window took its queued payloads along
  f.view = nullptr;  // closed and freed
}

// ---- Names handed to the window ----

// Runs the commands posted to the window, as its message loop would, until
// none is left (or the window went): the number of loads (146) run; most
// (may be NULL) gets the most posts that waited behind one taken.
int runPosts(WindowFixture &f, int *most = nullptr)
{
  int loads = 0;
  StandInPost post;
  while (f.view && takeStandInPost(f.view->window, &post)) {
    if (most && countStandInPosts(f.view->window) > *most) *most = countStandInPosts(f.view->window);
    if (post.message != WINDOW_MSG_COMMAND) continue;
    if ((post.first & 0xFFFF) == MWC_LOAD_GPX) loads++;
    f.send(MW_COMMAND, post.first, post.second);
  }
  return loads;
}

// The files loaded, in the order they were loaded.
std::vector<std::string> loadedFiles(AppBase *app)
{
  std::vector<std::string> names;
  for (GPX *g = app->gpxFirst; g; g = g->next) names.push_back(getGPXsource(g));
  return names;
}

// Sends the command line as the start-up posts it (command 966).
void sendCommandLine(WindowFixture &f, const std::string &line, int command = MWC_COMMAND_LINE)
{
  intptr_t key = addMapWindowPayload(makeStringc(line.c_str()));
  ASSERT_NE(key, 0);
  orbtest::captureOutput([&] { f.send(MW_COMMAND, (uintptr_t)command, key); });
}

// A small GPX file of one waypoint in the test's folder: its full name.
std::string gpxFile(WindowFixture &f, const std::string &name)
{
  std::string path = f.t.folder + "\\" + name;
  orbtest::writeFile(orbtest::hostPath(path),
                     "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"t\" "
                     "xmlns=\"http://www.topografix.com/GPX/1/1\">\n<wpt lat=\"10\" lon=\"20\"><name>" +
                         name + "</name></wpt>\n</gpx>\n");
  return path;
}

// Every name of a long command line is loaded, in order, one after another,
// and the results are told in one box after the last.
TEST(MapWindowHandover, EveryNameOfALongCommandLineIsLoaded)
{
  WindowFixture f("MapWindowManyNames");
  ASSERT_NE(f.view, nullptr);
  std::string line;
  std::vector<std::string> want;
  for (int i = 0; i < 300; i++) {
    want.push_back(gpxFile(f, "day " + std::to_string(i) + ".gpx"));
    line += "\"" + want.back() + "\" ";
  }
  int shown = countNotifications();
  sendCommandLine(f, line);
  EXPECT_EQ(countNotifications(), shown);  // nothing to tell yet
  int most = 0;
  orbtest::captureOutput([&] { EXPECT_EQ(runPosts(f, &most), 300); });
  EXPECT_EQ(most, 0) << "loads waited in the queue";
  EXPECT_EQ(loadedFiles(f.t.app), want);
  EXPECT_EQ(countNotifications(), shown + 1);  // one box, none for each load
  EXPECT_STREQ(getLastNotification(NULL), "Orbelund loaded 300 of 300 GPX files and found 300 marks.");
  EXPECT_EQ(countMapWindowPayloads(), 0);
  EXPECT_EQ(countLoadBatches(), 0);
}

// Names refused before they were queued are told in the same box as the
// loads, after the last of them.
TEST(MapWindowHandover, NamesThatCannotBeLoadedAreToldInOneBoxAfterTheOthers)
{
  WindowFixture f("MapWindowRefusedNames");
  ASSERT_NE(f.view, nullptr);
  std::string first = gpxFile(f, "first.gpx"), second = gpxFile(f, "_second.gpx");
  std::string longName = "C:\\" + std::string(300, 'n') + ".gpx";
  int shown = countNotifications();
  sendCommandLine(f, longName + " \"" + first + "\" \"\x01od\x01.gpx\" -diag \"" + second + "\" \"C:\\t\\cut");
  EXPECT_EQ(countNotifications(), shown);
  orbtest::captureOutput([&] { EXPECT_EQ(runPosts(f), 2); });
  EXPECT_EQ(loadedFiles(f.t.app), (std::vector<std::string>{first, second}));
  EXPECT_EQ(countNotifications(), shown + 1);
  std::string text = getLastNotification(NULL);
  EXPECT_EQ(text.rfind("Orbelund loaded 2 of 2 GPX files and found 2 marks.\n\n3 file names were not opened:", 0),
            0u)
      << text;
  EXPECT_NE(text.find("1 longer than 260"), std::string::npos) << text;
  EXPECT_NE(text.find("1 held characters"), std::string::npos) << text;
  EXPECT_NE(text.find("1 began with a quote"), std::string::npos) << text;
  EXPECT_NE(text.find("The first: C:\\nnnn"), std::string::npos) << text;
}

// A name with a character the code page cannot hold is refused, and told
// with its characters in the box that tells the batch: whether the program
// was started with it, or a second start handed it over.
TEST(MapWindowHandover, ANameRefusedForTheCodePageIsToldWithItsCharacters)
{
  WindowFixture f("MapWindowLostName");
  ASSERT_NE(f.view, nullptr);
  setCodePageStandIn(1252);
  std::string good = gpxFile(f, "good.gpx");
  std::u16string wide = u"orbelund.exe \"C:\\tracks\\\u0141\u00f3d\u017a.gpx\" \"" +
                        std::u16string(good.begin(), good.end()) + u"\"";
  String *line = makeHandoverCommandLine((const uint16_t *)wide.c_str());
  ASSERT_NE(line, nullptr);
  const std::string told = "Orbelund loaded 1 of 1 GPX file and found 1 mark.\n\n1 file name was not opened:\n\n"
                           "1 held characters that this system's code page cannot hold, so it would have opened "
                           "another file\n\nThe first: C:\\tracks\\\xC5\x81\xC3\xB3" "d\xC5\xBA.gpx";
  // The first start.
  int shown = countNotifications();
  sendCommandLine(f, line->text);
  orbtest::captureOutput([&] { EXPECT_EQ(runPosts(f), 1); });
  EXPECT_EQ(countNotifications(), shown + 1);
  EXPECT_EQ(std::string(getLastNotification(NULL)), told);
  // A second start: it hands the name over as it was given, and tells
  // nothing itself.
  std::vector<std::string> pieces;
  HandoverTally refused;
  auto take = [](void *data, const char *piece) {
    ((std::vector<std::string> *)data)->push_back(piece);
    return (int)HANDOFF_PIECE_TAKEN;
  };
  EXPECT_EQ(handOffCommandLine(line->text, MW_COPYDATA_MAX, take, &pieces, &refused), 1);
  EXPECT_EQ(getHandoverRefused(&refused), 0);
  ASSERT_EQ(pieces.size(), 1u);
  sendCommandLine(f, pieces[0], MWC_COPYDATA_LINE);
  orbtest::captureOutput([&] { EXPECT_EQ(runPosts(f), 1); });
  EXPECT_EQ(countNotifications(), shown + 2);
  std::string box = getLastNotification(NULL);
  size_t refusal = box.find("\n\n1 file name");
  ASSERT_NE(refusal, std::string::npos) << box;
  EXPECT_EQ(box.substr(refusal), told.substr(told.find("\n\n1 file name"))) << box;
  freeString(line);
  setCodePageStandIn(0);
}

// The batch's box counts every mark loaded, whatever its type: the same
// number the marks on the map add up to.
TEST(MapWindowHandover, TheBatchCountsMarksOfEveryType)
{
  WindowFixture f("MapWindowMarkTypes");
  ASSERT_NE(f.view, nullptr);
  const std::string head = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"t\" "
                           "xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
  const std::string scale = "<rte><name>S</name><extensions><orbelund:routeitem/><orbelund:scale target=\"20\"/>"
                            "</extensions></rte>\n";
  std::string point = f.t.folder + "\\point.gpx", scales = f.t.folder + "\\scales.gpx";
  orbtest::writeFile(orbtest::hostPath(point), head + "<wpt lat=\"10\" lon=\"20\"><name>P</name></wpt>\n" + scale +
                                                   "<trk><name>T</name><trkseg><trkpt lat=\"10\" lon=\"20\"/>"
                                                   "<trkpt lat=\"11\" lon=\"21\"/></trkseg></trk>\n</gpx>\n");
  orbtest::writeFile(orbtest::hostPath(scales), head + scale + scale + "</gpx>\n");
  int shown = countNotifications();
  sendCommandLine(f, "\"" + point + "\" \"" + scales + "\"");
  orbtest::captureOutput([&] { EXPECT_EQ(runPosts(f), 2); });
  int marks = 0;
  for (int c : f.t.app->counts) marks += c;
  ASSERT_EQ(marks, 5);
  EXPECT_EQ(countNotifications(), shown + 1);
  EXPECT_STREQ(getLastNotification(NULL), "Orbelund loaded 2 of 2 GPX files and found 5 marks.");
}

// More names than the window's queue takes (10,000, as on Windows): they
// wait in the batch, not in the queue, so every one is loaded or told.
TEST(MapWindowHandover, ALongLineNeverFillsTheQueue)
{
  WindowFixture f("MapWindowQueueFull");
  ASSERT_NE(f.view, nullptr);
  uint64_t held = kqxmalloced();
  std::string line;
  for (int i = 0; i < 10050; i++) line += "n" + std::to_string(i) + " ";
  int shown = countNotifications();
  sendCommandLine(f, line);
  EXPECT_EQ(countStandInPosts(f.view->window), 1);
  int most = 0;
  orbtest::captureOutput([&] { EXPECT_EQ(runPosts(f, &most), 10050); });
  EXPECT_EQ(most, 0);
  EXPECT_EQ(countNotifications(), shown + 1);
  std::string text = getLastNotification(NULL);
  EXPECT_EQ(text.rfind("Orbelund loaded 0 of 10050 GPX files.\n\n10050 GPX files could not be loaded:\n", 0), 0u)
      << text;
  EXPECT_NE(text.find("\n... and "), std::string::npos) << text;
  EXPECT_EQ(countMapWindowPayloads(), 0);
  EXPECT_EQ(kqxmalloced(), held);
}

// The box lets other messages run: the window may be closed while it
// shows, which frees its view. Nothing may touch the view after the box.
WindowFixture *closing;
void closeDuringBox(void *, const char *, unsigned)
{
  if (!closing || !closing->view) return;
  closing->send(MW_CLOSE);
  closing->view = nullptr;  // closed and freed
}

// Loads the window's queue cannot take (it is full) are told as not queued
// in the batch's box; none is dropped without a word.
TEST(MapWindowHandover, LoadsThatCannotBeQueuedAreTold)
{
  WindowFixture f("MapWindowQueueFull");
  ASSERT_NE(f.view, nullptr);
  uint64_t held = kqxmalloced();
  while (postWindowMessage(f.view->window, WINDOW_MSG_COMMAND, MWC_REDRAW, 0) == 0) {
  }
  int shown = countNotifications();
  sendCommandLine(f, "a.gpx b.gpx c.gpx");
  EXPECT_EQ(countNotifications(), shown + 1);
  std::string text = getLastNotification(NULL);
  EXPECT_EQ(text.rfind("3 file names were not opened:\n\n3 could not be queued for loading", 0), 0u) << text;
  EXPECT_EQ(countMapWindowPayloads(), 0);
  EXPECT_EQ(countLoadBatches(), 0);
  apptest::takeWindowPosts(f.view->window, 0);
  EXPECT_EQ(kqxmalloced(), held);
}

// The window closes while a load of a batch asks its question: the loads
// after it go with the window, unrun and untold.
TEST(MapWindowHandover, AWindowClosedInTheMiddleOfABatchEndsIt)
{
  WindowFixture f("MapWindowClosedMidBatch");
  ASSERT_NE(f.view, nullptr);
  AppBase *app = f.t.app;
  std::string a = gpxFile(f, "a.gpx"), b = gpxFile(f, "b.gpx");
  sendCommandLine(f, "\"" + a + "\"");
  orbtest::captureOutput([&] { runPosts(f); });
  ASSERT_EQ(loadedFiles(app).size(), 1u);
  closing = &f;
  setNotifyHook(closeDuringBox, NULL);
  setNotifyAnswer(NOTIFY_ANSWER_YES);
  int shown = countNotifications();
  sendCommandLine(f, "\"" + a + "\" \"" + b + "\"");
  orbtest::captureOutput([&] { runPosts(f); });
  setNotifyHook(NULL, NULL);
  setNotifyAnswer(NOTIFY_ANSWER_NO);
  closing = nullptr;
  EXPECT_EQ(f.view, nullptr);
  EXPECT_EQ(countNotifications(), shown + 1);  // the question, nothing after it
  EXPECT_EQ(loadedFiles(app), std::vector<std::string>{a});
  EXPECT_EQ(countLoadBatches(), 0);
  EXPECT_EQ(countMapWindowPayloads(), 0);
}

// A second start's line over the room: the names not taken are told with
// the line's loads, and only with them.
TEST(MapWindowHandover, CopyDataNamesNotTakenAreTold)
{
  WindowFixture f("MapWindowCopyDataOver");
  ASSERT_NE(f.view, nullptr);
  std::string line;
  int names = 0;
  while (line.size() < 40000) line += "\"C:\\tracks\\n" + std::to_string(names++) + ".gpx\" ";
  MapViewCopyData data = {MW_COPYDATA_ID, (uint32_t)line.size() + 1, line.c_str()};
  f.send(MW_COPYDATA, 0, (intptr_t)&data);
  intptr_t key = 0;
  ASSERT_EQ(f.posts(MWC_COPYDATA_LINE, &key), 1);
  int shown = countNotifications();
  orbtest::captureOutput([&] { f.send(MW_COMMAND, MWC_COPYDATA_LINE, key); });
  int taken = 0;
  orbtest::captureOutput([&] { taken = runPosts(f); });
  EXPECT_GT(taken, 0);
  EXPECT_LT(taken, names);
  EXPECT_EQ(countNotifications(), shown + 1);
  std::string text = getLastNotification(NULL);
  EXPECT_NE(text.find("loaded 0 of " + std::to_string(taken) + " GPX files"), std::string::npos) << text;
  EXPECT_NE(text.find(std::to_string(names - taken) + " came after the first 32,767 bytes"), std::string::npos)
      << text;
  // Told once: the next line has nothing to tell of them.
  sendCommandLine(f, "more.gpx", MWC_COPYDATA_LINE);
  orbtest::captureOutput([&] { EXPECT_EQ(runPosts(f), 1); });
  EXPECT_EQ(countNotifications(), shown + 2);
  text = getLastNotification(NULL);
  EXPECT_EQ(text.rfind("Orbelund GPX file could not be loaded: ", 0), 0u) << text;
  EXPECT_EQ(text.find("came after"), std::string::npos) << text;
}

// A second start waits for its line to be answered: taken when it is queued
// (a line without words too), not taken when it cannot be (the sender then
// tells the user, so this window tells nothing later); other data is not ours.
TEST(MapWindowHandover, AHandedOverLineIsAnsweredWhetherItWasQueued)
{
  WindowFixture f("MapWindowCopyDataAnswer");
  ASSERT_NE(f.view, nullptr);
  const char line[] = "\"C:\\tracks\\a.gpx\" \"C:\\tracks\\b.gpx\"";
  MapViewCopyData data = {MW_COPYDATA_ID, sizeof line, line};
  EXPECT_EQ(f.send(MW_COPYDATA, 0, (intptr_t)&data), 1);
  intptr_t key = 0;
  EXPECT_EQ(f.posts(MWC_COPYDATA_LINE, &key), 1);
  freeString(takeMapWindowPayload(key));
  MapViewCopyData empty = {MW_COPYDATA_ID, 1, ""};
  EXPECT_EQ(f.send(MW_COPYDATA, 0, (intptr_t)&empty), 1);
  MapViewCopyData other = {7, sizeof line, line};
  EXPECT_EQ(f.send(MW_COPYDATA, 0, (intptr_t)&other), 0);
  EXPECT_EQ(f.posts(MWC_COPYDATA_LINE), 0);
  // A full queue takes no more.
  int room = 0;
  while (postWindowMessage(f.view->window, WINDOW_MSG_COMMAND, MWC_REDRAW, 0) == 0) room++;
  ASSERT_GT(room, 0);
  EXPECT_EQ(f.send(MW_COPYDATA, 0, (intptr_t)&data), 0);
  EXPECT_EQ(countMapWindowPayloads(), 0);
  apptest::takeWindowPosts(f.view->window, 0);
  // Its names are not told again with the next line.
  int shown = countNotifications();
  sendCommandLine(f, "more.gpx", MWC_COPYDATA_LINE);
  EXPECT_EQ(countNotifications(), shown);
  freeMapWindowPayloads();
}

TEST(MapWindowHandover, AWindowClosedWhileTheBoxShowsIsLeftAlone)
{
  WindowFixture f("MapWindowClosedInBox");
  ASSERT_NE(f.view, nullptr);
  AppBase *app = f.t.app;
  std::string longName(300, 'n');
  closing = &f;
  int shown = countNotifications();
  setNotifyHook(closeDuringBox, NULL);
  sendCommandLine(f, longName + " a.gpx " + longName + " b.gpx");
  orbtest::captureOutput([&] { runPosts(f); });
  setNotifyHook(NULL, NULL);
  closing = nullptr;
  EXPECT_EQ(countNotifications(), shown + 1);  // one box, after the loads
  EXPECT_EQ(f.view, nullptr);
  EXPECT_EQ(app->views, nullptr);
  EXPECT_EQ(countMapWindowPayloads(), 0);
  EXPECT_EQ(countLoadBatches(), 0);
}

// A box runs the window's queue while it waits: a load's question must not
// have the next load (and its question) running inside it, and a second
// batch started meanwhile waits for the box to close, then tells its own
// results in a box of its own.
struct NestedBoxes {
  WindowFixture *f;
  int nested = 0;   // boxes shown while another was open
  int second = 0;   // the line started while the first box was open
  std::string line;
  static void hook(void *data, const char *text, unsigned)
  {
    NestedBoxes *n = (NestedBoxes *)data;
    int before = countNotifications();
    if (!n->second && strstr(text, "already been loaded")) {
      n->second = 1;
      n->f->send(MW_COMMAND, MWC_COPYDATA_LINE, addMapWindowPayload(makeStringc(n->line.c_str())));
    }
    runPosts(*n->f);
    n->nested += countNotifications() - before;
  }
};

TEST(MapWindowHandover, NoLoadRunsInsideAnotherLoadsBox)
{
  WindowFixture f("MapWindowNestedBoxes");
  ASSERT_NE(f.view, nullptr);
  AppBase *app = f.t.app;
  std::vector<std::string> names;
  for (const char *n : {"a.gpx", "b.gpx", "c.gpx", "d.gpx", "e.gpx"}) names.push_back(gpxFile(f, n));
  std::string line;
  for (int i = 0; i < 3; i++) line += "\"" + names[i] + "\" ";
  sendCommandLine(f, line);
  orbtest::captureOutput([&] { runPosts(f); });
  ASSERT_EQ(loadedFiles(app).size(), 3u);
  // a, b and c again (one question for the three), with d and e between.
  NestedBoxes n;
  n.f = &f;
  n.line = "\"" + names[3] + "\" \"" + names[4] + "\"";
  setNotifyAnswer(NOTIFY_ANSWER_YES);
  setNotifyHook(NestedBoxes::hook, &n);
  int shown = countNotifications();
  sendCommandLine(f, "\"" + names[0] + "\" \"" + names[1] + "\" \"" + names[2] + "\"");
  orbtest::captureOutput([&] { runPosts(f); });
  setNotifyHook(NULL, NULL);
  setNotifyAnswer(NOTIFY_ANSWER_NO);
  EXPECT_EQ(n.nested, 0);
  // One question, the first batch's results, the second batch's.
  EXPECT_EQ(countNotifications(), shown + 3);
  // Each file loaded again goes to the end; d waited for the load that
  // asked to end (it had posted b by then), and e came after d.
  EXPECT_EQ(loadedFiles(app), (std::vector<std::string>{names[0], names[1], names[3], names[2], names[4]}));
  EXPECT_EQ(countLoadBatches(), 0);
  EXPECT_EQ(countMapWindowPayloads(), 0);
}

// The texts of the boxes shown while hook is set, in order.
std::vector<std::string> *boxTexts;
void keepBoxText(void *, const char *text, unsigned)
{
  if (boxTexts) boxTexts->push_back(text);
}

struct ReloadFixture {
  WindowFixture f;
  std::vector<std::string> names;
  std::vector<std::string> boxes;
  explicit ReloadFixture(const char *name, int files) : f(name)
  {
    for (int i = 0; i < files; i++) names.push_back(gpxFile(f, "day " + std::to_string(i) + ".gpx"));
  }
  std::string line(std::initializer_list<int> which)
  {
    std::string l;
    for (int i : which) l += "\"" + names[(size_t)i] + "\" ";
    return l;
  }
  // Loads the line as a second start hands it over, answering every
  // question with answer; the boxes shown are kept.
  void load(const std::string &text, int answer)
  {
    boxes.clear();
    boxTexts = &boxes;
    setNotifyHook(keepBoxText, NULL);
    setNotifyAnswer(answer);
    sendCommandLine(f, text, MWC_COPYDATA_LINE);
    orbtest::captureOutput([&] { runPosts(f); });
    setNotifyHook(NULL, NULL);
    setNotifyAnswer(NOTIFY_ANSWER_NO);
    boxTexts = nullptr;
  }
};

// Files handed over again are asked about once for the whole batch (load
// them all again, or none), and the one result box says what was done.
TEST(MapWindowHandover, ABatchAsksOnceForAllItsLoadedFiles)
{
  for (int answer : {NOTIFY_ANSWER_YES, NOTIFY_ANSWER_NO}) {
    SCOPED_TRACE(answer == NOTIFY_ANSWER_YES ? "Yes" : "No");
    ReloadFixture r("MapWindowReloadOnce", 6);
    ASSERT_NE(r.f.view, nullptr);
    AppBase *app = r.f.t.app;
    r.load(r.line({0, 1, 2, 3, 4}), NOTIFY_ANSWER_NO);
    ASSERT_EQ(r.boxes.size(), 1u);
    ASSERT_EQ(loadedFiles(app).size(), 5u);
    GPX *first = app->gpxFirst;
    // Five loaded, one new, the new one between them.
    r.load(r.line({0, 1, 5, 2, 3, 4}), answer);
    ASSERT_EQ(r.boxes.size(), 2u);
    std::string question = r.boxes[0];
    EXPECT_EQ(question.rfind("5 of these GPX files have already been loaded:\n'" + r.names[0] + "'\n'" + r.names[1] +
                                 "'\n'" + r.names[2] + "'",
                             0),
              0u)
        << question;
    EXPECT_NE(question.find("'" + r.names[4] + "'"), std::string::npos) << question;
    EXPECT_EQ(question.find(r.names[5]), std::string::npos) << question;
    EXPECT_NE(question.find("Do you want to re-load them all"), std::string::npos) << question;
    if (answer == NOTIFY_ANSWER_YES) {
      EXPECT_EQ(r.boxes[1], "Orbelund loaded 6 of 6 GPX files and found 6 marks.\n"
                            "5 of them were loaded already and were loaded again.");
      EXPECT_EQ(loadedFiles(app), (std::vector<std::string>{r.names[0], r.names[1], r.names[5], r.names[2],
                                                            r.names[3], r.names[4]}));
      EXPECT_EQ(app->counts[APP_COUNT_WAYPOINT], 6);
    } else {
      EXPECT_EQ(r.boxes[1], "Orbelund loaded 1 of 6 GPX files and found 1 mark.\n"
                            "5 GPX files were loaded already and were not loaded again.");
      EXPECT_EQ(loadedFiles(app), (std::vector<std::string>{r.names[0], r.names[1], r.names[2], r.names[3],
                                                            r.names[4], r.names[5]}));
      EXPECT_EQ(app->gpxFirst, first);  // the first loads kept
      EXPECT_EQ(app->counts[APP_COUNT_WAYPOINT], 6);
    }
    EXPECT_EQ(countLoadBatches(), 0);
    EXPECT_EQ(countMapWindowPayloads(), 0);
  }
}

// One file loaded already among new ones is asked about as a load of its
// own is, and loaded again once though the batch names it twice.
TEST(MapWindowHandover, OneLoadedFileOfABatchIsAskedAboutByName)
{
  ReloadFixture r("MapWindowReloadOne", 3);
  ASSERT_NE(r.f.view, nullptr);
  r.load(r.line({0}), NOTIFY_ANSWER_NO);
  r.load(r.line({1, 0, 2, 0}), NOTIFY_ANSWER_YES);
  ASSERT_EQ(r.boxes.size(), 2u);
  EXPECT_EQ(r.boxes[0], "The GPX file '" + r.names[0] +
                            "' has already been loaded.\n\nDo you want to re-load it (this will reset changes and "
                            "deletions made to any marks in it since it was last loaded)?");
  EXPECT_EQ(r.boxes[1], "Orbelund loaded 3 of 3 GPX files and found 3 marks.\n"
                        "1 of them was loaded already and was loaded again.");
  EXPECT_EQ(loadedFiles(r.f.t.app), (std::vector<std::string>{r.names[1], r.names[0], r.names[2]}));
  EXPECT_EQ(r.f.t.app->counts[APP_COUNT_WAYPOINT], 3);
}

// A loaded file named twice in a batch is one file of the question.
TEST(MapWindowHandover, AFileNamedTwiceIsAskedAboutOnce)
{
  ReloadFixture r("MapWindowReloadTwice", 3);
  ASSERT_NE(r.f.view, nullptr);
  r.load(r.line({0, 1}), NOTIFY_ANSWER_NO);
  r.load(r.line({2, 0, 1, 1}), NOTIFY_ANSWER_NO);
  ASSERT_EQ(r.boxes.size(), 2u);
  EXPECT_EQ(r.boxes[0].rfind("2 of these GPX files have already been loaded:\n'" + r.names[0] + "'\n'" +
                                 r.names[1] + "'\n\nDo you want",
                             0),
            0u)
      << r.boxes[0];
  EXPECT_EQ(r.boxes[1], "Orbelund loaded 1 of 3 GPX files and found 1 mark.\n"
                        "2 GPX files were loaded already and were not loaded again.");
}

// A file the batch itself names twice (in any letter case, or in two pieces
// of one hand-over) is loaded once and never asked about: the batch loaded
// it, it was not "loaded already".
TEST(MapWindowHandover, AFileTheBatchNamesTwiceIsLoadedOnce)
{
  ReloadFixture r("MapWindowNamedTwice", 3);
  ASSERT_NE(r.f.view, nullptr);
  AppBase *app = r.f.t.app;
  std::string upper = r.names[1];
  size_t leaf = upper.rfind('\\');
  for (size_t i = leaf + 1; i < upper.size(); i++) upper[i] = (char)toupper((unsigned char)upper[i]);
  r.load(r.line({0, 1}) + "\"" + upper + "\" " + r.line({1}), NOTIFY_ANSWER_YES);
  ASSERT_EQ(r.boxes.size(), 1u) << r.boxes[0];
  EXPECT_EQ(r.boxes[0], "Orbelund loaded 2 of 2 GPX files and found 2 marks.");
  EXPECT_EQ(loadedFiles(app), (std::vector<std::string>{r.names[0], r.names[1]}));
  EXPECT_EQ(app->counts[APP_COUNT_WAYPOINT], 2);
  // Two pieces of one hand-over: the second joins the batch the first began.
  r.boxes.clear();
  boxTexts = &r.boxes;
  setNotifyHook(keepBoxText, NULL);
  setNotifyAnswer(NOTIFY_ANSWER_YES);
  sendCommandLine(r.f, r.line({2}), MWC_COPYDATA_LINE);
  sendCommandLine(r.f, r.line({2}), MWC_COPYDATA_LINE);
  orbtest::captureOutput([&] { runPosts(r.f); });
  setNotifyHook(NULL, NULL);
  setNotifyAnswer(NOTIFY_ANSWER_NO);
  boxTexts = nullptr;
  ASSERT_EQ(r.boxes.size(), 1u) << r.boxes[0];
  EXPECT_EQ(r.boxes[0].rfind("Orbelund successfully loaded the file '" + r.names[2] + "'", 0), 0u) << r.boxes[0];
  EXPECT_EQ(loadedFiles(app), (std::vector<std::string>{r.names[0], r.names[1], r.names[2]}));
  EXPECT_EQ(app->counts[APP_COUNT_WAYPOINT], 3);
  EXPECT_EQ(countLoadBatches(), 0);
  EXPECT_EQ(countMapWindowPayloads(), 0);
  // Many names, each given again in capitals after the batch has grown.
  std::string many;
  for (int i = 0; i < 100; i++) many += "C:\\tracks\\n" + std::to_string(i) + ".gpx ";
  std::string again = many;
  for (char &ch : again) ch = (char)toupper((unsigned char)ch);
  int shown = countNotifications();
  sendCommandLine(r.f, many + again + many);
  orbtest::captureOutput([&] { EXPECT_EQ(runPosts(r.f), 100); });
  EXPECT_EQ(countNotifications(), shown + 1);
  std::string told = getLastNotification(NULL);
  EXPECT_EQ(told.rfind("Orbelund loaded 0 of 100 GPX files.\n\n100 GPX files could not be loaded:", 0), 0u) << told;
}

// A hand-over that comes in pieces joins the batch that is running: a
// loaded file in a piece that came after the question was answered is
// asked about in its turn, never loaded again on an answer that did not
// name it.
struct LatePiece {
  ReloadFixture *r;
  int sent = 0;
  static void hook(void *data, const char *text, unsigned)
  {
    LatePiece *late = (LatePiece *)data;
    boxTexts->push_back(text);
    if (late->sent++) return;
    late->r->f.send(MW_COMMAND, MWC_COPYDATA_LINE, addMapWindowPayload(makeStringc(late->r->line({2}).c_str())));
  }
};

TEST(MapWindowHandover, ALoadedFileQueuedAfterTheAnswerIsAskedAbout)
{
  ReloadFixture r("MapWindowReloadLate", 3);
  ASSERT_NE(r.f.view, nullptr);
  AppBase *app = r.f.t.app;
  r.load(r.line({0, 1, 2}), NOTIFY_ANSWER_NO);
  LatePiece late;
  late.r = &r;
  r.boxes.clear();
  boxTexts = &r.boxes;
  setNotifyHook(LatePiece::hook, &late);
  setNotifyAnswer(NOTIFY_ANSWER_YES);
  sendCommandLine(r.f, r.line({0, 1}), MWC_COPYDATA_LINE);
  orbtest::captureOutput([&] { runPosts(r.f); });
  setNotifyHook(NULL, NULL);
  setNotifyAnswer(NOTIFY_ANSWER_NO);
  boxTexts = nullptr;
  ASSERT_EQ(r.boxes.size(), 3u);
  EXPECT_EQ(r.boxes[0].rfind("2 of these GPX files have already been loaded:", 0), 0u) << r.boxes[0];
  EXPECT_EQ(r.boxes[0].find(r.names[2]), std::string::npos) << r.boxes[0];
  EXPECT_EQ(r.boxes[1].rfind("The GPX file '" + r.names[2] + "' has already been loaded.", 0), 0u) << r.boxes[1];
  EXPECT_EQ(r.boxes[2], "Orbelund loaded 3 of 3 GPX files and found 3 marks.\n"
                        "3 of them were loaded already and were loaded again.");
  EXPECT_EQ(loadedFiles(app), (std::vector<std::string>{r.names[0], r.names[1], r.names[2]}));
  EXPECT_EQ(countLoadBatches(), 0);
}

// A name handed over again is the same request only while its load is still
// to come or runs: late.gpx, missing when first handed over, failed; made
// while the question about known.gpx is open and handed over again, it is
// loaded, and the box tells it once, as loaded. known.gpx, whose load is
// asking, and a name queued again are not queued twice, also once the batch
// has grown to hold many names.
struct GivenAgain {
  ReloadFixture *r;
  std::string line;
  int sent = 0;
  static void hook(void *data, const char *text, unsigned)
  {
    GivenAgain *g = (GivenAgain *)data;
    boxTexts->push_back(text);
    if (g->sent++ || !strstr(text, "already been loaded")) return;
    gpxFile(g->r->f, "late.gpx");
    g->r->f.send(MW_COMMAND, MWC_COPYDATA_LINE, addMapWindowPayload(makeStringc(g->line.c_str())));
  }
};

TEST(MapWindowHandover, ANameHandedOverAgainAfterItsLoadEndedIsLoaded)
{
  const int MISSING = 20;  // the batch's room grows past its first 16 names
  struct Case {
    const char *what;
    std::vector<std::string> line;  // "late", "known", "missing" (MISSING names)
    int failed;                     // the missing names
  } cases[] = {
      {"the failed name again", {"late"}, 0},
      {"with the name whose load asks, and the name twice", {"late", "known", "late"}, 0},
      {"twice, with many names between", {"late", "missing", "late", "known"}, MISSING},
  };
  for (const Case &c : cases) {
    for (int answer : {NOTIFY_ANSWER_NO, NOTIFY_ANSWER_YES}) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(answer == NOTIFY_ANSWER_YES ? "Yes" : "No");
      ReloadFixture r("MapWindowGivenAgain", 1);
      ASSERT_NE(r.f.view, nullptr);
      AppBase *app = r.f.t.app;
      const std::string known = r.names[0], late = r.f.t.folder + "\\late.gpx";
      r.load(r.line({0}), NOTIFY_ANSWER_NO);
      ASSERT_EQ(loadedFiles(app), std::vector<std::string>{known});
      GivenAgain g;
      g.r = &r;
      for (const std::string &n : c.line) {
        if (n == "late") g.line += "\"" + late + "\" ";
        else if (n == "known") g.line += "\"" + known + "\" ";
        else
          for (int i = 0; i < MISSING; i++) g.line += "\"" + r.f.t.folder + "\\missing " + std::to_string(i) + ".gpx\" ";
      }
      r.boxes.clear();
      boxTexts = &r.boxes;
      setNotifyHook(GivenAgain::hook, &g);
      setNotifyAnswer(answer);
      sendCommandLine(r.f, "\"" + late + "\" \"" + known + "\"", MWC_COPYDATA_LINE);
      orbtest::captureOutput([&] { runPosts(r.f); });
      setNotifyHook(NULL, NULL);
      setNotifyAnswer(NOTIFY_ANSWER_NO);
      boxTexts = nullptr;
      ASSERT_EQ(r.boxes.size(), 2u);  // the one question, the one result
      EXPECT_EQ(r.boxes[0].rfind("The GPX file '" + known + "' has already been loaded.", 0), 0u) << r.boxes[0];
      // late.gpx and known.gpx are two files of the count, however often
      // late.gpx was loaded; late.gpx is told as it ended, loaded.
      const std::string tried = std::to_string(2 + c.failed);
      std::string want = answer == NOTIFY_ANSWER_YES
                             ? "Orbelund loaded 2 of " + tried + " GPX files and found 2 marks.\n"
                                                                 "1 of them was loaded already and was loaded again."
                             : "Orbelund loaded 1 of " + tried + " GPX files and found 1 mark.\n"
                                                                 "1 GPX file was loaded already and was not loaded again.";
      if (c.failed) want += "\n\n" + std::to_string(c.failed) + " GPX files could not be loaded:";
      const std::string told = r.boxes[1];
      EXPECT_EQ(told.substr(0, want.size()), want) << told;
      if (!c.failed) {
        EXPECT_EQ(told, want);
      }
      EXPECT_EQ(told.find("late.gpx"), std::string::npos) << told;  // loaded at last: no failure
      EXPECT_EQ(loadedFiles(app), (std::vector<std::string>{known, late}));
      EXPECT_EQ(app->counts[APP_COUNT_WAYPOINT], 2);
      EXPECT_EQ(countLoadBatches(), 0);
      EXPECT_EQ(countMapWindowPayloads(), 0);
    }
  }
}

// ---- A question's answer covers what it asked about ----

// Files that come while a question is open: handed over by a second start
// (WM_COPYDATA, as the system delivers it inside the box), or dropped (the
// batch a drop makes).
enum { CAME_HANDED_OVER, CAME_DROPPED };
struct FilesDuringQuestion {
  WindowFixture *f;
  int how = CAME_HANDED_OVER;
  std::string file;
  const char *question = "delete all marks";
  int waypointsInside = -1;  // waypoints while the question was open, after the window's queue ran
  size_t filesInside = 99;
  static void hook(void *data, const char *text, unsigned)
  {
    FilesDuringQuestion *q = (FilesDuringQuestion *)data;
    if (!strstr(text, q->question) || q->waypointsInside >= 0) return;
    if (q->how == CAME_HANDED_OVER) {
      std::string line = "\"" + q->file + "\"";
      MapViewCopyData copy = {MW_COPYDATA_ID, (uint32_t)line.size() + 1, line.c_str()};
      q->f->send(MW_COPYDATA, 0, (intptr_t)&copy);
    } else {
      LoadBatch *batch = openLoadBatch(q->f->view->window, 0);
      addLoadBatchName(batch, q->file.c_str());
      runLoadBatch(batch);
    }
    // The box's own loop runs the window's queue while it waits.
    runPosts(*q->f);
    q->waypointsInside = q->f->t.app->counts[APP_COUNT_WAYPOINT];
    q->filesInside = loadedFiles(q->f->t.app).size();
  }
};

// With one unsaved waypoint, Delete all marks asks; a file handed over or
// dropped meanwhile is loaded only once the question is answered, so Yes
// deletes the one waypoint it counted and the file's marks stay.
TEST(MapWindowHandover, AFileThatComesWhileAQuestionIsOpenWaitsForTheAnswer)
{
  for (int how : {CAME_HANDED_OVER, CAME_DROPPED})
    for (int answer : {NOTIFY_ANSWER_YES, NOTIFY_ANSWER_NO}) {
      SCOPED_TRACE(std::string(how == CAME_HANDED_OVER ? "handed over, " : "dropped, ") +
                   (answer == NOTIFY_ANSWER_YES ? "Yes" : "No"));
      WindowFixture f("MapWindowFileInQuestion");
      ASSERT_NE(f.view, nullptr);
      AppBase *app = f.t.app;
      Sprite *w = addAppSpriteUnsaved(app, SPRITE_WAYPOINT);
      ASSERT_NE(w, nullptr);
      uint32_t unsaved = w->serial;
      FilesDuringQuestion q;
      q.f = &f;
      q.how = how;
      q.file = gpxFile(f, "other.gpx");
      std::vector<std::string> boxes;
      boxTexts = &boxes;
      setNotifyAnswer(answer);
      NotifyStandInHook both = [](void *data, const char *text, unsigned type) {
        keepBoxText(NULL, text, type);
        FilesDuringQuestion::hook(data, text, type);
      };
      setNotifyHook(both, &q);
      orbtest::captureOutput([&] {
        f.send(MW_COMMAND, 148);
        runPosts(f);
      });
      setNotifyHook(NULL, NULL);
      setNotifyAnswer(NOTIFY_ANSWER_NO);
      boxTexts = nullptr;
      EXPECT_EQ(q.waypointsInside, 1) << "the file was loaded inside the question";
      EXPECT_EQ(q.filesInside, 0u);
      ASSERT_EQ(boxes.size(), 2u);
      EXPECT_EQ(boxes[0].rfind("One Waypoint mark has been changed but not saved.\n", 0), 0u) << boxes[0];
      EXPECT_EQ(boxes[1].rfind("Orbelund successfully loaded the file '" + q.file + "'", 0), 0u) << boxes[1];
      EXPECT_EQ(loadedFiles(app), std::vector<std::string>{q.file});
      EXPECT_EQ(app->counts[APP_COUNT_WAYPOINT], answer == NOTIFY_ANSWER_YES ? 1 : 2);
      EXPECT_EQ(findAppSprite(app, unsaved) != nullptr, answer != NOTIFY_ANSWER_YES);
      EXPECT_EQ(countLoadBatches(), 0);
      EXPECT_EQ(countMapWindowPayloads(), 0);
    }
}

// Marks made and files loaded while the question is open in a way that does
// not wait (another window's own commands, a box of marks) are not what the
// question counted: Yes deletes what there was when it was asked.
struct MadeDuringQuestion {
  WindowFixture *f;
  std::string file;
  bool makeMark = true;  // a waypoint is made before the file is loaded
  bool asked = false;
  uint32_t made = 0;
  static void hook(void *data, const char *text, unsigned)
  {
    MadeDuringQuestion *m = (MadeDuringQuestion *)data;
    if (!strstr(text, "delete all marks") || m->asked) return;
    m->asked = true;
    AppBase *app = m->f->t.app;
    if (m->makeMark) m->made = addAppSpriteUnsaved(app, SPRITE_WAYPOINT)->serial;
    intptr_t key = addMapWindowPayload(makeStringc(m->file.c_str()));
    runMapCommand(m->f->view, 146, key);
  }
};

// A file joins the list when it is loaded, marks or not: what the question
// counted is what there was when it was asked, whether a file's newest mark
// is the last one counted or a file holds no mark at all.
TEST(MapWindowHandover, TheAnswerDeletesOnlyTheMarksItCounted)
{
  const std::string metadataOnly = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"t\" "
                                   "xmlns=\"http://www.topografix.com/GPX/1/1\">\n<metadata><name>Only "
                                   "metadata</name><desc>Kept</desc></metadata>\n</gpx>\n";
  struct Case {
    const char *what;
    bool unsavedFirst;      // the unsaved waypoint is made before the file is loaded (the file's mark is the newest counted)
    bool beforeHasMarks;    // the file loaded before the question
    bool meanwhileHasMarks; // the file loaded while it is open
    bool markMeanwhile;     // a waypoint made while it is open, before that file
  } cases[] = {
      {"a file, an unsaved waypoint, then a waypoint and a file meanwhile", false, true, true, true},
      {"the file's mark is the newest counted", true, true, true, true},
      {"a file of no marks loaded meanwhile", false, true, false, true},
      {"only a file of no marks loaded meanwhile", false, true, false, false},
      {"a file of no marks is the newest counted", true, false, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    WindowFixture f("MapWindowMadeInQuestion");
    ASSERT_NE(f.view, nullptr);
    AppBase *app = f.t.app;
    uint32_t unsaved = 0;
    if (c.unsavedFirst) unsaved = addAppSpriteUnsaved(app, SPRITE_WAYPOINT)->serial;
    std::string before = gpxFile(f, "before.gpx");
    if (!c.beforeHasMarks) {
      ASSERT_TRUE(orbtest::writeFile(orbtest::hostPath(before), metadataOnly));
    }
    sendCommandLine(f, "\"" + before + "\"");
    orbtest::captureOutput([&] { runPosts(f); });
    ASSERT_EQ(loadedFiles(app), std::vector<std::string>{before});
    if (!c.unsavedFirst) unsaved = addAppSpriteUnsaved(app, SPRITE_WAYPOINT)->serial;
    MadeDuringQuestion m;
    m.f = &f;
    m.file = gpxFile(f, "meanwhile.gpx");
    m.makeMark = c.markMeanwhile;
    if (!c.meanwhileHasMarks) {
      ASSERT_TRUE(orbtest::writeFile(orbtest::hostPath(m.file), metadataOnly));
    }
    setNotifyHook(MadeDuringQuestion::hook, &m);
    setNotifyAnswer(NOTIFY_ANSWER_YES);
    orbtest::captureOutput([&] {
      f.send(MW_COMMAND, 148);
      runPosts(f);
    });
    setNotifyHook(NULL, NULL);
    setNotifyAnswer(NOTIFY_ANSWER_NO);
    ASSERT_TRUE(m.asked);
    EXPECT_EQ(findAppSprite(app, unsaved), nullptr);
    if (c.markMeanwhile) {
      EXPECT_NE(findAppSprite(app, m.made), nullptr);
    }
    EXPECT_EQ(loadedFiles(app), std::vector<std::string>{m.file});
    // The one made, and the file's if it has one.
    EXPECT_EQ(app->counts[APP_COUNT_WAYPOINT], (int)c.markMeanwhile + (int)c.meanwhileHasMarks);
  }
}

TEST(MapWindowProcedure, RatioCommandRefusesBadRatios)
{
  WindowFixture f("MapWindowRatio");
  ASSERT_NE(f.view, nullptr);
  Canvas *c = f.view->window->canvas;
  int w = c->width, h = c->height;
  f.send(MW_COMMAND, MWC_RATIO, 0);                 // 0:0
  f.send(MW_COMMAND, MWC_RATIO, (1 << 16) | 32767);  // 1:32767
  EXPECT_EQ(f.view->window->canvas->width, w);
  EXPECT_EQ(f.view->window->canvas->height, h);
  f.send(MW_COMMAND, MWC_RATIO, (1 << 16) | 1);  // 1:1 keeps the area
  c = f.view->window->canvas;
  EXPECT_EQ(c->width, c->height);
}
#endif

#ifdef _WIN32
// A real map window disabled as a message box over it disables it takes no
// key or wheel turn the system gives it, and takes them again once enabled.
TEST(MapWindowProcedure, ADisabledWindowTakesNoInput)
{
  WindowFixture f("MapWindowDisabled");
  ASSERT_NE(f.view, nullptr);
  MapView *view = f.view;
  HWND handle = f.handle;
  RECT r;
  GetWindowRect(handle, &r);
  for (int enabled : {0, 1}) {
    setMapWindowEnabled(handle, enabled);
    EXPECT_EQ(IsWindowEnabled(handle) != 0, enabled == 1);
    int zoom = view->zoom, x = view->centreX;
    SendMessageA(handle, WM_CHAR, 'i', 1);
    SendMessageA(handle, WM_KEYDOWN, VK_RIGHT, 1);
    SendMessageA(handle, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    EXPECT_EQ(view->zoom, zoom + (enabled ? 2 : 0)) << enabled;
    EXPECT_EQ(view->centreX != x, enabled == 1) << enabled;
  }
  apptest::takeWindowPosts(view->window, 0);
}

// A drop built as the shell builds one: each name is posted as a load of
// its own, in order, as the program's own payload.
TEST(MapWindowDrop, DroppedNamesArePostedInOrder)
{
  TestApp t("MapWindowDrop");
  ASSERT_NE(t.app, nullptr);
  MapView *view = makeMapView(t.app);
  ASSERT_NE(view, nullptr);
  addAppView(t.app, view);
  // The system sends drops only to a window whose style takes them.
  EXPECT_NE(GetWindowLongA(getWindowHandle(view->window), GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);
  apptest::takeWindowPosts(view->window, 0);
  const wchar_t names[] = L"C:\\tracks\\one.gpx\0D:\\my two.gpx\0";
  HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + sizeof names);
  ASSERT_NE(memory, nullptr);
  DROPFILES *drop = (DROPFILES *)GlobalLock(memory);
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  memcpy((char *)drop + sizeof(DROPFILES), names, sizeof names);
  GlobalUnlock(memory);
  takeMapWindowDrop(view, (uintptr_t)memory);  // finishes (frees) the drop
  // One load waits at a time; the next is posted when it has ended.
  std::vector<std::string> got;
  MSG m;
  while (PeekMessageA(&m, getWindowHandle(view->window), 0, 0, PM_REMOVE)) {
    if (m.message == WM_PAINT) DispatchMessageA(&m);
    if (m.message != WM_COMMAND || LOWORD(m.wParam) != 146) continue;
    String *name = takeMapWindowPayload((intptr_t)m.lParam);
    ASSERT_NE(name, nullptr);
    got.push_back(name->text);
    freeString(name);
    EXPECT_EQ(countMapWindowPayloads(), 0);
    LoadOutcome nothing;
    memset(&nothing, 0, sizeof nothing);
    EXPECT_EQ(endLoadBatchLoad((intptr_t)m.lParam, &nothing), 1);
  }
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], "C:\\tracks\\one.gpx");
  EXPECT_EQ(got[1], "D:\\my two.gpx");
  EXPECT_EQ(countLoadBatches(), 0);
  onMapViewClose(view);
}

// A drop of the names, as the shell makes one.
HGLOBAL makeDrop(const std::vector<std::wstring> &names)
{
  std::wstring all;
  for (const std::wstring &n : names) all += n + L'\0';
  all += L'\0';
  HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + all.size() * sizeof(wchar_t));
  if (!memory) return NULL;
  DROPFILES *drop = (DROPFILES *)GlobalLock(memory);
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  memcpy((char *)drop + sizeof(DROPFILES), all.data(), all.size() * sizeof(wchar_t));
  GlobalUnlock(memory);
  return memory;
}

// Hundreds of files dropped at once are loaded one after another, in order;
// those that cannot be are told in the one box that tells the loads' results
// after the last.
TEST(MapWindowDrop, EveryDroppedFileIsLoadedOrTold)
{
  if (GetACP() != 1252) ORB_SKIP() << "the system's code page is " << GetACP() << ", not 1252";
  TestApp t("MapWindowDropMany");
  ASSERT_NE(t.app, nullptr);
  MapView *view = makeMapView(t.app);
  ASSERT_NE(view, nullptr);
  addAppView(t.app, view);
  Window *window = view->window;
  apptest::takeWindowPosts(window, 0);
  int waiting = countMapWindowPayloads();
  std::string folder = t.folder + "\\tracks";
  ASSERT_EQ(makeMapFolder(folder.c_str()), 0);
  std::vector<std::wstring> names;
  std::vector<std::string> want;
  for (int i = 0; i < 300; i++) {
    want.push_back(folder + "\\_day " + std::to_string(i) + ".gpx");  // quiet: not remembered one by one
    orbtest::writeFile(orbtest::hostPath(want.back()),
                       "<gpx version=\"1.1\" creator=\"t\"><wpt lat=\"1\" lon=\"2\"/></gpx>\n");
    names.push_back(std::wstring(want.back().begin(), want.back().end()));
  }
  names.insert(names.begin() + 10, L"C:\\" + std::wstring(300, L'n') + L".gpx");
  names.insert(names.begin() + 20, L"C:\\tracks\\\u4e2d.gpx");
  HGLOBAL drop = makeDrop(names);
  ASSERT_NE(drop, nullptr);
  {
    dialogtest::AnsweredBoxes boxes;
    takeMapWindowDrop(view, (uintptr_t)drop);
    EXPECT_EQ(boxes.texts().size(), 0u);              // nothing told before the loads
    EXPECT_EQ(countMapWindowPayloads(), waiting + 1);  // one load queued at a time
    for (int i = 0; i < 30000 && countLoadBatches() > 0; i++) dialogtest::pump(1);
    dialogtest::pump();
    ASSERT_EQ(boxes.texts().size(), 1u);
    std::string text = boxes.texts()[0];
    EXPECT_EQ(text.rfind("Orbelund loaded 300 of 300 GPX files and found 300 marks.\n\n2 file names were not opened:", 0),
              0u)
        << text;
    EXPECT_NE(text.find("1 longer than 260"), std::string::npos) << text;
    EXPECT_NE(text.find("1 held characters"), std::string::npos) << text;
  }
  std::vector<std::string> loaded;
  for (GPX *g = t.app->gpxFirst; g; g = g->next) loaded.push_back(getGPXsource(g));
  EXPECT_EQ(loaded, want);
  EXPECT_EQ(countMapWindowPayloads(), waiting);
  onMapViewClose(view);
}

// A dropped name with a character the code page cannot hold is told with
// its characters in the batch's box, as the system shows text.
TEST(MapWindowDrop, ANameRefusedForTheCodePageIsToldWithItsCharacters)
{
  if (GetACP() != 1252) ORB_SKIP() << "the system's code page is " << GetACP() << ", not 1252";
  TestApp t("MapWindowDropLost");
  ASSERT_NE(t.app, nullptr);
  MapView *view = makeMapView(t.app);
  ASSERT_NE(view, nullptr);
  addAppView(t.app, view);
  apptest::takeWindowPosts(view->window, 0);
  HGLOBAL drop = makeDrop({L"C:\\tracks\\\u0141\u00f3d\u017a \u4e2d.gpx"});
  ASSERT_NE(drop, nullptr);
  {
    dialogtest::AnsweredBoxes boxes;
    takeMapWindowDrop(view, (uintptr_t)drop);
    for (int i = 0; i < 3000 && boxes.shownTexts().empty(); i++) dialogtest::pump(1);
    ASSERT_EQ(boxes.shownTexts().size(), 1u);
    std::string text = boxes.shownTexts()[0];
    EXPECT_NE(text.find("1 held characters that this system's code page cannot hold"), std::string::npos) << text;
    EXPECT_NE(text.find("The first: C:\\tracks\\\xC5\x81\xC3\xB3" "d\xC5\xBA \xE4\xB8\xAD.gpx"), std::string::npos)
        << text;
  }
  EXPECT_EQ(countLoadBatches(), 0);
  onMapViewClose(view);
}
#endif

}  // namespace
