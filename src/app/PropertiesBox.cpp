// The properties box's decisions over plain values; see PropertiesBox.h.
#include "app/PropertiesBox.h"

#include <stdio.h>
#include <string.h>

#include "app/Boxes.h"
#include "foundation/String.h"
#include "foundation/memory.h"
#include "foundation/numbers.h"
#include "foundation/scan.h"
#include "foundation/texts.h"
#include "marks/Area.h"
#include "marks/Marker.h"
#include "marks/Properties.h"
#include "marks/Route.h"
#include "marks/Scale.h"
#include "marks/Sprite.h"
#include "marks/Track.h"
#include "marks/Waypt.h"

// Picks the address of the mark's properties field by sprite type, so a caller can replace the
// Properties pointer in the mark record itself. Areas and images both read it through the Area
// layout. Any other type gives NULL.
Properties **getPropertiesSlot(Sprite *mark)
{
  switch (getSpriteType(mark)) {
  case SPRITE_AREA:
  case SPRITE_IMAGE: return &((Area *)mark)->properties;
  case SPRITE_ROUTE: return &((Route *)mark)->properties;
  case SPRITE_SCALE: return &((Scale *)mark)->properties;
  case SPRITE_TRACK: return &((Track *)mark)->properties;
  case SPRITE_WAYPOINT: return &((Waypt *)mark)->properties;
  default: return NULL;
  }
}

// Routes, tracks and any type not listed here share the general template "propdlg".
const char *getPropertiesTemplate(int type)
{
  switch (type) {
  case SPRITE_WAYPOINT: return "propwaydlg";
  case SPRITE_AREA: return "propareadlg";
  case SPRITE_IMAGE: return "propimagedlg";
  case SPRITE_SCALE: return "propscaledlg";
  default: return "propdlg";
  }
}

const char *getPropertiesKind(int type, int routePoint)
{
  // Only a waypoint opened as part of another top mark reads "Route waypoint". A standalone
  // waypoint, like every other type, takes the type's own name.
  return type == SPRITE_WAYPOINT && routePoint ? "Route waypoint" : getSpriteTypeName(type);
}

String *makePropertiesText(const char *text)
{
  // Leading blanks are skipped by moving the pointer, and trailing ones by shortening the length.
  // For example, "  Hut 5 " gives the 5-character copy "Hut 5". A NULL or all-blank text gives
  // NULL, never an empty String.
  if (!text) return NULL;
  while (isBlank(*text)) text++;
  int32_t n = (int32_t)strlen(text);
  while (n > 0 && isBlank(text[n - 1])) n--;
  return n > 0 ? makeString(NULL, text, n) : NULL;
}

String *makePropertiesLink(const char *text)
{
  String *s = makePropertiesText(text);
  // A colon anywhere in the text counts as a scheme already present, so the stripped text is kept
  // as it is. Otherwise the prefixed copy is made and the unprefixed one freed.
  if (!s || strchr(s->text, ':')) return s;
  String *web = makeStringf("http://%s", s->text);
  freeString(s);
  return web;
}

int getColourTransparency(uint32_t colour)
{
  // Transparency is the complement of opacity, so the default colour always shows 0 %.
  return 100 - getColourOpacity(colour);
}

int getColourOpacity(uint32_t colour)
{
  // The default colour draws at the view's opacity alone: fully opaque here.
  if (colour == MARK_DEFAULT_COLOUR) return 100;
  // The top byte holds transparency, from 0 (opaque) to 255 (clear), and integer division
  // truncates. For example, a top byte of 0x80 (128) gives 127 * 100 / 255 = 49 % opacity, which
  // shows as 51 % transparency.
  return (int)((255 - (colour >> 24)) * 100 / 255);
}

uint32_t setColourOpacity(uint32_t colour, uint32_t fallback, int opacity)
{
  // Opacity is clamped to 0..100 before scaling, so out-of-range scroll values still give a valid
  // byte.
  if (opacity < 0) opacity = 0;
  if (opacity > 100) opacity = 100;
  // The default colour has no red, green and blue of its own, so the fallback's are used.
  uint32_t rgb = (colour == MARK_DEFAULT_COLOUR ? fallback : colour) & 0xFFFFFFu;
  // For example, opacity 50 gives 50 * 255 / 100 = 127 (0x7F) in the top byte, and reading it back
  // gives 128 * 100 / 255 = 50. Opacity 0 gives 0xFF.
  uint32_t result = rgb | ((uint32_t)((100 - opacity) * 255 / 100) << 24);
  // White made fully transparent would read as the default colour (drawn
  // opaque, never saved): one step less transparent still draws nothing and
  // still shows 100 %.
  if (result == MARK_DEFAULT_COLOUR) result = MARK_DEFAULT_COLOUR - 0x01000000u;
  return result;
}

uint32_t colourToColorref(uint32_t colour)
{
  // Swaps the low and high bytes, keeps green and drops the top byte. For example, 0x80112233
  // becomes 0x00332211.
  return ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}

uint32_t colorrefToColour(uint32_t colorref)
{
  // The swap is its own inverse, so going back is the same swap over the low 24 bits. The top byte
  // stays 0, which means opaque.
  return colourToColorref(colorref & 0xFFFFFFu);
}

int scrollPropertiesTarget(int *target, int code, int thumb)
{
  int e = *target;
  switch (code) {
  // Line steps snap to multiples of 5. From 37, left gives 35 and right gives 40. From 35, left
  // gives 30 and right gives 40.
  case TRANSPA_LINE_LEFT: e = e % 5 == 0 ? e - 5 : e / 5 * 5; break;
  case TRANSPA_LINE_RIGHT: e = e % 5 == 0 ? e + 5 : (e / 5 + 1) * 5; break;
  case TRANSPA_THUMB_TRACK: e = thumb; break;
  // Any other code, such as a page step, leaves *target untouched and reports no move.
  default: return 0;
  }
  // The clamp applies whichever code produced e, including a thumb position.
  if (e < SCALE_TARGET_MIN) e = SCALE_TARGET_MIN;
  if (e > SCALE_TARGET_MAX) e = SCALE_TARGET_MAX;
  *target = e;
  return 1;
}

static int readAspectTerm(const char *text, int32_t *out)
{
  int64_t v = 0;
  // A NULL text, or one for which readInteger with the aspect bounds does not answer 0, counts as
  // absent. *out is written only for an accepted term.
  if (!text || readInteger(text, ASPECT_MIN, ASPECT_MAX, &v) != 0) return 0;
  *out = (int32_t)v;
  return 1;
}

int readPropertiesAspect(const char *textX, const char *textY, int32_t *x, int32_t *y)
{
  int32_t vx = 0, vy = 0;
  // Both terms are read before they are compared. With neither counted, vx and vy stay 0, so (0,
  // 0) is written. With only one counted, *x and *y are left untouched.
  int gx = readAspectTerm(textX, &vx), gy = readAspectTerm(textY, &vy);
  if (gx != gy) return 0;
  *x = vx;
  *y = vy;
  return 1;
}

AspectButtons getAspectButtons(int32_t x, int32_t y)
{
  AspectButtons b = {0, 0, 0};
  // All three buttons stay off unless both terms are in range, and swap needs the terms to differ.
  // For example, (4, 3) enables all three, (2, 2) leaves swap off, and (0, 0) enables none.
  if (x >= ASPECT_MIN && x <= ASPECT_MAX && y >= ASPECT_MIN && y <= ASPECT_MAX) {
    b.fixed = b.apply = 1;
    b.swap = x != y;
  }
  return b;
}

int getEffectRadio(int effect)
{
  // Any effect outside 0, 1, 2 and 4 answers 0, which callers read as checking no radio.
  switch (effect) {
  case 0: return 71;
  case 4: return 72;
  case 2: return 73;
  case 1: return 74;
  default: return 0;
  }
}

int getRadioEffect(int radio)
{
  // This is the inverse of getEffectRadio. Any id outside 71..74 answers -1.
  switch (radio) {
  case 71: return 0;
  case 72: return 4;
  case 73: return 2;
  case 74: return 1;
  default: return -1;
  }
}

static int isSeparator(char c)
{
  // Both kinds of separator count, so mixed separators in a path and a folder still compare equal.
  return c == '\\' || c == '/';
}

// The part of path behind folder and one separator, when path lies inside
// folder as a whole folder name; NULL otherwise.
static const char *insideFolder(const char *path, const char *folder)
{
  // Trailing separators of the folder are ignored, so "icons\" and "icons" match the same paths. A
  // NULL or empty folder matches nothing, and the path must be longer than the folder.
  size_t n = folder ? strlen(folder) : 0;
  while (n > 0 && isSeparator(folder[n - 1])) n--;
  if (n == 0 || strlen(path) <= n) return NULL;
  for (size_t i = 0; i < n; i++) {
    char a = path[i], b = folder[i];
    // A separator matches a separator of either kind. ASCII letters are compared in upper case.
    if (isSeparator(a) && isSeparator(b)) continue;
    if (a >= 'a' && a <= 'z') a = (char)(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = (char)(b - 'a' + 'A');
    if (a != b) return NULL;
  }
  // The folder must end at a whole name, so "icons2\a.png" does not lie inside the folder "icons".
  if (!isSeparator(path[n])) return NULL;
  const char *rest = path + n;
  while (isSeparator(*rest)) rest++;
  // Extra separators are skipped. A path holding only the folder and separators gives NULL.
  return *rest ? rest : NULL;
}

int getPropertiesIconName(const char *path, const char *programFolder, const char *userFolder, char *name, int size)
{
  if (!path || !name || size <= 0) return -1;
  // The program folder is tried first. The user folder is tried only when the path is not inside
  // the program folder.
  const char *rest = insideFolder(path, programFolder);
  if (!rest) rest = insideFolder(path, userFolder);
  // The rest must fit with its terminator: a rest of size - 1 characters fits, one of size
  // characters does not.
  if (!rest || strlen(rest) >= (size_t)size) return -1;
  kqxstrncpy(name, rest, (size_t)size);
  return 0;
}

// ---- Backup ----

struct PropertiesBackup {
  // Each of these texts is the backup's own copy, or NULL, and freeBackupTexts frees it.
  String *name, *desc, *linkText, *linkHref, *iconName;
  uint32_t colour;
  int32_t effect;
  unsigned char noBorder, noCaption, fixedAspect;
  int32_t aspectX, aspectY, target;
};

// Frees all five texts. Used both for a finished backup and for one whose copying failed part way.
static void freeBackupTexts(PropertiesBackup *b)
{
  freeString(b->name);
  freeString(b->desc);
  freeString(b->linkText);
  freeString(b->linkHref);
  freeString(b->iconName);
}

// A copy of s into *out; false when s was there and could not be copied.
static bool copyText(const String *s, String **out)
{
  *out = s ? copyString(s) : NULL;
  // True when there was nothing to copy, or when the copy was made.
  return !s || *out;
}

static bool copyTexts(const PropertiesBackup *from, PropertiesBackup *to)
{
  // Every copy is tried even after a failure, so each field of *to is written with a copy or NULL.
  // A cleanup can then free all five without touching the source strings.
  bool ok = copyText(from->name, &to->name);
  ok = copyText(from->desc, &to->desc) && ok;
  ok = copyText(from->linkText, &to->linkText) && ok;
  ok = copyText(from->linkHref, &to->linkHref) && ok;
  ok = copyText(from->iconName, &to->iconName) && ok;
  return ok;
}

PropertiesBackup *makePropertiesBackup(const Properties *p)
{
  if (!p) return NULL;
  PropertiesBackup *b = (PropertiesBackup *)kqxmalloc(sizeof(PropertiesBackup));
  if (!b) return NULL;
  // held borrows p's String pointers. *b = held gives b the scalar fields, and copyTexts then
  // replaces every text field of b with its own copy. On failure b holds only copies or NULL,
  // never p's strings.
  PropertiesBackup held = {p->name, p->desc, p->linkText, p->linkHref, p->iconName, p->colour, p->effect,
                           p->noBorder, p->noCaption, p->fixedAspect, p->aspectX, p->aspectY, p->target};
  *b = held;
  if (!copyTexts(&held, b)) {
    freeBackupTexts(b);
    kqxfree(b);
    return NULL;
  }
  return b;
}

void freePropertiesBackup(PropertiesBackup *backup)
{
  if (!backup) return;
  freeBackupTexts(backup);
  kqxfree(backup);
}

int restorePropertiesBackup(const PropertiesBackup *backup, Properties *p)
{
  if (!backup || !p) return -1;
  PropertiesBackup fresh;
  // Zeroing makes each text field NULL before copyTexts fills it.
  memset(&fresh, 0, sizeof fresh);
  // All copies are made before p is touched, so a failure leaves p exactly as it was.
  if (!copyTexts(backup, &fresh)) {
    freeBackupTexts(&fresh);
    return -1;
  }
  // The old texts are freed and replaced by fresh copies. The backup keeps its own strings, so
  // Reset can be pressed again.
  freeString(p->name);
  freeString(p->desc);
  freeString(p->linkText);
  freeString(p->linkHref);
  freeString(p->iconName);
  p->name = fresh.name;
  p->desc = fresh.desc;
  p->linkText = fresh.linkText;
  p->linkHref = fresh.linkHref;
  p->iconName = fresh.iconName;
  // The icon is looked up again from its name when next drawn.
  freeMarker(p->marker);
  p->marker = NULL;
  freeString(p->missedIcon);
  p->missedIcon = NULL;
  p->colour = backup->colour;
  p->effect = backup->effect;
  p->noBorder = backup->noBorder;
  p->noCaption = backup->noCaption;
  p->fixedAspect = backup->fixedAspect;
  p->aspectX = backup->aspectX;
  p->aspectY = backup->aspectY;
  p->target = backup->target;
  // Other edits made while the box was open (a drag, say) stay unsaved.
  setPropertiesChanged(p);
  return 0;
}
