// Universal Transverse Mercator references on WGS84: zone, latitude band,
// easting and northing in whole metres, by the classical series with fixed
// coefficients, with the Norway and Svalbard zone exceptions.
#pragma once
#include <stdint.h>

#include "foundation/String.h"
#include "foundation/results.h"
#include "geodesy/LatLon.h"

struct UTM {
  int32_t zone;      // 1..60
  char band;         // one of UTM_BANDS
  int32_t easting;   // metres, false easting 500,000 included
  int32_t northing;  // metres; bands C to M include the false northing 10,000,000
};

#define UTM_BANDS "CDEFGHJKLMNPQRSTUVWX"

// Result codes shared with the position text parser.
enum {
  POS_OK = 0,
  POS_NULL = -1,
  POS_NO_MEMORY = RESULT_NO_MEMORY,
  POS_EMPTY = -1001,
  POS_LAT_FORMAT = -1011,
  POS_LAT_RANGE = -1012,
  POS_LAT_ONLY = -1013,
  POS_LON_FORMAT = -1014,
  POS_LON_RANGE = -1015,
  UTM_NOT_UTM = -1021,
  UTM_BAD_ZONE = -1022,
  UTM_BAD_BAND = -1023,
  UTM_BAD_EASTING = -1024,
  UTM_EASTING_RANGE = -1025,
  UTM_BAD_NORTHING = -1026,
  UTM_NORTHING_RANGE = -1027,
  UTM_BAND_MISMATCH = -1028,
  POS_BEARING_NAN = -1031,
  POS_BEARING_RANGE = -1032,
  POS_ELEVATION_NAN = -1041,
  POS_ELEVATION_RANGE = -1042,
  POS_ANGLE_NAN = -1051,
  POS_ANGLE_RANGE = -1052,
  POS_TRAILING = -1099,
};

// The band letter of a latitude in -80..84 (84 itself and everything from 80
// up is "X").
char getUTMBand(double lat);

int LatLonToUTM(LatLon p, UTM *out);
int UTMFromString(const String *text, UTM *out);
int UTMToLatLon(UTM u, LatLon *out);
int UTMTests(void);
