#!/bin/bash
# Writes tests/fixtures/geodesy/greatcircle_table.txt: distances, initial
# bearings and points part of the way along the great circle, made by
# GeographicLib's GeodSolve on a sphere of radius 6378137 m (package
# geographiclib-tools). Run from the source tree: tools/greatcircle_table.sh
set -euo pipefail
out=${1:-tests/fixtures/geodesy/greatcircle_table.txt}
command -v GeodSolve >/dev/null || { echo "GeodSolve missing: apt-get install geographiclib-tools" >&2; exit 1; }
solve() { GeodSolve -e 6378137 0 -p 10 "$@"; }

# Pairs: short and long legs, across the equator, the antimeridian and near a
# pole, plus a few pseudo-random ones. Exact antipodes are left out: they have
# no single great circle, and pairs that are nudged apart as nearly antipodal
# (latitudes of opposite sign, longitudes 180 apart in whole degrees) are left
# out too.
pairs() {
  cat <<'LIST'
0 0 0 1
0 0 1 0
0 0 0 -1
0 0 -1 0
51.5 -0.12 40.7 -74.0
-33.9 151.2 35.7 139.7
10 179.5 -10 -179.5
-60 170 -55 -175
89 0 89 180
89.9 45 -89.9 -44
45 10 45.000001 10.000001
0 0 0.00001 0
30 10 -29 -169
-77.8 166.7 -90 0
LIST
  awk 'BEGIN { s = 12345
    for (i = 0; i < 25; i++) {
      s = (s * 1103515245 + 12345) % 2147483648; a = s / 2147483648
      s = (s * 1103515245 + 12345) % 2147483648; b = s / 2147483648
      s = (s * 1103515245 + 12345) % 2147483648; c = s / 2147483648
      s = (s * 1103515245 + 12345) % 2147483648; d = s / 2147483648
      printf "%.4f %.4f %.4f %.4f\n", 170 * a - 85, 360 * b - 180, 170 * c - 85, 360 * d - 180
    } }'
}

{
  echo "# lat1 lon1 lat2 lon2 | azi1 s12(m) | f lat lon at f*s12 along the circle (three times)"
  echo "# made by tools/greatcircle_table.sh with $(GeodSolve --version 2>&1 | head -1)"
  pairs | while read -r a b c d; do
    read -r azi1 azi2 s12 <<<"$(echo "$a $b $c $d" | solve -i)"
    line="$a $b $c $d | $azi1 $s12 |"
    for f in 0.25 0.5 0.875; do
      s=$(awk -v s="$s12" -v f="$f" 'BEGIN { printf "%.10f", s * f }')
      read -r lat lon azi <<<"$(echo "$a $b $azi1 $s" | solve)"
      line="$line $f $lat $lon"
    done
    echo "$line"
  done
} >"$out"
echo "wrote $(grep -vc '^#' "$out") pairs to $out"
