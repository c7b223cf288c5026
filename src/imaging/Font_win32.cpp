// Fonts through GDI: the font is made for the canvas's memory device context
// and selected into it only for the duration of each call. Text is measured
// and drawn as the system's 16-bit text, so a name in any script shows as it
// is.
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "foundation/memory.h"
#include "foundation/widetext.h"
#include "imaging/Canvas.h"
#include "imaging/Font.h"

int getCanvasDotsPerInchY(Canvas *canvas)
{
  HDC dc = (HDC)getCanvasDC(canvas);
  int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 0;
  return dpi > 0 ? dpi : 96;
}

void *makePlatformFont(const FontDescription *d)
{
  if (!d) return NULL;
  LOGFONTA lf;
  memset(&lf, 0, sizeof lf);
  lf.lfHeight = d->height;
  lf.lfWidth = 0;
  lf.lfEscapement = 0;
  lf.lfOrientation = 0;
  lf.lfWeight = d->weight;
  lf.lfItalic = d->italic;
  lf.lfUnderline = d->underline;
  lf.lfStrikeOut = d->strikeOut;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
  lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  lf.lfQuality = DRAFT_QUALITY;
  lf.lfPitchAndFamily = VARIABLE_PITCH;
  strncpy(lf.lfFaceName, d->face, LF_FACESIZE - 1);
  lf.lfFaceName[LF_FACESIZE - 1] = 0;
  return CreateFontIndirectA(&lf);
}

void *getSystemPlatformFont(void)
{
  return GetStockObject(SYSTEM_FONT);
}

void freePlatformFont(void *handle)
{
  if (handle) DeleteObject((HFONT)handle);
}

namespace {

// Selects the font into the canvas's context; NULL when that fails.
HDC selectFont(void *handle, Canvas *canvas, HGDIOBJ *previous)
{
  HDC dc = (HDC)getCanvasDC(canvas);
  if (!dc || !handle) return NULL;
  *previous = SelectObject(dc, (HFONT)handle);
  if (!*previous || *previous == HGDI_ERROR) return NULL;
  return dc;
}

}  // namespace

int readPlatformFontMetrics(void *handle, Canvas *canvas, FontMetrics *m)
{
  HGDIOBJ previous = NULL;
  HDC dc = selectFont(handle, canvas, &previous);
  if (!dc) return -1;
  TEXTMETRICA tm;
  BOOL ok = GetTextMetricsA(dc, &tm);
  SelectObject(dc, previous);
  if (!ok) return -1;
  m->height = tm.tmHeight;
  m->ascent = tm.tmAscent;
  m->descent = tm.tmDescent;
  m->averageWidth = tm.tmAveCharWidth;
  m->maximumWidth = tm.tmMaxCharWidth;
  return 0;
}

namespace {

// The text as 16-bit units in buffer when they fit, else in a block of its
// own (*block, for the caller to free); NULL without memory.
const wchar_t *wideOf(const char *text, wchar_t *buffer, int size, uint16_t **block, int *units)
{
  *block = NULL;
  int n = widenText(text, (uint16_t *)buffer, size);
  if (n >= 0) {
    *units = n;
    return buffer;
  }
  *block = makeWideText(text);
  if (!*block) return NULL;
  *units = (int)wcslen((const wchar_t *)*block);
  return (const wchar_t *)*block;
}

}  // namespace

int measurePlatformText(void *handle, Canvas *canvas, const char *text, int32_t *width, int32_t *height)
{
  if (!text) return -1;
  wchar_t buffer[256];
  uint16_t *block;
  int units;
  const wchar_t *wide = wideOf(text, buffer, 256, &block, &units);
  if (!wide) return -1;
  HGDIOBJ previous = NULL;
  HDC dc = selectFont(handle, canvas, &previous);
  SIZE size = {0, 0};
  BOOL ok = dc && GetTextExtentPoint32W(dc, wide, units, &size);
  if (dc) SelectObject(dc, previous);
  kqxfree(block);
  if (!ok) return -1;
  *width = size.cx;
  *height = size.cy;
  return 0;
}

int outputPlatformText(void *handle, Canvas *canvas, int32_t x, int32_t y, const char *text, uint32_t colour)
{
  wchar_t buffer[256];
  uint16_t *block;
  int units;
  const wchar_t *wide = wideOf(text, buffer, 256, &block, &units);
  if (!wide) return -1;
  HGDIOBJ previous = NULL;
  HDC dc = selectFont(handle, canvas, &previous);
  if (!dc) {
    kqxfree(block);
    return -1;
  }
  // GDI's colour word has red and blue exchanged: 0x00BBGGRR.
  SetTextColor(dc, RGB((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF));
  SetTextAlign(dc, TA_BASELINE | TA_LEFT | TA_NOUPDATECP);
  SetBkMode(dc, TRANSPARENT);
  BOOL ok = TextOutW(dc, x, canvas->height - y, wide, units);
  SelectObject(dc, previous);
  kqxfree(block);
  // The bits are read directly after this; GDI may still hold the output.
  GdiFlush();
  return ok ? 0 : -1;
}
