/*
 * Tests the Exif block wrapper: it builds blocks, stores numbers, positions and text by MID_
 * identifier, and reads them back through getExifNumber, getExifText and getExifValue. The helper
 * functions reach beneath the wrapper into the libexif data, so a test can check both the public
 * value and the exact entry, format and rational written. The cases cover rounding and range
 * limits of rationals and shorts, removal by NaN or NULL, the 35 mm focal derivation, reading from
 * segments and files, copying between blocks, and the size limit of an APP1 segment. The last test
 * splices the segment into a JPEG and has external tools read it back.
 */
#include "photos/Exif.h"

#include <gtest/gtest.h>
#include <libexif/exif-data.h>
#include <math.h>
#include <string.h>

#include <string>
#include <utility>

#include "foundation/File.h"
#include "foundation/String.h"
#include "foundation/memory.h"
#include "photo_testing.h"
#include "photos/Meta.h"

namespace {

// Looks the tag up in one directory of the block's libexif data and returns null when that
// directory lacks it. The tests use this to prove that a value was removed rather than zeroed.
ExifEntry *entry(const Exif *exif, ExifIfd ifd, int tag)
{
  return exif_content_get_entry(exif->data->ifd[ifd], (ExifTag)tag);
}

// Numerator and denominator of element k of a rational entry, as stored.
std::pair<long long, long long> raw(const Exif *exif, ExifIfd ifd, int tag, int k = 0)
{
  // Each rational element is two 32-bit words, so element k starts 8·k bytes into the data. The
  // block's own byte order decodes it, and the entry's format picks the signed or unsigned reader.
  // An absent entry gives {-1, -1}.
  ExifEntry *e = entry(exif, ifd, tag);
  if (!e) return {-1, -1};
  ExifByteOrder o = exif_data_get_byte_order(exif->data);
  if (e->format == EXIF_FORMAT_SRATIONAL) {
    ExifSRational r = exif_get_srational(e->data + 8 * k, o);
    return {r.numerator, r.denominator};
  }
  ExifRational r = exif_get_rational(e->data + 8 * k, o);
  return {r.numerator, r.denominator};
}

// An absent value comes back as "(null)", so absence compares as an ordinary string. The String
// returned by getExifText is freed here.
std::string text(const Exif *exif, int id)
{
  String *s = getExifText(exif, id);
  std::string t = s ? s->text : "(null)";
  freeString(s);
  return t;
}

using RationalPair = std::pair<long long, long long>;

TEST(Exif, FreshBlock)
{
  // makeExif without a copy source starts from defaults only. The checks pin what a fresh block
  // already holds and which values stay absent (NaN) until set.
  Exif *exif = makeExif(NULL, 640, 480, NULL);
  ASSERT_NE(exif, nullptr);
  EXPECT_EQ(exif->bigEndian, 1);
  EXPECT_EQ(getExifNumber(exif, MID_COLOUR_SPACE), 1);
  EXPECT_TRUE(isnan(getExifNumber(exif, MID_FOCAL)));
  EXPECT_TRUE(isnan(getExifNumber(exif, MID_FOCAL35)));
  EXPECT_TRUE(isnan(getExifNumber(exif, MID_LATITUDE)));
  EXPECT_EQ(hasExifLatLon(exif), 0);
  ExifEntry *px = entry(exif, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(px->format, EXIF_FORMAT_LONG);
  // Motorola order is big-endian, matching the bigEndian == 1 checked above.
  EXPECT_EQ(exif_get_long(px->data, EXIF_BYTE_ORDER_MOTOROLA), 640u);
  EXPECT_EQ(setExifNumber(exif, MID_X_RESOLUTION, 300), 0);
  EXPECT_EQ(getExifNumber(exif, MID_X_RESOLUTION), 300);
  EXPECT_EQ(entry(exif, EXIF_IFD_0, EXIF_TAG_X_RESOLUTION)->format, EXIF_FORMAT_RATIONAL);
  // A whole 300 is stored as 300/1, not over a scaled denominator.
  EXPECT_EQ(raw(exif, EXIF_IFD_0, EXIF_TAG_X_RESOLUTION), RationalPair(300, 1));
  freeExif(exif);
}

TEST(Exif, Rationals)
{
  // The expected pairs use the smallest power of ten, up to 10^6, that holds the value exactly:
  // 0.5 gives 5/10 and -2.25 gives -225/100. NaN and magnitudes above 10^9 are refused with -2.
  // Infinity succeeds with 0/0.
  struct {
    double x;
    int rc;
    long long n, d;
  } cases[] = {
      {0.5, 0, 5, 10},
      {-2.25, 0, -225, 100},
      {300, 0, 300, 1},
      {0, 0, 0, 1},
      {2.5, 0, 25, 10},
      {1e-7, 0, 0, 1},
      {NAN, -2, 0, 0},
      {1000000001, -2, 0, 0},
      {1000000000, 0, 1000000000, 1},
      {2147.483647, 0, 2147483647, 1000000},
      // Beyond six decimals in 32 bits: a coarser denominator, never a wrap.
      {2147.4836475, 0, 214748365, 100000},
      {3000.123456, 0, 300012346, 100000},
      {-123456.789, 0, -123456789, 1000},
      {INFINITY, 0, 0, 0},
  };
  // Worked case: 2147.4836475 at 10^6 is 2147483647.5, which rounds past INT32_MAX, so 10^5 is
  // used instead: 214748364.75 rounds to 214748365. 3000.123456 drops to 10^5 in the same way, and
  // 1e-7 rounds to 0 at six decimals, giving 0/1.
  for (auto c : cases) {
    // The outputs are pre-filled with -7 and 7, so a case that leaves them untouched cannot pass
    // by chance.
    int32_t n = -7;
    uint32_t d = 7;
    ASSERT_EQ(makeExifRational(c.x, &n, &d), c.rc) << c.x;
    if (c.rc == 0) {
      EXPECT_EQ(n, c.n) << c.x;
      EXPECT_EQ(d, c.d) << c.x;
    }
  }
}

TEST(Exif, PositionAndAltitude)
{
  Exif *exif = makeExif(NULL, 10, 10, NULL);
  // -51.5 is stored as a magnitude of 51° 30' 0.00" with the letter "S" in entry 1. The sign is
  // carried only by that letter.
  EXPECT_EQ(setExifNumber(exif, MID_LATITUDE, -51.5), 0);
  EXPECT_EQ(text(exif, MID_LATITUDE), "-51.5");
  EXPECT_EQ(std::string((char *)entry(exif, EXIF_IFD_GPS, 1)->data), "S");
  EXPECT_EQ(raw(exif, EXIF_IFD_GPS, 2, 0), RationalPair(51, 1));
  EXPECT_EQ(raw(exif, EXIF_IFD_GPS, 2, 1), RationalPair(30, 1));
  EXPECT_EQ(raw(exif, EXIF_IFD_GPS, 2, 2), RationalPair(0, 100));
  // Setting a coordinate also creates the GPS version entry, whose first two bytes are 2 and 3.
  ExifEntry *version = entry(exif, EXIF_IFD_GPS, 0);
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->data[0], 2);
  EXPECT_EQ(version->data[1], 3);
  // Seconds are rounded to hundredths, carrying into minutes and degrees
  // (a product that falls just below a whole number must not lose it).
  struct {
    double x;
    uint32_t d, m, s;
  } dms[] = {{-33.8568, 33, 51, 2448}, {33.3, 33, 18, 0}, {0.9999999, 1, 0, 0},
             {12.0166666, 12, 1, 0}, {45.9999999, 46, 0, 0}, {10.00000139, 10, 0, 1}};
  // Worked case: for 33.8568°, 0.8568 × 60 = 51.408' and 0.408 × 60 = 24.48", stored as 2448/100.
  // For 0.9999999°, the seconds come to 59.99964", which round to 60.00" and carry into 60' and
  // then into 1° 0' 0".
  for (auto c : dms) {
    EXPECT_EQ(setExifNumber(exif, MID_LATITUDE, c.x), 0) << c.x;
    EXPECT_EQ(raw(exif, EXIF_IFD_GPS, 2, 0), RationalPair(c.d, 1)) << c.x;
    EXPECT_EQ(raw(exif, EXIF_IFD_GPS, 2, 1), RationalPair(c.m, 1)) << c.x;
    EXPECT_EQ(raw(exif, EXIF_IFD_GPS, 2, 2), RationalPair(c.s, 100)) << c.x;
  }
  EXPECT_EQ(setExifNumber(exif, MID_LATITUDE, -33.8568), 0);
  EXPECT_EQ(setExifNumber(exif, MID_LONGITUDE, 151.25), 0);
  EXPECT_EQ(std::string((char *)entry(exif, EXIF_IFD_GPS, 3)->data), "E");
  EXPECT_DOUBLE_EQ(getExifNumber(exif, MID_LONGITUDE), 151.25);
  EXPECT_EQ(hasExifLatLon(exif), 1);
  // NaN removes both the longitude letter (entry 3) and its value (entry 4) rather than writing a
  // zero.
  EXPECT_EQ(setExifNumber(exif, MID_LONGITUDE, NAN), 0);
  EXPECT_EQ(entry(exif, EXIF_IFD_GPS, 3), nullptr);
  EXPECT_EQ(entry(exif, EXIF_IFD_GPS, 4), nullptr);

  // Below sea level, the reference byte in entry 5 becomes 1 and entry 6 holds the magnitude,
  // 125/10.
  EXPECT_EQ(setExifNumber(exif, MID_ALTITUDE, -12.5), 0);
  EXPECT_EQ(entry(exif, EXIF_IFD_GPS, 5)->data[0], 1);
  EXPECT_EQ(raw(exif, EXIF_IFD_GPS, 6), RationalPair(125, 10));
  EXPECT_EQ(getExifNumber(exif, MID_ALTITUDE), -12.5);
  // High altitudes with a fine fraction keep their value.
  EXPECT_EQ(setExifNumber(exif, MID_ALTITUDE, 8848.123456), 0);
  // 8848.123456 at six decimals exceeds 32 bits, so a coarser denominator is used; the 1e-5
  // tolerance allows for this.
  EXPECT_NEAR(getExifNumber(exif, MID_ALTITUDE), 8848.123456, 1e-5);
  EXPECT_EQ(entry(exif, EXIF_IFD_GPS, 5)->data[0], 0);
  EXPECT_EQ(setExifNumber(exif, MID_ALTITUDE, NAN), 0);
  EXPECT_EQ(entry(exif, EXIF_IFD_GPS, 5), nullptr);
  EXPECT_EQ(entry(exif, EXIF_IFD_GPS, 6), nullptr);

  // 3723.9 s is 1 h 2 min 3 s. The fraction is dropped, so the value reads back as 3723.
  EXPECT_EQ(setExifNumber(exif, MID_GPS_TIME, 3723.9), 0);
  EXPECT_EQ(raw(exif, EXIF_IFD_GPS, 7, 0), RationalPair(1, 1));
  EXPECT_EQ(raw(exif, EXIF_IFD_GPS, 7, 1), RationalPair(2, 1));
  EXPECT_EQ(raw(exif, EXIF_IFD_GPS, 7, 2), RationalPair(3, 1));
  EXPECT_EQ(getExifNumber(exif, MID_GPS_TIME), 3723);
  freeExif(exif);
}

TEST(Exif, BearingShutterAndShorts)
{
  Exif *exif = makeExif(NULL, 10, 10, NULL);
  // Bearings keep hundredths: 123.456 is stored as 12346/100 and reads as 123.46, and writing
  // 123.46 again yields the same rational.
  EXPECT_EQ(setExifNumber(exif, MID_BEARING, 123.456), 0);
  EXPECT_EQ(raw(exif, EXIF_IFD_GPS, 0x11), RationalPair(12346, 100));
  EXPECT_EQ(getExifNumber(exif, MID_BEARING), 123.46);
  EXPECT_EQ(setExifNumber(exif, MID_BEARING, 123.46), 0);
  EXPECT_EQ(raw(exif, EXIF_IFD_GPS, 0x11), RationalPair(12346, 100));
  EXPECT_EQ(getExifNumber(exif, MID_BEARING_TRUE), 0);  // absent reads as magnetic ...
  EXPECT_EQ(setExifNumber(exif, MID_BEARING_TRUE, 0), 0);
  ASSERT_NE(entry(exif, EXIF_IFD_GPS, 0x10), nullptr);  // ... but is written all the same
  EXPECT_EQ(std::string((char *)entry(exif, EXIF_IFD_GPS, 0x10)->data), "M");
  EXPECT_EQ(setExifNumber(exif, MID_BEARING_TRUE, 1), 0);
  EXPECT_EQ(std::string((char *)entry(exif, EXIF_IFD_GPS, 0x10)->data), "T");
  EXPECT_EQ(getExifNumber(exif, MID_BEARING_TRUE), 1);
  // A bearing below zero is refused with -2.
  EXPECT_EQ(setExifNumber(exif, MID_BEARING, -5), -2);

  // The shutter time t is stored as 1000 over 1000/t: 0.004 s gives 1000/250000 and 2 s gives
  // 2000/1000. A time of 0 is refused, and the earlier 2 s stays in place.
  EXPECT_EQ(setExifNumber(exif, MID_SHUTTER, 0.004), 0);
  EXPECT_EQ(raw(exif, EXIF_IFD_EXIF, EXIF_TAG_EXPOSURE_TIME), RationalPair(1000, 250000));
  EXPECT_EQ(setExifNumber(exif, MID_SHUTTER, 2), 0);
  EXPECT_EQ(raw(exif, EXIF_IFD_EXIF, EXIF_TAG_EXPOSURE_TIME), RationalPair(2000, 1000));
  EXPECT_EQ(setExifNumber(exif, MID_SHUTTER, 0), -2);
  EXPECT_EQ(getExifNumber(exif, MID_SHUTTER), 2);

  // ISO rounds to the nearest short, so 199.6 becomes 200. Values outside 0..65535 are refused
  // with -2, and the later read shows that 200 survived the refusals.
  EXPECT_EQ(setExifNumber(exif, MID_ISO, 199.6), 0);
  EXPECT_EQ(getExifNumber(exif, MID_ISO), 200);
  // A short never wraps: 70,000 would read back as 4,464.
  EXPECT_EQ(setExifNumber(exif, MID_ISO, 70000), -2);
  EXPECT_EQ(setExifNumeric(exif, MID_ORIENTATION, 65536), -2);
  EXPECT_EQ(setExifNumeric(exif, MID_ORIENTATION, -1), -2);
  EXPECT_EQ(getExifNumber(exif, MID_ISO), 200);
  // A flash value of 25 reads back as 1, so the read does not return the raw stored short.
  EXPECT_EQ(setExifNumber(exif, MID_FLASH, 25), 0);
  EXPECT_EQ(getExifNumber(exif, MID_FLASH), 1);
  // Negative values use a signed rational: -0.7 becomes -7/10.
  EXPECT_EQ(setExifNumber(exif, MID_EV_BIAS, -0.7), 0);
  EXPECT_EQ(raw(exif, EXIF_IFD_EXIF, EXIF_TAG_EXPOSURE_BIAS_VALUE), RationalPair(-7, 10));
  EXPECT_DOUBLE_EQ(getExifNumber(exif, MID_EV_BIAS), -0.7);
  EXPECT_EQ(setExifNumber(exif, MID_LENS_MIN_FOCAL, 12), 0);
  EXPECT_EQ(setExifNumber(exif, MID_LENS_F_MAX_FOCAL, 5.6), 0);
  EXPECT_EQ(getExifNumber(exif, MID_LENS_MIN_FOCAL), 12);
  EXPECT_DOUBLE_EQ(getExifNumber(exif, MID_LENS_F_MAX_FOCAL), 5.6);
  // Clearing the longest focal length also leaves the shortest one reading as NaN.
  EXPECT_EQ(setExifNumber(exif, MID_LENS_MAX_FOCAL, NAN), 0);
  EXPECT_TRUE(isnan(getExifNumber(exif, MID_LENS_MIN_FOCAL)));
  freeExif(exif);
}

TEST(Exif, TextValues)
{
  Exif *exif = makeExif(NULL, 10, 10, NULL);
  // A number written to a text tag is stored as its text, and getExifValue parses it back. The GPS
  // direction and projection ids refuse numbers with -2.
  EXPECT_EQ(setExifNumber(exif, MID_DESCRIPTION, 5), 0);
  EXPECT_EQ(text(exif, MID_DESCRIPTION), "5");
  EXPECT_EQ(getExifValue(exif, MID_DESCRIPTION), 5);
  EXPECT_EQ(setExifNumber(exif, MID_GPS_DIRECTION, 5), -2);
  EXPECT_EQ(setExifNumber(exif, MID_PROJECTION, 4), -2);
  // Text is trimmed of leading and trailing blanks and line ends. A text tag has no numeric value
  // (NaN), and NULL removes the tag.
  EXPECT_EQ(setExifText(exif, MID_ARTIST, "  Ann Example \r\n"), 0);
  EXPECT_EQ(text(exif, MID_ARTIST), "Ann Example");
  EXPECT_TRUE(isnan(getExifValue(exif, MID_ARTIST)));
  EXPECT_EQ(setExifText(exif, MID_ARTIST, NULL), 0);
  EXPECT_EQ(text(exif, MID_ARTIST), "(null)");
  // A number given as text to a numeric carrier; a text that is no number removes.
  EXPECT_EQ(setExifText(exif, MID_FOCAL, "35.5"), 0);
  EXPECT_EQ(getExifNumber(exif, MID_FOCAL), 35.5);
  EXPECT_EQ(text(exif, MID_FOCAL), "35.5");
  EXPECT_EQ(setExifText(exif, MID_FOCAL, "35mm"), 0);
  EXPECT_TRUE(isnan(getExifNumber(exif, MID_FOCAL)));
  EXPECT_EQ(setExifText(exif, MID_SOFTWARE, "Orbelund 2.47"), 0);
  EXPECT_EQ(text(exif, MID_SOFTWARE), "Orbelund 2.47");
  EXPECT_EQ(setExifText(exif, MID_EXIF_VERSION, "0232"), 0);
  EXPECT_EQ(text(exif, MID_EXIF_VERSION), "0232");
  // The version entry holds exactly four bytes, with no terminating zero.
  ExifEntry *v = entry(exif, EXIF_IFD_EXIF, 0x9000);
  EXPECT_EQ(v->size, 4u);
  // printExifValues writes to standard output, and captureOutput collects that so the listing can
  // be searched. With a NULL block it prints only the not-found line.
  std::string out = orbtest::captureOutput([&] { printExifValues(exif); });
  EXPECT_NE(out.find("  Software: Orbelund 2.47\n"), std::string::npos) << out;
  freeExif(exif);
  out = orbtest::captureOutput([] { printExifValues(NULL); });
  EXPECT_EQ(out, "  [No known Exif values found]\n");
}

TEST(Exif, VersionCoversNewerTags)
{
  Exif *exif = makeExif(NULL, 10, 10, NULL);
  // A fresh block's version comes from the library default, which sorts below "0231".
  String *before = getExifText(exif, MID_EXIF_VERSION);
  ASSERT_NE(before, nullptr);
  EXPECT_LT(strcmp(before->text, "0231"), 0);  // the library's default predates the elevation angle
  freeString(before);
  // Writing the tilt raises the version to at least 0231, and a version already above that is
  // kept.
  EXPECT_EQ(setExifNumber(exif, MID_TILT, -12.25), 0);
  EXPECT_EQ(getExifNumber(exif, MID_TILT), -12.25);
  EXPECT_EQ(text(exif, MID_EXIF_VERSION), "0231");
  EXPECT_EQ(setExifText(exif, MID_EXIF_VERSION, "0232"), 0);
  EXPECT_EQ(setExifNumber(exif, MID_TILT, 3), 0);
  EXPECT_EQ(text(exif, MID_EXIF_VERSION), "0232");  // never lowered
  freeExif(exif);
}

TEST(Exif, Focal35Derivation)
{
  struct {
    const char *model;
    double focal, film35;
    int unit;
    double want;
  } cases[] = {
      {"E-M10", 12, NAN, 0, 24},         // four-thirds bodies: twice the focal length
      {"E-M", 12, NAN, 0, 12},           // too short a name for the rule
      {"X100", 4.7, 5, 0, 4.7},          // the 35 mm tag equals rnd(f): f exactly
      {"X100", 4.7, 9, 0, 9.4},          // rnd(2f)
      {"X100", 4.7, 65535, 0, 4.7},      // the tag's "unknown"
      {"X100", 4.7, 28, 0, 28},          // otherwise the tag
      {"X100", NAN, 28, 0, 28},          // no focal length
      {"X100", NAN, NAN, 0, NAN},
      {"X100", 23.4, NAN, 0, 23},        // nothing else known: int(f + 0.5)
      {"X100", 23.6, 0, 0, 24},          // a 0 tag counts as absent
      {"X100", 10, NAN, 2, 34},          // sensor from the focal plane: below
      {"X100", 10, NAN, 5, 10},          // an unknown unit
  };
  for (auto c : cases) {
    // 4000 x 3000 pels at 4000 pels per 0.4 inch: a 10.16 x 7.62 mm sensor,
    // diagonal 12.7 mm, crop factor 3.407.
    Exif *exif = makeExif(NULL, 4000, 3000, NULL);
    // Each case gets a fresh block, so no tag from an earlier case affects the derivation.
    setExifText(exif, MID_MODEL, c.model);
    setExifNumber(exif, MID_FOCAL, c.focal);
    setExifNumeric(exif, MID_FOCAL35, c.film35);  // no comparison with the derived value
    // With a unit, focal-plane resolutions of 10000 per unit are added. Unit 2 gives the sensor of
    // the comment above, so 10 mm × 3.407 = 34.07, giving 34. Unit 5 is not understood, so the
    // result falls back to rounding f.
    if (c.unit) {
      ExifData *d = exif->data;
      // Each entry is added to the Exif directory before it is initialized. The local references
      // are dropped afterwards, while the directory keeps its own.
      ExifEntry *x = exif_entry_new(), *y = exif_entry_new(), *u = exif_entry_new();
      exif_content_add_entry(d->ifd[EXIF_IFD_EXIF], x);
      exif_entry_initialize(x, EXIF_TAG_FOCAL_PLANE_X_RESOLUTION);
      exif_content_add_entry(d->ifd[EXIF_IFD_EXIF], y);
      exif_entry_initialize(y, EXIF_TAG_FOCAL_PLANE_Y_RESOLUTION);
      exif_content_add_entry(d->ifd[EXIF_IFD_EXIF], u);
      exif_entry_initialize(u, EXIF_TAG_FOCAL_PLANE_RESOLUTION_UNIT);
      ExifRational r = {10000, 1};
      exif_set_rational(x->data, EXIF_BYTE_ORDER_MOTOROLA, r);
      exif_set_rational(y->data, EXIF_BYTE_ORDER_MOTOROLA, r);
      exif_set_short(u->data, EXIF_BYTE_ORDER_MOTOROLA, (ExifShort)c.unit);
      exif_entry_unref(x), exif_entry_unref(y), exif_entry_unref(u);
    }
    // An expected NaN means no derivation was possible.
    double got = getExifNumber(exif, MID_FOCAL35);
    if (isnan(c.want))
      EXPECT_TRUE(isnan(got)) << c.model << " " << c.focal;
    else
      EXPECT_EQ(got, c.want) << c.model << " " << c.focal << " " << c.film35;
    freeExif(exif);
  }
}

TEST(Exif, WrongShapesReadAsAbsent)
{
  Exif *exif = makeExif(NULL, 10, 10, NULL);
  // An FNumber of two components, and a latitude of two, are not what the tags mean.
  ExifEntry *e = exif_entry_new();
  e->tag = EXIF_TAG_FNUMBER;
  e->format = EXIF_FORMAT_RATIONAL;
  e->components = 2;
  e->size = 16;
  // Sixteen bytes hold two rationals of eight bytes each, a shape the tag does not allow.
  e->data = (unsigned char *)calloc(1, 16);
  exif_content_add_entry(exif->data->ifd[EXIF_IFD_EXIF], e);
  exif_entry_unref(e);
  EXPECT_TRUE(isnan(getExifNumber(exif, MID_APERTURE)));
  // Writing replaces the entry with one of the right shape.
  EXPECT_EQ(setExifNumber(exif, MID_APERTURE, 2.8), 0);
  // Writing replaced the malformed entry, so the tag now has one component.
  EXPECT_EQ(entry(exif, EXIF_IFD_EXIF, EXIF_TAG_FNUMBER)->components, 1u);
  EXPECT_DOUBLE_EQ(getExifNumber(exif, MID_APERTURE), 2.8);
  freeExif(exif);
}

// A camera's block whose directory holds an entry of tag 0 (a broken or
// foreign one, kept as read): setting a short the directory lacks must still
// add its entry there.
TEST(Exif, AShortIsAddedBesideAnEntryOfTagZero)
{
  const struct {
    const char *name;
    int id;
    bool inExifIFD;  // the tag-0 entry and the set tag both in the Exif directory
  } cases[] = {
      {"orientation in IFD0", MID_ORIENTATION, false},
      {"white balance in the Exif directory", MID_WHITE_BALANCE, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Little-endian: IFD0 at 8; with inExifIFD it points at an Exif
    // directory at 26; the tag-0 entry is a SHORT of 7.
    std::string tiff("II*\0\x08\0\0\0", 8);
    const std::string tagZero("\0\0\x03\0\x01\0\0\0\x07\0\0\0", 12);
    if (c.inExifIFD) {
      tiff += std::string("\x01\0\x69\x87\x04\0\x01\0\0\0\x1A\0\0\0", 14) + std::string(4, '\0');
      tiff += std::string("\x01\0", 2) + tagZero + std::string(4, '\0');
    } else {
      tiff += std::string("\x01\0", 2) + tagZero + std::string(4, '\0');
    }
    // makeExifFromSegment takes the APP1 payload: the six-byte Exif header followed by the TIFF
    // data.
    std::string payload = std::string("Exif\0\0", 6) + tiff;
    Exif *exif = makeExifFromSegment(NULL, (const uint8_t *)payload.data(), (uint32_t)payload.size(), 10, 10);
    ASSERT_NE(exif, nullptr);
    // The tag-0 entry must survive loading, or the case would not test what its name says.
    ASSERT_NE(entry(exif, c.inExifIFD ? EXIF_IFD_EXIF : EXIF_IFD_0, 0), nullptr);
    EXPECT_TRUE(isnan(getExifNumber(exif, c.id)));
    // The short's entry must be added beside the tag-0 entry, and reading 1 back shows it landed
    // in the directory that is searched.
    EXPECT_EQ(setExifNumber(exif, c.id, 1), 0);
    EXPECT_EQ(getExifNumber(exif, c.id), 1);
    // The entry of tag 0 stays as it was read.
    ExifEntry *zero = entry(exif, c.inExifIFD ? EXIF_IFD_EXIF : EXIF_IFD_0, 0);
    ASSERT_NE(zero, nullptr);
    // Intel order matches the little-endian block built above, and the value 7 shows the entry is
    // untouched.
    EXPECT_EQ(exif_get_short(zero->data, EXIF_BYTE_ORDER_INTEL), 7);
    freeExif(exif);
  }
}

TEST(Exif, CopyKeepsGoingAfterAFailure)
{
  Exif *source = makeExif(NULL, 10, 10, NULL);
  setExifNumber(source, MID_APERTURE, 4);
  setExifText(source, MID_MAKE, "Maker");
  // An exposure of 0 seconds cannot be written; the values after it must still arrive.
  ExifEntry *e = exif_entry_new();
  exif_content_add_entry(source->data->ifd[EXIF_IFD_EXIF], e);
  exif_entry_initialize(e, EXIF_TAG_EXPOSURE_TIME);
  ExifRational zero = {0, 1};
  exif_set_rational(e->data, EXIF_BYTE_ORDER_MOTOROLA, zero);
  exif_entry_unref(e);
  setExifText(source, MID_SOFTWARE, "Tool 1");
  setExifNumber(source, MID_WHITE_BALANCE, 1);
  setExifNumber(source, MID_LATITUDE, 10.5);
  Exif *target = makeExif(NULL, 10, 10, NULL);
  int rc;
  // copyExifValues reports the unwritable exposure with -2 and a printed line naming the value and
  // its id. The values set after it still arrive in the target.
  std::string out = orbtest::captureOutput([&] { rc = copyExifValues(target, source); });
  EXPECT_EQ(rc, -2);
  EXPECT_EQ(out, "copyExifValues String '0' id=47 rc=-2\n");
  EXPECT_EQ(getExifNumber(target, MID_APERTURE), 4);
  EXPECT_EQ(text(target, MID_MAKE), "Maker");
  EXPECT_EQ(text(target, MID_SOFTWARE), "Tool 1");
  EXPECT_EQ(getExifNumber(target, MID_WHITE_BALANCE), 1);
  EXPECT_EQ(getExifNumber(target, MID_LATITUDE), 10.5);
  // A NULL source copies nothing and succeeds, while a NULL target fails with -2.
  EXPECT_EQ(copyExifValues(target, NULL), 0);
  EXPECT_EQ(copyExifValues(NULL, source), -2);
  // makeExif with a copy source carries the values into a block of its own size.
  Exif *copy = makeExif(NULL, 20, 30, target);
  EXPECT_EQ(text(copy, MID_MAKE), "Maker");
  // The pixel dimension follows the new block's 20, not the 10 of the source.
  EXPECT_EQ(exif_get_long(entry(copy, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION)->data, EXIF_BYTE_ORDER_MOTOROLA), 20u);
  freeExif(copy);
  freeExif(target);
  freeExif(source);
}

TEST(Exif, SegmentLimit)
{
  Exif *exif = makeExif(NULL, 10, 10, NULL);
  uint8_t *segment;
  uint32_t length;
  // The segment is the APP1 marker FF E1, then a big-endian length that counts itself but not the
  // marker, then the Exif header. So length - 4 is the size of the saved Exif data, kept as base.
  ASSERT_EQ(makeExifSegment(exif, &segment, &length), 0);
  uint32_t base = length - 4;
  EXPECT_EQ(segment[0], 0xFF);
  EXPECT_EQ(segment[1], 0xE1);
  EXPECT_EQ((segment[2] << 8 | segment[3]), (int)length - 2);
  EXPECT_EQ(memcmp(segment + 4, "Exif\0\0", 6), 0);
  kqxfree(segment);
  // The library pads entries to even sizes: a block of 65,532 bytes fits,
  // the next size, 65,534, does not (its segment length would be 65,536).
  int largestFit = -1, smallestRefused = -1;
  // Sweeps the description length 40 bytes either side of the point where the saved data reaches
  // 65533 bytes. That is the most whose segment length field, n + 2, still fits in 16 bits.
  // Padding makes n jump from 65532 to 65534, so both sides of the limit are met.
  for (int extra = 65533 - (int)base - 40; extra < 65533 - (int)base + 40; extra++) {
    std::string description((size_t)extra, 'd');
    setExifText(exif, MID_DESCRIPTION, description.c_str());
    unsigned char *data = NULL;
    unsigned int n = 0;
    // The saved size n is measured apart from makeExifSegment, to tell which side of the limit
    // each length lands on.
    exif_data_save_data(exif->data, &data, &n);
    free(data);
    int rc = makeExifSegment(exif, &segment, &length);
    if (rc == 0) {
      EXPECT_LE(n, 65533u);
      EXPECT_EQ(length, n + 4);
      kqxfree(segment);
      if (n == 65532) largestFit = extra;
    } else {
      EXPECT_EQ(rc, -4);
      EXPECT_GE(n, 65534u);
      if (n == 65534 && smallestRefused < 0) smallestRefused = extra;
    }
  }
  EXPECT_GE(largestFit, 0);
  EXPECT_GE(smallestRefused, 0);
  freeExif(exif);
}

TEST(Exif, ReadFromFile)
{
  std::string path = orbtest::fixture("photos/camera.jpg");
  Exif *exif = makeExifFromFile(NULL, path.c_str(), 32, 24);
  ASSERT_NE(exif, nullptr);
  EXPECT_EQ(text(exif, MID_MAKE), "OLYMPUS");
  EXPECT_EQ(text(exif, MID_MODEL), "E-M10");
  EXPECT_EQ(getExifNumber(exif, MID_FOCAL), 12);
  EXPECT_EQ(getExifNumber(exif, MID_FOCAL35), 24);
  EXPECT_DOUBLE_EQ(getExifNumber(exif, MID_APERTURE), 2.8);
  EXPECT_DOUBLE_EQ(getExifNumber(exif, MID_SHUTTER), 0.004);
  EXPECT_EQ(getExifNumber(exif, MID_ISO), 200);
  EXPECT_EQ(text(exif, MID_ORIGINAL_TIME), "2020:05:01 10:11:12");
  freeExif(exif);
  // A path in a fresh scratch folder that is never written, so the read fails and prints its
  // message.
  std::string missing = orbtest::scratchDir("exif_missing") + "/none.jpg";
  std::string out = orbtest::captureOutput([&] { EXPECT_EQ(makeExifFromFile(NULL, missing.c_str(), 1, 1), nullptr); });
  EXPECT_EQ(out, "No Exif data found in '" + missing + "'\n");
  // A JPEG without Exif also returns null; its output is captured but not checked.
  out = orbtest::captureOutput([&] {
    std::string plain = orbtest::fixture("photos/plain.jpg");
    EXPECT_EQ(makeExifFromFile(NULL, plain.c_str(), 1, 1), nullptr);
  });
  // A NULL path returns null.
  EXPECT_EQ(makeExifFromFile(NULL, NULL, 1, 1), nullptr);
}

// The JFIF JPEG of the fixture with our Exif segment placed after its JFIF.
std::string withExifSegment(const Exif *exif)
{
  // The first 20 bytes of the plain fixture are written first, then writeExifMetaFile adds the
  // segment, then the rest of the fixture follows. Each call uses the same scratch name and
  // returns the path of the file.
  std::string jpeg = orbtest::readFile(orbtest::fixture("photos/plain.jpg"));
  std::string dir = orbtest::scratchDir("exif_oracle");
  std::string path = dir + "/tagged.jpg";
  File *file = makeFile(NULL, path.c_str(), FILE_CODE_CREATE);
  EXPECT_NE(file, nullptr);
  EXPECT_EQ(writeFileData(file, jpeg.data(), 20), 0);  // SOI and the JFIF APP0
  EXPECT_EQ(writeExifMetaFile(exif, file), 0);
  EXPECT_EQ(writeFileData(file, jpeg.data() + 20, jpeg.size() - 20), 0);
  freeFile(file);
  return path;
}

TEST(Exif, ToolsReadWhatWeWrite)
{
  REQUIRE_ORACLES();
  Exif *exif = makeExif(NULL, 16, 8, NULL);
  setExifNumber(exif, MID_LATITUDE, -33.8568);
  setExifNumber(exif, MID_LONGITUDE, -151.2153);
  setExifNumber(exif, MID_ALTITUDE, 2500.75);
  setExifNumber(exif, MID_BEARING, 271.5);
  setExifNumber(exif, MID_BEARING_TRUE, 1);
  setExifNumber(exif, MID_TILT, -7.5);
  setExifNumber(exif, MID_RESOLUTION_UNIT, 2);
  setExifNumber(exif, MID_X_RESOLUTION, 300);
  setExifNumber(exif, MID_Y_RESOLUTION, 300);
  setExifNumber(exif, MID_ORIENTATION, 1);
  setExifText(exif, MID_SOFTWARE, "Orbelund 2.47");
  // The block is freed once the file is written, so the checks below read only the file.
  std::string path = withExifSegment(exif);
  freeExif(exif);
  EXPECT_EQ(phototest::exiftoolWarnings(path), "");
  // Seconds are kept to truncated hundredths: within 1/360000 degree.
  EXPECT_NEAR(std::stod(phototest::exiftoolTag(path, "GPSLatitude")), -33.8568, 1.01 / 360000);
  EXPECT_EQ(phototest::exiftoolTag(path, "GPSLatitudeRef"), "S");
  EXPECT_NEAR(std::stod(phototest::exiftoolTag(path, "GPSLongitude")), -151.2153, 1.01 / 360000);
  // A negative longitude becomes the letter W with a positive magnitude.
  EXPECT_EQ(phototest::exiftoolTag(path, "GPSLongitudeRef"), "W");
  EXPECT_EQ(phototest::exiftoolTag(path, "GPSAltitude"), "2500.75");
  EXPECT_EQ(phototest::exiftoolTag(path, "GPSAltitudeRef"), "0");
  EXPECT_EQ(phototest::exiftoolTag(path, "GPSImgDirection"), "271.5");
  EXPECT_EQ(phototest::exiftoolTag(path, "GPSImgDirectionRef"), "T");
  EXPECT_EQ(phototest::exiftoolTag(path, "CameraElevationAngle"), "-7.5");
  EXPECT_EQ(phototest::exiftoolTag(path, "Software"), "Orbelund 2.47");
  EXPECT_EQ(phototest::exiv2Errors(path), "");
  // exiv2 shows the raw rationals: 24.48 seconds as 2448/100, the altitude as 250075/100 and the
  // tilt as the signed -75/10.
  EXPECT_EQ(phototest::exiv2Value(path, "Exif.GPSInfo.GPSLatitude"), "33/1 51/1 2448/100");
  EXPECT_EQ(phototest::exiv2Value(path, "Exif.GPSInfo.GPSLongitudeRef"), "W");
  EXPECT_EQ(phototest::exiv2Value(path, "Exif.GPSInfo.GPSAltitude"), "250075/100");
  EXPECT_EQ(phototest::exiv2Value(path, "Exif.Photo.CameraElevationAngle"), "-75/10");
  EXPECT_EQ(phototest::exiv2Value(path, "Exif.Image.XResolution"), "300/1");
}

}  // namespace
