// The properties box's rules over plain values: texts and links as stored,
// transparency and target steps, aspect edits, icon names, the backup.
#include <gtest/gtest.h>

#include <math.h>

#include <string>

#include "app/AppBase.h"
#include "app/Boxes.h"
#include "app/PropertiesBox.h"
#include "apptest.h"
#include "foundation/String.h"
#include "foundation/memory.h"
#include "imaging/Image.h"
#include "marks/Properties.h"
#include "marks/Sprite.h"

namespace {

std::string take(String *s)
{
  std::string text = s ? s->text : "(null)";
  freeString(s);
  return text;
}

String *text(const char *s)
{
  return makeStringc(s);
}

}  // namespace

TEST(PropertiesBox, TextsAndLinksAsStored)
{
  struct Case {
    const char *typed, *text, *link;
  } cases[] = {
      {"", "(null)", "(null)"},
      {" \t\r\n", "(null)", "(null)"},  // an emptied link is no link
      {"  Camp 1 ", "Camp 1", "http://Camp 1"},
      {"example.org/a", "example.org/a", "http://example.org/a"},
      {" https://example.org/?q=1 ", "https://example.org/?q=1", "https://example.org/?q=1"},
      {"mailto:me@example.org", "mailto:me@example.org", "mailto:me@example.org"},
      // Stored as typed: whether it may be opened is the link helper's call.
      {"file:///C:/Windows/calc.exe", "file:///C:/Windows/calc.exe", "file:///C:/Windows/calc.exe"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.text, take(makePropertiesText(c.typed))) << "'" << c.typed << "'";
    EXPECT_EQ(c.link, take(makePropertiesLink(c.typed))) << "'" << c.typed << "'";
  }
  EXPECT_EQ("(null)", take(makePropertiesText(NULL)));
  EXPECT_EQ("(null)", take(makePropertiesLink(NULL)));
}

TEST(PropertiesBox, TransparencySteps)
{
  // 37% transparent (TT 94): one line left gives 35%, one right 40%.
  struct Case {
    uint32_t colour;
    int code, thumb;
    int shownBefore, shownAfter;
  } cases[] = {
      {0x5EAA6000u, TRANSPA_LINE_LEFT, 0, 37, 35},
      {0x5EAA6000u, TRANSPA_LINE_RIGHT, 0, 37, 40},
      {0x00AA6000u, TRANSPA_LINE_LEFT, 0, 0, 0},
      {0x00AA6000u, TRANSPA_LINE_RIGHT, 0, 0, 5},
      {0xFFAA6000u, TRANSPA_LINE_RIGHT, 0, 100, 100},
      {0x00AA6000u, TRANSPA_THUMB_TRACK, 73, 0, 73},
      // The default colour draws opaque: its slider starts at 0%.
      {MARK_DEFAULT_COLOUR, TRANSPA_LINE_LEFT, 0, 0, 0},
      {MARK_DEFAULT_COLOUR, TRANSPA_LINE_RIGHT, 0, 0, 5},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.shownBefore, getColourTransparency(c.colour)) << std::hex << c.colour;
    int o = getColourOpacity(c.colour);
    ASSERT_EQ(1, scrollTranspa(&o, c.code, c.thumb));
    uint32_t after = setColourOpacity(c.colour, 0x123456, o);
    EXPECT_EQ(c.shownAfter, getColourTransparency(after)) << std::hex << c.colour << " code " << c.code;
    // Red, green and blue are kept; the default colour takes the fallback's.
    EXPECT_EQ(c.colour == MARK_DEFAULT_COLOUR ? 0x123456u : (c.colour & 0xFFFFFFu), after & 0xFFFFFFu);
  }
}

// A chosen colour stays a chosen colour at every transparency: white made
// fully transparent must not become the "default colour" value, which would
// draw the mark opaque in its type's colour and leave the colour unsaved.
TEST(PropertiesBox, AChosenColourNeverBecomesTheDefault)
{
  const struct {
    uint32_t colour, fallback;
    int opacity;
  } cases[] = {
      {0x00FFFFFFu, 0x123456u, 0},         // white, all the way to transparent
      {0x80FFFFFFu, 0x123456u, 0},
      {MARK_DEFAULT_COLOUR, 0xFFFFFFu, 0},  // the default, whose colour is white
      {0x00FFFFFEu, 0x123456u, 0},
      {0x00FFFFFFu, 0x123456u, 1},
  };
  for (const auto &c : cases) {
    uint32_t after = setColourOpacity(c.colour, c.fallback, c.opacity);
    EXPECT_NE(after, MARK_DEFAULT_COLOUR) << std::hex << c.colour << " at " << std::dec << c.opacity;
    uint32_t rgb = c.colour == MARK_DEFAULT_COLOUR ? c.fallback : c.colour & 0xFFFFFFu;
    EXPECT_EQ(after & 0xFFFFFFu, rgb) << std::hex << c.colour;
    EXPECT_EQ(getColourTransparency(after), 100 - c.opacity) << std::hex << c.colour;
    // Drawn at the transparency chosen (nothing of it shows at 100 %).
    EXPECT_EQ(getMarkOpacity(100, after), c.opacity) << std::hex << c.colour;
  }
  // What a colour file holds today reads as it did: the default stays the default.
  EXPECT_EQ(getColourTransparency(MARK_DEFAULT_COLOUR), 0);
  EXPECT_EQ(getMarkOpacity(80, MARK_DEFAULT_COLOUR), 80);
}

TEST(PropertiesBox, ColourrefsExchangeRedAndBlue)
{
  EXPECT_EQ(0x563412u, colourToColorref(0xFF123456u));
  EXPECT_EQ(0x00123456u, colorrefToColour(0x563412u));
  // A picked colour is opaque whatever the platform leaves in the top byte.
  EXPECT_EQ(0x00123456u, colorrefToColour(0x7F563412u));
}

TEST(PropertiesBox, TargetWidthSteps)
{
  struct Case {
    int target, code, thumb, moved, after;
  } cases[] = {
      {15, TRANSPA_LINE_LEFT, 0, 1, 10},  {15, TRANSPA_LINE_RIGHT, 0, 1, 20},
      {50, TRANSPA_LINE_RIGHT, 0, 1, 50}, {3, TRANSPA_LINE_LEFT, 0, 1, 0},
      {3, TRANSPA_LINE_RIGHT, 0, 1, 5},   {0, TRANSPA_LINE_LEFT, 0, 1, 0},
      {48, TRANSPA_LINE_RIGHT, 0, 1, 50}, {10, TRANSPA_THUMB_TRACK, 33, 1, 33},
      {10, TRANSPA_THUMB_TRACK, 99, 1, 50}, {10, TRANSPA_THUMB_TRACK, -4, 1, 0},
      {10, TRANSPA_THUMB_POSITION, 30, 0, 10}, {10, TRANSPA_END_SCROLL, 0, 0, 10},
      {10, TRANSPA_PAGE_LEFT, 0, 0, 10},
  };
  for (const Case &c : cases) {
    int t = c.target;
    EXPECT_EQ(c.moved, scrollPropertiesTarget(&t, c.code, c.thumb)) << c.target << " code " << c.code;
    EXPECT_EQ(c.after, t) << c.target << " code " << c.code;
  }
}

TEST(PropertiesBox, AspectEdits)
{
  struct Case {
    const char *x, *y;
    int stored;
    int32_t ax, ay;
    int fixed, apply, swap;
  } cases[] = {
      {"16", "9", 1, 16, 9, 1, 1, 1},
      {"9", "16", 1, 9, 16, 1, 1, 1},
      {" 4 ", "4", 1, 4, 4, 1, 1, 0},
      {"16", "", 0, -1, -1, 0, 0, 0},     // only one counts: nothing stored
      {"", "", 1, 0, 0, 0, 0, 0},         // neither: (0, 0)
      {"0", "9", 0, -1, -1, 0, 0, 0},     // 0 does not count
      {"-4", "3", 0, -1, -1, 0, 0, 0},
      {"2.5", "2", 0, -1, -1, 0, 0, 0},
      {"1e3", "5", 0, -1, -1, 0, 0, 0},
      {"0x10", "5", 0, -1, -1, 0, 0, 0},
      {"inf", "nan", 1, 0, 0, 0, 0, 0},
      {"65535", "1", 1, 65535, 1, 1, 1, 1},
      {"65536", "1", 0, -1, -1, 0, 0, 0}, // above the bound
      {"99999999999999999999", "1", 0, -1, -1, 0, 0, 0},
  };
  for (const Case &c : cases) {
    int32_t ax = -1, ay = -1;
    EXPECT_EQ(c.stored, readPropertiesAspect(c.x, c.y, &ax, &ay)) << c.x << ":" << c.y;
    EXPECT_EQ(c.ax, ax) << c.x << ":" << c.y;
    EXPECT_EQ(c.ay, ay) << c.x << ":" << c.y;
    AspectButtons b = getAspectButtons(ax, ay);
    EXPECT_EQ(c.fixed, b.fixed) << c.x << ":" << c.y;
    EXPECT_EQ(c.apply, b.apply) << c.x << ":" << c.y;
    EXPECT_EQ(c.swap, b.swap) << c.x << ":" << c.y;
  }
}

TEST(PropertiesBox, EffectsAndTheirRadios)
{
  struct Case {
    int effect, radio;
  } cases[] = {{0, 71}, {4, 72}, {2, 73}, {1, 74}};
  for (const Case &c : cases) {
    EXPECT_EQ(c.radio, getEffectRadio(c.effect));
    EXPECT_EQ(c.effect, getRadioEffect(c.radio));
  }
  EXPECT_EQ(0, getEffectRadio(3));  // inverted graphic has no button
  EXPECT_EQ(-1, getRadioEffect(70));
}

TEST(PropertiesBox, TemplatesAndKinds)
{
  struct Case {
    int type, routePoint;
    const char *templ, *kind;
  } cases[] = {
      {SPRITE_WAYPOINT, 0, "propwaydlg", "Waypoint"},
      {SPRITE_WAYPOINT, 1, "propwaydlg", "Route waypoint"},
      {SPRITE_AREA, 0, "propareadlg", "Area"},
      {SPRITE_IMAGE, 0, "propimagedlg", "Image"},
      {SPRITE_SCALE, 0, "propscaledlg", "Scale"},
      {SPRITE_ROUTE, 0, "propdlg", "Route"},
      {SPRITE_TRACK, 0, "propdlg", "Track"},
  };
  for (const Case &c : cases) {
    EXPECT_STREQ(c.templ, getPropertiesTemplate(c.type)) << c.type;
    EXPECT_STREQ(c.kind, getPropertiesKind(c.type, c.routePoint)) << c.type;
  }
}

TEST(PropertiesBox, IconNamesOnlyInsideWholeIconFolders)
{
  const char *program = "C:\\Program Files\\Orbelund 1.0\\icons";
  const char *user = "D:\\Me\\icons\\";
  struct Case {
    const char *path;
    int rc;
    const char *name;
  } cases[] = {
      {"C:\\Program Files\\Orbelund 1.0\\icons\\flag.png", 0, "flag.png"},
      {"c:\\program files\\orbelund 1.0\\ICONS\\sub\\x.png", 0, "sub\\x.png"},
      {"D:\\Me\\icons\\y.png", 0, "y.png"},
      {"D:/Me/icons/y.png", 0, "y.png"},
      // A folder whose name merely begins with the icon folder's is another folder.
      {"C:\\Program Files\\Orbelund 1.0\\icons2\\x.png", -1, ""},
      {"C:\\Program Files\\Orbelund 1.0\\iconsx.png", -1, ""},
      {"D:\\Me\\iconsets\\y.png", -1, ""},
      {"C:\\Program Files\\Orbelund 1.0\\icons\\", -1, ""},
      {"C:\\Program Files\\Orbelund 1.0\\icons", -1, ""},
      {"E:\\elsewhere\\z.png", -1, ""},
  };
  for (const Case &c : cases) {
    char name[260] = "";
    EXPECT_EQ(c.rc, getPropertiesIconName(c.path, program, user, name, sizeof name)) << c.path;
    EXPECT_STREQ(c.name, name) << c.path;
  }
  // An unset user folder matches no path.
  char name[260] = "";
  EXPECT_EQ(-1, getPropertiesIconName("\\y.png", program, "", name, sizeof name));
  EXPECT_EQ(-1, getPropertiesIconName("y.png", program, NULL, name, sizeof name));
  // A name that does not fit is refused, never cut.
  char small[6] = "";
  EXPECT_EQ(-1, getPropertiesIconName("D:\\Me\\icons\\long.png", program, user, small, sizeof small));
}

TEST(PropertiesBox, SlotsOfEachMarkType)
{
  apptest::TestApp t("PropSlots");
  ASSERT_NE(nullptr, t.app);
  int types[] = {SPRITE_WAYPOINT, SPRITE_AREA, SPRITE_IMAGE, SPRITE_SCALE, SPRITE_ROUTE, SPRITE_TRACK};
  for (int type : types) {
    Sprite *mark = addAppSprite(t.app, type);
    ASSERT_NE(nullptr, mark) << type;
    Properties **slot = getPropertiesSlot(mark);
    ASSERT_NE(nullptr, slot) << type;
    EXPECT_EQ(getSpriteProperties(mark), *slot) << type;
    EXPECT_EQ(mark, (*slot)->owner) << type;
  }
  EXPECT_EQ(nullptr, getPropertiesSlot(getAppBackground(t.app)));
  EXPECT_EQ(nullptr, getPropertiesSlot(NULL));
}

TEST(PropertiesBox, ResetRestoresOnlyWhatTheBoxEdits)
{
  Properties *p = makeProperties(NULL);
  ASSERT_NE(nullptr, p);
  p->name = text("Camp");
  p->desc = NULL;
  p->linkHref = text("https://example.org/");
  p->iconName = text("flag");
  p->colour = 0x20AA6000u;
  p->effect = 2;
  p->noBorder = 1;
  p->aspectX = 16;
  p->aspectY = 9;
  p->fixedAspect = 1;
  p->target = 15;
  int rc = 0;
  p->picture = makeImage(NULL, &rc, 1, 512, 512);
  ASSERT_NE(nullptr, p->picture);

  // The backup never copies the picture.
  uint64_t before = kqxmalloced();
  PropertiesBackup *b = makePropertiesBackup(p);
  ASSERT_NE(nullptr, b);
  EXPECT_LT(kqxmalloced() - before, 4096u);

  // Edits of the box, and a move it does not make (the mark dragged meanwhile).
  freeString(p->name);
  p->name = NULL;
  p->desc = text("new caption");
  freeString(p->linkHref);
  p->linkHref = text("http://x");
  freeString(p->iconName);
  p->iconName = NULL;
  p->colour = MARK_DEFAULT_COLOUR;
  p->effect = 4;
  p->noBorder = 0;
  p->aspectX = p->aspectY = 0;
  p->fixedAspect = 0;
  p->target = 40;
  p->lat = 12.5;
  Image *picture = p->picture;
  p->changed = p->unsaved = 0;

  for (int round = 0; round < 2; round++) {  // each press restores the same
    ASSERT_EQ(0, restorePropertiesBackup(b, p));
    EXPECT_EQ("Camp", std::string(p->name ? p->name->text : "(null)"));
    EXPECT_EQ(nullptr, p->desc);
    EXPECT_STREQ("https://example.org/", p->linkHref->text);
    EXPECT_STREQ("flag", p->iconName->text);
    EXPECT_EQ(0x20AA6000u, p->colour);
    EXPECT_EQ(2, p->effect);
    EXPECT_EQ(1, p->noBorder);
    EXPECT_EQ(16, p->aspectX);
    EXPECT_EQ(9, p->aspectY);
    EXPECT_EQ(1, p->fixedAspect);
    EXPECT_EQ(15, p->target);
    EXPECT_EQ(picture, p->picture);
    EXPECT_EQ(12.5, p->lat);
    // Restoring counts as an edit: the drag made meanwhile is not lost.
    EXPECT_EQ(1, p->changed);
    EXPECT_EQ(1, p->unsaved);
    freeString(p->name);
    p->name = text("edited again");
  }
  freePropertiesBackup(b);
  freeProperties(p);
}

TEST(PropertiesBox, BackupAndResetFailCleanlyWithoutMemory)
{
  Properties *p = makeProperties(NULL);
  ASSERT_NE(nullptr, p);
  p->name = text("a");
  p->desc = text("b");
  p->linkText = text("c");
  p->linkHref = text("d");
  p->iconName = text("e");
  uint64_t held = kqxmalloced();
  // Every allocation of the backup fails in turn: NULL and nothing left.
  int failures = 0;
  for (uint64_t n = 1; n < 20; n++) {
    setMemoryFailAfter(n);
    PropertiesBackup *b = makePropertiesBackup(p);
    int pending = memoryFailPending();
    clearMemoryFailAfter();
    if (pending) {
      freePropertiesBackup(b);
      break;
    }
    EXPECT_EQ(nullptr, b) << n;
    EXPECT_EQ(held, kqxmalloced()) << n;
    failures++;
  }
  EXPECT_GT(failures, 0);

  PropertiesBackup *b = makePropertiesBackup(p);
  ASSERT_NE(nullptr, b);
  freeString(p->name);
  p->name = text("changed");
  p->changed = 0;
  held = kqxmalloced();
  for (uint64_t n = 1; n < 20; n++) {
    setMemoryFailAfter(n);
    int rc = restorePropertiesBackup(b, p);
    int pending = memoryFailPending();
    clearMemoryFailAfter();
    if (pending) {
      ASSERT_EQ(0, rc);
      break;
    }
    // A failed reset leaves the Properties as they were.
    EXPECT_EQ(-1, rc) << n;
    EXPECT_STREQ("changed", p->name->text) << n;
    EXPECT_EQ(0, p->changed) << n;
    EXPECT_EQ(held, kqxmalloced()) << n;
  }
  EXPECT_STREQ("a", p->name->text);
  freePropertiesBackup(b);
  freeProperties(p);
}
