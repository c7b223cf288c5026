// The boxes as real dialogs (Windows builds, run under Wine): opened on a
// map view, driven through their controls, closed; and the shared maker's
// refusals.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>

#include "app/AppBase.h"
#include "app/Boxes.h"
#include "app/MapView.h"
#include "apptest.h"
#include "dialogtest.h"
#include "foundation/String.h"
#include "foundation/SysOrg.h"
#include "imaging/Canvas.h"
#include "imaging/Window.h"
#include "marks/Properties.h"
#include "marks/Sprite.h"
#include "marks/Waypt.h"
#include "support/testsupport.h"

namespace {

using apptest::TestApp;

void pump()
{
  dialogtest::pump(50);
}

using dialogtest::enabled;
using dialogtest::text;

BOOL CALLBACK countWindow(HWND, LPARAM count)
{
  ++*(int *)count;
  return TRUE;
}

int threadWindows()
{
  int n = 0;
  EnumThreadWindows(GetCurrentThreadId(), countWindow, (LPARAM)&n);
  return n;
}

std::string clipboard()
{
  std::string s;
  if (!OpenClipboard(NULL)) return s;
  HANDLE h = GetClipboardData(CF_TEXT);
  if (h) {
    const char *p = (const char *)GlobalLock(h);
    if (p) s = p;
    GlobalUnlock(h);
  }
  CloseClipboard();
  return s;
}

// The clipboard's text as 16-bit text, as other programs paste it.
std::u16string clipboardWide()
{
  std::u16string s;
  if (!OpenClipboard(NULL)) return s;
  HANDLE h = GetClipboardData(CF_UNICODETEXT);
  const char16_t *p = h ? (const char16_t *)GlobalLock(h) : NULL;
  if (p) s = p;
  if (h) GlobalUnlock(h);
  CloseClipboard();
  return s;
}

using dialogtest::pumpAsTheProgram;

// Escape pressed in a control of the box, as the user's key arrives.
void pressEscape(SysOrg *sysorg, HWND control)
{
  PostMessageA(control, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
  PostMessageA(control, WM_KEYUP, VK_ESCAPE, 0xC0010001);
  pumpAsTheProgram(sysorg);
}

void putClipboard(const std::string &text)
{
  if (!OpenClipboard(NULL)) return;
  EmptyClipboard();
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
  if (block) {
    memcpy(GlobalLock(block), text.c_str(), text.size() + 1);
    GlobalUnlock(block);
    if (!SetClipboardData(CF_TEXT, block)) GlobalFree(block);
  }
  CloseClipboard();
}

struct Fixture : dialogtest::BoxFixture {
  explicit Fixture(const char *name) : BoxFixture(name, 50) {}
  HWND dialog(int type)
  {
    Dialog *d = findSysOrgDialog(sysorg, type);
    return d ? d->window : NULL;
  }
};

}  // namespace

TEST(BoxesWindows, GotoParsesLeavesWaypointAndCloses)
{
  Fixture f("BoxGoto");
  ASSERT_TRUE(f.view && f.sysorg);
  ASSERT_NE(nullptr, makeGotoBox(f.t.app, f.view));
  EXPECT_EQ(nullptr, makeGotoBox(f.t.app, f.view));  // one at a time
  HWND d = f.dialog(DIALOG_GOTO);
  ASSERT_NE((HWND)NULL, d);
  EXPECT_EQ("Please enter or modify Location coordinates", text(d, 11));
  EXPECT_EQ(0, enabled(d, 91));
  char examples[GOTO_EXAMPLES_SIZE];
  EXPECT_EQ(formatGotoExamples(examples, sizeof examples), text(d, 23));

  SetDlgItemTextA(d, 22, "43.5");
  EXPECT_EQ("Good latitude; please add a valid longitude", text(d, 12));
  EXPECT_EQ(0, enabled(d, 91));
  // Longer than the edit hands back: refused, not cut into a good position.
  std::string longText = "43.5 -3.6" + std::string(300, ' ') + "x";
  SetDlgItemTextA(d, 22, longText.c_str());
  EXPECT_EQ(0, enabled(d, 91));
  EXPECT_EQ("Please shorten the text", text(d, 12));

  // Degree signs as a Western edit box takes them; kept as the characters.
  SetDlgItemTextA(d, 22, "N43\xBA" "30'00\" W3\xBA" "36'00\"");
  EXPECT_EQ(1, enabled(d, 91));
  EXPECT_EQ("Good coordinates: press Enter or click Done to go there;", text(d, 11));
  EXPECT_EQ(f.t.get("AppBase", "GotoLast"), "N43\xC2\xBA" "30'00\" W3\xC2\xBA" "36'00\"");
  // A repaint leaves the caret where the user put it.
  SendDlgItemMessageA(d, 22, EM_SETSEL, 2, 2);
  RedrawWindow(d, NULL, NULL, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  pump();
  DWORD from = 0, to = 0;
  SendDlgItemMessageA(d, 22, EM_GETSEL, (WPARAM)&from, (LPARAM)&to);
  EXPECT_EQ(2u, from);
  EXPECT_EQ(2u, to);
  SetDlgItemTextA(d, 32, "   ");
  EXPECT_EQ("Add a name to create a Waypoint when Done", text(d, 13));
  SetDlgItemTextA(d, 32, "Camp");
  EXPECT_EQ("This name will be used to create a Waypoint when Done", text(d, 13));

  int before = f.t.app->counts[APP_COUNT_WAYPOINT];
  SendMessageA(d, WM_COMMAND, 91, 0);
  pump();
  EXPECT_NEAR(43.5, f.view->lat, 1e-6);
  EXPECT_NEAR(-3.6, f.view->lon, 1e-6);
  EXPECT_EQ(before + 1, f.t.app->counts[APP_COUNT_WAYPOINT]);
  EXPECT_FALSE(isSysOrgDialog(f.sysorg, DIALOG_GOTO));
  EXPECT_FALSE(IsWindow(d));

  // Reopened: the last good position is parsed and Done enabled, its text
  // selected, so that what is typed replaces it.
  ASSERT_NE(nullptr, makeGotoBox(f.t.app, f.view));
  d = f.dialog(DIALOG_GOTO);
  EXPECT_EQ(1, enabled(d, 91));
  EXPECT_EQ(u"N43\u00ba" "30'00\" W3\u00ba" "36'00\"", dialogtest::wideText(d, 22));
  pump();
  HWND edit = GetDlgItem(d, 22);
  DWORD start = 1, end = 0;
  SendMessageA(edit, EM_GETSEL, (WPARAM)&start, (LPARAM)&end);
  EXPECT_EQ(0u, start);
  EXPECT_EQ((DWORD)GetWindowTextLengthA(edit), end);
  SendMessageA(edit, WM_CHAR, '1', 1);
  EXPECT_EQ("1", text(d, 22));
  // Escape cancels.
  pressEscape(f.sysorg, edit);
  EXPECT_FALSE(isSysOrgDialog(f.sysorg, DIALOG_GOTO));
  EXPECT_FALSE(IsWindow(d));
  ASSERT_NE(nullptr, makeGotoBox(f.t.app, f.view));
  d = f.dialog(DIALOG_GOTO);
  SendMessageA(d, WM_COMMAND, 92, 0);
  pump();
  EXPECT_FALSE(isSysOrgDialog(f.sysorg, DIALOG_GOTO));
}

// The waypoint's name is the characters typed: Western ones as a Western
// edit box takes them (never bytes read as other characters), and any other
// script as the keyboard gives it.
TEST(BoxesWindows, GotoNameIsTheCharactersTyped)
{
  if (GetACP() != 1252) ORB_SKIP() << "the system's code page is " << GetACP() << ", not 1252";
  struct Case {
    const char *typed1252;     // set through the 8-bit call, or NULL
    const char16_t *keys;      // typed as characters, or NULL
    const char *name;          // the new waypoint's name
  } cases[] = {
      {"\xAB" "CAF\xC9\xBB", NULL, "\xC2\xAB" "CAF\xC3\x89\xC2\xBB"},
      {"Stra\xDF\xB7" "2 \x80", NULL, "Stra\xC3\x9F\xC2\xB7" "2 \xE2\x82\xAC"},
      {NULL, u"\u041a\u0430\u0440\u0442\u0430 \u0161\u0111\u010d", "\xD0\x9A\xD0\xB0\xD1\x80\xD1\x82\xD0\xB0 \xC5\xA1\xC4\x91\xC4\x8D"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f("BoxGotoName");
    ASSERT_TRUE(f.view && f.sysorg);
    ASSERT_NE(nullptr, makeGotoBox(f.t.app, f.view));
    HWND d = f.dialog(DIALOG_GOTO);
    ASSERT_NE((HWND)NULL, d);
    // Windows hands an 8-bit window its typed characters in the code page's
    // form (others become '?'), and an 8-bit dialog's edits are 8-bit
    // windows: the box is a dialog of 16-bit text.
    EXPECT_TRUE(IsWindowUnicode(d));
    SetDlgItemTextA(d, 22, "43.5 -3.6");
    if (c.typed1252) SetDlgItemTextA(d, 32, c.typed1252);
    if (c.keys) dialogtest::typeCharacters(f.sysorg, GetDlgItem(d, 32), c.keys);
    EXPECT_EQ("This name will be used to create a Waypoint when Done", text(d, 13));
    SendMessageA(d, WM_COMMAND, 91, 0);
    pump();
    Sprite *made = NULL;
    for (Sprite *s = f.t.app->markFirst; s; s = s->next)
      if (s->type == SPRITE_WAYPOINT) made = s;
    ASSERT_NE(nullptr, made);
    const String *name = getSpriteProperties(made)->name;
    EXPECT_EQ(std::string(name ? name->text : "(none)"), c.name);
  }
}

// A pasted location is taken whole: cut to what the parser takes, this
// text would become a good position (its trailing "x" dropped).
TEST(BoxesWindows, GotoTakesAPasteWholeOrRefusesIt)
{
  Fixture f("BoxGotoPaste");
  ASSERT_TRUE(f.view && f.sysorg);
  ASSERT_NE(nullptr, makeGotoBox(f.t.app, f.view));
  HWND d = f.dialog(DIALOG_GOTO);
  ASSERT_NE((HWND)NULL, d);
  HWND edit = GetDlgItem(d, 22);
  std::string pasted = "43.5 -3.6" + std::string(300, ' ') + "x";
  putClipboard(pasted);
  SetFocus(edit);
  SendMessageA(edit, WM_PASTE, 0, 0);
  EXPECT_EQ((int)pasted.size(), GetWindowTextLengthA(edit));
  EXPECT_EQ("Please shorten the text", text(d, 12));
  EXPECT_EQ(0, enabled(d, 91));
  // A paste that fits is parsed as usual.
  SetDlgItemTextA(d, 22, "");
  putClipboard("43.5 -3.6");
  SendMessageA(edit, WM_PASTE, 0, 0);
  EXPECT_EQ(1, enabled(d, 91));
  SendMessageA(d, WM_COMMAND, 92, 0);
  pump();
}

// A box that cannot be listed is destroyed again: no hidden dialog stays
// behind without its record.
TEST(BoxesWindows, UnlistedBoxLeavesNoWindow)
{
  Fixture f("BoxUnlisted");
  ASSERT_TRUE(f.view && f.sysorg);
  f.t.app->sysorg = NULL;  // the listing fails
  int before = threadWindows();
  EXPECT_EQ(nullptr, makeGotoBox(f.t.app, f.view));
  EXPECT_EQ(nullptr, makeRatiBox(f.t.app, f.view->window));
  EXPECT_EQ(nullptr, makeTranspaBox(f.t.app, f.view));
  pump();
  EXPECT_EQ(before, threadWindows());
  f.t.app->sysorg = f.sysorg;
}

TEST(BoxesWindows, RatioEnteredStoredAndButtons)
{
  Fixture f("BoxRati");
  ASSERT_TRUE(f.view && f.sysorg);
  ASSERT_NE(nullptr, makeRatiBox(f.t.app, f.view->window));
  EXPECT_EQ(nullptr, makeRatiBox(f.t.app, f.view->window));
  HWND d = f.dialog(DIALOG_RATI);
  ASSERT_NE((HWND)NULL, d);
  EXPECT_EQ("", text(d, 22));
  EXPECT_EQ(0, enabled(d, 82));
  EXPECT_EQ(0, enabled(d, 84));
  EXPECT_EQ(1, enabled(d, 83));
  // Nothing typed yet: the prompt, no error.
  EXPECT_EQ("Please enter new view aspect ratio values, as required", text(d, 12));

  // A shape the window cannot take is refused here, not by a silent Apply.
  SetDlgItemTextA(d, 22, "1001");
  SetDlgItemTextA(d, 32, "1");
  EXPECT_EQ("X : Y must lie between 1 : 1000 and 1000 : 1", text(d, 12));
  EXPECT_EQ(0, enabled(d, 82));
  EXPECT_EQ(0, enabled(d, 84));
  EXPECT_EQ("", f.t.get("AppBase", "RatioX"));
  SetDlgItemTextA(d, 32, "");

  SetDlgItemTextA(d, 22, "2.5");
  EXPECT_EQ("X value must be a positive whole number up to 32767", text(d, 12));
  SetDlgItemTextA(d, 22, "inf");
  EXPECT_EQ("X value is not a number", text(d, 12));
  SetDlgItemTextA(d, 22, "16");
  SetDlgItemTextA(d, 32, "9");
  EXPECT_EQ("X and Y values are both good", text(d, 12));
  EXPECT_EQ("16", f.t.get("AppBase", "RatioX"));
  EXPECT_EQ("9", f.t.get("AppBase", "RatioY"));
  EXPECT_EQ(1, enabled(d, 82));
  EXPECT_EQ(0, enabled(d, 83));

  SendMessageA(d, WM_COMMAND, 41, 0);  // swap
  EXPECT_EQ("9", text(d, 22));
  EXPECT_EQ("16", text(d, 32));
  // Escape closes the box without applying.
  Canvas *c = f.view->window->canvas;
  int width = c->width, height = c->height;
  pressEscape(f.sysorg, GetDlgItem(d, 22));
  EXPECT_FALSE(isSysOrgDialog(f.sysorg, DIALOG_RATI));
  EXPECT_EQ(width, f.view->window->canvas->width);
  EXPECT_EQ(height, f.view->window->canvas->height);
}

// Apply resizes the map window to the exact ratio, so "Save view" is offered.
TEST(BoxesWindows, RatioAppliedExactlyOffersSave)
{
  Fixture f("BoxRatiApply");
  ASSERT_TRUE(f.view && f.sysorg);
  ASSERT_NE(nullptr, makeRatiBox(f.t.app, f.view->window));
  HWND d = f.dialog(DIALOG_RATI);
  ASSERT_NE((HWND)NULL, d);
  SetDlgItemTextA(d, 22, "16");
  SetDlgItemTextA(d, 32, "9");
  ASSERT_EQ(1, enabled(d, 82));
  SendMessageA(d, WM_COMMAND, 82, 0);
  pump();
  Canvas *c = f.view->window->canvas;
  ASSERT_NE(nullptr, c);
  EXPECT_EQ((int64_t)c->width * 9, (int64_t)c->height * 16) << c->width << "x" << c->height;
  EXPECT_EQ(1, enabled(d, 83));
  EXPECT_EQ(0, enabled(d, 82));
  EXPECT_NE(std::string::npos, text(d, 11).find("16")) << text(d, 11);
  SendMessageA(d, WM_CLOSE, 0, 0);
  pump();
}

TEST(BoxesWindows, TransparencySlidersStepResetAndReleasePointer)
{
  Fixture f("BoxTranspa");
  ASSERT_TRUE(f.view && f.sysorg);
  f.view->opacityMap[0] = 92;
  ASSERT_NE(nullptr, makeTranspaBox(f.t.app, f.view));
  HWND d = f.dialog(DIALOG_TRANSPA);
  ASSERT_NE((HWND)NULL, d);
  EXPECT_EQ((HWND)NULL, GetDlgItem(d, 32));  // base map only: three sliders
  HWND bar = GetDlgItem(d, 22);
  ASSERT_NE((HWND)NULL, bar);
  EXPECT_EQ(8, GetScrollPos(bar, SB_CTL));
  EXPECT_EQ("8%", text(d, 23));

  RECT screen, clip;
  GetClipCursor(&screen);
  SendMessageA(d, WM_HSCROLL, SB_LINELEFT, (LPARAM)bar);
  EXPECT_EQ(95u, f.view->opacityMap[0]);
  EXPECT_EQ("5%", text(d, 23));
  SendMessageA(d, WM_HSCROLL, SB_LINELEFT, (LPARAM)bar);
  SendMessageA(d, WM_HSCROLL, SB_LINELEFT, (LPARAM)bar);
  EXPECT_EQ(100u, f.view->opacityMap[0]);
  EXPECT_EQ("0%", text(d, 23));
  SendMessageA(d, WM_HSCROLL, SB_PAGERIGHT, (LPARAM)bar);
  EXPECT_EQ(100u, f.view->opacityMap[0]);
  SendMessageA(d, WM_HSCROLL, SB_ENDSCROLL, (LPARAM)bar);
  GetClipCursor(&clip);
  EXPECT_TRUE(EqualRect(&screen, &clip));

  // The "+" and "-" keys of the map window move the slider with them.
  ASSERT_NE(nullptr, f.view->maps[0]);
  HWND map = getWindowHandle(f.view->window);
  SendMessageA(map, WM_CHAR, '-', 1);
  EXPECT_EQ(95u, f.view->opacityMap[0]);
  EXPECT_EQ(5, GetScrollPos(bar, SB_CTL));
  EXPECT_EQ("5%", text(d, 23));
  SendMessageA(map, WM_CHAR, '+', 1);
  EXPECT_EQ(0, GetScrollPos(bar, SB_CTL));
  EXPECT_EQ("0%", text(d, 23));

  f.view->opacityMap[1] = 7;  // no slider for it, still reset
  SendMessageA(d, WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, 60), (LPARAM)bar);
  EXPECT_EQ(40u, f.view->opacityMap[0]);
  SendMessageA(d, WM_COMMAND, 91, 0);
  EXPECT_EQ(100u, f.view->opacityMap[0]);
  EXPECT_EQ(50u, f.view->opacityMap[1]);
  EXPECT_EQ(80, f.view->opacityStatus);
  // The pointer is released when the box closes mid-drag too.
  SendMessageA(d, WM_HSCROLL, SB_LINERIGHT, (LPARAM)bar);
  SendMessageA(d, WM_COMMAND, 92, 0);
  pump();
  GetClipCursor(&clip);
  EXPECT_TRUE(EqualRect(&screen, &clip));
  EXPECT_FALSE(isSysOrgDialog(f.sysorg, DIALOG_TRANSPA));
  // Escape closes it too, keeping the opacities set.
  ASSERT_NE(nullptr, makeTranspaBox(f.t.app, f.view));
  d = f.dialog(DIALOG_TRANSPA);
  SendMessageA(d, WM_HSCROLL, SB_LINERIGHT, (LPARAM)GetDlgItem(d, 22));
  SendMessageA(d, WM_HSCROLL, SB_ENDSCROLL, (LPARAM)GetDlgItem(d, 22));
  pressEscape(f.sysorg, GetDlgItem(d, 92));
  EXPECT_FALSE(isSysOrgDialog(f.sysorg, DIALOG_TRANSPA));
  EXPECT_EQ(90u, f.view->opacityMap[0]);
}

// The box of a map window the user minimised went with it; asking for it
// (from another map window, say) brings the window back with its box, and
// the box takes the next key: none goes to a box nobody sees.
TEST(BoxesWindows, AskingForTheBoxOfAMinimisedWindowShowsBoth)
{
  Fixture f("BoxMinimised");
  ASSERT_TRUE(f.view && f.sysorg);
  ASSERT_NE(nullptr, makeTranspaBox(f.t.app, f.view));
  HWND d = f.dialog(DIALOG_TRANSPA);
  HWND map = getWindowHandle(f.view->window);
  ASSERT_TRUE(d && map);
  SetForegroundWindow(map);
  pump();
  // As the window's minimise button does.
  SendMessageA(map, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  pump();
  ASSERT_TRUE(IsIconic(map));
  ASSERT_FALSE(IsWindowVisible(d));

  EXPECT_EQ(1, raiseBox(f.t.app, DIALOG_TRANSPA));
  pump();
  EXPECT_FALSE(IsIconic(map));
  EXPECT_EQ(WINDOW_NORMAL, getWindowState(f.view->window));
  EXPECT_TRUE(IsWindowVisible(d));
  EXPECT_EQ(d, GetActiveWindow());
  pressEscape(f.sysorg, GetFocus());
  EXPECT_FALSE(isSysOrgDialog(f.sysorg, DIALOG_TRANSPA));
}

TEST(BoxesWindows, StatisticsOfWaypointCopiedOnClickOnly)
{
  Fixture f("BoxStat");
  ASSERT_TRUE(f.view && f.sysorg);
  f.t.app->DegreesDec = 6;
  Sprite *mark = addAppSprite(f.t.app, SPRITE_WAYPOINT);
  ASSERT_NE(nullptr, mark);
  Waypt *w = castWaypt(mark);
  setWayptLatLon(w, LatLon{12.345678, -98.765432});
  ASSERT_NE(nullptr, makeStatisticsBox(f.t.app, f.view, mark, NULL));
  EXPECT_EQ(nullptr, makeStatisticsBox(f.t.app, f.view, mark, NULL));
  HWND d = f.dialog(DIALOG_STATISTICS);
  ASSERT_NE((HWND)NULL, d);
  EXPECT_EQ("12.345678 -98.765432", text(d, 27));
  EXPECT_EQ("[unknown]", text(d, 31));
  EXPECT_EQ("[unknown]", text(d, 33));
  char caption[100];
  GetWindowTextA(d, caption, sizeof caption);
  EXPECT_NE(std::string::npos, std::string(caption).find("details")) << caption;

  OpenClipboard(NULL);
  EmptyClipboard();
  CloseClipboard();
  // A text's own notification copies nothing.
  SendMessageA(d, WM_COMMAND, MAKEWPARAM(26, EN_SETFOCUS), (LPARAM)GetDlgItem(d, 27));
  EXPECT_EQ("", clipboard());
  SendMessageA(d, WM_COMMAND, MAKEWPARAM(26, BN_CLICKED), (LPARAM)GetDlgItem(d, 26));
  EXPECT_EQ("12.345678 -98.765432", clipboard());
  SendMessageA(d, WM_COMMAND, 999, 0);
  pump();
  EXPECT_FALSE(isSysOrgDialog(f.sysorg, DIALOG_STATISTICS));
}

// A line is shown and copied whole however long, a name in any script as
// its characters, and Escape closes the box.
TEST(BoxesWindows, StatisticsLineShownAndCopiedWhole)
{
  std::string longName;
  for (int i = 0; longName.size() < 700; i++) longName += "Camp " + std::to_string(i) + " ";
  struct Case {
    std::string name;
    std::u16string shown;
  } cases[] = {
      {longName, std::u16string(longName.begin(), longName.end())},
      {"\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 \xE2\x82\xAC \xD7\xA2\xD7\x91",
       u"\u041c\u043e\u0441\u043a\u0432\u0430 \u20ac \u05e2\u05d1"},
  };
  for (const Case &c : cases) {
    Fixture f("BoxStatLong");
    ASSERT_TRUE(f.view && f.sysorg);
    Sprite *mark = addAppSprite(f.t.app, SPRITE_WAYPOINT);
    ASSERT_NE(nullptr, mark);
    Waypt *w = castWaypt(mark);
    setWayptLatLon(w, LatLon{1, 2});
    freeString(w->properties->name);
    w->properties->name = makeStringc(c.name.c_str());
    ASSERT_NE(nullptr, makeStatisticsBox(f.t.app, f.view, mark, NULL));
    HWND d = f.dialog(DIALOG_STATISTICS);
    ASSERT_NE((HWND)NULL, d);
    ASSERT_EQ(c.shown, dialogtest::wideText(d, 11));
    OpenClipboard(NULL);
    EmptyClipboard();
    CloseClipboard();
    SendMessageA(d, WM_COMMAND, MAKEWPARAM(10, BN_CLICKED), (LPARAM)GetDlgItem(d, 10));
    EXPECT_EQ(c.shown, clipboardWide());
    pressEscape(f.sysorg, GetDlgItem(d, 999));
    EXPECT_FALSE(isSysOrgDialog(f.sysorg, DIALOG_STATISTICS));
  }
}
#endif
