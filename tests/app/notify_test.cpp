#include "app/notify.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include <thread>

#include "foundation/startlock.h"
#include "support/testsupport.h"
#ifndef _WIN32
#include <unistd.h>

#include "app/notifyStandIn.h"
#else
#include <windows.h>
#endif

namespace {

// Hands the arguments on as a va_list, the form formatNotification takes, and passes its result
// back unchanged.
int format(char *text, const char *fmt, ...)
{
  va_list a;
  va_start(a, fmt);
  int rc = formatNotification(text, fmt, a);
  va_end(a);
  return rc;
}

TEST(Notify, TextsUpTo1000CharactersFitLongerOnesAreRefused)
{
  char text[NOTIFY_TEXT_SIZE];
  struct Case {
    size_t length;
    int want;
  } cases[] = {{0, 0}, {999, 0}, {1000, 1}, {1001, -1}, {5000, -1}};
  for (const Case &c : cases) {
    std::string s(c.length, 'x');
    EXPECT_EQ(format(text, "%s", s.c_str()), c.want) << c.length;
    if (c.want >= 0)
      EXPECT_EQ(strlen(text), c.length);
    else
      EXPECT_STREQ(text, "");
  }
  EXPECT_EQ(format(text, "Bytes unfreed: %d", 42), 0);
  EXPECT_STREQ(text, "Bytes unfreed: 42");
}

#ifndef _WIN32
TEST(Notify, ATooLongTextShowsNoBoxAndAnswersZero)
{
  int shown = countNotifications();
  std::string s(1001, 'y');
  // The output is captured because the refused text is reported there and not in a box.
  std::string out = orbtest::captureOutput([&] { EXPECT_EQ(notify(NULL, NOTIFY_QUESTION, "%s", s.c_str()), 0); });
  EXPECT_EQ(countNotifications(), shown);
  EXPECT_NE(out.find("Notification message vsnprintf error"), std::string::npos);
}

TEST(Notify, BoxesAreSystemModalWithTheCallersType)
{
  setNotifyAnswer(NOTIFY_ANSWER_YES);
  unsigned type = 0;
  orbtest::captureOutput([&] { EXPECT_EQ(notify(NULL, NOTIFY_QUESTION, "Delete %d marks?", 3), NOTIFY_ANSWER_YES); });
  EXPECT_STREQ(getLastNotification(&type), "Delete 3 marks?");
  EXPECT_EQ(type, (unsigned)(NOTIFY_QUESTION | NOTIFY_SYSTEM_MODAL));
  orbtest::captureOutput([&] { EXPECT_EQ(notifyWarning(NULL, "w"), NOTIFY_ANSWER_OK); });
  getLastNotification(&type);
  EXPECT_EQ(type, (unsigned)(NOTIFY_WARNING | NOTIFY_SYSTEM_MODAL));
  std::string exact(1000, 'z');
  // A text of exactly 1000 characters is reported as truncated, yet the box still holds all 1000.
  std::string out = orbtest::captureOutput([&] { notifyWarning(NULL, "%s", exact.c_str()); });
  EXPECT_NE(out.find("Notification message truncated"), std::string::npos);
  EXPECT_EQ(strlen(getLastNotification(NULL)), 1000u);
  setNotifyAnswer(NOTIFY_ANSWER_NO);
}
#endif

// While a box waits for the user, a second start must be able to take the
// start lock: the box lets it go before it shows, not after.
struct LockWatch {
  std::string name;
  int boxes = 0;
  // The test expects 1 here, the lock found free by the probe.
  int freeDuringBox = -1;  // what another thread found while the box showed
};
// Global, because the Windows timer callback gets no pointer to the watch; it is set only while
// the test runs.
LockWatch *watch;

void probeDuringBox()
{
  watch->boxes++;
  // The lock is probed from another thread, as a second start would probe it, and joined before
  // the box is answered.
  std::thread probe([] { watch->freeDuringBox = probeStartLock(watch->name.c_str()); });
  probe.join();
}

#ifdef _WIN32
// The box is found and answered by a timer of this thread, which its modal
// loop runs.
VOID CALLBACK answerBox(HWND, UINT, UINT_PTR, DWORD)
{
  HWND box = FindWindowA("#32770", "Orbelund notification");
  // A second tick while the same box is still open finds boxes already 1 and does nothing.
  if (!box || !IsWindowVisible(box) || !watch || watch->boxes) return;
  probeDuringBox();
  PostMessageA(box, WM_COMMAND, IDOK, 0);
}
#else
void duringBox(void *, const char *, unsigned)
{
  probeDuringBox();
}
#endif

TEST(Notify, ABoxLetsTheStartLockGoBeforeItWaits)
{
  ORB_REQUIRE_THREADS();
  LockWatch w;
  char name[80];
#ifdef _WIN32
  snprintf(name, sizeof name, "Local\\orbtests.notify.%u", (unsigned)GetCurrentProcessId());
#else
  snprintf(name, sizeof name, "Local\\orbtests.notify.%u", (unsigned)getpid());
#endif
  w.name = name;
  watch = &w;
  // The test takes the lock first, so only the box can have let it go.
  ASSERT_EQ(takeStartLock(name, 0), START_LOCK_TAKEN);
#ifdef _WIN32
  UINT_PTR timer = SetTimer(NULL, 0, 50, answerBox);
  notifyWarning(NULL, "Orbelund is starting");
  KillTimer(NULL, timer);
#else
  setNotifyHook(duringBox, NULL);
  orbtest::captureOutput([] { notifyWarning(NULL, "Orbelund is starting"); });
  setNotifyHook(NULL, NULL);
#endif
  watch = nullptr;
  EXPECT_EQ(w.boxes, 1);
  EXPECT_EQ(w.freeDuringBox, 1);
  // The lock stays released after the box closes; releaseStartLock here only tidies up.
  EXPECT_FALSE(isStartLockHeld());
  releaseStartLock();
}

#ifdef _WIN32
std::u16string shownText;

VOID CALLBACK readBox(HWND, UINT, UINT_PTR, DWORD)
{
  HWND box = FindWindowA("#32770", "Orbelund notification");
  if (!box || !IsWindowVisible(box)) return;
  wchar_t text[300] = L"";
  GetDlgItemTextW(box, 0xFFFF, text, 300);
  // The text is kept as 16-bit characters, and OK is posted so that notifyWarning returns.
  shownText = (const char16_t *)text;
  PostMessageA(box, WM_COMMAND, IDOK, 0);
}

// A box shows its text as the characters it holds: a mark's name in any
// script, and a file name of the code page's (windows-1252 here) put in it.
TEST(Notify, TheBoxShowsTheCharactersOfItsText)
{
  if (GetACP() != 1252) ORB_SKIP() << "the system's code page is " << GetACP() << ", not 1252";
  shownText.clear();
  UINT_PTR timer = SetTimer(NULL, 0, 50, readBox);
  // The first argument is UTF-8 from several scripts; the second holds a windows-1252 byte, so the
  // box gets text of both kinds.
  notifyWarning(NULL, "%s in '%s'", "\xD0\x9A\xD0\xB0\xD1\x80\xD1\x82\xD0\xB0 \xE2\x82\xAC \xCE\xB1", "C:\\caf\xE9.gpx");
  KillTimer(NULL, timer);
  EXPECT_EQ(u"\u041a\u0430\u0440\u0442\u0430 \u20ac \u03b1 in 'C:\\caf\u00e9.gpx'", shownText);
}
#endif

}  // namespace
