// Distances, bearings and paths on a sphere of the WGS84 equatorial radius,
// and the helpers that keep latitudes, longitudes, bearings and elevations in
// range. Pure functions. Every helper is total: a NaN or infinite argument
// gives a number in range, never NaN and never an endless loop.
#pragma once
#include "geodesy/LatLon.h"

#define EARTH_RADIUS_KM 6378.137

double getLatLonDistance(LatLon a, LatLon b);  // km
double getLatLonAngle(LatLon a, LatLon b);     // central angle, degrees
double getLatLonBearing(LatLon from, LatLon to);
double getBearingDifference(double a, double b);
double interpolateLatLon(LatLon a, LatLon b, double f, LatLon *out);  // km a-b
const char *getCompassPoint(double bearing);
LatLon *getLatLonDestination(LatLon *out, LatLon start, double bearing, double km);
double getCrossTrackDistance(LatLon a, LatLon b, double bearing);

double foldLatitude(double lat);
double foldMapLatitude(double lat);
double wrapLongitude(double lon);
double wrapMapLongitude(double lon);
double clampElevation(double metres);
double normaliseBearing(double degrees);
double roundBearing(double bearing, double step);
