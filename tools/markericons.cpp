// Draws the marker icons shipped in the program's "icons" folder, each a
// 24 x 24 PNG: a red body shaded from light (top) to dark (bottom) with a
// black outline and a white highlight, on a clear background. Red bodies
// recolour well: the recolouring keeps black, white and the shading.
// Usage: markericons FOLDER   (the committed set lives in src/marks/icons)
#include <math.h>
#include <stdio.h>

#include <functional>
#include <string>

#include "imaging/Image.h"
#include "imaging/ImageCodec.h"

namespace {

const int SIDE = 24;
using Shape = std::function<bool(double x, double y)>;  // x, y in 0..24, y up

bool inPolygon(double x, double y, const double *pts, int n)
{
  bool in = false;
  for (int i = 0, j = n - 1; i < n; j = i++) {
    double xi = pts[2 * i], yi = pts[2 * i + 1], xj = pts[2 * j], yj = pts[2 * j + 1];
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
  }
  return in;
}

struct Icon {
  const char *name;
  Shape body;
  double hx, hy;  // the highlight's centre
};

const double star[] = {12, 23, 14.8, 15.5, 23, 15.5, 16.4, 10.5, 19, 2, 12, 7, 5, 2, 7.6, 10.5, 1, 15.5, 9.2, 15.5};
const double flag[] = {5, 23, 20, 19, 7, 14, 7, 1, 5, 1};
const double house[] = {12, 22, 22, 13, 19, 13, 19, 2, 5, 2, 5, 13, 2, 13};
const double triangle[] = {12, 22, 22, 3, 2, 3};

const Icon icons[] = {
    {"pin", [](double x, double y) { return hypot(x - 12, y - 15) < 7.5 || (y < 15 && y > 1 && fabs(x - 12) < (y - 1) * 0.45); }, 10, 17},
    {"circle", [](double x, double y) { return hypot(x - 12, y - 12) < 10; }, 9, 15},
    {"square", [](double x, double y) { return x > 3 && x < 21 && y > 3 && y < 21; }, 8, 16},
    {"diamond", [](double x, double y) { return fabs(x - 12) + fabs(y - 12) < 11; }, 11, 16},
    {"triangle", [](double x, double y) { return inPolygon(x, y, triangle, 3); }, 12, 14},
    {"star", [](double x, double y) { return inPolygon(x, y, star, 10); }, 12, 15},
    {"flag", [](double x, double y) { return inPolygon(x, y, flag, 5); }, 9, 18},
    {"house", [](double x, double y) { return inPolygon(x, y, house, 7); }, 10, 9},
};

bool inside(const Icon &icon, int x, int y)
{
  return x >= 0 && y >= 0 && x < SIDE && y < SIDE && icon.body(x + 0.5, y + 0.5);
}

Image *drawIcon(const Icon &icon)
{
  int rc = 0;
  Image *im = makeImage(NULL, &rc, 1, SIDE, SIDE);
  if (!im) return NULL;
  for (int y = 0; y < SIDE; y++)
    for (int x = 0; x < SIDE; x++) {
      unsigned char *p = im->pels + ((size_t)y * SIDE + x) * 4;
      p[0] = 0xFF;
      p[1] = p[2] = p[3] = 0;
      if (!inside(icon, x, y)) continue;
      p[0] = 0;
      bool edge = !inside(icon, x - 1, y) || !inside(icon, x + 1, y) || !inside(icon, x, y - 1) || !inside(icon, x, y + 1);
      if (edge) continue;  // black outline
      if (hypot(x + 0.5 - icon.hx, y + 0.5 - icon.hy) < 1.6) {
        p[1] = p[2] = p[3] = 0xFF;  // highlight
        continue;
      }
      p[1] = (unsigned char)(150 + 100 * y / SIDE);  // red, lighter towards the top
    }
  return im;
}

}  // namespace

int main(int argc, char **argv)
{
  if (argc != 2) {
    fprintf(stderr, "usage: markericons FOLDER\n");
    return 2;
  }
  for (const Icon &icon : icons) {
    Image *im = drawIcon(icon);
    std::string path = std::string(argv[1]) + "/" + icon.name + ".png";
    if (!im || writeImageFile(im, PACK_PNG, path.c_str()) != 0) {
      fprintf(stderr, "markericons: cannot write %s\n", path.c_str());
      freeImage(im);
      return 1;
    }
    freeImage(im);
  }
  return 0;
}
