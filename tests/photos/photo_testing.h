// Helpers of the photograph tests: JPEG bytes from fixtures, and the two
// metadata tools that check what we write.
#pragma once
#include <gtest/gtest.h>
#include <stdio.h>

#include <map>
#include <string>

#include "support/testsupport.h"

namespace phototest {

// Runs a command of the native build and returns its standard output.
inline std::string run(const std::string &command)
{
  std::string out;
#ifndef _WIN32
  FILE *p = popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
#endif
  return out;
}

// The oracles are Linux programs: the Windows builds skip the checks that
// need them. Natively a missing tool is a failure, never a skip.
#if defined(_WIN32) && defined(_WIN64)
#define REQUIRE_ORACLES() GTEST_SKIP() << "exiftool and exiv2 run only beside the native build"
#elif defined(_WIN32)
// GTEST_SKIP ends the 32-bit test program here (stack smashing reported
// after the skip message, in every suite); the check is left out instead.
#define REQUIRE_ORACLES()                                                                     \
  do {                                                                                        \
    printf("exiftool and exiv2 run only beside the native build: not checked here\n");      \
    return;                                                                                   \
  } while (0)
#else
#define REQUIRE_ORACLES()                                                               \
  do {                                                                                  \
    ASSERT_FALSE(phototest::run("command -v exiftool").empty()) << "exiftool missing"; \
    ASSERT_FALSE(phototest::run("command -v exiv2").empty()) << "exiv2 missing";       \
  } while (0)
#endif

// Everything a tool prints about one file, as a map from name to value; the
// tools are slow to start, so each file (by its contents) is read once.
inline const std::map<std::string, std::string> &toolValues(const std::string &command, const std::string &path,
                                                             const std::string &separator, bool lastWins)
{
  static std::map<std::string, std::map<std::string, std::string>> cache;
  std::string key = command + "\n" + path + "\n" + orbtest::readFile(path);
  auto found = cache.find(key);
  if (found != cache.end()) return found->second;
  std::map<std::string, std::string> &values = cache[key];
  std::string out = run(command + " '" + path + "' 2>/dev/null");
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(start, end - start);
    start = end + 1;
    size_t cut = line.find(separator);
    if (cut == std::string::npos) continue;
    std::string name = line.substr(0, cut);
    std::string value = line.substr(cut + separator.size());
    while (!value.empty() && value[0] == ' ') value.erase(0, 1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\r')) value.pop_back();
    if (lastWins || !values.count(name)) values[name] = value;
  }
  return values;
}

// One tag as exiftool prints it with -n (numbers unformatted; for a tag that
// is also a composite, such as GPSLatitude, the signed composite), or "".
inline std::string exiftoolTag(const std::string &path, const std::string &tag)
{
  const auto &values = toolValues("exiftool -S -n -a", path, ": ", true);
  auto found = values.find(tag);
  return found == values.end() ? "" : found->second;
}

// Warnings and errors exiftool finds in a file (empty when none).
inline std::string exiftoolWarnings(const std::string &path)
{
  return run("exiftool -validate -warning -error -a -s '" + path + "' | grep -v '^Validate' ");
}

// The value exiv2 prints for a key, or "".
inline std::string exiv2Value(const std::string &path, const std::string &key)
{
  const auto &values = toolValues("exiv2 -q -Pkv", path, " ", false);
  auto found = values.find(key);
  return found == values.end() ? "" : found->second;
}

inline std::string exiv2Errors(const std::string &path)
{
  return run("exiv2 -pa '" + path + "' 2>&1 >/dev/null");
}

}  // namespace phototest
