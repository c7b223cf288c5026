/*
 * Builds ICC profiles and JPEGs that carry them, then checks that the profile reader reassembles
 * APP2 "ICC_PROFILE" segments, refuses broken or hostile ones and reports sRGB only for version 4
 * Unicode descriptions. Helpers create big-endian words, rewrite a real profile's "desc" tag as an
 * "mluc" tag, and split a profile into numbered segments inserted right after the JPEG start
 * marker. fromBytes captures what the reader prints, so cases can match its diagnostics. Several
 * cases check kqxmalloced before and after a failure to show that nothing stays allocated.
 */
#include "imaging/ICCL.h"

#include <gtest/gtest.h>

#include "imagetest.h"
#include "imaging/ImageCodec.h"
#include "support/testsupport.h"

using namespace imagetest;

namespace {

// Real profiles are read from this system folder; tests that need them skip when sRGB.icc is
// absent.
const std::string iccFolder = "/usr/share/color/icc/";

// Most significant byte first, as ICC and JPEG store numbers: be32(0x00000130) gives the bytes 00
// 00 01 30.
std::string be32(uint32_t v)
{
  std::string s(4, 0);
  for (int i = 0; i < 4; i++) s[i] = (char)(v >> (24 - 8 * i));
  return s;
}

uint32_t readBe32(const std::string &s, size_t at)
{
  // The unsigned char casts stop bytes of 0x80 and above from sign-extending into the upper bits.
  return ((uint32_t)(unsigned char)s[at] << 24) | ((uint32_t)(unsigned char)s[at + 1] << 16) |
         ((uint32_t)(unsigned char)s[at + 2] << 8) | (unsigned char)s[at + 3];
}

// A profile whose "desc" tag is replaced by a multi-localised Unicode one
// (as version 4 profiles have) holding the given text.
std::string withMlucDescription(std::string profile, const std::string &text)
{
  // Each character becomes a zero byte followed by itself, which is big-endian UTF-16 only for
  // characters below 256.
  std::string utf16;
  for (char c : text) {
    utf16 += '\0';
    utf16 += c;
  }
  // Tag layout: type, reserved word, one record, record size 12, language, text length in bytes,
  // then text offset 28, which is the 16-byte tag header plus the 12-byte record, so the text
  // follows the record directly.
  std::string tag = "mluc" + be32(0) + be32(1) + be32(12) + "enUS" + be32((uint32_t)utf16.size()) + be32(28) + utf16;
  while (profile.size() % 4) profile += '\0';
  // Padding to a multiple of 4 keeps the new tag's offset word-aligned.
  uint32_t offset = (uint32_t)profile.size();
  profile += tag;
  // The tag count is at byte 128 and each 12-byte entry (signature, offset, size) follows from
  // byte 132.
  uint32_t count = readBe32(profile, 128);
  for (uint32_t i = 0; i < count; i++) {
    size_t entry = 132 + 12 * i;
    if (profile.compare(entry, 4, "desc") == 0) profile.replace(entry + 4, 8, be32(offset) + be32((uint32_t)tag.size()));
  }
  // The header's size field must match the longer profile, or length checks would reject it.
  profile.replace(0, 4, be32((uint32_t)profile.size()));
  profile[8] = 4;  // version 4
  return profile;
}

// The profile split into APP2 segments of at most chunk bytes, placed right
// after the JPEG's start marker; order lists the sequence numbers to write.
std::string embedProfile(const std::string &jpeg, const std::string &profile, size_t chunk,
                         std::vector<int> order = {}, int extraLength = 0)
{
  std::vector<std::string> pieces;
  for (size_t at = 0; at < profile.size(); at += chunk) pieces.push_back(profile.substr(at, chunk));
  if (order.empty())
    for (size_t i = 0; i < pieces.size(); i++) order.push_back((int)i + 1);
  std::string segments;
  for (int seq : order) {
    // Sequence numbers in order must lie between 1 and the number of pieces; a listed number may
    // be left out to make a missing segment.
    const std::string &piece = pieces[seq - 1];
    // The length counts its own 2 bytes, the 12-byte identifier and the sequence and count bytes
    // (16 in all) plus the data; extraLength overstates it to make a mismatched segment.
    size_t L = 16 + piece.size() + extraLength;
    segments += std::string("\xFF\xE2", 2) + (char)(L >> 8) + (char)L + std::string("ICC_PROFILE\0", 12) + (char)seq +
                (char)pieces.size() + piece;
  }
  // Segments go after the first 2 bytes, the JPEG start marker, and ahead of everything else.
  return jpeg.substr(0, 2) + segments + jpeg.substr(2);
}

std::string smallJpeg()
{
  ImagePtr image = photoLike(8, 8);
  uint32_t n;
  unsigned char *bytes = getImageJPG(image.get(), &n);
  return std::string((const char *)bytes, n);
}

ICCL *fromBytes(const std::string &bytes, std::string *said = nullptr)
{
  ICCL *icc = nullptr;
  // captureOutput keeps the reader's diagnostics for comparison instead of letting them reach the
  // console.
  std::string out = orbtest::captureOutput(
      [&] { icc = makeICCLFromBytes(nullptr, (const unsigned char *)bytes.data(), bytes.size(), "test.jpg"); });
  if (said) *said = out;
  return icc;
}

std::string profileOf(const ICCL *icc)
{
  // A null profile yields an empty string, so a missing result compares unequal to any expected
  // profile.
  return icc ? std::string((const char *)icc->profile, (size_t)icc->length) : std::string();
}

bool sRGBOf(const std::string &profile)
{
  // The copy is handed to makeICCL and not freed here.
  unsigned char *copy = allocatorCopy(profile);
  ICCL *icc = makeICCL(nullptr, copy, (int)profile.size());
  bool result = isICCLsRGB(icc);
  freeICCL(icc);
  return result;
}

TEST(ICCL, RealProfilesAndTheirDescriptions)
{
  if (!orbtest::fileExists(iccFolder + "sRGB.icc")) ORB_SKIP() << "icc-profiles-free is not installed";
  std::string srgb = orbtest::readFile(orbtest::nativePath(iccFolder + "sRGB.icc"));
  std::string adobe = orbtest::readFile(orbtest::nativePath(iccFolder + "compatibleWithAdobeRGB1998.icc"));
  std::string grey = orbtest::readFile(orbtest::nativePath(iccFolder + "Gray.icc"));
  struct Case {
    const char *label;
    std::string profile;
    bool sRGB;
  } cases[] = {
      // Version 2 descriptions (textDescriptionType) are never taken for sRGB.
      {"sRGB v2", srgb, false},
      {"Adobe v2", adobe, false},
      {"Gray v2", grey, false},
      {"sRGB mluc", withMlucDescription(srgb, "sRGB IEC61966-2.1"), true},
      {"sRGB mluc short", withMlucDescription(srgb, "sRGB"), true},
      {"Adobe mluc", withMlucDescription(adobe, "Compatible with Adobe RGB (1998)"), false},
      {"srgb lower case", withMlucDescription(srgb, "srgb"), false},
      {"sRG only", withMlucDescription(srgb, "sRG"), false},
      {"Gray mluc", withMlucDescription(grey, "Gray"), false},
  };
  for (const Case &c : cases) {
    // Each profile is checked bare and embedded, whole, in 1000-byte pieces and in 97-byte pieces,
    // to exercise reassembly.
    EXPECT_EQ(sRGBOf(c.profile), c.sRGB) << c.label;
    // Carried in a JPEG, in one segment and in several.
    for (size_t chunk : {c.profile.size(), (size_t)1000, (size_t)97}) {
      ICCL *icc = fromBytes(embedProfile(smallJpeg(), c.profile, chunk));
      ASSERT_NE(icc, nullptr) << c.label << " chunk " << chunk;
      EXPECT_EQ(profileOf(icc), c.profile) << c.label;
      EXPECT_EQ(isICCLsRGB(icc), c.sRGB) << c.label;
      freeICCL(icc);
    }
  }
}

TEST(ICCL, DamagedProfilesAreNoProfile)
{
  if (!orbtest::fileExists(iccFolder + "sRGB.icc")) ORB_SKIP() << "icc-profiles-free is not installed";
  std::string good = withMlucDescription(orbtest::readFile(orbtest::nativePath(iccFolder + "sRGB.icc")), "sRGB");
  // The mluc "sRGB" profile is known good, so each case below fails only because of its single
  // patched word.
  ASSERT_TRUE(sRGBOf(good));
  uint32_t count = readBe32(good, 128);
  size_t descEntry = 0;
  for (uint32_t i = 0; i < count; i++)
    if (good.compare(132 + 12 * i, 4, "desc") == 0) descEntry = 132 + 12 * i;
  ASSERT_NE(descEntry, 0u);
  // Relative to tagOffset, the tag's record count is at +8, the first record's text length at +20
  // and its text offset at +24.
  uint32_t tagOffset = readBe32(good, descEntry + 4);
  auto patched = [&](size_t at, uint32_t v) {
    std::string p = good;
    p.replace(at, 4, be32(v));
    return p;
  };
  struct Case {
    const char *label;
    std::string profile;
  } cases[] = {
      {"tag count beyond the table", patched(128, 0x7FFFFFFF)},
      {"negative tag count", patched(128, 0xFFFFFFFF)},
      {"tag count 0", patched(128, 0)},
      {"desc offset past the end", patched(descEntry + 4, (uint32_t)good.size())},
      {"desc offset wraps", patched(descEntry + 4, 0xFFFFFFF0)},
      {"desc size past the end", patched(descEntry + 8, (uint32_t)good.size())},
      {"desc size wraps", patched(descEntry + 8, 0xFFFFFFFF)},
      {"no records", patched(tagOffset + 8, 0)},
      {"record count too large", patched(tagOffset + 8, 0x80000000)},
      {"text length past the tag", patched(tagOffset + 20, 1000)},
      {"text length wraps", patched(tagOffset + 20, 0xFFFFFFFC)},
      {"text offset past the tag", patched(tagOffset + 24, 0x100)},
      {"text offset wraps", patched(tagOffset + 24, 0xFFFFFFF0)},
      {"not mluc", patched(tagOffset, 0x64657363)},
  };
  for (const Case &c : cases) EXPECT_FALSE(sRGBOf(c.profile)) << c.label;
  // Every shorter copy: the full description is needed, and nothing is read
  // past the copy's end (the sanitizers watch).
  for (size_t n = 0; n < good.size(); n += n < 400 ? 1 : 7) ASSERT_FALSE(sRGBOf(good.substr(0, n))) << n;
  EXPECT_FALSE(isICCLsRGB(nullptr));
}

TEST(ICCL, SegmentWalk)
{
  std::string jpeg = smallJpeg();
  std::string profile = std::string("....") + std::string(300, 'p');
  profile.replace(0, 4, be32((uint32_t)profile.size()));
  struct Case {
    const char *label;
    std::string bytes;
    bool found;
    // An empty expected message matches any output, because find("") always succeeds.
    const char *said;
  } cases[] = {
      {"one segment", embedProfile(jpeg, profile, profile.size()), true, ""},
      {"one byte more", embedProfile(jpeg, profile, profile.size(), {}, 1), false, "bytes mismatch: 305 304"},
      {"three in order", embedProfile(jpeg, profile, 110), true, ""},
      {"three out of order", embedProfile(jpeg, profile, 110, {1, 3, 2}), false, "thisseg=3 (s/b 2)"},
      {"second missing", embedProfile(jpeg, profile, 110, {1, 3}), false, "thisseg=3 (s/b 2)"},
      {"last missing", embedProfile(jpeg, profile, 110, {1, 2}), false, ""},
      // Tables and comments in front do not hide the profile; a scan does.
      {"quantisation table first", jpeg.substr(0, 2) + std::string("\xFF\xDB\x00\x04\x00\x00", 6) +
                                       embedProfile(jpeg, profile, 300).substr(2),
       true, ""},
      {"comment first", jpeg.substr(0, 2) + std::string("\xFF\xFE\x00\x04hi", 6) +
                            embedProfile(jpeg, profile, 110).substr(2),
       true, ""},
      // What follows a scan's start is the picture's data, whatever it looks like.
      {"behind a scan", jpeg.substr(0, 2) + std::string("\xFF\xDA", 2) + embedProfile(jpeg, profile, 300).substr(2),
       false, ""},
      {"no JPEG", "GIF89a" + embedProfile(jpeg, profile, 300).substr(2), false, ""},
      {"no profile", jpeg, false, ""},
      {"cut inside the profile", embedProfile(jpeg, profile, 300).substr(0, 200), false, ""},
  };
  for (const Case &c : cases) {
    std::string said;
    ICCL *icc = fromBytes(c.bytes, &said);
    EXPECT_EQ(icc != nullptr, c.found) << c.label << ": " << said;
    if (icc) {
      EXPECT_EQ(profileOf(icc), profile) << c.label;
    }
    // When an expected message is given, the captured output must contain it, whether or not a
    // profile was found.
    EXPECT_NE(said.find(c.said), std::string::npos) << c.label << ": " << said;
    freeICCL(icc);
  }
}

TEST(ICCL, HostileSegmentHeaders)
{
  std::string jpeg = smallJpeg();
  // L counts 16 header bytes, so L of 20 carries 4 data bytes, and L of 17 carries 1, too few for
  // the 4-byte size field.
  auto segment = [](int L, int seq, int count, const std::string &data) {
    return std::string("\xFF\xE2", 2) + (char)(L >> 8) + (char)L + std::string("ICC_PROFILE\0", 12) + (char)seq +
           (char)count + data;
  };
  struct Case {
    const char *label;
    std::string segments;
    const char *said;
  } cases[] = {
      {"sequence 0", segment(20, 0, 1, be32(4)), "thisseg=0 thiscount=1"},
      {"count 0", segment(20, 1, 0, be32(4)), "thisseg=1 thiscount=0"},
      {"counts differ", segment(116, 1, 2, be32(200) + std::string(96, 'x')) + segment(116, 2, 3, std::string(100, 'y')),
       "segcount=2 thiscount=3"},
      {"length shorter than its identifier", segment(10, 1, 1, be32(4)), ""},
      {"size field missing", segment(17, 1, 1, "x"), "error ICC size read"},
      {"announced size 4 GB", segment(20, 1, 1, be32(0xFFFFFFFF)), ""},
      {"announced size 0", segment(20, 1, 1, be32(0)), ""},
      {"announced size below the share", segment(116, 1, 2, be32(50) + std::string(96, 'x')), "data overrun"},
      {"pieces short of the size", segment(116, 1, 2, be32(300) + std::string(96, 'x')) + segment(116, 2, 2, std::string(100, 'y')),
       "length mismatch (200 300)"},
      {"length past the file", segment(4000, 1, 1, be32(3984)), ""},
  };
  for (const Case &c : cases) {
    uint64_t before = kqxmalloced();
    std::string said;
    ICCL *icc = fromBytes(jpeg.substr(0, 2) + c.segments + jpeg.substr(2), &said);
    EXPECT_EQ(icc, nullptr) << c.label;
    EXPECT_NE(said.find(c.said), std::string::npos) << c.label << ": " << said;
    freeICCL(icc);
    // Each refusal must release whatever it allocated.
    EXPECT_EQ(kqxmalloced(), before) << c.label;
  }
}

TEST(ICCL, FilesReadAndWritten)
{
  std::string dir = orbtest::scratchDir("imaging_icc");
  std::string profile = be32(200) + std::string(196, 'q');
  std::string path = dir + "/with.jpg";
  // The 200-byte profile is split into 80, 80 and 40 bytes across three segments.
  ASSERT_TRUE(orbtest::writeFile(path, embedProfile(smallJpeg(), profile, 80)));
  ICCL *icc = makeICCLFromFile(nullptr, path.c_str());
  ASSERT_NE(icc, nullptr);
  EXPECT_EQ(profileOf(icc), profile);
  // The tag table starts at byte 128 and tagCount is the big-endian word stored there.
  EXPECT_EQ(icc->tagTable, icc->profile + 128);
  EXPECT_EQ(icc->tagCount, (int)readBe32(profile, 128));
  std::string out = dir + "/profile.icc";
  EXPECT_EQ(writeICCLFile(icc, out.c_str()), 0);
  EXPECT_EQ(orbtest::readFile(out), profile);
  std::string missing = dir + "/no/such/folder/p.icc";
  int rc;
  orbtest::captureOutput([&] { rc = writeICCLFile(icc, missing.c_str()); });
  // Writing into a folder that does not exist returns -13; null arguments return -2.
  EXPECT_EQ(rc, -13);
  EXPECT_EQ(writeICCLFile(nullptr, out.c_str()), -2);
  EXPECT_EQ(writeICCLFile(icc, nullptr), -2);
  freeICCL(icc);

  std::string tiny = dir + "/tiny.jpg";
  // Start marker, APP2 marker, length 16 and 12 identifier bytes make 18 bytes, with no sequence
  // bytes or data.
  ASSERT_TRUE(orbtest::writeFile(tiny, std::string("\xFF\xD8\xFF\xE2\x00\x10", 6) + std::string(12, 'x')));
  EXPECT_EQ(makeICCLFromFile(nullptr, tiny.c_str()), nullptr);  // 18 bytes
  EXPECT_EQ(makeICCLFromFile(nullptr, (dir + "/none.jpg").c_str()), nullptr);
  // A failed read must not create the file it looked for.
  EXPECT_FALSE(orbtest::fileExists(dir + "/none.jpg"));
  EXPECT_EQ(makeICCLFromFile(nullptr, std::string(261, 'a').c_str()), nullptr);
  EXPECT_EQ(makeICCLFromFile(nullptr, nullptr), nullptr);
  // With 131 bytes the count word at 128 would need bytes up to 131, one beyond the end, so no tag
  // table is set.
  ICCL *small = makeICCL(nullptr, allocatorCopy(std::string(131, 'z')), 131);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small->tagTable, nullptr);
  EXPECT_EQ(small->tagCount, 0);
  EXPECT_FALSE(isICCLsRGB(small));
  freeICCL(small);
  freeICCL(nullptr);
}

#ifndef _WIN32
TEST(ICCLOracle, ProfileEmbeddedByImageMagick)
{
  if (!orbtest::fileExists(iccFolder + "sRGB.icc")) ORB_SKIP() << "icc-profiles-free is not installed";
  std::string dir = orbtest::scratchDir("imaging_icc_magick");
  for (const char *name : {"sRGB.icc", "compatibleWithAdobeRGB1998.icc", "ITULab.icc"}) {
    std::string out = dir + "/" + name + ".jpg";
    bool ok;
    // ImageMagick's convert writes a gradient JPEG carrying each profile; paths are single-quoted
    // for the shell.
    runCommand("convert -size 16x16 gradient: -profile '" + iccFolder + name + "' '" + out + "'", &ok);
    ASSERT_TRUE(ok) << name;
    ICCL *icc = makeICCLFromFile(nullptr, out.c_str());
    ASSERT_NE(icc, nullptr) << name;
    EXPECT_EQ(profileOf(icc), orbtest::readFile(iccFolder + name)) << name;
    // These profiles have version 2 descriptions, which are never taken for sRGB.
    EXPECT_FALSE(isICCLsRGB(icc)) << name;  // all version 2
    freeICCL(icc);
  }
}
#endif

}  // namespace
