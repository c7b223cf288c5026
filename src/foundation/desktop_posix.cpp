// The native build has no desktop: no clipboard and no screen. Window
// properties are kept in a small list of cells, so code that binds records
// to windows runs the same in the native tests.
#include <string.h>

#include "foundation/desktop.h"
#include "foundation/memory.h"
#include "foundation/results.h"

namespace {

struct PropCell {
  PropCell *next;
  HWND window;
  char *name;
  void *pointer;
};

PropCell *cells;

PropCell **findCell(HWND window, const char *name)
{
  for (PropCell **c = &cells; *c; c = &(*c)->next)
    if ((*c)->window == window && strcmp((*c)->name, name) == 0) return c;
  return NULL;
}

}  // namespace

int setcliptext(const char *text)
{
  return text ? 0 : -1;
}

int screenwidth(void)
{
  return 0;
}

int screenheight(void)
{
  return 0;
}

int setwinprop(HWND window, const char *name, void *pointer)
{
  if (!window || !name) return -4;
  PropCell **found = findCell(window, name);
  if (found) {
    (*found)->pointer = pointer;
    return 0;
  }
  PropCell *c = (PropCell *)kqxmalloc(sizeof(PropCell));
  if (!c) return RESULT_NO_MEMORY;
  size_t n = strlen(name) + 1;
  c->name = (char *)kqxmalloc(n);
  if (!c->name) {
    kqxfree(c);
    return RESULT_NO_MEMORY;
  }
  memcpy(c->name, name, n);
  c->window = window;
  c->pointer = pointer;
  c->next = cells;
  cells = c;
  return 0;
}

void *getwinprop(HWND window, const char *name)
{
  if (!window || !name) return NULL;
  PropCell **found = findCell(window, name);
  return found ? (*found)->pointer : NULL;
}

void dropwinprop(HWND window, const char *name)
{
  if (!window || !name) return;
  PropCell **found = findCell(window, name);
  if (!found) return;
  PropCell *c = *found;
  *found = c->next;
  kqxfree(c->name);
  kqxfree(c);
}
