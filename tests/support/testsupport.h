// Small helpers shared by every test suite: where fixtures live, fresh
// scratch folders, and capturing what the code prints on the console.
#pragma once
#include <string>

namespace orbtest {

// A path the program under test can open, on every build (Windows builds
// run under Wine and see the Linux root as drive Z:).
std::string nativePath(const std::string &posixPath);

// tests/fixtures/NAME as a path for the program.
std::string fixture(const std::string &name);

// An empty folder of its own for the current test, as a path for the program.
// It is removed and made again on each call with the same name.
std::string scratchDir(const std::string &name);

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

}  // namespace orbtest
