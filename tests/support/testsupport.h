// Small helpers shared by every test suite: where fixtures live, fresh
// scratch folders, and capturing what the code prints on the console.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace orbtest {

// The checkout and the build folder, as the build saw them ('/' paths).
const char *sourceDir();
const char *binaryDir();

// A path the program under test can open, on every build (Windows builds
// run under Wine and see the Linux root as drive Z:).
std::string nativePath(const std::string &posixPath);

// A path in the program's own form ('\' separators) as the test's C++
// library must be given it: unchanged on Windows, '/' natively.
std::string hostPath(std::string programPath);

// tests/fixtures/NAME as a path for the program.
std::string fixture(const std::string &name);

// An empty folder of its own for the current test, as a path for the program.
// It is removed and made again on each call with the same name. Scratch
// folders sit under a short root in the temporary folder, one root per build
// folder (scratchRoot), never under the checkout: a checkout path of 130
// characters and a folder named after a test would pass the 260 characters a
// Windows path holds.
std::string scratchDir(const std::string &name);
std::string scratchRoot();

// A named pipe (FIFO) at path with no writer: "" or why it cannot be made
// here. Natively mkfifo; under Wine the host's mkfifo, whose pipe Windows
// programs see as a pipe; elsewhere on Windows it cannot be made.
std::string makePipe(const std::string &path);

// A link at link to the folder target (both program paths): "" or why it
// cannot be made here. Natively a symbolic link; on Windows a junction, or
// under Wine, which makes neither, the host's symbolic link, which Windows
// programs there see as a reparse point.
std::string makeFolderLink(const std::string &target, const std::string &link);

// Runs fn on a thread of its own and waits for it up to seconds. A call that
// blocks opening pipe (a reader waiting for a writer) is then released by
// opening the pipe for writing, so that the test ends; the answer is false
// in that case. Give pipe "" when nothing can be released that way.
bool returnsWithin(double seconds, const std::string &pipe, const std::function<void()> &fn);

// Runs fn while capturing standard output; returns what it printed.
template <typename Fn>
std::string captureOutput(Fn fn);

void beginCapture();
std::string endCapture();

template <typename Fn>
std::string captureOutput(Fn fn)
{
  beginCapture();
  fn();
  return endCapture();
}

// Reads and writes whole files by program path.
std::string readFile(const std::string &path);
bool writeFile(const std::string &path, const std::string &bytes);
bool fileExists(const std::string &path);

#ifndef _WIN32
// Runs a program found on the PATH, without a shell (a checkout path may hold
// any character), with input on its standard input, which must fit a pipe
// whole. Returns what it wrote to standard output, and to standard error with
// joinErrors (else that goes nowhere); *status is its exit code, or -1 when
// it could not be started, did not take its input or did not end by itself.
std::string runProgram(const std::vector<std::string> &args, const std::string &input, int *status,
                       bool joinErrors = false);
#endif

// The 32-bit Windows test programs run under Wine inside an i386 emulator on
// our build machines, where GoogleTest's skip path kills the program. There a
// skip prints its reason and the test returns; elsewhere it is GTEST_SKIP.
// Use it as GTEST_SKIP: ORB_SKIP() << "reason";
struct SkipReporter {
  void operator=(const testing::Message &reason) const;
};

// True in a 32-bit Windows test program that runs under the i386 emulator
// (scripts/wine-run says so in ORB_I386_EMULATED). The emulator does not run
// a program's threads reliably: it crashes at random in tests that start them.
bool threadsUnreliable();

}  // namespace orbtest

#define ORB_REQUIRE_THREADS()                                                        \
  if (::orbtest::threadsUnreliable())                                                \
  ORB_SKIP() << "threads are not reliable in the emulated 32-bit Windows run"

#if defined(_WIN32) && !defined(_WIN64)
#define ORB_SKIP() return ::orbtest::SkipReporter() = ::testing::Message()
#else
#define ORB_SKIP() GTEST_SKIP()
#endif

// The tests name the two folders by these; they are functions rather than
// compile definitions so that every test file compiles the same wherever the
// checkout sits.
#define ORB_SOURCE_DIR (::orbtest::sourceDir())
#define ORB_BINARY_DIR (::orbtest::binaryDir())
