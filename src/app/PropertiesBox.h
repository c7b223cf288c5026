// The properties box of one mark: name, caption, colour and transparency,
// link, and by kind of mark the waypoint's icon, an image's effect and
// switches, an aspect ratio and a scale bar's target width. Every edit goes
// straight into the mark's live Properties; the box keeps a backup of the
// fields it edits for its Reset button. The dialog exists only in the
// Windows build (PropertiesBox_win32.cpp); every decision it takes is a
// function over plain values here, so the native tests reach it.
#pragma once
#include <stdint.h>

#include "foundation/desktop.h"

struct AppBase;
struct MapView;
struct Properties;
struct Sprite;
struct String;
struct Window;

// ---- The dialog (Windows; natively it never opens and answers NULL) ----

struct PropertiesBox;
struct PropertiesBackup;
// The box on the Properties held in slot (a mark record's properties field):
// NULL when a properties box is open already, the backup cannot be made (the
// user is told), or the dialog cannot be made. While it is open, dropping its
// mark (or a route point's Route) closes it first.
PropertiesBox *makePropertiesBox(AppBase *app, MapView *view, Properties **slot);
// The mark the open properties box is about, the Route for a route point's
// box; NULL when none is open.
Sprite *getPropertiesBoxMark(AppBase *app);
// The slot of a mark's Properties, or NULL for a type without them.
Properties **getPropertiesSlot(Sprite *mark);

// ---- Portable decisions ----

// The dialog template of a mark type.
const char *getPropertiesTemplate(int type);
// The kind word shown in the caption: the type's name, "Route waypoint" for
// a point whose top mark is another.
const char *getPropertiesKind(int type, int routePoint);

// A field's text: leading and trailing blanks removed; NULL when nothing is
// left (an emptied field holds nothing).
String *makePropertiesText(const char *text);
// The link as stored: the stripped text, "http://" put in front when it
// holds no ':'; NULL for an empty text (no link).
String *makePropertiesLink(const char *text);

// The transparency shown, 0..100 per cent, of a colour 0xTTRRGGBB.
int getColourTransparency(uint32_t colour);
// The opacity 0..100 of a colour: MARK_DEFAULT_COLOUR draws opaque.
int getColourOpacity(uint32_t colour);
// colour with the transparency byte of opacity (0..100); for
// MARK_DEFAULT_COLOUR the red, green and blue of fallback are used.
uint32_t setColourOpacity(uint32_t colour, uint32_t fallback, int opacity);
// Between 0xTTRRGGBB and the platform's 0x00BBGGRR (transparency dropped;
// back, the colour is opaque).
uint32_t colourToColorref(uint32_t colour);
uint32_t colorrefToColour(uint32_t colorref);

// Scroll codes as TRANSPA_ in Boxes.h. One step of the target width
// (SCALE_TARGET_MIN..SCALE_TARGET_MAX): 1 when the code is one that moves
// it, 0 when it changes nothing.
int scrollPropertiesTarget(int *target, int code, int thumb);

// The aspect edits: each counts when it reads whole as an integer from
// ASPECT_MIN to ASPECT_MAX. Both count: 1 with (x, y); neither: 1 with
// (0, 0); only one: 0 (nothing is stored).
int readPropertiesAspect(const char *textX, const char *textY, int32_t *x, int32_t *y);
struct AspectButtons {
  unsigned char fixed, apply, swap;
};
AspectButtons getAspectButtons(int32_t x, int32_t y);

// Image effects and their radio buttons 71..74 (effect 0, 4, 2, 1); 0 for an
// effect without a button (inverted graphic), -1 for a control that is none.
int getEffectRadio(int effect);
int getRadioEffect(int radio);

// The icon name of a chosen file: the rest of path after the program or the
// user icon folder (whole folder names, letter case ignored) and the
// separator behind it. 0 and name set, or -1 when path lies in neither.
int getPropertiesIconName(const char *path, const char *programFolder, const char *userFolder, char *name,
                          int size);

// The backup: copies of exactly what the box edits (texts, colour, icon,
// effect, switches, aspect, target), never the picture or the position.
PropertiesBackup *makePropertiesBackup(const Properties *p);
void freePropertiesBackup(PropertiesBackup *backup);
// Puts the backed-up fields back into p (its icon looked up again when
// drawn) and counts that as an edit: both change flags set. 0, or -1 when a
// copy could not be made (p unchanged).
int restorePropertiesBackup(const PropertiesBackup *backup, Properties *p);
