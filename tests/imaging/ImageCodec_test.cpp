#include "imaging/ImageCodec.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <jpeglib.h>

#include "foundation/File.h"
#include "foundation/String.h"
#include "foundation/memory.h"
#include "imagetest.h"
#include "support/testsupport.h"

using namespace imagetest;

namespace {

std::string packedOf(Image *image, int packType)
{
  uint32_t n = 0;
  unsigned char *bytes = getImagePacked(image, &n, packType);
  return bytes ? std::string((const char *)bytes, n) : std::string();
}

// Decodes bytes (copied into an allocator block); NULL with *rc on failure.
ImagePtr decode(const std::string &bytes, int *rc, double *progress = nullptr)
{
  unsigned char *block = allocatorCopy(bytes);
  return ImagePtr(makeImageFromPacked(nullptr, rc, block, bytes.size(), progress));
}

// The allocator's memory status comes from a pretend machine with a fixed
// amount of free memory while this lives.
struct PretendFreeMemory {
  static uint64_t bytes;
  static uint64_t report(void) { return bytes; }
  explicit PretendFreeMemory(uint64_t free)
  {
    bytes = free;
    setMemoryStatusSource(report);
  }
  ~PretendFreeMemory() { setMemoryStatusSource(NULL); }
};
uint64_t PretendFreeMemory::bytes;

std::string fixtureBytes(const std::string &name)
{
  return orbtest::readFile(orbtest::fixture("imaging/" + name));
}

// The frame header's sides of a baseline (SOF0) or progressive (SOF2) JPEG
// rewritten (for headers that lie).
std::string withJpegSides(std::string jpeg, uint32_t w, uint32_t h)
{
  size_t at = jpeg.find("\xFF\xC0", 2);
  if (at == std::string::npos) at = jpeg.find("\xFF\xC2", 2);
  if (at == std::string::npos) return jpeg;
  jpeg[at + 5] = (char)(h >> 8);
  jpeg[at + 6] = (char)h;
  jpeg[at + 7] = (char)(w >> 8);
  jpeg[at + 8] = (char)w;
  return jpeg;
}

TEST(PackType, Signatures)
{
  ImagePtr image = photoLike(4, 3);
  std::string png = packedOf(image.get(), PACK_PNG), jpg = packedOf(image.get(), PACK_JPG);
  std::string pngOtherFirst = png;
  pngOtherFirst[0] = 'x';
  struct Case {
    std::string bytes;
    int type;
  } cases[] = {
      {png, PACK_PNG}, {pngOtherFirst, PACK_PNG}, {png.substr(0, 10), PACK_PNG}, {png.substr(0, 9), 0},
      {jpg, PACK_JPG}, {jpg.substr(0, 9), 0},     {std::string(20, 'a'), 0},       {"", 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(getImagePackType((const unsigned char *)c.bytes.data(), c.bytes.size()), c.type) << c.bytes.size();
  int rc;
  EXPECT_EQ(decode(png.substr(0, 9), &rc), nullptr);
  EXPECT_EQ(rc, IMAGE_FORMAT);
  EXPECT_EQ(decode(std::string(64, 'z'), &rc), nullptr);
  EXPECT_EQ(rc, IMAGE_FORMAT);
}

TEST(PNGCodec, RoundTripIsExactIncludingTransparency)
{
  ImagePtr image = imageOf(7, 5, [](uint32_t x, uint32_t y) {
    uint32_t t = (x * 37 + y * 11) % 256;
    return (t << 24) | ((x * 30) << 16) | ((y * 50) << 8) | ((x * y * 7) & 255);
  });
  putPel(image.get(), 0, 0, 0x00000000);  // opaque black: alpha 255
  putPel(image.get(), 1, 0, 0xFF123456);  // fully clear
  std::string png = packedOf(image.get(), PACK_PNG);
  ASSERT_FALSE(png.empty());
  int rc;
  ImagePtr back = decode(png, &rc);
  ASSERT_NE(back, nullptr) << rc;
  ASSERT_EQ(back->width, 7u);
  ASSERT_EQ(back->height, 5u);
  EXPECT_EQ(memcmp(back->pels, image->pels, 7 * 5 * 4), 0);
  // The decoded picture holds exactly the bytes it came from.
  ASSERT_NE(back->pngBytes, nullptr);
  EXPECT_EQ(std::string((const char *)back->pngBytes, (size_t)back->pngLength), png);
}

TEST(PNGCodec, HeaderAnnouncingTooLargeAPictureIsRefusedBeforeDecoding)
{
  ImagePtr image = photoLike(2, 2);
  std::string png = packedOf(image.get(), PACK_PNG);
  struct Case {
    uint32_t w, h;
  } cases[] = {{8388609, 1}, {1, 8388609}, {8388608, 8388608}, {0x7FFFFFFF, 0x7FFFFFFF}};
  for (const Case &c : cases) {
    std::string bomb = png;
    for (int i = 0; i < 4; i++) {
      bomb[16 + i] = (char)(c.w >> (24 - 8 * i));
      bomb[20 + i] = (char)(c.h >> (24 - 8 * i));
    }
    // A header whose checksum is right, so that only the size can refuse it.
    unsigned crc = 0xFFFFFFFFu;
    for (size_t i = 12; i < 29; i++) {
      crc ^= (unsigned char)bomb[i];
      for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    crc ^= 0xFFFFFFFFu;
    for (int i = 0; i < 4; i++) bomb[29 + i] = (char)(crc >> (24 - 8 * i));
    uint64_t before = kqxmalloced();
    int rc;
    ImagePtr out;
    orbtest::captureOutput([&] { out = decode(bomb, &rc); });
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(rc, IMAGE_SIZE) << c.w << "x" << c.h;
    EXPECT_EQ(kqxmalloced(), before);
  }
}

TEST(PNGCodec, CorruptAndTruncatedFilesGiveTheDecodeError)
{
  ImagePtr image = photoLike(16, 16);
  std::string png = packedOf(image.get(), PACK_PNG);
  std::string flipped = png;
  flipped[png.size() / 2] ^= 0x55;
  for (const std::string &bad : {png.substr(0, png.size() / 2), png.substr(0, 40), flipped}) {
    uint64_t before = kqxmalloced();
    int rc;
    ImagePtr out;
    std::string said = orbtest::captureOutput([&] { out = decode(bad, &rc); });
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(rc, IMAGE_DECODE);
    EXPECT_NE(said.find("Bad PNG decode, rc="), std::string::npos) << said;
    EXPECT_EQ(kqxmalloced(), before);
  }
}

TEST(JPEGCodec, EncodeOnceAndKeepTheBytesUntilPelsChange)
{
  ImagePtr image = photoLike(33, 17);
  uint32_t n1 = 0, n2 = 0;
  unsigned char *first = getImageJPG(image.get(), &n1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(getImageJPG(image.get(), &n2), first);
  EXPECT_EQ(n1, n2);
  std::string jpeg((const char *)first, n1);

  // A decoded JPEG gives back the very bytes it came from, with no encoding.
  int rc;
  ImagePtr decoded = decode(jpeg, &rc);
  ASSERT_NE(decoded, nullptr);
  uint32_t n3 = 0;
  unsigned char *again = getImagePacked(decoded.get(), &n3, PACK_ANY);
  EXPECT_EQ(again, decoded->jpegBytes);
  EXPECT_EQ(std::string((const char *)again, n3), jpeg);
  drawImageLine(decoded.get(), 0, 0, 5, 5, 0);
  EXPECT_EQ(decoded->jpegBytes, nullptr);
  std::string fresh = packedOf(decoded.get(), PACK_ANY);
  EXPECT_FALSE(fresh.empty());
  EXPECT_NE(fresh, jpeg);
}

TEST(JPEGCodec, DecodedPNGKeepsItsBytesBesideANewJPEG)
{
  ImagePtr image = photoLike(9, 9);
  std::string png = packedOf(image.get(), PACK_PNG);
  int rc;
  ImagePtr decoded = decode(png, &rc);
  ASSERT_NE(decoded, nullptr);
  EXPECT_FALSE(packedOf(decoded.get(), PACK_JPG).empty());
  EXPECT_NE(decoded->pngBytes, nullptr);
  EXPECT_EQ(packedOf(decoded.get(), PACK_ANY), png);
  uint32_t n = 0;
  String *hex = getImagePackedHex(decoded.get(), &n);
  ASSERT_NE(hex, nullptr);
  EXPECT_EQ(n, png.size() * 2);
  EXPECT_EQ(strncmp(hex->text, "89504E47", 8), 0);
  freeString(hex);
  EXPECT_EQ(getImagePacked(decoded.get(), &n, 4), nullptr);
  EXPECT_EQ(n, 0u);
}

TEST(JPEGCodec, RowsComeBottomUpAndOpaque)
{
  // Top half white, bottom half black: after decoding row 0 is black.
  ImagePtr image = imageOf(16, 16, [](uint32_t, uint32_t y) { return y >= 8 ? 0x80FFFFFFu : 0x80000000u; });
  std::string jpeg = packedOf(image.get(), PACK_JPG);
  int rc;
  double progress = -1;
  ImagePtr back = decode(jpeg, &rc, &progress);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(progress, 1.0);
  EXPECT_LT(pelOf(back.get(), 3, 1) & 0xFFFFFF, 0x080808u);
  EXPECT_GT(pelOf(back.get(), 3, 14) & 0xFF, 0xF0u);
  for (uint32_t y = 0; y < 16; y++)
    for (uint32_t x = 0; x < 16; x++) ASSERT_EQ(pelOf(back.get(), x, y) >> 24, 0u);
  // One row: the progress ends at 1 without dividing by zero on the way.
  ImagePtr row = photoLike(40, 1);
  progress = -1;
  ImagePtr rowBack = decode(packedOf(row.get(), PACK_JPG), &rc, &progress);
  ASSERT_NE(rowBack, nullptr);
  EXPECT_EQ(progress, 1.0);
}

TEST(JPEGCodec, GreyAndCMYKPicturesGiveTheirColours)
{
  struct Quadrant {
    uint32_t x, y, rgb;
  } quads[] = {{2, 12, 0xFF0000}, {12, 12, 0x00FF00}, {2, 2, 0x0000FF}, {12, 2, 0xFFFFFF}};
  int rc;
  ImagePtr cmyk = decode(fixtureBytes("cmyk.jpg"), &rc);
  ASSERT_NE(cmyk, nullptr) << rc;
  for (const Quadrant &q : quads) {
    uint32_t got = pelOf(cmyk.get(), q.x, q.y);
    for (int shift = 0; shift <= 16; shift += 8)
      EXPECT_NEAR((int)((got >> shift) & 255), (int)((q.rgb >> shift) & 255), 12) << q.x << "," << q.y;
    EXPECT_EQ(got >> 24, 0u);
  }
  ImagePtr grey = decode(fixtureBytes("grey.jpg"), &rc);
  ASSERT_NE(grey, nullptr) << rc;
  for (uint32_t y = 0; y < 16; y++)
    for (uint32_t x = 0; x < 16; x++) {
      uint32_t p = pelOf(grey.get(), x, y);
      ASSERT_EQ((p >> 16) & 255, p & 255);
      ASSERT_EQ((p >> 8) & 255, p & 255);
    }
  EXPECT_GT(pelOf(grey.get(), 12, 2) & 255, 0xF0u);  // white stays white
  EXPECT_LT(pelOf(grey.get(), 2, 2) & 255, 0x30u);   // blue is dark
}

TEST(JPEGCodec, LargestSideDecodesAndLargerHeadersAreRefused)
{
  ImagePtr wide = photoLike(65500, 1);
  std::string jpeg = packedOf(wide.get(), PACK_JPG);
  ASSERT_FALSE(jpeg.empty());
  int rc;
  ImagePtr back = decode(jpeg, &rc);
  ASSERT_NE(back, nullptr) << rc;
  EXPECT_EQ(back->width, 65500u);
  // libjpeg-turbo stops at 65,500 pels a side, so a header of 65,501 or
  // 65,535 is a library error; no larger side can be written in a JPEG.
  for (uint32_t w : {65501u, 65535u}) {
    uint64_t before = kqxmalloced();
    ImagePtr out;
    std::string said = orbtest::captureOutput([&] { out = decode(withJpegSides(jpeg, w, 1), &rc); });
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(rc, IMAGE_DECODE) << w;
    EXPECT_NE(said.find("JPG decode failed in library"), std::string::npos);
    EXPECT_EQ(kqxmalloced(), before);
  }
  // A tiny file announcing 65,500 squared pels, on a machine with just too
  // little free memory for the picture: refused before anything is allocated.
  uint64_t bomb = 65500ull * 65500 * 4;
  uint64_t enough = (bomb * 10 + 8) / 9;  // the least free memory whose nine tenths hold it
  PretendFreeMemory tooLittle(enough - 1);
  uint64_t before = kqxmalloced();
  ImagePtr out;
  orbtest::captureOutput([&] { out = decode(withJpegSides(jpeg, 65500, 65500), &rc); });
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(rc, IMAGE_SIZE);
  EXPECT_EQ(kqxmalloced(), before);
}

// The picture check on its own, at the rule's edge: a request equal to nine
// tenths of the free memory is granted, one byte less of free memory refuses
// it. The 32-bit build refuses 4 GiB and more whatever the memory.
TEST(JPEGCodec, PictureCheckFollowsTheMemoryRule)
{
  uint64_t bomb = 65500ull * 65500 * 4;
  uint64_t enough = (bomb * 10 + 8) / 9;
  {
    PretendFreeMemory machine(enough);
    EXPECT_EQ(checkImageSize(65500, 65500), sizeof(void *) == 4 ? IMAGE_SIZE : IMAGE_OK);
  }
  {
    PretendFreeMemory machine(enough - 1);
    EXPECT_EQ(checkImageSize(65500, 65500), IMAGE_SIZE);
  }
  {
    PretendFreeMemory machine(0);  // small pictures are left to their own allocation
    EXPECT_EQ(checkImageSize(4096, 4096), IMAGE_OK);
  }
}

// A progressive file keeps every coefficient plane while it decodes. The
// fixture (16 x 16, 4:2:0, 546 bytes) announcing 12000 x 12000 needs 576 MB
// of pels and 432 MB of planes: with 1 GiB free the pels alone would fit nine
// tenths of it, the two together do not.
TEST(JPEGCodec, ProgressiveFilesCountTheDecodersPlanes)
{
  std::string progressive = fixtureBytes("progressive.jpg");
  ASSERT_FALSE(progressive.empty());
  int rc;
  ImagePtr small = decode(progressive, &rc);
  ASSERT_NE(small, nullptr) << rc;
  EXPECT_EQ(small->width, 16u);
  PretendFreeMemory machine((uint64_t)1 << 30);
  uint64_t before = kqxmalloced();
  ImagePtr out;
  std::string said = orbtest::captureOutput([&] { out = decode(withJpegSides(progressive, 12000, 12000), &rc); });
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(rc, IMAGE_SIZE);
  EXPECT_NE(said.find("JPG source image is too big (x=12000 y=12000 pels, x*y=961 MB)"), std::string::npos) << said;
  EXPECT_EQ(kqxmalloced(), before);
  // A progressive picture that fits with its planes is decoded (the data
  // runs short, so the library fills the rest).
  orbtest::captureOutput([&] { out = decode(withJpegSides(progressive, 2000, 1000), &rc); });
  ASSERT_NE(out, nullptr) << rc;
  EXPECT_EQ(out->width, 2000u);
  EXPECT_EQ(out->height, 1000u);
}

TEST(JPEGCodec, TruncatedAndCorruptFilesNeverCrash)
{
  ImagePtr image = photoLike(64, 48);
  std::string jpeg = packedOf(image.get(), PACK_JPG);
  // A file cut inside its scan is still a picture (the library warns and
  // fills the rest); one cut inside its header is the decode error.
  int rc;
  ImagePtr half;
  orbtest::captureOutput([&] { half = decode(jpeg.substr(0, jpeg.size() * 2 / 3), &rc); });
  ASSERT_NE(half, nullptr) << rc;
  EXPECT_EQ(half->width, 64u);
  for (size_t cut : {(size_t)12, (size_t)100, (size_t)200}) {
    uint64_t before = kqxmalloced();
    ImagePtr out;
    std::string said = orbtest::captureOutput([&] { out = decode(jpeg.substr(0, cut), &rc); });
    EXPECT_EQ(out, nullptr) << cut;
    EXPECT_EQ(rc, IMAGE_DECODE) << cut;
    EXPECT_EQ(kqxmalloced(), before);
  }
  uint32_t state = 3;
  for (int n = 0; n < 200; n++) {
    std::string bad = jpeg;
    for (int k = 0; k < 4; k++) {
      state = state * 1103515245u + 12345u;
      bad[2 + (state >> 8) % (bad.size() - 2)] = (char)(state >> 24);
    }
    uint64_t before = kqxmalloced();
    ImagePtr out;
    orbtest::captureOutput([&] { out = decode(bad, &rc); });
    if (out) {
      EXPECT_EQ(rc, 0);
      out.reset();
    }
    EXPECT_EQ(kqxmalloced(), before);
  }
}

// A progressive JPEG of the picture, made by the library itself.
std::string progressiveJpeg(Image *image)
{
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char *out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = image->width;
  cinfo.image_height = image->height;
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_XRGB;
  jpeg_set_defaults(&cinfo);
  jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = image->pels + (uint64_t)(image->height - 1 - cinfo.next_scanline) * image->width * 4;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string bytes((const char *)out, size);
  free(out);
  return bytes;
}

// Decoding over a reused buffer gives the pels a fresh decode gives, for
// every kind of JPEG the decoder takes; a picture of another size or a
// broken file never writes past the buffer or leaks.
TEST(JPEGCodec, DecodingIntoAReusedBufferGivesTheSamePels)
{
  ImagePtr photo = photoLike(64, 48);
  struct Case {
    const char *name;
    std::string bytes;
  } cases[] = {{"baseline", packedOf(photo.get(), PACK_JPG)},
               {"progressive", progressiveJpeg(photo.get())},
               {"grey", fixtureBytes("grey.jpg")},
               {"cmyk", fixtureBytes("cmyk.jpg")}};
  for (const Case &k : cases) {
    int rc;
    ImagePtr fresh = decode(k.bytes, &rc);
    ASSERT_NE(fresh, nullptr) << k.name;
    ImagePtr reused = imageOf(fresh->width, fresh->height, [](uint32_t x, uint32_t y) { return 0x80123456u + x * 7 + y; });
    ASSERT_FALSE(packedOf(reused.get(), PACK_JPG).empty());  // a held form of the old pels
    ASSERT_EQ(decodeJPGInto(reused.get(), (const unsigned char *)k.bytes.data(), k.bytes.size()), IMAGE_OK) << k.name;
    EXPECT_EQ(memcmp(reused->pels, fresh->pels, getImagePelBytes(fresh->width, fresh->height)), 0) << k.name;
    EXPECT_EQ(reused->jpegBytes, nullptr) << k.name;
  }

  std::string jpeg = cases[0].bytes;
  ImagePtr other = imageOf(64, 49, [](uint32_t, uint32_t) { return 0x00ABCDEFu; });
  ImagePtr same = imageOf(64, 48, [](uint32_t, uint32_t) { return 0u; });
  uint64_t before = kqxmalloced();
  EXPECT_EQ(decodeJPGInto(other.get(), (const unsigned char *)jpeg.data(), jpeg.size()), IMAGE_SIZE);
  for (uint32_t y = 0; y < 49; y++)
    for (uint32_t x = 0; x < 64; x++) ASSERT_EQ(pelOf(other.get(), x, y), 0x00ABCDEFu);
  int rc = 0;
  orbtest::captureOutput([&] { rc = decodeJPGInto(same.get(), (const unsigned char *)jpeg.data(), 100); });
  EXPECT_EQ(rc, IMAGE_DECODE);
  EXPECT_EQ(same->width, 64u);
  EXPECT_NE(same->pels, nullptr);
  EXPECT_EQ(kqxmalloced(), before);
  ImagePtr empty = newImage(0, 0);
  EXPECT_EQ(decodeJPGInto(empty.get(), (const unsigned char *)jpeg.data(), jpeg.size()), IMAGE_BADARG);
  EXPECT_EQ(decodeJPGInto(nullptr, (const unsigned char *)jpeg.data(), jpeg.size()), IMAGE_BADARG);
  EXPECT_EQ(decodeJPGInto(same.get(), nullptr, 10), IMAGE_BADARG);
}

TEST(JPEGCodec, EndlesslyRepeatedScansAreRefused)
{
  ImagePtr image = photoLike(64, 64);
  std::string jpeg = progressiveJpeg(image.get());
  size_t last = jpeg.rfind("\xFF\xDA");
  ASSERT_NE(last, std::string::npos);
  std::string scan = jpeg.substr(last, jpeg.size() - 2 - last);
  // A few repeats are only warnings; thousands would each cost a pass over
  // the whole picture (minutes for a large one) and are refused.
  struct Case {
    int repeats, rc;
  } cases[] = {{0, 0}, {20, 0}, {1500, IMAGE_DECODE}};
  for (const Case &c : cases) {
    std::string bytes = jpeg.substr(0, jpeg.size() - 2);
    for (int i = 0; i < c.repeats; i++) bytes += scan;
    bytes += "\xFF\xD9";
    int rc;
    ImagePtr out;
    std::string said = orbtest::captureOutput([&] { out = decode(bytes, &rc); });
    EXPECT_EQ(rc, c.rc) << c.repeats;
    if (c.rc) {
      EXPECT_NE(said.find("JPG has more than 1000 scans"), std::string::npos) << said;
    } else {
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(out->width, 64u);
    }
  }
}

TEST(JPEGCodec, FailedDecodeLeavesTheBytesWithTheCaller)
{
  Image empty{};
  empty.format = 1;
  empty.bytesPerPel = 4;
  std::string junk = "\xFF\xD8\xFF\xE0 not really a JPEG at all";
  unsigned char *block = allocatorCopy(junk);
  int rc;
  orbtest::captureOutput([&] { rc = initImageFromPacked(&empty, block, junk.size(), nullptr); });
  EXPECT_EQ(rc, IMAGE_DECODE);
  EXPECT_EQ(empty.jpegBytes, nullptr);
  EXPECT_EQ(empty.pels, nullptr);
  kqxfree(block);
  ImagePtr full = photoLike(2, 2);
  EXPECT_EQ(initImageFromPacked(full.get(), (unsigned char *)"0123456789", 10, nullptr), IMAGE_BADARG);
  EXPECT_EQ(initImageFromPacked(nullptr, (unsigned char *)"0123456789", 10, nullptr), IMAGE_BADARG);
}

TEST(HexText, Cases)
{
  ImagePtr image = photoLike(5, 4);
  std::string png = packedOf(image.get(), PACK_PNG);
  String *hex = getImagePackedHex(image.get(), nullptr);
  ASSERT_NE(hex, nullptr);
  std::string lower = hex->text;
  for (char &c : lower) c = (char)tolower(c);
  struct Case {
    std::string text;
    int rc;
  } cases[] = {
      {"A", IMAGE_BADARG},          {"ABC", IMAGE_BADARG},      {"0G", IMAGE_BADHEX},
      {"89 0", IMAGE_BADHEX},       {"0x", IMAGE_BADHEX},       {"00112233445566778899", IMAGE_NOIMAGE},
      {"", IMAGE_NOIMAGE},          {hex->text, IMAGE_OK},      {lower, IMAGE_OK},
      {std::string(hex->text) + "Z", IMAGE_BADARG},
  };
  freeString(hex);
  for (const Case &c : cases) {
    String *text = makeStringc(c.text.c_str());
    Image *out = (Image *)&cases;  // a failure leaves the out image as it was
    uint64_t before = kqxmalloced();
    int rc;
    orbtest::captureOutput([&] { rc = loadImageHS(&out, text, "XML_Image_tag", nullptr); });
    EXPECT_EQ(rc, c.rc) << c.text.substr(0, 20);
    if (rc == IMAGE_OK) {
      ASSERT_NE(out, (Image *)&cases);
      EXPECT_EQ(memcmp(out->pels, image->pels, 5 * 4 * 4), 0);
      EXPECT_EQ(std::string((const char *)out->pngBytes, (size_t)out->pngLength), png);
      freeImage(out);
    } else {
      EXPECT_EQ(out, (Image *)&cases);
      EXPECT_EQ(kqxmalloced(), before);
    }
    freeString(text);
  }
  String *bad = makeStringc("0Z");
  Image *out = nullptr;
  std::string said = orbtest::captureOutput([&] { loadImageHS(&out, bad, "XML_Image_tag", nullptr); });
  EXPECT_EQ(said, "loadImageHS bad hexadecimal character in '0Z' from 'XML_Image_tag'\n");
  freeString(bad);
  ImagePtr plain = photoLike(2, 2);
  std::string none = orbtest::captureOutput([&] { EXPECT_EQ(getImagePackedHex(plain.get(), nullptr), nullptr); });
  EXPECT_NE(none.find("no packed image available"), std::string::npos);
}

TEST(WriteImageFile, ExtensionsPackTypesAndWholeFiles)
{
  std::string dir = orbtest::scratchDir("imaging_write");
  ImagePtr image = photoLike(12, 10);
  struct Case {
    int pack;
    const char *name;
    int rc;
  } cases[] = {
      {PACK_JPG, "a.png", IMAGE_EXTENSION}, {PACK_PNG, "a.jpg", IMAGE_EXTENSION}, {PACK_PNG, "a", IMAGE_EXTENSION},
      {PACK_ANY, "a.png", IMAGE_PACKTYPE},  {7, "a.jpg", IMAGE_PACKTYPE},         {PACK_PNG, "b.PNG", 0},
      {PACK_JPG, "c.JPEG", 0},              {PACK_JPG, "d.jpg", 0},
  };
  for (const Case &c : cases) {
    std::string path = dir + "/" + c.name;
    int rc;
    orbtest::captureOutput([&] { rc = writeImageFile(image.get(), c.pack, path.c_str()); });
    EXPECT_EQ(rc, c.rc) << c.name;
    EXPECT_EQ(orbtest::fileExists(path), c.rc == 0) << c.name;
    if (c.rc == 0) {
      EXPECT_EQ(orbtest::readFile(path), packedOf(image.get(), c.pack)) << c.name;
    }
  }
  // A write that fails part way leaves the old file whole.
  std::string path = dir + "/b.PNG";
  std::string old = orbtest::readFile(path);
  ImagePtr other = photoLike(40, 40, 9);
  setFileDiskRoom(10);
  int rc;
  orbtest::captureOutput([&] { rc = writeImageFile(other.get(), PACK_PNG, path.c_str()); });
  setFileDiskRoom(-1);
  EXPECT_NE(rc, 0);
  EXPECT_EQ(orbtest::readFile(path), old);
  EXPECT_FALSE(orbtest::fileExists(path + ".orbtmp"));
}

#ifndef _WIN32
// The oracles of the native build: djpeg decodes the same file with the same
// library, and our pels must equal its output exactly.
void expectEqualsDjpeg(const std::string &jpegPath, const char *label)
{
  bool ok = false;
  std::string pnm = runCommand("djpeg -pnm '" + jpegPath + "' 2>/dev/null", &ok);
  ASSERT_TRUE(ok) << label;
  uint32_t w, h;
  std::vector<unsigned char> rgb;
  ASSERT_TRUE(parsePNM(pnm, &w, &h, &rgb)) << label;
  int rc;
  ImagePtr ours = decode(orbtest::readFile(jpegPath), &rc);
  ASSERT_NE(ours, nullptr) << label << " rc=" << rc;
  ASSERT_EQ(ours->width, w);
  ASSERT_EQ(ours->height, h);
  for (uint32_t row = 0; row < h; row++)
    for (uint32_t x = 0; x < w; x++) {
      const unsigned char *want = &rgb[((size_t)row * w + x) * 3];
      uint32_t got = pelOf(ours.get(), x, h - 1 - row);
      ASSERT_EQ(got, ((uint32_t)want[0] << 16) | ((uint32_t)want[1] << 8) | want[2])
          << label << " at " << x << "," << row << " from the top";
    }
}

TEST(JPEGOracle, DecodingEqualsDjpeg)
{
  std::string dir = orbtest::scratchDir("imaging_djpeg");
  ImagePtr image = photoLike(123, 77);
  std::string ppm = dir + "/src.ppm";
  std::string header = "P6\n123 77\n255\n", body;
  for (int row = 76; row >= 0; row--)
    for (uint32_t x = 0; x < 123; x++) {
      uint32_t p = pelOf(image.get(), x, (uint32_t)row);
      body += (char)(p >> 16);
      body += (char)(p >> 8);
      body += (char)p;
    }
  ASSERT_TRUE(orbtest::writeFile(ppm, header + body));
  const char *variants[][2] = {
      {"baseline", "-quality 85"},
      {"progressive", "-quality 75 -progressive"},
      {"grey", "-quality 90 -grayscale"},
      {"h1v1", "-quality 95 -sample 1x1"},
      {"restart", "-quality 80 -restart 2 -optimize"},
  };
  for (auto &v : variants) {
    std::string out = dir + "/" + v[0] + ".jpg";
    bool ok;
    runCommand(std::string("cjpeg ") + v[1] + " -outfile '" + out + "' '" + ppm + "'", &ok);
    ASSERT_TRUE(ok) << v[0];
    expectEqualsDjpeg(out, v[0]);
  }
  ASSERT_TRUE(orbtest::writeFile(dir + "/ours.jpg", packedOf(image.get(), PACK_JPG)));
  expectEqualsDjpeg(dir + "/ours.jpg", "ours");
  expectEqualsDjpeg(orbtest::fixture("imaging/grey.jpg"), "grey fixture");
  // Our encoder passes the pels in place; it must write what the library
  // writes from an RGB buffer at quality 90, baseline: cjpeg's bytes.
  bool ok;
  std::string cj = runCommand("cjpeg -quality 90 -baseline '" + ppm + "'", &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(packedOf(image.get(), PACK_JPG), cj);
}

TEST(JPEGOracle, CMYKMatchesImageMagick)
{
  bool ok;
  std::string pnm = runCommand("convert '" + orbtest::fixture("imaging/cmyk.jpg") + "' -colorspace sRGB ppm:-", &ok);
  ASSERT_TRUE(ok);
  uint32_t w, h;
  std::vector<unsigned char> rgb;
  ASSERT_TRUE(parsePNM(pnm, &w, &h, &rgb));
  int rc;
  ImagePtr ours = decode(fixtureBytes("cmyk.jpg"), &rc);
  ASSERT_NE(ours, nullptr);
  for (uint32_t row = 0; row < h; row++)
    for (uint32_t x = 0; x < w; x++) {
      uint32_t got = pelOf(ours.get(), x, h - 1 - row);
      for (int c = 0; c < 3; c++)
        EXPECT_NEAR((int)((got >> (16 - 8 * c)) & 255), rgb[((size_t)row * w + x) * 3 + c], 2) << x << "," << row;
    }
}

TEST(JPEGOracle, EncodedJPEGReadsBackWithIdentify)
{
  std::string dir = orbtest::scratchDir("imaging_identify");
  ImagePtr image = photoLike(301, 199);
  std::string path = dir + "/q90.jpg";
  ASSERT_EQ(writeImageFile(image.get(), PACK_JPG, path.c_str()), 0);
  bool ok;
  std::string info = runCommand("identify -verbose '" + path + "'", &ok);
  ASSERT_TRUE(ok);
  for (const char *want : {"Geometry: 301x199+0+0", "Colorspace: sRGB", "Depth: 8-bit", "Quality: 90",
                           "Interlace: None", "Compression: JPEG", "jpeg:colorspace: 2",
                           "jpeg:sampling-factor: 2x2,1x1,1x1"})
    EXPECT_NE(info.find(want), std::string::npos) << want;
  // Baseline: the first frame marker is SOF0.
  std::string bytes = orbtest::readFile(path);
  EXPECT_NE(bytes.find("\xFF\xC0"), std::string::npos);
  EXPECT_EQ(bytes.find("\xFF\xC2"), std::string::npos);
}
#endif

}  // namespace
