// Writes a large GPX track for parser benchmarks: one track of points that
// walk about the Alps, each with elevation, time, satellites and HDOP, written
// the way recording devices lay them out.
//
//   makegpx OUTPUT [BYTES]     BYTES defaults to 50,000,000
//   makegpx OUTPUT --points N  exactly N track points
//
// The same arguments always give the same bytes.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

namespace {

struct Walk {
  uint64_t state = 0x2545F4914F6CDD1Dull;
  // A uniform number in [0, 1).
  double next()
  {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return (double)(state >> 11) / 9007199254740992.0;
  }
};

void appendTime(std::string &out, int64_t seconds)
{
  // 2024-05-01T00:00:00Z plus seconds, within one month of 31 days.
  int64_t day = seconds / 86400, rest = seconds % 86400;
  char buffer[48];
  snprintf(buffer, sizeof buffer, "2024-05-%02dT%02d:%02d:%02dZ", (int)(1 + day % 31), (int)(rest / 3600),
           (int)(rest / 60 % 60), (int)(rest % 60));
  out += buffer;
}

}  // namespace

int main(int argc, char **argv)
{
  if (argc < 2 || argc > 4) {
    fprintf(stderr, "usage: makegpx OUTPUT [BYTES | --points N]\n");
    return 2;
  }
  long long target = 50000000;
  long long points = -1;  // by size when negative
  if (argc == 4) {
    char *end;
    points = strtoll(argv[3], &end, 10);
    if (std::string(argv[2]) != "--points" || *end || points < 1) {
      fprintf(stderr, "makegpx: --points N needs a number of at least 1\n");
      return 2;
    }
    target = points * 200 + 1024;
  } else if (argc == 3) {
    char *end;
    target = strtoll(argv[2], &end, 10);
    if (*end || target < 1000) {
      fprintf(stderr, "makegpx: BYTES must be a number of at least 1000\n");
      return 2;
    }
  }

  const char *head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
      "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\" version=\"1.1\" creator=\"makegpx\"\n"
      "  xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
      "  xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd\">\n"
      "  <metadata>\n"
      "    <name>Long walk</name>\n"
      "    <time>2024-05-01T00:00:00Z</time>\n"
      "  </metadata>\n"
      "  <trk>\n"
      "    <name>Long walk &amp; climb</name>\n"
      "    <trkseg>\n";
  const char *tail = "    </trkseg>\n  </trk>\n</gpx>\n";

  std::string out = head;
  out.reserve((size_t)target + 512);
  Walk walk;
  double lat = 46.5, lon = 8.0, ele = 1200.0;
  int64_t seconds = 0;
  const size_t tailLength = std::string(tail).size();
  for (long long n = 0; points < 0 ? out.size() + 170 + tailLength < (size_t)target : n < points; n++) {
    lat += (walk.next() - 0.5) * 0.0004;
    lon += (walk.next() - 0.5) * 0.0006;
    ele += (walk.next() - 0.5) * 4.0;
    if (ele < 200) ele = 200;
    seconds += 1 + (int64_t)(walk.next() * 4);
    char buffer[160];
    snprintf(buffer, sizeof buffer, "      <trkpt lat=\"%.7f\" lon=\"%.7f\">\n        <ele>%.1f</ele>\n        <time>",
             lat, lon, ele);
    out += buffer;
    appendTime(out, seconds);
    snprintf(buffer, sizeof buffer, "</time>\n        <sat>%d</sat>\n        <hdop>%.1f</hdop>\n      </trkpt>\n",
             4 + (int)(walk.next() * 9), 0.6 + walk.next() * 2);
    out += buffer;
  }
  out += tail;

  // Written under a temporary name and renamed, so a stopped run leaves no
  // half file behind for a benchmark to pick up.
  std::string temporary = std::string(argv[1]) + ".part";
  FILE *f = fopen(temporary.c_str(), "wb");
  if (!f) {
    perror(temporary.c_str());
    return 1;
  }
  bool ok = fwrite(out.data(), 1, out.size(), f) == out.size();
  ok = fclose(f) == 0 && ok;
  // Windows' rename does not replace an existing file.
  if (ok && rename(temporary.c_str(), argv[1]) != 0) ok = remove(argv[1]) == 0 && rename(temporary.c_str(), argv[1]) == 0;
  if (!ok) {
    perror(argv[1]);
    remove(temporary.c_str());
    return 1;
  }
  return 0;
}
