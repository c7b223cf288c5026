// Saving a 1920 x 1080 view as JPEG the way the map window does (a Still of
// the drawn pels with its position, 300 dpi and the Exif block, written
// through the atomic writer), against `cjpeg -quality 90` of the same pels
// read from a PPM file, each repetition one run of the program.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "foundation/memory.h"
#include "imaging/Image.h"
#include "photos/Exif.h"
#include "photos/Meta.h"
#include "photos/Still.h"

namespace {

const std::string dir = std::string(ORB_BINARY_DIR) + "/bench_saveview";
const uint32_t W = 1920, H = 1080;

// A picture with the mix of flat areas, edges and texture of a drawn map.
Image *makeView()
{
  int rc;
  Image *image = makeImage(NULL, &rc, 1, W, H);
  if (!image) return NULL;
  uint32_t seed = 12345;
  for (uint32_t y = 0; y < H; y++)
    for (uint32_t x = 0; x < W; x++) {
      unsigned char *q = image->pels + ((uint64_t)y * W + x) * 4;
      seed = seed * 1103515245u + 12345u;
      int noise = (int)((seed >> 16) & 15);
      int road = ((x + 2 * y) % 173 < 4) || ((3 * x + y) % 251 < 3);
      int block = ((x / 64) + (y / 48)) & 1;
      // Pels are stored X, R, G, B.
      q[0] = 0;
      q[1] = (unsigned char)(road ? 220 : 170 + (int)(y * 50 / H) + noise);
      q[2] = (unsigned char)(road ? 60 : 200 + (int)(x * 40 / W) + noise);
      q[3] = (unsigned char)(road ? 40 : 180 + block * 30 + noise);
    }
  return image;
}

// The same pels as a binary PPM, rows from the top as the format has them.
bool writePPM(const Image *image, const std::string &path)
{
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  fprintf(f, "P6\n%u %u\n255\n", W, H);
  std::string row(W * 3, 0);
  for (uint32_t r = 0; r < H; r++) {
    const unsigned char *p = image->pels + (uint64_t)(H - 1 - r) * W * 4;
    for (uint32_t x = 0; x < W; x++) {
      row[x * 3] = (char)p[x * 4 + 1];
      row[x * 3 + 1] = (char)p[x * 4 + 2];
      row[x * 3 + 2] = (char)p[x * 4 + 3];
    }
    fwrite(row.data(), 1, row.size(), f);
  }
  return fclose(f) == 0;
}

Image *copyView(const Image *view)
{
  int rc;
  Image *image = makeImage(NULL, &rc, 1, W, H);
  if (image) memcpy(image->pels, view->pels, (size_t)W * H * 4);
  return image;
}

int saveOurs(Image *image, const std::string &path)
{
  Still *still = makeStill(NULL);
  if (!still) return -3;
  int rc = initStillFromImage(still, image, NULL, NULL);
  if (rc == 0) {
    setStillNumber(still, STILL_LATITUDE, 47.3769);
    setStillNumber(still, STILL_LONGITUDE, 8.5417);
    setStillNumber(still, STILL_ELEVATION, 408);
    setExifNumber(still->exif, MID_RESOLUTION_UNIT, 2);
    setExifNumber(still->exif, MID_X_RESOLUTION, 300);
    setExifNumber(still->exif, MID_Y_RESOLUTION, 300);
    rc = writeStillFile(still, path.c_str());
  }
  freeStill(still);
  return rc;
}

int runCjpeg(const std::string &ppm, const std::string &out)
{
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    execlp("cjpeg", "cjpeg", "-quality", "90", "-outfile", out.c_str(), ppm.c_str(), (char *)NULL);
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Fixture {
  Image *view = NULL;
  std::string ppm = dir + "/view.ppm", ours = dir + "/ours.jpg", ref = dir + "/cjpeg.jpg";
  bool cjpeg = false;
};

Fixture &fixture()
{
  static Fixture f;
  if (f.view) return f;
  mkdir(dir.c_str(), 0755);
  f.view = makeView();
  f.cjpeg = f.view && writePPM(f.view, f.ppm) && runCjpeg(f.ppm, f.ref) == 0;
  return f;
}

void saveViewOurs(benchmark::State &state)
{
  Fixture &f = fixture();
  if (!f.view) {
    state.SkipWithError("no view");
    return;
  }
  // The writer reports on the console; keep it out of the figures.
  int saved = dup(1), null = open("/dev/null", O_WRONLY);
  fflush(stdout);
  dup2(null, 1);
  for (auto _ : state) {
    state.PauseTiming();
    Image *copy = copyView(f.view);  // the Still takes the picture it is given
    state.ResumeTiming();
    if (saveOurs(copy, f.ours) != 0) state.SkipWithError("save failed");
  }
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  close(null);
  struct stat st;
  if (stat(f.ours.c_str(), &st) == 0) state.counters["bytes"] = (double)st.st_size;
}
BENCHMARK(saveViewOurs)->Name("save_view_jpeg_vs_cjpeg/ours")->Unit(benchmark::kMillisecond);

void saveViewReference(benchmark::State &state)
{
  Fixture &f = fixture();
  if (!f.cjpeg) {
    state.SkipWithError("cjpeg is not installed (libjpeg-turbo-progs)");
    return;
  }
  for (auto _ : state)
    if (runCjpeg(f.ppm, f.ref) != 0) state.SkipWithError("cjpeg failed");
  struct stat st;
  if (stat(f.ref.c_str(), &st) == 0) state.counters["bytes"] = (double)st.st_size;
}
BENCHMARK(saveViewReference)->Name("save_view_jpeg_vs_cjpeg/reference")->Unit(benchmark::kMillisecond);

}  // namespace
