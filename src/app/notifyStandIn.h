// The native build's stand-in for the notification boxes (notify_posix.cpp):
// the answer a Yes/No box gives, and what was shown. Native build only.
#pragma once

// The button a box with a choice answers (NOTIFY_ANSWER_NO until set); an
// OK box always answers OK.
void setNotifyAnswer(int button);
// Boxes shown so far in this process.
int countNotifications(void);
// The last box's text (empty before the first) and its type.
const char *getLastNotification(unsigned *type);
// What happens while a box is open: a real box runs other messages until it
// is answered (a timer, a queued close, a command of another window), so the
// hook is called with the box's text and type before its answer is taken; it
// may change the answer. A box shown from inside the hook does not call it
// again. NULL: nothing happens meanwhile.
typedef void (*NotifyStandInHook)(void *data, const char *text, unsigned type);
void setNotifyHook(NotifyStandInHook hook, void *data);
