// Opens one top-level window of the map window's size and, once its first
// paint is done, creates the file named on the command line and ends: the
// floor against which the program's start-up to its first drawn view is
// measured.
#include <stdlib.h>
#include <windows.h>

namespace {

char marker[MAX_PATH + 1];
bool painted;

LRESULT CALLBACK plainProc(HWND window, UINT message, WPARAM first, LPARAM second)
{
  switch (message) {
  case WM_PAINT: {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    FillRect(dc, &ps.rcPaint, (HBRUSH)GetStockObject(WHITE_BRUSH));
    EndPaint(window, &ps);
    if (!painted) {
      painted = true;
      HANDLE f = CreateFileA(marker, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
      if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
      DestroyWindow(window);
    }
    return 0;
  }
  case WM_DESTROY:
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, first, second);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int show)
{
  // The marker's path as the C library reads the command line: a path with
  // a blank comes in quotes, which are no part of it.
  (void)commandLine;
  if (__argc < 2) return 1;
  lstrcpynA(marker, __argv[1], sizeof marker);
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = plainProc;
  wc.hInstance = instance;
  wc.lpszClassName = "plainwindow";
  if (!RegisterClassExA(&wc)) return 1;
  HWND window = CreateWindowExA(0, "plainwindow", "plain", WS_OVERLAPPEDWINDOW, 77, 48, 1024, 640, NULL, NULL,
                                instance, NULL);
  if (!window) return 1;
  ShowWindow(window, SW_SHOWNORMAL);
  MSG msg;
  while (GetMessageA(&msg, NULL, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 0;
}
