#include "geodesy/Position.h"

#include <gtest/gtest.h>
#include <math.h>

#include "foundation/memory.h"
#include "foundation/widetext.h"
#include "geodesy_support.h"

namespace {

using geotest::deg;
using geotest::take;

class PositionTest : public testing::Test {
protected:
  uint64_t before = kqxmalloced();
  void TearDown() override { EXPECT_EQ(kqxmalloced(), before) << "Position leaked"; }
};

TEST_F(PositionTest, SixDisplayFormats)
{
  const struct {
    double lat, lon;
    unsigned type;
    const char *text;  // '*' stands for the degree sign
  } cases[] = {
      {12.345678, -98.765432, GEO_DMS, "N12*20'44.4\" W98*45'55.5\""},  // 55.552 truncated
      {12.345678, -98.765432, GEO_DM, "N12*20.740 W98*45.925"},  // 20.74068, 45.92592
      {12.345678, -98.765432, GEO_UTM, "14P 525502 1364790"},
      {12.345678, -98.765432, GEO_DEG5, "12.34568 -98.76543"},
      {12.345678, -98.765432, GEO_DEG6, "12.345678 -98.765432"},
      {12.345678, -98.765432, GEO_DEG7, "12.3456780 -98.7654320"},
      {0, 0, GEO_DMS, "N0*00'00.0\" E0*00'00.0\""},
      {0, 0, GEO_DM, "N0*00.000 E0*00.000"},
      {-0.5, 180, GEO_DMS, "S0*30'00.0\" E180*00'00.0\""},
      {-90, -180, GEO_DM, "S90*00.000 W180*00.000"},
      {85, 0, GEO_UTM, "UTM undefined"},
      {-80.5, 0, GEO_UTM, "UTM undefined"},
      {0, 180, GEO_UTM, "60N 833979 0"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.lat << " " << c.lon << " " << c.type);
    EXPECT_EQ(take(geography({c.lat, c.lon}, c.type)), deg(c.text));
  }
}

// Seconds and minutes are truncated, so no text shows 60 and a value just
// below a whole tenth stays below it; values that decimal text holds exactly
// but binary does not still show their own digits.
TEST_F(PositionTest, TruncationKeepsDecimalValues)
{
  const struct {
    double lat, lon;
    unsigned type;
    const char *text;
  } cases[] = {
      {10.99999999, 0, GEO_DMS, "N10*59'59.9\" E0*00'00.0\""},  // 59.99996" is not 60
      {0.0166666, 0, GEO_DMS, "N0*00'59.9\" E0*00'00.0\""},     // 59.99976"
      {1 + 59.0 / 60 + 59.96 / 3600, 0, GEO_DMS, "N1*59'59.9\" E0*00'00.0\""},
      {0, -(179 + 59.0 / 60 + 59.97 / 3600), GEO_DMS, "N0*00'00.0\" W179*59'59.9\""},
      {43.35, -3.6, GEO_DMS, "N43*21'00.0\" W3*36'00.0\""},
      {0.011, -0.018, GEO_DMS, "N0*00'39.6\" W0*01'04.8\""},
      {0.0215, -0.043, GEO_DMS, "N0*01'17.4\" W0*02'34.8\""},  // times 36000 in binary: 773.99..., 1547.99...
      {0.03, -0.06, GEO_DM, "N0*01.800 W0*03.600"},
      {0.0042, -0.0084, GEO_DM, "N0*00.252 W0*00.504"},  // times 60000 in binary: 251.99..., 503.99...
      {12.9999999, 0, GEO_DM, "N12*59.999 E0*00.000"},         // 59.999994' is not 60
      {45.0166666, 0, GEO_DM, "N45*00.999 E0*00.000"},
      {45.0166766, 0, GEO_DM, "N45*01.000 E0*00.000"},
      {-(7 + 59.9996 / 60), 0, GEO_DM, "S7*59.999 E0*00.000"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.lat << " " << c.lon);
    EXPECT_EQ(take(geography({c.lat, c.lon}, c.type)), deg(c.text));
  }
}

TEST_F(PositionTest, NoTextForPositionsOutOfRange)
{
  const LatLon bad[] = {{91, 0}, {-90.0001, 0}, {0, 181}, {0, -180.5}, {NAN, 0}, {0, NAN}, {INFINITY, 0}};
  for (LatLon p : bad)
    for (unsigned type = GEO_DMS; type <= GEO_DEG7; type++)
      EXPECT_EQ(geography(p, type), nullptr) << p.lat << " " << p.lon << " " << type;
  std::string out = orbtest::captureOutput([] { EXPECT_EQ(geography({1, 2}, 999), nullptr); });
  EXPECT_EQ(out, "geography: Unknown LatLon formatting type: 999\n");
}

struct ParseCase {
  const char *text;  // '*' stands for the degree sign U+00BA
  int result;
  double lat, lon;
};

// What users type into the Go-to box, with every answer it can get.
TEST_F(PositionTest, ReadingWhatUsersType)
{
  setCodePageStandIn(1252);
  const ParseCase cases[] = {
      // Degrees in the forms the box accepts.
      {"43.5 -3.6", 0, 43.5, -3.6},
      {"43.5, -3.6", 0, 43.5, -3.6},
      {"43.5,-3.6", 0, 43.5, -3.6},
      {"  43.5 ,  -3.6  ", 0, 43.5, -3.6},
      {"N43.5 W3.6", 0, 43.5, -3.6},
      {"n 43.5, w 3.6", 0, 43.5, -3.6},
      {"43.5N 3.6W", 0, 43.5, -3.6},
      {"43.5s 3.6e", 0, -43.5, 3.6},
      {"+43.5 +3.6", 0, 43.5, 3.6},
      {"43:30 -3:36", 0, 43.5, -3.6},
      {"43*30'00\"N, 3*36'W", 0, 43.5, -3.6},
      {"43*30'00\"N 3*36'W", 0, 43.5, -3.6},
      {"43o30'N 3o36'W", 0, 43.5, -3.6},
      // The degree signs of the 8-bit code pages, as characters, and as the
      // stray bytes (windows-1252 here) of an older text.
      {"43\xC2\xB0" "30 3\xC3\xB8" "36", 0, 43.5, 3.6},
      {"N43\xC2\xBA" "30.5 W3\xC2\xB0" "36", 0, 43.508333333, -3.6},
      {"43\xB0" "30 3\xF8" "36", 0, 43.5, 3.6},
      {"43\xC2" "30 3", POS_LAT_FORMAT, 0, 0},       // half a sign
      {"43\xC3\x98" "30 3", POS_LAT_FORMAT, 0, 0},  // capital O with stroke is none
      {"43:30:36 -3:36:18", 0, 43.51, -3.605},
      {"43*30.6' 3*00.6'", 0, 43.51, 3.01},
      {"S43*30'36\" E3*36'18\"", 0, -43.51, 3.605},
      {"0 0", 0, 0, 0},
      {"90 180", 0, 90, 180},
      {"-90 -180", 0, -90, -180},
      {"5. 6.", 0, 5, 6},
      // Errors, latitude first.
      {"", POS_EMPTY, 0, 0},
      {"   \t ", POS_EMPTY, 0, 0},
      {"N43.5N 3.6", POS_LAT_FORMAT, 0, 0},   // prefix and suffix
      {"43.5:30 -3", POS_LAT_FORMAT, 0, 0},   // minutes after decimal degrees
      {"43:30.5:10 -3", POS_LAT_FORMAT, 0, 0}, // seconds after decimal minutes
      {"43:60 3", POS_LAT_FORMAT, 0, 0},
      {"43:30:60 3", POS_LAT_FORMAT, 0, 0},
      {".5 10", POS_LAT_FORMAT, 0, 0},
      {"x10 10", POS_LAT_FORMAT, 0, 0},
      {"N 10", POS_LAT_ONLY, 0, 0},  // blanks may follow a prefix
      {"43.5-3.6", POS_LAT_FORMAT, 0, 0},
      {"95 10", POS_LAT_RANGE, 0, 0},
      {"-90.0001 10", POS_LAT_RANGE, 0, 0},
      {"43.5", POS_LAT_ONLY, 0, 0},
      {"43.5 ,  ", POS_LAT_ONLY, 0, 0},
      {"43*30'00\" N, 3*36' W", POS_LON_FORMAT, 0, 0},  // the N is no suffix after a blank
      {"43.5 -3.6x", POS_LON_FORMAT, 0, 0},
      {"43.5, , 3.6", POS_LON_FORMAT, 0, 0},
      {"43.5 N3.6", POS_LON_FORMAT, 0, 0},
      {"10 190", POS_LON_RANGE, 0, 0},
      {"10 -180.5", POS_LON_RANGE, 0, 0},
      {"43.5, -3.6 x", POS_TRAILING, 0, 0},
      {"1 2 3 4 5", POS_TRAILING, 0, 0},
      // The strict scanner: no sign twice, no NaN, no infinity, no hex, no lone point.
      {"--5 10", POS_LAT_FORMAT, 0, 0},
      {"nan 10", POS_LAT_FORMAT, 0, 0},
      {"-nan 10", POS_LAT_FORMAT, 0, 0},
      {"inf, 10", POS_LAT_FORMAT, 0, 0},
      {"10, -inf", POS_LON_FORMAT, 0, 0},
      {"10, infinity", POS_LON_FORMAT, 0, 0},
      {"0x1A 10", POS_LAT_FORMAT, 0, 0},
      {"10 0x1A", POS_LON_FORMAT, 0, 0},
      {". 10", POS_LAT_FORMAT, 0, 0},
      {"10 .", POS_LON_FORMAT, 0, 0},
      {"10 --5", POS_LON_FORMAT, 0, 0},
      {"1e1 5", POS_LAT_FORMAT, 0, 0},
      {"99999999999999999999999999 5", POS_LAT_RANGE, 0, 0},
      // UTM: three or four words without a comma.
      {"30T 453312 4797966", 0, 43.3330902, -3.5759204},
      {"30 T 453312 4797966", 0, 43.3330902, -3.5759204},
      {"30t 453312 4797966", 0, 43.3330902, -3.5759204},
      // A first word no zone begins with (a hemisphere letter, a decimal
      // point) is read as degrees, whatever the count of words.
      {"N 43.5 W 3.6", 0, 43.5, -3.6},
      {"43.5 -3.6 x", POS_TRAILING, 0, 0},
      {"E3 N43 1 2", POS_LAT_FORMAT, 0, 0},
      // With both hemisphere letters in front, parts may stand apart.
      {"N43 30.5 W3 36", 0, 43.5083333333, -3.6},
      {"s43 30' w3 36'", 0, -43.5, -3.6},
      {"N43 30 15 W3", 0, 43.5041666667, -3},
      {"N43 W3 36", 0, 43, -3.6},
      {"N43 30.5, W3 36", 0, 43.5083333333, -3.6},
      {"N43 60 W3", POS_LAT_FORMAT, 0, 0},
      {"N43 30.5 W", POS_LON_FORMAT, 0, 0},
      {"N43.5 30 W3", POS_TRAILING, 0, 0},  // no minutes after decimal degrees
      // As receivers and cache listings write it, in five to eight words;
      // the places worked by hand (47 + 22.123/60, 8 + 32.456/60, ...).
      {"N 47\xC2\xB0 22.123 E 008\xC2\xB0 32.456", 0, 47.3687166667, 8.5409333333},
      {"N 43 30.5 W 3 36", 0, 43.5083333333, -3.6},
      // Pasted with blanks in front, which do not count.
      {" N 47 22.123 E 008 32.456", 0, 47.3687166667, 8.5409333333},
      {" \t N43 30.5 W3 36 ", 0, 43.5083333333, -3.6},
      {"  S 33 51 54 E 151 12 36", 0, -33.865, 151.21},
      {" N 43 30.5 W 3 36 x", POS_TRAILING, 0, 0},
      {"N43 30 15 W3 36", 0, 43.5041666667, -3.6},
      {"S 33 51 54 E 151 12 36", 0, -33.865, 151.21},
      {"n 47 22 7.38, e 8 32 27.36", 0, 47.3687166667, 8.5409333333},
      {"N 43 30.5 W 3 36 x", POS_TRAILING, 0, 0},
      {"N 43 30.5 W 3 60", POS_LON_FORMAT, 0, 0},
      {"N 43 30.5 W 3 36 15 5", POS_TRAILING, 0, 0},
      // Any other text of five words or more is refused unread, UTM first.
      {"30 T 453312 4797966 x", POS_TRAILING, 0, 0},
      {"43.5 -3.6 x y z", POS_TRAILING, 0, 0},
      // Without a longitude letter a second number is the longitude.
      {"N43 3", 0, 43, 3},
      {"N43.5 3.6", 0, 43.5, 3.6},
      {"43 30.5 W3 36", UTM_BAD_BAND, 0, 0},  // a zone may begin it: read as UTM
      {"61T 453312 4797966", UTM_BAD_ZONE, 0, 0},
      {"30TT 453312 4797966", UTM_BAD_BAND, 0, 0},
      {"30I 453312 4797966", UTM_BAD_BAND, 0, 0},
      {"30T east 4797966", UTM_BAD_EASTING, 0, 0},
      {"60N 999999 0", UTM_EASTING_RANGE, 0, 0},
      {"30T 453312 nan", UTM_BAD_NORTHING, 0, 0},
      {"30T 453312 9999999", UTM_NORTHING_RANGE, 0, 0},
      {"30S 453312 4797966", UTM_BAND_MISMATCH, 0, 0},
  };
  for (const ParseCase &c : cases) {
    SCOPED_TRACE(c.text);
    String *s = makeStringc(deg(c.text).c_str());
    LatLon p = {-999, -999};
    int result = 99;
    orbtest::captureOutput([&] { result = LatLonFromString(s, &p); });
    freeString(s);
    EXPECT_EQ(result, c.result);
    if (c.result != 0) {
      EXPECT_EQ(p.lat, -999);  // written only on success
      continue;
    }
    EXPECT_NEAR(p.lat, c.lat, 1e-7);  // UTM expectations are GeoConvert's
    EXPECT_NEAR(p.lon, c.lon, 1e-7);
  }
  LatLon p;
  EXPECT_EQ(LatLonFromString(NULL, &p), POS_NULL);
  setCodePageStandIn(0);
}

// What the formats write reads back to the same place.
TEST_F(PositionTest, FormatsReadBack)
{
  const LatLon points[] = {{43.5, -3.6}, {-33.865143, 151.2099}, {0.000001, -0.000001}, {89.99, 179.99},
                           {-12.0000001, 0.5}};
  const struct {
    unsigned type;
    double tolerance;  // degrees
  } formats[] = {{GEO_DMS, 0.1 / 3600 + 1e-12}, {GEO_DM, 0.001 / 60 + 1e-12}, {GEO_DEG5, 5e-6 + 1e-12},
                 {GEO_DEG7, 5e-8 + 1e-12}};
  for (LatLon p : points)
    for (const auto &f : formats) {
      String *text = geography(p, f.type);
      ASSERT_NE(text, nullptr);
      SCOPED_TRACE(text->text);
      LatLon q = {};
      EXPECT_EQ(LatLonFromString(text, &q), 0);
      freeString(text);
      EXPECT_NEAR(q.lat, p.lat, f.tolerance);
      EXPECT_NEAR(q.lon, p.lon, f.tolerance);
    }
  // UTM in whole metres, also beside the antimeridian near the poles, where
  // a metre is a large step of longitude and the text lies a little past 180.
  EXPECT_EQ(take(geography({83.5, 179.9999999}, GEO_UTM)), "60X 537899 9273262");
  const LatLon utmPoints[] = {{83.5, 179.9999999}, {83.9, -179.9999999}, {-79.9, 179.99999}, {43.5, -3.6}};
  for (LatLon p : utmPoints) {
    String *text = geography(p, GEO_UTM);
    ASSERT_NE(text, nullptr);
    SCOPED_TRACE(text->text);
    LatLon q = {};
    EXPECT_EQ(LatLonFromString(text, &q), 0);
    freeString(text);
    double dLon = fmod(q.lon - p.lon + 540, 360) - 180;
    double metres = hypot((q.lat - p.lat) * 111320, dLon * 111320 * cos(p.lat * 3.141592653589793 / 180));
    EXPECT_LT(metres, 1.0);
  }
}

TEST_F(PositionTest, SingleValues)
{
  const struct {
    int (*read)(const String *, double *);
    const char *text;
    int result;
    double value;
  } cases[] = {
      {BearingFromString, "90", 0, 90},        {BearingFromString, " -90 ", 0, 270},
      {BearingFromString, "360", 0, 0},        {BearingFromString, "-360", 0, 0},
      {BearingFromString, "-0", 0, 0},         {BearingFromString, ".5", 0, 0.5},
      {BearingFromString, "400", POS_BEARING_RANGE, 0},
      {BearingFromString, "", POS_EMPTY, 0},   {BearingFromString, "x", POS_BEARING_NAN, 0},
      {BearingFromString, "--5", POS_BEARING_NAN, 0},
      {BearingFromString, "nan", POS_BEARING_NAN, 0},
      {BearingFromString, "-inf", POS_BEARING_NAN, 0},
      {BearingFromString, ".", POS_BEARING_NAN, 0},
      {BearingFromString, "12 x", POS_TRAILING, 0},
      {BearingFromString, "0x10", POS_TRAILING, 0},
      {ElevationFromString, "-12.5", 0, -12.5},
      {ElevationFromString, "1.3e9", 0, 1.3e9},
      {ElevationFromString, "1300000001", POS_ELEVATION_RANGE, 0},
      {ElevationFromString, "-21000000.5", POS_ELEVATION_RANGE, 0},
      {ElevationFromString, "1e999", POS_ELEVATION_NAN, 0},
      {ElevationFromString, "m", POS_ELEVATION_NAN, 0},
      {ElevationFromString, " ", POS_EMPTY, 0},
      {ElevationFromString, "5m", POS_TRAILING, 0},
      {Angle90FromString, "-90", 0, -90},      {Angle90FromString, "+45.5", 0, 45.5},
      {Angle90FromString, "90.1", POS_ANGLE_RANGE, 0},
      {Angle90FromString, "inf", POS_ANGLE_NAN, 0},
      {Angle90FromString, "+-1", POS_ANGLE_NAN, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    String *s = makeStringc(c.text);
    double v = -999;
    EXPECT_EQ(c.read(s, &v), c.result);
    freeString(s);
    if (c.result == 0) {
      EXPECT_EQ(v, c.value);
      EXPECT_FALSE(signbit(v) && v == 0) << "negative zero";
    } else {
      EXPECT_EQ(v, -999);
    }
  }
  double v;
  EXPECT_EQ(BearingFromString(NULL, &v), POS_NULL);
  EXPECT_EQ(ElevationFromString(NULL, &v), POS_NULL);
  EXPECT_EQ(Angle90FromString(NULL, &v), POS_NULL);
}

TEST_F(PositionTest, PlainUTMText)
{
  EXPECT_EQ(take(UTMToString({32, 'U', 447779, 5538911})), "32U 447779 5538911");
  EXPECT_EQ(take(UTMToString({1, 'C', 0, -5})), "1C 0 -5");
}

}  // namespace
