// The system's windows as the Windows builds see them: what more than one
// module asks of the window order.
#pragma once
#include <windows.h>

// The top-level windows of a process (this program's, or a running copy's),
// from the top of the window order down: into handles, at most room of
// them; their number.
int listProgramWindows(DWORD process, HWND *handles, int room);
