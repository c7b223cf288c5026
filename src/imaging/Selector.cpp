#include "imaging/Selector.h"

#include <stdio.h>
#include <string.h>

#include "foundation/filename.h"
#include "foundation/memory.h"
#include "foundation/switches.h"

namespace {

const SelectorType types[] = {
    {"a folder name", "a folder name", 0, NULL},
    {"a file name", "a file name", 1, "txt"},
    {"a PNG image file name", "a PNG image file name", 1, "png"},
    {"a JPEG image file name", "a JPEG image file name", 1, "jpg"},
    {"an image file name", "an image file name", 1, "jpg"},
    {"a GPX file name", "a GPX file name", 1, "gpx"},
    {"a KML file name", "a KML file name", 1, "kml"},
    {"a GPS (GPX or KML) file name", " GPS (GPX or KML) file name", 1, "gpx"},
    {"an OBMap folder name", "a OBMap folder name", 0, NULL},
};

}  // namespace

const SelectorType *getSelectorType(int type)
{
  if (type < SEL_FOLDER || type > SEL_OBMAP) return NULL;
  return &types[type - 1];
}

int addSelectorExtension(int type, char *path, int size)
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
  if (!extension || addext(path, extension, size) < 0) {
    printf("selector: could not add default extension to path\n");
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

int selectorOpen(HWND owner, int type, char *path)
{
  const SelectorType *t = getSelectorType(type);
  if (!t) return SELECTOR_BAD_TYPE;
  char title[200], prompt[200];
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
