// Sprite: the header every mark record begins with, the mark type codes and
// the colour rules all marks share. A mark record is made and freed by its
// type's own maker and free function (Waypt.h, Track.h, Route.h, Area.h,
// Scale.h); the header has none of its own.
#pragma once
#include <stdint.h>

#include "imaging/Image.h"

struct AppBase;
struct Canvas;
struct Image;
struct Markers;

enum SpriteType {
  SPRITE_NONE = 0,
  SPRITE_UNDETERMINED = 1,  // "any type" where a caller searches
  SPRITE_AREA = 2,
  SPRITE_BACKGROUND = 3,
  SPRITE_IMAGE = 4,
  SPRITE_MULTIPLE = 5,      // several types at once, where one is reported
  SPRITE_ROUTE = 6,
  SPRITE_SCALE = 7,
  SPRITE_TRACK = 8,
  SPRITE_TRACKSEG = 9,
  SPRITE_UNKNOWN = 10,      // the type of NULL
  SPRITE_WAYPOINT = 11,
};

// Default colours (0x00RRGGBB, opaque) of the types that are made.
enum : uint32_t {
  AREA_COLOUR = 0xC00000,
  BACKGROUND_COLOUR = 0x808080,
  IMAGE_COLOUR = 0xC0C0C0,
  ROUTE_COLOUR = 0xBE7D3C,
  SCALE_COLOUR = 0xFF6600,
  TRACK_COLOUR = 0xFFA018,
  TRACKSEG_COLOUR = 0xFFFF00,
  WAYPT_COLOUR = 0xAA6000,
};

// Results of the mark draw functions (all types).
enum {
  MARK_DRAW_OK = 0,
  MARK_DRAW_OWNER = -1,     // drawWaypt: the point's top mark is of an unexpected type
  MARK_DRAW_BADARG = -2,
  MARK_DRAW_NOMEM = -3,
};

// End-point codes of getTrackWaypt and getRouteWaypt.
enum { MARK_FIRST_POINT = 121, MARK_LAST_POINT = 122 };

// A mark colour 0xTTRRGGBB (TT the transparency, 0 opaque); this value means
// "the type's default colour".
const uint32_t MARK_DEFAULT_COLOUR = 0xFFFFFFFFu;

struct Sprite {
  AppBase *app;
  int32_t type;            // a SpriteType
  int32_t defaultColour;   // used where the Properties colour is MARK_DEFAULT_COLOUR
  Sprite *parent;          // a point's TrackSeg or Route, a TrackSeg's Track; NULL on top
  Sprite *next, *prev;     // the application's mark list
  Sprite *ringNext, *ringPrev;  // the application's ring (every mark but the Background)
  Markers *markers;        // the marker folders; waypoint records only
  unsigned char draggable; // "Allow dragging"
  // Set by the application when it lists the mark (addAppSprite): a number no
  // other mark of the run ever gets, so that a caller that waits (a question,
  // a dialog) finds the same mark again, never a new one made meanwhile in
  // its freed memory. 0 for the points of routes and tracks.
  uint32_t serial;
};

int getSpriteType(const Sprite *sprite);           // SPRITE_UNKNOWN for NULL
const char *getSpriteTypeName(int type);           // never NULL
Sprite *getSpriteTop(Sprite *sprite);              // follows parents; sprite must not be NULL
struct Properties *getSpriteProperties(Sprite *sprite);  // NULL for types without Properties
Markers *getSpriteMarkers(const Sprite *sprite);
int isSpriteDraggable(const Sprite *sprite);       // 1 for NULL
void setSpriteDraggable(Sprite *sprite, int flag);

// Colour rules of the drawing (0xTTRRGGBB in, TT kept):
// red, green and blue each times 707/1000;
uint32_t getDarkerColour(uint32_t colour);
// each of red, green and blue v becomes 255 - (255 - v)*803/1000 (a mark that
// is not the active one);
uint32_t getLighterColour(uint32_t colour);

// A canvas-sized layer a track or route is drawn into before it goes onto
// the canvas: a plane of colour indexes, every cell clear (index 0, the
// colour 0xFFFFFFFF, which changes no pel and claims no hit), and the
// colours of the indexes in use. One byte a pel keeps the layer's traffic a
// quarter of a picture's. The app keeps one between draws, so that each
// draw neither makes nor clears a whole canvas' worth; two draws at once
// each get their own.
enum { MARK_LAYER_CLEAR = 0, MARK_LAYER_COLOURS = 256 };
struct MarkLayer {
  ImagePlane plane;
  PlanePen *pen;  // draws the legs into the plane; flushed before the layer is put
  uint32_t palette[MARK_LAYER_COLOURS];  // 0xTTRRGGBB of each index
  int colours;                            // indexes in use, the clear one included
};
// A clear layer of the size with only the clear index in use; NULL when out
// of memory.
MarkLayer *takeMarkLayer(AppBase *app, uint32_t width, uint32_t height);
// The index of the colour, taken when it is new: one index per distinct
// colour, so that cells compare as their colours would (0xFFFFFFFF is the
// clear index). MARK_LAYER_CLEAR, with the colour left undrawn, once all
// indexes are taken; a mark draws in a handful of colours.
unsigned char getMarkLayerIndex(MarkLayer *layer, uint32_t colour);
// Hands the layer back after clearing the rectangle x0..x1, y0..y1 that the
// draw may have touched (everything else is still clear).
void giveMarkLayer(AppBase *app, MarkLayer *layer, int64_t x0, int64_t y0, int64_t x1, int64_t y1);
// Blends the rectangle x0..x1, y0..y1 of the layer that the draw may have
// touched onto the canvas (layer pel (x, y) onto canvas pel (x, y)) at the
// opacity, claiming the hits for owner, clears it in the same pass and hands
// the layer back as giveMarkLayer does: the pels and hits of drawCanIm of the
// layer's picture at (0, 0), the claim held to each row's cells between its
// first and last drawn one. 0 when some cell was drawn, 1 when none was, -2
// for a bad argument (the layer is handed back all the same).
int putMarkLayer(AppBase *app, MarkLayer *layer, Canvas *canvas, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                 int opacity, void *owner);
// putMarkLayer's work on the rows bottom..top alone, the layer staying with
// the caller, so that the rows can be put band by band between other
// drawing: *rc starts as putMarkLayer's would (1, or MARK_DRAW_BADARG without
// a canvas) and after the last band holds its result.
void putMarkLayerBand(MarkLayer *layer, Canvas *canvas, int64_t x0, int64_t y0, int64_t x1, int64_t y1, int opacity,
                      void *owner, int64_t bottom, int64_t top, int *rc);
void freeMarkLayer(AppBase *app);
// the opacity in per cent: min(view's marks opacity, (25500 - TT*100)/255),
// the second term only when the colour is not MARK_DEFAULT_COLOUR.
int getMarkOpacity(int viewOpacity, uint32_t colour);
// The colour itself, or the sprite's default colour for MARK_DEFAULT_COLOUR.
uint32_t getSpriteColour(const Sprite *sprite, uint32_t colour);

// Prints "<name> sprite has type '%s' [%d]\n" in test mode when the sprite's
// type is not one of the two given (pass the same type twice for one); NULL
// is reported unless quietNull is set. The casts of the mark types use it.
void checkSpriteType(const Sprite *sprite, const char *castName, int type1, int type2, int quietNull);
