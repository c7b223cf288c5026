// One million positions to UTM and back: ours (the fixed-coefficient series)
// against GeographicLib's UTMUPS::Forward and Reverse on the same positions.
#include <GeographicLib/UTMUPS.hpp>
#include <benchmark/benchmark.h>
#include <math.h>
#include <stdio.h>

#include <vector>

#include "geodesy/UTM.h"
#include "support/bench_support.h"

namespace {

const int COUNT = 1000000;

// Positions spread over the whole UTM range (latitude -80 up to 84).
const std::vector<LatLon> &positions()
{
  static std::vector<LatLon> list;
  if (list.empty()) {
    uint64_t s = 0x9E3779B97F4A7C15ull;
    auto next = [&s] {
      s ^= s << 13;
      s ^= s >> 7;
      s ^= s << 17;
      return (double)(s >> 11) / 9007199254740992.0;  // 0 <= x < 1
    };
    list.reserve(COUNT);
    for (int i = 0; i < COUNT; i++) list.push_back({-80 + 163.999 * next(), -180 + 359.999 * next()});
  }
  return list;
}

void utmOurs(benchmark::State &state)
{
  const std::vector<LatLon> &in = positions();
  for (auto _ : state) {
    double sum = 0;
    for (const LatLon &p : in) {
      UTM u;
      LatLon q;
      if (LatLonToUTM(p, &u) == 0 && UTMToLatLon(u, &q) == 0) sum += q.lat;
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(utmOurs)->Name("utm_vs_geographiclib/ours")->Unit(benchmark::kMillisecond);

void utmReference(benchmark::State &state)
{
  const std::vector<LatLon> &in = positions();
  for (auto _ : state) {
    double sum = 0;
    for (const LatLon &p : in) {
      int zone;
      bool north;
      double x, y, lat, lon;
      GeographicLib::UTMUPS::Forward(p.lat, p.lon, zone, north, x, y);
      GeographicLib::UTMUPS::Reverse(zone, north, x, y, lat, lon);
      sum += lat;
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(utmReference)->Name("utm_vs_geographiclib/reference")->Unit(benchmark::kMillisecond);

// Outside the timing: how far ours lies from GeographicLib on the same
// positions, on the way there (metres of easting and northing, ours rounded
// to whole metres) and back (metres on the ground from the same reference).
struct Differences {
  Differences()
  {
    double there = 0, back = 0;
    int failed = 0;
    for (const LatLon &p : positions()) {
      UTM u;
      int zone;
      bool north;
      double x, y, lat, lon;
      GeographicLib::UTMUPS::Forward(p.lat, p.lon, zone, north, x, y);
      if (LatLonToUTM(p, &u) != 0 || u.zone != zone) {
        failed++;
        continue;
      }
      if (!north) y -= 10000000;
      there = fmax(there, fmax(fabs(u.easting - x), fabs((u.band > 'M' ? u.northing : u.northing - 10000000.0) - y)));
      LatLon q;
      if (UTMToLatLon(u, &q) != 0) {
        failed++;
        continue;
      }
      GeographicLib::UTMUPS::Reverse(u.zone, u.band > 'M', u.easting, u.northing, lat, lon);
      double dLat = (q.lat - lat) * 111319.49, dLon = (q.lon - lon) * 111319.49 * cos(lat * M_PI / 180);
      back = fmax(back, hypot(dLat, dLon));
    }
    char line[200];
    snprintf(line, sizeof line,
             "  largest position difference from GeographicLib: %.3f m there (whole metres), %.3f m back; %d of %d positions refused",
             there, back, failed, COUNT);
    orbbench::notes().push_back(line);
  }
} differences;

}  // namespace
