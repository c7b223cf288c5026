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
// What happens while the next boxes show (the user or another program acting
// meanwhile): during(data) runs inside each box until set again (NULL: nothing).
void setNotifyDuring(void (*during)(void *data), void *data);
