// Start-up of the 64-bit program under Wine to its first drawn view (its log
// line "winmain first view drawn"), against a minimal Windows program that
// opens one window and ends after its first paint, in the same run and on the
// same display. Each repetition starts a fresh process; the program's
// settings stay from the previous repetition, as they do for a user.
//
// Needs what scripts/bench prepares: the win64 build (orbelund.exe,
// orbdriver.exe, plainwindow.exe), the program folder build/bench-program64,
// the Wine prefix and a display. Without them both sides are skipped.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/Window.h"

extern char **environ;

namespace {

const std::string top = ORB_SOURCE_DIR;
const std::string program = top + "/build/bench-program64";
const std::string bin = top + "/build/win64/bin";

std::string windowsPath(const std::string &posix)
{
  std::string out = "Z:";
  for (char c : posix) out += c == '/' ? '\\' : c;
  return out;
}

bool exists(const std::string &path)
{
  return access(path.c_str(), F_OK) == 0;
}

const char *missing()
{
  if (!getenv("DISPLAY")) return "no display";
  if (!exists(program + "/orbelund.exe")) return "no program folder (scripts/bench lays it out)";
  if (!exists(bin + "/plainwindow.exe") || !exists(bin + "/orbdriver.exe")) return "no win64 build";
  return NULL;
}

pid_t spawn(const std::string &dir, const std::vector<std::string> &args)
{
  std::vector<char *> argv;
  for (const std::string &a : args) argv.push_back((char *)a.c_str());
  argv.push_back(NULL);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

bool logHas(const std::string &path, const char *text)
{
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str().find(text) != std::string::npos;
}

using Clock = std::chrono::steady_clock;

// Seconds from the start until done() holds; negative after 60 s.
template <typename Done>
double waitFor(Clock::time_point start, Done done)
{
  for (;;) {
    if (done()) return std::chrono::duration<double>(Clock::now() - start).count();
    if (Clock::now() - start > std::chrono::seconds(60)) return -1;
    usleep(2000);
  }
}

void startupOurs(benchmark::State &state)
{
  if (const char *why = missing()) {
    state.SkipWithError(why);
    return;
  }
  const std::string wine = top + "/scripts/wine-run";
  const std::string exe = windowsPath(program + "/orbelund.exe");
  char className[WINDOW_CLASS_SIZE];
  makeWindowClassName(exe.c_str(), className);
  const std::string log = program + "/Orbelund-log.txt";
  for (auto _ : state) {
    unlink(log.c_str());
    Clock::time_point start = Clock::now();
    pid_t pid = spawn(program, {wine, exe, "-logextra"});
    double seconds = waitFor(start, [&] { return logHas(log, "winmain first view drawn"); });
    // Closed as a user closes it, outside the timing.
    pid_t closer = spawn(program, {wine, windowsPath(bin + "/orbdriver.exe"), "close", className});
    waitpid(closer, NULL, 0);
    waitpid(pid, NULL, 0);
    if (seconds < 0) {
      state.SkipWithError("the program drew no view within 60 s");
      return;
    }
    state.SetIterationTime(seconds);
  }
}

void startupReference(benchmark::State &state)
{
  if (const char *why = missing()) {
    state.SkipWithError(why);
    return;
  }
  const std::string wine = top + "/scripts/wine-run";
  const std::string marker = program + "/plainwindow.painted";
  for (auto _ : state) {
    unlink(marker.c_str());
    Clock::time_point start = Clock::now();
    pid_t pid = spawn(program, {wine, windowsPath(bin + "/plainwindow.exe"), windowsPath(marker)});
    double seconds = waitFor(start, [&] { return exists(marker); });
    waitpid(pid, NULL, 0);
    if (seconds < 0) {
      state.SkipWithError("the plain window was not painted within 60 s");
      return;
    }
    state.SetIterationTime(seconds);
  }
}

}  // namespace

BENCHMARK(startupOurs)->Name("startup_vs_plain_window/ours")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(startupReference)
    ->Name("startup_vs_plain_window/reference")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
