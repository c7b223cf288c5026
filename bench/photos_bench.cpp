// Writing a Still of a 4,000 x 2,000 panorama whose JPEG bytes are already
// packed (Exif and XMP made and inserted, the rest copied), against copying
// a file of the same size with read() and write().
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <math.h>
#include <sys/stat.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/memory.h"
#include "imaging/Image.h"
#include "imaging/ImageCodec.h"
#include "photos/Still.h"
#include "support/bench_support.h"

namespace {

const std::string dir = std::string(ORB_BINARY_DIR) + "/bench_photos";

struct Panorama {
  Still *still = NULL;
  std::string written;  // a file the Still wrote, the reference's source
};

Panorama &panorama()
{
  static Panorama p;
  if (p.still) return p;
  mkdir(dir.c_str(), 0755);
  const uint32_t w = 4000, h = 2000;
  int rc;
  Image *image = makeImage(NULL, &rc, 1, w, h);
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      unsigned char *q = image->pels + ((uint64_t)y * w + x) * 4;
      q[0] = 0;
      q[1] = (unsigned char)(30 + 200 * y / h);
      // Detail that joins at the left and right edges and fades out towards
      // the nadir row, so that the picture is taken for a full sphere.
      q[2] = (unsigned char)(100 + 90.0 * y / h * sin(2 * 3.14159265358979 * x / w * 8));
      q[3] = (unsigned char)(120 + ((y / 16) & 1) * 40);
    }
  p.still = makeStill(NULL);
  initStillFromImage(p.still, image, NULL, NULL);
  uint32_t n;
  getImageJPG(image, &n);  // packed once, as for a picture that was decoded
  setStillNumber(p.still, STILL_LATITUDE, 64.1466);
  setStillNumber(p.still, STILL_LONGITUDE, -21.9426);
  setStillNumber(p.still, STILL_ELEVATION, 3010.5);
  setStillNumber(p.still, STILL_BEARING, 12.25);
  p.written = dir + "/source.jpg";
  fflush(stdout);
  writeStillFile(p.still, p.written.c_str());
  char note[200];
  snprintf(note, sizeof note, "still_write_vs_copy: %u JPEG bytes, spherical=%d", n, isStillSphere(p.still));
  orbbench::notes().push_back(note);
  return p;
}

void stillWriteOurs(benchmark::State &state)
{
  Panorama &p = panorama();
  std::string path = dir + "/ours.jpg";
  // The writer reports its Exif updates on the console; keep them out of the figures.
  int saved = dup(1);
  int null = open("/dev/null", O_WRONLY);
  fflush(stdout);
  dup2(null, 1);
  for (auto _ : state) {
    setStillNumber(p.still, STILL_BEARING, 12.25);
    if (writeStillFile(p.still, path.c_str()) != 0) state.SkipWithError("write failed");
  }
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  close(null);
}
BENCHMARK(stillWriteOurs)->Name("still_write_vs_copy/ours")->Unit(benchmark::kMillisecond);

void stillWriteReference(benchmark::State &state)
{
  Panorama &p = panorama();
  std::string path = dir + "/copy.jpg";
  std::vector<char> buffer(1 << 20);
  for (auto _ : state) {
    int in = open(p.written.c_str(), O_RDONLY);
    int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ssize_t n;
    while ((n = read(in, buffer.data(), buffer.size())) > 0)
      if (write(out, buffer.data(), (size_t)n) != n) state.SkipWithError("write failed");
    close(in);
    if (close(out) != 0) state.SkipWithError("close failed");
  }
}
BENCHMARK(stillWriteReference)->Name("still_write_vs_copy/reference")->Unit(benchmark::kMillisecond);

// The same copy made durable the way every file we write must be: to a
// temporary name, flushed to the disk, renamed over the target. The ratio
// against it is what the Still writer costs beyond that rule.
void stillWriteSyncedReference(benchmark::State &state)
{
  Panorama &p = panorama();
  std::string temp = dir + "/synced.jpg.tmp", path = dir + "/synced.jpg";
  std::vector<char> buffer(1 << 20);
  for (auto _ : state) {
    int in = open(p.written.c_str(), O_RDONLY);
    int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ssize_t n;
    while ((n = read(in, buffer.data(), buffer.size())) > 0)
      if (write(out, buffer.data(), (size_t)n) != n) state.SkipWithError("write failed");
    close(in);
    if (fsync(out) != 0 || close(out) != 0 || rename(temp.c_str(), path.c_str()) != 0) state.SkipWithError("failed");
  }
}
BENCHMARK(stillWriteSyncedReference)->Name("still_write_vs_synced_copy/reference")->Unit(benchmark::kMillisecond);
BENCHMARK(stillWriteOurs)->Name("still_write_vs_synced_copy/ours")->Unit(benchmark::kMillisecond);

}  // namespace
