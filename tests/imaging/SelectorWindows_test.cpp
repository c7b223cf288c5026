// The selector's real item dialog (Windows builds, run under Wine): a timer
// of this thread types a name into the shown dialog and presses Save, as a
// user would, while the dialog's own loop runs; it answers the program's
// questions the same way.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "foundation/switches.h"
#include "foundation/widetext.h"
#include "imaging/Selector.h"
#include "support/testsupport.h"

namespace {

// The control of the item dialog's file name.
const int FILE_NAME_EDIT = 1152;

struct Typist {
  std::vector<std::string> names;  // typed in turn, one per dialog shown
  size_t typed = 0;
  std::vector<std::string> questions;
  HWND lastDialog = NULL;
  static Typist *active;
};
Typist *Typist::active = nullptr;

BOOL CALLBACK visit(HWND window, LPARAM)
{
  Typist *t = Typist::active;
  char kind[60] = "", title[200] = "";
  GetClassNameA(window, kind, sizeof kind);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (!t || pid != GetCurrentProcessId() || strcmp(kind, "#32770") || !IsWindowVisible(window)) return TRUE;
  GetWindowTextA(window, title, sizeof title);
  if (strcmp(title, "Orbelund notification") == 0) {
    char text[1000] = "";
    GetDlgItemTextA(window, 0xFFFF, text, sizeof text);
    t->questions.push_back(text);
    SendMessageA(window, WM_COMMAND, GetDlgItem(window, IDNO) ? IDNO : IDOK, 0);
    return FALSE;
  }
  if (!GetDlgItem(window, FILE_NAME_EDIT) || window == t->lastDialog || t->typed >= t->names.size()) return TRUE;
  t->lastDialog = window;
  // Typed as characters: the names are UTF-8 here.
  wchar_t name[300] = L"";
  MultiByteToWideChar(CP_UTF8, 0, t->names[t->typed++].c_str(), -1, name, 300);
  SetDlgItemTextW(window, FILE_NAME_EDIT, name);
  PostMessageA(GetDlgItem(window, IDOK), BM_CLICK, 0, 0);
  return FALSE;
}

VOID CALLBACK tick(HWND, UINT, UINT_PTR, DWORD)
{
  EnumWindows(visit, 0);
}

// The name the save dialog gives for the names typed in turn.
std::string saveAs(const std::string &folder, int type, std::vector<std::string> names, Typist *t)
{
  t->names = names;
  Typist::active = t;
  int vista = isVista;
  isVista = 1;
  UINT_PTR timer = SetTimer(NULL, 0, 50, tick);
  char path[SELECTOR_PATH_SIZE];
  snprintf(path, sizeof path, "%s", folder.c_str());
  int rc = selectorSave(NULL, type, path, NULL);
  KillTimer(NULL, timer);
  isVista = vista;
  Typist::active = nullptr;
  return rc == SELECTOR_CHOSEN ? std::string(path) : "rc " + std::to_string(rc);
}

// What the prompt looks like once the dialog shows: found, and whether its
// text fits its control (the lines it breaks into, at its width, fit its
// height); then the dialog is cancelled.
struct PromptLook {
  const char *prompt;
  int ticks = 0, found = 0, fits = 0;
  static PromptLook *active;
};
PromptLook *PromptLook::active = nullptr;

BOOL CALLBACK lookAtPrompt(HWND child, LPARAM)
{
  PromptLook *look = PromptLook::active;
  char text[300] = "";
  GetWindowTextA(child, text, sizeof text);
  if (strcmp(text, look->prompt)) return TRUE;
  look->found = 1;
  RECT client, need;
  GetClientRect(child, &client);
  need = client;
  HDC dc = GetDC(child);
  HGDIOBJ old = SelectObject(dc, (HFONT)SendMessageA(child, WM_GETFONT, 0, 0));
  DrawTextA(dc, text, -1, &need, DT_CALCRECT | DT_WORDBREAK);
  SelectObject(dc, old);
  ReleaseDC(child, dc);
  look->fits = need.bottom <= client.bottom && need.right <= client.right;
  return FALSE;
}

BOOL CALLBACK lookAtDialog(HWND window, LPARAM)
{
  char kind[60] = "";
  GetClassNameA(window, kind, sizeof kind);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != GetCurrentProcessId() || strcmp(kind, "#32770") || !IsWindowVisible(window)) return TRUE;
  EnumChildWindows(window, lookAtPrompt, 0);
  PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
  return FALSE;
}

VOID CALLBACK lookTick(HWND, UINT, UINT_PTR, DWORD)
{
  // A few ticks after it shows, when the dialog has laid itself out.
  if (PromptLook::active && ++PromptLook::active->ticks == 10) EnumWindows(lookAtDialog, 0);
}

}  // namespace

// The prompt above the file name is shown whole, on one line.
TEST(SelectorWindows, PromptShownWhole)
{
  ORB_REQUIRE_THREADS();
  PromptLook look;
  look.prompt = "Please select or enter an OBMap folder name";
  PromptLook::active = &look;
  int vista = isVista;
  isVista = 1;
  UINT_PTR timer = SetTimer(NULL, 0, 100, lookTick);
  std::string folder = orbtest::scratchDir("SelectorPrompt");
  char path[SELECTOR_PATH_SIZE];
  snprintf(path, sizeof path, "%s", folder.c_str());
  EXPECT_EQ(SELECTOR_NONE, selectorOpen(NULL, SEL_OBMAP, path));
  KillTimer(NULL, timer);
  isVista = vista;
  PromptLook::active = nullptr;
  EXPECT_EQ(1, look.found);
  EXPECT_EQ(1, look.fits);
}

// The images filter holds several extensions: a name typed with any of them
// is saved under that name, a name without one gets the default.
TEST(SelectorWindows, SavedImageKeepsTheExtensionTyped)
{
  ORB_REQUIRE_THREADS();  // the item dialog browses folders on threads of its own
  std::string folder = orbtest::scratchDir("SelectorSaveImage");
  struct Case {
    int type;
    const char *typed, *chosen;
  } cases[] = {
      {SEL_IMAGE, "x.png", "x.png"}, {SEL_IMAGE, "w.JPEG", "w.JPEG"}, {SEL_IMAGE, "y", "y.jpg"},
      {SEL_GPS, "a.kml", "a.kml"},
  };
  for (const Case &c : cases) {
    Typist t;
    EXPECT_EQ(folder + "\\" + c.chosen, saveAs(folder, c.type, {c.typed}, &t)) << c.typed;
    EXPECT_TRUE(t.questions.empty()) << c.typed;
  }
}

// The name kept is asked about when a file holds it, as the dialog asks of
// its own names: No shows the dialog again.
TEST(SelectorWindows, KeptNameOfAFileIsAskedAbout)
{
  ORB_REQUIRE_THREADS();
  std::string folder = orbtest::scratchDir("SelectorSaveAsk");
  orbtest::writeFile(orbtest::hostPath(folder + "\\v.png"), "picture");
  Typist t;
  EXPECT_EQ(folder + "\\other.png", saveAs(folder, SEL_IMAGE, {"v.png", "other.png"}, &t));
  ASSERT_EQ(1u, t.questions.size());
  EXPECT_NE(std::string::npos, t.questions[0].find("v.png' already exists")) << t.questions[0];
  EXPECT_EQ("picture", orbtest::readFile(orbtest::hostPath(folder + "\\v.png")));
}
// A chosen name is taken in the system's code page as every file name is
// (the hand-over's conversion): one the code page lacks is refused with a
// message, and with UTF-8 as the code page every name is taken, as its
// UTF-8 bytes.
TEST(SelectorWindows, NamesAreTakenInTheCodePage)
{
  ORB_REQUIRE_THREADS();
  if (GetACP() != 1252) ORB_SKIP() << "the system's code page is " << GetACP() << ", not 1252";
  std::string folder = orbtest::scratchDir("SelectorCodePage");
  {
    Typist t;
    EXPECT_EQ("rc 1", saveAs(folder, SEL_GPX, {"\xD0\x9A\xD0\xB0\xD1\x80\xD1\x82\xD0\xB0.gpx"}, &t));
    ASSERT_EQ(1u, t.questions.size());
    EXPECT_NE(std::string::npos, t.questions[0].find("code page")) << t.questions[0];
  }
  {
    Typist t;
    EXPECT_EQ(folder + "\\caf\xE9.gpx", saveAs(folder, SEL_GPX, {"caf\xC3\xA9.gpx"}, &t));
  }
  setCodePageStandIn(65001);
  {
    Typist t;
    EXPECT_EQ(folder + "\\\xC5\x81\xC3\xB3" "d\xC5\xBA \xD0\x9A.gpx",
              saveAs(folder, SEL_GPX, {"\xC5\x81\xC3\xB3" "d\xC5\xBA \xD0\x9A.gpx"}, &t));
    EXPECT_TRUE(t.questions.empty());
  }
  setCodePageStandIn(0);
}
#endif
