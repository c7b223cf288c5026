#include "imaging/Canvas.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>

#include <array>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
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

// ---- A deferred fill ----

// What a canvas holds: every pel's four bytes and every hit slot.
struct CanvasState {
  std::vector<unsigned char> pels;
  std::vector<void *> hits;
  bool operator==(const CanvasState &o) const { return pels == o.pels && hits == o.hits; }
};

CanvasState stateOf(const Canvas *c)
{
  size_t n = (size_t)c->width * c->height;
  CanvasState s;
  s.pels.assign(c->pels, c->pels + n * 4);
  if (c->hits) s.hits.assign(c->hits, c->hits + n);
  return s;
}

// The first pel (x, y) where two canvases of one size differ, as text.
std::string firstDifference(const Canvas *a, const Canvas *b)
{
  for (int y = 0; y < a->height; y++)
    for (int x = 0; x < a->width; x++) {
      size_t i = (size_t)y * a->width + x;
      if (memcmp(a->pels + i * 4, b->pels + i * 4, 4) != 0 || (a->hits && a->hits[i] != b->hits[i]))
        return "pel " + std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(pelAt(a, x, y)) + "/" +
               std::to_string(fourthByteAt(a, x, y)) + " against " + std::to_string(pelAt(b, x, y)) + "/" +
               std::to_string(fourthByteAt(b, x, y));
    }
  return "none";
}

// A canvas as an earlier frame left it: pels of every colour with non-zero
// fourth bytes, and hits claimed all over.
Canvas *usedCanvas(int w, int h)
{
  Canvas *c = makeCanvas(nullptr, w, h);
  if (!c || addCanvasHitArray(c) != 0) return c;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) setCanvasPel(c, x, y, (uint32_t)(x * 2654435761u ^ y * 40503u) & 0xFFFFFF, 0x5A);
  Image *old = solidImage((uint32_t)w, (uint32_t)h, 0x00123456);
  drawCanIm(c, old, 0, 0, 0, &owners[7]);  // claims every hit, changes no colour
  freeImage(old);
  return c;
}

// A step of a frame's drawing. deferred tells which canvas it works on, so
// that a fill step can be the deferred one there and fillCanvas on the other.
typedef std::function<void(Canvas *, bool deferred)> DrawStep;

DrawStep drawStep(Image *im, int x, int y, int opacity, void *owner)
{
  return [=](Canvas *c, bool) { drawCanIm(c, im, x, y, opacity, owner); };
}

// A deferred fill and the same draws end in exactly the pels and hits that
// fillCanvas and those draws give, from a canvas full of an earlier frame:
// every pel a draw reaches, in any order, over any part of a row, through any
// drawing function, first takes the fill; the rest take it at the finish.
TEST(Canvas, DeferredFillEndsAsTheFillAndTheSameDraws)
{
  const int W = 100, H = 24;  // rows wide enough for the wide-row paths
  Image *opaque = coordinateImage(32, 6);
  Image *wide = coordinateImage(80, 3);
  Image *tiny = solidImage(3, 2, 0x00C08040);
  Image *ten = solidImage(10, 1, 0x00406080), *one = solidImage(1, 1, 0x00208060);
  Image *mixed = solidImage(70, 4, 0x80205070);  // half transparent
  for (uint32_t x = 0; x < 70; x += 3) mixed->pels[((size_t)1 * 70 + x) * 4] = 0;  // some opaque pels
  for (uint32_t x = 0; x < 70; x += 5) memset(mixed->pels + ((size_t)2 * 70 + x) * 4, 255, 4);  // clear white
  uint32_t palette[3] = {0x00FF0000, 0x7F00FF00, 0xFFFFFFFF};
  static const unsigned char cells[12] = {0, 0, 1, 1, 1, 2, 2, 0, 1, 2, 0, 0};
  CanvasStamp *stamp = makeCanvasStamp(mixed);
  ASSERT_NE(stamp, nullptr);
  DrawStep fillWhite = [](Canvas *c, bool deferred) {
    if (deferred)
      deferCanvasFill(c, 0xFFFFFF);
    else
      fillCanvas(c, 0xFFFFFF);
  };
  struct Case {
    const char *what;
    std::vector<DrawStep> steps;  // after the first fill
  } cases[] = {
      {"nothing drawn", {}},
      {"tiles left to right along rows, the last off the edge",
       {drawStep(opaque, 0, 0, 100, nullptr), drawStep(opaque, 32, 0, 100, nullptr),
        drawStep(opaque, 64, 0, 100, nullptr), drawStep(opaque, 96, 0, 100, nullptr)}},
      {"a tile after a gap, then one in the gap",
       {drawStep(opaque, 50, 8, 100, nullptr), drawStep(opaque, 10, 8, 100, nullptr)}},
      {"right to left, then over what was drawn",
       {drawStep(opaque, 70, 3, 100, nullptr), drawStep(opaque, 40, 3, 100, nullptr),
        drawStep(opaque, 5, 5, 100, nullptr), drawStep(tiny, 60, 4, 100, &owners[1])}},
      {"blends at part opacity and of part-transparent pels",
       {drawStep(opaque, 20, 2, 45, &owners[0]), drawStep(mixed, -10, 10, 100, &owners[1]),
        drawStep(mixed, 40, 15, 60, &owners[2])}},
      {"hanging off every edge",
       {drawStep(wide, -30, -1, 100, nullptr), drawStep(wide, 60, 22, 100, &owners[3]),
        drawStep(tiny, -1, 11, 100, &owners[4]), drawStep(opaque, 90, -4, 30, nullptr)}},
      {"a one-pel picture right after a ten-pel one, where the row's fill has got to",
       {drawStep(ten, 0, 5, 100, nullptr), drawStep(one, 10, 5, 100, nullptr), drawStep(one, 9, 6, 100, nullptr),
        drawStep(one, 11, 6, 50, nullptr), drawStep(ten, W - 10, 7, 100, nullptr), drawStep(one, W - 1, 7, 100, nullptr)}},
      {"narrow rows beside wide ones",
       {drawStep(tiny, 2, 2, 100, &owners[1]), drawStep(wide, 0, 2, 100, nullptr), drawStep(tiny, 97, 3, 70, nullptr)}},
      {"a band of rows, then the rest of the picture",
       {[=](Canvas *c, bool) { drawCanImRows(c, opaque, 30, 6, 100, nullptr, 8, 9); },
        [=](Canvas *c, bool) { drawCanImRows(c, opaque, 30, 6, 100, nullptr, 0, 7); }}},
      {"stamps whole and clipped, and an index row",
       {[=](Canvas *c, bool) { drawCanvasStamp(c, stamp, 10, 1, 100, &owners[2]); },
        [=](Canvas *c, bool) { drawCanvasStamp(c, stamp, 55, 18, 60, &owners[3]); },
        [=](Canvas *c, bool) { drawCanvasStampRows(c, stamp, -20, 9, 100, nullptr, 10, 11); },
        [=](Canvas *c, bool) { drawCanvasIndexRow(c, cells, 12, palette, 40, 23, 80, &owners[4]); }}},
      {"nothing of a picture on the canvas", {drawStep(opaque, 200, 3, 100, nullptr), drawStep(wide, 5, -50, 100, nullptr)}},
      {"a fill of another colour while one is deferred, then draws",
       {drawStep(opaque, 0, 0, 100, nullptr), [](Canvas *c, bool) { fillCanvas(c, 0x00336699); },
        drawStep(opaque, 40, 2, 50, nullptr)}},
      {"the pels alone filled while one is deferred",
       {drawStep(opaque, 60, 0, 100, &owners[5]), [](Canvas *c, bool) { fillCanvasPels(c, 0x00997755); },
        drawStep(tiny, 30, 3, 100, nullptr)}},
      {"a second frame deferred over the first",
       {drawStep(opaque, 0, 0, 100, &owners[0]), drawStep(wide, 10, 12, 40, nullptr), fillWhite,
        drawStep(opaque, 30, 4, 100, nullptr)}},
  };
  for (const Case &k : cases) {
    Canvas *deferred = usedCanvas(W, H), *filled = usedCanvas(W, H);
    ASSERT_NE(deferred, nullptr);
    ASSERT_NE(filled, nullptr);
    ASSERT_TRUE(stateOf(deferred) == stateOf(filled));
    fillWhite(deferred, true);
    fillWhite(filled, false);
    for (const DrawStep &step : k.steps) {
      step(deferred, true);
      step(filled, false);
    }
    finishCanvasFill(deferred);
    finishCanvasFill(filled);  // nothing deferred there: nothing changes
    EXPECT_TRUE(stateOf(deferred) == stateOf(filled)) << k.what << ": first difference at " << firstDifference(deferred, filled);
    // Once finished the canvas is an ordinary one: a draw changes what it
    // changes on the other.
    drawCanIm(deferred, tiny, 50, 12, 100, &owners[6]);
    drawCanIm(filled, tiny, 50, 12, 100, &owners[6]);
    finishCanvasFill(deferred);
    EXPECT_TRUE(stateOf(deferred) == stateOf(filled)) << k.what << " after the finish: " << firstDifference(deferred, filled);
    freeCanvas(deferred);
    freeCanvas(filled);
  }
  freeCanvasStamp(stamp);
  for (Image *im : {opaque, wide, tiny, ten, one, mixed}) freeImage(im);
  deferCanvasFill(nullptr, 0);
  finishCanvasFill(nullptr);
}

// Whoever takes the pels while a fill is deferred gets the filled ones: the
// picture made of the canvas, and text drawn into it, which the finish must
// then leave alone.
TEST(Canvas, PelsTakenWhileAFillIsDeferredAreTheFilledOnes)
{
  Canvas *deferred = usedCanvas(70, 10), *filled = usedCanvas(70, 10);
  Image *opaque = coordinateImage(20, 4);
  deferCanvasFill(deferred, 0xFFFFFF);
  fillCanvas(filled, 0xFFFFFF);
  drawCanIm(deferred, opaque, 30, 3, 100, nullptr);
  drawCanIm(filled, opaque, 30, 3, 100, nullptr);
  Image *a = makeImageFromCanvas(deferred), *b = makeImageFromCanvas(filled);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(memcmp(a->pels, b->pels, (size_t)70 * 10 * 4), 0);
  EXPECT_EQ(memcmp(a->pels, "\0\xFF\xFF\xFF", 4), 0);  // the bottom-left pel, which no draw reached
  freeImage(a);
  freeImage(b);
  finishCanvasFill(deferred);
  EXPECT_TRUE(stateOf(deferred) == stateOf(filled)) << firstDifference(deferred, filled);
  freeImage(opaque);
  freeCanvas(deferred);
  freeCanvas(filled);
}

// A canvas whose pels are not described as 4 bytes is filled at once, with
// the fill's complaint, rather than deferred.
TEST(Canvas, ACanvasWithoutFourBytePelsIsFilledAtOnceWithTheComplaint)
{
  Canvas *c = usedCanvas(6, 3);
  c->bitsPerPel = 24;
  std::string out = orbtest::captureOutput([&] { deferCanvasFill(c, 0x00102030); });
  EXPECT_NE(out.find("fillCanvas does not have 4-byte pels"), std::string::npos) << out;
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 6; x++) ASSERT_EQ(pelAt(c, x, y), 0x102030u) << x << "," << y;
  freeCanvas(c);
}

// Many threads drawing into one canvas over a deferred fill, each its own
// columns of the same rows: every pel ends as the fill and the draws give,
// as each draw reaches its rows under the canvas lock.
TEST(Canvas, DeferredFillHoldsWhileManyThreadsDrawTheSameRows)
{
  ORB_REQUIRE_THREADS();
  const int THREADS = 8, STRIP = 72, W = THREADS * STRIP, H = 64;
  Image *piece = coordinateImage(STRIP, 2);
  Image *veil = solidImage(STRIP / 2, 3, 0x6040A0C0);
  // Thread k draws its strip bottom to top in pieces of two rows, then veils
  // some of it; the last thread leaves its top rows to the finish.
  auto drawStrip = [&](Canvas *c, int k) {
    int top = k == THREADS - 1 ? H / 2 : H;
    for (int y = 0; y < top; y += 2) drawCanIm(c, piece, k * STRIP, y, 100, &owners[k % 8]);
    for (int y = 1; y < top; y += 7) drawCanIm(c, veil, k * STRIP + 9, y, 55, nullptr);
  };
  Canvas *want = usedCanvas(W, H);
  fillCanvas(want, 0xFFFFFF);
  for (int k = 0; k < THREADS; k++) drawStrip(want, k);
  Canvas *c = usedCanvas(W, H);
  for (int round = 0; round < 30; round++) {
    deferCanvasFill(c, 0xFFFFFF);
    std::vector<std::thread> threads;
    std::atomic<int> ready(0);
    for (int k = 0; k < THREADS; k++)
      threads.emplace_back([&, k] {
        // All start together, so that their draws meet in the same rows.
        ready++;
        while (ready.load() < THREADS) std::this_thread::yield();
        drawStrip(c, k);
      });
    for (std::thread &t : threads) t.join();
    finishCanvasFill(c);
    ASSERT_TRUE(stateOf(c) == stateOf(want)) << "round " << round << ": " << firstDifference(c, want);
  }
  freeImage(piece);
  freeImage(veil);
  freeCanvas(c);
  freeCanvas(want);
}

}  // namespace
