/*
 * Checks the image processing calls against hand-worked numbers. It covers sizeImage's exact
 * halvings followed by area averaging, transformImage's quarter turns and mirrors, effectImage's
 * recolourings and its automatic choice, and getImageStat's sizes, white share, brightness and
 * edge measures. Test images come from the imagetest helpers and are read back with pelOf, whose
 * rows are stored bottom-up. Several tests learn which path a call took from the diagnostic text
 * it prints, captured with orbtest::captureOutput. One test, built only off Windows, compares a
 * large resize with ImageMagick's box filter within a stated tolerance.
 */
#include "imaging/ImageProcess.h"

#include <gtest/gtest.h>
#include <math.h>

#include "foundation/switches.h"
#include "imagetest.h"
#include "imaging/ImageCodec.h"
#include "support/testsupport.h"

using namespace imagetest;

namespace {

// Sets the global diag switch for as long as the object lives, so the sizing calls print the
// presizeImage and sizeImage lines the tests search for. It is cleared again when the scope ends.
struct Diag {
  Diag() { diag = 1; }
  ~Diag() { diag = 0; }
};

// Runs sizeImage with diagnostics on and captures all it prints. The text goes to said only when a
// pointer is given. The result is owned by the returned ImagePtr, which is empty when sizeImage
// refuses.
ImagePtr resized(const Image *image, uint32_t w, uint32_t h, std::string *said = nullptr, double *progress = nullptr)
{
  Image *out = nullptr;
  Diag on;
  std::string text = orbtest::captureOutput([&] { out = sizeImage(image, w, h, progress); });
  if (said) *said = text;
  return ImagePtr(out);
}

// 1000 by 800 to 250 by 200 is two exact halvings, each printed as a presizeImage line, with no
// general sizeImage pass after them. The quarter is then checked against a second halving of a
// hand-built half.
TEST(SizeImage, HalvingsThenAveraging)
{
  ImagePtr big = photoLike(1000, 800);
  std::string said;
  ImagePtr quarter = resized(big.get(), 250, 200, &said);
  ASSERT_NE(quarter, nullptr);
  EXPECT_NE(said.find("presizeImage: X 1000->500, Y 800->400"), std::string::npos) << said;
  EXPECT_NE(said.find("presizeImage: X 500->250, Y 400->200"), std::string::npos) << said;
  EXPECT_EQ(said.find("\nsizeImage: X"), std::string::npos) << said;
  // Each pel is the rounded mean of its 2 by 2 block, twice over.
  auto mean = [](const Image *im, uint32_t x, uint32_t y, int c) {
    // Channel c counts bytes from the top of the pel: c = 0 shifts by 24, c = 3 by 0.
    auto at = [&](uint32_t i, uint32_t j) { return (int)((pelOf(im, i, j) >> (24 - 8 * c)) & 255); };
    // Adding 2 before the shift by 2 rounds the mean of four to nearest. For example 1 + 2 + 2 + 2
    // = 7 gives (7 + 2) >> 2 = 2, not the truncated 1.
    return (at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1) + 2) >> 2;
  };
  ImagePtr half = newImage(500, 400);
  for (uint32_t y = 0; y < 400; y++)
    for (uint32_t x = 0; x < 500; x++)
      putPel(half.get(), x, y,
             ((uint32_t)mean(big.get(), x, y, 0) << 24) | ((uint32_t)mean(big.get(), x, y, 1) << 16) |
                 ((uint32_t)mean(big.get(), x, y, 2) << 8) | (uint32_t)mean(big.get(), x, y, 3));
  // Every seventh row and third column of the 50,000 pels is sampled, which keeps the check fast.
  for (uint32_t y = 0; y < 200; y += 7)
    for (uint32_t x = 0; x < 250; x += 3)
      for (int c = 0; c < 4; c++)
        ASSERT_EQ((int)((pelOf(quarter.get(), x, y) >> (24 - 8 * c)) & 255), mean(half.get(), x, y, c));

  // 300 is not a half of 500, so only one halving runs and the rest is done by the averaging pass
  // from 500 by 400.
  ImagePtr other = resized(big.get(), 300, 200, &said);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(said.find("presizeImage: X 1000->500, Y 800->400"), std::string::npos);
  EXPECT_EQ(said.find("presizeImage: X 500->250"), std::string::npos);
  EXPECT_NE(said.find("\nsizeImage: X 500->300, Y 400->200"), std::string::npos) << said;

  // An odd width of 1001 cannot be halved exactly, so no presizeImage step runs and sizeImage
  // averages straight from full size.
  ImagePtr odd = photoLike(1001, 800);
  ImagePtr small = resized(odd.get(), 100, 80, &said);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(said.find("presizeImage:"), std::string::npos);
  EXPECT_NE(said.find("\nsizeImage: X 1001->100, Y 800->80"), std::string::npos) << said;
}

TEST(SizeImage, AveragesAndEnlargesByTheSpanRule)
{
  // One row 0, 200 enlarged to four: spans of half a pel.
  ImagePtr two = imageOf(2, 1, [](uint32_t x, uint32_t) { return x ? 0x00C8C8C8u : 0u; });
  // Enlarging 2 to 4 gives each output pel a half-pel span inside a single source pel, so values
  // are copied, never blended.
  ImagePtr four = resized(two.get(), 4, 1);
  ASSERT_NE(four, nullptr);
  uint32_t want[4] = {0, 0, 0x00C8C8C8, 0x00C8C8C8};
  for (uint32_t x = 0; x < 4; x++) EXPECT_EQ(pelOf(four.get(), x, 0), want[x]) << x;
  // Three to two: the middle pel is shared half and half.
  ImagePtr three = imageOf(3, 1, [](uint32_t x, uint32_t) { return (uint32_t)(x * 90) << 16; });
  ImagePtr pair = resized(three.get(), 2, 1);
  ASSERT_NE(pair, nullptr);
  EXPECT_EQ((pelOf(pair.get(), 0, 0) >> 16) & 255, 30u);   // (0 + 90 * 0.5) / 1.5
  EXPECT_EQ((pelOf(pair.get(), 1, 0) >> 16) & 255, 150u);  // (90 * 0.5 + 180) / 1.5
  // Heights alone and both sides at once, progress to the end.
  double progress = -1;
  // Five rows become two, so each output row spans 2.5 source rows and the middle source row is
  // split half and half. Three columns become two in the same call. The progress value must end at
  // exactly 1.
  ImagePtr tall = imageOf(3, 5, [](uint32_t, uint32_t y) { return y * 40; });
  ImagePtr shorter = resized(tall.get(), 2, 2, nullptr, &progress);
  ASSERT_NE(shorter, nullptr);
  EXPECT_EQ(progress, 1.0);
  EXPECT_EQ(pelOf(shorter.get(), 1, 0), 0x00000020u);  // (0 + 40 + 80 * 0.5) / 2.5 = 32
  EXPECT_EQ(pelOf(shorter.get(), 1, 1), 0x00000080u);  // (80*0.5 + 120 + 160) / 2.5 = 128
}

// Null images, zero sides, a side of 8388609 (one above the largest side makeImage accepts) and a
// format other than 1 all give null. A same-size call still returns a new image with equal pels.
TEST(SizeImage, RefusedArguments)
{
  ImagePtr image = photoLike(4, 4);
  EXPECT_EQ(sizeImage(nullptr, 2, 2, nullptr), nullptr);
  EXPECT_EQ(sizeImage(image.get(), 0, 2, nullptr), nullptr);
  EXPECT_EQ(sizeImage(image.get(), 2, 0, nullptr), nullptr);
  EXPECT_EQ(sizeImage(image.get(), 8388609, 1, nullptr), nullptr);
  ImagePtr same(sizeImage(image.get(), 4, 4, nullptr));
  ASSERT_NE(same, nullptr);
  EXPECT_NE(same.get(), image.get());
  // 64 bytes is 4 by 4 pels of 4 bytes each.
  EXPECT_EQ(memcmp(same->pels, image->pels, 64), 0);
  image->format = 2;
  EXPECT_EQ(sizeImage(image.get(), 2, 2, nullptr), nullptr);
  image->format = 1;
}

#ifndef _WIN32
// Our resize of a large gradient against ImageMagick's box filter. Both
// average areas; they differ in rounding and at span edges, so the stated
// tolerance is a mean difference under 1 level and no pel beyond 6.
TEST(SizeImageOracle, BoxFilterOfALargeGradient)
{
  std::string dir = orbtest::scratchDir("imaging_resize");
  const uint32_t W = 1600, H = 1200, TW = 457, TH = 311;
  ImagePtr image = imageOf(W, H, [](uint32_t x, uint32_t y) {
    // Red rises across x, green rises along y, and blue is a band along x + 2y that wraps every
    // 4096.
    return ((x * 255 / 1599) << 16) | ((y * 255 / 1199) << 8) | (((x + 2 * y) / 16) & 255);
  });
  // The PPM rows run from the top down, so the loop starts at the last stored row.
  std::string ppm = "P6\n1600 1200\n255\n";
  for (int row = (int)H - 1; row >= 0; row--)
    for (uint32_t x = 0; x < W; x++) {
      uint32_t p = pelOf(image.get(), x, (uint32_t)row);
      ppm += (char)(p >> 16);
      ppm += (char)(p >> 8);
      ppm += (char)p;
    }
  ASSERT_TRUE(orbtest::writeFile(dir + "/g.ppm", ppm));
  bool ok;
  // The trailing ! makes convert give exactly 457 by 311, whatever the aspect ratio.
  std::string out = runCommand("convert '" + dir + "/g.ppm' -filter box -resize 457x311! ppm:-", &ok);
  ASSERT_TRUE(ok);
  uint32_t w, h;
  std::vector<unsigned char> rgb;
  ASSERT_TRUE(parsePNM(out, &w, &h, &rgb));
  ASSERT_EQ(w, TW);
  ImagePtr ours(sizeImage(image.get(), TW, TH, nullptr));
  ASSERT_NE(ours, nullptr);
  double sum = 0;
  int worst = 0;
  for (uint32_t row = 0; row < TH; row++)
    for (uint32_t x = 0; x < TW; x++)
      for (int c = 0; c < 3; c++) {
        // Channel c = 0 is red at shift 16. Output row `row`, counted from the top, is stored row
        // TH - 1 - row.
        int a = (int)((pelOf(ours.get(), x, TH - 1 - row) >> (16 - 8 * c)) & 255);
        int b = rgb[((size_t)row * TW + x) * 3 + c];
        sum += abs(a - b);
        worst = std::max(worst, abs(a - b));
      }
  double meanDiff = sum / (TW * TH * 3);
  EXPECT_LT(meanDiff, 1.0);
  EXPECT_LE(worst, 6);
  RecordProperty("mean_difference", std::to_string(meanDiff));
}
#endif

// Each source pel holds one letter, so a result can be read back as text and compared with the
// expected rows from the top. Positive angles turn clockwise: at 90 the left column, read upwards
// as d then a, becomes the top row. Angles that are not multiples of 90, angles beyond ±360, NaN
// and infinity give null.
TEST(TransformImage, QuarterTurnsAndMirrors)
{
  // a b c on top, d e f below (rows stored bottom-up).
  ImagePtr src = imageOf(3, 2, [](uint32_t x, uint32_t y) { return (uint32_t)("def" "abc"[y * 3 + x]); });
  struct Case {
    double rotate;
    int mx, my;
    const char *top;  // result rows from the top, '/' between rows; NULL: no image
  } cases[] = {
      {0, 0, 0, "abc/def"},    {90, 0, 0, "da/eb/fc"},    {180, 0, 0, "fed/cba"},   {270, 0, 0, "cf/be/ad"},
      {-90, 0, 0, "cf/be/ad"}, {-270, 0, 0, "da/eb/fc"},  {360, 0, 0, "abc/def"},   {-360, 0, 0, "abc/def"},
      {0, 1, 0, "cba/fed"},    {0, 0, 1, "def/abc"},      {90, 1, 0, "ad/be/cf"},   {90, 0, 1, "fc/eb/da"},
      {45, 0, 0, nullptr},     {450, 0, 0, nullptr},      {90.5, 0, 0, nullptr},    {NAN, 0, 0, nullptr},
      {INFINITY, 0, 0, nullptr}, {-1e300, 0, 0, nullptr},
  };
  for (const Case &c : cases) {
    ImagePtr out;
    std::string said = orbtest::captureOutput([&] { out.reset(transformImage(src.get(), c.rotate, c.mx, c.my)); });
    if (!c.top) {
      EXPECT_EQ(out, nullptr) << c.rotate;
      continue;
    }
    ASSERT_NE(out, nullptr) << c.rotate;
    std::string got;
    // Rows are read from the top, which is the highest stored row.
    for (int y = (int)out->height - 1; y >= 0; y--) {
      for (uint32_t x = 0; x < out->width; x++) got += (char)pelOf(out.get(), x, (uint32_t)y);
      if (y) got += '/';
    }
    EXPECT_EQ(got, c.top) << c.rotate << " mirror " << c.mx << c.my;
    EXPECT_NE(said.find("transformImage rotate="), std::string::npos);
  }
  EXPECT_EQ(transformImage(nullptr, 90, 0, 0), nullptr);
}

// Each case is a single pel with its expected result. With effect 1 the low three bytes become the
// colour argument, as 0x123456 shows, and effect 4 leaves this pel as it was. Effects 5 and -1 and
// a null image give IMAGE_BADARG.
TEST(EffectImage, Recolouring)
{
  struct Case {
    uint32_t in;
    int effect;
    uint32_t colour, out;
  } cases[] = {
      {0x00000000, 2, 0, 0x00000000},     {0x00808080, 2, 0, 0x37373737},     {0x00D4D4D4, 2, 0, 0xFFFFFFFF},
      {0x00D3FFFF, 2, 0, 0x4D475050},     {0x00252525 | 0x11000000, 2, 0, 0x25252525},
      {0x00808080, 3, 0, 0x37C8C8C8},     {0x00808080, 1, 0x123456, 0x37123456}, {0x00D4D4D4, 1, 0x123456, 0xFFFFFFFF},
      {0x00FF2000, 2, 0, 0x5FFF2000},     {0x00808080, 4, 0, 0x00808080},
  };
  for (const Case &c : cases) {
    ImagePtr image = imageOf(1, 1, [&](uint32_t, uint32_t) { return c.in; });
    EXPECT_EQ(effectImage(image.get(), c.effect, c.colour), 0);
    EXPECT_EQ(pelOf(image.get(), 0, 0), c.out) << std::hex << c.in << " effect " << c.effect;
  }
  ImagePtr image = photoLike(3, 3);
  EXPECT_EQ(effectImage(image.get(), 5, 0), IMAGE_BADARG);
  EXPECT_EQ(effectImage(image.get(), -1, 0), IMAGE_BADARG);
  EXPECT_EQ(effectImage(nullptr, 2, 0), IMAGE_BADARG);
}

// The first `white` pels of a 10 by 10 image are white. At 59 percent EFFECT_AUTOMATIC leaves both
// the pels and the cached PNG alone. At 60 it recolours the pels and drops the cache.
TEST(EffectImage, AutomaticNeedsSixtyPercentWhite)
{
  for (int white : {59, 60}) {
    ImagePtr image = imageOf(10, 10, [&](uint32_t x, uint32_t y) { return y * 10 + x < (uint32_t)white ? 0x00FFFFFFu : 0x00404040u; });
    // Encoding a PNG first creates a cache, and whether it is dropped shows whether the pels
    // changed.
    ASSERT_NE(getImagePNG(image.get(), nullptr), nullptr);
    EXPECT_EQ(getImageStat(image.get(), IMAGESTAT_WHITE), white);
    EXPECT_EQ(effectImage(image.get(), EFFECT_AUTOMATIC, 0), 0);
    EXPECT_EQ(pelOf(image.get(), 9, 9), white < 60 ? 0x00404040u : 0x2A2A2A2Au) << white;
    EXPECT_EQ(image->pngBytes == nullptr, white >= 60);
  }
}

// The image is two white columns out of eight, so stats 4 and 5 both give 25. Stat 3 is w * h * 4
// bytes in MiB until encodings exist, then the smaller encoded size, and a set fileSize overrides
// both.
TEST(ImageStat, SizesWhiteAndBrightness)
{
  ImagePtr image = imageOf(8, 4, [](uint32_t x, uint32_t) { return x < 2 ? 0x00FFFFFFu : 0x00000000u; });
  EXPECT_EQ(getImageStat(image.get(), 0), 8);
  EXPECT_EQ(getImageStat(image.get(), 1), 4);
  EXPECT_EQ(getImageStat(image.get(), 2), 2);
  EXPECT_DOUBLE_EQ(getImageStat(image.get(), 3), 8 * 4 * 4 / 1048576.0);
  EXPECT_DOUBLE_EQ(getImageStat(image.get(), 4), 25);
  EXPECT_DOUBLE_EQ(getImageStat(image.get(), 5), 25);
  uint32_t png = 0, jpg = 0;
  getImagePNG(image.get(), &png);
  getImageJPG(image.get(), &jpg);
  EXPECT_DOUBLE_EQ(getImageStat(image.get(), 3), std::min(png, jpg) / 1048576.0);
  image->fileSize = 3 << 20;
  EXPECT_DOUBLE_EQ(getImageStat(image.get(), 3), 3);
  // An unknown stat prints its number and returns 0.
  std::string said = orbtest::captureOutput([&] { EXPECT_EQ(getImageStat(image.get(), 11), 0); });
  EXPECT_EQ(said, "Unknown ImageStat requested: 11\n");
  // Cached until the pels change.
  fillImage(image.get(), 0x00FFFFFF);
  EXPECT_DOUBLE_EQ(getImageStat(image.get(), 4), 100);
  ImagePtr empty = newImage(0, 0);
  EXPECT_EQ(getImageStat(empty.get(), 4), 0);
  EXPECT_EQ(getImageStat(empty.get(), 6), 0);
}

// Stat 6 is 100 when the left and right columns match. Stats 8 and 9 are the uniformity of the top
// and bottom rows. Stat 7 comes out 0 when both are 100, and about -50 when they are 50 and 100. A
// picture two pels wide gives 0 for all four.
TEST(ImageStat, PanoramaEdges)
{
  // Identical, non-uniform left and right columns: the edges join.
  ImagePtr joined = imageOf(20, 10, [](uint32_t x, uint32_t y) {
    uint32_t v = (y * 25) & 255;
    return x == 0 || x == 19 ? (v << 16) | (v << 8) | v : ((x * 12) << 8) | 0x40;
  });
  EXPECT_DOUBLE_EQ(getImageStat(joined.get(), 6), 100);
  // A different right column: every row mismatches.
  ImagePtr apart = imageOf(20, 10, [](uint32_t x, uint32_t y) {
    uint32_t v = (y * 25) & 255;
    return x == 0 ? (v << 16) | (v << 8) | v : x == 19 ? ((255 - v) << 16) : ((x * 12) << 8) | 0x40;
  });
  EXPECT_LT(getImageStat(apart.get(), 6), 20);
  // One colour: joined, both poles uniform.
  ImagePtr plain = imageOf(20, 10, [](uint32_t, uint32_t) { return 0x00336699u; });
  EXPECT_DOUBLE_EQ(getImageStat(plain.get(), 6), 100);
  EXPECT_DOUBLE_EQ(getImageStat(plain.get(), 8), 100);
  EXPECT_DOUBLE_EQ(getImageStat(plain.get(), 9), 100);
  EXPECT_DOUBLE_EQ(getImageStat(plain.get(), 7), 0);
  // Two pels wide: nothing to measure.
  ImagePtr narrow = photoLike(2, 10);
  for (int r = 6; r <= 9; r++) EXPECT_EQ(getImageStat(narrow.get(), r), 0) << r;
  // A striped top row is far from uniform; a flat bottom row is uniform.
  ImagePtr poles = imageOf(20, 10, [](uint32_t x, uint32_t y) {
    // Row 9 is the top, since rows are stored bottom-up, so the stripes lie on the top row and the
    // flat grey on the bottom rows.
    if (y == 9) return x % 2 ? 0x00FFFFFFu : 0u;
    return y <= 1 ? 0x00808080u : ((x * 12) << 8);
  });
  EXPECT_NEAR(getImageStat(poles.get(), 8), 50, 1);
  EXPECT_DOUBLE_EQ(getImageStat(poles.get(), 9), 100);
  EXPECT_NEAR(getImageStat(poles.get(), 7), -50, 1);
}

}  // namespace
