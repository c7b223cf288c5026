// The marks that name one icon in one colour share one decoded picture.
// Each still holds a Marker of its own, which looks exactly like the one
// findMarker and setMarkerColour would give it, and which a recolouring
// turns into a picture of its own without touching the others; the shared
// pictures are looked up, made and let go safely from many threads at once.
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "foundation/String.h"
#include "foundation/memory.h"
#include "marktest.h"
#include "marks/Marker.h"
#include "marks/Properties.h"
#include "marks/Waypt.h"

namespace {

// Every pel's four bytes.
std::vector<unsigned char> pels(const Image *im)
{
  return std::vector<unsigned char>(im->pels, im->pels + (size_t)im->width * im->height * 4);
}

// A shaded icon: a black outline, a red body of two shades, a white eye and
// a clear corner, so that the recolouring rule shows in every kind of pel.
void writeIcon(const marktest::TestApp &t, const char *name, uint32_t body)
{
  Image *im = marktest::makePicture(16, 24, [&](uint32_t x, uint32_t y) -> uint32_t {
    if (x == 15 && y == 23) return 0xFF123456u;
    if (x == 0 || y == 0 || x == 15 || y == 23) return 0x000000;
    if (x == 7 && y == 12) return 0xFFFFFF;
    return y < 10 ? body : (body >> 1) & 0x7F7F7F;
  });
  ASSERT_TRUE(marktest::writePng(im, marktest::join(t.iconsFolder(), std::string(name) + ".png")));
  freeImage(im);
}

// What findMarker and setMarkerColour give, as getPropertiesMarker did when
// each mark decoded its own.
Marker *privateMarker(Markers *markers, const char *name, uint32_t colour)
{
  Marker *m = findMarker(markers, name);
  if (m && colour != MARKER_NO_COLOUR && getMarkerColour(m) != colour) {
    EXPECT_EQ(setMarkerColour(m, colour), 0);
  }
  return m;
}

TEST(SharedMarker, OnePictureServesEveryMarkOfTheIconAndColour)
{
  marktest::TestApp t("marker-share");
  writeIcon(t, "pin", 0xC00000);
  const uint32_t colours[2] = {MARK_DEFAULT_COLOUR, 0x800000FFu};
  std::vector<Waypt *> points;
  for (int i = 0; i < 200; i++) {
    Waypt *w = makeWaypt(t.app, nullptr);
    w->properties->iconName = makeStringc("pin");
    w->properties->colour = colours[i % 2];
    points.push_back(w);
  }
  uint64_t before = kqxmalloced();
  for (Waypt *w : points) ASSERT_NE(getPropertiesMarker(w->properties), nullptr);
  uint64_t held = kqxmalloced() - before;
  for (int k = 0; k < 2; k++) {
    uint32_t want = colours[k] == MARK_DEFAULT_COLOUR ? MARKER_NO_COLOUR : colours[k] & 0xFFFFFF;
    Marker *alone = privateMarker(t.app->icons, "pin", want);
    ASSERT_NE(alone, nullptr);
    const Marker *first = points[k]->properties->marker;
    for (size_t i = k; i < points.size(); i += 2) {
      const Marker *m = points[i]->properties->marker;
      ASSERT_EQ(m->image, first->image) << i;
      ASSERT_EQ(getMarkerLightImage((Marker *)m), getMarkerLightImage((Marker *)first)) << i;
    }
    EXPECT_EQ(pels(first->image), pels(alone->image)) << k;
    EXPECT_EQ(pels(getMarkerLightImage((Marker *)first)), pels(getMarkerLightImage(alone))) << k;
    EXPECT_EQ(getMarkerColour((Marker *)first), getMarkerColour(alone)) << k;
    EXPECT_STREQ(first->fileName->text, alone->fileName->text);
    freeMarker(alone);
  }
  EXPECT_NE(points[0]->properties->marker->image, points[1]->properties->marker->image);
  // Two pictures of 384 pels, each with its lightened copy (and the blue
  // one its base), however many marks: well under a picture per mark, where
  // each mark held its picture and its lightened copy.
  EXPECT_LT(held, 200u * 384 * 4) << held;
  for (Waypt *w : points) freeWaypt(w);
}

TEST(SharedMarker, RecolouringOneLeavesTheOthersAlone)
{
  marktest::TestApp t("marker-share-recolour");
  writeIcon(t, "flag", 0x00A000);
  for (uint32_t first : {MARKER_NO_COLOUR, 0x2040C0u}) {
    Marker *a = findSharedMarker(t.app->icons, "flag", first), *b = findSharedMarker(t.app->icons, "flag", first);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(a->image, b->image);
    std::vector<unsigned char> shared = pels(b->image), sharedLight = pels(getMarkerLightImage(b));
    ASSERT_EQ(setMarkerColour(a, 0xE0C020), 0);
    EXPECT_NE(a->image, b->image);
    EXPECT_EQ(pels(b->image), shared);
    EXPECT_EQ(pels(getMarkerLightImage(b)), sharedLight);
    Marker *alone = privateMarker(t.app->icons, "flag", 0xE0C020);
    EXPECT_EQ(pels(a->image), pels(alone->image));
    EXPECT_EQ(pels(getMarkerLightImage(a)), pels(getMarkerLightImage(alone)));
    EXPECT_EQ(getMarkerColour(a), 0xE0C020u);
    // A copy of a shared Marker shares too, and outlives the original.
    Marker *c = copyMarker(b);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->image, b->image);
    freeMarker(b);
    EXPECT_EQ(pels(c->image), shared);
    freeMarker(c);
    freeMarker(a);
    freeMarker(alone);
  }
}

// Marks that each have a colour of their own make a picture each; asked
// again, every one of them is found, through however many more were made
// in between, and no two colours share one.
TEST(SharedMarker, EveryColourOfManyIsFoundAgain)
{
  marktest::TestApp t("marker-share-many");
  writeIcon(t, "flag", 0x00A000);
  writeIcon(t, "pin", 0xC00000);
  const int count = 600;
  auto colourOf = [](int i) { return (uint32_t)i * 0x010305u & 0xFFFFFF; };
  std::vector<Marker *> first;
  for (int i = 0; i < count; i++) {
    first.push_back(findSharedMarker(t.app->icons, i % 2 ? "pin" : "flag", colourOf(i)));
    ASSERT_NE(first.back(), nullptr) << i;
  }
  std::map<const Image *, int> owner;
  for (int i = 0; i < count; i++) {
    Marker *again = findSharedMarker(t.app->icons, i % 2 ? "pin" : "flag", colourOf(i));
    ASSERT_NE(again, nullptr) << i;
    EXPECT_EQ(again->image, first[i]->image) << i;
    EXPECT_TRUE(owner.emplace(again->image, i).second) << i << " shares with " << owner[again->image];
    freeMarker(again);
  }
  for (Marker *m : first) freeMarker(m);
}

// A picture goes with the last Marker that shares it: a file whose marks
// each have a colour of their own gives its memory back when it is closed,
// while the Markers record lives on, and so does every new such file. The
// pictures still shared are found again through the buckets emptied
// around them.
TEST(SharedMarker, APictureGoesWithItsLastMarker)
{
  marktest::TestApp t("marker-share-let-go");
  writeIcon(t, "flag", 0x00A000);
  writeIcon(t, "pin", 0xC00000);
  Markers *markers = makeMarkers(t.app, t.iconsFolder().c_str(), nullptr);
  ASSERT_NE(markers, nullptr);
  const uint64_t baseline = kqxmalloced();
  const int count = 300;
  auto nameOf = [](int i) { return i % 2 ? "pin" : "flag"; };
  for (uint32_t set = 0; set < 2; set++) {  // two files, each in colours of its own
    auto colourOf = [&](int i) { return ((uint32_t)i * 0x010305u + set * 0x40000u) & 0xFFFFFF; };
    std::vector<Marker *> first;
    for (int i = 0; i < count; i++) {
      first.push_back(findSharedMarker(markers, nameOf(i), colourOf(i)));
      ASSERT_NE(first.back(), nullptr) << set << " " << i;
    }
    const uint64_t loaded = kqxmalloced() - baseline;
    // Every picture after the first quarter lets its one Marker go.
    for (int i = count / 4; i < count; i++) {
      freeMarker(first[i]);
      first[i] = nullptr;
    }
    const uint64_t kept = kqxmalloced() - baseline;
    EXPECT_LT(kept, loaded / 2) << set << ": " << kept << " of " << loaded << " bytes held";
    for (int i = 0; i < count; i++) {
      Marker *again = findSharedMarker(markers, nameOf(i), colourOf(i));
      ASSERT_NE(again, nullptr) << set << " " << i;
      if (first[i]) {
        EXPECT_EQ(again->image, first[i]->image) << set << " " << i;
      }
      EXPECT_EQ(getMarkerColour(again), colourOf(i)) << set << " " << i;
      freeMarker(again);
    }
    for (Marker *m : first) freeMarker(m);
    EXPECT_EQ(kqxmalloced(), baseline) << set << ": bytes still held once every Marker is freed";
  }
  freeMarkers(markers);
}

// The user's folder changes while other threads look icons up: each finds
// the picture of one folder or the other, and once the changes end every
// look-up finds the current folder's. (The lock around the change and the
// one reading of the folders' stamp per look-up are what the
// ThreadSanitizer build checks here.)
TEST(SharedMarker, TheUserFolderChangesWhileThreadsLookUp)
{
  ORB_REQUIRE_THREADS();
  marktest::TestApp t("marker-share-folder-race");
  writeIcon(t, "pin", 0xC00000);
  std::string user = orbtest::scratchDir("marker-share-folder-race-user");
  Image *yellow = marktest::makePicture(2, 2, [](uint32_t, uint32_t) { return 0xFFFF00u; });
  ASSERT_TRUE(marktest::writePng(yellow, marktest::join(user, "pin.png")));
  freeImage(yellow);
  Markers *markers = makeMarkers(t.app, t.iconsFolder().c_str(), nullptr);
  const int THREADS = 6, ROUNDS = 200;
  std::vector<int> wrong(THREADS, 0);
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int k = 0; k < THREADS; k++)
    threads.emplace_back([&, k] {
      for (int i = 0; i < ROUNDS || !stop; i++) {
        Marker *m = findSharedMarker(markers, "pin", i % 3 ? MARKER_NO_COLOUR : 0x0000FF);
        uint32_t pel = m ? marktest::imagePel(m->image, 1, 1) : 0;
        if (pel != 0xC00000 && pel != 0xFFFF00 && pel != 0x0000FF) wrong[k]++;
        freeMarker(m);
        if (i > 100000) break;
      }
    });
  for (int i = 0; i < 300; i++) setMarkersUserFolder(markers, i % 2 ? nullptr : user.c_str());
  stop = true;
  for (std::thread &th : threads) th.join();
  for (int k = 0; k < THREADS; k++) EXPECT_EQ(wrong[k], 0) << k;
  for (const char *folder : {user.c_str(), (const char *)nullptr, user.c_str()}) {
    setMarkersUserFolder(markers, folder);
    Marker *m = findSharedMarker(markers, "pin", MARKER_NO_COLOUR);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(marktest::imagePel(m->image, 1, 1), folder ? 0xFFFF00u : 0xC00000u);
    freeMarker(m);
  }
  freeMarkers(markers);
}

TEST(SharedMarker, AMarkerOutlivesItsFoldersAndAFolderChangeLooksAgain)
{
  marktest::TestApp t("marker-share-folders");
  writeIcon(t, "pin", 0xC00000);
  std::string user = orbtest::scratchDir("marker-share-user");
  Image *yellow = marktest::makePicture(2, 2, [](uint32_t, uint32_t) { return 0xFFFF00u; });
  ASSERT_TRUE(marktest::writePng(yellow, marktest::join(user, "pin.png")));
  freeImage(yellow);
  uint64_t before = kqxmalloced();
  Markers *markers = makeMarkers(t.app, t.iconsFolder().c_str(), nullptr);
  Marker *red = findSharedMarker(markers, "pin", MARKER_NO_COLOUR);
  ASSERT_NE(red, nullptr);
  EXPECT_EQ(marktest::imagePel(red->image, 1, 1), 0xC00000u);
  setMarkersUserFolder(markers, user.c_str());
  Marker *mine = findSharedMarker(markers, "pin", MARKER_NO_COLOUR);
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(marktest::imagePel(mine->image, 1, 1), 0xFFFF00u);  // the user's folder comes first
  EXPECT_EQ(findSharedMarker(markers, "nowhere", MARKER_NO_COLOUR), nullptr);
  EXPECT_EQ(findSharedMarker(markers, "..\\icons\\pin", MARKER_NO_COLOUR), nullptr);
  EXPECT_EQ(findSharedMarker(markers, "", MARKER_NO_COLOUR), nullptr);
  freeMarkers(markers);
  EXPECT_EQ(marktest::imagePel(red->image, 1, 1), 0xC00000u);
  freeMarker(red);
  freeMarker(mine);
  EXPECT_EQ(kqxmalloced(), before);
}

// Threads ask for a few icons in a few colours at once, keep some and let
// others go: every Marker of one name and colour holds the one picture made
// for it (none made twice by threads that missed it together), its pels are
// right, and once all are let go nothing is held.
TEST(SharedMarker, ManyThreadsAtOnceShareOnePicturePerIconAndColour)
{
  ORB_REQUIRE_THREADS();
  marktest::TestApp t("marker-share-threads");
  const char *names[3] = {"pin", "flag", "star"};
  const uint32_t bodies[3] = {0xC00000, 0x00A000, 0x2020E0};
  for (int i = 0; i < 3; i++) writeIcon(t, names[i], bodies[i]);
  const uint32_t colours[4] = {MARKER_NO_COLOUR, 0x0000FF, 0xFF8000, 0x808080};
  std::map<std::string, std::vector<unsigned char>> want;
  for (const char *name : names)
    for (uint32_t colour : colours) {
      Marker *alone = privateMarker(t.app->icons, name, colour);
      ASSERT_NE(alone, nullptr);
      want[std::string(name) + "/" + std::to_string(colour)] = pels(alone->image);
      freeMarker(alone);
    }
  uint64_t before = kqxmalloced();
  Markers *markers = makeMarkers(t.app, t.iconsFolder().c_str(), nullptr);
  const int THREADS = 12, ROUNDS = 150;
  std::vector<std::vector<Marker *>> kept(THREADS);
  std::vector<int> wrong(THREADS, 0);
  std::vector<std::thread> threads;
  for (int k = 0; k < THREADS; k++)
    threads.emplace_back([&, k] {
      for (int i = 0; i < ROUNDS; i++) {
        int n = (i + k) % 3, c = (i * 7 + k) % 4;
        Marker *m = findSharedMarker(markers, names[n], colours[c]);
        if (!m || pels(m->image) != want[std::string(names[n]) + "/" + std::to_string(colours[c])]) wrong[k]++;
        if (i % 3 == 0)
          freeMarker(m);
        else
          kept[k].push_back(m);
      }
    });
  for (std::thread &th : threads) th.join();
  for (int k = 0; k < THREADS; k++) EXPECT_EQ(wrong[k], 0) << k;
  std::map<std::string, const Image *> picture;
  for (auto &list : kept)
    for (Marker *m : list) {
      std::string key = std::string(m->fileName->text) + "/" + std::to_string(getMarkerColour(m));
      auto at = picture.find(key);
      if (at == picture.end())
        picture[key] = m->image;
      else
        EXPECT_EQ(at->second, m->image) << key;
    }
  EXPECT_EQ(picture.size(), 12u);
  // Let go from many threads at once too, while the folders go away.
  threads.clear();
  for (int k = 0; k < THREADS; k++)
    threads.emplace_back([&, k] {
      for (Marker *m : kept[k]) freeMarker(m);
    });
  freeMarkers(markers);
  for (std::thread &th : threads) th.join();
  EXPECT_EQ(kqxmalloced(), before);
}

}  // namespace
