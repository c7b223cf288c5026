/*
 * Implements the shared Sprite accessors, property lookup by mark type, colour arithmetic and the
 * app's pooled MarkLayer. A draw takes the app's one cached layer with an atomic exchange, or
 * builds a new one when none is cached or its size differs. It registers colours with
 * getMarkLayerIndex, lets the pen write indexes, then either blends and clears through
 * putMarkLayer or only clears through giveMarkLayer. Handing back swaps the layer into the app and
 * frees whatever was parked there meanwhile. Every hand-back path clears the drawn cells, because
 * takeMarkLayer reuses a cached layer without clearing it.
 */
#include "marks/Sprite.h"

#include <stdio.h>
#include <string.h>

#include "app/AppBase.h"
#include "foundation/memory.h"
#include "foundation/switches.h"
#include "imaging/Canvas.h"
#include "imaging/Image.h"
#include "marks/Area.h"
#include "marks/Properties.h"
#include "marks/Route.h"
#include "marks/Scale.h"
#include "marks/Track.h"
#include "marks/Waypt.h"

int getSpriteType(const Sprite *sprite)
{
  return sprite ? sprite->type : SPRITE_UNKNOWN;
}

const char *getSpriteTypeName(int type)
{
  static const char *const names[] = {"None",     "Undetermined", "Area",  "Background", "Image",   "Multiple",
                                      "Route",    "Scale",        "Track", "TrackSeg",   "Unknown", "Waypoint"};
  // The table has twelve names, for codes 0 to SPRITE_WAYPOINT (11); any other code gets a fixed
  // name instead of a read past the table.
  if (type < 0 || type > SPRITE_WAYPOINT) return "Unknown_sptype";
  return names[type];
}

Sprite *getSpriteTop(Sprite *sprite)
{
  while (sprite->parent) sprite = sprite->parent;
  return sprite;
}

Properties *getSpriteProperties(Sprite *sprite)
{
  switch (getSpriteType(sprite)) {
    case SPRITE_AREA:
    case SPRITE_IMAGE:
      // Image marks are read here through the Area cast.
      return castArea(sprite)->properties;
    case SPRITE_ROUTE:
      return castRoute(sprite)->properties;
    case SPRITE_SCALE:
      return castScale(sprite)->properties;
    case SPRITE_TRACK:
      return castTrack(sprite)->properties;
    case SPRITE_WAYPOINT:
      return castWaypt(sprite)->properties;
    default:
      return NULL;
  }
}

Markers *getSpriteMarkers(const Sprite *sprite)
{
  return sprite ? sprite->markers : NULL;
}

int isSpriteDraggable(const Sprite *sprite)
{
  return sprite ? sprite->draggable : 1;
}

void setSpriteDraggable(Sprite *sprite, int flag)
{
  if (sprite) sprite->draggable = flag ? 1 : 0;
}

static uint32_t mapChannels(uint32_t colour, uint32_t (*f)(uint32_t))
{
  uint32_t r = f((colour >> 16) & 0xFF), g = f((colour >> 8) & 0xFF), b = f(colour & 0xFF);
  // Only red, green and blue are mapped; the transparency byte passes through unchanged.
  return (colour & 0xFF000000u) | r << 16 | g << 8 | b;
}

static uint32_t darker(uint32_t v)
{
  // Integer arithmetic: 200 becomes 141400/1000 = 141.
  return v * 707 / 1000;
}

static uint32_t lighter(uint32_t v)
{
  // Moves a channel toward 255: 100 becomes 255 - 155*803/1000 = 255 - 124 = 131, 0 becomes 51,
  // and 255 stays 255.
  return 255 - (255 - v) * 803 / 1000;
}

uint32_t getDarkerColour(uint32_t colour)
{
  return mapChannels(colour, darker);
}

uint32_t getLighterColour(uint32_t colour)
{
  return mapChannels(colour, lighter);
}

int getMarkOpacity(int viewOpacity, uint32_t colour)
{
  if (colour == MARK_DEFAULT_COLOUR) return viewOpacity;
  // TT 0 gives 100 and TT 255 gives 0; TT 0x80 (128) gives (25500 - 12800)/255 = 49.
  int own = (int)((25500 - (int)(colour >> 24) * 100) / 255);
  return own < viewOpacity ? own : viewOpacity;
}

uint32_t getSpriteColour(const Sprite *sprite, uint32_t colour)
{
  if (colour != MARK_DEFAULT_COLOUR) return colour;
  return sprite ? (uint32_t)sprite->defaultColour : 0;
}

void checkSpriteType(const Sprite *sprite, const char *castName, int type1, int type2, int quietNull)
{
  // Silent outside test mode, and silent for NULL when quietNull is set.
  if (!testMode || (!sprite && quietNull)) return;
  int type = getSpriteType(sprite);
  if (type == type1 || type == type2) return;
  printf("%s sprite has type '%s' [%d]\n", castName, getSpriteTypeName(type), type);
}

static void freeLayer(MarkLayer *layer)
{
  if (!layer) return;
  freePlanePen(layer->pen);
  kqxfree(layer->plane.cells);
  kqxfree(layer);
}

MarkLayer *takeMarkLayer(AppBase *app, uint32_t width, uint32_t height)
{
  // Taken out of the app while in use, so that a second draw meanwhile makes
  // its own rather than drawing into the same cells.
  MarkLayer *layer = app ? __atomic_exchange_n(&app->markLayer, (MarkLayer *)NULL, __ATOMIC_ACQ_REL) : NULL;
  // A cached layer of the right size is reused as it is, since every hand-back path leaves it
  // clear; any other cached layer is freed and replaced.
  if (!layer || layer->plane.width != width || layer->plane.height != height) {
    freeLayer(layer);
    layer = (MarkLayer *)kqxmalloc(sizeof(MarkLayer));
    if (!layer) return NULL;
    memset(layer, 0, sizeof *layer);
    layer->plane.width = width;
    layer->plane.height = height;
    // Zeroed: every cell clear.
    uint64_t cells = (uint64_t)width * height;
    // An empty canvas gets no cells, so the failure check below asks for cells only when some were
    // wanted.
    if (cells) layer->plane.cells = (unsigned char *)kqxmalloczero(cells);
    layer->pen = makePlanePen(&layer->plane);
    if ((cells && !layer->plane.cells) || !layer->pen) {
      freeLayer(layer);
      return NULL;
    }
  }
  // Reset on every take, so no index keeps a colour from an earlier draw; index 0 always stands
  // for clear.
  layer->palette[MARK_LAYER_CLEAR] = 0xFFFFFFFFu;
  layer->colours = 1;
  return layer;
}

unsigned char getMarkLayerIndex(MarkLayer *layer, uint32_t colour)
{
  for (int i = 0; i < layer->colours; i++)
    if (layer->palette[i] == colour) return (unsigned char)i;
  // Full palette: the colour maps to the clear index, so cells drawn with it stay clear and are
  // never put.
  if (layer->colours == MARK_LAYER_COLOURS) return MARK_LAYER_CLEAR;
  layer->palette[layer->colours] = colour;
  return (unsigned char)layer->colours++;
}

void giveMarkLayer(AppBase *app, MarkLayer *layer, int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
  if (!layer) return;
  // Pending pen output has to reach the cells first, so that the clearing below covers it too.
  flushPlanePen(layer->pen);
  // Without an app there is nowhere to park the layer.
  if (!app) {
    freeLayer(layer);
    return;
  }
  if (x0 < 0) x0 = 0;
  if (y0 < 0) y0 = 0;
  if (x1 >= (int64_t)layer->plane.width) x1 = (int64_t)layer->plane.width - 1;
  if (y1 >= (int64_t)layer->plane.height) y1 = (int64_t)layer->plane.height - 1;
  // The x0 <= x1 test makes an empty rectangle such as (0, 0, -1, -1) clear nothing.
  for (int64_t y = y0; x0 <= x1 && y <= y1; y++)
    memset(layer->plane.cells + (uint64_t)y * layer->plane.width + (uint64_t)x0, MARK_LAYER_CLEAR, (size_t)(x1 - x0 + 1));
  // Parks this layer and frees any layer another draw parked in the meantime.
  freeLayer(__atomic_exchange_n(&app->markLayer, layer, __ATOMIC_ACQ_REL));
}

// The first and last cells of count from cells on that are not clear;
// false when all are. Eight cells are looked at a time: most of a track's
// box is clear.
static bool findDrawnCells(const unsigned char *cells, size_t count, size_t *first, size_t *last)
{
  size_t i = 0;
  uint64_t word;
  // MARK_LAYER_CLEAR is 0, so a non-zero word holds a drawn cell; memcpy reads eight cells without
  // an aligned load.
  while (i + 8 <= count) {
    memcpy(&word, cells + i, 8);
    if (word) break;
    i += 8;
  }
  while (i < count && cells[i] == MARK_LAYER_CLEAR) i++;
  if (i == count) return false;
  size_t j = count;
  // From the end the same way; cell i is drawn, so j never drops below i + 1. With count 20 and
  // drawn cells 3 and 10: i reaches 3, and j goes 20, then 12, then 11, giving last 10.
  while (j >= i + 8) {
    memcpy(&word, cells + j - 8, 8);
    if (word) break;
    j -= 8;
  }
  while (cells[j - 1] == MARK_LAYER_CLEAR) j--;
  *first = i;
  *last = j - 1;
  return true;
}

void putMarkLayerBand(MarkLayer *layer, Canvas *canvas, int64_t x0, int64_t y0, int64_t x1, int64_t y1, int opacity,
                      void *owner, int64_t bottom, int64_t top, int *rc)
{
  if (!layer || !rc) return;
  flushPlanePen(layer->pen);
  const ImagePlane &plane = layer->plane;
  if (x0 < 0) x0 = 0;
  if (y0 < 0) y0 = 0;
  if (x1 >= (int64_t)plane.width) x1 = (int64_t)plane.width - 1;
  if (y1 >= (int64_t)plane.height) y1 = (int64_t)plane.height - 1;
  // Narrows the rows to this band.
  if (y0 < bottom) y0 = bottom;
  if (y1 > top) y1 = top;
  // Row by row, each cleared while it is still in the cache.
  for (int64_t y = y0; x0 <= x1 && y <= y1; y++) {
    unsigned char *cells = plane.cells + (uint64_t)y * plane.width + (uint64_t)x0;
    size_t first, last;
    if (!findDrawnCells(cells, (size_t)(x1 - x0 + 1), &first, &last)) continue;
    size_t count = last - first + 1;
    // After a negative result, later rows are still cleared but no longer drawn.
    if (canvas && *rc >= 0) {
      int drawn = drawCanvasIndexRow(canvas, cells + first, (int32_t)count, layer->palette, (int32_t)(x0 + first),
                                     (int32_t)y, opacity, owner);
      // A negative result is kept and a zero sets 0; any other result leaves *rc as it was.
      if (drawn < 0) *rc = drawn;
      else if (drawn == 0) *rc = 0;
    }
    // Cleared whether or not it was drawn, so the layer goes back clear.
    memset(cells + first, MARK_LAYER_CLEAR, count);
  }
}

int putMarkLayer(AppBase *app, MarkLayer *layer, Canvas *canvas, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                 int opacity, void *owner)
{
  if (!layer) return MARK_DRAW_BADARG;
  // Without a canvas the rows are still cleared and the layer is still handed back.
  int rc = canvas ? 1 : MARK_DRAW_BADARG;
  putMarkLayerBand(layer, canvas, x0, y0, x1, y1, opacity, owner, INT64_MIN, INT64_MAX, &rc);
  // The empty rectangle clears nothing more, because the band pass has already cleared every drawn
  // cell.
  giveMarkLayer(app, layer, 0, 0, -1, -1);
  return rc;
}

void freeMarkLayer(AppBase *app)
{
  if (app) freeLayer(__atomic_exchange_n(&app->markLayer, (MarkLayer *)NULL, __ATOMIC_ACQ_REL));
}
