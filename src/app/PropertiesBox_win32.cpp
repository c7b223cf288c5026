// The properties box as a modeless dialog. Its procedure hands each message
// to a named function; every rule it applies is in PropertiesBox.cpp.
#include <windows.h>

#include <commdlg.h>
#include <stdio.h>
#include <string.h>

#include "app/AppBase.h"
#include "app/AppMarks.h"
#include "app/Boxes.h"
#include "app/Boxes_win32.h"
#include "app/LoadBatch.h"
#include "app/MapView.h"
#include "app/PropertiesBox.h"
#include "app/notify.h"
#include "foundation/String.h"
#include "foundation/SysOrg.h"
#include "foundation/filename.h"
#include "foundation/folders.h"
#include "foundation/lateload.h"
#include "foundation/memory.h"
#include "foundation/switches.h"
#include "foundation/widetext.h"
#include "foundation/widetext_win32.h"
#include "imaging/Canvas.h"
#include "imaging/Image.h"
#include "imaging/ImageCodec.h"
#include "imaging/ImageLoad.h"
#include "imaging/Selector.h"
#include "imaging/Window.h"
#include "marks/Area.h"
#include "marks/GPXtext.h"
#include "marks/Marker.h"
#include "marks/Properties.h"
#include "marks/Sprite.h"
#include "marks/Waypt.h"

// Record of the open box. It holds the dialog head, the view's window, the edited Properties and
// the slot they came from, and the backup for Reset. It also holds the mark, its top mark (a route
// point's Route, else the mark itself) and the swatch colour.
struct PropertiesBox {
  BoxHead head;
  Window *window;
  Properties **propertiesSlot;
  Properties *properties;
  PropertiesBackup *backup;
  Sprite *mark;
  Sprite *top;
  // The red, green and blue shown in the swatch and preview. It is also the fallback when opacity
  // is set on MARK_DEFAULT_COLOUR, which has no colour of its own.
  uint32_t colour;
  // Non-zero while initPropertiesBox fills the controls, so the notifications this raises store
  // nothing.
  unsigned char initialising;
};

namespace {

// The window property holding the record. findBoxAgain and closeOnDrop use it to tell whether a
// dialog still carries this record.
const char PROP_PROP[] = "Prop_DD";

typedef PropertiesBox Box;

HWND item(Box *box, int id)
{
  return GetDlgItem(box->head.dialog, id);
}

void enable(Box *box, int id, int on)
{
  HWND control = item(box, id);
  if (control) EnableWindow(control, on ? TRUE : FALSE);
}

int isRoutePoint(Box *box)
{
  // top differs from mark only for a waypoint whose top mark is another, as set in
  // makePropertiesBox.
  return box->top != box->mark;
}

MapView *viewOf(Box *box)
{
  return box->window ? box->window->view : NULL;
}

void redraw(Box *box)
{
  MapView *view = viewOf(box);
  // The redraw is requested by marking the view pending, not drawn here.
  if (view) setAppPendingView(box->head.app, view);
}

// Mark changed: both flags of the live Properties, of a route point's Route
// too, and Reset enabled. Filling the controls is no edit.
void changePropertiesBox(Box *box)
{
  if (box->initialising) return;
  setPropertiesChanged(box->properties);
  if (isRoutePoint(box)) setPropertiesChanged(getSpriteProperties(box->top));
  // Reset (102) becomes available with the first real edit.
  enable(box, 102, 1);
}

// The default colour of the mark: a route point takes its Route's.
uint32_t defaultColourOf(Box *box)
{
  // Only a route waypoint borrows its Route's default colour. The top byte is dropped, leaving
  // red, green and blue.
  Sprite *s = box->mark->type == SPRITE_WAYPOINT && isRoutePoint(box) ? box->top : box->mark;
  return (uint32_t)s->defaultColour & 0xFFFFFFu;
}

// Text controls hold what the platform gives back, whole, as the characters
// shown (16-bit text read as the program's text).
String *readText(Box *box, int id)
{
  HWND control = item(box, id);
  String *text = control ? readWindowText(control) : NULL;
  // A missing control or unreadable text gives NULL. The raw text is freed once its stripped copy
  // exists.
  String *t = text ? makePropertiesText(text->text) : NULL;
  freeString(text);
  return t;
}

void showTransparency(Box *box)
{
  char label[16];
  // Scroll bar 31 and label 32 both show transparency. For example, a top byte of 0x80 shows 51%.
  int t = getColourTransparency(box->properties->colour);
  HWND bar = item(box, 31);
  if (bar) SetScrollPos(bar, SB_CTL, t, TRUE);
  snprintf(label, sizeof label, "%d%%", t);
  putItemText(box->head.dialog, 32, label);
}

void repaintSwatch(Box *box)
{
  HWND swatch = item(box, 25), preview = item(box, 41);
  if (swatch) InvalidateRect(swatch, NULL, TRUE);
  if (preview) InvalidateRect(preview, NULL, TRUE);
}

void setPropertiesBoxColour(Box *box, uint32_t colour)
{
  Properties *p = box->properties;
  p->colour = colour;
  if (p->marker) {
    // The icon is recoloured with red, green and blue only. A failure is just logged.
    int rc = setMarkerColour(p->marker, colour & 0xFFFFFFu);
    if (rc) printf("PB apply setMarkerColour rc=%d\n", rc);
  }
  showTransparency(box);
  repaintSwatch(box);
}

void setText(Box *box, int id, const String *s)
{
  HWND control = item(box, id);
  if (control) putWindowText(control, s ? s->text : "");
}

void showAspect(Box *box)
{
  Properties *p = box->properties;
  char text[16];
  snprintf(text, sizeof text, "%d", (int)p->aspectX);
  // An aspect term of zero or less shows as an empty edit.
  putItemText(box->head.dialog, 62, p->aspectX > 0 ? text : "");
  snprintf(text, sizeof text, "%d", (int)p->aspectY);
  putItemText(box->head.dialog, 64, p->aspectY > 0 ? text : "");
  AspectButtons b = getAspectButtons(p->aspectX, p->aspectY);
  enable(box, 61, b.fixed);
  enable(box, 65, b.apply);
  enable(box, 66, b.swap);
  CheckDlgButton(box->head.dialog, 61, p->fixedAspect ? BST_CHECKED : BST_UNCHECKED);
}

void initPropertiesBox(Box *box)
{
  if (diag) printf("Initializing PropertiesBox ...\n");
  box->initialising = 1;
  Properties *p = box->properties;
  HWND d = box->head.dialog;
  int type = box->mark->type;
  const char *kind = getPropertiesKind(type, isRoutePoint(box));

  // The colour shown: the stored one; for the type's default the icon's
  // current colour, else the default of the mark (a route point: its Route's).
  uint32_t c = p->colour;
  // Only a waypoint's icon supplies a colour here.
  Marker *marker = type == SPRITE_WAYPOINT ? getPropertiesMarker(p) : NULL;
  if (c == MARK_DEFAULT_COLOUR && marker) c = getMarkerColour(marker);
  // An icon without a colour, like the default itself, falls back to the mark's default colour.
  if (c == MARK_DEFAULT_COLOUR || c == MARKER_NO_COLOUR) c = defaultColourOf(box);
  HWND bar = item(box, 31);
  // The range is set before setPropertiesBoxColour positions the bar within it.
  if (bar) SetScrollRange(bar, SB_CTL, 0, 100, FALSE);
  box->colour = c;
  // setPropertiesBoxColour also writes c into p->colour, so the live Properties hold the resolved
  // colour rather than MARK_DEFAULT_COLOUR. With initialising set, this is not counted as an edit.
  setPropertiesBoxColour(box, c);

  char line[120];
  snprintf(line, sizeof line, "%s - %s properties", SYSORG_PRODUCT, kind);
  putWindowText(d, line);
  putItemText(d, 11, kind);
  setText(box, 21, p->name);
  setText(box, 23, p->desc);
  setText(box, 39, p->linkText);
  setText(box, 35, p->linkHref);
  setText(box, 45, p->iconName);

  if (type == SPRITE_IMAGE) {
    // All four radios are cleared first, so an effect without a button leaves none checked.
    for (int id = 71; id <= 74; id++) CheckDlgButton(d, id, BST_UNCHECKED);
    int radio = getEffectRadio(p->effect);
    if (radio) CheckDlgButton(d, radio, BST_CHECKED);
    // The checkboxes show "shown", the inverse of the stored no-flags.
    CheckDlgButton(d, 51, p->noBorder ? BST_UNCHECKED : BST_CHECKED);
    CheckDlgButton(d, 52, p->noCaption ? BST_UNCHECKED : BST_CHECKED);
  }
  if (type == SPRITE_AREA || type == SPRITE_IMAGE) showAspect(box);
  if (type == SPRITE_SCALE) {
    HWND target = item(box, 81);
    int t = getPropertiesTarget(p);
    if (target) {
      SetScrollRange(target, SB_CTL, SCALE_TARGET_MIN, SCALE_TARGET_MAX, FALSE);
      SetScrollPos(target, SB_CTL, t, TRUE);
    }
    snprintf(line, sizeof line, "%d%%", t);
    putItemText(d, 82, line);
  }
  // Reset stays off until an edit, and the link test is on only with a stored link. Save icon and
  // clear icon stay off until onDrawPreview has drawn an icon.
  enable(box, 102, 0);
  enable(box, 36, p->linkHref != NULL);
  enable(box, 43, 0);
  enable(box, 44, 0);
  ShowWindow(d, SW_SHOW);
  // A start of -1 removes any selection from the name edit.
  SendDlgItemMessageA(d, 21, EM_SETSEL, (WPARAM)-1, 0);
  box->initialising = 0;
}

// ---- Commands ----

void editText(Box *box, int id)
{
  Properties *p = box->properties;
  // Any id other than 21 and 23 edits linkText (39).
  String **field = id == 21 ? &p->name : id == 23 ? &p->desc : &p->linkText;
  freeString(*field);
  *field = readText(box, id);
  changePropertiesBox(box);
  redraw(box);
}

void editLink(Box *box)
{
  Properties *p = box->properties;
  String *text = readText(box, 35);
  freeString(p->linkHref);
  p->linkHref = makePropertiesLink(text ? text->text : NULL);
  freeString(text);
  changePropertiesBox(box);
  redraw(box);
  enable(box, 36, p->linkHref != NULL);
}

void testLink(Box *box)
{
  // A fresh normalised copy of the stored link, owned and freed here.
  String *href = makePropertiesLink(box->properties->linkHref ? box->properties->linkHref->text : NULL);
  if (!href) return;
  char message[200] = "";
  int rc = openLink(href->text, message, sizeof message);
  // A return of -1 shows the text openLink left in message. Any other non-zero return gets a
  // generic warning.
  if (rc == -1) notifyWarning(box->head.dialog, "%s", message);
  else if (rc != 0) notifyWarning(box->head.dialog, "The link '%s' could not be opened.", href->text);
  freeString(href);
}

// A dialog or question the box opens runs every other message until it is
// answered: its mark may be dropped meanwhile, which destroys the box and
// frees its record. The box after the wait, or NULL when it went.
struct BoxHold {
  Box *box;
  HWND dialog;
  AppBase *app;
  uint32_t serial;  // of the top mark: a route point is not listed itself
};

BoxHold holdBox(Box *box)
{
  // The serial is taken from the top mark because a route point is looked up through its Route.
  BoxHold hold = {box, box->head.dialog, box->head.app, box->top->serial};
  return hold;
}

Box *findBoxAgain(const BoxHold *hold)
{
  // The box counts as still there only when the dialog exists, still carries this record, and the
  // serial still resolves to the same top mark. hold->box is read only after the property check
  // has matched.
  if (!IsWindow(hold->dialog) || getwinprop(hold->dialog, PROP_PROP) != hold->box) return NULL;
  return findAppSprite(hold->app, hold->serial) == hold->box->top ? hold->box : NULL;
}

void pickColour(Box *box)
{
  uint32_t custom[16];
  COLORREF refs[16];
  getAppColours(box->head.app, custom);
  // The application's custom colours are handed over in platform order and converted back
  // afterwards.
  for (int i = 0; i < 16; i++) refs[i] = colourToColorref(custom[i]);
  CHOOSECOLORA cc;
  memset(&cc, 0, sizeof cc);
  cc.lStructSize = sizeof cc;
  cc.hwndOwner = box->head.dialog;
  cc.rgbResult = colourToColorref(box->colour);
  cc.lpCustColors = refs;
  // CC_RGBINIT opens the chooser on the swatch colour.
  cc.Flags = CC_RGBINIT | CC_SOLIDCOLOR;
  // The colour chooser's library is loaded on first use, not at every start.
  auto choose = (decltype(&ChooseColorA))getLateProc("comdlg32.dll", "ChooseColorA");
  if (!choose) {
    notifyWarning(box->head.dialog, "The colour chooser could not be opened: the system library comdlg32.dll is missing.");
    return;
  }
  BoxHold hold = holdBox(box);
  // Cancelling, or a box gone during the wait, ends here without touching the record.
  if (!choose(&cc) || !findBoxAgain(&hold)) return;
  // The chosen colour comes back with a top byte of 0, so picking a colour sets transparency to 0
  // %.
  box->colour = colorrefToColour(cc.rgbResult);
  setPropertiesBoxColour(box, box->colour);
  changePropertiesBox(box);
  redraw(box);
  // The custom colours are saved only after a colour has been chosen.
  for (int i = 0; i < 16; i++) custom[i] = colorrefToColour(refs[i]);
  saveAppColours(box->head.app, custom);
}

int askAgain(Box *box, const char *question)
{
  // The box may be gone once the question is answered: only its window is
  // used after (a post to a destroyed window goes nowhere).
  HWND dialog = box->head.dialog;
  if (notify(dialog, NOTIFY_QUESTION, "%s\n\nWould you like to select again?", question) == NOTIFY_ANSWER_YES)
    PostMessageA(dialog, WM_COMMAND, 42, 0);
  return 0;
}

void pickIcon(Box *box)
{
  Markers *markers = getAppMarkers(box->head.app);
  // Without the application's icon collection there is nothing to choose from.
  if (!markers) return;
  char path[SELECTOR_PATH_SIZE] = "";
  String *last = getAppIconLast(box->head.app);
  if (last) {
    // The chooser starts in the folder of the last icon used, else in the user folder when it is
    // set, else in the program folder.
    kqxstrncpy(path, last->text, sizeof path);
    cutfilename(path);
  } else {
    kqxstrncpy(path, markers->userFolder[0] ? markers->userFolder : markers->programFolder, sizeof path);
  }
  freeString(last);
  BoxHold hold = holdBox(box);
  if (selectorOpen(box->head.dialog, SEL_IMAGE, path) != SELECTOR_CHOSEN) {
    if (diag) printf("No icon file selected\n");
    return;
  }
  if (!findBoxAgain(&hold)) return;
  if (diag) printf("Selected icon file '%s'\n", path);
  Image *picture = NULL;
  // The file is loaded only to check that it is an image. The picture is freed at once.
  int rc = loadImageFromFile(&picture, path, 1, NULL);
  freeImage(picture);
  if (rc != 0) {
    if (diag) printf("Icon file load image rc=%d\n", rc);
    // askAgain may outlive the box, so nothing of the box is used after it.
    askAgain(box, "Selected file is not an image or could not be loaded.");
    return;
  }
  char name[PATH_SIZE];
  // The path relative to either icon folder becomes the icon's name.
  if (getPropertiesIconName(path, markers->programFolder, markers->userFolder, name, sizeof name) != 0) {
    if (diag) printf("Icon file is not in base/user icons directory\n");
    char question[400];
    snprintf(question, sizeof question,
             "The file you selected is neither in the %s icons directory nor in your icons data directory, so it "
             "cannot be used as an icon.",
             SYSORG_PRODUCT);
    askAgain(box, question);
    return;
  }
  if (diag) printf("Icon name: '%s'\n", name);
  // The name is kept and saved as text; the file's name is in the code page.
  String *iconName = makeTextFromFileName(name);
  // On failure the name is freed and the old icon stays.
  Marker *marker = iconName ? findMarker(markers, iconName->text) : NULL;
  if (!marker) {
    freeString(iconName);
    askAgain(box, "Selected icon could not be loaded.");
    return;
  }
  Properties *p = box->properties;
  // The old marker is freed. From here p owns the new marker and name.
  freeMarker(p->marker);
  p->marker = marker;
  freeString(p->iconName);
  p->iconName = iconName;
  // The swatch takes the icon's colour, or the mark's default when the icon has none.
  box->colour = getMarkerColour(marker);
  if (box->colour == MARKER_NO_COLOUR) box->colour = defaultColourOf(box);
  saveAppIconLast(box->head.app, path);
  // The icon's own colours: the default colour draws it unchanged, opaque.
  p->colour = MARK_DEFAULT_COLOUR;
  showTransparency(box);
  repaintSwatch(box);
  setText(box, 45, p->iconName);
  changePropertiesBox(box);
  redraw(box);
}

void saveIcon(Box *box)
{
  // There is nothing to save without a loaded icon image.
  if (!box->properties->marker || !box->properties->marker->image) return;
  char path[SELECTOR_PATH_SIZE] = "";
  String *last = getAppIconLast(box->head.app);
  if (last) {
    kqxstrncpy(path, last->text, sizeof path);
    cutfilename(path);
  }
  freeString(last);
  BoxHold hold = holdBox(box);
  if (selectorSave(box->head.dialog, SEL_PNG, path, NULL) != SELECTOR_CHOSEN) {
    if (diag) printf("No icon file selected\n");
    return;
  }
  // The icon is taken from the mark as it is now, when the mark is still there.
  if (!findBoxAgain(&hold)) return;
  // The marker is read again after the wait, since it may have been changed or cleared meanwhile.
  Marker *marker = box->properties->marker;
  if (!marker || !marker->image) return;
  if (diag) printf("Selected icon file '%s'\n", path);
  int rc = writeImageFile(marker->image, PACK_PNG, path);
  if (rc != 0) {
    notifyWarning(box->head.dialog, "Sorry, an error occurred while saving icon to '%s' (rc=%d).", path, rc);
    return;
  }
  printf("Icon file saved: %s\n", path);
  saveAppIconLast(box->head.app, path);
}

void clearIcon(Box *box)
{
  Properties *p = box->properties;
  // The fields are cleared only when an icon is set, yet the press always counts as an edit.
  if (p->iconName || p->marker) {
    freeString(p->iconName);
    p->iconName = NULL;
    freeMarker(p->marker);
    p->marker = NULL;
    p->colour = MARK_DEFAULT_COLOUR;
    box->colour = defaultColourOf(box);
  }
  changePropertiesBox(box);
  redraw(box);
  putItemText(box->head.dialog, 45, "");
  showTransparency(box);
  repaintSwatch(box);
}

void switchShown(Box *box, int id)
{
  Properties *p = box->properties;
  // A checked box means shown, so hidden is 0. An unchanged flag returns without counting as an
  // edit.
  unsigned char hidden = IsDlgButtonChecked(box->head.dialog, id) == BST_CHECKED ? 0 : 1;
  unsigned char *flag = id == 51 ? &p->noBorder : &p->noCaption;
  if (*flag == hidden) return;
  *flag = hidden;
  changePropertiesBox(box);
  redraw(box);
}

void switchFixed(Box *box)
{
  unsigned char fixed = IsDlgButtonChecked(box->head.dialog, 61) == BST_CHECKED;
  // A box already matching the stored flag is no edit.
  if (box->properties->fixedAspect == fixed) return;
  box->properties->fixedAspect = fixed;
  changePropertiesBox(box);
}

void editAspect(Box *box)
{
  // The three buttons stay off unless the pair of edits is accepted below.
  enable(box, 61, 0);
  enable(box, 65, 0);
  enable(box, 66, 0);
  char x[32], y[32];
  // A failed read is replaced by the text "x" for that term.
  if (readBoxEdit(box->head.dialog, 62, x, sizeof x) < 0) x[0] = 'x', x[1] = 0;
  if (readBoxEdit(box->head.dialog, 64, y, sizeof y) < 0) y[0] = 'x', y[1] = 0;
  int32_t ax = 0, ay = 0;
  // With only one term counted, nothing is stored and the buttons stay off.
  if (!readPropertiesAspect(x, y, &ax, &ay)) return;
  Properties *p = box->properties;
  // The pair is stored only when it differs. For example, clearing both edits stores (0, 0), and
  // every button stays off.
  if (ax != p->aspectX || ay != p->aspectY) {
    p->aspectX = ax;
    p->aspectY = ay;
    changePropertiesBox(box);
  }
  AspectButtons b = getAspectButtons(ax, ay);
  enable(box, 61, b.fixed);
  enable(box, 65, b.apply);
  enable(box, 66, b.swap);
}

void applyAspect(Box *box)
{
  MapView *view = viewOf(box);
  int type = box->mark->type;
  if (!view || (type != SPRITE_AREA && type != SPRITE_IMAGE)) return;
  // Applies the aspect to the Area at the view's zoom. A negative result is only logged.
  int rc = applyAA((Area *)box->mark, view->zoom);
  if (rc < 0) printf("applyAA rc=%d\n", rc);
  redraw(box);
}

void switchAspect(Box *box)
{
  char x[32], y[32];
  // Both edits must hold text, or there is nothing to swap.
  if (readBoxEdit(box->head.dialog, 62, x, sizeof x) <= 0 || readBoxEdit(box->head.dialog, 64, y, sizeof y) <= 0)
    return;
  String *sx = makePropertiesText(x), *sy = makePropertiesText(y);
  if (sx && sy) {
    // The stripped texts change places, so 4 and 3 become 3 and 4. Command 65 is then sent, not
    // posted, so the aspect is applied before this returns.
    putItemText(box->head.dialog, 62, sy->text);
    putItemText(box->head.dialog, 64, sx->text);
    SendMessageA(box->head.dialog, WM_COMMAND, 65, 0);
  }
  freeString(sx);
  freeString(sy);
}

void pickEffect(Box *box)
{
  for (int id = 71; id <= 74; id++) {
    // The first checked radio wins. Its effect is stored and counts as an edit.
    if (IsDlgButtonChecked(box->head.dialog, id) != BST_CHECKED) continue;
    box->properties->effect = getRadioEffect(id);
    changePropertiesBox(box);
    redraw(box);
    return;
  }
}

void resetPropertiesBox(Box *box)
{
  // A failed copy leaves the Properties unchanged and the box open as it was.
  if (restorePropertiesBackup(box->backup, box->properties) != 0) {
    printf("PropertiesBox reset: no memory\n");
    return;
  }
  // Restoring counts as an edit of the Route too.
  if (isRoutePoint(box)) setPropertiesChanged(getSpriteProperties(box->top));
  redraw(box);
  // Refills the controls from the restored values, which also turns Reset off again.
  initPropertiesBox(box);
}

LRESULT onCommand(Box *box, WPARAM first)
{
  // Without a view, no command is handled.
  if (!viewOf(box)) return 0;
  int id = LOWORD(first), code = HIWORD(first);
  // Filling the controls raises the edits' notifications: they store nothing.
  if (box->initialising) return 0;
  switch (id) {
  case 21:
  case 23:
  case 39:
    // Only EN_UPDATE stores an edit's text; other notifications from the edits are ignored.
    if (code == EN_UPDATE) editText(box, id);
    break;
  case 35: if (code == EN_UPDATE) editLink(box); break;
  case 36: testLink(box); break;
  case 26: pickColour(box); break;
  case 42: pickIcon(box); break;
  case 43: saveIcon(box); break;
  case 44: clearIcon(box); break;
  case 51:
  case 52: switchShown(box, id); break;
  case 61: switchFixed(box); break;
  case 62:
  case 64:
    if (code == EN_UPDATE) editAspect(box);
    break;
  case 65: applyAspect(box); break;
  case 66: switchAspect(box); break;
  case 71:
  case 72:
  case 73:
  case 74: pickEffect(box); break;
  case 101:
    // OK counts as an edit, then closes through a posted WM_CLOSE.
    changePropertiesBox(box);
    PostMessageA(box->head.dialog, WM_CLOSE, 0, 0);
    break;
  case 102: resetPropertiesBox(box); break;
  default: break;
  }
  return 0;
}

LRESULT onScroll(Box *box, WPARAM first, LPARAM second)
{
  HWND bar = (HWND)second;
  int id = bar ? GetDlgCtrlID(bar) : 0;
  // Only the transparency bar (31) and the target bar (81) are handled.
  if (id != 31 && id != 81) {
    printf("Unexpected PropertiesBox slider: %d\n", id);
    return 0;
  }
  // The thumb position is read as a signed 16-bit value.
  int code = LOWORD(first), thumb = (short)HIWORD(first);
  // The end of a scroll releases the pointer confinement that clipBoxBar starts.
  if (code == SB_ENDSCROLL) {
    releaseBoxClip(&box->head);
    return 1;
  }
  clipBoxBar(&box->head, bar);
  Properties *p = box->properties;
  char label[16];
  int changed = 0;
  if (id == 81) {
    // e may differ from p->target. The target is stored when the position moved or when the stored
    // value differs, so the first touch stores the value that was shown.
    int e = getPropertiesTarget(p), t = e;
    if (!scrollPropertiesTarget(&t, code, thumb)) return 0;
    SetScrollPos(bar, SB_CTL, t, TRUE);
    if (t != e || p->target != t) {
      p->target = t;
      snprintf(label, sizeof label, "%d%%", t);
      putItemText(box->head.dialog, 82, label);
      changed = 1;
    }
  } else {
    int o = getColourOpacity(p->colour), before = o;
    // The bar shows transparency but steps opacity, so the bar position is 100 - o.
    if (!scrollTranspa(&o, code, thumb)) return 0;
    SetScrollPos(bar, SB_CTL, 100 - o, TRUE);
    if (o != before) {
      // box->colour supplies red, green and blue when the stored colour is the default.
      p->colour = setColourOpacity(p->colour, box->colour, o);
      if (p->marker) setMarkerColour(p->marker, p->colour & 0xFFFFFFu);
      snprintf(label, sizeof label, "%d%%", 100 - o);
      putItemText(box->head.dialog, 32, label);
      changed = 1;
    }
  }
  if (changed) {
    changePropertiesBox(box);
    redraw(box);
  }
  return 1;
}

LRESULT onColourStatic(Box *box, WPARAM first, LPARAM second)
{
  // Only swatch 25 is painted, with a DC brush of the box colour. Any other static is left to
  // default handling.
  if ((HWND)second != item(box, 25)) return 0;
  HDC dc = (HDC)first;
  SetDCBrushColor(dc, colourToColorref(box->colour));
  return (LRESULT)GetStockObject(DC_BRUSH);
}

LRESULT onDrawPreview(Box *box, LPARAM second)
{
  const DRAWITEMSTRUCT *di = (const DRAWITEMSTRUCT *)second;
  if (!di || di->CtlID != 41) return 0;
  // The icon buttons are re-enabled only when an icon is drawn.
  enable(box, 43, 0);
  enable(box, 44, 0);
  int w = di->rcItem.right - di->rcItem.left, h = di->rcItem.bottom - di->rcItem.top;
  Canvas *canvas = w > 0 && h > 0 ? makeCanvas(NULL, w, h) : NULL;
  if (!canvas) {
    printf("PropBox bad makeCanvas for marker\n");
    return 0;
  }
  fillCanvas(canvas, 0xC0C0C0);
  Marker *marker = box->mark->type == SPRITE_WAYPOINT ? getPropertiesMarker(box->properties) : NULL;
  if (marker && marker->image) {
    // The icon is centred. For example, a 32 x 32 icon in a 48 x 40 item lands at (8, 4).
    int x = (w - (int)marker->image->width) / 2, y = (h - (int)marker->image->height) / 2;
    int rc = drawCanIm(canvas, marker->image, x, y, 100, NULL);
    if (rc == 0) {
      enable(box, 43, 1);
      enable(box, 44, 1);
    } else {
      printf("PB drawCanvasImage @ %d,%d; rc=%d\n", x, y, rc);
    }
  } else {
    int rc = 0;
    // Without an icon, a cross in the box colour is drawn on white, outlined in a darker shade.
    Image *cross = makeImage(NULL, &rc, 1, (uint32_t)w, (uint32_t)h);
    if (cross) {
      fillImage(cross, 0xFFFFFFFFu);
      uint32_t fill = box->colour & 0xFFFFFFu;
      drawImageCross(cross, w / 2, h / 2, 5, 8, fill, getDarkerColour(fill));
      rc = drawCanIm(canvas, cross, 0, 0, 100, NULL);
      freeImage(cross);
    }
    if (rc != 0) printf("PB drawCanvasImage @ 0,0; rc=%d\n", rc);
  }
  // The finished canvas is copied into the item, then freed.
  BitBlt(di->hDC, di->rcItem.left, di->rcItem.top, w, h, (HDC)getCanvasDC(canvas), 0, 0, SRCCOPY);
  freeCanvas(canvas);
  return 1;
}

void onMouseMove(Box *box)
{
  // While the pointer is over the box, its mark is shown active. A route point passes its point
  // with the Route.
  Waypt *point = isRoutePoint(box) ? (Waypt *)box->mark : NULL;
  setAppSpriteActive(box->head.app, box->top, point);
  redraw(box);
}

void onClose(Box *box, HWND dialog)
{
  // Closing clears the active mark. DestroyWindow then leads to WM_DESTROY, which frees the
  // record.
  setAppSpriteActive(box->head.app, NULL, NULL);
  redraw(box);
  DestroyWindow(dialog);
}

void freeRecord(Box *box, HWND dialog)
{
  // After this the dialog no longer leads to the record, and the backup goes with it.
  endBox(&box->head, dialog);
  freePropertiesBackup(box->backup);
  kqxfree(box);
}

INT_PTR handlePropertiesBox(Box *box, HWND dialog, UINT message, WPARAM first, LPARAM second)
{
  switch (message) {
  case WM_DESTROY: freeRecord(box, dialog); return 0;
  case WM_CLOSE: onClose(box, dialog); return 1;
  case WM_COMMAND: return onCommand(box, first);
  case WM_HSCROLL: return onScroll(box, first, second);
  case WM_CTLCOLORSTATIC: return onColourStatic(box, first, second);
  case WM_DRAWITEM: return onDrawPreview(box, second);
  case WM_MOUSEMOVE: onMouseMove(box); return 0;
  // The confinement ends with the pointer's capture, whatever ends it.
  case WM_CAPTURECHANGED:
  // Capture lost, a cancelled mode or deactivation all end the pointer confinement.
  case WM_CANCELMODE: releaseBoxClip(&box->head); return 0;
  case WM_ACTIVATE:
    if (LOWORD(first) == WA_INACTIVE) releaseBoxClip(&box->head);
    return 0;
  default: return 0;
  }
}

INT_PTR CALLBACK proxPropertiesBox(HWND dialog, UINT message, WPARAM first, LPARAM second)
{
  traceBoxMessage(message, first, second);
  Box *box = (Box *)getwinprop(dialog, PROP_PROP);
  // Messages that come before the record is attached get TRUE only for WM_INITDIALOG.
  if (!box) {
    if (message == WM_INITDIALOG && diag) printf("Properties dialog Init\n");
    return message == WM_INITDIALOG;
  }
  // Its choosers and questions (select again, an icon's file, a colour) let
  // other messages run: a batch's load that comes meanwhile waits until they
  // are answered.
  holdBatchLoads();
  // Each message is handled between holding and releasing batch loads, so a load never runs inside
  // a chooser or question.
  INT_PTR result = handlePropertiesBox(box, dialog, message, first, second);
  releaseBatchLoads();
  return result;
}

// Before a mark is freed: the box showing it, or a point of the Route it
// shows, closes at once, so it never edits freed Properties.
void closeOnDrop(AppBase *app, Sprite *mark)
{
  Dialog *d = app && app->sysorg ? findSysOrgDialog(app->sysorg, DIALOG_PROPERTIES) : NULL;
  Box *box = d ? (Box *)getwinprop(d->window, PROP_PROP) : NULL;
  // The box closes when its mark or its top mark, a route point's Route, is dropped.
  if (!box || (box->mark != mark && box->top != mark)) return;
  if (diag) printf("PropertiesBox closed: its mark is dropped\n");
  // Destroyed directly rather than posted, so WM_DESTROY frees the record before the mark is
  // freed.
  DestroyWindow(d->window);
}

}  // namespace

Sprite *getPropertiesBoxMark(AppBase *app)
{
  Dialog *d = app && app->sysorg ? findSysOrgDialog(app->sysorg, DIALOG_PROPERTIES) : NULL;
  Box *box = d ? (Box *)getwinprop(d->window, PROP_PROP) : NULL;
  // A route point's box reports its Route.
  return box ? box->top : NULL;
}

PropertiesBox *makePropertiesBox(AppBase *app, MapView *view, Properties **slot)
{
  // The Properties must name their owning mark, which becomes the box's mark.
  if (!app || !view || !view->window || !slot || !*slot || !(*slot)->owner) return NULL;
  // Only one properties box can be open at a time.
  if (isBoxOpen(app, DIALOG_PROPERTIES)) return NULL;
  Properties *p = *slot;
  Sprite *mark = p->owner;
  Box *box = (Box *)kqxmalloc(sizeof(Box));
  if (!box) {
    printf("Could not malloc for PropertiesBox\n");
    return NULL;
  }
  memset(box, 0, sizeof *box);
  box->window = view->window;
  box->propertiesSlot = slot;
  box->properties = p;
  box->mark = mark;
  box->top = mark->type == SPRITE_WAYPOINT ? getSpriteTop(mark) : mark;
  box->backup = makePropertiesBackup(p);
  if (!box->backup) {
    kqxfree(box);
    notifyWarning(getWindowHandle(view->window),
                  "There is not enough memory to edit the properties of this mark.");
    return NULL;
  }
  if (diag) printf("Adding PropertiesBox ...\n");
  // The hook is set on each opening, so any mark dropped later is checked against the open box.
  setAppSpriteDropHook(closeOnDrop);
  char purpose[60];
  snprintf(purpose, sizeof purpose, "%s properties", getPropertiesKind(mark->type, box->top != mark));
  // If makeBox fails, the backup and the record are freed and nothing stays registered here.
  if (!makeBox(&box->head, app, getWindowHandle(view->window), getPropertiesTemplate(mark->type), proxPropertiesBox,
               PROP_PROP, DIALOG_PROPERTIES, "PropertiesBox", purpose)) {
    freePropertiesBackup(box->backup);
    kqxfree(box);
    return NULL;
  }
  // Filling also shows the dialog, with Reset off until the first edit.
  initPropertiesBox(box);
  return box;
}
