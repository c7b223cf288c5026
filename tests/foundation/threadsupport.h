// The 32-bit Windows build's tests run under Wine through a user-mode i386
// emulator on the project's machines. There, waits between threads fail or
// never end and threaded programs crash now and then, whatever they run; the
// tests that make threads contend skip in that one setting and run
// everywhere else (native, 64-bit Wine, real 32-bit Windows).
#pragma once
#include <stdio.h>
#ifdef _WIN32
#include <windows.h>
#endif

inline bool threadsAreEmulated()
{
#if defined(_WIN32) && !defined(_WIN64)
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
  return false;
#endif
}

// GTEST_SKIP itself brings the emulated process down, so there the test says
// why it stops and returns.
#define SKIP_WHERE_THREADS_ARE_EMULATED()                                                   \
  if (threadsAreEmulated()) {                                                              \
    printf("not run: threads of the 32-bit build under Wine run through an emulator here\n"); \
    return;                                                                                \
  }
