// The program's entry. For now it is only the plumbing every later piece
// hangs from: one window class, one top-level window, the message loop.
#include <windows.h>

#include "resources/resource.h"

namespace {

const char windowClassName[] = "Orbelund";

LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  switch (message) {
  case WM_DESTROY:
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show)
{
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = mainWindowProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_ORBELUND));
  wc.hCursor = LoadCursorA(NULL, (LPCSTR)IDC_ARROW);
  wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
  wc.lpszClassName = windowClassName;
  if (!RegisterClassExA(&wc)) {
    MessageBoxA(NULL, "Could not register the window class", "doom", MB_OK | MB_ICONERROR);
    return 1;
  }
  HWND window = CreateWindowExA(0, windowClassName, "Orbelund", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, 1024, 700, NULL, NULL, instance, NULL);
  if (!window) {
    MessageBoxA(NULL, "Could not create the map window", "doom", MB_OK | MB_ICONERROR);
    return 1;
  }
  ShowWindow(window, show);
  UpdateWindow(window);
  MSG msg;
  while (GetMessageA(&msg, NULL, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return (int)msg.wParam;
}
