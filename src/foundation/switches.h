// Process-wide switches, set from the command line, the settings and the
// Diagnostics menu. Plain bytes: they are read on every thread and only ever
// flipped by the user-interface thread.
#pragma once

extern unsigned char isVista;   // the platform offers the Vista-and-later dialogs
extern unsigned char diag;      // general diagnostics on the console
extern unsigned char diagMsg;   // each window and dialog message on the console
extern unsigned char logMsg;    // the same message lines into the log file
extern unsigned char logExtra;  // start-up, window and shut-down progress into the log file
extern unsigned char testMode;  // test mode: allocator guards, lock diagnostics, self-checks
