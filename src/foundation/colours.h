// Names of the sixteen console colours.
#pragma once

enum { COLOURNAME_SIZE = 10 };

// The name of console colour n (0..15) into buffer (COLOURNAME_SIZE bytes);
// for any other n the buffer is left as it was.
void colourname(char *buffer, int n);
// The colour number of a name (any case, with synonyms), when the palette
// has that many colours; else 0x80000000.
int colournumber(const char *name, int paletteSize);
