// The native stand-in for the platform bitmap: a plain buffer with the same
// bottom-up 32-bit layout as a DIB section, aligned to 64 bytes as the
// platform's bitmap memory is (at least) page-aligned.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "foundation/memory.h"
#include "imaging/Canvas.h"

struct CanvasSystem {
  unsigned char *block;  // the allocator block that holds the aligned pels
  int dc;                // stands in for the device context; its address is the handle
};

int makeCanvasSystem(Canvas *canvas)
{
  CanvasSystem *system = (CanvasSystem *)allocRecord(sizeof(CanvasSystem),
      "makeCanvas could not malloc for Canvas private data");
  if (!system) return -1;
  canvas->system = system;
  uint64_t bytes = (uint64_t)canvas->width * (uint64_t)canvas->height * 4;
  system->block = (unsigned char *)kqxmalloc(bytes + 63);
  if (!system->block) {
    printf("makeCanvas Not enough memory to create Canvas bitmap\n");
    return -1;
  }
  uintptr_t at = ((uintptr_t)system->block + 63) & ~(uintptr_t)63;
  canvas->pels = (unsigned char *)at;
  return 0;
}

void freeCanvasSystem(Canvas *canvas)
{
  if (!canvas || !canvas->system) return;
  kqxfree(canvas->system->block);
  kqxfree(canvas->system);
  canvas->system = NULL;
  canvas->pels = NULL;
}

void *getCanvasDC(const Canvas *canvas)
{
  if (!canvas || !canvas->system) return NULL;
  return &canvas->system->dc;
}

int getCanvasSystemBits(const Canvas *canvas)
{
  if (!canvas || !canvas->system || !canvas->pels) return -1;
  return 32;
}
