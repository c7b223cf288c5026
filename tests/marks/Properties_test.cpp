/*
 * Tests the properties record each mark carries: a new record's defaults, a deep copy that owns
 * its own Strings, marker and picture, and a copy that fails at any allocation and must return
 * null and leave the heap count where it was. The last test covers getPropertiesMarker, which
 * looks the icon name up through the app's markers, keeps the marker it finds on the record, and
 * also keeps a miss until the folders are set again.
 */
#include "marks/Properties.h"

#include <gtest/gtest.h>
#include <math.h>

#include "foundation/String.h"
#include "foundation/memory.h"
#include "imaging/Image.h"
#include "marktest.h"
#include "marks/Marker.h"
#include "marks/Waypt.h"

namespace {

TEST(Properties, ANewRecordHasNoColourNoPositionAndClearFlags)
{
  Properties *p = makeProperties(nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->colour, MARK_DEFAULT_COLOUR);
  EXPECT_TRUE(isnan(p->lat) && isnan(p->lon) && isnan(p->ele) && isnan(p->heading));
  EXPECT_EQ(p->timeSeconds, 0);
  EXPECT_EQ(p->changed, 0);
  EXPECT_EQ(p->unsaved, 0);
  freeProperties(p);
  // Freeing a null record must do nothing; the test passes only if this returns.
  freeProperties(nullptr);
}

// Fills every owned field, so a copy has something of each kind to duplicate and each can be
// checked for sharing.
Properties *fullProperties()
{
  Properties *p = makeProperties(nullptr);
  p->name = makeStringc("name");
  p->desc = makeStringc("desc");
  p->type = makeStringc("type");
  p->time = makeStringc("2020-01-01T00:00:00Z");
  p->linkText = makeStringc("text");
  p->linkHref = makeStringc("http://example.org/");
  p->iconName = makeStringc("flag");
  p->marker = makeMarker(nullptr, nullptr);
  p->picture = marktest::makePicture(3, 2, [](uint32_t x, uint32_t y) { return x * 0x10 + y; });
  p->colour = 0x20304050;
  p->lat = 10;
  p->unsaved = 1;
  return p;
}

TEST(Properties, ACopyIsDeepAndOwnsEverything)
{
  Properties *p = fullProperties();
  ASSERT_NE(p->marker, nullptr);
  Properties *c = copyProperties(p);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c->name, p->name);
  EXPECT_STREQ(c->name->text, "name");
  EXPECT_STREQ(c->linkHref->text, "http://example.org/");
  EXPECT_NE(c->marker, p->marker);
  EXPECT_NE(c->picture, p->picture);
  EXPECT_EQ(c->picture->width, 3u);
  EXPECT_EQ(c->colour, 0x20304050u);
  EXPECT_EQ(c->unsaved, 1);
  freeProperties(p);
  // The original is freed before the copy is read, so any String shared between them would show
  // here.
  EXPECT_STREQ(c->desc->text, "desc");  // still whole after the original is gone
  freeProperties(c);
  EXPECT_EQ(copyProperties(nullptr), nullptr);
  Properties *bare = makeProperties(nullptr);
  Properties *bareCopy = copyProperties(bare);
  EXPECT_NE(bareCopy, nullptr);
  freeProperties(bare);
  freeProperties(bareCopy);
}

TEST(Properties, ACopyThatRunsOutOfMemoryAtAnyStepLeavesNothingBehind)
{
  Properties *p = fullProperties();
  ASSERT_NE(p->marker, nullptr);
  // Building the light picture and recolouring gives the marker a base picture too, so the copy
  // has more allocations that can fail.
  getMarkerLightImage(p->marker);
  ASSERT_EQ(setMarkerColour(p->marker, 0x00FF00), 0);  // a base picture to copy too
  uint64_t held = kqxmalloced();
  int failures = 0;
  // Round n fails the nth allocation. The loop stops at the first n the copy never reached,
  // meaning it finished with every allocation served; each earlier round must return null and hold
  // nothing new.
  for (uint64_t n = 1; n < 100; n++) {
    setMemoryFailAfter(n);
    Properties *c = copyProperties(p);
    bool reached = !memoryFailPending();
    clearMemoryFailAfter();
    if (!reached) {  // every allocation of the copy was served
      ASSERT_NE(c, nullptr);
      EXPECT_STREQ(c->iconName->text, "flag");
      freeProperties(c);
      break;
    }
    failures++;
    EXPECT_EQ(c, nullptr) << "allocation " << n;
    EXPECT_EQ(kqxmalloced(), held) << "allocation " << n;
    freeProperties(c);
  }
  EXPECT_GE(failures, 11);  // the record, seven Strings, a marker with pictures, the picture
  EXPECT_STREQ(p->name->text, "name");  // the original is untouched
  freeProperties(p);
}

TEST(Properties, MarkerComesInTheMarksColourAndAMissIsRemembered)
{
  marktest::TestApp t("properties-marker");
  Waypt *w = makeWaypt(t.app, nullptr);
  Properties *p = w->properties;
  p->iconName = makeStringc("later");
  // No file named later.png exists yet, so the look-up misses and the miss is kept.
  EXPECT_EQ(getPropertiesMarker(p), nullptr);
  // The file appears, but the miss stands until the name or folders change.
  Image *pic = marktest::makePicture(4, 4, [](uint32_t x, uint32_t) { return x < 2 ? 0xFF0000u : 0x000000u; });
  ASSERT_TRUE(marktest::writePng(pic, marktest::join(t.iconsFolder(), "later.png")));
  freeImage(pic);
  EXPECT_EQ(getPropertiesMarker(p), nullptr);
  // Setting the user folder again clears the kept miss, so the next look-up reads the file written
  // above.
  setMarkersUserFolder(t.app->icons, "");
  Marker *m = getPropertiesMarker(p);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(getMarkerColour(m), 0xFF0000u);
  EXPECT_EQ(m->baseImage, nullptr);  // colour -1: not recoloured
  // A second call returns the same kept marker, not a new one.
  EXPECT_EQ(getPropertiesMarker(p), m);
  freeWaypt(w);

  Waypt *blue = makeWaypt(t.app, nullptr);
  blue->properties->iconName = makeStringc("later.png");
  // The marker is recoloured to 0x0000FF, the colour's low 24 bits, so the red half of the picture
  // turns blue.
  blue->properties->colour = 0x800000FF;
  Marker *b = getPropertiesMarker(blue->properties);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(getMarkerColour(b), 0x0000FFu);
  EXPECT_EQ(marktest::imagePel(b->image, 0, 0), 0x0000FFu);
  freeWaypt(blue);
}

}  // namespace
