/*
 * Tests the Image primitives. It covers makeImage's size and format checks, cropping, column
 * shifting, and each drawing call, compared pel for pel with a plain reference. referenceLine and
 * referenceThickLine walk every point from end to end, while the real calls start their walk near
 * the picture, and random lines from far outside show that both give the same pels. The last test
 * checks that every drawing call clears the PNG and JPEG caches and the edge and white stat flags.
 * Pels of 0xFFFFFFFF are what fresh images from newImage hold, so the tests read them as
 * untouched.
 */
#include "imaging/Image.h"

#include <gtest/gtest.h>

#include "imagetest.h"
#include "imaging/ImageCodec.h"
#include "support/testsupport.h"

using namespace imagetest;

namespace {

// Zero sides give an image without pels. A side above 8388608, or a product too large, gives
// IMAGE_SIZE, and a format other than 1 gives IMAGE_FORMAT, each with a printed message. rc starts
// at 99, so a call that never writes it fails the check.
TEST(MakeImage, SizesAndFormats)
{
  struct Case {
    int format;
    uint32_t w, h;
    int rc;
    bool pels;
  } cases[] = {
      {1, 0, 0, 0, false},
      {1, 5, 0, 0, false},
      {1, 0, 5, 0, false},
      {1, 3, 2, 0, true},
      {1, 8388609, 1, IMAGE_SIZE, false},
      {1, 1, 8388609, IMAGE_SIZE, false},
      {1, 0xFFFFFFFFu, 0xFFFFFFFFu, IMAGE_SIZE, false},
      {2, 3, 2, IMAGE_FORMAT, false},
      {0, 3, 2, IMAGE_FORMAT, false},
  };
  for (const Case &c : cases) {
    int rc = 99;
    Image *image;
    // The same int is passed as owner and as result code, so the test can check that owner was
    // stored.
    std::string out = orbtest::captureOutput([&] { image = makeImage(&rc, &rc, c.format, c.w, c.h); });
    EXPECT_EQ(rc, c.rc) << c.w << "x" << c.h << " format " << c.format;
    if (c.rc != 0) {
      EXPECT_EQ(image, nullptr);
      EXPECT_NE(out.find(c.rc == IMAGE_SIZE ? "is too large" : "format not known"), std::string::npos) << out;
    }
    if (c.rc != 0) continue;
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->owner, &rc);
    EXPECT_EQ(image->width, c.w);
    EXPECT_EQ(image->bytesPerPel, 4);
    EXPECT_EQ(image->pels != nullptr, c.pels);
    // Fresh pels are all 0xFF bytes.
    for (uint64_t i = 0; image->pels && i < getImagePelBytes(c.w, c.h); i++) ASSERT_EQ(image->pels[i], 0xFF);
    freeImage(image);
  }
}

// 8388608 is the largest side accepted. Reading the last pel shows the buffer really is that long.
TEST(MakeImage, LargestSideIsAllowed)
{
  int rc;
  Image *image = makeImage(nullptr, &rc, 1, 8388608, 1);
  ASSERT_NE(image, nullptr) << rc;
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(pelOf(image, 8388607, 0), 0xFFFFFFFFu);
  freeImage(image);
}

TEST(MakeImage, PelBufferBeyondMemoryIsRefusedWithoutALeak)
{
  // The value of kqxmalloced must be the same after the refused call as before it.
  uint64_t before = kqxmalloced();
  int rc;
  Image *image;
  // 8,388,608 squared pels: 2^48 bytes, beyond any allocator (and beyond
  // 32 bits, which the 32-bit build refuses before asking).
  std::string out = orbtest::captureOutput([&] { image = makeImage(nullptr, &rc, 1, 8388608, 8388608); });
  EXPECT_EQ(image, nullptr);
  EXPECT_EQ(rc, IMAGE_NOMEM);
  EXPECT_NE(out.find("[8388608x8388608x4]"), std::string::npos) << out;
  EXPECT_EQ(kqxmalloced(), before);
  // Freeing a null image must return quietly.
  freeImage(nullptr);
}

TEST(CropImage, RectanglesInsideAndOutside)
{
  // Each pel value is y * 16 + x, so every crop pel shows where it came from.
  ImagePtr src = imageOf(5, 4, [](uint32_t x, uint32_t y) { return y * 16 + x; });
  struct Case {
    ImageRect r;
    bool ok;
  } cases[] = {
      {{0, 0, 5, 4}, true},    {{1, 2, 3, 2}, true},          {{4, 3, 1, 1}, true},
      {{1, 0, 5, 4}, false},   {{0, 1, 5, 4}, false},         {{-1, 0, 2, 2}, false},
      {{0, -1, 2, 2}, false},  {{2, 2, -1, 1}, false},        {{INT32_MAX, 0, INT32_MAX, 1}, false},
      {{1, 1, INT32_MAX, 1}, false}, {{0, 0, 0, 0}, true},
  };
  for (const Case &c : cases) {
    ImagePtr crop(cropImage(src.get(), c.r));
    EXPECT_EQ(crop != nullptr, c.ok) << c.r.x << "," << c.r.y << " " << c.r.width << "x" << c.r.height;
    if (!crop) continue;
    ASSERT_EQ(crop->width, (uint32_t)c.r.width);
    ASSERT_EQ(crop->height, (uint32_t)c.r.height);
    for (int y = 0; y < c.r.height; y++)
      for (int x = 0; x < c.r.width; x++) EXPECT_EQ(pelOf(crop.get(), x, y), (uint32_t)((y + c.r.y) * 16 + x + c.r.x));
  }
  EXPECT_EQ(cropImage(nullptr, {0, 0, 1, 1}), nullptr);
}

// Source column x lands on column width - width / 2. For width 4 that is column 2, so x = 0 gives
// columns 2, 3, 0, 1. An x outside 0 to width - 1 gives null.
TEST(ShiftImage, ColumnsRotateWithWrapAround)
{
  ImagePtr src = imageOf(4, 2, [](uint32_t x, uint32_t y) { return x + 10 * y; });
  struct Case {
    int32_t x;
    int want[4];  // result columns as source columns; -1: NULL
  } cases[] = {
      {0, {2, 3, 0, 1}}, {1, {3, 0, 1, 2}}, {2, {0, 1, 2, 3}}, {3, {1, 2, 3, 0}},
      {4, {-1}},         {-1, {-1}},        {INT32_MAX, {-1}},
  };
  for (const Case &c : cases) {
    ImagePtr s(shiftImage(src.get(), c.x));
    if (c.want[0] < 0) {
      EXPECT_EQ(s, nullptr) << c.x;
      continue;
    }
    ASSERT_NE(s, nullptr) << c.x;
    for (uint32_t y = 0; y < 2; y++)
      for (uint32_t j = 0; j < 4; j++) EXPECT_EQ(pelOf(s.get(), j, y), (uint32_t)(c.want[j] + 10 * y)) << c.x;
  }
  // An odd width: source column x lands on column width - width/2.
  ImagePtr odd = imageOf(5, 1, [](uint32_t x, uint32_t) { return x; });
  for (int32_t x = 0; x < 5; x++) {
    ImagePtr s(shiftImage(odd.get(), x));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(pelOf(s.get(), 5 - 2, 0), (uint32_t)x) << x;
  }
  ImagePtr empty = newImage(0, 0);
  EXPECT_EQ(shiftImage(empty.get(), 0), nullptr);
}

TEST(DrawImageLine, ClipsAndWalksBresenham)
{
  ImagePtr image = newImage(4, 8);
  // A row from x = -10 is clipped to the four columns of row 5 and returns 0. The row below stays
  // white.
  EXPECT_EQ(drawImageLine(image.get(), -10, 5, 3, 5, 0x00112233), 0);
  for (uint32_t x = 0; x < 4; x++) EXPECT_EQ(pelOf(image.get(), x, 5), 0x00112233u);
  EXPECT_EQ(pelOf(image.get(), 0, 4), 0xFFFFFFFFu);

  ImagePtr clean = newImage(4, 8);
  struct Miss {
    int x1, y1, x2, y2;
  } misses[] = {{-5, 0, -1, 7}, {0, -3, 3, -1}, {4, 0, 9, 3}, {0, 8, 3, 20}, {-1, 9, -9, 20}};
  for (const Miss &m : misses) {
    // A line wholly outside returns 1 and leaves the image all white.
    EXPECT_EQ(drawImageLine(clean.get(), m.x1, m.y1, m.x2, m.y2, 0), 1);
    EXPECT_TRUE(isImageColour(clean.get(), 0xFFFFFF));
  }
  // A diagonal crossing the corner only outside the picture draws nothing but reports so.
  EXPECT_EQ(drawImageLine(clean.get(), -3, 5, 1, 9, 0), 1);
  // Extreme coordinates do not overflow the walk.
  ImagePtr wide = newImage(3, 3);
  // From INT32_MIN to x = 1 the difference is near 2^31, which an int cannot hold. Only columns 0
  // and 1 of row 1 may change.
  EXPECT_EQ(drawImageLine(wide.get(), INT32_MIN, 1, 1, 1, 0), 0);
  EXPECT_EQ(pelOf(wide.get(), 0, 1), 0u);
  EXPECT_EQ(pelOf(wide.get(), 1, 1), 0u);
  EXPECT_EQ(pelOf(wide.get(), 2, 1), 0xFFFFFFFFu);
}

TEST(DrawImageLine, SteepAndShallowPathsMatchTheClassicWalk)
{
  // A 5 by 2 shallow line and its steep mirror: the pels the walk visits.
  ImagePtr a = newImage(6, 6);
  drawImageLine(a.get(), 0, 0, 4, 2, 0);
  // The strings are written from the top, so the last one is row 0 and row index r is y = 5 - r.
  const char *wantA[] = {"......", "......", "......", "...##.", ".##...", "#....."};
  for (int row = 0; row < 6; row++)
    for (int x = 0; x < 6; x++)
      EXPECT_EQ(pelOf(a.get(), x, 5 - row) == 0, wantA[row][x] == '#') << x << "," << 5 - row;
  ImagePtr b = newImage(6, 6);
  drawImageLine(b.get(), 0, 0, 2, 4, 0);
  // b is a with x and y swapped, because mirroring a shallow line about the diagonal gives the
  // steep one.
  for (int y = 0; y < 6; y++)
    for (int x = 0; x < 6; x++) EXPECT_EQ(pelOf(b.get(), x, y) == 0, pelOf(a.get(), y, x) == 0) << x << "," << y;
  // The ends are included in both directions.
  ImagePtr c = newImage(6, 6);
  drawImageLine(c.get(), 4, 2, 0, 0, 0);
  EXPECT_EQ(pelOf(c.get(), 4, 2), 0u);
  EXPECT_EQ(pelOf(c.get(), 0, 0), 0u);
}

// The plain walk, every point from end to end, as the reference for the
// clipped one (which starts near the picture).
void referenceLine(Image *image, int x1, int y1, int x2, int y2)
{
  // sx and sy are +1 or -1 toward the far end. The larger of dx and dy is the major axis, and it
  // steps every point.
  int dx = abs(x2 - x1), dy = abs(y2 - y1), sx = x2 >= x1 ? 1 : -1, sy = y2 >= y1 ? 1 : -1;
  bool xMajor = dx >= dy;
  int major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
  // Error starts at 2 * minor - major. For 0,0 to 4,2 it is 0, so the minor axis steps at once and
  // the walk visits 0,0 1,1 2,1 3,2 4,2, as in wantA.
  int error = 2 * minor - major, x = x1, y = y1;
  for (int i = 0; i <= major; i++) {
    if (x >= 0 && y >= 0 && x < (int)image->width && y < (int)image->height) putPel(image, x, y, 0);
    // With major = 0 the error stays at 0 and 2 * major is 0, so the while loop would never end.
    // The single point is plotted and the walk stops.
    if (major == 0) break;
    while (error >= 0) {
      if (xMajor) {
        y += sy;
      } else {
        x += sx;
      }
      error -= 2 * major;
    }
    error += 2 * minor;
    if (xMajor) {
      x += sx;
    } else {
      y += sy;
    }
  }
}

TEST(DrawImageLine, LinesFromFarOutsideMatchTheFullWalk)
{
  uint32_t state = 7;
  auto next = [&](int span) {
    state = state * 1103515245u + 12345u;
    return (int)((state >> 8) % (uint32_t)span);
  };
  for (int n = 0; n < 3000; n++) {
    // Ends up to 200 pels outside a 20 by 15 picture, so the clipped walk must start on exactly
    // the pel the full walk reaches.
    int x1 = next(400) - 200, y1 = next(300) - 150, x2 = next(400) - 200, y2 = next(300) - 150;
    ImagePtr ours = newImage(20, 15), want = newImage(20, 15);
    drawImageLine(ours.get(), x1, y1, x2, y2, 0);
    referenceLine(want.get(), x1, y1, x2, y2);
    ASSERT_EQ(memcmp(ours->pels, want->pels, 20 * 15 * 4), 0) << x1 << "," << y1 << " " << x2 << "," << y2;
  }
  // Lines across the whole int32 range finish at once and hit the right pels.
  ImagePtr far = newImage(9, 9), nearby = newImage(9, 9);
  drawImageLine(far.get(), INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 0);
  drawImageLine(nearby.get(), -1, -1, 10, 10, 0);
  EXPECT_EQ(memcmp(far->pels, nearby->pels, 9 * 9 * 4), 0);
  ImagePtr thickFar = newImage(9, 9), thickNear = newImage(9, 9);
  drawImageThickLine(thickFar.get(), INT32_MIN, 4, INT32_MAX, 4, 5, 0x00FF0000, 0);
  drawImageThickLine(thickNear.get(), -10, 4, 20, 4, 5, 0x00FF0000, 0);
  EXPECT_EQ(memcmp(thickFar->pels, thickNear->pels, 9 * 9 * 4), 0);
}

// The thick line disc by disc: every point of the full walk gets a disc of
// radius width/2 (pels with dx^2 + dy^2 <= r^2 + 2), its rim 1 pel wide (2
// from an odd width of 27), and a pel already of the inner colour stays so.
// 0 when some disc pel lay on the picture, else 1.
int referenceThickLine(Image *image, int x1, int y1, int x2, int y2, int width, uint32_t colour, uint32_t rim)
{
  int drawn = 1;
  // r is the disc radius, and pels with d2 above inner squared are rim. Width 27 gives r = 13 and
  // inner = 11, a 2-pel rim. Width 25 gives r = 12 and inner = 11, a 1-pel rim. An even width is
  // rounded up to odd for this test, so 26 already gets the 2-pel rim.
  int r = width / 2, oddWidth = width % 2 ? width : width + 1, inner = r - (oddWidth >= 27 ? 2 : 1);
  int dx = abs(x2 - x1), dy = abs(y2 - y1), sx = x2 >= x1 ? 1 : -1, sy = y2 >= y1 ? 1 : -1;
  bool xMajor = dx >= dy;
  int major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
  int error = 2 * minor - major, x = x1, y = y1;
  for (int i = 0; i <= major; i++) {
    for (int v = -r; v <= r; v++)
      for (int u = -r; u <= r; u++) {
        int px = x + u, py = y + v, d2 = u * u + v * v;
        // The bound r * r + 2 rounds the disc out. At r = 1 the corners have d2 = 2 ≤ 3, so the
        // whole 3 by 3 block is drawn.
        if (d2 > r * r + 2 || px < 0 || py < 0 || px >= (int)image->width || py >= (int)image->height) continue;
        // drawn becomes 0 for any disc pel on the picture, even one the next line leaves
        // unchanged.
        drawn = 0;
        // A pel already of the inner colour is kept, so a later line's rim never cuts into an
        // earlier line's inside.
        if (pelOf(image, px, py) == colour) continue;
        putPel(image, px, py, d2 > inner * inner ? rim : colour);
      }
    if (major == 0) break;
    while (error >= 0) {
      if (xMajor)
        y += sy;
      else
        x += sx;
      error -= 2 * major;
    }
    error += 2 * minor;
    if (xMajor)
      x += sx;
    else
      y += sy;
  }
  return drawn;
}

// Random chains of lines of every width the drawing knows and beyond, from
// inside and outside the picture, over pels that already hold the line's
// colours: pel for pel what the disc-by-disc drawing gives.
TEST(DrawImageThickLine, MatchesTheDiscByDiscDrawing)
{
  uint32_t state = 99;
  auto next = [&](int span) {
    state = state * 1103515245u + 12345u;
    return (int)((state >> 8) % (uint32_t)span);
  };
  const uint32_t colours[3] = {0x00C02010, 0x00601008, 0x00E0E0E0};
  for (int n = 0; n < 400; n++) {
    // The first 300 lines take widths 2 to 33 in turn, and the rest random widths from 34 to 53.
    int width = n < 300 ? 2 + n % 32 : 34 + next(20);
    ImagePtr ours = newImage(40, 30), want = newImage(40, 30);
    for (int i = 0; i < 40 * 30; i++) {  // a background that holds the colours here and there
      uint32_t c = next(4) == 0 ? colours[next(3)] : 0x00FFFFFF;
      putPel(ours.get(), i % 40, i / 40, c);
      putPel(want.get(), i % 40, i / 40, c);
    }
    int x = next(80) - 20, y = next(70) - 20;
    for (int piece = 0; piece < 4; piece++) {
      int x2 = x + next(31) - 15, y2 = y + next(31) - 15;
      if (piece == 2) {  // a single disc
        x2 = x;
        y2 = y;
      }
      // The inner colour comes from the first two colours and the rim from the last two, so both
      // can be colours[1].
      uint32_t colour = colours[next(2)], rim = colours[1 + next(2)];
      int got = drawImageThickLine(ours.get(), x, y, x2, y2, width, colour, rim);
      int wanted = referenceThickLine(want.get(), x, y, x2, y2, width, colour, rim);
      ASSERT_EQ(memcmp(ours->pels, want->pels, 40 * 30 * 4), 0)
          << "width " << width << " from " << x << "," << y << " to " << x2 << "," << y2;
      EXPECT_EQ(got, wanted) << "width " << width << " from " << x << "," << y << " to " << x2 << "," << y2;
      x = x2;
      y = y2;
    }
  }
  // A steep line taller than the rows gathered in one pass.
  ImagePtr ours = newImage(9, 1300), want = newImage(9, 1300);
  drawImageThickLine(ours.get(), 2, -10, 6, 1310, 7, colours[0], colours[1]);
  referenceThickLine(want.get(), 2, -10, 6, 1310, 7, colours[0], colours[1]);
  EXPECT_EQ(memcmp(ours->pels, want->pels, 9 * 1300 * 4), 0);
}

TEST(DrawImageThickLine, DiscsRimsAndCrossings)
{
  ImagePtr thin = newImage(8, 8), line = newImage(8, 8);
  // Width 1 gives r = 0, a single inner pel per point, so the result is the same pels as
  // drawImageLine.
  drawImageThickLine(thin.get(), 1, 1, 6, 4, 1, 0x00FF0000, 0x000000FF);
  drawImageLine(line.get(), 1, 1, 6, 4, 0x00FF0000);
  EXPECT_EQ(memcmp(thin->pels, line->pels, 8 * 8 * 4), 0);

  const uint32_t red = 0x00FF0000, blue = 0x000000FF;
  ImagePtr dot = newImage(5, 5);
  // Width 3 gives r = 1 and inner = 0, so only the centre takes the inner colour and the other
  // eight pels are rim.
  EXPECT_EQ(drawImageThickLine(dot.get(), 2, 2, 2, 2, 3, red, blue), 0);
  for (int y = 0; y < 5; y++)
    for (int x = 0; x < 5; x++) {
      uint32_t want = (x == 2 && y == 2) ? red : (abs(x - 2) <= 1 && abs(y - 2) <= 1) ? blue : 0xFFFFFFFF;
      EXPECT_EQ(pelOf(dot.get(), x, y), want) << x << "," << y;
    }

  // A second line of the same colour keeps the first one's inner part.
  ImagePtr cross = newImage(21, 21);
  // Both lines have r = 3 and inner = 2. The vertical line's rim pels on row 10 fall on the
  // horizontal line's red and are kept red, while the horizontal line's own rim three rows away
  // stays blue.
  drawImageThickLine(cross.get(), 0, 10, 20, 10, 7, red, blue);
  drawImageThickLine(cross.get(), 10, 0, 10, 20, 7, red, blue);
  for (int x = 0; x < 21; x++) EXPECT_EQ(pelOf(cross.get(), x, 10), red) << x;
  for (int y = 0; y < 21; y++) EXPECT_EQ(pelOf(cross.get(), 10, y), red) << y;
  EXPECT_EQ(pelOf(cross.get(), 0, 13), blue);

  // Wide lines get a 2-pel rim: at width 27 the pel 12 from the centre is rim, 11 is not.
  ImagePtr wide = newImage(41, 41);
  drawImageThickLine(wide.get(), 20, 20, 20, 20, 27, red, blue);
  EXPECT_EQ(pelOf(wide.get(), 20 + 13, 20), blue);
  EXPECT_EQ(pelOf(wide.get(), 20 + 12, 20), blue);
  EXPECT_EQ(pelOf(wide.get(), 20 + 11, 20), red);
  ImagePtr narrow = newImage(41, 41);
  drawImageThickLine(narrow.get(), 20, 20, 20, 20, 25, red, blue);
  EXPECT_EQ(pelOf(narrow.get(), 20 + 12, 20), blue);
  EXPECT_EQ(pelOf(narrow.get(), 20 + 11, 20), red);

  ImagePtr off = newImage(5, 5);
  EXPECT_EQ(drawImageThickLine(off.get(), -3, -3, -3, 4, 5, red, blue), 1);  // the discs end at column -1
  EXPECT_EQ(drawImageThickLine(off.get(), -2, -3, -2, 4, 5, red, blue), 0);  // now they reach column 0
  EXPECT_EQ(pelOf(off.get(), 0, 2), blue);
  EXPECT_EQ(pelOf(off.get(), 1, 2), 0xFFFFFFFFu);
  // off is replaced by a fresh image, so this checks only that newImage starts white.
  off = newImage(5, 5);
  EXPECT_TRUE(isImageColour(off.get(), 0xFFFFFF));
}

TEST(DrawImageCross, EvenStrokeDrawsAsTheNextOdd)
{
  ImagePtr two = newImage(15, 15), three = newImage(15, 15);
  // Stroke 2 must give the same pels as stroke 3.
  EXPECT_EQ(drawImageCross(two.get(), 7, 7, 2, 5, 0x00FF0000, 0x00000000), 0);
  EXPECT_EQ(drawImageCross(three.get(), 7, 7, 3, 5, 0x00FF0000, 0x00000000), 0);
  EXPECT_EQ(memcmp(two->pels, three->pels, 15 * 15 * 4), 0);
  EXPECT_EQ(pelOf(three.get(), 7, 7), 0u);            // the centre pel is rim
  EXPECT_EQ(pelOf(three.get(), 9, 9), 0x00FF0000u);   // fill along the diagonal
  EXPECT_EQ(pelOf(three.get(), 10, 9), 0u);           // rim beside it
  EXPECT_EQ(pelOf(three.get(), 7, 12), 0xFFFFFFFFu);  // nothing between the arms

  ImagePtr thin = newImage(15, 15);
  drawImageCross(thin.get(), 7, 7, 1, 3, 0x00FF0000, 0x000000FF);
  EXPECT_EQ(pelOf(thin.get(), 4, 4), 0x000000FFu);
  EXPECT_EQ(pelOf(thin.get(), 10, 4), 0x000000FFu);
  EXPECT_EQ(pelOf(thin.get(), 7, 7), 0x000000FFu);

  ImagePtr none = newImage(15, 15);
  // A centre far off the picture draws nothing and returns 1, including at INT32_MIN.
  EXPECT_EQ(drawImageCross(none.get(), 100, 100, 5, 3, 0, 0), 1);
  EXPECT_EQ(drawImageCross(none.get(), INT32_MIN, INT32_MIN, 5, 10, 0, 0), 1);
  // Arms of any length keep their slope: a huge cross equals one just larger than the picture.
  ImagePtr huge = newImage(15, 15), big = newImage(15, 15);
  EXPECT_EQ(drawImageCross(huge.get(), 7, 7, 5, INT32_MAX, 0x00FF0000, 0), 0);
  EXPECT_EQ(drawImageCross(big.get(), 7, 7, 5, 20, 0x00FF0000, 0), 0);
  EXPECT_EQ(memcmp(huge->pels, big->pels, 15 * 15 * 4), 0);
}

TEST(FillImageRect, ClipsToThePicture)
{
  ImagePtr image = newImage(4, 4);
  // A zero height, or an origin right of the picture, returns 1.
  EXPECT_EQ(fillImageRect(image.get(), 1, 1, 2, 0, 0), 1);
  EXPECT_EQ(fillImageRect(image.get(), 5, 0, 2, 2, 0), 1);
  // From 3,3 a size of INT32_MAX clips to the corner pel without overflow.
  EXPECT_EQ(fillImageRect(image.get(), 3, 3, INT32_MAX, INT32_MAX, 0), 0);
  // From -2,-2 a size of 3 covers only -2 to 0, so just pel 0,0 is filled.
  EXPECT_EQ(fillImageRect(image.get(), -2, -2, 3, 3, 0x00010203), 0);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) {
      uint32_t want = (x == 3 && y == 3) ? 0 : (x == 0 && y == 0) ? 0x00010203 : 0xFFFFFFFF;
      EXPECT_EQ(pelOf(image.get(), x, y), want) << x << "," << y;
    }
}

TEST(ImageColour, IgnoresTransparencyAndNeedsFourBytes)
{
  // The top byte varies over the tile, yet 0xFFFFFF and 0xAAFFFFFF both match, so only the low
  // three bytes are compared.
  ImagePtr tile = imageOf(3, 3, [](uint32_t x, uint32_t y) { return ((x * 40 + y) << 24) | 0xFFFFFF; });
  EXPECT_TRUE(isImageColour(tile.get(), 0xFFFFFF));
  EXPECT_TRUE(isImageColour(tile.get(), 0xAAFFFFFF));
  putPel(tile.get(), 2, 1, 0x00FFFFFE);
  EXPECT_FALSE(isImageColour(tile.get(), 0xFFFFFF));
  ImagePtr empty = newImage(0, 7);
  // An image with no pels matches any colour.
  EXPECT_TRUE(isImageColour(empty.get(), 0x123456));
  tile->bytesPerPel = 3;
  // A bytesPerPel other than 4 never matches, and neither does a null image.
  EXPECT_FALSE(isImageColour(tile.get(), 0xFFFFFE));
  tile->bytesPerPel = 4;
  EXPECT_FALSE(isImageColour(nullptr, 0));
}

TEST(DrawingDropsCaches, EveryPrimitive)
{
  using Draw = int (*)(Image *);
  Draw draws[] = {
      [](Image *i) { return fillImage(i, 0); },
      [](Image *i) { return setImagePel(i, 1, 1, 0); },
      [](Image *i) { return drawImageLine(i, 0, 0, 3, 3, 0); },
      [](Image *i) { return drawImageThickLine(i, 0, 0, 3, 3, 3, 0, 1); },
      [](Image *i) { return fillImageRect(i, 0, 0, 2, 2, 0); },
      [](Image *i) { return drawImageCross(i, 2, 2, 3, 1, 0, 1); },
  };
  for (Draw draw : draws) {
    ImagePtr image = photoLike(4, 4);
    // Encoding first fills both caches, so their clearing can be seen.
    ASSERT_NE(getImagePNG(image.get(), nullptr), nullptr);
    ASSERT_NE(getImageJPG(image.get(), nullptr), nullptr);
    // The stat flags are set by hand for the same reason.
    image->edgeStatsDone = image->whiteStatsDone = 1;
    EXPECT_EQ(draw(image.get()), 0);
    EXPECT_EQ(image->pngBytes, nullptr);
    EXPECT_EQ(image->jpegBytes, nullptr);
    EXPECT_EQ(image->edgeStatsDone, 0);
    EXPECT_EQ(image->whiteStatsDone, 0);
  }
}

}  // namespace
