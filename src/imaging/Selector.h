// Selector: asks the user for one file or folder name, to read or to write.
// The newer item dialogs are used where the platform has them (isVista),
// with an event handler that lets a tile-folder map be chosen by opening its
// folder; any failure of those falls back to the folder browser. Names cross
// into the program's 8-bit text through the system code page and are refused
// when they cannot be represented there or are longer than 260 characters.
// Everything runs on the user-interface thread.
#pragma once
#include <stdint.h>

#include "foundation/desktop.h"

enum {
  SEL_FOLDER = 1,
  SEL_FILE = 2,
  SEL_PNG = 3,
  SEL_JPEG = 4,
  SEL_IMAGE = 5,
  SEL_GPX = 6,
  SEL_KML = 7,
  SEL_GPS = 8,
  SEL_OBMAP = 9,
};

// Results: 0 a name was chosen (path holds it), 1 nothing chosen or refused.
enum {
  SELECTOR_CHOSEN = 0,
  SELECTOR_NONE = 1,
  SELECTOR_FAILED = -1,
  SELECTOR_BAD_TYPE = -2,
  SELECTOR_NO_TEXT = -3,
  SELECTOR_NO_COM = -4,
  SELECTOR_NO_ITEM_DIALOG = -91,
};

enum { SELECTOR_PATH_SIZE = 261 };

// path: SELECTOR_PATH_SIZE bytes, the start path in and the chosen name out.
int selectorOpen(HWND owner, int type, char *path);
int selectorSave(HWND owner, int type, char *path, const char *defaultName);
int selector(HWND owner, int type, char *path, const char *defaultName, const char *title, const char *prompt,
             int fileRequired, int save);

// ---- Portable decisions ----

struct SelectorType {
  const char *openText, *saveText;
  unsigned char fileRequired;
  const char *extension;  // default extension, or NULL
  // The item dialog's own file type (name and ";"-separated patterns such
  // as "*.jpg;*.png"), or NULL; "All files (*.*)" follows it for images.
  const char *filterName, *filterPattern;
};
// The row of a SEL_ type, or NULL outside 1..9.
const SelectorType *getSelectorType(int type);
// Adds the type's default extension when the file-name part has none or,
// for a name to save, one that the type's own filter does not hold (so
// "x.png" saved as an image stays a PNG, "x.txt" becomes "x.txt.jpg"): 0, or
// -1 when the type has none or the name would not fit in size bytes.
int addSelectorExtension(int type, char *path, int size, int save);
// 1 when the file-name part's extension is one of the type's filter
// patterns (letter case ignored), else 0.
int isSelectorFilterName(int type, const char *path);
// Some item dialogs add the default extension to a saved name that already
// has another one of the filter ("x.png" comes back as "x.png.jpg"). Given
// the name typed and the path the dialog chose: when the chosen file name is
// the typed one with one more extension, and the typed one's extension is in
// the type's filter, the path is put back to the typed name in the same
// folder and 1 is returned; else 0 and path unchanged.
int keepSelectorTypedName(int type, const char *typed, char *path);
// A name typed into the folder browser, as a full path: an absolute name
// (from a drive or a root) as it stands, a relative one inside folder, the
// folder being browsed. 0, or -1 when a relative name has no folder to go
// into or the path does not fit in size bytes (never cut).
int resolveSelectorTyped(const char *folder, const char *typed, char *out, int size);
// Takes a name the platform gave back: 0 when it fits into out (size bytes,
// at most 260 characters), -1 when it is empty or longer.
int takeSelectorName(const char *name, char *out, int size);

// A name the platform gave as 16-bit text, in the system code page as every
// file name is (narrowFileName): its length, or -1 when a character has no
// exact 8-bit form (no best-fit replacement is ever used) or the name does
// not fit in 260 bytes or in out (size bytes).
int narrowSelectorName(const uint16_t *wide, char *out, int size);

// Tests: the answer the next dialog gives, without showing it. With NULL the
// native build answers "nothing chosen" and Windows shows its dialog again.
void setSelectorStandIn(const char *answer);
// Tests: runs fn(context) while the next dialogs are open, before each
// answers: what other windows may do while a real dialog waits (NULL:
// nothing). Windows runs it only for a dialog answered by the stand-in.
void setSelectorStandInDuring(void (*fn)(void *context), void *context);
// Tests: the file name the last dialog answered by the stand-in was given
// to show, selected ("" for none).
const char *getSelectorStandInDefault(void);
