// Positions as text: six display formats, and a forgiving reader of what the
// user types (degrees in several notations, or a UTM reference) that answers
// with a precise code the Go-to dialog turns into a hint.
#pragma once
#include "foundation/String.h"
#include "geodesy/LatLon.h"
#include "geodesy/UTM.h"

// Display formats.
enum {
  GEO_DMS = 1000,    // N12º20'44.4" W98º45'55.6"
  GEO_DM = 1001,     // N12º20.741 W98º45.926
  GEO_UTM = 1002,    // 14P 307429 1365329
  GEO_DEG5 = 1003,   // 12.34568 -98.76543
  GEO_DEG6 = 1004,
  GEO_DEG7 = 1005,
};

// The degree sign the formats write: U+00BA in the program's text (UTF-8).
#define DEGREE_SIGN "\xC2\xBA"

String *geography(LatLon p, unsigned int type);
int LatLonFromString(const String *text, LatLon *out);
int BearingFromString(const String *text, double *out);
int ElevationFromString(const String *text, double *out);
int Angle90FromString(const String *text, double *out);
String *UTMToString(UTM u);
