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
// Runs fn(context) while the next boxes are shown, before each answers: what
// other windows may do while a real box waits for the user (NULL: nothing).
void setNotifyDuring(void (*fn)(void *context), void *context);
