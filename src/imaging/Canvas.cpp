#include "imaging/Canvas.h"

#include <math.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <stdio.h>
#include <string.h>

#include "foundation/Mutex.h"
#include "foundation/memory.h"
#include "foundation/numbers.h"
#include "foundation/results.h"
#include "foundation/switches.h"
#include "imaging/Image.h"
#include "imaging/ImageCodec.h"
#include "photos/ViewGeometry.h"

namespace {

// Canvas pel bytes are B, G, R, X; image pel bytes are T, R, G, B.
inline void putCanvasRGB(unsigned char *c, unsigned char r, unsigned char g, unsigned char b)
{
  c[0] = b;
  c[1] = g;
  c[2] = r;
}

// Whether every pel of an image row is opaque (T = 0): one OR over words.
inline bool isOpaqueRow(const unsigned char *ip, size_t span)
{
  // Whole words ORed (a plain vector loop); the T bytes are then picked out.
  uint32_t any = 0;
  for (size_t i = 0; i < span; i++) {
    uint32_t v;
    memcpy(&v, ip + i * 4, 4);
    any |= v;
  }
  unsigned char bytes[4];
  memcpy(bytes, &any, 4);
  return bytes[0] == 0;
}

// A row of opaque pels at full opacity is a plain copy with the bytes
// reordered (T R G B to B G R, the canvas's fourth byte kept). Written as one
// branch-free loop over words so that the compiler can vectorise it; on
// processors with AVX2 the same loop is compiled for it and chosen at run
// time, as this copy is most of the time of drawing a view.
#define COPY_OPAQUE_ROW_BODY                                                          \
  for (size_t i = 0; i < span; i++) {                                               \
    uint32_t v, c;                                                                  \
    memcpy(&v, ip + i * 4, 4); /* T | R<<8 | G<<16 | B<<24 */                       \
    memcpy(&c, cp + i * 4, 4); /* B | G<<8 | R<<16 | X<<24 */                       \
    c = (__builtin_bswap32(v) & 0x00FFFFFFu) | (c & 0xFF000000u);                   \
    memcpy(cp + i * 4, &c, 4);                                                      \
  }

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && (defined(__x86_64__) || defined(__i386__))
__attribute__((target("avx2"))) void copyOpaqueRowAVX2(unsigned char *cp, const unsigned char *ip, size_t span)
{
  COPY_OPAQUE_ROW_BODY
}

void copyOpaqueRowPlain(unsigned char *cp, const unsigned char *ip, size_t span)
{
  COPY_OPAQUE_ROW_BODY
}

typedef void (*CopyRow)(unsigned char *, const unsigned char *, size_t);

CopyRow chooseCopyOpaqueRow()
{
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? copyOpaqueRowAVX2 : copyOpaqueRowPlain;
}

inline void copyOpaqueRow(unsigned char *cp, const unsigned char *ip, size_t span)
{
  static const CopyRow copy = chooseCopyOpaqueRow();
  copy(cp, ip, span);
}
#elif defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
inline void copyOpaqueRow(unsigned char *cp, const unsigned char *ip, size_t span)
{
  COPY_OPAQUE_ROW_BODY
}
#else
inline void copyOpaqueRow(unsigned char *cp, const unsigned char *ip, size_t span)
{
  for (size_t i = 0; i < span; i++) putCanvasRGB(cp + i * 4, ip[i * 4 + 1], ip[i * 4 + 2], ip[i * 4 + 3]);
}
#endif

// A row of opaque pels at opacity below 100: every pel blends with the same
// transparency t0, exactly the general formula. Blue and red are blended
// together as two 16-bit lanes of one word (no lane exceeds 65,152, so none
// carries into the other), green alone, the fourth byte kept; x / 255 is
// (x + 1 + (x >> 8)) >> 8, exact below 65,535. Branch-free word arithmetic,
// compiled once more for AVX2 and chosen at run time, like the copy above.
#define BLEND_OPAQUE_ROW_BODY                                                             \
  const uint32_t tc = t0, ts = 255 - t0;                                                \
  for (size_t i = 0; i < span; i++) {                                                   \
    uint32_t v, c;                                                                      \
    memcpy(&v, ip + i * 4, 4); /* T | R<<8 | G<<16 | B<<24 */                           \
    memcpy(&c, cp + i * 4, 4); /* B | G<<8 | R<<16 | X<<24 */                           \
    uint32_t o = (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u);       \
    uint32_t rb = tc * (c & 0x00FF00FFu) + ts * (o & 0x00FF00FFu) + 0x007F007Fu;        \
    rb = ((rb + 0x00010001u + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;            \
    uint32_t g = tc * ((c >> 8) & 0xFFu) + ts * ((o >> 8) & 0xFFu) + 127u;              \
    g = ((g + 1 + (g >> 8)) >> 8) & 0xFFu;                                              \
    c = rb | (g << 8) | (c & 0xFF000000u);                                              \
    memcpy(cp + i * 4, &c, 4);                                                          \
  }

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && (defined(__x86_64__) || defined(__i386__))
__attribute__((target("avx2"))) void blendOpaqueRowAVX2(unsigned char *cp, const unsigned char *ip, size_t span,
                                                         unsigned t0)
{
  BLEND_OPAQUE_ROW_BODY
}

void blendOpaqueRowPlain(unsigned char *cp, const unsigned char *ip, size_t span, unsigned t0)
{
  BLEND_OPAQUE_ROW_BODY
}

typedef void (*BlendRow)(unsigned char *, const unsigned char *, size_t, unsigned);

BlendRow chooseBlendOpaqueRow()
{
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? blendOpaqueRowAVX2 : blendOpaqueRowPlain;
}

inline void blendOpaqueRow(unsigned char *cp, const unsigned char *ip, size_t span, unsigned t0)
{
  static const BlendRow blend = chooseBlendOpaqueRow();
  blend(cp, ip, span, t0);
}
#elif defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
inline void blendOpaqueRow(unsigned char *cp, const unsigned char *ip, size_t span, unsigned t0)
{
  BLEND_OPAQUE_ROW_BODY
}
#else
inline void blendOpaqueRow(unsigned char *cp, const unsigned char *ip, size_t span, unsigned t0)
{
  const unsigned s = 255 - t0;
  for (size_t i = 0; i < span; i++, cp += 4, ip += 4) {
    cp[0] = (unsigned char)((t0 * cp[0] + ip[3] * s + 127) / 255);
    cp[1] = (unsigned char)((t0 * cp[1] + ip[2] * s + 127) / 255);
    cp[2] = (unsigned char)((t0 * cp[2] + ip[1] * s + 127) / 255);
  }
}
#endif

// A row of pels of any transparency T at an opacity whose transparency is
// t0: each pel blends with t = max(T, t0) by the same formula and rounding as
// the opaque rows above. The formula gives the image pel back exactly at
// t = 0 and the canvas pel at t = 255, so one branch-free loop serves every
// pel; clear white (all four bytes 255) is t = 255 too and leaves the pel.
#define BLEND_ANY_ROW_BODY                                                                \
  for (size_t i = 0; i < span; i++) {                                                   \
    uint32_t v, c;                                                                      \
    memcpy(&v, ip + i * 4, 4); /* T | R<<8 | G<<16 | B<<24 */                           \
    memcpy(&c, cp + i * 4, 4); /* B | G<<8 | R<<16 | X<<24 */                           \
    uint32_t tc = v & 0xFFu;                                                            \
    tc = tc > t0 ? tc : t0;                                                             \
    const uint32_t ts = 255 - tc;                                                       \
    uint32_t o = (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u);       \
    uint32_t rb = tc * (c & 0x00FF00FFu) + ts * (o & 0x00FF00FFu) + 0x007F007Fu;        \
    rb = ((rb + 0x00010001u + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;            \
    uint32_t g = tc * ((c >> 8) & 0xFFu) + ts * ((o >> 8) & 0xFFu) + 127u;              \
    g = ((g + 1 + (g >> 8)) >> 8) & 0xFFu;                                              \
    c = rb | (g << 8) | (c & 0xFF000000u);                                              \
    memcpy(cp + i * 4, &c, 4);                                                          \
  }

// Every pel but clear white claims its hit.
#define CLAIM_ROW_BODY                                                                    \
  for (size_t i = 0; i < span; i++) {                                                   \
    uint32_t v;                                                                         \
    memcpy(&v, ip + i * 4, 4);                                                          \
    hp[i] = v != 0xFFFFFFFFu ? owner : hp[i];                                           \
  }

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && (defined(__x86_64__) || defined(__i386__))
__attribute__((target("avx2"))) void blendAnyRowAVX2(unsigned char *cp, const unsigned char *ip, size_t span,
                                                     unsigned t0)
{
  BLEND_ANY_ROW_BODY
}

void blendAnyRowPlain(unsigned char *cp, const unsigned char *ip, size_t span, unsigned t0)
{
  BLEND_ANY_ROW_BODY
}

__attribute__((target("avx2"))) void claimRowAVX2(void **hp, const unsigned char *ip, size_t span, void *owner)
{
  CLAIM_ROW_BODY
}

void claimRowPlain(void **hp, const unsigned char *ip, size_t span, void *owner)
{
  CLAIM_ROW_BODY
}

typedef void (*ClaimRow)(void **, const unsigned char *, size_t, void *);

__attribute__((target("avx2"))) void blendClaimRowAVX2(unsigned char *cp, void **hp, const unsigned char *ip,
                                                       size_t span, unsigned t0, void *owner)
{
  BLEND_ANY_ROW_BODY
  if (hp) {
    CLAIM_ROW_BODY
  }
}

void blendClaimRowPlain(unsigned char *cp, void **hp, const unsigned char *ip, size_t span, unsigned t0, void *owner)
{
  BLEND_ANY_ROW_BODY
  if (hp) {
    CLAIM_ROW_BODY
  }
}

typedef void (*BlendClaimRow)(unsigned char *, void **, const unsigned char *, size_t, unsigned, void *);

inline void blendClaimRow(unsigned char *cp, void **hp, const unsigned char *ip, size_t span, unsigned t0, void *owner)
{
  static const BlendClaimRow both =
      (__builtin_cpu_init(), __builtin_cpu_supports("avx2")) ? blendClaimRowAVX2 : blendClaimRowPlain;
  both(cp, hp, ip, span, t0, owner);
}

inline void blendAnyRow(unsigned char *cp, const unsigned char *ip, size_t span, unsigned t0)
{
  static const BlendRow blend = (__builtin_cpu_init(), __builtin_cpu_supports("avx2")) ? blendAnyRowAVX2 : blendAnyRowPlain;
  blend(cp, ip, span, t0);
}

inline void claimRow(void **hp, const unsigned char *ip, size_t span, void *owner)
{
  static const ClaimRow claim = (__builtin_cpu_init(), __builtin_cpu_supports("avx2")) ? claimRowAVX2 : claimRowPlain;
  claim(hp, ip, span, owner);
}
#elif defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
inline void blendAnyRow(unsigned char *cp, const unsigned char *ip, size_t span, unsigned t0)
{
  BLEND_ANY_ROW_BODY
}

inline void claimRow(void **hp, const unsigned char *ip, size_t span, void *owner)
{
  CLAIM_ROW_BODY
}
#else
inline void blendAnyRow(unsigned char *cp, const unsigned char *ip, size_t span, unsigned t0)
{
  for (size_t i = 0; i < span; i++, cp += 4, ip += 4) {
    unsigned t = ip[0] > t0 ? ip[0] : t0, s = 255 - t;
    cp[0] = (unsigned char)((t * cp[0] + ip[3] * s + 127) / 255);
    cp[1] = (unsigned char)((t * cp[1] + ip[2] * s + 127) / 255);
    cp[2] = (unsigned char)((t * cp[2] + ip[1] * s + 127) / 255);
  }
}

inline void claimRow(void **hp, const unsigned char *ip, size_t span, void *owner)
{
  for (size_t i = 0; i < span; i++, ip += 4)
    if (ip[0] != 255 || ip[1] != 255 || ip[2] != 255 || ip[3] != 255) hp[i] = owner;
}
#endif

#if !(defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && (defined(__x86_64__) || defined(__i386__)))
inline void blendClaimRow(unsigned char *cp, void **hp, const unsigned char *ip, size_t span, unsigned t0, void *owner)
{
  blendAnyRow(cp, ip, span, t0);
  if (hp) claimRow(hp, ip, span, owner);
}
#endif

// Rows narrower than this are blended in one call, whatever their pels.
const size_t NARROW_ROW = 64;

// count canvas pels from p on take the colour 0x00RRGGBB: blue, green, red
// and a fourth byte 0, by bytes, so the same on any byte order.
void fillPelRun(unsigned char *p, size_t count, uint32_t colour)
{
  unsigned char bytes[4] = {(unsigned char)colour, (unsigned char)(colour >> 8), (unsigned char)(colour >> 16), 0};
  for (size_t i = 0; i < count; i++) memcpy(p + i * 4, bytes, 4);
}

void fillPels(Canvas *canvas, uint32_t colour)
{
  if (canvas->bitsPerPel < 32 || canvas->bitsPerPel > 39) printf("fillCanvas does not have 4-byte pels\n");
  canvas->fillPending = 0;  // every pel gets this fill, whatever was deferred
  unsigned char *p = canvas->pels;
  // One row, then whole rows copied.
  fillPelRun(p, (size_t)canvas->width, colour);
  size_t row = (size_t)canvas->width * 4;
  for (int32_t y = 1; y < canvas->height; y++) memcpy(p + (size_t)y * row, p, row);
}

// Before a draw writes row y at columns up to to: the pels of the row up to
// there that a deferred fill has not reached yet take its colour now, while
// the draw brings them into the cache anyway. The caller holds the lock.
inline void reachFill(Canvas *canvas, int64_t y, int64_t to)
{
  if (!canvas->fillPending) return;
  int32_t done = canvas->filledTo[y];
  if (done > to) return;
  fillPelRun(canvas->pels + ((size_t)y * (size_t)canvas->width + (size_t)done) * 4, (size_t)(to - done + 1),
             canvas->fillColour);
  canvas->filledTo[y] = (int32_t)(to + 1);
}

// The pels a deferred fill has not reached take its colour. Lock held.
void finishFill(Canvas *canvas)
{
  if (!canvas->fillPending) return;
  for (int32_t y = 0; y < canvas->height; y++) reachFill(canvas, y, canvas->width - 1);
  canvas->fillPending = 0;
}

}  // namespace

Canvas *makeCanvas(void *owner, int32_t width, int32_t height)
{
  if (width <= 0 || height <= 0) return NULL;
  // The size is checked in 64 bits before anything is made, so that a huge
  // canvas is refused here and never becomes a short bitmap or hit array.
  if ((uint64_t)width * (uint64_t)height > CANVAS_MAX_PELS) {
    printf("makeCanvas Not enough memory to create Canvas bitmap\n");
    return NULL;
  }
  Canvas *canvas = (Canvas *)allocRecord(sizeof(Canvas), "makeCanvas could not malloc for Canvas");
  if (!canvas) return NULL;
  canvas->owner = owner;
  canvas->width = width;
  canvas->height = height;
  if (makeCanvasSystem(canvas) != 0) {
    freeCanvasSystem(canvas);
    kqxfree(canvas);
    return NULL;
  }
  canvas->lock = makeMutex(canvas, "Canvas");
  if (!canvas->lock) {
    printf("makeCanvas Error trying to create Mutex for Canvas\n");
    freeCanvasSystem(canvas);
    kqxfree(canvas);
    return NULL;
  }
  canvas->bitsPerPel = 32;
  fillPels(canvas, 0xFFFFFF);
  return canvas;
}

void freeCanvas(Canvas *canvas)
{
  if (!canvas) return;
  kqxfree(canvas->hits);
  kqxfree(canvas->filledTo);
  freeCanvasSystem(canvas);
  freeMutex(canvas->lock);
  kqxfree(canvas);
}

int addCanvasHitArray(Canvas *canvas)
{
  if (!canvas) return RESULT_BAD_ARGUMENT;
  if (canvas->hits) return -4;
  // Formed in 64 bits: a pointer per pel is 8 bytes on the 64-bit build.
  uint64_t bytes = (uint64_t)canvas->width * (uint64_t)canvas->height * sizeof(void *);
  lockMutex(canvas->lock);
  void **hits = NULL;
  // Zeroed by the allocator: most of the table stays empty (only marks claim
  // pels), so its pages need not all be touched when a window is made.
  if (bytes <= (uint64_t)SIZE_MAX) hits = (void **)kqxmalloczero(bytes);
  if (!hits) {
    unlockMutex(canvas->lock);
    printf("Could not malloc for Canvas hit array\n");
    return RESULT_NO_MEMORY;
  }
  canvas->hits = hits;
  canvas->hitLeft = canvas->hitBottom = INT32_MAX;
  canvas->hitRight = canvas->hitTop = INT32_MIN;
  unlockMutex(canvas->lock);
  return 0;
}

namespace {

// Empties the hit slots drawCanIm claimed since they were last emptied.
void emptyClaimedHits(Canvas *canvas)
{
  if (!canvas->hits) return;
  lockMutex(canvas->lock);
  if (canvas->hitLeft <= canvas->hitRight) {
    size_t width = (size_t)canvas->width, from = (size_t)canvas->hitLeft;
    size_t count = (size_t)(canvas->hitRight - canvas->hitLeft + 1);
    if (count == width)  // whole rows: one clear
      memset(canvas->hits + (size_t)canvas->hitBottom * width, 0,
             (size_t)(canvas->hitTop - canvas->hitBottom + 1) * width * sizeof(void *));
    else
      for (int32_t y = canvas->hitBottom; y <= canvas->hitTop; y++)
        memset(canvas->hits + (size_t)y * width + from, 0, count * sizeof(void *));
  }
  canvas->hitLeft = canvas->hitBottom = INT32_MAX;
  canvas->hitRight = canvas->hitTop = INT32_MIN;
  unlockMutex(canvas->lock);
}

}  // namespace

void fillCanvas(Canvas *canvas, uint32_t colour)
{
  if (!canvas) return;
  fillPels(canvas, colour);
  emptyClaimedHits(canvas);
}

void deferCanvasFill(Canvas *canvas, uint32_t colour)
{
  if (!canvas) return;
  if (!canvas->filledTo) canvas->filledTo = (int32_t *)kqxmalloc((uint64_t)canvas->height * sizeof(int32_t));
  if (!canvas->filledTo || canvas->bitsPerPel < 32 || canvas->bitsPerPel > 39) {
    fillCanvas(canvas, colour);  // at once, with fillCanvas's own complaint
    return;
  }
  emptyClaimedHits(canvas);
  lockMutex(canvas->lock);
  memset(canvas->filledTo, 0, (size_t)canvas->height * sizeof(int32_t));
  canvas->fillColour = colour & 0x00FFFFFFu;
  canvas->fillPending = 1;
  unlockMutex(canvas->lock);
}

void finishCanvasFill(Canvas *canvas)
{
  if (!canvas) return;
  lockMutex(canvas->lock);
  finishFill(canvas);
  unlockMutex(canvas->lock);
}

void fillCanvasPels(Canvas *canvas, uint32_t colour)
{
  if (!canvas) return;
  fillPels(canvas, colour);
}

// The columns c0..c1 and rows r0..r1 of an iw x ih picture placed at (x, y)
// that land on the canvas within rows bottom..top, in 64 bits so that no
// placement far off the canvas can wrap. False when none do.
struct VisiblePart {
  int64_t c0, c1, r0, r1;
};
static bool visiblePart(const Canvas *canvas, int64_t iw, int64_t ih, int32_t x, int32_t y, int32_t bottom,
                        int32_t top, VisiblePart *v)
{
  v->c0 = x < 0 ? -(int64_t)x : 0;
  v->c1 = iw - 1 < (int64_t)canvas->width - x - 1 ? iw - 1 : (int64_t)canvas->width - x - 1;
  v->r0 = y < 0 ? -(int64_t)y : 0;
  v->r1 = ih - 1 < (int64_t)canvas->height - y - 1 ? ih - 1 : (int64_t)canvas->height - y - 1;
  if (v->r0 < (int64_t)bottom - y) v->r0 = (int64_t)bottom - y;
  if (v->r1 > (int64_t)top - y) v->r1 = (int64_t)top - y;
  return v->c0 <= v->c1 && v->r0 <= v->r1;
}

// Widens the rectangle of claimed hits, for fillCanvas to empty, by the
// visible part of a picture placed at (x, y).
static void claimHitRect(Canvas *canvas, const VisiblePart &v, int32_t x, int32_t y)
{
  if (v.c0 + x < canvas->hitLeft) canvas->hitLeft = (int32_t)(v.c0 + x);
  if (v.c1 + x > canvas->hitRight) canvas->hitRight = (int32_t)(v.c1 + x);
  if (v.r0 + y < canvas->hitBottom) canvas->hitBottom = (int32_t)(v.r0 + y);
  if (v.r1 + y > canvas->hitTop) canvas->hitTop = (int32_t)(v.r1 + y);
}

namespace {

bool isRefusedImage(const Image *image, int opacity)
{
  return !image || image->format != 1 || image->bytesPerPel != 4 || (unsigned)opacity > 100;
}

}  // namespace

int canDrawCanIm(const Image *image, int opacity)
{
  return !isRefusedImage(image, opacity) && image->pels && image->width > 0 && image->height > 0;
}

int drawCanIm(Canvas *canvas, const Image *image, int32_t x, int32_t y, int opacity, void *owner)
{
  return drawCanImRows(canvas, image, x, y, opacity, owner, INT32_MIN, INT32_MAX);
}

int drawCanImRows(Canvas *canvas, const Image *image, int32_t x, int32_t y, int opacity, void *owner,
                  int32_t bottom, int32_t top)
{
  if (!canvas || isRefusedImage(image, opacity)) return RESULT_BAD_ARGUMENT;
  lockMutex(canvas->lock);
  int64_t iw = image->width;
  VisiblePart v;
  if (!visiblePart(canvas, iw, image->height, x, y, bottom, top, &v) || !image->pels) {
    unlockMutex(canvas->lock);
    return 1;
  }
  const int64_t c0 = v.c0, c1 = v.c1, r0 = v.r0, r1 = v.r1;
  const unsigned t0 = 255 - (255 * (unsigned)opacity + 50) / 100;
  const int64_t cw = canvas->width;
  const size_t span = (size_t)(c1 - c0 + 1);
  void **hits = owner ? canvas->hits : NULL;
  if (hits) claimHitRect(canvas, v, x, y);
  for (int64_t r = r0; r <= r1; r++) {
    const unsigned char *ip = image->pels + (size_t)((r * iw + c0) * 4);
    size_t ci = (size_t)((r + y) * cw + (c0 + x));
    if (testMode) {
      uint64_t last = (uint64_t)canvas->width * (uint64_t)canvas->height;
      if ((uint64_t)ci + span > last) printf("drawCanIm bad offset %d in 0->%d\n", (int)(ci + span), (int)last);
    }
    unsigned char *cp = canvas->pels + ci * 4;
    void **hp = hits ? hits + ci : NULL;
    reachFill(canvas, r + y, c1 + x);
    if (span < NARROW_ROW) {
      // A marker's or symbol's row: the blend alone (exact for opaque pels
      // too) and the hits in one call, as the checks would cost more than
      // the pels.
      blendClaimRow(cp, hp, ip, span, t0, owner);
    } else if (t0 < 255 && isOpaqueRow(ip, span)) {
      if (t0 == 0)
        copyOpaqueRow(cp, ip, span);
      else
        blendOpaqueRow(cp, ip, span, t0);
      if (hp)
        for (size_t i = 0; i < span; i++) hp[i] = owner;
    } else {
      blendAnyRow(cp, ip, span, t0);
      if (hp) claimRow(hp, ip, span, owner);
    }
  }
  unlockMutex(canvas->lock);
  return 0;
}

namespace {

// Stores canvas-order words (blue, green, red, 0) over count canvas pels,
// each keeping its fourth byte; four at a time where SSE2 is there.
inline void putCanvasWords(unsigned char *cp, const unsigned char *words, size_t count)
{
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i fourth = _mm_set1_epi32((int)0xFF000000u);
  for (; i + 4 <= count; i += 4) {
    __m128i c = _mm_loadu_si128((const __m128i *)(cp + i * 4));
    __m128i w = _mm_loadu_si128((const __m128i *)(words + i * 4));
    _mm_storeu_si128((__m128i *)(cp + i * 4), _mm_or_si128(_mm_and_si128(c, fourth), w));
  }
#endif
  for (; i < count; i++) {
    cp[i * 4] = words[i * 4];
    cp[i * 4 + 1] = words[i * 4 + 1];
    cp[i * 4 + 2] = words[i * 4 + 2];
  }
}

// count hit slots from hp on become owner.
inline void fillHits(void **hp, size_t count, void *owner)
{
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    hp[i] = owner;
    hp[i + 1] = owner;
    hp[i + 2] = owner;
    hp[i + 3] = owner;
  }
  for (; i < count; i++) hp[i] = owner;
}

// count canvas pels from cp on given the colour 0xTTRRGGBB at transparency
// floor t0: drawCanIm's rule for one pel, the same for each.
void paintRun(unsigned char *cp, size_t count, uint32_t colour, unsigned t0)
{
  unsigned t = colour >> 24;
  if (t < t0) t = t0;
  if (t == 255) return;  // the colours stay
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  const uint32_t o = colour & 0x00FFFFFFu;  // B | G<<8 | R<<16, the canvas word's order
  if (t == 0) {
    for (size_t i = 0; i < count; i++) {
      uint32_t c;
      memcpy(&c, cp + i * 4, 4);
      c = (c & 0xFF000000u) | o;
      memcpy(cp + i * 4, &c, 4);
    }
    return;
  }
  // The blend of the rows above (exact division by 255), with the image's
  // share worked out once for the run.
  const uint32_t tc = t, ts = 255 - t;
  const uint32_t rbImage = ts * (o & 0x00FF00FFu) + 0x007F007Fu, gImage = ts * ((o >> 8) & 0xFFu) + 127u;
  for (size_t i = 0; i < count; i++) {
    uint32_t c;
    memcpy(&c, cp + i * 4, 4);
    uint32_t rb = tc * (c & 0x00FF00FFu) + rbImage;
    rb = ((rb + 0x00010001u + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    uint32_t g = tc * ((c >> 8) & 0xFFu) + gImage;
    g = ((g + 1 + (g >> 8)) >> 8) & 0xFFu;
    c = rb | (g << 8) | (c & 0xFF000000u);
    memcpy(cp + i * 4, &c, 4);
  }
#else
  const unsigned s = 255 - t, r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
  for (size_t i = 0; i < count; i++, cp += 4) {
    cp[0] = (unsigned char)((t * cp[0] + b * s + 127) / 255);
    cp[1] = (unsigned char)((t * cp[1] + g * s + 127) / 255);
    cp[2] = (unsigned char)((t * cp[2] + r * s + 127) / 255);
  }
#endif
}

// The length of the run of cells equal to the first, at most count: eight
// cells compared at once while they all match.
size_t sameCells(const unsigned char *cells, size_t count)
{
  const unsigned char k = cells[0];
  uint64_t all;
  memset(&all, k, sizeof all);
  size_t n = 1;
  while (n + 8 <= count) {
    uint64_t v;
    memcpy(&v, cells + n, 8);
    if (v != all) break;
    n += 8;
  }
  while (n < count && cells[n] == k) n++;
  return n;
}

}  // namespace

int drawCanvasIndexRow(Canvas *canvas, const unsigned char *cells, int32_t count, const uint32_t *palette, int32_t x,
                       int32_t y, int opacity, void *owner)
{
  if (!canvas || !palette || count < 0 || (count > 0 && !cells) || (unsigned)opacity > 100) return RESULT_BAD_ARGUMENT;
  lockMutex(canvas->lock);
  VisiblePart v;
  if (!visiblePart(canvas, count, 1, x, y, INT32_MIN, INT32_MAX, &v)) {
    unlockMutex(canvas->lock);
    return 1;
  }
  const unsigned t0 = 255 - (255 * (unsigned)opacity + 50) / 100;
  void **hits = owner ? canvas->hits : NULL;
  if (hits) claimHitRect(canvas, v, x, y);
  size_t ci = (size_t)((int64_t)y * canvas->width + (v.c0 + x));
  unsigned char *cp = canvas->pels + ci * 4;
  reachFill(canvas, y, v.c1 + x);
  void **hp = hits ? hits + ci : NULL;
  const unsigned char *cell = cells + v.c0;
  size_t left = (size_t)(v.c1 - v.c0 + 1);
  while (left) {
    size_t n = sameCells(cell, left);
    uint32_t colour = palette[*cell];
    // Clear white changes no pel and claims no hit; any other colour claims
    // its pels, a fully transparent one too.
    if (colour != 0xFFFFFFFFu) {
      paintRun(cp, n, colour, t0);
      if (hp) fillHits(hp, n, owner);
    }
    cell += n;
    cp += n * 4;
    if (hp) hp += n;
    left -= n;
  }
  unlockMutex(canvas->lock);
  return 0;
}

struct CanvasStamp {
  // A run of columns from..to (inclusive) of one row.
  struct Run {
    int32_t from, to;
    int32_t opaque;  // paint runs: every pel has T = 0
  };
  uint32_t width, height;
  unsigned char *pels;   // the image's pels, T R G B
  // The same pels in the canvas's order (blue, green, red, 0), for opaque
  // runs put down whole at full opacity.
  unsigned char *canvasPels;
  // Row r's paint runs are paint[paintAt[r] .. paintAt[r + 1] - 1], its
  // claim runs likewise.
  uint32_t *paintAt, *claimAt;
  Run *paint, *claim;
};

namespace {

inline bool isClearPel(const unsigned char *p)
{
  return p[0] == 255;
}

inline bool isClearWhitePel(const unsigned char *p)
{
  return p[0] == 255 && p[1] == 255 && p[2] == 255 && p[3] == 255;
}

// The runs of one row's pels that skip passes over, written from out on
// (when out is not NULL); their count. A run is opaque when all its T are 0.
uint32_t findStampRuns(const unsigned char *row, uint32_t width, bool (*skip)(const unsigned char *), CanvasStamp::Run *out)
{
  uint32_t n = 0;
  for (uint32_t c = 0; c < width;) {
    if (skip(row + (size_t)c * 4)) {
      c++;
      continue;
    }
    uint32_t from = c;
    bool opaque = true;
    for (; c < width && !skip(row + (size_t)c * 4); c++)
      if (row[(size_t)c * 4] != 0) opaque = false;
    if (out) out[n] = CanvasStamp::Run{(int32_t)from, (int32_t)(c - 1), opaque ? 1 : 0};
    n++;
  }
  return n;
}

}  // namespace

CanvasStamp *makeCanvasStamp(const Image *image)
{
  if (!image || image->format != 1 || image->bytesPerPel != 4) return NULL;
  uint32_t w = image->width, h = image->height;
  uint64_t pelBytes = image->pels ? (uint64_t)w * h * 4 : 0;
  uint64_t paintRuns = 0, claimRuns = 0;
  for (uint32_t r = 0; pelBytes && r < h; r++) {
    const unsigned char *row = image->pels + (size_t)r * w * 4;
    paintRuns += findStampRuns(row, w, isClearPel, NULL);
    claimRuns += findStampRuns(row, w, isClearWhitePel, NULL);
  }
  uint64_t offsets = pelBytes ? ((uint64_t)h + 1) * sizeof(uint32_t) : 0;
  uint64_t bytes =
      sizeof(CanvasStamp) + 2 * pelBytes + 2 * offsets + (paintRuns + claimRuns) * sizeof(CanvasStamp::Run);
  if (bytes > (uint64_t)SIZE_MAX / 2 || paintRuns > UINT32_MAX || claimRuns > UINT32_MAX) return NULL;
  unsigned char *block = (unsigned char *)kqxmalloc(bytes);
  if (!block) return NULL;
  // One block: the record, the runs (4-byte fields), the offsets, the pels.
  CanvasStamp *stamp = (CanvasStamp *)block;
  unsigned char *at = block + sizeof(CanvasStamp);
  stamp->width = w;
  stamp->height = h;
  stamp->paint = (CanvasStamp::Run *)at;
  at += paintRuns * sizeof(CanvasStamp::Run);
  stamp->claim = (CanvasStamp::Run *)at;
  at += claimRuns * sizeof(CanvasStamp::Run);
  stamp->paintAt = (uint32_t *)at;
  at += offsets;
  stamp->claimAt = (uint32_t *)at;
  at += offsets;
  stamp->pels = pelBytes ? at : NULL;
  at += pelBytes;
  stamp->canvasPels = pelBytes ? at : NULL;
  if (!pelBytes) return stamp;
  memcpy(stamp->pels, image->pels, (size_t)pelBytes);
  for (uint64_t i = 0; i < (uint64_t)w * h; i++) {
    const unsigned char *ip = image->pels + i * 4;
    unsigned char *cp = stamp->canvasPels + i * 4;
    cp[0] = ip[3];
    cp[1] = ip[2];
    cp[2] = ip[1];
    cp[3] = 0;
  }
  uint32_t paint = 0, claim = 0;
  for (uint32_t r = 0; r < h; r++) {
    const unsigned char *row = stamp->pels + (size_t)r * w * 4;
    stamp->paintAt[r] = paint;
    stamp->claimAt[r] = claim;
    paint += findStampRuns(row, w, isClearPel, stamp->paint + paint);
    claim += findStampRuns(row, w, isClearWhitePel, stamp->claim + claim);
  }
  stamp->paintAt[h] = paint;
  stamp->claimAt[h] = claim;
  return stamp;
}

void freeCanvasStamp(CanvasStamp *stamp)
{
  kqxfree(stamp);
}

int drawCanvasStamp(Canvas *canvas, const CanvasStamp *stamp, int32_t x, int32_t y, int opacity, void *owner)
{
  return drawCanvasStampRows(canvas, stamp, x, y, opacity, owner, INT32_MIN, INT32_MAX);
}

int drawCanvasStampRows(Canvas *canvas, const CanvasStamp *stamp, int32_t x, int32_t y, int opacity, void *owner,
                        int32_t bottom, int32_t top)
{
  if (!canvas || !stamp || (unsigned)opacity > 100) return RESULT_BAD_ARGUMENT;
  lockMutex(canvas->lock);
  int64_t iw = stamp->width;
  VisiblePart v;
  if (!visiblePart(canvas, iw, stamp->height, x, y, bottom, top, &v) || !stamp->pels) {
    unlockMutex(canvas->lock);
    return 1;
  }
  const int64_t c0 = v.c0, c1 = v.c1, r0 = v.r0, r1 = v.r1;
  const unsigned t0 = 255 - (255 * (unsigned)opacity + 50) / 100;
  const int64_t cw = canvas->width;
  void **hits = owner ? canvas->hits : NULL;
  if (hits) claimHitRect(canvas, v, x, y);
  if (c0 == 0 && c1 == iw - 1 && t0 == 0) {
    // Every column shows, at full opacity (a symbol or icon wholly on the
    // canvas, the usual case): no run needs clipping.
    for (int64_t r = r0; r <= r1; r++) {
      size_t rowAt = (size_t)((r + y) * cw + x);
      unsigned char *cp = canvas->pels + rowAt * 4;
      reachFill(canvas, r + y, c1 + x);
      const size_t rowPels = (size_t)(r * iw) * 4;
      for (const CanvasStamp::Run *run = stamp->paint + stamp->paintAt[r], *end = stamp->paint + stamp->paintAt[r + 1];
           run < end; run++) {
        size_t from = (size_t)run->from * 4, span = (size_t)(run->to - run->from + 1);
        if (run->opaque)
          putCanvasWords(cp + from, stamp->canvasPels + rowPels + from, span);
        else
          blendAnyRow(cp + from, stamp->pels + rowPels + from, span, 0);
      }
      if (!hits) continue;
      for (const CanvasStamp::Run *run = stamp->claim + stamp->claimAt[r], *end = stamp->claim + stamp->claimAt[r + 1];
           run < end; run++)
        fillHits(hits + rowAt + run->from, (size_t)(run->to - run->from + 1), owner);
    }
    unlockMutex(canvas->lock);
    return 0;
  }
  for (int64_t r = r0; r <= r1; r++) {
    size_t rowAt = (size_t)((r + y) * cw + x);  // canvas index of image column 0 (may lie off the row)
    reachFill(canvas, r + y, c1 + x);
    // Fully transparent at this opacity: the pels would come back unchanged.
    for (uint32_t i = stamp->paintAt[r]; t0 < 255 && i < stamp->paintAt[r + 1]; i++) {
      int64_t from = stamp->paint[i].from > c0 ? stamp->paint[i].from : c0;
      int64_t to = stamp->paint[i].to < c1 ? stamp->paint[i].to : c1;
      if (from > to) continue;
      const unsigned char *ip = stamp->pels + (size_t)(r * iw + from) * 4;
      unsigned char *cp = canvas->pels + (rowAt + (size_t)from) * 4;
      size_t span = (size_t)(to - from + 1);
      if (!stamp->paint[i].opaque)
        blendAnyRow(cp, ip, span, t0);
      else if (t0 == 0)
        putCanvasWords(cp, stamp->canvasPels + (size_t)(r * iw + from) * 4, span);
      else
        blendOpaqueRow(cp, ip, span, t0);
    }
    for (uint32_t i = stamp->claimAt[r]; hits && i < stamp->claimAt[r + 1]; i++) {
      int64_t from = stamp->claim[i].from > c0 ? stamp->claim[i].from : c0;
      int64_t to = stamp->claim[i].to < c1 ? stamp->claim[i].to : c1;
      if (from <= to) fillHits(hits + (rowAt + (size_t)from), (size_t)(to - from + 1), owner);
    }
  }
  unlockMutex(canvas->lock);
  return 0;
}

void *getCanvasHit(const Canvas *canvas, int32_t *x, int32_t *y)
{
  if (!canvas || !canvas->hits || !x || !y) return NULL;
  const int32_t w = canvas->width, h = canvas->height;
  const int32_t cx = *x, cy = *y;
  if (cx < 0 || cy < 0 || cx >= w || cy >= h) {
    if (diag) printf("Bad x,y for getCanvasHit: %d,%d [Canvas: %d x %d]\n", cx, cy, w, h);
    return NULL;
  }
  void *const *hits = canvas->hits;
  if (hits[(size_t)cy * w + cx]) return hits[(size_t)cy * w + cx];
  // Each ring clockwise on screen, from its south-west corner going north.
  for (int32_t r = 1; r <= 3; r++) {
    struct Leg {
      int32_t x, y, dx, dy;
    } legs[4] = {
        {cx - r, cy - r, 0, 1},   // left column, upwards
        {cx - r, cy + r, 1, 0},   // top row, rightwards
        {cx + r, cy + r, 0, -1},  // right column, downwards (its full height)
        {cx + r, cy - r, -1, 0},  // bottom row, leftwards
    };
    const int32_t counts[4] = {2 * r, 2 * r, 2 * r + 1, 2 * r + 1};
    for (int leg = 0; leg < 4; leg++) {
      int32_t px = legs[leg].x, py = legs[leg].y;
      for (int32_t i = 0; i < counts[leg]; i++, px += legs[leg].dx, py += legs[leg].dy) {
        if (px < 0 || py < 0 || px >= w || py >= h) continue;
        void *hit = hits[(size_t)py * w + px];
        if (hit) {
          *x = px;
          *y = py;
          return hit;
        }
      }
    }
  }
  return NULL;
}

Image *makeImageFromCanvas(Canvas *canvas)
{
  if (!canvas) return NULL;
  int bits = getCanvasSystemBits(canvas);
  if (bits != 32) {
    printf("Non-32 Canvas bmp %dx%d [x%d]\n", canvas->width, canvas->height, bits);
    return NULL;
  }
  int rc = 0;
  Image *image = makeImage(NULL, &rc, 1, (uint32_t)canvas->width, (uint32_t)canvas->height);
  if (!image) return NULL;
  lockMutex(canvas->lock);
  finishFill(canvas);
  size_t n = (size_t)canvas->width * (size_t)canvas->height;
  const unsigned char *cp = canvas->pels;
  unsigned char *ip = image->pels;
  for (size_t i = 0; i < n; i++, cp += 4, ip += 4) {
    ip[0] = 0;
    ip[1] = cp[2];
    ip[2] = cp[1];
    ip[3] = cp[0];
  }
  unlockMutex(canvas->lock);
  return image;
}

int writeCanvasImage(Canvas *canvas, int packType, const char *path)
{
  Image *image = makeImageFromCanvas(canvas);
  if (!image) return -3;
  int rc = writeImageFile(image, packType, path);
  freeImage(image);
  return rc;
}

void getCanvasRatio(const Canvas *canvas, int *x, int *y)
{
  if (!canvas) return;
  int g = getgcd(canvas->width, canvas->height);
  if (g <= 0) g = 1;
  if (x) *x = canvas->width / g;
  if (y) *y = canvas->height / g;
}

double getCanvasAspect(const Canvas *canvas)
{
  if (!canvas) return NAN;
  return (double)canvas->width / (double)canvas->height;
}

int getCanvasDiagonal(const Canvas *canvas, double *diagonal, double *width, double *height)
{
  if (!canvas) return RESULT_BAD_ARGUMENT;
  double w = canvas->width, h = canvas->height;
  if (diagonal) *diagonal = sqrt(w * w + h * h);
  if (width) *width = w;
  if (height) *height = h;
  return 0;
}

int getCanvasAOV(const Canvas *canvas, double *diagonal, double *x, double *y)
{
  if (!canvas) return RESULT_BAD_ARGUMENT;
  double ax = 0, ay = 0;
  splitDiagonalAOV(canvas->width, canvas->height, 0, &ax, &ay);
  if (x) *x = ax;
  if (y) *y = ay;
  if (diagonal) *diagonal = sqrt(ax * ax + ay * ay);
  return 0;
}
