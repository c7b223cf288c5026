// A plane of colour indexes is only a smaller way of holding a picture drawn
// in few colours: lines drawn into it must set the cells the same lines set
// in an Image, index for colour, including the rule that keeps a cell that
// already holds the inner index.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "canvastest.h"
#include "imaging/Image.h"

namespace {

// The picture a plane stands for: each cell's colour as an Image pel.
std::vector<uint32_t> planeColours(const ImagePlane &plane, const uint32_t *palette)
{
  std::vector<uint32_t> out;
  for (size_t i = 0; i < (size_t)plane.width * plane.height; i++) out.push_back(palette[plane.cells[i]]);
  return out;
}

std::vector<uint32_t> imageColours(const Image *im)
{
  std::vector<uint32_t> out;
  for (size_t i = 0; i < (size_t)im->width * im->height; i++) {
    const unsigned char *p = im->pels + i * 4;
    out.push_back((uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]);
  }
  return out;
}

// A repeatable stream of small numbers.
struct Numbers {
  uint32_t state;
  int next(int span)
  {
    state = state * 1103515245u + 12345u;
    return (int)((state >> 8) % (uint32_t)span);
  }
};

// Cells that already hold a colour, one in `every` on average: the same in
// the plane and, as pels, in the Image.
void holdColours(ImagePlane *plane, Image *im, const uint32_t *palette, Numbers *numbers, int every)
{
  for (uint32_t i = 0; i < plane->width * plane->height; i++) {
    unsigned char k = numbers->next(every) == 0 ? (unsigned char)(1 + numbers->next(3)) : 0;
    plane->cells[i] = k;
    unsigned char *p = im->pels + i * 4;
    p[0] = (unsigned char)(palette[k] >> 24);
    p[1] = (unsigned char)(palette[k] >> 16);
    p[2] = (unsigned char)(palette[k] >> 8);
    p[3] = (unsigned char)palette[k];
  }
}

// Random chains of lines of every width, thin ones and those wider than the
// row gathering takes, from inside and outside, over cells that already hold
// the colours: the plane and the Image agree after every piece, and so do
// their results.
TEST(ImagePlane, ThickLinesSetTheCellsTheImageSets)
{
  Numbers numbers = {4242u};
  auto next = [&](int span) { return numbers.next(span); };
  // Index 0 the clear colour, as a mark's layer has it; 3 is partly clear.
  const uint32_t palette[4] = {0xFFFFFFFFu, 0x00C02010, 0x00601008, 0x40E0E0E0};
  const uint32_t W = 41, H = 29;
  for (int n = 0; n < 500; n++) {
    int width = n < 40 ? 1 : n < 400 ? 2 + n % 32 : 34 + next(20);
    Image *im = canvastest::solidImage(W, H, palette[0]);
    std::vector<unsigned char> cells(W * H);
    ImagePlane plane = {W, H, cells.data()};
    holdColours(&plane, im, palette, &numbers, 4);
    int x = next(90) - 25, y = next(70) - 20;
    for (int piece = 0; piece < 4; piece++) {
      int x2 = x + next(41) - 20, y2 = y + next(41) - 20;
      if (piece == 2) {  // a single disc
        x2 = x;
        y2 = y;
      }
      unsigned char in = (unsigned char)(1 + next(3)), rim = (unsigned char)next(4);
      std::string what = "width " + std::to_string(width) + " from " + std::to_string(x) + "," + std::to_string(y) +
                         " to " + std::to_string(x2) + "," + std::to_string(y2);
      int got = drawPlaneThickLine(&plane, x, y, x2, y2, width, in, rim);
      int wanted = drawImageThickLine(im, x, y, x2, y2, width, palette[in], palette[rim]);
      ASSERT_EQ(planeColours(plane, palette), imageColours(im)) << what;
      EXPECT_EQ(got, wanted) << what;
      x = x2;
      y = y2;
    }
    freeImage(im);
  }
}

// Paths of short steps, as tracks and routes are drawn, now and then
// changing colour or width, turning back on themselves, leaving the
// picture or jumping: drawn through a pen, the plane holds after the flush
// what the same lines drawn one by one into an Image hold.
TEST(ImagePlane, APenDrawsAPathAsItsLinesOneByOne)
{
  Numbers numbers = {777u};
  auto next = [&](int span) { return numbers.next(span); };
  const uint32_t palette[4] = {0xFFFFFFFFu, 0x00C02010, 0x00601008, 0x40E0E0E0};
  const uint32_t W = 90, H = 70;
  for (int n = 0; n < 300; n++) {
    Image *im = canvastest::solidImage(W, H, palette[0]);
    std::vector<unsigned char> cells(W * H);
    ImagePlane plane = {W, H, cells.data()};
    holdColours(&plane, im, palette, &numbers, 8);
    PlanePen *pen = makePlanePen(&plane);
    ASSERT_NE(pen, nullptr);
    int width = 2 + next(8), x = next(W), y = next(H);
    unsigned char in = 1, rim = 2;
    std::string what = "path " + std::to_string(n);
    for (int step = 0; step < 120; step++) {
      int kind = next(40);
      if (kind == 0) width = 1 + next(10);
      if (kind == 1) in = (unsigned char)(1 + next(3));
      if (kind == 2) rim = (unsigned char)next(4);
      int reach = kind == 3 ? 60 : n % 3 == 0 ? 12 : 5;  // now and then a jump; some paths of longer steps
      int x2 = x + next(2 * reach + 1) - reach, y2 = y + next(2 * reach + 1) - reach;
      if (kind == 4) {  // a dot
        x2 = x;
        y2 = y;
      }
      drawPlanePenLine(pen, x, y, x2, y2, width, in, rim);
      drawImageThickLine(im, x, y, x2, y2, width, palette[in], palette[rim]);
      what += " " + std::to_string(x2) + "," + std::to_string(y2) + "/" + std::to_string(width);
      x = x2;
      y = y2;
    }
    flushPlanePen(pen);
    ASSERT_EQ(planeColours(plane, palette), imageColours(im)) << what;
    // Flushing again, or freeing, changes nothing more.
    flushPlanePen(pen);
    freePlanePen(pen);
    ASSERT_EQ(planeColours(plane, palette), imageColours(im)) << what;
    freeImage(im);
  }
  freePlanePen(nullptr);
  drawPlanePenLine(nullptr, 0, 0, 1, 1, 5, 1, 2);
}

TEST(ImagePlane, FarEndsAndEmptyPlanes)
{
  const uint32_t palette[3] = {0xFFFFFFFFu, 0x00112233, 0x00445566};
  std::vector<unsigned char> cells(9 * 9);
  ImagePlane plane = {9, 9, cells.data()};
  Image *im = canvastest::solidImage(9, 9, palette[0]);
  // Ends far outside on both sides: only the pels near the picture, as the
  // Image draws them.
  EXPECT_EQ(drawPlaneThickLine(&plane, INT32_MIN, 4, INT32_MAX, 4, 5, 1, 2), 0);
  EXPECT_EQ(drawImageThickLine(im, INT32_MIN, 4, INT32_MAX, 4, 5, palette[1], palette[2]), 0);
  EXPECT_EQ(planeColours(plane, palette), imageColours(im));
  // Wholly outside: nothing set.
  std::vector<unsigned char> before = cells;
  EXPECT_EQ(drawPlaneThickLine(&plane, -20, -20, -10, -30, 7, 2, 1), 1);
  EXPECT_EQ(cells, before);
  EXPECT_EQ(drawPlaneThickLine(nullptr, 0, 0, 1, 1, 5, 1, 2), 1);
  ImagePlane empty = {0, 0, nullptr};
  EXPECT_EQ(drawPlaneThickLine(&empty, 0, 0, 1, 1, 5, 1, 2), 1);
  freeImage(im);
}

}  // namespace
