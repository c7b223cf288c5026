// The native build's stand-in for the platform window (Window_posix.cpp):
// what the tests read back and the user's actions they play. Only the native
// build has these.
#pragma once
#include <stdint.h>

#include "imaging/Window.h"

struct StandInPost {
  uint32_t message;
  uintptr_t first;
  intptr_t second;
};

// The screen the stand-in windows live on (1920 by 1080 until set).
void setStandInScreen(int width, int height);
// The client size a new platform window reports at creation when it is not
// made where it will be placed; 640 by 480 until set.
void setStandInCreateSize(int width, int height);
// The canvas the window's creation made (compared, never used: it may have
// been replaced and freed since).
const Canvas *getStandInCreatedCanvas(Window *window);
// What the window shows: its caption, whether caption and frame, and the menu
// bar, are on, the state it was last shown in, and repaint requests so far.
const char *getStandInCaption(Window *window);
int getStandInShowsTitle(Window *window);
int getStandInShowsMenu(Window *window);
int getStandInShownState(Window *window);
int getStandInRepaints(Window *window);
// Messages posted to the window and not yet taken, oldest first: 1 and the
// oldest in post, or 0 when there is none.
int takeStandInPost(Window *window, StandInPost *post);
int countStandInPosts(Window *window);
// 1 once the last window's destruction asked the message loop to end; reset
// by the call.
int takeStandInQuit(void);
