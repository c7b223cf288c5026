// A position on the WGS84 ellipsoid in degrees: latitude north positive,
// longitude east positive.
#pragma once

struct LatLon {
  double lat;
  double lon;
};
