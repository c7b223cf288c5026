// The main of every test program, in place of GoogleTest's own: it runs the
// tests, and the program's last act is a closing line of its own,
//   [orbtests] ending with exit code N
// printed after everything else of the program's exit (GoogleTest's summary,
// the destructors of static objects, other atexit handlers). scripts/wine-run
// passes a Windows test program only when that line is there with 0: when the
// 32-bit process of a program dies by a host signal after its summary, the
// wine64 launcher that handed it over still reports exit code 0, and only the
// missing line tells that the program did not reach its end. The native
// programs print it too, as the same main serves them.
//
// On Windows, a crash ends the program at once with its exception shown.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// main's exit code, once it has one: the closing line is printed only for a
// program that returned from main (exit() called elsewhere gives no line).
bool mainReturned = false;
int mainExitCode = 0;

void printClosingLine()
{
  if (!mainReturned) return;
  printf("[orbtests] ending with exit code %d\n", mainExitCode);
  fflush(stdout);
}

// Made before the program's other static objects (101 is the earliest
// priority a program may give), so that its handler is registered first and
// runs after every later registration: the destructors of static objects,
// GoogleTest's among them, and the other atexit handlers.
struct ClosingLine {
  ClosingLine() { atexit(printClosingLine); }
} closingLine __attribute__((init_priority(101)));

#ifdef _WIN32
// A crash in a test program ends it at once with the exception shown: no
// error box, no debugger (under Wine a debugger would start, and under the
// i386 emulator run until the test's time-out). GoogleTest built with mingw
// catches no structured exceptions itself. Once main has returned,
// GoogleTest's records may already be destroyed: a crash there names no
// test.
LONG WINAPI reportCrash(EXCEPTION_POINTERS *info)
{
  const EXCEPTION_RECORD *r = info ? info->ExceptionRecord : NULL;
  const testing::TestInfo *test = mainReturned ? NULL : testing::UnitTest::GetInstance()->current_test_info();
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
#endif

}  // namespace

int main(int argc, char **argv)
{
  testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  mainExitCode = rc;
  mainReturned = true;
  return rc;
}
