// Resource identifiers shared by the .rc file and the code. The program's
// resources are named ("icon", "crosshair", "menumain", "marker"); nothing
// here is numbered yet.
#pragma once
