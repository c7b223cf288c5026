/*
 * Maps console colour numbers 0..15 to names and names back to numbers. One table, indexed by
 * number, gives each colour's own name; another lists every name accepted, synonyms included, with
 * the smallest palette size that offers it.
 */
#include "foundation/colours.h"

#include <stdint.h>
#include <string.h>

#include "foundation/texts.h"

namespace {

const char *const names[16] = {"BLACK", "DARKBLUE", "DARKGREEN", "DARKCYAN", "DARKRED", "PURPLE",
                               "BROWN", "PALEGRAY", "GRAY",  "BLUE", "GREEN", "CYAN",
                               "RED",   "PINK",     "YELLOW", "WHITE"};

struct ColourWord {
  const char *name;
  int number;
  // colournumber answers only when paletteSize is at least this; 0 means any palette.
  int palette;  // the smallest palette that has it
};

const ColourWord words[] = {
    {"WHITE", 15, 0},        {"RED", 12, 0},           {"GREEN", 10, 0},     {"BLUE", 9, 0},
    {"PINK", 13, 0},         {"MAGENTA", 13, 0},       {"CYAN", 11, 0},      {"TURQUOISE", 11, 0},
    {"YELLOW", 14, 0},       {"GRAY", 8, 0},           {"GREY", 8, 0},       {"BLACK", 0, 9},
    {"DARKRED", 4, 10},      {"DARKGREEN", 2, 10},     {"DARKBLUE", 1, 10},  {"PURPLE", 5, 10},
    {"DARKPINK", 5, 10},     {"DARKMAGENTA", 5, 10},   {"DARKCYAN", 3, 10},  {"DARKTURQUOISE", 3, 10},
    {"BROWN", 6, 10},        {"PALEGRAY", 7, 16},      {"PALEGREY", 7, 16},
};

}  // namespace

void colourname(char *buffer, int n)
{
  if (!buffer || n < 0 || n > 15) return;
  strcpy(buffer, names[n]);  // DARKGREEN, the longest, takes all 10 bytes
}

int colournumber(const char *name, int paletteSize)
{
  if (!name) return (int)INT32_MIN;
  // The first matching word decides: "BLACK" with a palette of 8 gives INT32_MIN because it needs
  // 9, while with 16 it gives 0.
  for (const ColourWord &w : words)
    if (isequal(name, w.name)) return paletteSize >= w.palette ? w.number : (int)INT32_MIN;
  return (int)INT32_MIN;
}
