// Position text on any bytes: degrees and UTM references. Every text gets 0
// or an error code; a 0 always comes with a finite position in range, which
// the formats can show and which reads back.
#include <math.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "foundation/String.h"
#include "geodesy/Position.h"
#include "geodesy/UTM.h"

namespace {

bool inRange(LatLon p)
{
  return isfinite(p.lat) && isfinite(p.lon) && p.lat >= -90 && p.lat <= 90 && p.lon >= -180 && p.lon <= 180;
}

bool isCode(int r)
{
  return r == 0 || r == -1 || r == -3 || (r <= -1001 && r >= -1099);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  std::string bytes((const char *)data, size);
  String *text = makeString(NULL, bytes.c_str(), (int32_t)size);  // cut at a NUL like any C text
  if (!text) return 0;

  LatLon p = {NAN, NAN};
  int r = LatLonFromString(text, &p);
  if (!isCode(r)) abort();
  if (r == 0) {
    if (!inRange(p)) abort();
    for (unsigned type = GEO_DMS; type <= GEO_DEG7; type++) {
      String *shown = geography(p, type);
      if (!shown) abort();
      if (type != GEO_UTM) {
        LatLon q;
        if (LatLonFromString(shown, &q) != 0 || !inRange(q)) abort();
        if (fabs(q.lat - p.lat) > 0.001 || fabs(q.lon - p.lon) > 0.001) abort();
      }
      freeString(shown);
    }
  }

  UTM u;
  r = UTMFromString(text, &u);
  if (!isCode(r)) abort();
  if (r == 0) {
    LatLon q = {NAN, NAN};
    int back = UTMToLatLon(u, &q);
    if (!isCode(back)) abort();
    if (back == 0 && !inRange(q)) abort();
  }

  double v;
  if (BearingFromString(text, &v) == 0 && !(v >= 0 && v < 360)) abort();
  if (ElevationFromString(text, &v) == 0 && !(v >= -21000000.0 && v <= 1300000000.0)) abort();
  if (Angle90FromString(text, &v) == 0 && !(v >= -90 && v <= 90)) abort();
  freeString(text);
  return 0;
}
