// DrawContext: what every draw function receives for one drawing: the canvas,
// the global pel x of its left column, the global pel y of its bottom row
// (y grows northward) and the zoom of those global pels.
#pragma once
#include <stdint.h>

struct Canvas;

struct DrawContext {
  Canvas *canvas;
  int32_t left;
  int32_t bottom;
  int32_t zoom;
};
