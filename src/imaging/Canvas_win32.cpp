// The canvas's pels are a DIB section selected into a memory device context,
// so that GDI text can be drawn into the same bits and the window can copy
// them to the screen.
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "foundation/memory.h"
#include "imaging/Canvas.h"

// Each handle can be null after a failed makeCanvasSystem; freeCanvasSystem checks each before
// releasing it.
struct CanvasSystem {
  HBITMAP bitmap;
  HDC dc;
  HGDIOBJ previous;  // what the new context held before the bitmap
};

// canvas->system is set before anything can fail, so that a -1 return leaves the half-made parts
// for freeCanvasSystem to release.
int makeCanvasSystem(Canvas *canvas)
{
  CanvasSystem *system = (CanvasSystem *)allocRecord(sizeof(CanvasSystem),
      "makeCanvas could not malloc for Canvas private data");
  if (!system) return -1;
  canvas->system = system;

  BITMAPINFO info;
  memset(&info, 0, sizeof info);
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);  // 40
  info.bmiHeader.biWidth = canvas->width;
  // With width 100, pel (2, 1) lies at byte (1*100 + 2)*4 = 408.
  info.bmiHeader.biHeight = canvas->height;  // positive: rows bottom-up
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void *bits = NULL;
  // Cleared so that GetLastError below reports this call's failure, not an earlier one.
  SetLastError(0);
  system->bitmap = CreateDIBSection(NULL, &info, DIB_RGB_COLORS, &bits, NULL, 0);
  if (!system->bitmap || !bits) {
    DWORD error = GetLastError();
    if (error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY)
      printf("makeCanvas Not enough memory to create Canvas bitmap\n");
    else
      printf("makeCanvas Error %d trying to create Canvas bitmap\n", (int)error);
    return -1;
  }
  // The pels belong to the bitmap and go away with DeleteObject, not with kqxfree.
  canvas->pels = (unsigned char *)bits;

  system->dc = CreateCompatibleDC(NULL);
  if (!system->dc) {
    printf("makeCanvas Error %lxx trying to create Canvas DC\n", (unsigned long)GetLastError());
    return -1;
  }
  if (!SetMapMode(system->dc, MM_TEXT)) {
    printf("makeCanvas Could not map Canvas bitmap\n");
    return -1;
  }
  // Selecting the bitmap makes GDI drawing on this context land in canvas->pels.
  system->previous = SelectObject(system->dc, system->bitmap);
  if (!system->previous || system->previous == HGDI_ERROR) {
    // Cleared so that freeCanvasSystem does not select HGDI_ERROR back into the context.
    system->previous = NULL;
    printf("makeCanvas Error %lxx from SelectObject for Canvas bitmap\n", (unsigned long)GetLastError());
    return -1;
  }
  return 0;
}

void freeCanvasSystem(Canvas *canvas)
{
  if (!canvas || !canvas->system) return;
  CanvasSystem *system = canvas->system;
  if (system->dc) {
    // The original object goes back first so that the bitmap is no longer selected when the
    // context and then the bitmap are deleted.
    if (system->previous) SelectObject(system->dc, system->previous);
    DeleteDC(system->dc);
  }
  if (system->bitmap) DeleteObject(system->bitmap);
  kqxfree(system);
  canvas->system = NULL;
  canvas->pels = NULL;
}

void *getCanvasDC(const Canvas *canvas)
{
  if (!canvas || !canvas->system) return NULL;
  return canvas->system->dc;
}

int getCanvasSystemBits(const Canvas *canvas)
{
  if (!canvas || !canvas->system || !canvas->system->bitmap) return -1;
  DIBSECTION section;
  // Only a DIB section fills the whole DIBSECTION; a shorter result means no bit count can be
  // trusted.
  if (GetObjectA(canvas->system->bitmap, sizeof section, &section) != (int)sizeof section) return -1;
  return section.dsBm.bmBitsPixel;
}
