// GPX files against gpsbabel and against a plain durable copy, on one
// 1,000,000-point track made by tools/makegpx:
//   gpx_read_vs_gpsbabel: the whole process that loads the file into marks
//     (tools/gpxload) against `gpsbabel -i gpx -f FILE`;
//   gpx_save_unchanged_vs_copy: saving the loaded marks unchanged against
//     writing the same bytes, fsync and rename;
//   gpx_save_changed_vs_gpsbabel_write: saving after a trim against gpsbabel's
//     write of the same points (its read-and-write minus its read).
// Each comparison alternates single runs of ours and the reference for the
// usual number of rounds (support/bench_support.h) and prints its ratio line;
// peak memory per point is noted beside the read.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/AppBase.h"
#include "marks/GPX.h"
#include "marks/Track.h"
#include "marks/Waypt.h"
#include "support/bench_support.h"

extern char **environ;

namespace {

const long long points = 1000000;

std::string dataDir()
{
  return std::string(ORB_BINARY_DIR) + "/bench-data";
}

double now()
{
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + t.tv_nsec * 1e-9;
}

struct Child {
  double seconds = 0;
  long peakKB = 0;
  int status = -1;
  std::string out;
};

// Runs argv with its output into a file; seconds and peak memory.
Child runProcess(const std::vector<std::string> &args)
{
  Child c;
  std::string outFile = dataDir() + "/child.out";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char *> argv;
  for (const std::string &a : args) argv.push_back((char *)a.c_str());
  argv.push_back(NULL);
  double start = now();
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], &actions, NULL, argv.data(), environ) != 0) return c;
  rusage usage;
  wait4(pid, &c.status, 0, &usage);
  c.seconds = now() - start;
  c.peakKB = usage.ru_maxrss;
  posix_spawn_file_actions_destroy(&actions);
  FILE *f = fopen(outFile.c_str(), "rb");
  if (f) {
    char buffer[512];
    size_t n = fread(buffer, 1, sizeof buffer - 1, f);
    buffer[n] = 0;
    c.out = buffer;
    fclose(f);
  }
  return c;
}

const std::string &trackFile()
{
  static std::string file;
  if (file.empty()) {
    mkdir(dataDir().c_str(), 0755);
    file = dataDir() + "/track-1M.gpx";
    struct stat st;
    if (stat(file.c_str(), &st) != 0) {
      Child c = runProcess({std::string(ORB_BINARY_DIR) + "/bin/makegpx", file, "--points", std::to_string(points)});
      if (c.status != 0) fprintf(stderr, "makegpx failed\n");
    }
  }
  return file;
}

void note(const std::string &line)
{
  orbbench::notes().push_back(line);
}

// ---- gpx_read_vs_gpsbabel ----

// Manual-time runs carry suffixes in their names, so the shared main cannot
// pair them: each comparison runs its own alternating rounds instead.
void readVsGpsbabel(benchmark::State &state)
{
  for (auto _ : state) {
    Child ours, reference;
    orbbench::Ratio r = orbbench::compareAlternating(
        orbbench::minRepetitions,
        [&] {
          ours = runProcess({std::string(ORB_BINARY_DIR) + "/bin/gpxload", trackFile()});
          return ours.seconds;
        },
        [&] {
          reference = runProcess({"gpsbabel", "-i", "gpx", "-f", trackFile()});
          return reference.seconds;
        });
    state.SetIterationTime(r.ours);
    orbbench::printRatio("gpx_read_vs_gpsbabel", r);
    Child memory = runProcess({std::string(ORB_BINARY_DIR) + "/bin/gpxload", trackFile(), "--memory"});
    long long n = 0;
    unsigned long long tree = 0, marks = 0;
    int rc = -1;
    sscanf(memory.out.c_str(), "rc %d points %lld tree %llu marks %llu", &rc, &n, &tree, &marks);
    if (n > 0) {
      char line[300];
      snprintf(line, sizeof line,
               "gpx_read ours: %lld points, peak %.0f bytes/point (XML tree %.0f, marks %.0f bytes/point by the "
               "allocator's count)",
               n, ours.peakKB * 1024.0 / n, (double)tree / n, (double)marks / n);
      note(line);
    }
    char line[200];
    snprintf(line, sizeof line, "gpx_read gpsbabel: peak %.0f bytes/point", reference.peakKB * 1024.0 / points);
    note(line);
  }
}

BENCHMARK(readVsGpsbabel)->Name("gpx_read_vs_gpsbabel")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- Saving: the file loaded once into a windowless application ----

struct Loaded {
  AppBase *app = NULL;
  GPX *gpx = NULL;
  GPX *templ = NULL;
};

Loaded &loaded()
{
  static Loaded l;
  if (!l.app) {
    l.app = (AppBase *)calloc(1, sizeof(AppBase));
    l.gpx = makeGPX(l.app);
    readGPXfile(l.gpx, trackFile().c_str());
    l.app->gpxFirst = l.gpx;
    l.templ = makeGPX(l.app);
    readGPXfile(l.templ, (std::string(ORB_SOURCE_DIR) + "/src/marks/OrbelundTemplate.gpx").c_str());
  }
  return l;
}

// One save of the loaded marks to out, in seconds.
double timeOurSave(Loaded &l, const std::string &out)
{
  double start = now();
  if (saveGPXfile(l.app, l.templ, out.c_str(), NULL) != 0) fprintf(stderr, "save failed\n");
  return now() - start;
}

void saveUnchangedVsCopy(benchmark::State &state)
{
  Loaded &l = loaded();
  std::string saved = dataDir() + "/saved.gpx";
  timeOurSave(l, saved);
  // The same bytes, written once, flushed to the disk and renamed.
  FILE *f = fopen(saved.c_str(), "rb");
  std::string bytes;
  if (f) {
    char buffer[1 << 16];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    fclose(f);
  }
  std::string out = dataDir() + "/copy.gpx", temp = out + ".tmp";
  for (auto _ : state) {
    orbbench::Ratio r = orbbench::compareAlternating(
        orbbench::minRepetitions, [&] { return timeOurSave(l, saved); },
        [&] {
          double start = now();
          int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
          if (fd < 0 || write(fd, bytes.data(), bytes.size()) != (ssize_t)bytes.size()) fprintf(stderr, "write failed\n");
          if (fd >= 0) {
            fsync(fd);
            close(fd);
          }
          rename(temp.c_str(), out.c_str());
          return now() - start;
        });
    state.SetIterationTime(r.ours);
    orbbench::printRatio("gpx_save_unchanged_vs_copy", r);
  }
}

BENCHMARK(saveUnchangedVsCopy)->Name("gpx_save_unchanged_vs_copy")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void saveChangedVsGpsbabelWrite(benchmark::State &state)
{
  Loaded &l = loaded();
  Track *track = NULL;
  for (Sprite *s = l.app->markFirst; s; s = s->next)
    if (s->type == SPRITE_TRACK) track = (Track *)s;
  if (!track) {
    state.SkipWithError("no track");
    return;
  }
  // Trim the last tenth away: the track is written from its points.
  Waypt *cut = track->firstSeg->firstPoint;
  for (long long i = 0; cut && i < points * 9 / 10; i++) cut = cut->next;
  trimTrack(track, cut, TRIM_AFTER);
  std::string trimmed = dataDir() + "/trimmed.gpx", out = dataDir() + "/gpsbabel-trimmed.gpx";
  timeOurSave(l, trimmed);
  for (auto _ : state) {
    orbbench::Ratio r = orbbench::compareAlternating(
        orbbench::minRepetitions, [&] { return timeOurSave(l, trimmed); },
        [&] {
          Child both = runProcess({"gpsbabel", "-i", "gpx", "-f", trimmed, "-o", "gpx", "-F", out});
          Child read = runProcess({"gpsbabel", "-i", "gpx", "-f", trimmed});
          return std::max(both.seconds - read.seconds, 1e-6);
        });
    state.SetIterationTime(r.ours);
    orbbench::printRatio("gpx_save_changed_vs_gpsbabel_write", r);
  }
}

BENCHMARK(saveChangedVsGpsbabelWrite)->Name("gpx_save_changed_vs_gpsbabel_write")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
