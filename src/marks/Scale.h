// Two marks fixed to the view rather than to the ground: the Background (the
// maps themselves, drawn first, so that pointing at bare map makes it the
// active mark) and the Scale bar.
#pragma once
#include <stdint.h>

#include "marks/Sprite.h"

struct Properties;
struct DrawContext;
struct MapView;
struct String;

struct Background {
  Sprite sprite;
};

struct Scale {
  Sprite sprite;
  Properties *properties;
  int32_t dragAnchorX, dragAnchorY;  // the offsets when a drag began
  unsigned char isDefault;           // the start-up Scale, replaced by the next new one
};

// The scale is not drawn at this zoom or below.
enum { SCALE_MIN_ZOOM = 4 };
// The least offset of the bar from the view's left and bottom edges.
enum { SCALE_MIN_OFFSET = -10 };

Background *makeBackground(AppBase *app);
void freeBackground(Background *background);
int drawBackground(Background *background, const DrawContext *dc, MapView *view);

Scale *makeScale(AppBase *app);
void freeScale(Scale *scale);
Scale *castScale(Sprite *sprite);
String *getScaleName(const Scale *scale);
void moveScale(Scale *scale, int32_t dx, int32_t dy);
int isScalePositionZero(const Scale *scale);
void zeroScalePosition(Scale *scale);
int drawScale(Scale *scale, const DrawContext *dc, MapView *view);

// The bar length B in pels for a target of targetPels covering groundMetres,
// in the unit system (UNIT_METRIC, UNIT_STATUTE, UNIT_NAUTICAL); *value gets
// the nice length in metres that the legend shows.
int32_t getScaleBarPels(int32_t targetPels, double groundMetres, int unit, double *value);
// Where the bar is drawn on a canvas of width x height: the stored offsets,
// or (0, 0) when the canvas is smaller than them, each at least
// SCALE_MIN_OFFSET. The stored offsets are never changed by drawing.
void getScaleDrawOffsets(const Scale *scale, int32_t width, int32_t height, int32_t *x, int32_t *y);
