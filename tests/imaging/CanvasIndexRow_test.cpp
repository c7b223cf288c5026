// A row of palette indexes put on a canvas is only a faster way of putting
// down the one-row image of their colours: against drawCanIm on a twin
// canvas it must leave every byte, every hit slot, the claimed rectangle and
// the result the same.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "canvastest.h"
#include "imaging/Canvas.h"
#include "imaging/Image.h"

using canvastest::setCanvasPel;
using canvastest::solidImage;

namespace {

int owners[4];

// Runs of every kind of colour (opaque, partly clear, clear black, which
// claims a hit but changes no pel, and clear white, which does neither),
// short and longer than the eight cells compared at once, at places clipped
// on either side, off the canvas, at every kind of opacity.
TEST(CanvasIndexRow, DrawsExactlyWhatTheRowsImageDraws)
{
  uint32_t seed = 31337;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) & 0xFFFFu;
  };
  const uint32_t palette[6] = {0xFFFFFFFFu, 0x00C02010, 0x80306090, 0xFF000000u, 0x01FFFFFF, 0x00FFFFFF};
  const int W = 70, H = 5;
  struct Place {
    int32_t x, y;
  } places[] = {{0, 2}, {5, 0}, {-9, 4}, {40, 1}, {-200, 2}, {80, 2}, {3, 5}, {3, -1}, {INT32_MIN, 2}, {INT32_MAX, 2}};
  for (int trial = 0; trial < 12; trial++) {
    std::vector<unsigned char> cells;
    int count = 1 + (int)(next() % 90);
    while ((int)cells.size() < count) {
      unsigned char k = (unsigned char)(next() % 6);
      for (int len = 1 + (int)(next() % 20); len && (int)cells.size() < count; len--) cells.push_back(k);
    }
    Image *row = solidImage((uint32_t)count, 1, 0);
    for (int i = 0; i < count; i++) {
      uint32_t c = palette[cells[i]];
      unsigned char *p = row->pels + (size_t)i * 4;
      p[0] = (unsigned char)(c >> 24);
      p[1] = (unsigned char)(c >> 16);
      p[2] = (unsigned char)(c >> 8);
      p[3] = (unsigned char)c;
    }
    for (const Place &at : places)
      for (int opacity : {100, 73, 1, 0})
        for (bool owned : {true, false}) {
          Canvas *a = makeCanvas(nullptr, W, H), *b = makeCanvas(nullptr, W, H);
          ASSERT_EQ(addCanvasHitArray(a), 0);
          ASSERT_EQ(addCanvasHitArray(b), 0);
          for (int p = 0; p < W * H; p++) {
            uint32_t rgb = (uint32_t)next() << 8 | (next() & 0xFF);
            unsigned char fourth = (unsigned char)next();
            setCanvasPel(a, p % W, p / W, rgb, fourth);
            setCanvasPel(b, p % W, p / W, rgb, fourth);
            a->hits[p] = b->hits[p] = p % 3 ? nullptr : &owners[1];
          }
          void *owner = owned ? &owners[2] : nullptr;
          std::string what = "trial " + std::to_string(trial) + " at " + std::to_string(at.x) + "," +
                             std::to_string(at.y) + " opacity " + std::to_string(opacity) + (owned ? " owned" : "");
          int want = drawCanIm(a, row, at.x, at.y, opacity, owner);
          EXPECT_EQ(drawCanvasIndexRow(b, cells.data(), count, palette, at.x, at.y, opacity, owner), want) << what;
          ASSERT_EQ(memcmp(a->pels, b->pels, (size_t)W * H * 4), 0) << what;
          for (int p = 0; p < W * H; p++) ASSERT_EQ(a->hits[p], b->hits[p]) << what << " pel " << p;
          EXPECT_EQ(a->hitLeft, b->hitLeft) << what;
          EXPECT_EQ(a->hitRight, b->hitRight) << what;
          EXPECT_EQ(a->hitBottom, b->hitBottom) << what;
          EXPECT_EQ(a->hitTop, b->hitTop) << what;
          freeCanvas(a);
          freeCanvas(b);
        }
    freeImage(row);
  }
}

TEST(CanvasIndexRow, RefusesWhatDrawCanImRefuses)
{
  Canvas *c = makeCanvas(nullptr, 4, 2);
  const uint32_t palette[2] = {0xFFFFFFFFu, 0x00102030};
  const unsigned char cells[3] = {1, 1, 0};
  EXPECT_EQ(drawCanvasIndexRow(c, cells, 3, palette, 0, 0, 101, nullptr), -2);
  EXPECT_EQ(drawCanvasIndexRow(c, cells, 3, palette, 0, 0, -1, nullptr), -2);
  EXPECT_EQ(drawCanvasIndexRow(c, cells, 3, nullptr, 0, 0, 100, nullptr), -2);
  EXPECT_EQ(drawCanvasIndexRow(nullptr, cells, 3, palette, 0, 0, 100, nullptr), -2);
  EXPECT_EQ(drawCanvasIndexRow(c, cells, 0, palette, 0, 0, 100, nullptr), 1);  // no pel at all
  EXPECT_EQ(drawCanvasIndexRow(c, cells, 3, palette, 1, 1, 100, nullptr), 0);
  EXPECT_EQ(canvastest::pelAt(c, 2, 1), 0x102030u);
  EXPECT_EQ(canvastest::pelAt(c, 3, 1), 0xFFFFFFu);  // the clear cell
  freeCanvas(c);
}

}  // namespace
