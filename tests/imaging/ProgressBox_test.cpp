#include "imaging/ProgressBox.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#include <commctrl.h>
#endif
#include <math.h>

#include <string>
#include <thread>

#include "foundation/String.h"
#include "foundation/clocks.h"
#include "support/testsupport.h"

namespace {

struct BoxTest : ::testing::Test {
  void SetUp() override
  {
    box = makeProgressBox(nullptr, nullptr, "Copy layer", 1);
    ASSERT_NE(box, nullptr);
  }
  void TearDown() override { closeProgressBox(box); }
  ProgressBox *box = nullptr;
};

TEST_F(BoxTest, TickTable)
{
  struct Case {
    double percent;
    const char *text;
    int bar;
    const char *status;
  } cases[] = {
      {0, "Checking files ..", 0, "Checking files .."},
      {37.25, "3 of 8 files processed", 373, "3 of 8 files processed"},
      {99.96, "almost", 1000, "almost"},
      {-5, "below", 0, "below"},
      {NAN, "nothing to share", 0, "nothing to share"},
      {12, "a text of more than sixty characters is cut at sixty, never more", 120,
       "a text of more than sixty characters is cut at sixty, never "},
  };
  for (const Case &k : cases) {
    setProgressBoxStatus(box, k.percent, k.text);
    ProgressTick t;
    ASSERT_EQ(tickProgressBoxState(box, perfseconds(), &t), 1);
    EXPECT_EQ(t.barPosition, k.bar) << k.percent;
    EXPECT_STREQ(t.status, k.status);
    EXPECT_STREQ(t.timeText, "") << k.percent;  // no estimate while running
    EXPECT_EQ(t.finished, 0);
  }
  // 250 % is 100 %: the box finishes with the elapsed time and then stays.
  setProgressBoxStatus(box, 0, "restart");
  double start = perfseconds();
  setProgressBoxStatus(box, 250, "Operation complete.");
  ProgressTick t;
  ASSERT_EQ(tickProgressBoxState(box, start + 12.4, &t), 1);
  EXPECT_EQ(t.finished, 1);
  EXPECT_EQ(t.barPosition, 1000);
  EXPECT_EQ(std::string(t.timeText).substr(0, 14), "Elapsed time: ");
  EXPECT_EQ(tickProgressBoxState(box, start + 20, &t), 0);
}

String *minutes(AppBase *, double seconds)
{
  return makeStringf("%d m", (int)(seconds / 60));
}

TEST_F(BoxTest, ElapsedTimeGoesThroughTheApplicationsFormatAndRestartsAtZero)
{
  setProgressBoxDurationFormat(minutes);
  setProgressBoxStatus(box, 50, "half");
  setProgressBoxStatus(box, 0, "again");  // the clock starts again here
  double start = perfseconds();
  setProgressBoxStatus(box, 100, "done");
  ProgressTick t;
  ASSERT_EQ(tickProgressBoxState(box, start + 150, &t), 1);
  EXPECT_STREQ(t.timeText, "Elapsed time: 2 m");
  setProgressBoxDurationFormat(nullptr);
}

TEST_F(BoxTest, CancelFinishesTheBoxAndTheControlsStay)
{
  EXPECT_EQ(isProgressBoxCancelled(box), 0);
  setProgressBoxStatus(box, 20, "working");
  cancelProgressBox(box);
  EXPECT_EQ(isProgressBoxCancelled(box), 1);
  ProgressTick t;
  ASSERT_EQ(tickProgressBoxState(box, perfseconds(), &t), 1);
  EXPECT_STREQ(t.timeText, "(Operation cancelled.)");
  EXPECT_EQ(t.finished, 1);
  setProgressBoxStatus(box, 60, "the worker still reports");
  EXPECT_EQ(tickProgressBoxState(box, perfseconds(), &t), 0);
  EXPECT_EQ(isProgressBoxCancelled(nullptr), 1);
}

// Closing the dialog while the task runs cancels it and keeps the record for
// the worker; once the task has ended the dialog may go and takes the record.
TEST(ProgressBox, ACloseRequestWhileTheTaskRunsCancels)
{
  ProgressBox *box = makeProgressBoxRecord(nullptr, nullptr, "Copy layer");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(onProgressBoxCloseRequest(box), 0);
  EXPECT_EQ(isProgressBoxCancelled(box), 1);
  EXPECT_EQ(onProgressBoxDestroyed(box), 0);  // destroyed anyway (shutting down): the record stays
  EXPECT_EQ(box->dialog, nullptr);
  setProgressBoxStatus(box, 70, "the worker is unharmed");
  box->closing = 1;
  EXPECT_EQ(onProgressBoxCloseRequest(box), 1);
  EXPECT_EQ(onProgressBoxDestroyed(box), 1);
  freeProgressBoxRecord(box);
}

TEST(ProgressBox, OneAtATime)
{
  ProgressBox *a = makeProgressBox(nullptr, nullptr, nullptr, 0);
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->title->text, "progress");
  EXPECT_EQ(makeProgressBox(nullptr, nullptr, "second", 1), nullptr);
  closeProgressBox(a);
  ProgressBox *b = makeProgressBox(nullptr, nullptr, "after", 1);
  EXPECT_NE(b, nullptr);
  closeProgressBox(b);
  closeProgressBox(nullptr);
  setProgressBoxStatus(nullptr, 10, "ignored");
}

// A worker reporting while the user-interface thread ticks: every tick sees
// a text the worker wrote whole, and a bar that matches a reported percent.
TEST_F(BoxTest, WorkerAndTimerMeetUnderTheLock)
{
  ORB_REQUIRE_THREADS();
  std::thread worker([&] {
    for (int i = 1; i <= 20000; i++) setProgressBoxStatus(box, i % 2 ? 25 : 75, i % 2 ? "odd report text" : "even");
  });
  for (int i = 0; i < 20000; i++) {
    ProgressTick t;
    ASSERT_EQ(tickProgressBoxState(box, perfseconds(), &t), 1);
    std::string s = t.status;
    ASSERT_TRUE(s == "" || s == "odd report text" || s == "even") << s;
    ASSERT_TRUE(t.barPosition == 0 || t.barPosition == 250 || t.barPosition == 750) << t.barPosition;
  }
  worker.join();
}

#ifdef _WIN32
// The real dialog: the timer puts the worker's text and percentage into the
// controls; a close request while the task runs cancels and leaves the box;
// the task's end takes it away.
void pump(int milliseconds)
{
  DWORD end = GetTickCount() + (DWORD)milliseconds;
  while ((int)(end - GetTickCount()) > 0) {
    MSG m;
    while (PeekMessageA(&m, NULL, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
    Sleep(10);
  }
}

TEST(ProgressBoxDialog, ControlsFollowTheWorkerAndCloseCancels)
{
  ProgressBox *box = makeProgressBox(nullptr, nullptr, "Copy layer", 1);
  ASSERT_NE(box, nullptr);
  HWND dialog = (HWND)box->dialog;
  ASSERT_NE(dialog, nullptr);
  char text[100];
  GetWindowTextA(dialog, text, sizeof text);
  EXPECT_STREQ(text, "Orbelund - Copy layer");
  setProgressBoxStatus(box, 37.25, "3 of 8 files processed");
  pump(700);
  GetDlgItemTextA(dialog, 11, text, sizeof text);
  EXPECT_STREQ(text, "3 of 8 files processed");
  EXPECT_EQ(SendDlgItemMessageA(dialog, 12, PBM_GETPOS, 0, 0), 373);
  SendMessageA(dialog, WM_CLOSE, 0, 0);  // the close box while the task runs
  EXPECT_TRUE(IsWindow(dialog));
  EXPECT_EQ(isProgressBoxCancelled(box), 1);
  pump(700);
  GetDlgItemTextA(dialog, 13, text, sizeof text);
  EXPECT_STREQ(text, "(Operation cancelled.)");
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, 91)));
  closeProgressBox(box);  // the task's end
  EXPECT_FALSE(IsWindow(dialog));
  ProgressBox *again = makeProgressBox(nullptr, nullptr, nullptr, 0);
  ASSERT_NE(again, nullptr);
  closeProgressBox(again);
}
#endif

}  // namespace
