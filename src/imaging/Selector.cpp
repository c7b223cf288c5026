/*
 * Table-driven rules for the file and folder selector. Each SEL_ type maps to a row of texts, a
 * default extension and a filter. The helpers use those rows to test a name's extension against
 * the filter, add a default extension, undo an extension a dialog appended to a typed name, join a
 * typed relative name to the browsed folder, and accept or refuse names the platform returns.
 * selectorOpen and selectorSave build a title and prompt from the row and pass everything to
 * selector. Over-long names are refused, never cut.
 */
#include "imaging/Selector.h"

#include <stdio.h>
#include <string.h>

#include "foundation/filename.h"
#include "foundation/memory.h"
#include "foundation/switches.h"
#include "foundation/texts.h"
#include "foundation/widetext.h"

namespace {

// Rows follow the SEL_ values, which start at 1, so a type's row is types[type - 1]; folder rows
// have no extension or filter.
const SelectorType types[] = {
    {"a folder name", "a folder name", 0, NULL, NULL, NULL},
    {"a file name", "a file name", 1, "txt", "All files (*.*)", "*.*"},
    {"a PNG image file name", "a PNG image file name", 1, "png", "PNG images (*.png)", "*.png"},
    {"a JPEG image file name", "a JPEG image file name", 1, "jpg", "JPG images (*.jpg, *.jpeg)", "*.jpg;*.jpeg"},
    {"an image file name", "an image file name", 1, "jpg", "Images (*.jpg; *.png, etc.)",
     "*.jpg;*.png;*.jpeg;*.gif;*.bmp;*.tif;*.tiff"},
    {"a GPX file name", "a GPX file name", 1, "gpx", "GPX files (*.gpx)", "*.gpx"},
    {"a KML file name", "a KML file name", 1, "kml", "KML files (*.kml)", "*.kml"},
    {"a GPS (GPX or KML) file name", " GPS (GPX or KML) file name", 1, "gpx", "GPS files (*.gpx; *.kml)",
     "*.gpx;*.kml"},
    {"an OBMap folder name", "a OBMap folder name", 0, NULL, NULL, NULL},
};

int isPathSeparator(char c)
{
  return c == '\\' || c == '/';
}

}  // namespace

const SelectorType *getSelectorType(int type)
{
  if (type < SEL_FOLDER || type > SEL_OBMAP) return NULL;
  return &types[type - 1];
}

int isSelectorFilterName(int type, const char *path)
{
  const SelectorType *t = getSelectorType(type);
  if (!t || !t->filterPattern || !path) return 0;
  const char *name = getfilename(path);
  // Only the last dot of the file-name part counts, so a dot in a folder name is ignored; "x."
  // with nothing after the dot counts as having no extension.
  const char *dot = strrchr(name, '.');
  if (!dot || !dot[1]) return 0;
  // Each pattern is "*." and an extension, or "*.*" for any.
  for (const char *p = t->filterPattern; *p;) {
    const char *end = strchr(p, ';');
    size_t len = end ? (size_t)(end - p) : strlen(p);
    char want[16];
    // Pieces that are not "*." followed by 1 to 15 characters are skipped; "*.*" leaves want as
    // "*", which matches any extension, so SEL_FILE accepts every name that has one.
    if (len > 2 && len - 2 < sizeof want && p[0] == '*' && p[1] == '.') {
      memcpy(want, p + 2, len - 2);
      want[len - 2] = 0;
      if (strcmp(want, "*") == 0 || isequal(want, dot + 1)) return 1;
    }
    if (!end) break;
    p = end + 1;
  }
  return 0;
}

int addSelectorExtension(int type, char *path, int size, int save)
{
  const char *extension = NULL;
  switch (type) {
  case SEL_GPX:
  case SEL_GPS: extension = "gpx"; break;
  case SEL_KML: extension = "kml"; break;
  case SEL_JPEG:
  case SEL_IMAGE: extension = "jpg"; break;
  case SEL_PNG: extension = "png"; break;
  default: break;
  }
  // Folder, plain-file and OBMap types fall to the default case with no extension and give -1, as
  // does an empty path.
  if (!extension || !path || !path[0]) {
    printf("selector: could not add default extension to path\n");
    return -1;
  }
  // A name to save whose extension is outside the filter gets the default
  // one after it; a name to open is taken as it is when it has any.
  int outside = save && strchr(getfilename(path), '.') && !isSelectorFilterName(type, path);
  if (outside) {
    size_t len = strlen(path), extLen = strlen(extension);
    // Example: with size 261, a 256-byte path takes ".jpg" (256 + 1 + 3 = 260, leaving a byte for
    // the terminator); one byte more is refused.
    if (len + 1 + extLen >= (size_t)size) {
      printf("selector: could not add default extension to path\n");
      return -1;
    }
    path[len] = '.';
    memcpy(path + len + 1, extension, extLen + 1);
    return 0;
  }
  if (addext(path, extension, size) < 0) {
    printf("selector: could not add default extension to path\n");
    return -1;
  }
  return 0;
}

int keepSelectorTypedName(int type, const char *typed, char *path)
{
  if (!typed || !path) return 0;
  const char *name = getfilename(typed);
  char *chosen = getfilename(path);
  size_t n = strlen(name);
  // Example for SEL_IMAGE: typed "x.png" and chosen "C:\d\x.png.jpg" match in the first five
  // characters and chosen[5] is '.', so cutting there leaves "C:\d\x.png". The comparison is
  // case-sensitive.
  if (n == 0 || !isSelectorFilterName(type, name) || strncmp(chosen, name, n) != 0 || chosen[n] != '.') return 0;
  // Only one extension more, nothing else.
  if (!chosen[n + 1] || strchr(chosen + n + 1, '.')) return 0;
  chosen[n] = 0;
  return 1;
}

int resolveSelectorTyped(const char *folder, const char *typed, char *out, int size)
{
  if (!out || size <= 0) return -1;
  out[0] = 0;
  if (!typed || !typed[0]) return -1;
  // A leading separator or a colon after the first character marks the name as absolute; typed[0]
  // is known to be non-empty, so typed[1] can be read.
  int absolute = isPathSeparator(typed[0]) || (typed[0] && typed[1] == ':');
  int n;
  if (absolute) {
    n = snprintf(out, (size_t)size, "%s", typed);
  } else {
    if (!folder || !folder[0]) return -1;
    size_t len = strlen(folder);
    // "C:\" and "C:\maps" both take the name after one separator.
    while (len > 0 && isPathSeparator(folder[len - 1])) len--;
    n = snprintf(out, (size_t)size, "%.*s\\%s", (int)len, folder, typed);
  }
  // snprintf returns the length it wanted, so n >= size means the output was cut; the last test
  // keeps the result to 260 characters even when out is larger.
  if (n < 0 || n >= size || n > SELECTOR_PATH_SIZE - 1) {
    out[0] = 0;
    return -1;
  }
  return 0;
}

int takeSelectorName(const char *name, char *out, int size)
{
  if (!name || !out || size <= 0) return -1;
  size_t n = strlen(name);
  // A longer name is refused, never cut: a cut name may open another file.
  if (n == 0 || n > SELECTOR_PATH_SIZE - 1 || n + 1 > (size_t)size) return -1;
  memcpy(out, name, n + 1);
  return 0;
}

int narrowSelectorName(const uint16_t *wide, char *out, int size)
{
  if (!out || size <= 0) return -1;
  char name[SELECTOR_PATH_SIZE];
  int n = narrowFileName(wide, name, sizeof name);
  // A name holding TEXT_LOST_CHAR is refused, as is one too long for out, and out is left empty.
  if (n < 0 || memchr(name, TEXT_LOST_CHAR, (size_t)n) || n + 1 > size) {
    out[0] = 0;
    return -1;
  }
  memcpy(out, name, (size_t)n + 1);
  return n;
}

int selectorOpen(HWND owner, int type, char *path)
{
  const SelectorType *t = getSelectorType(type);
  if (!t) return SELECTOR_BAD_TYPE;
  char title[200], prompt[200];
  // snprintf cuts the title and prompt at 199 characters; the open call passes no default name and
  // save 0.
  snprintf(title, sizeof title, "%s - Select %s", "Orbelund", t->openText);
  snprintf(prompt, sizeof prompt, "Please select or enter %s", t->openText);
  return selector(owner, type, path, NULL, title, prompt, t->fileRequired, 0);
}

int selectorSave(HWND owner, int type, char *path, const char *defaultName)
{
  const SelectorType *t = getSelectorType(type);
  if (!t) return SELECTOR_BAD_TYPE;
  char title[200], prompt[200];
  snprintf(title, sizeof title, "%s - Save %s", "Orbelund", t->saveText);
  snprintf(prompt, sizeof prompt, "Please select or enter %s", t->saveText);
  return selector(owner, type, path, defaultName, title, prompt, t->fileRequired, 1);
}
