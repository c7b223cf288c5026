// ProgressBox: the modeless dialog that shows a map task's progress over the
// map window that started it: a status text, a bar, a time text and, when
// the task can be cancelled, a Cancel button. The worker thread only stores a
// percentage and a text and reads the cancel flag; a timer on the dialog
// copies what it left into the controls, so the worker never touches a
// window. The record lives until the task's end closes the box: closing the
// dialog in any other way (its close box, Alt+F4, shutting down) cancels the
// task, and the record outlives the dialog until the worker lets it go.
//
// ProgressBox_win32.cpp holds the dialog; ProgressBox_posix.cpp a box without
// a window for the native build, so that tasks run there as on Windows.
#pragma once
#include <stdint.h>

struct AppBase;
struct Window;
struct Mutex;
struct String;

struct ProgressBox {
  AppBase *app;
  Window *window;          // the map window it stands over
  String *title;           // also in the caption; "progress" when none given
  void *dialog;            // the dialog window; NULL once destroyed
  unsigned char cancelled; // set on the user-interface thread, read by the worker (atomic)
  unsigned char closing;   // set by closeProgressBox: the task has ended
  uintptr_t timerId;
  Mutex *lock;             // "ProgressSnap": percent, status, start time, dialog, closing
  double percent;          // 0 .. 100
  char status[61];
  uint32_t ticks;
  double startTime;        // perfseconds when made, again when the worker reports 0 %
  unsigned char finished;  // the final time text is shown; the controls stay as they are
};

// What one timer tick puts into the controls.
struct ProgressTick {
  char status[61];   // control 11
  int barPosition;   // 0 .. 1000
  char timeText[80]; // control 13
  int finished;      // the box has just shown its final text: grey the Cancel button
};

// Makes the box and (on Windows) shows its dialog over the window; NULL when a
// ProgressBox is already open or it could not be made (each thing made is
// then freed once). cancellable gives the dialog a Cancel button.
ProgressBox *makeProgressBox(AppBase *app, Window *window, const char *title, int cancellable);

// Worker side: the percentage (clamped to 0 .. 100; NaN gives 0) and a text
// of at most 60 characters. A percentage of exactly 0 restarts the clock.
void setProgressBoxStatus(ProgressBox *box, double percent, const char *text);
// 1 when the user cancelled (a NULL box counts as cancelled).
int isProgressBoxCancelled(ProgressBox *box);
// The task has ended: the dialog is closed on the user-interface thread and
// the record freed; the caller must not touch the box afterwards.
void closeProgressBox(ProgressBox *box);

// User-interface side, shared by the dialog of each platform.
// Cancel pressed, or the dialog asked to close while the task runs.
void cancelProgressBox(ProgressBox *box);
// The dialog's close request: 1 when it may go now (the task has ended),
// else 0 after cancelling the task.
int onProgressBoxCloseRequest(ProgressBox *box);
// The dialog is being destroyed: 1 when the record is to be freed now (the
// task has ended), else 0: the task is cancelled and the record stays for
// closeProgressBox to free.
int onProgressBoxDestroyed(ProgressBox *box);
// One timer tick at perfseconds now: 1 with what the controls show, or 0
// when nothing changes (no box, or finished).
int tickProgressBoxState(ProgressBox *box, double now, ProgressTick *out);

// The record's own parts, for the platform makers.
ProgressBox *makeProgressBoxRecord(AppBase *app, Window *window, const char *title);
void freeProgressBoxRecord(ProgressBox *box);
// At most one box is open: 0 when the box took the one place, -1 when another
// holds it. Released by closeProgressBox.
int claimProgressBoxSlot(ProgressBox *box);
void releaseProgressBoxSlot(ProgressBox *box);
// 1 while a box holds the one place (a map task runs), else 0.
int isProgressBoxOpen(void);
// The text of a duration in the time text; set by the application at start
// (its own duration format); without one, seconds with one decimal.
typedef String *(*ProgressDurationFormat)(AppBase *app, double seconds);
void setProgressBoxDurationFormat(ProgressDurationFormat format);
