/*
 * Checks helpers that every mark type shares. It covers type names, each record's top sprite and
 * properties, and the draggable flag. It also checks colour darkening, lightening and opacity, and
 * the casts that report a mismatched type only while testMode is set.
 */
#include "marks/Sprite.h"

#include <gtest/gtest.h>

#include "foundation/switches.h"
#include "marktest.h"
#include "marks/Area.h"
#include "marks/Properties.h"
#include "marks/Route.h"
#include "marks/Scale.h"
#include "marks/Track.h"
#include "marks/Waypt.h"

namespace {

TEST(Sprite, TypeNamesCoverEveryCodeAndNeverAnswerNull)
{
  // Codes 0 to 11 each have a name. Anything else, including -1 and the most negative int, gets
  // the fallback name rather than null.
  struct Case {
    int code;
    const char *name;
  } cases[] = {{0, "None"},       {1, "Undetermined"}, {2, "Area"},     {3, "Background"}, {4, "Image"},
               {5, "Multiple"},   {6, "Route"},        {7, "Scale"},    {8, "Track"},      {9, "TrackSeg"},
               {10, "Unknown"},   {11, "Waypoint"},    {12, "Unknown_sptype"}, {-1, "Unknown_sptype"},
               {(int)0x80000000, "Unknown_sptype"}};
  for (const Case &k : cases) EXPECT_STREQ(getSpriteTypeName(k.code), k.name) << k.code;
  EXPECT_EQ(getSpriteType(nullptr), SPRITE_UNKNOWN);
}

TEST(Sprite, TopPropertiesAndDraggingFollowTheRecords)
{
  Track *t = makeTrack(nullptr);
  TrackSeg *seg = addTrackSeg(t);
  Waypt *tp = addTrackWaypt(t, seg, LatLon{1, 2});
  Waypt *free = makeWaypt(nullptr, nullptr);
  Area *image = makeArea(nullptr, SPRITE_IMAGE);
  Background *bg = makeBackground(nullptr);
  // A track point's top sprite is its track, while a free waypoint is its own top.
  EXPECT_EQ(getSpriteTop(&tp->sprite), &t->sprite);
  EXPECT_EQ(getSpriteTop(&free->sprite), &free->sprite);
  EXPECT_EQ(getSpriteProperties(&image->sprite), image->properties);
  // Backgrounds, track segments and null have no properties.
  EXPECT_EQ(getSpriteProperties(&bg->sprite), nullptr);
  EXPECT_EQ(getSpriteProperties(&seg->sprite), nullptr);
  EXPECT_EQ(getSpriteProperties(nullptr), nullptr);
  // Null counts as draggable, and setting the flag on null is allowed.
  EXPECT_EQ(isSpriteDraggable(nullptr), 1);
  EXPECT_EQ(isSpriteDraggable(&free->sprite), 0);
  setSpriteDraggable(&free->sprite, 1);
  EXPECT_EQ(isSpriteDraggable(&free->sprite), 1);
  setSpriteDraggable(nullptr, 0);
  EXPECT_EQ(image->sprite.defaultColour, (int32_t)IMAGE_COLOUR);
  freeBackground(bg);
  freeArea(image);
  freeWaypt(free);
  freeTrack(t);
}

TEST(Sprite, ColourRules)
{
  // Darkening keeps the top byte and scales each channel by about 0.706: FF becomes B4 and 66
  // becomes 48.
  EXPECT_EQ(getDarkerColour(0x80FF6600), 0x80B44800u);
  EXPECT_EQ(getDarkerColour(WAYPT_COLOUR), 0x784300u);
  EXPECT_EQ(getLighterColour(0x00000000), 0x00333333u);  // 255 - 255*803/1000 = 51
  EXPECT_EQ(getLighterColour(0x12FFFFFF), 0x12FFFFFFu);
  // The top byte lowers opacity, so 0x80 gives 49 from 100. A requested 30 already lies below that
  // and stays 30, while 0xFF gives 0.
  EXPECT_EQ(getMarkOpacity(100, 0x80FF0000), 49);
  EXPECT_EQ(getMarkOpacity(30, 0x80FF0000), 30);
  EXPECT_EQ(getMarkOpacity(100, 0xFF000000), 0);
  EXPECT_EQ(getMarkOpacity(100, MARK_DEFAULT_COLOUR), 100);
}

TEST(Sprite, CastsReportAWrongTypeInTestModeOnly)
{
  Route *r = makeRoute(nullptr);
  // testMode is a global, so it is saved here and restored afterwards to keep other tests
  // unaffected.
  unsigned char was = testMode;
  testMode = 1;
  std::string out = orbtest::captureOutput([&] {
    castTrack(&r->sprite);
    castRoute(&r->sprite);
    castWaypt(nullptr);
    castArea(nullptr);
  });
  testMode = 0;
  std::string quiet = orbtest::captureOutput([&] { castTrack(&r->sprite); });
  testMode = was;
  // A matching cast prints nothing, and so does castWaypt on null. castArea on null reports the
  // type Unknown [10].
  EXPECT_EQ(out, "castTrack sprite has type 'Route' [6]\ncastArea sprite has type 'Unknown' [10]\n");
  EXPECT_EQ(quiet, "");
  freeRoute(r);
}

}  // namespace
