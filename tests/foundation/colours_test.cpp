/*
 * Checks that colourname and colournumber agree on all 16 colour numbers, and that colournumber
 * accepts its other names only within a given palette size, returning BAD otherwise.
 */
#include "foundation/colours.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

namespace {

// BAD is the lowest int, the result colournumber gives for unknown names, names outside the
// palette and a null name.
const int BAD = (int)0x80000000u;

TEST(Colours, EveryNameReadsBackAsItsNumber)
{
  for (int n = 0; n < 16; n++) {
    // Exactly the promised 10 bytes: a longer name would be caught.
    char *buf = (char *)malloc(COLOURNAME_SIZE);
    colourname(buf, n);
    EXPECT_EQ(colournumber(buf, 16), n) << buf;
    free(buf);
  }
  char buf[COLOURNAME_SIZE] = "kept";
  // Numbers outside 0..15 leave the buffer exactly as it was.
  colourname(buf, 16);
  EXPECT_STREQ(buf, "kept");
  colourname(buf, -1);
  EXPECT_STREQ(buf, "kept");
  colourname(buf, 9);
  EXPECT_STREQ(buf, "BLUE");
}

TEST(Colours, SynonymsAndPaletteLimits)
{
  struct Case {
    const char *name;
    int palette, number;
  } cases[] = {
      {"white", 2, 15},     {"Grey", 0, 8},          {"MAGENTA", 4, 13},  {"turquoise", 8, 11},
      {"BLACK", 8, BAD},    {"BLACK", 9, 0},         {"darkred", 9, BAD}, {"DarkRed", 10, 4},
      {"darkmagenta", 10, 5}, {"DARKPINK", 10, 5},   {"darkturquoise", 10, 3}, {"brown", 10, 6},
      {"PALEGREY", 15, BAD}, {"palegray", 16, 7},    {"ORANGE", 16, BAD}, {"", 16, BAD},
      {"RED ", 16, BAD},
  };
  // Matching ignores case but not spaces, as "RED " fails. BLACK needs palette 9 and darkred
  // palette 10, although their numbers are lower, so the palette does not simply bound the number.
  for (const Case &c : cases) EXPECT_EQ(colournumber(c.name, c.palette), c.number) << c.name << " " << c.palette;
  EXPECT_EQ(colournumber(nullptr, 16), BAD);
}

}  // namespace
