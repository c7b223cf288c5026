#include "support/testsupport.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace orbtest {

std::string nativePath(const std::string &posixPath)
{
#ifdef _WIN32
  std::string p = posixPath;
  if (!p.empty() && p[0] == '/') p = "Z:" + p;
  for (char &c : p)
    if (c == '/') c = '\\';
  return p;
#else
  return posixPath;
#endif
}

std::string hostPath(std::string programPath)
{
#ifndef _WIN32
  for (char &c : programPath)
    if (c == '\\') c = '/';
#endif
  return programPath;
}

std::string fixture(const std::string &name)
{
  return nativePath(std::string(ORB_SOURCE_DIR) + "/tests/fixtures/" + name);
}

std::string scratchDir(const std::string &name)
{
  std::string dir = nativePath(std::string(ORB_BINARY_DIR) + "/scratch/" + name);
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir, ec);
  return dir;
}

void beginCapture()
{
  fflush(stdout);
  testing::internal::CaptureStdout();
}

std::string endCapture()
{
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

std::string readFile(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool writeFile(const std::string &path, const std::string &bytes)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), (std::streamsize)bytes.size());
  return (bool)out;
}

bool fileExists(const std::string &path)
{
  std::error_code ec;
  return fs::exists(path, ec);
}

bool threadsUnreliable()
{
#if defined(_WIN32) && !defined(_WIN64)
  const char *emulated = getenv("ORB_I386_EMULATED");
  return emulated && emulated[0] == '1';
#else
  return false;
#endif
}

void SkipReporter::operator=(const testing::Message &reason) const
{
  printf("[  SKIPPED ] %s\n", reason.GetString().c_str());
}

}  // namespace orbtest
