// The native stand-in for platform fonts: fixed, documented metrics, and each
// character drawn as a filled box of its cell, so that the tests can check
// where text lands, how it is clipped and how it is measured.
//
// Metrics of a font asked for with height h (|h| pels; 0 means 16):
//   height H = |h|, descent D = H / 4, ascent A = H - D,
//   every character cell W = (H + 1) / 2 wide (average = maximum = W);
//   a text of n characters measures n*W by H. Characters are those of the
//   program's text (readTextChar): "\xE2\x82\xAC" is one, as on Windows.
// A character's box covers columns x + i*W .. x + i*W + W - 1 and rows
// baseline - D .. baseline + A - 1 (rows counted from the bottom); a blank
// leaves its cell untouched. The system font is H = 16 (D 4, A 12, W 8).
// The stand-in cannot provide a face whose name is empty or begins with "?",
// and gives no metrics for a face that begins with "!" (so that both failure
// paths can be exercised natively).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "foundation/memory.h"
#include "foundation/widetext.h"
#include "imaging/Canvas.h"
#include "imaging/Font.h"

namespace {

struct StandInFont {
  int32_t height, ascent, descent, width;
  unsigned char noMetrics;
};

StandInFont systemStandIn = {16, 12, 4, 8, 0};

}  // namespace

int getCanvasDotsPerInchY(Canvas *canvas)
{
  return 96;
}

void *makePlatformFont(const FontDescription *d)
{
  if (!d || d->face[0] == 0 || d->face[0] == '?') return NULL;
  StandInFont *f = (StandInFont *)kqxmalloc(sizeof(StandInFont));
  if (!f) return NULL;
  int64_t h = d->height < 0 ? -(int64_t)d->height : d->height;
  if (h == 0) h = 16;
  if (h > 100000) h = 100000;
  f->height = (int32_t)h;
  f->descent = f->height / 4;
  f->ascent = f->height - f->descent;
  f->width = (f->height + 1) / 2;
  f->noMetrics = d->face[0] == '!';
  return f;
}

void *getSystemPlatformFont(void)
{
  return &systemStandIn;
}

void freePlatformFont(void *handle)
{
  if (handle != &systemStandIn) kqxfree(handle);
}

int readPlatformFontMetrics(void *handle, Canvas *canvas, FontMetrics *m)
{
  const StandInFont *f = (const StandInFont *)handle;
  if (!f || !canvas || f->noMetrics) return -1;
  m->height = f->height;
  m->ascent = f->ascent;
  m->descent = f->descent;
  m->averageWidth = f->width;
  m->maximumWidth = f->width;
  return 0;
}

int measurePlatformText(void *handle, Canvas *canvas, const char *text, int32_t *width, int32_t *height)
{
  const StandInFont *f = (const StandInFont *)handle;
  if (!f || !canvas || !text) return -1;
  int64_t length = (int64_t)strlen(text), characters = 0;
  for (int64_t i = 0; i < length; characters++) {
    uint32_t c;
    i += readTextChar(text + i, length - i, &c);
  }
  int64_t w = characters * f->width;
  if (w > INT32_MAX) return -1;
  *width = (int32_t)w;
  *height = f->height;
  return 0;
}

int outputPlatformText(void *handle, Canvas *canvas, int32_t x, int32_t y, const char *text, uint32_t colour)
{
  const StandInFont *f = (const StandInFont *)handle;
  if (!f || !canvas || !canvas->pels || !text) return -1;
  int64_t r0 = (int64_t)y - f->descent, r1 = (int64_t)y + f->ascent - 1;
  if (r0 < 0) r0 = 0;
  if (r1 > canvas->height - 1) r1 = canvas->height - 1;
  unsigned char b = (unsigned char)colour, g = (unsigned char)(colour >> 8), r = (unsigned char)(colour >> 16);
  int64_t left = x, length = (int64_t)strlen(text);
  for (int64_t i = 0; i < length; left += f->width) {
    uint32_t c;
    i += readTextChar(text + i, length - i, &c);
    if (c == ' ') continue;
    int64_t c0 = left < 0 ? 0 : left, c1 = left + f->width - 1;
    if (c1 > canvas->width - 1) c1 = canvas->width - 1;
    for (int64_t row = r0; row <= r1; row++)
      for (int64_t col = c0; col <= c1; col++) {
        unsigned char *p = canvas->pels + ((size_t)row * (size_t)canvas->width + (size_t)col) * 4;
        p[0] = b;
        p[1] = g;
        p[2] = r;
      }
  }
  return 0;
}
