// render: draws a map folder into an off-screen canvas and writes it as PNG.
//
//   render MAP ZOOM LAT LON WIDTH HEIGHT OUT.png [options]
//     --fallback FOLDER  the map that fills what MAP lacks (as an upper layer)
//     --opacity N        MAP's opacity in per cent, 1 to 100 (default 100)
//     --base             draw MAP as a base layer: nothing where it has no tile
//     --test             test mode: the green corner marks of every tile place
//     --caption TEXT     writes TEXT in Verdana 10 at the bottom left, in black
//
// The view is centred on LAT, LON at ZOOM. Exit status 0 when written; 1 for
// bad arguments, 2 when a map cannot be opened, 3 when drawing failed (the
// picture is still written), 4 when the picture cannot be written.
#include <stdio.h>
#include <string.h>

#include "foundation/scan.h"
#include "foundation/switches.h"
#include "geodesy/GlobalPel.h"
#include "imaging/Canvas.h"
#include "imaging/DrawContext.h"
#include "imaging/Font.h"
#include "imaging/ImageCodec.h"
#include "maps/MapDraw.h"
#include "maps/TiledMap.h"

namespace {

int usage(const char *why)
{
  fprintf(stderr, "render: %s\n", why);
  fprintf(stderr,
          "usage: render MAP ZOOM LAT LON WIDTH HEIGHT OUT.png [--fallback FOLDER] [--opacity N] [--base] [--test]\n"
          "              [--caption TEXT]\n");
  return 1;
}

}  // namespace

int main(int argc, char **argv)
{
  if (argc < 8) return usage("too few arguments");
  int64_t zoom, width, height, opacity = 100;
  double lat, lon;
  if (readInteger(argv[2], 0, 20, &zoom) != 0) return usage("ZOOM must be 0 to 20");
  if (readNumber(argv[3], SCAN_DECIMAL, &lat) != 0 || lat < -90 || lat > 90) return usage("LAT must be -90 to 90");
  if (readNumber(argv[4], SCAN_DECIMAL, &lon) != 0 || lon < -180 || lon > 180) return usage("LON must be -180 to 180");
  if (readInteger(argv[5], 1, 16384, &width) != 0) return usage("WIDTH must be 1 to 16384");
  if (readInteger(argv[6], 1, 16384, &height) != 0) return usage("HEIGHT must be 1 to 16384");
  const char *out = argv[7];
  const char *fallbackFolder = NULL;
  int base = 0;
  const char *caption = NULL;
  for (int i = 8; i < argc; i++) {
    if (strcmp(argv[i], "--fallback") == 0 && i + 1 < argc) {
      fallbackFolder = argv[++i];
    } else if (strcmp(argv[i], "--opacity") == 0 && i + 1 < argc) {
      if (readInteger(argv[++i], 1, 100, &opacity) != 0) return usage("--opacity must be 1 to 100");
    } else if (strcmp(argv[i], "--base") == 0) {
      base = 1;
    } else if (strcmp(argv[i], "--caption") == 0 && i + 1 < argc) {
      caption = argv[++i];
    } else if (strcmp(argv[i], "--test") == 0) {
      testMode = 1;
    } else {
      return usage("unknown option");
    }
  }

  TiledMap *map = makeTiledMap(NULL, argv[1], "OBMap");
  if (!map) {
    fprintf(stderr, "render: cannot open the map %s\n", argv[1]);
    return 2;
  }
  TiledMap *fallback = NULL;
  if (fallbackFolder) {
    fallback = makeTiledMap(NULL, fallbackFolder, "OBMap");
    if (!fallback) {
      fprintf(stderr, "render: cannot open the fallback map %s\n", fallbackFolder);
      freeTiledMap(map);
      return 2;
    }
  }
  Canvas *canvas = makeCanvas(NULL, (int32_t)width, (int32_t)height);
  if (!canvas) {
    freeTiledMap(fallback);
    freeTiledMap(map);
    return 4;
  }
  int cx = LonToGX(lon, (int)zoom), cy = LatToGY(lat, (int)zoom);
  DrawContext dc = {canvas, cx - (int32_t)width / 2, cy - (int32_t)height / 2, (int32_t)zoom};
  int rc = drawTiledMap(map, fallback, &dc, base, (int)opacity);
  if (caption) {
    Font *font = makeFont(NULL, "Verdana", 10, FONT_UPRIGHT);
    int descent = getFontMetric(font, canvas, FONT_DESCENT);
    int frc = drawFontText(font, canvas, 4, 4 + (descent > 0 ? descent : 0), caption, 0x000000);
    if (frc < 0) fprintf(stderr, "render: caption not drawn, rc=%d\n", frc);
    freeFont(font);
  }
  int wrc = writeCanvasImage(canvas, PACK_PNG, out);
  printf("render: %s zoom %d at %d,%d: draw rc=%d, write rc=%d\n", getTiledMapName(map), (int)zoom, dc.left, dc.bottom,
         rc, wrc);
  freeCanvas(canvas);
  freeTiledMap(fallback);
  freeTiledMap(map);
  if (wrc != 0) return 4;
  return rc < 0 ? 3 : 0;
}
