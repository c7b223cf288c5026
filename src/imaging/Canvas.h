// Canvas: a drawing surface of 32-bit pels (blue, green, red, a fourth byte
// left 0), rows stored bottom-up like a DIB of positive height: pel (x, y) at
// byte (y*width + x)*4, x from the left, y from the bottom row. A canvas may
// carry a hit array: one owner pointer per pel, in pel order, recording the
// mark that last drew that pel, so that the mark under the mouse can be found.
// Canvas colours are 0x00RRGGBB.
#pragma once
#include <stdint.h>

struct Image;
struct Mutex;
struct CanvasSystem;

struct Canvas {
  void *owner;              // the Window, or whatever made an off-screen canvas
  int32_t width;            // > 0
  int32_t height;           // > 0
  uint32_t bitsPerPel;      // 32
  unsigned char *pels;      // width*height*4 bytes, owned by the platform bitmap
  void **hits;              // width*height slots or NULL
  // The pels whose hits drawCanIm may have claimed since the array was last
  // emptied (columns hitLeft..hitRight, rows hitBottom..hitTop; none when
  // hitLeft > hitRight): fillCanvas empties only these, so that a redraw
  // does not clear a pointer's worth of memory per pel when few were claimed.
  // Whoever writes into hits other than through drawCanIm empties it again.
  int32_t hitLeft, hitBottom, hitRight, hitTop;
  // A fill deferred by deferCanvasFill: while fillPending is set, the pels of
  // row y from column filledTo[y] on have not been drawn since, and take
  // fillColour only when a draw reaches them or at finishCanvasFill. A redraw
  // thus fills each row just before its own pictures land there, rather
  // than in a pass of its own over the whole frame.
  unsigned char fillPending;
  uint32_t fillColour;
  int32_t *filledTo;        // one per row, owned; made by the first deferred fill
  Mutex *lock;              // "Canvas"
  CanvasSystem *system;     // platform bitmap, its device context, the object it displaced
};

// The largest pel count a canvas may have: its pels (4 bytes each) stay
// below 2 GiB, which is what a DIB section can address and what a size_t
// holds on the 32-bit build; the hit array (one pointer per pel) then needs
// at most 4 GiB on the 64-bit build and 2 GiB on the 32-bit one.
const uint64_t CANVAS_MAX_PELS = ((uint64_t)1 << 31) / 4 - 1;

Canvas *makeCanvas(void *owner, int32_t width, int32_t height);
void freeCanvas(Canvas *canvas);
int addCanvasHitArray(Canvas *canvas);

// Fills every pel with the colour and empties the hits drawCanIm claimed.
void fillCanvas(Canvas *canvas, uint32_t colour);
void fillCanvasPels(Canvas *canvas, uint32_t colour);
// fillCanvas for a canvas about to be drawn over: the hits are emptied now,
// each pel takes the colour just before the first draw that reaches it, and
// finishCanvasFill fills the pels no draw reached. The pels are then exactly
// what fillCanvas and the same draws give. Every function of this module and
// drawFontText honour a deferred fill; whoever reads or writes the pels
// otherwise finishes it first.
void deferCanvasFill(Canvas *canvas, uint32_t colour);
void finishCanvasFill(Canvas *canvas);

// Blends an Image (T R G B pels, T = 0 opaque) onto the canvas with its
// bottom-left pel at (x, y), at opacity 0 to 100 per cent. 0 drawn, 1 nothing
// of the image falls on the canvas, -2 a bad image or opacity.
int drawCanIm(Canvas *canvas, const Image *image, int32_t x, int32_t y, int opacity, void *owner);
// 1 when drawCanIm shows the image at this opacity where it lies on the
// canvas: the image is not refused and has pels. A caller with something to
// show in place of a picture the canvas would not (a waypoint's symbol for
// its icon) asks this before it chooses the picture.
int canDrawCanIm(const Image *image, int opacity);

// drawCanIm of a one-row image at (x, y) given as count indexes into a
// palette of colours 0xTTRRGGBB (pel i is palette[cells[i]]): the same pels,
// hits, claimed rectangle and result. For a picture held in a few colours,
// a row of runs of one colour each.
int drawCanvasIndexRow(Canvas *canvas, const unsigned char *cells, int32_t count, const uint32_t *palette, int32_t x,
                       int32_t y, int opacity, void *owner);

// An image prepared for being drawn many times over (a route's point
// symbols): for each row the runs of pels that can change the canvas (any
// but fully clear) and the runs that claim hits (any but clear white), so
// that a draw visits only those. The stamp keeps its own copy of the pels.
struct CanvasStamp;
// NULL for a bad image (as drawCanIm refuses) or when out of memory.
CanvasStamp *makeCanvasStamp(const Image *image);
void freeCanvasStamp(CanvasStamp *stamp);
// Exactly what drawCanIm of the stamp's image gives: the same pels, hits,
// claimed rectangle and result.
int drawCanvasStamp(Canvas *canvas, const CanvasStamp *stamp, int32_t x, int32_t y, int opacity, void *owner);
// drawCanIm and drawCanvasStamp confined to the canvas rows bottom..top,
// for drawing many images a band of rows at a time while the band is in the
// cache: the bands of one image, each drawn once, give exactly its one draw
// (1 when no row of the image falls in the band).
int drawCanImRows(Canvas *canvas, const Image *image, int32_t x, int32_t y, int opacity, void *owner,
                  int32_t bottom, int32_t top);
int drawCanvasStampRows(Canvas *canvas, const CanvasStamp *stamp, int32_t x, int32_t y, int opacity, void *owner,
                        int32_t bottom, int32_t top);

// The owner at (x, y) or, failing that, the first met on the square rings of
// radius 1 to 3 around it; x and y are moved to where it was found.
void *getCanvasHit(const Canvas *canvas, int32_t *x, int32_t *y);

Image *makeImageFromCanvas(Canvas *canvas);
int writeCanvasImage(Canvas *canvas, int packType, const char *path);

void getCanvasRatio(const Canvas *canvas, int *x, int *y);
double getCanvasAspect(const Canvas *canvas);
int getCanvasDiagonal(const Canvas *canvas, double *diagonal, double *width, double *height);
// The default diagonal angle of view split in the canvas's proportions, in
// degrees; 0, or -2 for NULL.
int getCanvasAOV(const Canvas *canvas, double *diagonal, double *x, double *y);

// Platform seam (Canvas_win32.cpp, Canvas_posix.cpp).
// Makes the bitmap of canvas->width by canvas->height and its device context,
// sets canvas->pels and canvas->system; 0, or -1 after printing why.
int makeCanvasSystem(Canvas *canvas);
// Releases what makeCanvasSystem made (also a half-made system part).
void freeCanvasSystem(Canvas *canvas);
// The device context bound to the canvas's bitmap (an HDC on Windows).
void *getCanvasDC(const Canvas *canvas);
// Bits per pel of the bitmap as the platform describes it; -1 when it cannot.
int getCanvasSystemBits(const Canvas *canvas);
