// The properties box as a real dialog (Windows builds, run under Wine):
// opened by the map window's commands on each kind of mark, edited through
// its controls, reset, done and closed; and closed when its mark is dropped.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "app/AppBase.h"
#include "app/AppMarks.h"
#include "app/MapCommands.h"
#include "app/MapView.h"
#include "app/PropertiesBox.h"
#include "apptest.h"
#include "dialogtest.h"
#include "foundation/String.h"
#include "foundation/SysOrg.h"
#include "imaging/Image.h"
#include "imaging/ImageCodec.h"
#include "imaging/Selector.h"
#include "maps/MapDisk.h"
#include "marks/Area.h"
#include "marks/Marker.h"
#include "marks/Properties.h"
#include "marks/Route.h"
#include "marks/Sprite.h"
#include "marks/Waypt.h"

namespace {

using apptest::TestApp;

using dialogtest::enabled;
using dialogtest::pump;
using dialogtest::text;

std::string value(const String *s)
{
  return s ? s->text : "(null)";
}

void click(HWND dialog, int id)
{
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dialog, id));
}

void scroll(HWND dialog, int bar, int code, int thumb = 0)
{
  SendMessageA(dialog, WM_HSCROLL, MAKEWPARAM(code, thumb), (LPARAM)GetDlgItem(dialog, bar));
}

struct Fixture : dialogtest::BoxFixture {
  using BoxFixture::BoxFixture;
  // Opens the box on the active mark with the map window's command.
  HWND open(Sprite *mark, Waypt *point, int command)
  {
    setAppSpriteActive(t.app, mark, point);
    runMapCommand(view, command, 0);
    Dialog *d = findSysOrgDialog(sysorg, DIALOG_PROPERTIES);
    return d ? d->window : NULL;
  }
};

std::string caption(HWND dialog)
{
  char buffer[200] = "";
  GetWindowTextA(dialog, buffer, sizeof buffer);
  return buffer;
}

}  // namespace

TEST(PropertiesBoxWindows, WaypointEditedResetAndDone)
{
  Fixture f("PropWaypt");
  ASSERT_TRUE(f.view && f.sysorg);
  Sprite *mark = addAppSprite(f.t.app, SPRITE_WAYPOINT);
  ASSERT_NE(nullptr, mark);
  Properties *p = castWaypt(mark)->properties;
  p->name = makeStringc("Camp");
  p->desc = makeStringc(" as read, blanks kept ");
  p->linkHref = makeStringc("https://example.org/");
  HWND d = f.open(mark, NULL, 286);
  ASSERT_NE((HWND)NULL, d);
  Properties **slot = getPropertiesSlot(mark);
  EXPECT_EQ(nullptr, makePropertiesBox(f.t.app, f.view, slot));  // one at a time

  EXPECT_EQ("Orbelund - Waypoint properties", caption(d));
  EXPECT_EQ("Waypoint", text(d, 11));
  EXPECT_EQ("Camp", text(d, 21));
  EXPECT_EQ("https://example.org/", text(d, 35));
  // The default colour is resolved and shown; filling the controls is no edit.
  EXPECT_EQ((uint32_t)WAYPT_COLOUR, p->colour);
  EXPECT_EQ(0, p->changed);
  EXPECT_EQ(0, p->unsaved);
  EXPECT_EQ("Camp", value(p->name));
  EXPECT_EQ(" as read, blanks kept ", value(p->desc));
  EXPECT_EQ(0, enabled(d, 102));
  EXPECT_EQ(1, enabled(d, 36));
  EXPECT_EQ("0%", text(d, 32));

  SetDlgItemTextA(d, 21, "  Base camp ");
  EXPECT_EQ("Base camp", value(p->name));
  EXPECT_EQ(1, p->changed);
  EXPECT_EQ(1, p->unsaved);
  EXPECT_EQ(1, enabled(d, 102));
  SetDlgItemTextA(d, 23, "by the lake");
  EXPECT_EQ("by the lake", value(p->desc));
  SetDlgItemTextA(d, 35, "example.org/x");
  EXPECT_EQ("http://example.org/x", value(p->linkHref));
  SetDlgItemTextA(d, 35, "mailto:me@example.org");
  EXPECT_EQ("mailto:me@example.org", value(p->linkHref));
  SetDlgItemTextA(d, 35, "  ");
  EXPECT_EQ(nullptr, p->linkHref);  // an emptied link is no link
  EXPECT_EQ(0, enabled(d, 36));

  scroll(d, 31, SB_LINERIGHT);
  scroll(d, 31, SB_LINERIGHT);
  EXPECT_EQ("10%", text(d, 32));
  EXPECT_EQ(10, getColourTransparency(p->colour));
  EXPECT_EQ((uint32_t)WAYPT_COLOUR, p->colour & 0xFFFFFFu);
  scroll(d, 31, SB_ENDSCROLL);

  // Reset: what the box edits comes back, and counts as an edit.
  p->changed = p->unsaved = 0;
  click(d, 102);
  EXPECT_EQ("Camp", value(p->name));
  EXPECT_EQ(" as read, blanks kept ", value(p->desc));
  EXPECT_EQ("https://example.org/", value(p->linkHref));
  EXPECT_EQ((uint32_t)WAYPT_COLOUR, p->colour);
  EXPECT_EQ("Camp", text(d, 21));
  EXPECT_EQ("0%", text(d, 32));
  EXPECT_EQ(0, enabled(d, 102));
  EXPECT_EQ(1, p->changed);
  EXPECT_EQ(1, p->unsaved);
  EXPECT_EQ(p, *slot);  // the mark keeps its own record

  // The pointer over the box highlights the mark; closing clears it.
  SendMessageA(d, WM_MOUSEMOVE, 0, 0);
  EXPECT_EQ(mark, f.t.app->activeMark);
  p->changed = p->unsaved = 0;
  click(d, 101);
  pump();
  EXPECT_FALSE(IsWindow(d));
  EXPECT_FALSE(isSysOrgDialog(f.sysorg, DIALOG_PROPERTIES));
  EXPECT_EQ(1, p->changed);  // Done counts as an edit
  EXPECT_EQ(nullptr, f.t.app->activeMark);
}

// Names in any script show as their characters; what is typed is kept as
// the characters typed: Western ones as a Western edit box takes them (so
// "CAFE" with an acute and guillemets is never saved as other characters),
// and any script as the keyboard gives it.
TEST(PropertiesBoxWindows, TextShownAndTypedAsItsCharacters)
{
  Fixture f("PropText");
  ASSERT_TRUE(f.view && f.sysorg);
  Sprite *mark = addAppSprite(f.t.app, SPRITE_WAYPOINT);
  ASSERT_NE(nullptr, mark);
  Properties *p = castWaypt(mark)->properties;
  p->name = makeStringc("\xD0\x9A\xD0\xB8\xD1\x80\xD0\xB8\xD0\xBB\xD0\xBB\xD0\xB8\xD1\x86\xD0\xB0 \xE2\x82\xAC");
  p->desc = makeStringc("\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1 \xC5\xA1\xC4\x91\xC4\x8D\xC4\x87\xC5\xBE");
  p->linkText = makeStringc("\xD7\xA2\xD7\x91\xD7\xA8\xD7\x99\xD7\xAA \xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A");
  HWND d = f.open(mark, NULL, 286);
  ASSERT_NE((HWND)NULL, d);
  EXPECT_EQ(u"\u041a\u0438\u0440\u0438\u043b\u043b\u0438\u0446\u0430 \u20ac", dialogtest::wideText(d, 21));
  EXPECT_EQ(u"\u0395\u03bb\u03bb\u03ac\u03b4\u03b1 \u0161\u0111\u010d\u0107\u017e", dialogtest::wideText(d, 23));
  EXPECT_EQ(u"\u05e2\u05d1\u05e8\u05d9\u05ea \u0639\u0631\u0628\u064a", dialogtest::wideText(d, 39));
  EXPECT_EQ(0, p->changed);  // shown, not edited
  // Windows hands an 8-bit window its typed characters in the code page's
  // form (others become '?'), and an 8-bit dialog's edits are 8-bit windows:
  // the box is a dialog of 16-bit text.
  EXPECT_TRUE(IsWindowUnicode(d));

  if (GetACP() == 1252) {
    struct Case {
      int id;
      const char *typed1252;
      const char *kept;
    } cases[] = {
        {21, "\xAB" "CAF\xC9\xBB", "\xC2\xAB" "CAF\xC3\x89\xC2\xBB"},
        {21, "Stra\xDF\xB7" "2", "Stra\xC3\x9F\xC2\xB7" "2"},
        {21, "\xC4\xB0", "\xC3\x84\xC2\xB0"},
        {23, "\x80 \x96 \x93q\x94", "\xE2\x82\xAC \xE2\x80\x93 \xE2\x80\x9Cq\xE2\x80\x9D"},
    };
    for (const Case &c : cases) {
      SetDlgItemTextA(d, c.id, c.typed1252);
      EXPECT_EQ(c.kept, value(c.id == 21 ? p->name : p->desc)) << c.typed1252;
    }
  }
  SetDlgItemTextA(d, 21, "");
  dialogtest::typeCharacters(f.sysorg, GetDlgItem(d, 21), u"\u041c\u043e\u0441\u043a\u0432\u0430 \u00e9");
  EXPECT_EQ("\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 \xC3\xA9", value(p->name));
  EXPECT_EQ(1, p->changed);
  SendMessageA(d, WM_CLOSE, 0, 0);
  pump();
}

// Clearing the icon gives the point its default colour: the slider follows
// (the default colour draws opaque) and steps from there.
TEST(PropertiesBoxWindows, ClearedIconSliderAgreesWithColour)
{
  Fixture f("PropClearIcon");
  ASSERT_TRUE(f.view && f.sysorg);
  Sprite *mark = addAppSprite(f.t.app, SPRITE_WAYPOINT);
  ASSERT_NE(nullptr, mark);
  Properties *p = getSpriteProperties(mark);
  p->iconName = makeStringc("no-such-icon");
  p->colour = 0x66123456u;  // 40% transparent
  HWND d = f.open(mark, NULL, 286);
  ASSERT_NE((HWND)NULL, d);
  EXPECT_EQ("no-such-icon", text(d, 45));
  EXPECT_EQ("40%", text(d, 32));
  EXPECT_EQ(0x66123456u, p->colour);  // a stored colour is kept as it is
  click(d, 44);
  EXPECT_EQ(nullptr, p->iconName);
  EXPECT_EQ(MARK_DEFAULT_COLOUR, p->colour);
  EXPECT_EQ("", text(d, 45));
  EXPECT_EQ("0%", text(d, 32));
  EXPECT_EQ(0, GetScrollPos(GetDlgItem(d, 31), SB_CTL));
  scroll(d, 31, SB_LINERIGHT);
  EXPECT_EQ("5%", text(d, 32));
  EXPECT_EQ((uint32_t)WAYPT_COLOUR, p->colour & 0xFFFFFFu);
  EXPECT_EQ(5, getColourTransparency(p->colour));
  SendMessageA(d, WM_CLOSE, 0, 0);
  pump();
}

TEST(PropertiesBoxWindows, CloseBoxIsNoEditAndTrackOpens)
{
  Fixture f("PropTrack");
  ASSERT_TRUE(f.view && f.sysorg);
  Sprite *mark = addAppSprite(f.t.app, SPRITE_TRACK);
  ASSERT_NE(nullptr, mark);
  Properties *p = getSpriteProperties(mark);
  HWND d = f.open(mark, NULL, 275);
  ASSERT_NE((HWND)NULL, d);
  EXPECT_EQ("Track", text(d, 11));
  EXPECT_EQ((HWND)NULL, GetDlgItem(d, 41));  // no icon row
  SendMessageA(d, WM_CLOSE, 0, 0);
  pump();
  EXPECT_FALSE(IsWindow(d));
  EXPECT_EQ(0, p->changed);
}

TEST(PropertiesBoxWindows, RoutePointEditsMarkTheRouteAndDropCloses)
{
  Fixture f("PropRoutePoint");
  ASSERT_TRUE(f.view && f.sysorg);
  Sprite *mark = addAppSprite(f.t.app, SPRITE_ROUTE);
  Route *route = castRoute(mark);
  ASSERT_NE(nullptr, route);
  Waypt *a = addRouteWaypt(route, LatLon{10, 10});
  Waypt *b = addRouteWaypt(route, LatLon{10, 11});
  addRouteWaypt(route, LatLon{11, 11});
  addRouteWaypt(route, LatLon{11, 12});  // two stay when a and b are dropped
  ASSERT_TRUE(a && b);
  route->properties->changed = route->properties->unsaved = 0;
  b->properties->changed = b->properties->unsaved = 0;

  HWND d = f.open(mark, b, 236);
  ASSERT_NE((HWND)NULL, d);
  EXPECT_EQ("Route waypoint", text(d, 11));
  EXPECT_EQ("Orbelund - Route waypoint properties", caption(d));
  EXPECT_EQ((uint32_t)ROUTE_COLOUR, b->properties->colour);
  EXPECT_EQ(0, route->properties->changed);
  SetDlgItemTextA(d, 21, "Ford");
  EXPECT_EQ("Ford", value(b->properties->name));
  EXPECT_EQ(1, b->properties->unsaved);
  EXPECT_EQ(1, route->properties->changed);
  EXPECT_EQ(1, route->properties->unsaved);

  // Another point dropped: the box stays; its own point dropped: it closes
  // before the point is freed.
  dropRouteWaypt(route, a);
  EXPECT_TRUE(IsWindow(d));
  dropRouteWaypt(route, b);
  EXPECT_FALSE(IsWindow(d));
  EXPECT_FALSE(isSysOrgDialog(f.sysorg, DIALOG_PROPERTIES));

  // The route itself, from its own command, and then the whole route dropped.
  d = f.open(mark, NULL, 236);
  ASSERT_NE((HWND)NULL, d);
  EXPECT_EQ("Route", text(d, 11));
  EXPECT_EQ(APP_DROP_OK, dropAppSprite(f.t.app, mark));
  EXPECT_FALSE(IsWindow(d));
  EXPECT_FALSE(isSysOrgDialog(f.sysorg, DIALOG_PROPERTIES));
}

// The icon's file dialog runs every other message until it returns: the
// mark may be dropped meanwhile, which closes the box and frees it. Then
// no icon is taken (nor remembered as the last one), and none is written.
struct DropDuringDialog {
  AppBase *app;
  Sprite *mark;
  static void drop(void *context)
  {
    DropDuringDialog *d = (DropDuringDialog *)context;
    dropAppSprite(d->app, d->mark);
  }
};

TEST(PropertiesBoxWindows, TheMarkGoesWhileAnIconDialogIsOpen)
{
  for (int command : {42, 43}) {
    Fixture f(command == 42 ? "PropPickGone" : "PropSaveGone");
    ASSERT_TRUE(f.view && f.sysorg);
    std::string png = f.t.folder + "\\icon.png", out = f.t.folder + "\\saved.png";
    Markers *markers = getAppMarkers(f.t.app);
    ASSERT_NE(nullptr, markers);
    std::string pin = std::string(markers->programFolder) + "\\pin.png";  // a usable icon
    makeMapFolder(markers->programFolder);
    int rc = 0;
    Image *image = makeImage(NULL, &rc, 1, 16, 16);
    ASSERT_NE(nullptr, image);
    ASSERT_EQ(IMAGE_OK, writeImageFile(image, PACK_PNG, png.c_str()));
    ASSERT_EQ(IMAGE_OK, writeImageFile(image, PACK_PNG, pin.c_str()));
    freeImage(image);
    Sprite *mark = addAppSprite(f.t.app, SPRITE_WAYPOINT);
    ASSERT_NE(nullptr, mark);
    setWayptLatLon(castWaypt(mark), LatLon{10, 20});
    castWaypt(mark)->properties->marker = makeMarker(f.t.app, png.c_str());
    ASSERT_NE(nullptr, castWaypt(mark)->properties->marker);
    HWND d = f.open(mark, NULL, 286);
    ASSERT_NE((HWND)NULL, d);
    DropDuringDialog gone{f.t.app, mark};
    setSelectorStandInDuring(DropDuringDialog::drop, &gone);
    setSelectorStandIn(command == 42 ? pin.c_str() : out.c_str());
    {
      dialogtest::AnsweredBoxes boxes;
      click(d, command);
      pump();
      EXPECT_EQ(0u, dialogtest::AnsweredBoxes::texts().size())
          << command << ": " << (boxes.texts().empty() ? "" : boxes.texts()[0]);
    }
    setSelectorStandInDuring(NULL, NULL);
    setSelectorStandIn(NULL);
    EXPECT_FALSE(IsWindow(d)) << command;
    EXPECT_FALSE(isSysOrgDialog(f.sysorg, DIALOG_PROPERTIES)) << command;
    EXPECT_FALSE(orbtest::fileExists(orbtest::hostPath(out))) << command;
    String *last = getAppIconLast(f.t.app);
    EXPECT_EQ(nullptr, last) << command << ": " << value(last);
    freeString(last);
  }
}

TEST(PropertiesBoxWindows, AreaAspectEditsAndSwitch)
{
  Fixture f("PropArea");
  ASSERT_TRUE(f.view && f.sysorg);
  Sprite *mark = addAppSprite(f.t.app, SPRITE_AREA);
  Area *area = castArea(mark);
  ASSERT_NE(nullptr, area);
  ASSERT_EQ(0, setAreaBounds(area, LatLon{10, 10}, LatLon{20, 30}));
  Properties *p = area->properties;
  p->changed = p->unsaved = 0;
  HWND d = f.open(mark, NULL, 223);
  ASSERT_NE((HWND)NULL, d);
  EXPECT_EQ("Area", text(d, 11));
  EXPECT_EQ("", text(d, 62));
  EXPECT_EQ(0, enabled(d, 61));
  EXPECT_EQ(0, enabled(d, 65));

  SetDlgItemTextA(d, 62, "16");
  EXPECT_EQ(0, p->aspectX);  // one edit alone stores nothing
  EXPECT_EQ(0, p->changed);
  SetDlgItemTextA(d, 64, "9");
  EXPECT_EQ(16, p->aspectX);
  EXPECT_EQ(9, p->aspectY);
  EXPECT_EQ(1, p->changed);
  EXPECT_EQ(1, enabled(d, 61));
  EXPECT_EQ(1, enabled(d, 65));
  EXPECT_EQ(1, enabled(d, 66));
  SetDlgItemTextA(d, 64, "65536");  // beyond the bound: nothing stored
  EXPECT_EQ(9, p->aspectY);
  EXPECT_EQ(0, enabled(d, 65));
  SetDlgItemTextA(d, 64, "9");

  click(d, 66);
  EXPECT_EQ("9", text(d, 62));
  EXPECT_EQ("16", text(d, 64));
  EXPECT_EQ(9, p->aspectX);
  EXPECT_EQ(16, p->aspectY);
  int32_t w = 0, h = 0;
  ASSERT_EQ(0, getAreaSize(area, &w, &h, f.view->zoom));
  EXPECT_NEAR(9.0 / 16.0, (double)w / h, 0.05) << w << "x" << h;

  CheckDlgButton(d, 61, BST_CHECKED);
  click(d, 61);
  EXPECT_EQ(1, p->fixedAspect);

  // A reset on the map drops the mark and reads it again: the box closes first.
  EXPECT_EQ(APP_DROP_OK, dropAppSprite(f.t.app, mark));
  EXPECT_FALSE(IsWindow(d));
}

TEST(PropertiesBoxWindows, ImageEffectAndSwitches)
{
  Fixture f("PropImage");
  ASSERT_TRUE(f.view && f.sysorg);
  Sprite *mark = addAppSprite(f.t.app, SPRITE_IMAGE);
  ASSERT_NE(nullptr, mark);
  Properties *p = getSpriteProperties(mark);
  p->effect = 4;
  p->noCaption = 1;
  HWND d = f.open(mark, NULL, 223);
  ASSERT_NE((HWND)NULL, d);
  EXPECT_EQ("Image", text(d, 11));
  EXPECT_EQ((UINT)BST_CHECKED, IsDlgButtonChecked(d, 72));
  EXPECT_EQ((UINT)BST_CHECKED, IsDlgButtonChecked(d, 51));
  EXPECT_EQ((UINT)BST_UNCHECKED, IsDlgButtonChecked(d, 52));
  EXPECT_EQ(0, p->changed);

  CheckRadioButton(d, 71, 74, 73);
  click(d, 73);
  EXPECT_EQ(2, p->effect);
  CheckDlgButton(d, 51, BST_UNCHECKED);
  click(d, 51);
  EXPECT_EQ(1, p->noBorder);
  EXPECT_EQ(1, p->changed);

  click(d, 102);
  EXPECT_EQ(4, p->effect);
  EXPECT_EQ(0, p->noBorder);
  EXPECT_EQ((UINT)BST_CHECKED, IsDlgButtonChecked(d, 72));
  EXPECT_EQ((UINT)BST_CHECKED, IsDlgButtonChecked(d, 51));
  click(d, 101);
  pump();
  EXPECT_FALSE(isSysOrgDialog(f.sysorg, DIALOG_PROPERTIES));
}

TEST(PropertiesBoxWindows, ScaleTargetWidth)
{
  Fixture f("PropScale");
  ASSERT_TRUE(f.view && f.sysorg);
  Sprite *mark = addAppSprite(f.t.app, SPRITE_SCALE);
  ASSERT_NE(nullptr, mark);
  Properties *p = getSpriteProperties(mark);
  p->target = 15;
  HWND d = f.open(mark, NULL, 252);
  ASSERT_NE((HWND)NULL, d);
  EXPECT_EQ("Scale", text(d, 11));
  EXPECT_EQ("15%", text(d, 82));
  EXPECT_EQ(15, GetScrollPos(GetDlgItem(d, 81), SB_CTL));
  RECT screen, clip;
  GetClipCursor(&screen);
  scroll(d, 81, SB_LINELEFT);
  EXPECT_EQ(10, p->target);
  EXPECT_EQ("10%", text(d, 82));
  scroll(d, 81, SB_THUMBTRACK, 80);
  EXPECT_EQ(50, p->target);
  EXPECT_EQ(50, GetScrollPos(GetDlgItem(d, 81), SB_CTL));
  // The pointer is released when the box closes mid-drag.
  SendMessageA(d, WM_CLOSE, 0, 0);
  pump();
  GetClipCursor(&clip);
  EXPECT_TRUE(EqualRect(&screen, &clip));
  EXPECT_FALSE(isSysOrgDialog(f.sysorg, DIALOG_PROPERTIES));
  EXPECT_EQ(50, p->target);  // edits stay when the box closes
}
#endif
