/*
 * Keeps an area's rectangle in degrees and turns it into a Region of global pels at whatever zoom
 * a caller works in. The movers and resizers take pel positions and form new edges in 64 bits.
 * They clamp those edges to the world and store them back as degrees through setAreaBounds.
 * Drawing runs drawArea, then drawPicture, then drawCaption: the visible part of the picture is
 * cropped, scaled and drawn, a caption band goes beneath it, and a border layer then marks the
 * rectangle and band on the canvas. The pre-sized picture is shared between draws under cacheLock,
 * and the captionHeight a draw's caption writes is read by the same draw's border.
 */
#include "marks/Area.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "app/AppMarks.h"
#include "foundation/Mutex.h"
#include "foundation/String.h"
#include "foundation/memory.h"
#include "foundation/switches.h"
#include "geodesy/GlobalPel.h"
#include "geodesy/GreatCircle.h"
#include "imaging/Canvas.h"
#include "imaging/DrawContext.h"
#include "imaging/Font.h"
#include "imaging/Image.h"
#include "imaging/ImageProcess.h"
#include "maps/Region.h"
#include "marks/Properties.h"
#include "marks/Waypt.h"

// Allocates a zeroed Area for app. Any type other than SPRITE_IMAGE is made SPRITE_AREA, and the
// default colour follows the type. Each failure frees what was already made, in reverse order, and
// answers NULL, so a caller never holds a half-made area.
Area *makeArea(AppBase *app, int type)
{
  Area *a = (Area *)kqxmalloc(sizeof(Area));
  if (!a) {
    printf("Could not malloc for Area\n");
    return NULL;
  }
  // Zeroing leaves the bounds at 0 degrees, no cached picture and no caption height.
  memset(a, 0, sizeof *a);
  a->sprite.app = app;
  a->sprite.type = type == SPRITE_IMAGE ? SPRITE_IMAGE : SPRITE_AREA;
  a->sprite.defaultColour = type == SPRITE_IMAGE ? IMAGE_COLOUR : AREA_COLOUR;
  a->properties = makeProperties(&a->sprite);
  if (!a->properties) {
    printf("Could not malloc for Area\n");
    kqxfree(a);
    return NULL;
  }
  // This is the same flag the reader sets from an empty orbelund:routearea element, so a new area
  // is classed like one read from a file.
  a->properties->routeArea = 1;
  a->cacheLock = makeMutex(a, "AreaCache");
  if (!a->cacheLock) {
    printf("Could not malloc for Area mutexcache\n");
    freeProperties(a->properties);
    kqxfree(a);
    return NULL;
  }
  return a;
}

// NULL is ignored; the cached picture and the lock are freed with the record.
void freeArea(Area *area)
{
  if (!area) return;
  freeProperties(area->properties);
  freeImage(area->cachedPicture);
  freeMutex(area->cacheLock);
  kqxfree(area);
}

Area *castArea(Sprite *sprite)
{
  // Both area and image sprites are accepted, since the two share this record.
  checkSpriteType(sprite, "castArea", SPRITE_AREA, SPRITE_IMAGE, 0);
  return (Area *)sprite;
}

String *getAreaName(const Area *area)
{
  // Answers NULL when the area or its properties are missing.
  return area && area->properties ? area->properties->name : NULL;
}

int setAreaType(Area *area, int type)
{
  // For a NULL area or any type but the two this record serves, answers -2 and changes nothing.
  if (!area || (type != SPRITE_AREA && type != SPRITE_IMAGE)) return -2;
  area->sprite.type = type;
  area->sprite.defaultColour = type == SPRITE_IMAGE ? IMAGE_COLOUR : AREA_COLOUR;
  return 0;
}

int setAreaImageEffect(Area *area, int effect)
{
  // Effects 0 to 4 are taken; any other value answers -2 and leaves the effect as it was.
  if (!area || effect < 0 || effect > 4) return -2;
  area->properties->effect = effect;
  return 0;
}

// North and south go through LatToGY, east and west through LonToGX. The caller owns the Region
// and must free it.
Region *getAreaRegion(const Area *area, int zoom)
{
  if (!area) return NULL;
  RegionBounds b = {zoom, LatToGY(area->north, zoom), LonToGX(area->east, zoom), LatToGY(area->south, zoom),
                    LonToGX(area->west, zoom)};
  return makeRegion(NULL, b);
}

// Sizes count pels inclusively: a region with W = 100 and E = 149 is 50 pels wide. Either
// out-pointer may be NULL.
int getAreaSize(const Area *area, int32_t *width, int32_t *height, int zoom)
{
  if (!area) return -1;
  Region *r = getAreaRegion(area, zoom);
  if (!r) return AREA_NO_REGION;
  if (width) *width = r->E - r->W + 1;
  if (height) *height = r->N - r->S + 1;
  freeRegion(r);
  return 0;
}

double getAreaStat(const Area *area, int code)
{
  // The centre values are the plain means of the two edges. An unknown code is printed and answers
  // 0.
  switch (code) {
    case AREA_STAT_NORTH: return area->north;
    case AREA_STAT_EAST: return area->east;
    case AREA_STAT_SOUTH:
    // SOUTH2 and WEST2 answer the same edges as SOUTH and WEST.
    case AREA_STAT_SOUTH2: return area->south;
    case AREA_STAT_WEST:
    case AREA_STAT_WEST2: return area->west;
    case AREA_STAT_CENTRELAT: return (area->south + area->north) / 2;
    case AREA_STAT_CENTRELON: return (area->west + area->east) / 2;
    case AREA_STAT_ASPECTX: return area->properties->aspectX;
    case AREA_STAT_ASPECTY: return area->properties->aspectY;
    default:
      printf("Unknown AreaStat requested: %d\n", code);
      return 0;
  }
}

// Latitudes are folded and longitudes wrapped onto the map before the test, so a stored box has
// south below north and west below east. A box that fails the test changes nothing. The result
// tells whether the stored values differ from those given: a longitude that the wrap changes
// answers AREA_BOUNDS_FOLDED.
int setAreaBounds(Area *area, LatLon sw, LatLon ne)
{
  if (!area) return AREA_BOUNDS_BAD;
  double s = foldMapLatitude(sw.lat), w = wrapMapLongitude(sw.lon);
  double n = foldMapLatitude(ne.lat), e = wrapMapLongitude(ne.lon);
  // The tests are written as negations so that a NaN edge also fails.
  if (!(s < n) || !(w < e)) {
    if (diag) {
      printf("setAreaBounds would set zero or negative area:\n");
      printf("  SW %0.6f %0.6f, NE %0.6f %0.6f\n", sw.lat, sw.lon, ne.lat, ne.lon);
    }
    return AREA_BOUNDS_BAD;
  }
  area->south = s;
  area->west = w;
  area->north = n;
  area->east = e;
  setPropertiesChanged(area->properties);
  return (s != sw.lat || w != sw.lon || n != ne.lat || e != ne.lon) ? AREA_BOUNDS_FOLDED : AREA_BOUNDS_SAME;
}

// Clamps a 64-bit pel value into the range from 0 to the world size at zoom, inclusive.
static int clampWorld(int64_t v, int zoom)
{
  int64_t world = getRegionWorldSize(zoom);
  return (int)(v < 0 ? 0 : v > world ? world : v);
}

// The region's pel edges are each clamped to the world, turned back into degrees and stored
// through setAreaBounds, whose result is answered.
int setAreaBoundsRegion(Area *area, const Region *r)
{
  if (!area || !r) return AREA_BOUNDS_BAD;
  int z = r->zoom;
  LatLon sw = {GYToLat(clampWorld(r->S, z), z), GXToLon(clampWorld(r->W, z), z)};
  LatLon ne = {GYToLat(clampWorld(r->N, z), z), GXToLon(clampWorld(r->E, z), z)};
  return setAreaBounds(area, sw, ne);
}

// Stores bounds formed in 64 bits, each clamped to the world first.
static int storeBounds(Area *area, int zoom, int64_t n, int64_t e, int64_t s, int64_t w)
{
  Region r = {NULL, zoom, clampWorld(n, zoom), clampWorld(e, zoom), clampWorld(s, zoom), clampWorld(w, zoom)};
  return setAreaBoundsRegion(area, &r);
}

// Moves the area so that its south-west pel is (x, y), keeping its size in pels at zoom. The
// corner is clamped so the far edges stay inside the world. With a world of 1024 pels and dx = 99,
// x = 1000 becomes 924, whose east edge is 1023.
int moveArea(Area *area, int32_t x, int32_t y, int zoom)
{
  Region *R = getAreaRegion(area, zoom);
  if (!R) return AREA_NO_REGION;
  // dx and dy are the spans between edges (size minus one). They are formed in 64 bits so that
  // sums near the world size cannot overflow.
  int64_t world = getRegionWorldSize(zoom), dx = (int64_t)R->E - R->W, dy = (int64_t)R->N - R->S;
  int64_t nx = x, ny = y;
  if (nx > world - dx - 1) nx = world - dx - 1;
  if (nx < 0) nx = 0;
  if (ny > world - dy - 1) ny = world - dy - 1;
  if (ny < 0) ny = 0;
  freeRegion(R);
  return storeBounds(area, zoom, ny + dy, nx + dx, ny, nx);
}

static int64_t atLeast(int64_t v, int64_t least)
{
  return v < least ? least : v;
}

// Drags the edges named by mask (AREA_EDGE_ bits) to x or y, in pels at zoom. With a fixed aspect,
// one edge follows the pointer, the other side is derived from the aspect, and the opposite edges
// stay put. A corner mask is handled by one of its edges: north-west by west, north-east by north,
// south-east by east, south-west by south. Without an aspect, each named edge moves on its own.
int moveAreaBounds(Area *area, int mask, int32_t x, int32_t y, int zoom)
{
  Region *R = getAreaRegion(area, zoom);
  if (!R) return AREA_NO_REGION;
  int64_t n = R->N, e = R->E, s = R->S, w = R->W;
  freeRegion(R);
  const Properties *p = area->properties;
  if (hasPropertiesAspect(p)) {
    int64_t ax = p->aspectX, ay = p->aspectY, width, height;
    // West without south. With aspect 4:3, e = 200 and x = 121, the width is 80, w becomes 121 and
    // the height 60, so north moves to s + 59 while south stays.
    if ((mask & 12) == 8) {
      width = atLeast(e - x + 1, AREA_MIN_SIDE);
      w = e - width + 1;
      height = atLeast(ay * width / ax, AREA_MIN_SIDE);
      n = s + height - 1;
    } else if ((mask & 9) == 1) {
      height = atLeast(y - s + 1, AREA_MIN_SIDE);
      width = atLeast(ax * height / ay, AREA_MIN_SIDE);
      e = w + width - 1;
      n = s + height - 1;
    } else if ((mask & 3) == 2) {
      width = atLeast(x - w + 1, AREA_MIN_SIDE);
      e = w + width - 1;
      height = atLeast(ay * width / ax, AREA_MIN_SIDE);
      s = n - height + 1;
    } else if ((mask & 6) == 4) {
      height = atLeast(n - y + 1, AREA_MIN_SIDE);
      s = n - height + 1;
      width = atLeast(ax * height / ay, AREA_MIN_SIDE);
      w = e - width + 1;
    } else {
      if (diag) printf("moveAreaBounds bad bounds: %08x\n", (unsigned)mask);
      return AREA_BOUNDS_BAD;
    }
  } else {
    // Each named edge takes the pointer when it stays more than gap pels from its opposite edge;
    // otherwise it is put AREA_MIN_SIDE pels from it. With s = 100, y = 105 puts north at 113.
    const int gap = AREA_MIN_SIDE - 1;
    if (mask & AREA_EDGE_NORTH) n = y > s + gap ? y : s + AREA_MIN_SIDE;
    if (mask & AREA_EDGE_SOUTH) s = y < n - gap ? y : n - AREA_MIN_SIDE;
    if (mask & AREA_EDGE_EAST) e = x > w + gap ? x : w + AREA_MIN_SIDE;
    if (mask & AREA_EDGE_WEST) w = x < e - gap ? x : e - AREA_MIN_SIDE;
  }
  int rc = storeBounds(area, zoom, n, e, s, w);
  if (rc < 0 && diag) printf("moveAB rc=%d [%d %d %d]\n", rc, x, y, zoom);
  return rc;
}

// Reshapes the area to its aspect, keeping its size in pels and its south-west corner. The new
// width is sqrt(m) times the old one, and the new height is q times the new width. With w = 200, h
// = 50 and aspect 1:1, q = 1 and m = 0.25, so the new sides are 100 by 100, the same 10000 pels.
// Answers 1 and changes nothing when either aspect term is outside ASPECT_MIN..ASPECT_MAX.
int applyAA(Area *area, int zoom)
{
  if (!area) return -1;
  const Properties *p = area->properties;
  if (p->aspectX < ASPECT_MIN || p->aspectX > ASPECT_MAX || p->aspectY < ASPECT_MIN || p->aspectY > ASPECT_MAX)
    return 1;
  Region *R = getAreaRegion(area, zoom);
  if (!R) return AREA_NO_REGION;
  double w = (double)R->E - R->W + 1, h = (double)R->N - R->S + 1;
  int64_t west = R->W, south = R->S;
  freeRegion(R);
  double q = (double)p->aspectY / p->aspectX;
  double m = (h / w) / q;
  double nw = floor(sqrt(m) * w + 0.5), world = (double)getRegionWorldSize(zoom);
  // The negated tests also catch NaN. Each side is kept between AREA_MIN_SIDE and the world size,
  // so after clamping the size in pels can differ from the old one.
  if (!(nw >= AREA_MIN_SIDE)) nw = AREA_MIN_SIDE;
  if (nw > world) nw = world;
  double nh = floor(q * nw + 0.5);
  if (!(nh >= AREA_MIN_SIDE)) nh = AREA_MIN_SIDE;
  if (nh > world) nh = world;
  int rc = storeBounds(area, zoom, south + (int64_t)nh - 1, west + (int64_t)nw - 1, south, west);
  if (rc < 0 && diag) printf("applyAA rc=%d\n", rc);
  return rc;
}

static int64_t clamp64(int64_t v, int64_t lo, int64_t hi)
{
  return v < lo ? lo : v > hi ? hi : v;
}

// Maps the visible canvas span back into picture pels by proportion. A picture 1000 pels wide on
// an area 2000 pels wide at left = -500, with visible columns 0..799, gives x = 1000 * 500 / 2000
// = 250 and width 800 * 1000 / 2000 = 400. A zero or negative size answers a one-pel crop at the
// origin.
AreaCrop getAreaCrop(int64_t sw, int64_t sh, int64_t left, int64_t bottom, int64_t width, int64_t height,
                     int64_t vx0, int64_t vy0, int64_t vx1, int64_t vy1)
{
  AreaCrop c = {0, 0, 1, 1};
  if (sw <= 0 || sh <= 0 || width <= 0 || height <= 0) return c;
  // Products in 64 bits: a picture side (below 2^24) times a canvas offset
  // (below 2^32) cannot overflow. At deep zoom a visible part can map to
  // less than one source pel; it still gets one.
  int64_t x = clamp64(sw * (vx0 - left) / width, 0, sw - 1);
  int64_t y = clamp64(sh * (vy0 - bottom) / height, 0, sh - 1);
  // The width is limited to what remains of the picture right of x, so the crop never reaches past
  // the picture's edge.
  int64_t w = clamp64((vx1 - vx0 + 1) * sw / width, 1, sw - x);
  int64_t h = clamp64((vy1 - vy0 + 1) * sh / height, 1, sh - y);
  c.x = (int32_t)x;
  c.y = (int32_t)y;
  c.width = (int32_t)w;
  c.height = (int32_t)h;
  return c;
}

// Drops the cached picture only when it is smaller, either way, than the size now wanted; a larger
// cache is kept and scaled down at draw. The image is freed after the lock is released, so the
// lock is not held across the free.
static void dropCache(Area *area, int64_t width, int64_t height)
{
  Image *old = NULL;
  lockMutex(area->cacheLock);
  if (area->cachedPicture && (area->cachedPicture->width < width || area->cachedPicture->height < height)) {
    old = area->cachedPicture;
    area->cachedPicture = NULL;
  }
  unlockMutex(area->cacheLock);
  freeImage(old);
}

// Answers the image to crop from: the cache when there is one, otherwise the original. A new cache
// is made only when none remains, the wanted size is within the limits tested and it is smaller
// than the original. At deep zoom the work is therefore done from the original instead of from a
// huge copy.
static const Image *pictureSource(Area *area, const Image *picture, int64_t width, int64_t height)
{
  dropCache(area, width, height);
  lockMutex(area->cacheLock);
  bool cached = area->cachedPicture != NULL;
  unlockMutex(area->cacheLock);
  if (!cached && height <= 2999 && width <= 3000 && (width < picture->width || height < picture->height)) {
    Image *sized = sizeImage(picture, (uint32_t)width, (uint32_t)height, NULL);
    if (sized) {
      lockMutex(area->cacheLock);
      area->cachedPicture = sized;
      unlockMutex(area->cacheLock);
    }
  }
  return area->cachedPicture ? area->cachedPicture : picture;
}

// The caption band under the area, only as wide as the area's visible
// columns: a deep-zoomed image can be far wider than any canvas.
static int drawCaption(Area *area, const DrawContext *dc, MapView *view, int64_t left, int64_t bottom, int64_t width,
                       int64_t vx0, int64_t vx1, int opacity)
{
  // The font, the band canvas and the band image are each freed on every path out.
  const Properties *p = area->properties;
  Canvas *canvas = dc->canvas;
  Font *font = makeFont(NULL, "Verdana", 10, FONT_UPRIGHT);
  if (!font) return MARK_DRAW_NOMEM;
  int ascent = getFontMetric(font, canvas, FONT_ASCENT), descent = getFontMetric(font, canvas, FONT_DESCENT);
  if (ascent < 0) ascent = 0;
  if (descent < 0) descent = 0;
  int markWidth = getAppMarkWidth(area->sprite.app);
  // Band height: ascent plus descent, plus half the mark width and a few pels of room when the
  // area has a border.
  int H = ascent + (p->noBorder ? descent + 1 : descent + markWidth / 2 + 2);
  int64_t bandWidth = vx1 - vx0 + 1;
  Canvas *band = H > 0 && bandWidth > 0 ? makeCanvas(NULL, (int32_t)bandWidth, H) : NULL;
  if (!band) {
    freeFont(font);
    return MARK_DRAW_NOMEM;
  }
  fillCanvas(band, 0xC0C0C0);
  int32_t tw = 0, th = 0;
  getFontTextSize(font, band, p->desc->text, &tw, &th);
  // The text is centred in the whole area's width when it fits with 10 pels to spare; otherwise it
  // starts 5 pels in. The offset is then moved into band coordinates. With width 400 and tw 100,
  // tx is 150; at left = -300 and vx0 = 0, the band position -150 is clamped to -101, still wholly
  // left of the band.
  int64_t tx = tw < width - 10 ? (width - tw + 1) / 2 : 5;
  int baseline = descent + (p->noBorder ? 2 : markWidth / 2 + 3);
  int rc = drawFontText(font, band, (int32_t)clamp64(tx - (vx0 - left), -(int64_t)tw - 1, bandWidth), baseline,
                        p->desc->text, 0x000000);
  if (rc < 0) printf("Caption text draw rc=%d\n", rc);
  Image *im = makeImageFromCanvas(band);
  freeCanvas(band);
  freeFont(font);
  if (!im) return MARK_DRAW_NOMEM;
  // The band takes the H rows below bottom, so it ends where the area's first row begins. Its row
  // is clamped to half the int32 range so that the cast cannot overflow.
  rc = drawCanIm(canvas, im, (int32_t)vx0, (int32_t)clamp64(bottom - H, INT32_MIN / 2, INT32_MAX / 2), opacity, area);
  if (rc < 0) printf("drawArea caption drawCanvasImage rc=%d\n", rc);
  freeImage(im);
  // drawArea reads this after the picture, to extend the border around the band.
  area->captionHeight = H;
  return 0;
}

// Draws the visible part of the picture and then its caption. A picture with no pels draws
// nothing, caption included. Only the part inside the canvas is cropped and scaled, so the work
// depends on the canvas size, not on how large the zoom has made the area.
static int drawPicture(Area *area, const DrawContext *dc, MapView *view, int64_t left, int64_t bottom,
                       int64_t width, int64_t height, int opacity)
{
  Canvas *canvas = dc->canvas;
  const Properties *p = area->properties;
  const Image *P = p->picture;
  if (!P->width || !P->height) return 0;
  const Image *S = pictureSource(area, P, width, height);
  // vx0..vx1 and vy0..vy1 are the area's columns and rows clipped to the canvas. They are empty
  // when the area lies wholly off the canvas.
  int64_t vx0 = left > 0 ? left : 0, vx1 = left + width - 1 < canvas->width - 1 ? left + width - 1 : canvas->width - 1;
  int64_t vy0 = bottom > 0 ? bottom : 0,
          vy1 = bottom + height - 1 < canvas->height - 1 ? bottom + height - 1 : canvas->height - 1;
  if (vx1 >= vx0 && vy1 >= vy0) {
    AreaCrop c = getAreaCrop(S->width, S->height, left, bottom, width, height, vx0, vy0, vx1, vy1);
    Image *crop = cropImage(S, ImageRect{c.x, c.y, c.width, c.height});
    if (!crop) {
      if (diag) printf("!! Bad drawArea crop\n");
      return MARK_DRAW_NOMEM;
    }
    Image *sized = sizeImage(crop, (uint32_t)(vx1 - vx0 + 1), (uint32_t)(vy1 - vy0 + 1), NULL);
    freeImage(crop);
    if (!sized) {
      if (diag) printf("!! Bad drawArea scale\n");
      return MARK_DRAW_NOMEM;
    }
    // The effect is applied to the freshly scaled copy, so neither the original nor the cache is
    // altered.
    int rc = effectImage(sized, p->effect, getSpriteColour(&area->sprite, p->colour));
    if (rc != 0) printf("drawArea effectImage rc=%d\n", rc);
    rc = drawCanIm(canvas, sized, (int32_t)vx0, (int32_t)vy0, opacity, area);
    if (rc < 0) printf("drawArea imwork drawCanvasImage rc=%d\n", rc);
    freeImage(sized);
  }
  // The caption needs only visible columns, so it is drawn even when no row of the picture is
  // visible.
  if (!p->noCaption && !isStringEmpty(p->desc)) {
    int64_t cx1 = left + width - 1 < canvas->width - 1 ? left + width - 1 : canvas->width - 1;
    if (cx1 >= vx0) return drawCaption(area, dc, view, left, bottom, width, vx0, cx1, opacity);
  }
  return 0;
}

// Draws the picture first, when there is one. It then draws a layer the size of the canvas,
// holding the filled rectangle and its four border lines, and blends it in at the marks' opacity.
// captionHeight is reset first, so an area without a caption gets a border around the rectangle
// alone.
int drawArea(Area *area, const DrawContext *dc, MapView *view)
{
  if (!area || !dc || !dc->canvas) return MARK_DRAW_BADARG;
  Canvas *canvas = dc->canvas;
  const Properties *p = area->properties;
  int opacity = getMarkOpacity(getMapViewMarksOpacity(view), p->colour);
  Region *R = getAreaRegion(area, dc->zoom);
  if (!R) return MARK_DRAW_NOMEM;
  // The edges relative to the canvas are formed in 64 bits, so the differences cannot overflow.
  int64_t left = (int64_t)R->W - dc->left, right = (int64_t)R->E - dc->left;
  int64_t bottom = (int64_t)R->S - dc->bottom, top = (int64_t)R->N - dc->bottom;
  int64_t width = (int64_t)R->E - R->W + 1, height = (int64_t)R->N - R->S + 1;
  freeRegion(R);
  area->captionHeight = 0;
  if (p->picture) {
    int rc = drawPicture(area, dc, view, left, bottom, width, height, opacity);
    if (rc < 0) return rc;
  }
  // An area exactly covering the canvas gets no border layer.
  if (left == 0 && bottom == 0 && canvas->width == width && canvas->height == height) return 0;
  int rc = 0;
  Image *layer = makeImage(NULL, &rc, 1, (uint32_t)canvas->width, (uint32_t)canvas->height);
  if (!layer) return MARK_DRAW_NOMEM;
  // The layer starts all clear white, so pels outside the area claim nothing.
  fillImage(layer, 0xFFFFFFFFu);
  uint32_t c = getSpriteColour(&area->sprite, p->colour), d = getDarkerColour(c);
  // The active mark keeps its full colours; every other mark is drawn lighter.
  if (&area->sprite != getAppSpriteActive(area->sprite.app)) {
    c = getLighterColour(c);
    d = getLighterColour(d);
  }
  // Without a border, the lines get the full top byte, so they are drawn in the layer but not
  // seen.
  if (p->noBorder) {
    c |= 0xFF000000u;
    d |= 0xFF000000u;
  }
  int lineWidth = getAppMarkWidth(area->sprite.app);
  // The lines are axis-aligned, so bringing their ends near the canvas keeps
  // their shape while every coordinate fits the drawing's 32 bits.
  int64_t lo = -(int64_t)lineWidth - 16, hiX = canvas->width + lineWidth + 16, hiY = canvas->height + lineWidth + 16;
  int32_t l = (int32_t)clamp64(left, lo, hiX), r = (int32_t)clamp64(right, lo, hiX);
  // The bottom edge is lowered by the caption height, so the border also encloses the caption
  // band.
  int32_t b = (int32_t)clamp64(bottom - area->captionHeight, lo, hiY), t = (int32_t)clamp64(top, lo, hiY);
  // Clear pels other than clear white claim the hit: the area answers the
  // pointer within its border, and the map around it stays the map's.
  fillImageRect(layer, l, b, r - l + 1, t - b + 1, 0xFF000000u);
  drawImageThickLine(layer, l, b, r, b, lineWidth, c, d);
  drawImageThickLine(layer, l, t, r, t, lineWidth, c, d);
  drawImageThickLine(layer, l, b, l, t, lineWidth, c, d);
  drawImageThickLine(layer, r, b, r, t, lineWidth, c, d);
  rc = drawCanIm(canvas, layer, 0, 0, opacity, area);
  if (rc < 0) printf("drawArea border drawCanvasImage rc=%d\n", rc);
  freeImage(layer);
  return 0;
}
