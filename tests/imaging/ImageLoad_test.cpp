/*
 * Tests how loading an image file picks its decoder by extension and embedded colour profile, and
 * how loading a whole file, or a named built-in resource, fails or succeeds. Helpers write real
 * PNG and JPEG files into a scratch folder, some with a hand-built ICC profile spliced in. The
 * tests then load them under test mode and capture the loader's printed output. Outcomes that
 * depend on the platform loader fork on `platformLoader`, which is true only in Windows builds.
 */
#include "imaging/ImageLoad.h"

#include <gtest/gtest.h>

#include "foundation/switches.h"
#include "imagetest.h"
#include "imaging/ImageCodec.h"
#include "support/testsupport.h"

using namespace imagetest;

namespace {

#ifdef _WIN32
const bool platformLoader = true;
#else
const bool platformLoader = false;
#endif

std::string be32(uint32_t v)
{
  std::string s(4, 0);
  // Writes the value big-endian, so 0x01020304 becomes the bytes 01 02 03 04.
  for (int i = 0; i < 4; i++) s[i] = (char)(v >> (24 - 8 * i));
  return s;
}

// A small profile whose description (multi-localised Unicode) is the text.
std::string profileNamed(const std::string &text)
{
  std::string utf16;
  // Makes UTF-16 big-endian by putting a zero high byte before each char, which is right only for
  // ASCII text.
  for (char c : text) utf16 += std::string(1, '\0') + c;
  // The string starts at offset 28: 16 bytes of type, reserved, count and record size, then one
  // 12-byte record.
  std::string tag = "mluc" + be32(0) + be32(1) + be32(12) + "enUS" + be32((uint32_t)utf16.size()) + be32(28) + utf16;
  std::string profile(128, '\0');
  // One tag, "desc", at offset 144: the 128-byte header, then the 4-byte count and the 12-byte tag
  // entry.
  profile += be32(1) + "desc" + be32(144) + be32((uint32_t)tag.size()) + tag;
  // The profile's first four bytes must hold its total length, known only once the tag is
  // appended.
  profile.replace(0, 4, be32((uint32_t)profile.size()));
  return profile;
}

std::string jpegWithProfile(const std::string &jpeg, const std::string &profile)
{
  // The APP2 length counts its own 2 bytes, the 12-byte "ICC_PROFILE\0" and the 2 chunk bytes
  // (chunk 1 of 1), hence 16. The profile must stay under 65520 bytes for L to fit in two bytes.
  size_t L = 16 + profile.size();
  // The segment goes straight after the 2-byte start-of-image marker.
  return jpeg.substr(0, 2) + "\xFF\xE2" + (char)(L >> 8) + (char)L + std::string("ICC_PROFILE\0", 12) + (char)1 +
         (char)1 + profile + jpeg.substr(2);
}

struct TestMode {
  // The flag is reset on scope exit even when an ASSERT returns early.
  TestMode() { testMode = 1; }
  ~TestMode() { testMode = 0; }
};

struct Loaded {
  int rc;
  ImagePtr image;
  std::string said;
};

Loaded loadFile(const std::string &path, int useSRGB = 0)
{
  Loaded l;
  // Seeded with a non-null pointer so the nullptr checks catch a loader that leaves it untouched
  // on failure.
  Image *image = (Image *)&l;
  TestMode on;
  l.said = orbtest::captureOutput([&] { l.rc = loadImageFromFile(&image, path.c_str(), useSRGB, nullptr); });
  // Ownership of the result passes to the ImagePtr.
  l.image.reset(image);
  return l;
}

TEST(LoadImageFromFile, RoutesByExtensionAndProfile)
{
  // The folder's own dot must not lend "noext" an extension.
  std::string dir = orbtest::scratchDir("imaging_load.v1 0");
  // Smooth, so that single pels survive JPEG within a small tolerance.
  ImagePtr photo = imageOf(20, 12, [](uint32_t x, uint32_t y) { return (x * 12 << 16) | (y * 20 << 8) | 0x80; });
  uint32_t n;
  unsigned char *jpegBytes = getImageJPG(photo.get(), &n);
  std::string jpeg((const char *)jpegBytes, n);
  unsigned char *pngBytes = getImagePNG(photo.get(), &n);
  std::string png((const char *)pngBytes, n);
  struct File {
    const char *name;
    std::string bytes;
  } files[] = {
      {"plain.png", png},
      {"plain.JPG", jpeg},
      {"plain.jpeg", jpeg},
      {"srgb.jpg", jpegWithProfile(jpeg, profileNamed("sRGB IEC61966-2.1"))},
      {"other.jpg", jpegWithProfile(jpeg, profileNamed("Wide Gamut RGB"))},
      {"dot.", png},
      {"noext", png},
      {"fake.png", "not a picture at all"},
  };
  // Writes every file before any case runs; "missing.png" is never written.
  for (const File &f : files) ASSERT_TRUE(orbtest::writeFile(dir + "/" + f.name, f.bytes));

  // `said` must appear in the captured output and `notSaid` must not; `sRGB` is checked only when
  // `rc` is 0.
  struct Case {
    const char *name;
    int useSRGB;
    int rc;
    int sRGB;
    const char *said;
    const char *notSaid;
  } cases[] = {
      {"plain.png", 0, 0, 0, "uselib", "GDI"},
      {"plain.JPG", 0, 0, 0, "uselib", "GDI"},
      {"plain.jpeg", 0, 0, 0, "uselib", "GDI"},
      {"srgb.jpg", 0, 0, 1, "uselib", "GDI"},
      {"srgb.jpg", 1, 0, 1, "calling loadImageGDIFile", "xxx"},
      {"other.jpg", 0, 0, 0, "calling loadImageGDIFile", "xxx"},
      {"dot.", 0, IMAGE_EXTENSION, 0, "", "GDI"},
      {"noext", 0, IMAGE_EXTENSION, 0, "", "GDI"},
      {"missing.png", 0, IMAGE_NOFILE, 0, "", "GDI"},
      {"fake.png", 0, IMAGE_FORMAT, 0, "", "GDI"},
  };
  // Plain PNG and JPEG, and the sRGB-profile JPEG, stay on the "uselib" route. `useSRGB` or a
  // foreign profile sends a JPEG to the platform loader. Names with no usable extension fail
  // before any read, and "fake.png" fails on its contents despite its extension.
  for (const Case &c : cases) {
    Loaded l = loadFile(dir + "/" + c.name, c.useSRGB);
    EXPECT_EQ(l.rc, c.rc) << c.name << ": " << l.said;
    EXPECT_NE(l.said.find(c.said), std::string::npos) << c.name << ": " << l.said;
    EXPECT_EQ(l.said.find(c.notSaid), std::string::npos) << c.name << ": " << l.said;
    if (c.rc != 0) {
      EXPECT_EQ(l.image, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(l.image, nullptr) << c.name;
    EXPECT_EQ(l.image->width, 20u);
    EXPECT_EQ(l.image->height, 12u);
    EXPECT_EQ(l.image->sRGB, c.sRGB) << c.name;
    // Whichever route read it, the picture is the right way up.
    for (uint32_t at : {0u, 19u}) {
      // Samples (0,0) and (19,7), since 19 % 12 is 7, then compares the three low bytes, one
      // channel at a time, within 12.
      uint32_t got = pelOf(l.image.get(), at, at % 12), want = pelOf(photo.get(), at, at % 12);
      for (int shift = 0; shift <= 16; shift += 8)
        EXPECT_NEAR((int)((got >> shift) & 255), (int)((want >> shift) & 255), 12) << c.name;
    }
  }
  // The platform route failing (always, in the native build) sends a JPEG
  // with a foreign profile to our decoder anyway.
  if (!platformLoader) {
    // Off Windows this run fails on the platform route, falls back to the part-file decoder and
    // leaves `fileSize` at 0.
    Loaded l = loadFile(dir + "/other.jpg");
    EXPECT_NE(l.said.find("loadImageFromFile GDI read failed:"), std::string::npos) << l.said;
    EXPECT_NE(l.said.find("(trying loadImagePartFile anyway ...)"), std::string::npos) << l.said;
    EXPECT_EQ(l.image->fileSize, 0);
  } else {
    Loaded l = loadFile(dir + "/other.jpg");
    // On the platform route `fileSize` is the file's full byte length.
    EXPECT_EQ(l.image->fileSize, (int64_t)orbtest::readFile(dir + "/other.jpg").size());
  }
}

TEST(LoadImageFromFile, BitmapAndGifGoThroughThePlatformLoader)
{
  Loaded bmp = loadFile(orbtest::fixture("imaging/quads.bmp"));
  Loaded gif = loadFile(orbtest::fixture("imaging/halves.gif"));
  // Bitmaps always go to the platform loader.
  EXPECT_NE(bmp.said.find("calling loadImageGDIFile"), std::string::npos);
  if (!platformLoader) {
    // With no platform loader they fail outright, and no fallback is tried.
    EXPECT_EQ(bmp.rc, IMAGE_PLATFORM);
    EXPECT_EQ(gif.rc, IMAGE_PLATFORM);
    EXPECT_EQ(bmp.image, nullptr);
    EXPECT_NE(bmp.said.find("GDI read failed"), std::string::npos);
    EXPECT_EQ(bmp.said.find("trying"), std::string::npos);
    return;
  }
  ASSERT_EQ(bmp.rc, 0) << bmp.said;
  ASSERT_EQ(bmp.image->width, 16u);
  ASSERT_EQ(bmp.image->height, 16u);
  // Red top left, lime top right, blue bottom left, white bottom right; opaque.
  EXPECT_EQ(pelOf(bmp.image.get(), 2, 13), 0x00FF0000u);
  EXPECT_EQ(pelOf(bmp.image.get(), 13, 13), 0x0000FF00u);
  EXPECT_EQ(pelOf(bmp.image.get(), 2, 2), 0x000000FFu);
  EXPECT_EQ(pelOf(bmp.image.get(), 13, 2), 0x00FFFFFFu);
  // `fileSize` records the fixture's length on disk.
  EXPECT_EQ(bmp.image->fileSize, 822);
  ASSERT_EQ(gif.rc, 0) << gif.said;
  ASSERT_EQ(gif.image->width, 8u);
  ASSERT_EQ(gif.image->height, 6u);
  EXPECT_EQ(pelOf(gif.image.get(), 1, 0), 0x00FF0000u);
  EXPECT_EQ(pelOf(gif.image.get(), 6, 3), 0x000000FFu);
  // The transparent pel, top left, comes out white (GDI+ lays the picture on
  // white; Wine keeps its alpha as well, Windows makes it opaque).
  EXPECT_EQ(pelOf(gif.image.get(), 0, 5) & 0xFFFFFF, 0xFFFFFFu);
}

TEST(LoadImagePartFile, Failures)
{
  std::string dir = orbtest::scratchDir("imaging_part");
  ImagePtr photo = photoLike(9, 9);
  uint32_t n;
  unsigned char *png = getImagePNG(photo.get(), &n);
  std::string bytes((const char *)png, n);
  ASSERT_TRUE(orbtest::writeFile(dir + "/empty.png", ""));
  ASSERT_TRUE(orbtest::writeFile(dir + "/cut.png", bytes.substr(0, n / 2)));
  ASSERT_TRUE(orbtest::writeFile(dir + "/good.png", bytes));
  // A 261-character path needs at least one 'a' after the separator.
  if (dir.size() + 2 > 261)
    ORB_SKIP() << "the scratch folder's path (" << dir.size() << " characters) leaves no room for a 261-character name";
  // For a 40-character folder this adds 220 'a's: 40 + 1 + 220 = 261.
  std::string longName = dir + "/" + std::string(261 - dir.size() - 1, 'a');
  ASSERT_EQ(longName.size(), 261u);
  struct Case {
    std::string path;
    int rc;
    const char *said;
  } cases[] = {
      {dir + "/empty.png", IMAGE_OPEN, "loadImagePartFile bad file size for:"},
      {dir + "/none.png", IMAGE_OPEN, "loadImagePartFile could not open file"},
      {longName, IMAGE_LONGPATH, "loadImagePartFile name too long (261)"},
      {dir + "/cut.png", IMAGE_DECODE, "Bad PNG decode"},
      {dir + "/good.png", 0, ""},
  };
  for (const Case &c : cases) {
    // A failed load must leave the allocation counter where it was.
    uint64_t before = kqxmalloced();
    // Non-null seed, so a failure has to set it to nullptr.
    Image *image = (Image *)&cases;
    int rc;
    std::string said = orbtest::captureOutput([&] { rc = loadImagePartFile(&image, c.path.c_str(), nullptr); });
    EXPECT_EQ(rc, c.rc) << c.path;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    if (rc == 0) {
      ASSERT_NE(image, nullptr);
      // PNG is lossless, so all 9 × 9 × 4 = 324 pel bytes must match.
      EXPECT_EQ(memcmp(image->pels, photo->pels, 9 * 9 * 4), 0);
      freeImage(image);
    } else {
      EXPECT_EQ(image, nullptr);
      EXPECT_EQ(kqxmalloced(), before);
    }
  }
  // A failed open must not create the file.
  EXPECT_FALSE(orbtest::fileExists(dir + "/none.png"));
}

TEST(LoadImageR, MarkerResource)
{
  // Non-null seed, checked again after the failing lookup.
  Image *image = (Image *)&image;
  ASSERT_EQ(loadImageR(&image, "marker", nullptr), 0);
  ImagePtr marker(image);
  EXPECT_EQ(marker->width, 24u);
  EXPECT_EQ(marker->height, 24u);
  // The top byte is 255 for clear and 0 for opaque.
  EXPECT_EQ(pelOf(marker.get(), 0, 0) >> 24, 255u);  // clear corner
  EXPECT_EQ(pelOf(marker.get(), 12, 18) >> 24, 0u);  // opaque head
  // The resource is the committed picture, byte for byte.
  std::string file = orbtest::readFile(orbtest::nativePath(std::string(ORB_SOURCE_DIR) + "/src/resources/marker.png"));
  // A resource image keeps its source PNG bytes alongside the pels.
  ASSERT_NE(marker->pngBytes, nullptr);
  EXPECT_EQ(std::string((const char *)marker->pngBytes, (size_t)marker->pngLength), file);

  image = (Image *)&image;
  int rc;
  std::string said = orbtest::captureOutput([&] { rc = loadImageR(&image, "nosuchimage", nullptr); });
  // An unknown resource name is reported as a decode failure.
  EXPECT_EQ(rc, IMAGE_DECODE);
  EXPECT_EQ(image, nullptr);
  EXPECT_EQ(said, "loadImageR cannot find resource image nosuchimage\n");
}

}  // namespace
