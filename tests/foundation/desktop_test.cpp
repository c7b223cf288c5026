/*
 * Exercises the window-property store, clipboard text and screen size from foundation/desktop.h.
 * Properties are keyed by window and name and hold a raw pointer. Each test checks kqxmalloced so
 * that every drop frees what a set allocated. On Windows a hidden message-only window owns the
 * properties, and helper functions read the clipboard back through the Win32 API. On other builds
 * the clipboard and screen tests skip, and any distinct address serves as the window.
 */
#include "foundation/desktop.h"

#include <gtest/gtest.h>

#include "support/testsupport.h"
#include <string.h>

#include <string>

#include "foundation/memory.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// A window to hang properties on: a real (message-only) window on Windows,
// any distinct address for the native stand-in.
struct TestWindow {
#ifdef _WIN32
  // The HWND_MESSAGE parent makes a message-only window that is never shown.
  HWND hwnd = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, NULL, NULL);
  ~TestWindow() { DestroyWindow(hwnd); }
#else
  // Each TestWindow has its own place byte, so two windows get different handles.
  char place;
  HWND hwnd = reinterpret_cast<HWND>(&place);
#endif
};

#ifdef _WIN32
std::string readClipboard()
{
  std::string text;
  // Failing to open returns a marker text, so the following comparison fails visibly instead of
  // crashing.
  if (!OpenClipboard(NULL)) return "<clipboard did not open>";
  HANDLE h = GetClipboardData(CF_TEXT);
  if (h) {
    const char *p = (const char *)GlobalLock(h);
    // strnlen bounded by the block size keeps a block without a NUL from being read past its end.
    if (p) text = std::string(p, strnlen(p, GlobalSize(h)));
    GlobalUnlock(h);
  } else {
    text = "<no text>";
  }
  CloseClipboard();
  return text;
}

std::u16string readClipboardWide()
{
  std::u16string text;
  if (!OpenClipboard(NULL)) return u"<clipboard did not open>";
  HANDLE h = GetClipboardData(CF_UNICODETEXT);
  if (h) {
    const char16_t *p = (const char16_t *)GlobalLock(h);
    // This relies on the CF_UNICODETEXT block ending in a NUL character.
    if (p) text = p;
    GlobalUnlock(h);
  } else {
    text = u"<no text>";
  }
  CloseClipboard();
  return text;
}
#endif

TEST(Desktop, WindowPropertiesCarryRecordPointers)
{
  TestWindow a, b;
  ASSERT_NE(a.hwnd, nullptr);
  ASSERT_NE(b.hwnd, nullptr);
  // This is the allocation baseline: after every property is dropped the count must return to it.
  uint64_t before = kqxmalloced();
  int goto1 = 1, goto2 = 2, rati = 3;

  EXPECT_EQ(getwinprop(a.hwnd, "Goto_DD"), nullptr);
  EXPECT_EQ(setwinprop(a.hwnd, "Goto_DD", &goto1), 0);
  EXPECT_EQ(setwinprop(a.hwnd, "Rati_DD", &rati), 0);
  EXPECT_EQ(setwinprop(b.hwnd, "Goto_DD", &goto2), 0);
  EXPECT_EQ(getwinprop(a.hwnd, "Goto_DD"), &goto1);
  EXPECT_EQ(getwinprop(a.hwnd, "Rati_DD"), &rati);
  EXPECT_EQ(getwinprop(b.hwnd, "Goto_DD"), &goto2);
  EXPECT_EQ(getwinprop(b.hwnd, "Rati_DD"), nullptr);

  // Setting again replaces the pointer.
  EXPECT_EQ(setwinprop(a.hwnd, "Goto_DD", &goto2), 0);
  EXPECT_EQ(getwinprop(a.hwnd, "Goto_DD"), &goto2);
  // NULL is a value like any other.
  EXPECT_EQ(setwinprop(a.hwnd, "Prop_DD", nullptr), 0);
  EXPECT_EQ(getwinprop(a.hwnd, "Prop_DD"), nullptr);

  dropwinprop(a.hwnd, "Goto_DD");
  EXPECT_EQ(getwinprop(a.hwnd, "Goto_DD"), nullptr);
  EXPECT_EQ(getwinprop(a.hwnd, "Rati_DD"), &rati);
  EXPECT_EQ(getwinprop(b.hwnd, "Goto_DD"), &goto2);
  dropwinprop(a.hwnd, "Goto_DD");  // already gone: harmless
  dropwinprop(a.hwnd, "Rati_DD");
  dropwinprop(a.hwnd, "Prop_DD");
  dropwinprop(b.hwnd, "Goto_DD");
  EXPECT_EQ(getwinprop(a.hwnd, "Rati_DD"), nullptr);
  EXPECT_EQ(kqxmalloced(), before) << "a property cell was not freed";
}

TEST(Desktop, WindowPropertyRefusals)
{
  int x = 0;
  // A null window or a null name is refused with -4 by set, gives null from get and is ignored by
  // drop.
  EXPECT_EQ(setwinprop(nullptr, "Goto_DD", &x), -4);
  EXPECT_EQ(getwinprop(nullptr, "Goto_DD"), nullptr);
  dropwinprop(nullptr, "Goto_DD");
  TestWindow w;
  EXPECT_EQ(setwinprop(w.hwnd, nullptr, &x), -4);
  EXPECT_EQ(getwinprop(w.hwnd, nullptr), nullptr);
  dropwinprop(w.hwnd, nullptr);
}

TEST(Desktop, ClipboardTakesACopyOfTheText)
{
#ifndef _WIN32
  ORB_SKIP() << "the native build has no clipboard";
#else
  char text[] = "52.12345 4.98765 12";
  ASSERT_EQ(setcliptext(text), 0);
  text[0] = 'X';  // the clipboard holds its own copy
  EXPECT_EQ(readClipboard(), "52.12345 4.98765 12");
  ASSERT_EQ(setcliptext("Distance: 12.5 km"), 0);
  EXPECT_EQ(readClipboard(), "Distance: 12.5 km");
  ASSERT_EQ(setcliptext(""), 0);
  EXPECT_EQ(readClipboard(), "");
  // A null text fails with -1 and leaves the previous, empty clipboard text in place.
  EXPECT_EQ(setcliptext(nullptr), -1);
  EXPECT_EQ(readClipboard(), "");
  // The program's text is pasted elsewhere as the characters it holds.
  ASSERT_EQ(setcliptext("\xE2\x82\xAC \xD0\x9A\xD0\xB0 \xC2\xAB" "CAF\xC3\x89\xC2\xBB N1\xC2\xBA"), 0);
  // Reading CF_UNICODETEXT checks the converted characters rather than the byte copy that CF_TEXT
  // gives.
  EXPECT_EQ(readClipboardWide(), u"\u20ac \u041a\u0430 \u00ab" "CAF\u00c9\u00bb N1\u00ba");
#endif
}

TEST(Desktop, ScreenSize)
{
#ifndef _WIN32
  ORB_SKIP() << "the native build has no screen";
#else
  int w = screenwidth(), h = screenheight();
  EXPECT_GT(w, 0);
  EXPECT_GT(h, 0);
  // The virtual screen spans all monitors, so the reported size must fit within it.
  EXPECT_LE(w, GetSystemMetrics(SM_CXVIRTUALSCREEN));
  EXPECT_LE(h, GetSystemMetrics(SM_CYVIRTUALSCREEN));
#endif
}

}  // namespace
