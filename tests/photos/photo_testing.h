// Helpers of the photograph tests: JPEG bytes from fixtures, and the two
// metadata tools that check what we write.
#pragma once
#include <gtest/gtest.h>
#include <stdio.h>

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
#ifdef _WIN32
#define REQUIRE_ORACLES() GTEST_SKIP() << "exiftool and exiv2 run only beside the native build"
#else
#define REQUIRE_ORACLES()                                                               \
  do {                                                                                  \
    ASSERT_FALSE(phototest::run("command -v exiftool").empty()) << "exiftool missing"; \
    ASSERT_FALSE(phototest::run("command -v exiv2").empty()) << "exiv2 missing";       \
  } while (0)
#endif

// "Tag: value" of one tag as exiftool prints it with -n (numbers unformatted).
inline std::string exiftoolTag(const std::string &path, const std::string &tag)
{
  std::string out = run("exiftool -s3 -n -" + tag + " '" + path + "'");
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Warnings and errors exiftool finds in a file (empty when none).
inline std::string exiftoolWarnings(const std::string &path)
{
  return run("exiftool -validate -warning -error -a -s '" + path + "' | grep -v '^Validate' ");
}

// The value exiv2 prints for a key (-Pkv: key and value), or "".
inline std::string exiv2Value(const std::string &path, const std::string &key)
{
  std::string out = run("exiv2 -q -K " + key + " -Pv '" + path + "' 2>&1");
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

inline std::string exiv2Errors(const std::string &path)
{
  return run("exiv2 -pa '" + path + "' 2>&1 >/dev/null");
}

}  // namespace phototest
