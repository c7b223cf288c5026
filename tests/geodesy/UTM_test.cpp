/*
 * Tests the UTM conversions both ways, along with reference parsing, against a GeoConvert table
 * and hand-picked edge cases. Each test runs in the UTMTest fixture. The fixture records
 * kqxmalloced() when the test is built and compares it again in TearDown, so any allocation a
 * conversion leaves behind fails as a leak. TearDown also clears testMode, which one test turns on
 * to see console messages. The helpers num, metresApart and parse turn table fields, position
 * pairs and C strings into the values the library calls take.
 */
#include "geodesy/UTM.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include "foundation/memory.h"
#include "foundation/switches.h"
#include "geodesy_support.h"

namespace {

const double PI = 3.141592653589793;

class UTMTest : public testing::Test {
protected:
  uint64_t before = kqxmalloced();
  void TearDown() override
  {
    // ConvertingReferencesBack sets testMode to 1. Clearing it here keeps any test that runs later
    // from seeing the extra console output.
    testMode = 0;
    EXPECT_EQ(kqxmalloced(), before) << "UTM leaked";
  }
};

double num(const std::string &s)
{
  // A NULL end pointer means trailing text is ignored, and a field strtod cannot read becomes 0.
  return strtod(s.c_str(), NULL);
}

// Metres between two nearby positions.
double metresApart(LatLon a, LatLon b)
{
  // This flat, spherical estimate with radius 6378137 m is only good for points a few metres
  // apart, which is all the 1 m checks need.
  double dLat = (a.lat - b.lat) * PI / 180 * 6378137;
  // Adding 540 before fmod keeps the operand positive and wraps the difference into [-180, 180).
  // For example, 179.9 and -179.9 give fmod(899.8, 360) - 180 = -0.2, so points on either side of
  // the antimeridian count as close.
  double dLon = fmod(a.lon - b.lon + 540, 360) - 180;
  return hypot(dLat, dLon * PI / 180 * 6378137 * cos(a.lat * PI / 180));
}

int parse(const char *text, UTM *u)
{
  String *s = makeStringc(text);
  // The String is freed whether or not parsing succeeds, so the fixture's leak check sees only
  // what UTMFromString itself keeps.
  int r = UTMFromString(s, u);
  freeString(s);
  return r;
}

// Every zone and band, the Norway and Svalbard exceptions and both latitude
// limits, against GeoConvert: the zone and band agree exactly, the whole-metre
// easting and northing within 1 m, and the way back within 1 m of where
// GeoConvert puts the same whole-metre reference.
TEST_F(UTMTest, AgreesWithGeoConvert)
{
  auto rows = geotest::readTable("geodesy/utm_table.txt");
  // Fewer rows would not be enough to cover all 20 bands and 60 zones that the loop below demands.
  ASSERT_GE(rows.size(), 250u);
  double worstForward = 0, worstBack = 0;
  // zonesSeen has 61 slots so it can be indexed by zone number 1..60 directly. bandsSeen is
  // indexed by a band's position in UTM_BANDS.
  int bandsSeen[20] = {}, zonesSeen[61] = {};
  for (const auto &r : rows) {
    ASSERT_EQ(r.size(), 8u);
    SCOPED_TRACE(r[0] + " " + r[1]);
    LatLon p = {num(r[0]), num(r[1])};
    UTM u = {};
    // The zone and band must match the reference exactly. Easting and northing are compared with 1
    // m of slack, because the table gives them rounded to whole metres.
    ASSERT_EQ(LatLonToUTM(p, &u), 0);
    EXPECT_EQ(u.zone, atoi(r[2].c_str()));
    EXPECT_EQ(u.band, r[3][0]);
    double de = fabs(u.easting - num(r[4])), dn = fabs(u.northing - num(r[5]));
    EXPECT_LE(de, 1.0);
    EXPECT_LE(dn, 1.0);
    worstForward = fmax(worstForward, fmax(de, dn));
    zonesSeen[u.zone]++;
    // Subtracting UTM_BANDS from the strchr result turns the band letter into its index, e.g. the
    // first letter maps to 0.
    bandsSeen[strchr(UTM_BANDS, u.band) - UTM_BANDS]++;

    // Back from the reference rounded to whole metres, as a user would type it.
    UTM typed = {atoi(r[2].c_str()), r[3][0], (int32_t)floor(num(r[4]) + 0.5), (int32_t)floor(num(r[5]) + 0.5)};
    // Columns 6 and 7 hold where GeoConvert puts the whole-metre reference, not the original
    // point. The way back is therefore measured against the same rounded input.
    LatLon want = {num(r[6]), num(r[7])}, got = {};
    // Points on a band's edge, on the latitude limits and on the
    // antimeridian come back from whole metres a hair across; they are taken.
    ASSERT_EQ(UTMToLatLon(typed, &got), 0);
    double back = metresApart(got, want);
    EXPECT_LE(back, 1.0);
    worstBack = fmax(worstBack, back);
  }
  // Every band and every zone must occur at least once, so a table that misses one fails here.
  for (int b = 0; b < 20; b++) EXPECT_GT(bandsSeen[b], 0) << UTM_BANDS[b];
  for (int z = 1; z <= 60; z++) EXPECT_GT(zonesSeen[z], 0) << z;
  // The printed worst cases are information only; the per-row EXPECTs above are what fail the
  // test.
  printf("largest differences from GeoConvert: %.3f m forward (whole metres), %.3f m back\n", worstForward,
         worstBack);
}

TEST_F(UTMTest, ZonesBandsAndLimits)
{
  const struct {
    double lat, lon;
    int result, zone;
    char band;
  } cases[] = {
      {84, 15, 0, 33, 'X'},         {84.0001, 15, UTM_NORTHING_RANGE, 0, 0},
      {82, 100, 0, 47, 'X'},        {80, -100, 0, 14, 'X'},  // the tall band: never past the table
      {71.9999, -100, 0, 14, 'W'},  {72, -100, 0, 14, 'X'},  {-80, 0, 0, 31, 'C'},
      {-80.0001, 0, UTM_NORTHING_RANGE, 0, 0},
      {60, 5, 0, 32, 'V'},          {56, 2.9999, 0, 31, 'V'},  // Norway, and just west of it
      {64, 5, 0, 31, 'W'},          {78, 10, 0, 33, 'X'},      // Svalbard: central meridian 15
      {78, 8.9999, 0, 31, 'X'},     {78, 41.9999, 0, 37, 'X'}, {78, 42, 0, 38, 'X'},
      {78, -1, 0, 30, 'X'},         {0, 180, 0, 60, 'N'},      // the antimeridian is zone 60's east edge
      {0, -180, 0, 1, 'N'},         {-0.0001, 0, 0, 31, 'M'},
      {91, 0, POS_LAT_FORMAT, 0, 0}, {-90.5, 0, POS_LAT_FORMAT, 0, 0},
      {0, 181, POS_LON_FORMAT, 0, 0}, {NAN, 0, POS_LAT_FORMAT, 0, 0},
      {0, NAN, POS_LON_FORMAT, 0, 0}, {0, INFINITY, POS_LON_FORMAT, 0, 0},
      {90, 0, UTM_NORTHING_RANGE, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.lat << " " << c.lon);
    // These sentinels are not valid results, so the failure branch can check that LatLonToUTM left
    // the output untouched.
    UTM u = {-1, '?', -1, -1};
    EXPECT_EQ(LatLonToUTM({c.lat, c.lon}, &u), c.result);
    if (c.result != 0) {
      EXPECT_EQ(u.zone, -1);  // nothing written on failure
      continue;
    }
    EXPECT_EQ(u.zone, c.zone);
    EXPECT_EQ(u.band, c.band);
  }
  // Svalbard's zone 33 is measured from its own central meridian, 15 degrees.
  UTM u;
  LatLonToUTM({78, 15}, &u);
  // At longitude 15, Svalbard's central meridian, the easting must be exactly the 500000 m false
  // easting.
  EXPECT_EQ(u.easting, 500000);
  EXPECT_EQ(LatLonToUTM({0, 0}, NULL), POS_NULL);
  // Steps of 0.25 are exact in binary, so the loop reaches 84 itself and checks 657 latitudes.
  for (double lat = -80; lat <= 84; lat += 0.25) EXPECT_NE(strchr(UTM_BANDS, getUTMBand(lat)), nullptr) << lat;
  EXPECT_EQ(getUTMBand(84), 'X');
  EXPECT_EQ(getUTMBand(-80), 'C');
}

TEST_F(UTMTest, ParsingReferences)
{
  const struct {
    const char *text;
    int result;
    int zone;
    char band;
    int easting, northing;
    const char *line;  // what the console shows, "" for nothing
  } cases[] = {
      {"32U 447779 5538911", 0, 32, 'U', 447779, 5538911, ""},
      {"32u 447779 5538911", 0, 32, 'U', 447779, 5538911, ""},
      {"32 u 447779 5538911", 0, 32, 'U', 447779, 5538911, ""},
      {"  032U\t447779.9  5538911.2 ", 0, 32, 'U', 447779, 5538911, ""},
      {"1C 500000 1116915", 0, 1, 'C', 500000, 1116915, ""},
      {"32U447779 5538911", UTM_NOT_UTM, 0, 0, 0, 0, ""},
      {"32U 447779, 5538911", UTM_NOT_UTM, 0, 0, 0, 0, ""},
      {"32 U 447779 5538911 1", UTM_NOT_UTM, 0, 0, 0, 0, ""},
      {"", UTM_NOT_UTM, 0, 0, 0, 0, ""},
      {"32UU 447779 5538911", UTM_BAD_BAND, 0, 0, 0, 0, "UTMFromString: UTM unexpected word1 band='UU'\n"},
      {"32 UU 447779 5538911", UTM_BAD_BAND, 0, 0, 0, 0, "UTMFromString: UTM bad word 2='UU'\n"},
      {"32U U 447779 5538911", UTM_BAD_BAND, 0, 0, 0, 0, "UTMFromString: UTM bad word 2='U'\n"},
      {"32 447779 5538911", UTM_BAD_BAND, 0, 0, 0, 0, "UTMFromString: UTM unexpected word1 band=''\n"},
      {"32I 447779 5538911", UTM_BAD_BAND, 0, 0, 0, 0, "UTMFromString: UTM band bad letter='I'\n"},
      {"32a 447779 5538911", UTM_BAD_BAND, 0, 0, 0, 0, "UTMFromString: UTM band bad letter='A'\n"},
      {"61U 447779 5538911", UTM_BAD_ZONE, 0, 0, 0, 0, "UTMFromString: UTM zone=61 is out of range\n"},
      {"0U 447779 5538911", UTM_BAD_ZONE, 0, 0, 0, 0, "UTMFromString: UTM zone=0 is out of range\n"},
      {"U 447779 5538911", UTM_BAD_ZONE, 0, 0, 0, 0, "UTMFromString: UTM zone=0 is out of range\n"},
      {"32.5U 447779 5538911", UTM_BAD_ZONE, 0, 0, 0, 0,
       "UTMFromString: UTM zone [32.500000] is not a non-negative Int\n"},
      {"-5U 447779 5538911", UTM_BAD_ZONE, 0, 0, 0, 0,
       "UTMFromString: UTM zone [-5.000000] is not a non-negative Int\n"},
      {"99999999999999U 1 2", UTM_BAD_ZONE, 0, 0, 0, 0,
       "UTMFromString: UTM zone=99999999999999 is out of range\n"},
      // What the strict scanner refuses: never a NaN or a hex number.
      {"--5U 447779 5538911", UTM_BAD_ZONE, 0, 0, 0, 0, "UTMFromString: UTM zone=0 is out of range\n"},
      {"nanU 447779 5538911", UTM_BAD_ZONE, 0, 0, 0, 0, "UTMFromString: UTM zone=0 is out of range\n"},
      {"32U nan 5538911", UTM_BAD_EASTING, 0, 0, 0, 0, "UTMFromString: UTM easting bad: nan\n"},
      {"32U inf 5538911", UTM_BAD_EASTING, 0, 0, 0, 0, "UTMFromString: UTM easting bad: inf\n"},
      {"32U 0x1F 5538911", UTM_BAD_EASTING, 0, 0, 0, 0, "UTMFromString: UTM easting bad: 0x1F\n"},
      {"32U . 5538911", UTM_BAD_EASTING, 0, 0, 0, 0, "UTMFromString: UTM easting bad: .\n"},
      {"32U 1e300 5538911", UTM_BAD_EASTING, 0, 0, 0, 0, "UTMFromString: UTM easting bad: 1e300\n"},
      {"32U 447779 5538911m", UTM_BAD_NORTHING, 0, 0, 0, 0, "UTMFromString: UTM northing bad: 5538911m\n"},
      {"32U 447779 --5", UTM_BAD_NORTHING, 0, 0, 0, 0, "UTMFromString: UTM northing bad: --5\n"},
      {"32U 447779 -inf", UTM_BAD_NORTHING, 0, 0, 0, 0, "UTMFromString: UTM northing bad: -inf\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    // Sentinels let a failed parse be told apart from zeros. Only successful cases compare fields,
    // because failures leave the contents unspecified here.
    UTM u = {-1, '?', -1, -1};
    int result = 99;
    // The console output is compared exactly. An empty expected line means that case must print
    // nothing.
    std::string out = orbtest::captureOutput([&] { result = parse(c.text, &u); });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(out, c.line);
    if (c.result != 0) continue;
    EXPECT_EQ(u.zone, c.zone);
    EXPECT_EQ(u.band, c.band);
    EXPECT_EQ(u.easting, c.easting);
    EXPECT_EQ(u.northing, c.northing);
  }
  UTM u;
  EXPECT_EQ(UTMFromString(NULL, &u), POS_NULL);
}

TEST_F(UTMTest, ConvertingReferencesBack)
{
  const struct {
    UTM u;
    int result;
  } cases[] = {
      {{32, 'U', 447779, 5538911}, 0},
      {{32, 'T', 447779, 5538911}, UTM_BAND_MISMATCH},  // the northing lies in band U
      {{32, 'U', 447779, 9999999}, UTM_NORTHING_RANGE},
      {{32, 'C', 447779, 100}, UTM_NORTHING_RANGE},
      {{1, 'N', 100, 0}, UTM_EASTING_RANGE},      // west of -180
      {{60, 'N', 999999, 0}, UTM_EASTING_RANGE},  // east of 180
      {{32, 'U', INT32_MAX, INT32_MAX}, UTM_NORTHING_RANGE},
      {{32, 'U', INT32_MIN, INT32_MIN}, UTM_NORTHING_RANGE},
      {{32, 'N', INT32_MIN, 0}, UTM_EASTING_RANGE},
      {{31, 'C', 441868, 1116912}, UTM_NORTHING_RANGE},  // 3 m beyond -80: past the slack
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.u.zone << c.u.band << " " << c.u.easting << " " << c.u.northing);
    LatLon p = {-999, -999};
    EXPECT_EQ(UTMToLatLon(c.u, &p), c.result);
    if (c.result != 0) {
      EXPECT_EQ(p.lat, -999);
      continue;
    }
    // Any accepted reference must land inside UTM's latitude span and the full longitude range.
    EXPECT_TRUE(p.lat >= -80 && p.lat <= 84 && p.lon >= -180 && p.lon <= 180);
  }
  testMode = 1;
  LatLon p;
  // With testMode on, the band mismatch is reported together with the latitude the northing
  // actually implies.
  std::string out = orbtest::captureOutput([&] { UTMToLatLon({32, 'T', 447779, 5538911}, &p); });
  EXPECT_EQ(out, "UTMToLatLon: input band 'T' does not match lat=50.000233 ('U')\n");
  EXPECT_EQ(UTMToLatLon({32, 'U', 447779, 5538911}, NULL), POS_NULL);
}

TEST_F(UTMTest, BuiltInReferencesRoundTrip)
{
  // UTMTests must both return 0 and print nothing.
  std::string out = orbtest::captureOutput([] { EXPECT_EQ(UTMTests(), 0); });
  EXPECT_EQ(out, "");
}

}  // namespace
