#!/bin/bash
# Writes tests/fixtures/geodesy/utm_table.txt: reference UTM conversions made
# by GeographicLib's GeoConvert (package geographiclib-tools), so that the unit
# tests compare our series with an independent implementation without needing
# GeographicLib at run time. Run from the source tree: tools/utm_table.sh
set -euo pipefail
out=${1:-tests/fixtures/geodesy/utm_table.txt}
command -v GeoConvert >/dev/null || { echo "GeoConvert missing: apt-get install geographiclib-tools" >&2; exit 1; }

# Points: four per zone, their bands stepping through all twenty, at varying
# distances from the central meridian; then the Norway and Svalbard
# exceptions, both latitude limits, the antimeridian and the equator.
points() {
  awk 'BEGIN {
    for (z = 1; z <= 60; z++)
      for (k = 0; k < 4; k++) {
        b = (z * 7 + k * 5) % 20;
        lat = -80 + 8 * b + (b == 19 ? 11.9 : 7.9) * ((z * 13 + k * 29) % 97) / 96;
        lon = 6 * z - 183 + 2.95 * (((z * 17 + k * 41) % 101) / 50 - 1);
        printf "%.5f %.5f\n", lat, lon
      }
    # Beside the antimeridian at high latitudes a metre is a large step of
    # longitude: whole-metre output lies a little past 180 there.
    for (lat = 56; lat <= 84; lat += 4) {
      s = lat > 80 ? -79.9 : -lat
      printf "%g 179.9999999\n%g -179.9999999\n%g 179.99999\n%g -179.9999\n", lat, lat, s, s
    }
  }'
  cat <<'LIST'
83.5 179.9999999
83.9 -179.9999999
83.99999 179.999999
60 5
56 3
63.99999 11.99999
58 2.99999
60 12
72 0
72 8.99999
78 10
80 20.99999
83.99999 21
75 32.99999
76 33
79 41.99999
71.99999 5
84 15
84 -179
-80 0
-80 177
83.99999 100
-79.99999 -100
0 0
0 -180
0 179.99999
-45 -0.00001
LIST
}

# The antimeridian itself belongs to zone 60 here, and latitude 84 is still
# UTM (band X); GeoConvert counts the first to zone 1 and the second to the
# polar stereographic system unless the zone is forced.
{
  echo "# lat lon zone band easting northing | reverse of the whole-metre easting and northing: lat lon"
  echo "# made by tools/utm_table.sh with $(GeoConvert --version 2>&1 | head -1)"
  { points; echo "10 180"; echo "-33.3 180"; } | while read -r lat lon; do
    zopt=""
    band=$(echo "$lat $lon" | GeoConvert -m -p 0 | sed -E 's/^[0-9]+([A-Z]).*/\1/')
    [ "$lon" = 180 ] && zopt="-z 60"
    if [ "$lat" = 84 ]; then
      zopt="-z $(awk -v l="$lon" 'BEGIN { printf "%d", int((180 + l) / 6) + 1 }')"
      band=X
    fi
    utm=$(echo "$lat $lon" | GeoConvert -u -p 3 $zopt)
    read -r zh e n <<<"$utm"
    zone=$((10#${zh%[ns]}))
    ei=$(awk -v v="$e" 'BEGIN { printf "%d", int(v + 0.5) }')
    ni=$(awk -v v="$n" 'BEGIN { printf "%d", int(v + 0.5) }')
    back=$(echo "$zh $ei $ni" | GeoConvert -p 3)
    echo "$lat $lon $zone $band $e $n | $back"
  done
} >"$out"
echo "wrote $(grep -vc '^#' "$out") points to $out"
