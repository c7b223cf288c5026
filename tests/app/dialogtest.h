// Shared by the tests that drive the boxes as real dialogs (Windows builds).
#pragma once
#ifdef _WIN32
#include <windows.h>

#include <string>
#include <vector>

#include "app/AppBase.h"
#include "app/MapView.h"
#include "apptest.h"
#include "foundation/SysOrg.h"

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

// The control's whole text, however long.
inline std::string text(HWND dialog, int id)
{
  HWND control = GetDlgItem(dialog, id);
  int n = control ? GetWindowTextLengthA(control) : 0;
  std::string buffer((size_t)n + 1, '\0');
  if (n > 0) GetWindowTextA(control, &buffer[0], n + 1);
  return buffer.c_str();
}

// The control's whole text as the system shows it (16-bit text).
inline std::u16string wideText(HWND dialog, int id)
{
  HWND control = GetDlgItem(dialog, id);
  int n = control ? GetWindowTextLengthW(control) : 0;
  std::u16string buffer((size_t)n + 1, u'\0');
  if (n > 0) GetWindowTextW(control, (wchar_t *)&buffer[0], n + 1);
  return buffer.c_str();
}

// The program's own loop offers every message to the open boxes first, so
// that Enter, Escape and Tab work in them, and takes messages as 16-bit
// text; this does the same.
inline void pumpAsTheProgram(SysOrg *sysorg, int rounds = 50)
{
  MSG msg;
  for (int i = 0; i < rounds; i++) {
    while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
      if (isSysOrgDialogMessage(sysorg, &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(2);
  }
}

// Characters typed into a control as the keyboard gives them (one
// character message each), run through the program's loop.
inline void typeCharacters(SysOrg *sysorg, HWND control, const char16_t *characters)
{
  SetFocus(control);
  for (const char16_t *c = characters; *c; c++) PostMessageW(control, WM_CHAR, (WPARAM)*c, 1);
  pumpAsTheProgram(sysorg);
}

inline int enabled(HWND dialog, int id)
{
  return IsWindowEnabled(GetDlgItem(dialog, id)) ? 1 : 0;
}

// The texts of the notification boxes shown while it lives, each answered
// by a timer of this thread, which the box's modal loop runs: No to a
// question, OK to a warning.
struct AnsweredBoxes {
  static std::vector<std::string> &texts()
  {
    static std::vector<std::string> shown;
    return shown;
  }
  // The same texts as the boxes show them (16-bit text), in UTF-8.
  static std::vector<std::string> &shownTexts()
  {
    static std::vector<std::string> shown;
    return shown;
  }
  UINT_PTR timer;
  AnsweredBoxes() : timer(SetTimer(NULL, 0, 30, tick))
  {
    texts().clear();
    shownTexts().clear();
  }
  ~AnsweredBoxes() { KillTimer(NULL, timer); }
  static VOID CALLBACK tick(HWND, UINT, UINT_PTR, DWORD)
  {
    HWND box = FindWindowA("#32770", "Orbelund notification");
    if (!box || !IsWindowVisible(box)) return;
    char text[1001] = "";
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
    texts().push_back(text);
    wchar_t wide[1001] = L"";
    GetDlgItemTextW(box, 0xFFFF, wide, 1001);
    char utf8[4004] = "";
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, sizeof utf8, NULL, NULL);
    shownTexts().push_back(utf8);
    // A Yes/No box has no OK button, a warning no No button.
    PostMessageA(box, WM_COMMAND, IDNO, 0);
    PostMessageA(box, WM_COMMAND, IDOK, 0);
  }
};

// A windowless application with a SysOrg for the dialog list and one map
// view, whose window the boxes open over. Closing runs the messages for
// pumpRounds rounds, so that the boxes are gone before the SysOrg is.
struct BoxFixture {
  apptest::TestApp t;
  SysOrg *sysorg = nullptr;
  MapView *view = nullptr;
  int pumpRounds;
  explicit BoxFixture(const char *name, int pumpRounds = 20) : t(name), pumpRounds(pumpRounds)
  {
    sysorg = makeSysOrgIn(NULL, NULL, t.folder.c_str());
    if (t.app) {
      t.app->sysorg = sysorg;
      view = makeMapView(t.app);
      if (view) {
        addAppView(t.app, view);
        initMapView(view);
      }
    }
  }
  ~BoxFixture()
  {
    if (view) onMapViewClose(view);
    pump(pumpRounds);
    if (t.app) t.app->sysorg = NULL;
    freeSysOrg(sysorg);
  }
};

}  // namespace dialogtest
#endif
