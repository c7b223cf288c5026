#include "support/testsupport.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

#ifdef _WIN32
namespace {

// A crash in a test program ends it at once with the exception shown: no
// error box, no debugger (under Wine a debugger would start, and under the
// i386 emulator run until the test's time-out). GoogleTest built with mingw
// catches no structured exceptions itself.
LONG WINAPI reportCrash(EXCEPTION_POINTERS *info)
{
  const EXCEPTION_RECORD *r = info ? info->ExceptionRecord : NULL;
  const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
  printf("\n*** CRASH: exception 0x%08lx at %p in %s.%s; the test program ends here\n",
         r ? (unsigned long)r->ExceptionCode : 0ul, r ? r->ExceptionAddress : NULL,
         test ? test->test_suite_name() : "(no test)", test ? test->name() : "");
  fflush(stdout);
  fflush(stderr);
  TerminateProcess(GetCurrentProcess(), r ? (UINT)r->ExceptionCode : 3u);
  return EXCEPTION_EXECUTE_HANDLER;
}

struct CrashGuard {
  CrashGuard()
  {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(reportCrash);
  }
} crashGuard;

}  // namespace
#endif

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
