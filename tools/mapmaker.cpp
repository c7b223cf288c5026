// Makes tile-folder maps through the program's own writer:
//   mapmaker pattern FOLDER [--zooms LO-HI] [--tiles X0,Y0,X1,Y1] [--per-file N]
//                           [--png] [--skip-level Z]... [--holes N] [--blank-level Z]...
//   mapmaker picture IMAGE.jpg FOLDER [--zooms LO-HI]   (an equirectangular world picture)
//   mapmaker damage SOURCE TARGET KIND [--level Z] [--per-file N]
//   mapmaker elevation FOLDER LAT0 LON0 plane|cone      (a synthetic 1201 x 1201 "hgt" cell)
// The Globe map of the program folder is the picture map of xplanet-images'
// earth.jpg at zooms 0 to 3.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <string>

#include "../tools/testmaps.h"
#include "foundation/memory.h"
#include "imaging/ImageCodec.h"
#include "maps/Elevations.h"

namespace {

int usage()
{
  fprintf(stderr,
          "usage: mapmaker pattern FOLDER [--zooms LO-HI] [--tiles X0,Y0,X1,Y1] [--per-file N] [--png]\n"
          "                [--skip-level Z]... [--holes N] [--blank-level Z]...\n"
          "       mapmaker picture IMAGE FOLDER [--zooms LO-HI]\n"
          "       mapmaker damage SOURCE TARGET truncated|badindex|toomany|decreasing|pastend|wrongsize|shortconf\n"
          "                [--level Z] [--per-file N]\n"
          "       mapmaker elevation FOLDER LAT0 LON0 plane|cone\n");
  return 2;
}

bool zooms(const char *text, int *lo, int *hi)
{
  return sscanf(text, "%d-%d", lo, hi) == 2 && *lo >= 0 && *hi <= 20 && *lo <= *hi;
}

int pattern(int argc, char **argv)
{
  if (argc < 3) return usage();
  testmaps::PatternMapLayout spec;
  for (int i = 3; i < argc; i++) {
    std::string a = argv[i];
    const char *v = i + 1 < argc ? argv[i + 1] : "";
    if (a == "--png") spec.png = true;
    else if (a == "--zooms" && zooms(v, &spec.zoomLo, &spec.zoomHi)) i++;
    else if (a == "--tiles" && sscanf(v, "%d,%d,%d,%d", &spec.x0, &spec.y0, &spec.x1, &spec.y1) == 4) i++;
    else if (a == "--per-file") spec.tilesPerFile = atoi(argv[++i < argc ? i : argc - 1]);
    else if (a == "--skip-level") spec.skipLevels.insert(atoi(argv[++i < argc ? i : argc - 1]));
    else if (a == "--blank-level") spec.blankLevels.insert(atoi(argv[++i < argc ? i : argc - 1]));
    else if (a == "--holes") spec.holeEvery = atoi(argv[++i < argc ? i : argc - 1]);
    else return usage();
  }
  int rc = testmaps::writePatternMap(argv[2], spec);
  if (rc) fprintf(stderr, "mapmaker: writing the map failed, rc=%d\n", rc);
  return rc ? 1 : 0;
}

int picture(int argc, char **argv)
{
  if (argc < 4) return usage();
  int lo = 0, hi = 3;
  if (argc >= 6 && !strcmp(argv[4], "--zooms") && !zooms(argv[5], &lo, &hi)) return usage();
  std::string bytes = testmaps::readAll(argv[2]);
  if (bytes.empty()) {
    fprintf(stderr, "mapmaker: cannot read %s\n", argv[2]);
    return 1;
  }
  unsigned char *copy = (unsigned char *)kqxmalloc(bytes.size());
  if (!copy) return 1;
  memcpy(copy, bytes.data(), bytes.size());
  int rc;
  Image *world = makeImageFromPacked(NULL, &rc, copy, bytes.size(), NULL);
  if (!world) {
    fprintf(stderr, "mapmaker: %s is not a picture, rc=%d\n", argv[2], rc);
    return 1;
  }
  rc = testmaps::writePictureMap(argv[3], world, lo, hi);
  freeImage(world);
  if (rc) fprintf(stderr, "mapmaker: writing the map failed, rc=%d\n", rc);
  return rc ? 1 : 0;
}

int damage(int argc, char **argv)
{
  if (argc < 5) return usage();
  int level = -1, perFile = 64;
  for (int i = 5; i + 1 < argc; i += 2) {
    if (!strcmp(argv[i], "--level")) level = atoi(argv[i + 1]);
    else if (!strcmp(argv[i], "--per-file")) perFile = atoi(argv[i + 1]);
    else return usage();
  }
  if (level < 0) {  // the lowest level present
    for (int z = 0; z <= 20 && level < 0; z++)
      if (!testmaps::levelFiles(argv[2], z).empty()) level = z;
  }
  int rc = testmaps::damageCopy(argv[2], argv[3], argv[4], level, perFile);
  if (rc) fprintf(stderr, "mapmaker: cannot make a '%s' copy\n", argv[4]);
  return rc ? 1 : 0;
}

int elevation(int argc, char **argv)
{
  if (argc < 6) return usage();
  int lat0 = atoi(argv[3]), lon0 = atoi(argv[4]);
  bool cone = !strcmp(argv[5], "cone");
  char name[16], sheet[16];
  getElevationCellName(lat0, lon0, name, sheet);
  std::string folder = testmaps::join(argv[2], sheet);
  std::filesystem::create_directories(folder);
  std::string s(ELEV_FILE_BYTES, '\0');
  for (int r = 0; r < ELEV_SAMPLES; r++)
    for (int c = 0; c < ELEV_SAMPLES; c++) {
      // A plane rising 1 m per sample east and 2 m north, or a cone 1000 m
      // high at the cell's centre falling 2 m per sample.
      double dr = r - 600.0, dc = c - 600.0;
      int v = cone ? (int)(1000 - 2 * sqrt(dr * dr + dc * dc)) : c + 2 * (1200 - r);
      size_t at = 2 * ((size_t)r * ELEV_SAMPLES + c);
      s[at] = (char)(v >> 8);
      s[at + 1] = (char)v;
    }
  testmaps::writeAll(testmaps::join(folder, std::string(name) + ".hgt"), s);
  return 0;
}

}  // namespace

int main(int argc, char **argv)
{
  if (argc < 2) return usage();
  std::string what = argv[1];
  if (what == "pattern") return pattern(argc, argv);
  if (what == "picture") return picture(argc, argv);
  if (what == "damage") return damage(argc, argv);
  if (what == "elevation") return elevation(argc, argv);
  return usage();
}
