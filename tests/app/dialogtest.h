// Shared by the tests that drive the boxes as real dialogs (Windows builds).
#pragma once
#ifdef _WIN32
#include <windows.h>

#include <string>

namespace dialogtest {

// Runs the thread's messages for rounds of 2 ms, so that posted work and
// the dialogs' own messages are done before a test looks.
inline void pump(int rounds = 20)
{
  MSG msg;
  for (int i = 0; i < rounds; i++) {
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    Sleep(2);
  }
}

inline std::string text(HWND dialog, int id)
{
  char buffer[512] = "";
  GetDlgItemTextA(dialog, id, buffer, sizeof buffer);
  return buffer;
}

inline int enabled(HWND dialog, int id)
{
  return IsWindowEnabled(GetDlgItem(dialog, id)) ? 1 : 0;
}

}  // namespace dialogtest
#endif
