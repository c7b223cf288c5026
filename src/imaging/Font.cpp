/*
 * Binds a Font's face, size and style to a platform font made for one canvas, then reads metrics,
 * measures and draws text through it. setFontCanvas comes first in every public call and makes the
 * font for the canvas's vertical resolution. It keeps that font while the same canvas returns.
 * When no match can be made it puts the platform's system font in its place, marked by systemFont
 * and never freed here.
 */
#include "imaging/Font.h"

#include <stdio.h>
#include <string.h>

#include "foundation/Mutex.h"
#include "foundation/memory.h"
#include "foundation/results.h"
#include "foundation/switches.h"
#include "imaging/Canvas.h"

namespace {

// a x b / c rounded half away from zero, in 64 bits.
int32_t mulDivRound(int32_t a, int32_t b, int32_t c)
{
  if (c == 0) return -1;
  int64_t n = (int64_t)a * b;
  int64_t d = c;
  // With differing signs the half is subtracted, so truncation toward zero rounds away from it: -3
  // x 1 / 2 = -1.5 gives (-3 - 1) / 2 = -2.
  if ((n < 0) != (d < 0)) return (int32_t)((n - d / 2) / d);
  return (int32_t)((n + d / 2) / d);
}

void dropPlatformFont(Font *font)
{
  // The system font is the platform's stock font, not made here, so only an owned handle is freed.
  if (font->platformFont && !font->systemFont) freePlatformFont(font->platformFont);
  font->platformFont = NULL;
  font->systemFont = 0;
}

void useSystemFont(Font *font)
{
  // Any owned handle is released first, so replacing it leaks nothing.
  dropPlatformFont(font);
  font->platformFont = getSystemPlatformFont();
  font->systemFont = 1;
}

// The metrics of the font bound to the canvas. When the platform font gives
// none, the system font stands in, so that nothing is ever placed from
// metrics that were never read; -1 when even that fails.
int readMetrics(Font *font, Canvas *canvas, FontMetrics *metrics)
{
  memset(metrics, 0, sizeof *metrics);
  if (readPlatformFontMetrics(font->platformFont, canvas, metrics) == 0) return 0;
  // Already on the system font: nothing is left to fall back to.
  if (font->systemFont) return -1;
  if (diag) printf("No metrics for font %s; the system font stands in\n", font->faceName);
  useSystemFont(font);
  // The failed read may have filled part of the record, so it is zeroed again before the retry.
  memset(metrics, 0, sizeof *metrics);
  return readPlatformFontMetrics(font->platformFont, canvas, metrics) == 0 ? 0 : -1;
}

}  // namespace

Font *makeFont(void *owner, const char *faceName, int size, uint32_t style)
{
  Font *font = (Font *)allocRecord(sizeof(Font), "Could not malloc for Font");
  if (!font) return NULL;
  font->owner = owner;
  font->size = size;
  font->style = style;
  kqxstrncpy(font->faceName, faceName ? faceName : "", sizeof font->faceName);
  return font;
}

void freeFont(Font *font)
{
  if (!font) return;
  dropPlatformFont(font);
  kqxfree(font);
}

FontDescription describeFont(const Font *font, int dotsPerInchY)
{
  FontDescription d;
  memset(&d, 0, sizeof d);
  // For example 10 points at 96 dots per inch: 960 / 72 = 13.33, rounded to 13, so height -13.
  d.height = -mulDivRound(font->size, dotsPerInchY, 72);
  d.weight = 400;
  kqxstrncpy(d.face, font->faceName, sizeof d.face);
  uint32_t s = font->style;
  // Later tests overwrite earlier ones, so FONT_LIGHT | FONT_BOLD gives 700, and FONT_ITALIC wins
  // over FONT_UPRIGHT.
  if (s & FONT_LIGHT) d.weight = 300;
  if (s & FONT_NORMAL) d.weight = 400;
  if (s & FONT_BOLD) d.weight = 700;
  if (s & FONT_HEAVY) d.weight = 900;
  if (s & FONT_UPRIGHT) d.italic = 0;
  if (s & FONT_ITALIC) d.italic = 1;
  if (s & FONT_UNDERLINE) d.underline = 1;
  if (s & FONT_STRIKEOUT) d.strikeOut = 1;
  return d;
}

int setFontCanvas(Font *font, Canvas *canvas)
{
  if (!canvas || !font) return RESULT_BAD_ARGUMENT;
  // A font made for another canvas was scaled for that canvas's resolution, so it is dropped and
  // made again.
  if (canvas != font->canvas) {
    font->canvas = canvas;
    dropPlatformFont(font);
  } else if (font->platformFont) {
    return 0;
  }
  FontDescription d = describeFont(font, getCanvasDotsPerInchY(canvas));
  void *handle = makePlatformFont(&d);
  if (!handle) {
    if (diag) printf("Unable to match font %s\n", font->faceName);
    useSystemFont(font);
    return 1;
  }
  font->platformFont = handle;
  font->systemFont = 0;
  return 0;
}

int drawFontText(Font *font, Canvas *canvas, int32_t x, int32_t y, const char *text, uint32_t colour)
{
  if (!canvas || !font) return RESULT_BAD_ARGUMENT;
  if (!text) text = "";
  // The platform writes the pels itself, past any deferred fill.
  finishCanvasFill(canvas);
  // The lock covers binding, metrics, measuring and output, and every return below releases it.
  lockMutex(canvas->lock);
  int rc = setFontCanvas(font, canvas);
  if (rc < 0) {
    unlockMutex(canvas->lock);
    return rc;
  }
  FontMetrics m;
  int32_t width = 0, height = 0;
  if (readMetrics(font, canvas, &m) != 0 || measurePlatformText(font->platformFont, canvas, text, &width, &height) != 0) {
    unlockMutex(canvas->lock);
    return -1;
  }
  // In 64 bits: a far-off position must not wrap into view.
  int64_t bottom = (int64_t)y - m.descent;
  // The box spans columns x .. x + width - 1 and rows bottom .. bottom + height - 1; x = -20 with
  // width 16 gives -4, wholly left, so 1 is returned undrawn.
  if (!((int64_t)x < canvas->width && bottom < canvas->height && (int64_t)x + width > 0 && bottom + height > 0)) {
    unlockMutex(canvas->lock);
    return 1;
  }
  rc = outputPlatformText(font->platformFont, canvas, x, y, text, colour) == 0 ? 0 : -1;
  unlockMutex(canvas->lock);
  return rc;
}

int getFontMetric(Font *font, Canvas *canvas, int which)
{
  // An unknown which is refused before binding; past this check the default case can only be
  // FONT_MAXIMUM_WIDTH.
  if (which < FONT_HEIGHT || which > FONT_MAXIMUM_WIDTH) return RESULT_BAD_ARGUMENT;
  int rc = setFontCanvas(font, canvas);
  if (rc < 0) return rc;
  FontMetrics m;
  if (readMetrics(font, canvas, &m) != 0) return -1;
  switch (which) {
    case FONT_HEIGHT: return m.height;
    case FONT_ASCENT: return m.ascent;
    case FONT_DESCENT: return m.descent;
    case FONT_AVERAGE_WIDTH: return m.averageWidth;
    default: return m.maximumWidth;
  }
}

int getFontTextSize(Font *font, Canvas *canvas, const char *text, int32_t *width, int32_t *height)
{
  int32_t w = 0, h = 0;
  // Every binding failure is reported as -1; the outputs, either of which may be NULL, are written
  // only after a successful measure.
  if (setFontCanvas(font, canvas) < 0) return -1;
  if (measurePlatformText(font->platformFont, canvas, text ? text : "", &w, &h) != 0) return -1;
  if (width) *width = w;
  if (height) *height = h;
  return 0;
}
