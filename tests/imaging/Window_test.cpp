#include "imaging/Window.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "foundation/Persistent.h"
#include "foundation/memory.h"
#include "imaging/Canvas.h"
#include "support/testsupport.h"
#ifndef _WIN32
#include "imaging/WindowStandIn.h"
#endif

namespace {

// ---- Class name ----

TEST(WindowClassName, HashOfTheLoweredFullPath)
{
  char name[WINDOW_CLASS_SIZE];
  EXPECT_STREQ(makeWindowClassName("C:\\A\\Orbelund.exe", name), "orbelund.exe_1d15392c");
  // Letter case does not matter; the folder does.
  EXPECT_STREQ(makeWindowClassName("c:\\a\\ORBELUND.EXE", name), "orbelund.exe_1d15392c");
  EXPECT_STRNE(makeWindowClassName("C:\\B\\Orbelund.exe", name), "orbelund.exe_1d15392c");
  EXPECT_EQ(strncmp(name, "orbelund.exe_", 13), 0);
}

TEST(WindowClassName, BytesAboveAsciiCountAsSignedAndLongPathsUseTheirFirst259)
{
  char a[WINDOW_CLASS_SIZE], b[WINDOW_CLASS_SIZE];
  // 0xE9 taken as -23: a different hash from the same text with 'e'.
  EXPECT_STRNE(makeWindowClassName("C:\\Caf\xe9\\o.exe", a), makeWindowClassName("C:\\Cafe\\o.exe", b));
  std::string longPath = "C:\\" + std::string(300, 'x');
  std::string cut = longPath.substr(0, 259);
  EXPECT_STREQ(makeWindowClassName(longPath.c_str(), a), makeWindowClassName(cut.c_str(), b));
  EXPECT_LT(strlen(a), (size_t)WINDOW_CLASS_SIZE);
}

// ---- Settings ----

class WindowSettings : public testing::Test {
protected:
  uint64_t before = kqxmalloced();
  std::string dir;
  Persistent *settings = NULL;
  void SetUp() override
  {
    dir = orbtest::scratchDir(std::string("Window_") + testing::UnitTest::GetInstance()->current_test_info()->name());
    settings = makePersistent(NULL, dir.c_str(), "Orbelund");
    ASSERT_NE(settings, nullptr);
  }
  void TearDown() override
  {
    freePersistent(settings);
    EXPECT_EQ(kqxmalloced(), before) << "Window leaked";
  }
  void set(const char *key, const char *value) { ASSERT_EQ(savePersistent(settings, "Window", key, value), 0); }
  std::string get(const char *key)
  {
    char buffer[40];
    getPersistent(settings, "Window", key, buffer, sizeof buffer);
    return buffer;
  }
};

TEST_F(WindowSettings, StatesOutsideTheirRangesReadAsNormal)
{
  struct Case {
    const char *state, *last;
    int wantState, wantLast;
  } cases[] = {
      {"3", "2", 3, 2},  {"7", "1", 0, 1},   {"-1", "0", 0, 0}, {"2", "3", 2, 0},  // a last state of full screen
      {"1", "4", 1, 0},  {"x", "junk", 0, 0}, {"", "", 0, 0},
  };
  for (const Case &c : cases) {
    set("State", c.state);
    set("StateLast", c.last);
    WindowKeys keys = readWindowKeys(settings);
    EXPECT_EQ(keys.state, c.wantState) << "State=" << c.state;
    EXPECT_EQ(keys.lastState, c.wantLast) << "StateLast=" << c.last;
  }
}

TEST_F(WindowSettings, HideFlagsAreOnOnlyForAValueBeginningWithOne)
{
  struct Case {
    const char *value;
    int hidden;
  } cases[] = {{"1", 1}, {"1abc", 1}, {"10", 1}, {"0", 0}, {"01", 0}, {"yes", 0}, {"", 0}};
  for (const Case &c : cases) {
    set("HideMenu", c.value);
    set("HideTitle", c.value);
    WindowKeys keys = readWindowKeys(settings);
    EXPECT_EQ(keys.hideMenu, c.hidden) << c.value;
    EXPECT_EQ(keys.hideTitle, c.hidden) << c.value;
  }
}

TEST_F(WindowSettings, KeysRoundTripAndFullScreenLeavesTheHideFlagsAlone)
{
  WindowKeys keys = {10, 20, 800, 600, 2, 1, 1, 0};
  ASSERT_EQ(saveWindowKeys(settings, &keys, 0), 0);
  WindowKeys back = readWindowKeys(settings);
  EXPECT_EQ(back.left, 10);
  EXPECT_EQ(back.top, 20);
  EXPECT_EQ(back.width, 800);
  EXPECT_EQ(back.depth, 600);
  EXPECT_EQ(back.state, 2);
  EXPECT_EQ(back.lastState, 1);
  EXPECT_EQ(back.hideMenu, 1);
  EXPECT_EQ(back.hideTitle, 0);
  WindowKeys full = {11, 21, 900, 700, 3, 2, 0, 1};
  ASSERT_EQ(saveWindowKeys(settings, &full, 1), 0);
  EXPECT_EQ(get("State"), "3");
  EXPECT_EQ(get("Left"), "11");
  EXPECT_EQ(get("HideMenu"), "1");  // not written in full screen
  EXPECT_EQ(get("HideTitle"), "0");
}

// Saved numbers go through the strict scanner within a sane range; anything
// else reads as a key never saved (0).
TEST_F(WindowSettings, PlacementKeysOutsideASaneRangeReadAsNotSaved)
{
  struct Case {
    const char *value;
    int edge, size;  // as Left (and Top), as Width (and Depth)
  } cases[] = {
      {"300", 300, 300},          {"-1200", -1200, 0},         {"32767", 32767, 32767},     {"-32767", -32767, 0},
      {"32768", 0, 0},            {"2147483647", 0, 0},        {"-2147483648", 0, 0},       {"99999999999", 0, 0},
      {"4294967596", 0, 0},       {"12abc", 0, 0},             {"0x10", 0, 0},              {"1e3", 0, 0},
      {" 800 ", 800, 800},        {"", 0, 0},                  {"+5", 5, 5},                {"--5", 0, 0},
  };
  for (const Case &c : cases) {
    set("Left", c.value);
    set("Top", c.value);
    set("Width", c.value);
    set("Depth", c.value);
    WindowKeys keys = readWindowKeys(settings);
    EXPECT_EQ(keys.left, c.edge) << "Left=" << c.value;
    EXPECT_EQ(keys.top, c.edge) << "Top=" << c.value;
    EXPECT_EQ(keys.width, c.size) << "Width=" << c.value;
    EXPECT_EQ(keys.depth, c.size) << "Depth=" << c.value;
  }
}

// ---- Placement ----

TEST(WindowPlacement, OnA1920By1080Screen)
{
  struct Case {
    const char *what;
    WindowKeys keys;
    int later;
    WindowRect want;
  } cases[] = {
      {"nothing saved", {0, 0, 0, 0, 0, 0, 0, 0}, 0, {115, 65, 1650, 928}},
      {"a saved place", {200, 100, 800, 600, 0, 0, 0, 0}, 0, {200, 100, 999, 699}},
      {"width 99 keeps the saved corner", {200, 100, 99, 600, 0, 0, 0, 0}, 0, {200, 100, 1735, 963}},
      {"depth 99 likewise", {200, 100, 800, 99, 0, 0, 0, 0}, 0, {200, 100, 1735, 963}},
      {"left 0 resets the size only", {0, 100, 800, 600, 0, 0, 0, 0}, 0, {0, 100, 1535, 963}},
      {"a second window moves by 21", {200, 100, 800, 600, 0, 0, 0, 0}, 1, {221, 121, 1020, 720}},
      {"a second window with nothing saved", {0, 0, 0, 0, 0, 0, 0, 0}, 1, {115, 65, 1650, 928}},
      {"larger than the screen", {10, 10, 5000, 4000, 0, 0, 0, 0}, 0, {10, 10, 1929, 1089}},
  };
  for (const Case &c : cases) {
    WindowRect r = placeWindowRect(&c.keys, 1920, 1080, c.later);
    EXPECT_EQ(r.left, c.want.left) << c.what;
    EXPECT_EQ(r.top, c.want.top) << c.what;
    EXPECT_EQ(r.right, c.want.right) << c.what;
    EXPECT_EQ(r.bottom, c.want.bottom) << c.what;
  }
}

// Keys of any value (a settings file edited by hand, or written by another
// program) place the window on a screen, with its right edge right of its
// left edge: edges are formed in 64 bits, and a place off every screen is
// replaced by the place of a window never saved.
TEST(WindowPlacement, HostileKeysStillPlaceTheWindowOnTheScreen)
{
  const WindowRect fresh = {115, 65, 1650, 928};
  struct Case {
    const char *what;
    WindowKeys keys;
    int later;
    WindowRect want;
  } cases[] = {
      {"Left at the int limit", {2147483647, 100, 800, 600, 0, 0, 0, 0}, 0, fresh},
      {"Top at the int limit", {100, 2147483647, 800, 600, 0, 0, 0, 0}, 0, fresh},
      {"both, as a later window", {2147483647, 2147483647, 800, 600, 0, 0, 0, 0}, 1, fresh},
      {"Left at the lowest int", {-2147483647 - 1, 100, 800, 600, 0, 0, 0, 0}, 0, fresh},
      {"sizes at the int limit", {200, 100, 2147483647, 2147483647, 0, 0, 0, 0}, 0, {200, 100, 2119, 1179}},
      {"right of the screen", {1920, 100, 800, 600, 0, 0, 0, 0}, 0, fresh},
      {"below the screen", {100, 1080, 800, 600, 0, 0, 0, 0}, 0, fresh},
      {"left of the screen", {-800, 100, 800, 600, 0, 0, 0, 0}, 0, fresh},
      {"above the screen", {100, -600, 800, 600, 0, 0, 0, 0}, 0, fresh},
      {"partly left of the screen", {-799, 100, 800, 600, 0, 0, 0, 0}, 0, {-799, 100, 0, 699}},
      {"partly right of the screen", {1919, 100, 800, 600, 0, 0, 0, 0}, 0, {1919, 100, 2718, 699}},
      {"negative sizes", {200, 100, -800, -600, 0, 0, 0, 0}, 0, {200, 100, 1735, 963}},
  };
  for (const Case &c : cases) {
    WindowRect r = placeWindowRect(&c.keys, 1920, 1080, c.later);
    EXPECT_EQ(r.left, c.want.left) << c.what;
    EXPECT_EQ(r.top, c.want.top) << c.what;
    EXPECT_EQ(r.right, c.want.right) << c.what;
    EXPECT_EQ(r.bottom, c.want.bottom) << c.what;
    EXPECT_GT(r.right, r.left) << c.what;
    EXPECT_GT(r.bottom, r.top) << c.what;
  }
}

// With a second screen left of the main one, a place there is a place on a
// screen; a place between or beyond them is not.
TEST(WindowPlacement, EveryScreenCounts)
{
  const WindowRect screens[] = {{0, 0, 1919, 1079}, {-1280, 200, -1, 1223}};
  const WindowRect fresh = {115, 65, 1650, 928};
  struct Case {
    const char *what;
    WindowKeys keys;
    WindowRect want;
  } cases[] = {
      {"on the left screen", {-1200, 300, 800, 600, 0, 0, 0, 0}, {-1200, 300, -401, 899}},
      {"on the main screen", {200, 100, 800, 600, 0, 0, 0, 0}, {200, 100, 999, 699}},
      {"above the left screen", {-1200, -700, 800, 600, 0, 0, 0, 0}, fresh},
      {"left of both", {-3000, 300, 800, 600, 0, 0, 0, 0}, fresh},
  };
  for (const Case &c : cases) {
    WindowRect r = placeWindowRect(&c.keys, 1920, 1080, 0, screens, 2);
    EXPECT_EQ(r.left, c.want.left) << c.what;
    EXPECT_EQ(r.top, c.want.top) << c.what;
    EXPECT_EQ(r.right, c.want.right) << c.what;
    EXPECT_EQ(r.bottom, c.want.bottom) << c.what;
  }
}

// The platform's own list of screens: the main one is among them, and a
// place on none of them goes to the default place.
TEST(WindowPlacement, ThePlatformsScreens)
{
  WindowRect screens[WINDOW_SCREENS_HELD];
  int n = getWindowScreens(screens, WINDOW_SCREENS_HELD);
  ASSERT_GE(n, 1);
  int sw = 0, sh = 0;
  getWindowScreenSize(&sw, &sh);
  ASSERT_GT(sw, 0);
  int64_t farRight = 0;
  bool main = false;
  for (int i = 0; i < n; i++) {
    if (screens[i].right + 1 > farRight) farRight = screens[i].right + 1;
    main = main || (screens[i].left == 0 && screens[i].top == 0);
  }
  EXPECT_TRUE(main);
  WindowKeys away = {(int)farRight + 100, 100, 400, 300, 0, 0, 0, 0};
  WindowRect r = placeWindowRect(&away, sw, sh, 0, screens, n);
  EXPECT_EQ(r.left, (6 * sw + 50) / 100);
  EXPECT_EQ(r.top, (6 * sh + 50) / 100);
}

// ---- State machine ----

TEST(WindowStates, SizeMessagesFollowTheUserButNeverLeaveFullScreenForMaximised)
{
  struct Case {
    int current, kind, want;
  } cases[] = {
      {0, WINDOW_SIZE_MAXIMISED, 2}, {3, WINDOW_SIZE_MAXIMISED, 3}, {2, WINDOW_SIZE_MINIMISED, 1},
      {3, WINDOW_SIZE_MINIMISED, 1}, {2, WINDOW_SIZE_RESTORED, 0},  {1, 3 /* SIZE_MAXSHOW */, 1},
  };
  for (const Case &c : cases) EXPECT_EQ(windowStateForSize(c.current, c.kind), c.want) << c.current << " " << c.kind;
}

TEST(WindowStates, EscapeAlwaysLeavesFullScreen)
{
  EXPECT_EQ(toggledWindowState(0, 2), 3);
  EXPECT_EQ(toggledWindowState(2, 0), 3);
  EXPECT_EQ(toggledWindowState(3, 2), 2);
  EXPECT_EQ(toggledWindowState(3, 0), 0);
  EXPECT_EQ(toggledWindowState(3, 3), 0);  // a last state of full screen cannot trap it
  EXPECT_EQ(toggledWindowState(3, -5), 0);
}

// ---- Mouse ----

TEST(WindowMouse, RowsCountFromTheBottom)
{
  EXPECT_EQ(canvasRowOfClientY(600, 599), 0);
  EXPECT_EQ(canvasRowOfClientY(600, 0), 599);
  // The platform's y is a signed 16-bit value: above the client area.
  EXPECT_EQ(canvasRowOfClientY(600, 0xFFFF), 600);
  EXPECT_EQ(canvasRowOfClientY(600, 0x1FFFF), 600);
}

TEST(WindowMouse, TrackingStartsOnceAndLeavingClearsButtonsAndWheel)
{
  uint64_t before = kqxmalloced();
  Mouse *mouse = makeMouse(NULL);
  ASSERT_NE(mouse, nullptr);
  EXPECT_EQ(mouseMove(mouse, 10, 20), 1);
  EXPECT_EQ(mouseMove(mouse, 11, 21), 0);
  EXPECT_EQ(mouse->lastX, 11);
  EXPECT_EQ(mouseButton(mouse, MOUSE_LEFT, 1, 30, 40), 0);
  EXPECT_EQ(mouse->left, 1);
  EXPECT_EQ(mouse->pressX, 30);
  EXPECT_EQ(mouse->pressY, 40);
  mouseButton(mouse, MOUSE_RIGHT, 1, 31, 41);
  mouseButton(mouse, MOUSE_LEFT, 0, 50, 60);
  EXPECT_EQ(mouse->left, 0);
  EXPECT_EQ(mouse->x, 31);  // a release does not move the pointer
  for (int delta : {120, 120, -120, 60}) mouseWheel(mouse, 5, 6, delta);
  EXPECT_EQ(mouse->wheelTotal, 180);
  mouseLeave(mouse);
  EXPECT_EQ(mouse->right, 0);
  EXPECT_EQ(mouse->wheelTotal, 0);
  EXPECT_EQ(mouse->tracking, 0);
  EXPECT_EQ(mouseButton(mouse, MOUSE_MIDDLE, 1, 1, 1), 1);  // tracking again after leaving
  freeMouse(mouse);
  EXPECT_EQ(kqxmalloced(), before);
}

#ifndef _WIN32
// ---- Boxes above their map window ----

// The steps as "R2" (raise window 2), "H0" (hide 0), "S0" (show 0).
std::string restackSteps(const std::vector<StackedWindow> &list, int map, int room = 32)
{
  RestackStep steps[32];
  int n = planWindowRestack(list.data(), (int)list.size(), map, steps, room);
  std::string text;
  for (int i = 0; i < n; i++) {
    text += text.empty() ? "" : " ";
    text += "RHS"[steps[i].action];
    text += std::to_string(steps[i].window);
  }
  return text;
}

// Each case lists the program's windows from the top of the window order
// down, as the system does, and the steps that put the boxes back above the
// map window once it was raised on the screen.
TEST(WindowRestack, TheBoxesOfTheMapWindowGoBackAboveItInTheirOrder)
{
  // A box owned by window o, visible; a hidden one; a topmost one; a window
  // that is no box (a pop-up menu, a map window); none seen activated.
  auto box = [](int o) { return StackedWindow{o, 1, 0, 1, 0}; };
  auto hidden = [](int o) { return StackedWindow{o, 0, 0, 1, 0}; };
  auto topmost = [](int o) { return StackedWindow{o, 1, 1, 1, 0}; };
  auto plain = [](int o) { return StackedWindow{o, 1, 0, 0, 0}; };
  // A box of window o last activated at the given time (later is larger).
  auto used = [](int o, uint32_t when) { return StackedWindow{o, 1, 0, 1, when}; };
  const struct {
    const char *what;
    std::vector<StackedWindow> list;
    int map;
    const char *steps;
  } cases[] = {
      {"a box above its map", {box(1), plain(-1)}, 1, "R0"},
      {"a box the system put under its map", {plain(-1), box(0)}, 0, "R1"},
      {"two boxes keep their order, the lower raised first", {box(2), box(2), plain(-1)}, 2, "R1 R0"},
      {"the box opened last ends on top though the system lists it lower",
       {used(2, 1), used(2, 2), plain(-1)}, 2, "R0 R1"},
      {"the box clicked last ends on top", {used(3, 7), used(3, 9), used(3, 8), plain(-1)}, 3, "R0 R2 R1"},
      {"boxes never seen activated go under those that were, in their order",
       {used(4, 5), box(4), used(4, 4), box(4), plain(-1)}, 4, "R3 R1 R2 R0"},
      {"a box owning a box takes its turn by its own use",
       {box(1), used(3, 5), used(3, 2), plain(-1)}, 3, "R0 R2 H0 R1 S0"},
      {"hidden boxes and menus stay as they are", {hidden(2), plain(2), plain(-1)}, 2, ""},
      {"a map task's box is raised with its result box hidden, then the result box",
       {topmost(1), box(2), plain(-1)}, 2, "H0 R1 S0 R0"},
      {"a box that owns a hidden box and a menu", {hidden(2), plain(2), box(3), plain(-1)}, 3, "H1 R2 S1"},
      {"a box owning a box that owns a box", {box(1), box(2), box(3), plain(-1)}, 3, "H0 H1 R2 S1 S0 H0 R1 S0 R0"},
      {"a notice owned by no window is topmost", {topmost(-1), plain(-1)}, 1, "R0"},
      {"a notice of another map window is topmost too", {topmost(2), plain(-1), plain(-1)}, 1, "R0"},
      {"another map window's box stays where it is", {box(1), plain(-1), box(3), plain(-1)}, 3, "R2"},
      {"the other map window's own box", {box(1), plain(-1), box(3), plain(-1)}, 1, "R0"},
      {"an owner that is not listed", {box(-1), box(9), plain(-1)}, 2, ""},
      {"owners that loop", {box(1), box(0), plain(-1)}, 2, ""},
      {"the map window itself is never raised", {topmost(-1)}, 0, ""},
  };
  for (const auto &c : cases) EXPECT_EQ(restackSteps(c.list, c.map), c.steps) << c.what;
}

TEST(WindowRestack, AMapOutsideTheListOrNoRoomRaisesNothingBeyond)
{
  const std::vector<StackedWindow> list = {{2, 1, 1, 1, 0}, {3, 1, 0, 1, 0}, {3, 1, 0, 1, 0},
                                             {-1, 1, 0, 0, 0}};
  RestackStep out[1] = {{-7, -7}};
  EXPECT_EQ(planWindowRestack(list.data(), 4, -1, out, 1), 0);
  EXPECT_EQ(planWindowRestack(list.data(), 4, 4, out, 1), 0);
  EXPECT_EQ(planWindowRestack(NULL, 4, 3, out, 1), 0);
  EXPECT_EQ(planWindowRestack(list.data(), 4, 3, NULL, 1), 0);
  EXPECT_EQ(out[0].window, -7);
  // The whole plan; then room for fewer steps: a box's hide, raise and show
  // go in whole or not at all.
  EXPECT_EQ(restackSteps(list, 3), "H0 R2 S0 R1 R0");
  EXPECT_EQ(restackSteps(list, 3, 4), "H0 R2 S0 R1");
  EXPECT_EQ(restackSteps(list, 3, 2), "");
}

// ---- Windows on the stand-in screen ----

class StandInWindow : public WindowSettings {
protected:
  void SetUp() override
  {
    WindowSettings::SetUp();
    setStandInScreen(1920, 1080);
    setStandInCreateSize(640, 480);
    takeStandInQuit();
  }
  Window *make() { return makeWindow(NULL, settings, NULL, "Orbelund 2.47"); }
};

TEST_F(StandInWindow, FirstWindowIsPlacedSavedAndSizedAndTheLastCloseEndsTheLoop)
{
  int open = countOpenWindows();
  Window *w = make();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(get("Left"), "115");
  EXPECT_EQ(get("Top"), "65");
  EXPECT_EQ(get("Width"), "1536");
  EXPECT_EQ(get("Depth"), "864");
  EXPECT_EQ(get("State"), "0");
  ASSERT_NE(w->canvas, nullptr);
  EXPECT_EQ(w->canvas->width, 1536);
  EXPECT_EQ(w->canvas->height, 864);
  EXPECT_EQ(countOpenWindows(), open + 1);

  Window *second = make();
  ASSERT_NE(second, nullptr);
  EXPECT_GT(second->id, w->id);
  WindowRect r;
  ASSERT_EQ(getWindowPlacement(second, &r), 0);
  EXPECT_EQ(r.left, 115 + 21);
  EXPECT_EQ(r.top, 65 + 21);

  destroyWindow(second);
  EXPECT_EQ(takeStandInQuit(), 0);
  destroyWindow(w);
  EXPECT_EQ(takeStandInQuit(), 1);
  EXPECT_EQ(countOpenWindows(), open);
}

// A window placed from hostile saved keys lies on the screen: a Left out of
// range reads as not saved (the left edge, moved for a later window of the
// run), one in range but off the screen gives the place of a window never
// saved.
TEST_F(StandInWindow, HostileSavedKeysPlaceTheWindowOnTheScreen)
{
  const char *const values[] = {"2147483647", "-2147483648", "99999999999", "5000"};
  for (const char *v : values) {
    SCOPED_TRACE(v);
    set("Left", v);
    set("Top", "100");
    set("Width", "800");
    set("Depth", "600");
    Window *w = make();
    ASSERT_NE(w, nullptr);
    WindowRect r;
    ASSERT_EQ(getWindowPlacement(w, &r), 0);
    if (std::string(v) == "5000") {
      EXPECT_EQ(r.left, 115);
    } else {
      EXPECT_TRUE(r.left == 0 || r.left == 21) << r.left;
    }
    EXPECT_GT(r.right, r.left);
    EXPECT_GE(r.top, 0);
    EXPECT_LT(r.top, 1080);
    destroyWindow(w);
    takeStandInQuit();
  }
}

TEST_F(StandInWindow, ACanvasThatCannotBeMadeFailsTheWindowCleanly)
{
  // A normal window is made at its placed size (four fifths of the screen),
  // a maximised one at the platform's default size: either beyond any canvas.
  struct Case {
    const char *state;
    int screen, create;
  } cases[] = {{"0", 200000, 640}, {"2", 1920, 100000}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.state);
    set("State", c.state);
    setStandInScreen(c.screen, c.screen);
    setStandInCreateSize(c.create, c.create);
    int open = countOpenWindows();
    testing::internal::CaptureStdout();
    Window *w = make();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(w, nullptr);
    EXPECT_EQ(countOpenWindows(), open);
    EXPECT_EQ(takeStandInQuit(), 0);
    EXPECT_EQ(get("Left"), "");  // never placed, so nothing saved
  }
}

TEST_F(StandInWindow, ANormalWindowKeepsTheCanvasItsCreationMade)
{
  // Saved places, the default one, and a later window of the run (moved).
  set("Left", "300");
  set("Top", "200");
  set("Width", "800");
  set("Depth", "600");
  Window *w = make();
  ASSERT_NE(w, nullptr);
  Window *later = make();
  ASSERT_NE(later, nullptr);
  for (Window *x : {w, later}) {
    ASSERT_NE(x->canvas, nullptr);
    EXPECT_EQ(x->canvas, getStandInCreatedCanvas(x));
    EXPECT_EQ(x->canvas->width, 800);
    EXPECT_EQ(x->canvas->height, 600);
  }
  destroyWindow(later);
  destroyWindow(w);
  set("Width", "0");
  set("Depth", "0");
  w = make();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->canvas, getStandInCreatedCanvas(w));
  EXPECT_EQ(w->canvas->width, 1536);
  destroyWindow(w);
}

TEST_F(StandInWindow, FullScreenAndBackRestoresCaptionFrameAndMenu)
{
  set("State", "2");
  Window *w = make();
  ASSERT_NE(w, nullptr);
  setWindowState(w, getWindowState(w));  // the first show
  EXPECT_EQ(getStandInShownState(w), WINDOW_MAXIMISED);
  EXPECT_EQ(toggleWindowState(w), WINDOW_FULL_SCREEN);
  EXPECT_FALSE(getStandInShowsTitle(w));
  EXPECT_FALSE(getStandInShowsMenu(w));
  EXPECT_EQ(get("State"), "3");
  EXPECT_EQ(get("StateLast"), "2");
  // A maximise message while in full screen keeps full screen.
  sizeWindow(w, WINDOW_SIZE_MAXIMISED, 1920, 1080);
  EXPECT_EQ(w->state, WINDOW_FULL_SCREEN);
  EXPECT_EQ(toggleWindowState(w), WINDOW_MAXIMISED);
  EXPECT_TRUE(getStandInShowsTitle(w));
  EXPECT_TRUE(getStandInShowsMenu(w));
  EXPECT_EQ(get("State"), "2");
  destroyWindow(w);
}

TEST_F(StandInWindow, EscapeLeavesFullScreenEvenWhenTheSettingsSaidFullScreenTwice)
{
  set("State", "3");
  set("StateLast", "3");
  Window *w = make();
  ASSERT_NE(w, nullptr);
  setWindowState(w, getWindowState(w));
  EXPECT_EQ(w->state, WINDOW_FULL_SCREEN);
  EXPECT_EQ(toggleWindowState(w), WINDOW_NORMAL);
  EXPECT_TRUE(getStandInShowsTitle(w));
  destroyWindow(w);
}

TEST_F(StandInWindow, HiddenMenuAndTitleComeFromTheSettingsAndAreSavedOutsideFullScreen)
{
  set("HideMenu", "1");
  Window *w = make();
  ASSERT_NE(w, nullptr);
  setWindowState(w, getWindowState(w));
  EXPECT_FALSE(getStandInShowsMenu(w));
  EXPECT_TRUE(getStandInShowsTitle(w));
  showWindowTitle(w, 0);
  showWindowMenu(w, 1);
  EXPECT_FALSE(getStandInShowsTitle(w));
  EXPECT_TRUE(getStandInShowsMenu(w));
  saveWindowData(w);
  EXPECT_EQ(get("HideTitle"), "1");
  EXPECT_EQ(get("HideMenu"), "0");
  destroyWindow(w);
}

TEST_F(StandInWindow, MinimisingKeepsTheCanvasAndRestoringToTheSameSizeMakesNone)
{
  Window *w = make();
  ASSERT_NE(w, nullptr);
  Canvas *canvas = w->canvas;
  EXPECT_EQ(sizeWindow(w, WINDOW_SIZE_MINIMISED, 0, 0), 0);
  EXPECT_EQ(w->canvas, canvas);
  EXPECT_EQ(w->state, WINDOW_MINIMISED);
  EXPECT_EQ(sizeWindow(w, WINDOW_SIZE_RESTORED, canvas->width, canvas->height), 0);
  EXPECT_EQ(w->canvas, canvas);
  EXPECT_EQ(w->state, WINDOW_NORMAL);
  // A new size makes a new canvas, with a hit array when the old had one.
  ASSERT_EQ(addCanvasHitArray(w->canvas), 0);
  EXPECT_EQ(sizeWindow(w, WINDOW_SIZE_RESTORED, 300, 200), 0);
  ASSERT_NE(w->canvas, nullptr);
  EXPECT_EQ(w->canvas->width, 300);
  EXPECT_EQ(w->canvas->height, 200);
  EXPECT_NE(w->canvas->hits, nullptr);
  destroyWindow(w);
}

TEST_F(StandInWindow, PlacementSurvivesARestartAndAdjustingTheCanvasMustFitTheScreen)
{
  set("Left", "300");
  set("Top", "200");
  set("Width", "1000");
  set("Depth", "700");
  Window *w = make();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->canvas->width, 1000);
  EXPECT_EQ(adjustWindowCanvas(w, 1200, 800), 0);
  EXPECT_EQ(w->canvas->width, 1200);
  EXPECT_EQ(w->canvas->height, 800);
  EXPECT_EQ(adjustWindowCanvas(w, 1700, 800), -1);  // 300 + 1700 > 1920
  EXPECT_EQ(adjustWindowCanvas(w, 0, 800), -1);
  destroyWindow(w);
  Window *again = make();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->canvas->width, 1200);
  EXPECT_EQ(again->canvas->height, 800);
  destroyWindow(again);
}

TEST_F(StandInWindow, TitlePostsAndTheViewItShows)
{
  Window *w = make();
  ASSERT_NE(w, nullptr);
  setWindowTitle(w, "Globe");
  EXPECT_STREQ(getStandInCaption(w), "Orbelund - Globe");
  setWindowTitle(w, NULL);
  EXPECT_STREQ(getStandInCaption(w), "Orbelund - [NULL]");
  EXPECT_EQ(postWindowMessage(w, WINDOW_MSG_COMMAND, 963, 0), 0);
  StandInPost post;
  ASSERT_EQ(takeStandInPost(w, &post), 1);
  EXPECT_EQ(post.first, 963u);
  EXPECT_EQ(takeStandInPost(w, &post), 0);
  EXPECT_EQ(getWindowFromHandle(getWindowHandle(w)), w);
  w->view = (MapView *)w;
  invalidateWindowView(w);
  EXPECT_EQ(getWindowView(w), nullptr);
  destroyWindow(w);
}
#endif

}  // namespace
