// The platform picture loader (GDI+ through its flat API, started and shut
// down around each load) and the program's "IMAGE" resources. GDI+ is loaded
// on the first such load, not when the program starts.
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "foundation/lateload.h"
#include "foundation/memory.h"
#include "imaging/ImageLoad.h"

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

namespace {

// The five GDI+ calls one load makes; all or none.
struct GdiPlus {
  decltype(&GdiplusStartup) startup;
  decltype(&GdiplusShutdown) shutdown;
  decltype(&GdipCreateBitmapFromFileICM) fromFile;
  decltype(&GdipCreateHBITMAPFromBitmap) toHBITMAP;
  decltype(&GdipDisposeImage) dispose;
};

// Looks up each of the five exports in gdiplus.dll at load time. It succeeds only when all are
// found, so a partial set is never used.
bool findGdiPlus(GdiPlus *g)
{
  g->startup = (decltype(&GdiplusStartup))getLateProc("gdiplus.dll", "GdiplusStartup");
  g->shutdown = (decltype(&GdiplusShutdown))getLateProc("gdiplus.dll", "GdiplusShutdown");
  g->fromFile = (decltype(&GdipCreateBitmapFromFileICM))getLateProc("gdiplus.dll", "GdipCreateBitmapFromFileICM");
  g->toHBITMAP = (decltype(&GdipCreateHBITMAPFromBitmap))getLateProc("gdiplus.dll", "GdipCreateHBITMAPFromBitmap");
  g->dispose = (decltype(&GdipDisposeImage))getLateProc("gdiplus.dll", "GdipDisposeImage");
  return g->startup && g->shutdown && g->fromFile && g->toHBITMAP && g->dispose;
}

}  // namespace

// The bitmap handle plus a DIBSECTION that getPlatformBitmapInfo fills. The bits it reports point
// into the handle's memory, so they stay valid only until freePlatformBitmap.
struct PlatformBitmap {
  HBITMAP handle;
  DIBSECTION dib;
};

int loadImageGDIFile(PlatformBitmap **out, const char *path)
{
  if (!out) return -1;
  *out = NULL;
  // Paths over 260 characters are refused, and the buffer keeps room for the terminator.
  if (!path || strlen(path) > 260) return -1;
  wchar_t wide[262];
  // mbstowcs converts through the current C locale and writes at most 261 wide characters. A
  // result of 261 means the name did not fit and is refused by the next check.
  size_t n = mbstowcs(wide, path, 261);
  if (n == (size_t)-1 || n > 260) return -1;
  wide[n] = 0;
  GdiplusStartupInput input;
  input.GdiplusVersion = 1;
  input.DebugEventCallback = NULL;
  input.SuppressBackgroundThread = FALSE;
  input.SuppressExternalCodecs = FALSE;
  ULONG_PTR token = 0;
  GdiPlus gdip;
  // The exports are found before startup, so a failed lookup needs no shutdown.
  if (!findGdiPlus(&gdip)) return -1;
  // Each load starts GDI+ and shuts it down after the bitmap is disposed. The HBITMAP is a GDI
  // object freed with DeleteObject, so it outlives the shutdown.
  if (gdip.startup(&token, &input, NULL) != Ok) return -1;
  HBITMAP handle = NULL;
  GpBitmap *bitmap = NULL;
  // The ICM variant applies the file's embedded colour profile while decoding.
  GpStatus status = gdip.fromFile(wide, &bitmap);
  if (status != Ok || !bitmap) {
    printf("loadImageGDIFile bad FromFile status=%d file=%s\n", (int)status, path);
  } else {
    // Drawn over opaque white, so transparent pels come out white.
    status = gdip.toHBITMAP(bitmap, &handle, 0xFFFFFFFF);
    if (status != Ok) {
      printf("loadImageGDIFile bad GetHBITMAP status=%d file=%s\n", (int)status, path);
      if (status == OutOfMemory) printf("  (out of memory)\n");
      // The handle is cleared so that only a successful conversion is returned.
      handle = NULL;
    }
    gdip.dispose(bitmap);
    if (status == Ok && !handle) printf("loadImageGDIFile GetHBITMAP result=NULL\n");
  }
  gdip.shutdown(token);
  if (!handle) return -1;
  PlatformBitmap *result = (PlatformBitmap *)kqxmalloc(sizeof(PlatformBitmap));
  if (!result) {
    DeleteObject(handle);
    return -1;
  }
  // The DIBSECTION is left zeroed until getPlatformBitmapInfo fills it.
  memset(result, 0, sizeof(PlatformBitmap));
  result->handle = handle;
  *out = result;
  return 0;
}

int getPlatformBitmapInfo(PlatformBitmap *bitmap, PlatformBitmapInfo *info)
{
  memset(info, 0, sizeof(*info));
  if (!bitmap) return -1;
  // A DIB section gives its bits and its row order; any other bitmap only
  // its size and depth.
  int got = GetObjectA(bitmap->handle, sizeof(DIBSECTION), &bitmap->dib);
  if (got == 0) return -1;
  const BITMAP &bm = bitmap->dib.dsBm;
  info->width = (uint32_t)bm.bmWidth;
  info->height = (uint32_t)bm.bmHeight;
  info->bitsPerPel = bm.bmBitsPixel;
  if (got < (int)sizeof(DIBSECTION) || !bm.bmBits) return 0;
  info->bits = (const unsigned char *)bm.bmBits;
  info->stride = (uint64_t)bm.bmWidthBytes;
  // A non-negative biHeight marks a bottom-up DIB, and a negative one marks a top-down DIB.
  info->bottomUp = bitmap->dib.dsBmih.biHeight >= 0;
  return 0;
}

void freePlatformBitmap(PlatformBitmap *bitmap)
{
  if (!bitmap) return;
  DeleteObject(bitmap->handle);
  kqxfree(bitmap);
}

int findImageResource(const char *name, const unsigned char **bytes, uint32_t *length)
{
  HRSRC found = FindResourceA(NULL, name, "IMAGE");
  if (!found) return -1;
  HGLOBAL loaded = LoadResource(NULL, found);
  const void *data = loaded ? LockResource(loaded) : NULL;
  if (!data) return -2;
  DWORD size = SizeofResource(NULL, found);
  // A resource that is found but has zero size is reported as -3, separate from not found.
  if (size == 0) return -3;
  *bytes = (const unsigned char *)data;
  *length = size;
  return 0;
}
