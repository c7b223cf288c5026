#include "imaging/Canvas.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>

#include <array>
#include <string>
#include <vector>

#include "canvastest.h"
#include "foundation/memory.h"
#include "foundation/switches.h"
#include "imaging/Image.h"
#include "imaging/ImageCodec.h"
#include "support/testsupport.h"

using canvastest::coordinateImage;
using canvastest::fourthByteAt;
using canvastest::pelAt;
using canvastest::setCanvasPel;
using canvastest::solidImage;

namespace {

int owners[8];  // distinct addresses to record as hit owners

TEST(Canvas, NewCanvasIsWhiteWithZeroFourthBytesAndNoHitArray)
{
  Canvas *c = makeCanvas(nullptr, 5, 3);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->width, 5);
  EXPECT_EQ(c->height, 3);
  EXPECT_EQ(c->bitsPerPel, 32u);
  EXPECT_EQ(c->hits, nullptr);
  EXPECT_NE(getCanvasDC(c), nullptr);
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 5; x++) {
      EXPECT_EQ(pelAt(c, x, y), 0xFFFFFFu);
      EXPECT_EQ(fourthByteAt(c, x, y), 0);
    }
  freeCanvas(c);
  freeCanvas(nullptr);
}

TEST(Canvas, RefusedSizesGiveNullAndLeaveNothingAllocated)
{
  struct Case {
    int32_t w, h;
    bool printsMessage;
  } cases[] = {
      {0, 10, false},
      {10, 0, false},
      {-1, 10, false},
      {10, INT32_MIN, false},
      // Pel counts whose bytes or hit slots would not fit: refused before any
      // bitmap is made, never a short buffer.
      {INT32_MAX, INT32_MAX, true},
      {65536, 65536, true},
      {1 << 30, 2, true},
      {23171, 23171, true},
  };
  for (const Case &k : cases) {
    uint64_t before = kqxmalloced();
    Canvas *c = nullptr;
    std::string out = orbtest::captureOutput([&] { c = makeCanvas(nullptr, k.w, k.h); });
    EXPECT_EQ(c, nullptr) << k.w << "x" << k.h;
    EXPECT_EQ(kqxmalloced(), before) << k.w << "x" << k.h;
    if (k.printsMessage)
      EXPECT_NE(out.find("makeCanvas Not enough memory to create Canvas bitmap"), std::string::npos) << out;
    else
      EXPECT_EQ(out, "");
    freeCanvas(c);
  }
}

TEST(Canvas, HitArrayIsAddedOnceAndStartsEmpty)
{
  EXPECT_EQ(addCanvasHitArray(nullptr), -2);
  Canvas *c = makeCanvas(nullptr, 7, 4);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(addCanvasHitArray(c), 0);
  ASSERT_NE(c->hits, nullptr);
  for (int i = 0; i < 28; i++) EXPECT_EQ(c->hits[i], nullptr);
  EXPECT_EQ(addCanvasHitArray(c), -4);
  freeCanvas(c);
}

TEST(Canvas, FillSetsBlueGreenRedZeroAndEmptiesTheHitArray)
{
  Canvas *c = makeCanvas(nullptr, 3, 2);
  ASSERT_EQ(addCanvasHitArray(c), 0);
  setCanvasPel(c, 1, 1, 0x123456, 0x77);
  Image *dot = solidImage(1, 1, 0x00102030);
  ASSERT_EQ(drawCanIm(c, dot, 1, 1, 100, &owners[0]), 0);  // claims hit 4
  freeImage(dot);
  fillCanvasPels(c, 0x00A1B2C3);
  EXPECT_EQ(c->hits[4], &owners[0]);
  fillCanvas(c, 0xFFA1B2C3);  // the transparency byte is no part of a canvas colour
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 3; x++) {
      const unsigned char *p = c->pels + (y * 3 + x) * 4;
      EXPECT_EQ(p[0], 0xC3);
      EXPECT_EQ(p[1], 0xB2);
      EXPECT_EQ(p[2], 0xA1);
      EXPECT_EQ(p[3], 0);
    }
  for (int i = 0; i < 6; i++) EXPECT_EQ(c->hits[i], nullptr);
  int32_t x = 1, y = 1;
  EXPECT_EQ(getCanvasHit(c, &x, &y), nullptr);
  fillCanvas(nullptr, 0);
  fillCanvasPels(nullptr, 0);
  freeCanvas(c);
}

// fillCanvas empties only the rectangle the draws claimed since the last
// fill: whatever drawCanIm claimed anywhere, in any number of draws, is gone
// after it, and a second fill with nothing claimed in between finds nothing.
TEST(Canvas, FillEmptiesEveryClaimedHit)
{
  struct Case {
    const char *what;
    std::vector<std::array<int, 4>> draws;  // x, y, width, height
  } cases[] = {
      {"one corner", {{0, 0, 2, 2}}},
      {"opposite corners", {{0, 0, 1, 1}, {38, 18, 2, 2}}},
      {"whole rows", {{-5, 3, 50, 4}}},
      {"hanging off every edge", {{-3, -3, 5, 5}, {37, 17, 9, 9}, {-2, 10, 3, 1}}},
      {"beside each other", {{10, 5, 3, 3}, {13, 5, 3, 3}, {20, 12, 1, 6}}},
  };
  for (const Case &k : cases) {
    Canvas *c = makeCanvas(nullptr, 40, 20);
    ASSERT_EQ(addCanvasHitArray(c), 0);
    for (int round = 0; round < 2; round++) {
      for (const auto &d : k.draws) {
        Image *im = solidImage((uint32_t)d[2], (uint32_t)d[3], 0x00336699);
        drawCanIm(c, im, d[0], d[1], 100, &owners[round]);
        freeImage(im);
      }
      size_t claimed = 0;
      for (int i = 0; i < 40 * 20; i++) claimed += c->hits[i] != nullptr;
      EXPECT_GT(claimed, 0u) << k.what;
      fillCanvas(c, 0xFFFFFF);
      for (int i = 0; i < 40 * 20; i++) ASSERT_EQ(c->hits[i], nullptr) << k.what << " round " << round << " pel " << i;
    }
    fillCanvas(c, 0xFFFFFF);  // nothing claimed since the last fill
    for (int i = 0; i < 40 * 20; i++) ASSERT_EQ(c->hits[i], nullptr) << k.what;
    freeCanvas(c);
  }
}

// Any image pel transparency at any opacity: the canvas pel is the blend
// with t = max(T, t0) rounded to nearest, and every pel but clear white
// claims its hit. Checked pel by pel against that rule on random rows long
// enough for the wide loops and their tails.
TEST(Canvas, ImageRowsOfMixedTransparencyBlendByTheRule)
{
  uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) & 0xFFFFu;
  };
  const int H = 6;
  for (int W : {37, 150}) {  // a marker's narrow rows and the wide ones of a layer
    for (int opacity : {100, 99, 73, 50, 1, 0}) {
      Canvas *c = makeCanvas(nullptr, W, H);
      ASSERT_EQ(addCanvasHitArray(c), 0);
      int rc = 0;
      Image *im = makeImage(nullptr, &rc, 1, W, H);
      for (int i = 0; i < W * H; i++) {
        setCanvasPel(c, i % W, i / W, (uint32_t)next() << 8 | (next() & 0xFF), (unsigned char)next());
        unsigned kind = next() % 5;
        unsigned char t = kind == 0 ? 0 : kind == 1 ? 255 : (unsigned char)next();
        im->pels[i * 4] = t;
        for (int b = 1; b < 4; b++) im->pels[i * 4 + b] = (unsigned char)next();
        if (next() % 6 == 0) memset(im->pels + i * 4, 0xFF, 4);  // clear white
      }
      std::vector<unsigned char> before(c->pels, c->pels + W * H * 4);
      ASSERT_EQ(drawCanIm(c, im, 0, 0, opacity, &owners[6]), 0);
      unsigned t0 = 255 - (255 * (unsigned)opacity + 50) / 100;
      for (int i = 0; i < W * H; i++) {
        const unsigned char *ip = im->pels + i * 4;
        bool white = ip[0] == 255 && ip[1] == 255 && ip[2] == 255 && ip[3] == 255;
        unsigned t = ip[0] > t0 ? ip[0] : t0, s = 255 - t;
        for (int b = 0; b < 3; b++) {
          unsigned want = (t * before[i * 4 + b] + ip[3 - b] * s + 127) / 255;
          ASSERT_EQ(c->pels[i * 4 + b], want) << W << " wide, opacity " << opacity << " pel " << i << " byte " << b;
        }
        ASSERT_EQ(c->pels[i * 4 + 3], before[i * 4 + 3]);
        ASSERT_EQ(c->hits[i], white ? nullptr : (void *)&owners[6]) << W << " wide, opacity " << opacity << " pel " << i;
      }
      freeImage(im);
      freeCanvas(c);
    }
  }
}

struct BlendCase {
  const char *what;
  uint32_t canvas;  // 0x00RRGGBB before
  uint32_t image;   // 0xTTRRGGBB
  int opacity;
  uint32_t want;    // 0x00RRGGBB after
  bool records;     // the hit slot takes the owner
};

const BlendCase blendCases[] = {
    {"opaque at 100 replaces exactly", 0xFFFFFF, 0x00123456, 100, 0x123456, true},
    {"opaque white at 50 on black", 0x000000, 0x00FFFFFF, 50, 0x808080, true},
    {"opaque black at 50 on white", 0xFFFFFF, 0x00000000, 50, 0x7F7F7F, true},
    {"opaque black at 1 on white", 0xFFFFFF, 0x00000000, 1, 0xFCFCFC, true},
    {"opaque at 0 changes nothing but records", 0x102030, 0x00FFEEDD, 0, 0x102030, true},
    {"half-transparent at 100", 0x000000, 0x80FFFFFF, 100, 0x7F7F7F, true},
    {"half-transparent below the floor at 50", 0x000000, 0x64FFFFFF, 50, 0x808080, true},
    {"more transparent than the floor at 50", 0x000000, 0xC8FFFFFF, 50, 0x373737, true},
    {"clear non-white records only", 0x405060, 0xFF00FF00, 100, 0x405060, true},
    {"clear white at 100 is skipped", 0x405060, 0xFFFFFFFF, 100, 0x405060, false},
    {"clear white at 50 is skipped", 0x405060, 0xFFFFFFFF, 50, 0x405060, false},
    {"clear white at 0 is skipped", 0x405060, 0xFFFFFFFF, 0, 0x405060, false},
    {"opaque white at 100 is drawn", 0x405060, 0x00FFFFFF, 100, 0xFFFFFF, true},
    {"channels blend apart at 50", 0x00FF00, 0x00FF0000, 50, 0x807F00, true},
};

TEST(Canvas, DrawCanImBlendsEachChannelAndRecordsItsOwner)
{
  for (const BlendCase &k : blendCases) {
    Canvas *c = makeCanvas(nullptr, 2, 2);
    ASSERT_EQ(addCanvasHitArray(c), 0);
    for (int y = 0; y < 2; y++)
      for (int x = 0; x < 2; x++) setCanvasPel(c, x, y, k.canvas, 0x5A);
    Image *im = solidImage(1, 1, k.image);
    EXPECT_EQ(drawCanIm(c, im, 1, 0, k.opacity, &owners[1]), 0) << k.what;
    EXPECT_EQ(pelAt(c, 1, 0), k.want) << k.what;
    EXPECT_EQ(fourthByteAt(c, 1, 0), 0x5A) << k.what << ": the fourth byte is never written";
    EXPECT_EQ(c->hits[1], k.records ? (void *)&owners[1] : nullptr) << k.what;
    // Neighbours are untouched.
    EXPECT_EQ(pelAt(c, 0, 0), k.canvas) << k.what;
    EXPECT_EQ(pelAt(c, 1, 1), k.canvas) << k.what;
    EXPECT_EQ(c->hits[0], nullptr);
    EXPECT_EQ(c->hits[3], nullptr);
    freeImage(im);
    freeCanvas(c);
  }
}

// Opaque rows take a faster path; it must give the blend's exact integers
// for every canvas value, image value and opacity.
TEST(Canvas, OpaqueRowsBlendExactlyAtEveryOpacity)
{
  Canvas *c = makeCanvas(nullptr, 256, 1);
  int rc = 0;
  Image *im = makeImage(nullptr, &rc, 1, 256, 1);
  for (int i = 0; i < 256; i++) {
    unsigned char *p = im->pels + i * 4;
    p[0] = 0;
    p[1] = (unsigned char)(255 - i);
    p[2] = (unsigned char)(i * 7);
    p[3] = (unsigned char)(i * 13 + 5);
  }
  for (int opacity = 0; opacity <= 100; opacity++) {
    for (int i = 0; i < 256; i++) setCanvasPel(c, i, 0, (uint32_t)(i << 16 | ((i * 3) & 255) << 8 | (255 - i)), 0x33);
    ASSERT_EQ(drawCanIm(c, im, 0, 0, opacity, nullptr), 0);
    unsigned t = 255 - (255 * (unsigned)opacity + 50) / 100;
    for (int i = 0; i < 256; i++) {
      unsigned cr = i, cg = (i * 3) & 255, cb = 255 - i;
      const unsigned char *p = im->pels + i * 4;
      unsigned r = (t * cr + p[1] * (255 - t) + 127) / 255;
      unsigned g = (t * cg + p[2] * (255 - t) + 127) / 255;
      unsigned b = (t * cb + p[3] * (255 - t) + 127) / 255;
      ASSERT_EQ(pelAt(c, i, 0), r << 16 | g << 8 | b) << "opacity " << opacity << " pel " << i;
      ASSERT_EQ(fourthByteAt(c, i, 0), 0x33);
    }
  }
  freeImage(im);
  freeCanvas(c);
}

// Rows of a map tile are mostly opaque; one clear pel in a row must still be
// skipped, and its opaque neighbours still copied, at every opacity.
TEST(Canvas, DrawCanImHandlesRowsMixingOpaqueAndClearPels)
{
  for (int opacity : {100, 50}) {
    Canvas *c = makeCanvas(nullptr, 40, 2);
    ASSERT_EQ(addCanvasHitArray(c), 0);
    fillCanvas(c, 0x000000);
    Image *im = solidImage(40, 2, 0x00FFFFFF);
    memset(im->pels + 17 * 4, 0xFF, 4);  // one transparent white pel in the bottom row
    EXPECT_EQ(drawCanIm(c, im, 0, 0, opacity, &owners[4]), 0);
    uint32_t drawn = opacity == 100 ? 0xFFFFFFu : 0x808080u;
    for (int y = 0; y < 2; y++)
      for (int x = 0; x < 40; x++) {
        bool skipped = x == 17 && y == 0;
        EXPECT_EQ(pelAt(c, x, y), skipped ? 0u : drawn) << opacity << " " << x << "," << y;
        EXPECT_EQ(c->hits[y * 40 + x], skipped ? nullptr : (void *)&owners[4]);
      }
    freeImage(im);
    freeCanvas(c);
  }
}

TEST(Canvas, DrawCanImWithoutOwnerOrHitArrayLeavesSlotsAlone)
{
  Canvas *c = makeCanvas(nullptr, 2, 1);
  Image *im = solidImage(2, 1, 0x00112233);
  EXPECT_EQ(drawCanIm(c, im, 0, 0, 100, &owners[0]), 0);  // no hit array: fine
  EXPECT_EQ(pelAt(c, 0, 0), 0x112233u);
  ASSERT_EQ(addCanvasHitArray(c), 0);
  c->hits[1] = &owners[2];
  EXPECT_EQ(drawCanIm(c, im, 0, 0, 100, nullptr), 0);
  EXPECT_EQ(c->hits[0], nullptr);
  EXPECT_EQ(c->hits[1], &owners[2]);
  freeImage(im);
  freeCanvas(c);
}

TEST(Canvas, DrawCanImRefusesBadImagesAndOpacities)
{
  Canvas *c = makeCanvas(nullptr, 4, 4);
  Image *im = solidImage(2, 2, 0x00000000);
  EXPECT_EQ(drawCanIm(c, im, 0, 0, 101, nullptr), -2);
  EXPECT_EQ(drawCanIm(c, im, 0, 0, -1, nullptr), -2);
  EXPECT_EQ(drawCanIm(c, nullptr, 0, 0, 100, nullptr), -2);
  EXPECT_EQ(drawCanIm(nullptr, im, 0, 0, 100, nullptr), -2);
  im->format = 2;
  EXPECT_EQ(drawCanIm(c, im, 0, 0, 100, nullptr), -2);
  im->format = 1;
  im->bytesPerPel = 3;
  EXPECT_EQ(drawCanIm(c, im, 0, 0, 100, nullptr), -2);
  im->bytesPerPel = 4;
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) EXPECT_EQ(pelAt(c, x, y), 0xFFFFFFu);
  int rc = 0;
  Image *empty = makeImage(nullptr, &rc, 1, 0, 5);
  EXPECT_EQ(drawCanIm(c, empty, 0, 0, 100, nullptr), 1);
  freeImage(empty);
  freeImage(im);
  freeCanvas(c);
}

// Every canvas pel is either the image pel that lands on it or still white,
// and the hit slots follow the drawn pels exactly.
TEST(Canvas, DrawCanImClipsToTheCanvasOnEverySide)
{
  struct Place {
    int32_t x, y;
    int rc;
  } places[] = {
      {0, 0, 0},       {2, 1, 0},        {-5, 0, 0},         {0, -5, 0},        {-7, -5, 0},
      {7, 4, 0},       {9, 5, 0},        {-8, 0, 1},         {10, 0, 1},        {0, 6, 1},
      {0, -6, 1},      {INT32_MAX, 0, 1}, {INT32_MIN, 0, 1}, {0, INT32_MIN, 1}, {3, INT32_MAX, 1},
      {-3, -3, 0},
  };
  Image *im = coordinateImage(8, 6);
  for (const Place &p : places) {
    Canvas *c = makeCanvas(nullptr, 10, 6);
    ASSERT_EQ(addCanvasHitArray(c), 0);
    EXPECT_EQ(drawCanIm(c, im, p.x, p.y, 100, &owners[3]), p.rc) << p.x << "," << p.y;
    for (int y = 0; y < 6; y++)
      for (int x = 0; x < 10; x++) {
        int64_t ix = (int64_t)x - p.x, iy = (int64_t)y - p.y;
        bool inside = ix >= 0 && ix < 8 && iy >= 0 && iy < 6;
        uint32_t want = inside ? (uint32_t)(ix << 16 | iy << 8 | 7) : 0xFFFFFFu;
        EXPECT_EQ(pelAt(c, x, y), want) << p.x << "," << p.y << " at " << x << "," << y;
        EXPECT_EQ(c->hits[y * 10 + x], inside ? (void *)&owners[3] : nullptr);
      }
    freeCanvas(c);
  }
  freeImage(im);
}

// A stamp is only a faster way of putting down the same image: against
// drawCanIm on a twin canvas it must leave every byte, every hit slot, the
// claimed rectangle and the result the same, for images of runs of every
// kind of pel, clipped on every side, at every kind of opacity.
TEST(Canvas, StampsDrawExactlyWhatTheirImageDraws)
{
  uint32_t seed = 777;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) & 0xFFFFu;
  };
  // Rows of runs: opaque, partly transparent, clear black (claims a hit but
  // changes no pel) and clear white (neither), in lengths up to past the
  // narrow-row limit; and a drawn cross as a route point's symbol is.
  auto runsImage = [&](uint32_t w, uint32_t h) {
    Image *im = solidImage(w, h, 0);
    for (uint32_t y = 0; y < h; y++)
      for (uint32_t x = 0; x < w;) {
        unsigned kind = next() % 4, len = 1 + next() % 70;
        for (; len && x < w; len--, x++) {
          unsigned char *p = im->pels + ((size_t)y * w + x) * 4;
          p[0] = kind == 0 ? 0 : kind == 1 ? (unsigned char)(1 + next() % 254) : 255;
          for (int b = 1; b < 4; b++) p[b] = kind == 3 ? 255 : kind == 2 ? 0 : (unsigned char)next();
        }
      }
    return im;
  };
  Image *cross = solidImage(23, 23, 0xFF000000u);
  drawImageCross(cross, 11, 11, 5, 8, 0x3C7DBE, 0x2A5886);
  std::vector<Image *> images = {cross, runsImage(90, 7), runsImage(13, 9), solidImage(5, 4, 0xFFFFFFFFu)};
  struct Place {
    int32_t x, y;
  } places[] = {{3, 2}, {-6, 0}, {0, -4}, {70, 30}, {-20, 35}, {-200, 0}, {0, 40}, {INT32_MIN, INT32_MAX}};
  for (size_t i = 0; i < images.size(); i++)
    for (const Place &at : places)
      for (int opacity : {100, 64, 1, 0})
        for (bool owned : {true, false}) {
          Canvas *a = makeCanvas(nullptr, 80, 40), *b = makeCanvas(nullptr, 80, 40);
          ASSERT_EQ(addCanvasHitArray(a), 0);
          ASSERT_EQ(addCanvasHitArray(b), 0);
          for (int p = 0; p < 80 * 40; p++) {
            uint32_t rgb = (uint32_t)next() << 8 | (next() & 0xFF);
            unsigned char fourth = (unsigned char)next();
            setCanvasPel(a, p % 80, p / 80, rgb, fourth);
            setCanvasPel(b, p % 80, p / 80, rgb, fourth);
            a->hits[p] = b->hits[p] = p % 3 ? nullptr : &owners[1];
          }
          CanvasStamp *stamp = makeCanvasStamp(images[i]);
          ASSERT_NE(stamp, nullptr);
          void *owner = owned ? &owners[5] : nullptr;
          std::string what = "image " + std::to_string(i) + " at " + std::to_string(at.x) + "," +
                             std::to_string(at.y) + " opacity " + std::to_string(opacity) + (owned ? " owned" : "");
          std::vector<unsigned char> before(a->pels, a->pels + 80 * 40 * 4);
          int drawnAtAll = drawCanIm(a, images[i], at.x, at.y, opacity, owner);
          EXPECT_EQ(drawCanvasStamp(b, stamp, at.x, at.y, opacity, owner), drawnAtAll) << what;
          ASSERT_EQ(memcmp(a->pels, b->pels, 80 * 40 * 4), 0) << what;
          for (int p = 0; p < 80 * 40; p++) ASSERT_EQ(a->hits[p], b->hits[p]) << what << " pel " << p;
          EXPECT_EQ(a->hitLeft, b->hitLeft) << what;
          EXPECT_EQ(a->hitRight, b->hitRight) << what;
          EXPECT_EQ(a->hitBottom, b->hitBottom) << what;
          EXPECT_EQ(a->hitTop, b->hitTop) << what;
          // Band by band, as a list of points is drawn: the same again.
          for (int way = 0; way < 2; way++) {
            Canvas *d = makeCanvas(nullptr, 80, 40);
            ASSERT_EQ(addCanvasHitArray(d), 0);
            for (int p = 0; p < 80 * 40; p++) d->hits[p] = p % 3 ? nullptr : &owners[1];
            memcpy(d->pels, before.data(), before.size());
            bool any = false;
            for (int32_t bottom = -3; bottom < 43; bottom += 7) {
              int rc = way ? drawCanImRows(d, images[i], at.x, at.y, opacity, owner, bottom, bottom + 6)
                           : drawCanvasStampRows(d, stamp, at.x, at.y, opacity, owner, bottom, bottom + 6);
              ASSERT_GE(rc, 0) << what;
              any = any || rc == 0;
            }
            EXPECT_EQ(any, drawnAtAll == 0) << what;
            ASSERT_EQ(memcmp(a->pels, d->pels, 80 * 40 * 4), 0) << what << " in bands " << way;
            for (int p = 0; p < 80 * 40; p++) ASSERT_EQ(a->hits[p], d->hits[p]) << what << " in bands, pel " << p;
            EXPECT_EQ(a->hitLeft, d->hitLeft) << what;
            EXPECT_EQ(a->hitRight, d->hitRight) << what;
            EXPECT_EQ(a->hitBottom, d->hitBottom) << what;
            EXPECT_EQ(a->hitTop, d->hitTop) << what;
            freeCanvas(d);
          }
          freeCanvasStamp(stamp);
          freeCanvas(a);
          freeCanvas(b);
        }
  for (Image *im : images) freeImage(im);
}

TEST(Canvas, StampsRefuseWhatDrawCanImRefusesAndKeepTheirOwnPels)
{
  Image *im = solidImage(2, 2, 0x00102030);
  EXPECT_EQ(makeCanvasStamp(nullptr), nullptr);
  im->format = 2;
  EXPECT_EQ(makeCanvasStamp(im), nullptr);
  im->format = 1;
  im->bytesPerPel = 3;
  EXPECT_EQ(makeCanvasStamp(im), nullptr);
  im->bytesPerPel = 4;
  Canvas *c = makeCanvas(nullptr, 4, 4);
  uint64_t before = kqxmalloced();
  CanvasStamp *stamp = makeCanvasStamp(im);
  ASSERT_NE(stamp, nullptr);
  fillImage(im, 0x00FFFFFF);  // the stamp draws from its copy
  EXPECT_EQ(drawCanvasStamp(c, stamp, 0, 0, 101, nullptr), -2);
  EXPECT_EQ(drawCanvasStamp(c, stamp, 0, 0, -1, nullptr), -2);
  EXPECT_EQ(drawCanvasStamp(c, nullptr, 0, 0, 100, nullptr), -2);
  EXPECT_EQ(drawCanvasStamp(nullptr, stamp, 0, 0, 100, nullptr), -2);
  EXPECT_EQ(pelAt(c, 0, 0), 0xFFFFFFu);
  EXPECT_EQ(drawCanvasStamp(c, stamp, 1, 1, 100, nullptr), 0);
  EXPECT_EQ(pelAt(c, 1, 1), 0x102030u);
  freeCanvasStamp(stamp);
  EXPECT_EQ(kqxmalloced(), before);
  freeCanvasStamp(nullptr);
  int rc = 0;
  Image *empty = makeImage(nullptr, &rc, 1, 0, 5);
  stamp = makeCanvasStamp(empty);
  ASSERT_NE(stamp, nullptr);
  EXPECT_EQ(drawCanvasStamp(c, stamp, 0, 0, 100, nullptr), 1);
  freeCanvasStamp(stamp);
  freeImage(empty);
  freeImage(im);
  freeCanvas(c);
}

TEST(Canvas, HitIsNullWithoutArrayOutsideOrBeyondThreeRings)
{
  Canvas *c = makeCanvas(nullptr, 20, 20);
  int32_t x = 5, y = 5;
  EXPECT_EQ(getCanvasHit(c, &x, &y), nullptr);
  ASSERT_EQ(addCanvasHitArray(c), 0);
  c->hits[5 * 20 + 9] = &owners[0];  // four pels east of (5, 5)
  EXPECT_EQ(getCanvasHit(c, &x, &y), nullptr);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 5);
  diag = 1;
  for (auto xy : std::vector<std::pair<int, int>>{{-1, 0}, {0, -1}, {20, 0}, {0, 20}}) {
    x = xy.first;
    y = xy.second;
    std::string out = orbtest::captureOutput([&] { EXPECT_EQ(getCanvasHit(c, &x, &y), nullptr); });
    EXPECT_NE(out.find("Bad x,y for getCanvasHit"), std::string::npos);
  }
  diag = 0;
  freeCanvas(c);
}

// Owners placed around (10, 10); which one is found, and where.
TEST(Canvas, HitSearchWalksRingsInwardOutAndEachRingClockwiseFromSouthWest)
{
  struct Owner {
    int dx, dy;
  };
  struct Case {
    const char *what;
    std::vector<Owner> placed;
    int found;  // index into placed, -1 none
  } cases[] = {
      {"the pel itself beats its ring", {{1, 0}, {0, 0}}, 1},
      {"west before east", {{1, 0}, {-1, 0}}, 1},
      {"north before east", {{1, 0}, {0, 1}}, 1},
      {"south-west corner first", {{-1, 0}, {-1, -1}}, 1},
      {"left column before top row", {{0, 1}, {-1, 0}}, 1},
      {"top row before north-east corner", {{1, 1}, {0, 1}}, 1},
      {"north-east corner before east", {{1, 0}, {1, 1}}, 1},
      {"right column before bottom row", {{0, -1}, {1, -1}}, 1},
      {"bottom row right to left", {{-1, -2}, {1, -2}}, 1},
      {"ring 1 before ring 2", {{-2, -2}, {1, -1}}, 1},
      {"ring 2 before ring 3", {{-3, 0}, {2, 2}}, 1},
      {"ring 3 is searched", {{3, -3}}, 0},
      {"ring 3 south-east corner ends the right column", {{2, -3}, {3, -3}}, 1},
      {"ring 4 is not", {{4, 0}, {0, -4}, {4, 4}}, -1},
  };
  for (const Case &k : cases) {
    Canvas *c = makeCanvas(nullptr, 21, 21);
    ASSERT_EQ(addCanvasHitArray(c), 0);
    for (size_t i = 0; i < k.placed.size(); i++) c->hits[(10 + k.placed[i].dy) * 21 + 10 + k.placed[i].dx] = &owners[i];
    int32_t x = 10, y = 10;
    void *hit = getCanvasHit(c, &x, &y);
    if (k.found < 0) {
      EXPECT_EQ(hit, nullptr) << k.what;
      EXPECT_EQ(x, 10);
      EXPECT_EQ(y, 10);
    } else {
      EXPECT_EQ(hit, &owners[k.found]) << k.what;
      EXPECT_EQ(x, 10 + k.placed[k.found].dx) << k.what;
      EXPECT_EQ(y, 10 + k.placed[k.found].dy) << k.what;
    }
    freeCanvas(c);
  }
}

TEST(Canvas, HitSearchFindsEveryPelWithinThreeRingsEvenAtTheCorners)
{
  const int W = 9, H = 7;
  for (int cy : {0, 3, H - 1})
    for (int cx : {0, 4, W - 1})
      for (int dy = -4; dy <= 4; dy++)
        for (int dx = -4; dx <= 4; dx++) {
          int ox = cx + dx, oy = cy + dy;
          if (ox < 0 || oy < 0 || ox >= W || oy >= H) continue;
          Canvas *c = makeCanvas(nullptr, W, H);
          ASSERT_EQ(addCanvasHitArray(c), 0);
          c->hits[oy * W + ox] = &owners[5];
          int32_t x = cx, y = cy;
          void *hit = getCanvasHit(c, &x, &y);
          bool near = abs(dx) <= 3 && abs(dy) <= 3;
          EXPECT_EQ(hit, near ? (void *)&owners[5] : nullptr) << cx << "," << cy << " d " << dx << "," << dy;
          EXPECT_EQ(x, near ? ox : cx);
          EXPECT_EQ(y, near ? oy : cy);
          freeCanvas(c);
        }
}

TEST(Canvas, ImageFromCanvasIsOpaqueWithTheSameRows)
{
  Canvas *c = makeCanvas(nullptr, 3, 2);
  setCanvasPel(c, 0, 0, 0x010203, 0x99);
  setCanvasPel(c, 2, 1, 0xA0B0C0);
  Image *im = makeImageFromCanvas(c);
  ASSERT_NE(im, nullptr);
  EXPECT_EQ(im->width, 3u);
  EXPECT_EQ(im->height, 2u);
  EXPECT_EQ(im->owner, nullptr);
  const unsigned char first[4] = {0, 1, 2, 3}, last[4] = {0, 0xA0, 0xB0, 0xC0}, white[4] = {0, 255, 255, 255};
  EXPECT_EQ(memcmp(im->pels, first, 4), 0);
  EXPECT_EQ(memcmp(im->pels + 5 * 4, last, 4), 0);
  EXPECT_EQ(memcmp(im->pels + 1 * 4, white, 4), 0);
  freeImage(im);
  EXPECT_EQ(makeImageFromCanvas(nullptr), nullptr);
  freeCanvas(c);
}

TEST(Canvas, WriteCanvasImageWritesAPngOfItsPels)
{
  Canvas *c = makeCanvas(nullptr, 4, 3);
  setCanvasPel(c, 3, 2, 0x336699);
  std::string dir = orbtest::scratchDir("canvas-write");
  std::string path = dir + "/view.png";
  ASSERT_EQ(writeCanvasImage(c, PACK_PNG, path.c_str()), 0);
  std::string bytes = orbtest::readFile(path);
  ASSERT_GT(bytes.size(), 8u);
  int rc = 0;
  unsigned char *copy = (unsigned char *)kqxmalloc(bytes.size());
  memcpy(copy, bytes.data(), bytes.size());
  Image *back = makeImageFromPacked(nullptr, &rc, copy, bytes.size(), nullptr);
  ASSERT_NE(back, nullptr) << rc;
  EXPECT_EQ(back->width, 4u);
  EXPECT_EQ(back->height, 3u);
  const unsigned char *top = back->pels + (2 * 4 + 3) * 4;
  EXPECT_EQ(top[1], 0x33);
  EXPECT_EQ(top[2], 0x66);
  EXPECT_EQ(top[3], 0x99);
  freeImage(back);
  EXPECT_EQ(writeCanvasImage(nullptr, PACK_PNG, path.c_str()), -3);
  freeCanvas(c);
}

TEST(Canvas, RatioAspectAndDiagonal)
{
  struct Case {
    int w, h, rx, ry;
  } cases[] = {{1920, 1080, 16, 9}, {1280, 800, 8, 5}, {7, 3, 7, 3}, {256, 256, 1, 1}};
  for (const Case &k : cases) {
    Canvas *c = makeCanvas(nullptr, k.w, k.h);
    int x = 0, y = 0;
    getCanvasRatio(c, &x, &y);
    EXPECT_EQ(x, k.rx);
    EXPECT_EQ(y, k.ry);
    EXPECT_DOUBLE_EQ(getCanvasAspect(c), (double)k.w / k.h);
    double d = 0, w = 0, h = 0;
    EXPECT_EQ(getCanvasDiagonal(c, &d, &w, &h), 0);
    EXPECT_DOUBLE_EQ(d, sqrt((double)k.w * k.w + (double)k.h * k.h));
    EXPECT_EQ(w, k.w);
    EXPECT_EQ(h, k.h);
    freeCanvas(c);
  }
  int x = 5, y = 6;
  getCanvasRatio(nullptr, &x, &y);
  EXPECT_EQ(x, 5);
  EXPECT_TRUE(isnan(getCanvasAspect(nullptr)));
  double d;
  EXPECT_EQ(getCanvasDiagonal(nullptr, &d, &d, &d), -2);
  EXPECT_EQ(getCanvasAOV(nullptr, &d, &d, &d), -2);
}

// The default 54-degree diagonal split along the canvas's diagonal.
TEST(Canvas, AngleOfViewFollowsTheCanvasProportions)
{
  struct Case {
    int w, h;
    double x, y;
  } cases[] = {{300, 400, 32.4, 43.2}, {1000, 1000, 38.18376618, 38.18376618}, {1920, 1, 53.99999267578, 0.02812499619}};
  for (const Case &k : cases) {
    Canvas *c = makeCanvas(nullptr, k.w, k.h);
    double d = 0, x = 0, y = 0;
    EXPECT_EQ(getCanvasAOV(c, &d, &x, &y), 0);
    EXPECT_NEAR(x, k.x, 1e-6) << k.w << "x" << k.h;
    EXPECT_NEAR(y, k.y, 1e-6) << k.w << "x" << k.h;
    EXPECT_NEAR(d, 54.0, 1e-9);
    freeCanvas(c);
  }
}

TEST(Canvas, TestModeFindsNoBadOffsetInAClippedDraw)
{
  testMode = 1;
  Canvas *c = makeCanvas(nullptr, 10, 6);
  Image *im = coordinateImage(8, 6);
  std::string out = orbtest::captureOutput([&] {
    for (int y = -7; y <= 7; y += 2)
      for (int x = -9; x <= 11; x += 3) drawCanIm(c, im, x, y, 60, nullptr);
  });
  testMode = 0;
  EXPECT_EQ(out.find("bad offset"), std::string::npos) << out;
  freeImage(im);
  freeCanvas(c);
}

}  // namespace
