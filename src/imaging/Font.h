// Font: a typeface, a size in points and a style, drawn and measured on a
// Canvas. The platform font is made lazily for the canvas it is used with
// (scaled by that canvas's vertical resolution) and made again only when the
// font is used with another canvas. Colours are 0x00RRGGBB.
#pragma once
#include <stdint.h>

struct Canvas;

// Style bits; of bits 0 to 3 the highest one set decides the weight.
enum {
  FONT_LIGHT = 1,       // weight 300
  FONT_NORMAL = 2,      // weight 400, also when none of bits 0 to 3 is set
  FONT_BOLD = 4,        // weight 700
  FONT_HEAVY = 8,       // weight 900
  FONT_UPRIGHT = 16,
  FONT_ITALIC = 32,
  FONT_UNDERLINE = 64,
  FONT_STRIKEOUT = 128,
};

enum { FONT_FACE_MAX = 50, FONT_PLATFORM_FACE_MAX = 31 };

struct Font {
  void *owner;                       // stored, never dereferenced
  int size;                          // points (1/72 inch)
  uint32_t style;                    // style bits above
  char faceName[FONT_FACE_MAX + 1];
  void *platformFont;                // made for `canvas`; NULL until first use
  Canvas *canvas;                    // not owned
  unsigned char systemFont;          // platformFont is the platform's stock font (not owned)
};

Font *makeFont(void *owner, const char *faceName, int size, uint32_t style);
void freeFont(Font *font);

// 0 the platform font is ready, 1 the system font stands in, -2 NULL canvas.
int setFontCanvas(Font *font, Canvas *canvas);
// Text with its left edge at x and its baseline at y (canvas pels, y from the
// bottom row). 0 drawn, 1 wholly outside the canvas, -1 a platform call
// failed, -2 NULL canvas.
int drawFontText(Font *font, Canvas *canvas, int32_t x, int32_t y, const char *text, uint32_t colour);

enum { FONT_HEIGHT = 1, FONT_ASCENT = 2, FONT_DESCENT = 3, FONT_AVERAGE_WIDTH = 4, FONT_MAXIMUM_WIDTH = 5 };
// A metric in pels; -2 for an unknown `which`, -1 when it cannot be had.
int getFontMetric(Font *font, Canvas *canvas, int which);
// 0 with the text's extent in pels, -1 on failure.
int getFontTextSize(Font *font, Canvas *canvas, const char *text, int32_t *width, int32_t *height);

// What the platform is asked for: a negative height asks for that character
// height in pels (size x vertical dots per inch / 72, rounded).
struct FontDescription {
  int32_t height;
  int32_t weight;
  unsigned char italic, underline, strikeOut;
  char face[FONT_PLATFORM_FACE_MAX + 1];
};
FontDescription describeFont(const Font *font, int dotsPerInchY);

struct FontMetrics {
  int32_t height, ascent, descent, averageWidth, maximumWidth;
};

// Platform seam (Font_win32.cpp, Font_posix.cpp). Handles are HFONTs on Windows.
int getCanvasDotsPerInchY(Canvas *canvas);
void *makePlatformFont(const FontDescription *description);
void *getSystemPlatformFont(void);
void freePlatformFont(void *handle);  // never given the system font
int readPlatformFontMetrics(void *handle, Canvas *canvas, FontMetrics *metrics);
int measurePlatformText(void *handle, Canvas *canvas, const char *text, int32_t *width, int32_t *height);
int outputPlatformText(void *handle, Canvas *canvas, int32_t x, int32_t y, const char *text, uint32_t colour);
