// The GUI tests' driver: finds a map window by its class name and does to
// it what the system or another program would: posts commands, hands over a
// command line, reads the caption, the placement and the menu bar. One
// action per run; the result goes to standard output, failures to standard
// error with exit code 1.
//
//   orbdriver class EXEPATH              the class name for an executable path
//   orbdriver manifest EXEPATH           the executable's manifest resource, as it is stored
//   orbdriver hang CLASS SECONDS         makes a minimised window of the class and then takes
//                                        no message for that long, as a hung copy of the program
//   orbdriver refuse CLASS SECONDS       makes a minimised window of the class that answers every
//                                        hand-over "not taken", as a copy that cannot queue it
//   orbdriver busy CLASS SECONDS         makes a minimised window of the class that takes no message
//                                        for that long, as a copy still busy with its start on a
//                                        loaded machine, then for a minute answers every hand-over
//                                        "taken"
//   orbdriver anybox CAPTION SECONDS     waits for a visible window of that caption in any
//                                        process, prints its text, closes it: "closed"
//   orbdriver seen CAPTION SECONDS       waits for a visible window of that caption in any
//                                        process: "seen"
//   orbdriver acp                        the system's code page
//   orbdriver wait CLASS SECONDS         wait until a window of the class exists: "present"
//   orbdriver gone CLASS SECONDS         wait until no window of the class exists: "absent"
//   orbdriver count CLASS                top-level windows of the class
//   orbdriver title CLASS                the caption
//   orbdriver placement CLASS            "STATE LEFT TOP RIGHT BOTTOM" of the normal placement
//   orbdriver client CLASS               "WIDTH HEIGHT" of the client area
//   orbdriver menu CLASS EXEPATH         the window has a menu bar; one line per item of the
//                                        executable's "menumain": "POPUP<TAB>ID<TAB>TEXT"
//   orbdriver command CLASS ID           posts WM_COMMAND ID
//   orbdriver close CLASS                posts WM_CLOSE
//   orbdriver copydata CLASS TEXT        once the window takes messages (its copy's start lock let
//                                        go, then a message answered, within 90 s), sends
//                                        WM_COPYDATA 101 with TEXT: "answer N"
//   orbdriver key CLASS VK [N]           sends WM_KEYDOWN of the virtual key (N times)
//   orbdriver char CLASS TEXT            sends WM_CHAR for each character of TEXT
//   orbdriver wheel CLASS DELTA          sends WM_MOUSEWHEEL with the delta at the window's centre
//   orbdriver hostile CLASS              what another program might send: commands whose data
//                                        is no payload of the program's, copy data without a NUL
//   orbdriver boxes CLASS                the program's other visible windows: "CLASS<TAB>CAPTION"
//   orbdriver zorder CLASS               the program's visible top-level windows, the topmost first:
//                                        "CLASS<TAB>CAPTION<TAB>OWNER", OWNER "map" when the map
//                                        window owns it, "-" when it has no owner, else "other"
//   orbdriver above CLASS CAPTION        whether the program's window of that caption lies above the
//                                        map window: "above" or "below"
//   orbdriver selection CLASS CAPTION TEXT  the selection "START END" in the visible edit field of that
//                                        window that holds TEXT
//   orbdriver box CLASS CAPTION SECONDS  waits for a visible window of the program with the
//                                        caption, closes it as its close button does and waits
//                                        until it is gone: "closed"
//   orbdriver minimise CLASS CAPTION     minimises the map window that owns the program's window
//                                        of that caption, as its minimise button does, and waits
//                                        until the window is minimised and the box hidden with it:
//                                        "minimised"
//   orbdriver popup CLASS SECONDS        waits for a pop-up menu of the program: "popup"
//   orbdriver choose CLASS CAPTION TEXT  waits for the program's dialog of that caption, types
//                                        TEXT into its first edit field and presses its OK
//                                        button: "chosen"
//   orbdriver click CLASS X Y [right]    moves the pointer to the client point (X, Y) from the
//                                        top-left and clicks there, as the user's mouse does
//   orbdriver keys VK...                 presses and releases each virtual key in turn, as the
//                                        keyboard does (to whichever window has the focus); "A+B"
//                                        presses B while A is held
//   orbdriver active CLASS               the active (foreground) window: "map" for the map window,
//                                        else "CLASS<TAB>CAPTION", or "none"
//   orbdriver raise CLASS                makes the map window the foreground window, whatever
//                                        holds it, as a window manager may
//   orbdriver menukeys CLASS VK...       posts the key presses to the program's open pop-up menu,
//                                        whose loop takes them whichever window has the focus
//   orbdriver boxcommand CLASS ID X Y [SECONDS]
//                                        sends the command that opens a box, the pointer first
//                                        resting on the client point (X, Y), and checks that its
//                                        box opens within the time (and closes it again), as the
//                                        sweep does
//   orbdriver sweep CLASS EXEPATH SKIP [ID=X,Y ...] [expect=FILE] [log=FILE]
//                                        first the commands that open a box, each checked to open
//                                        its box (which is then closed), the pointer first resting
//                                        on the client point given for the command; then every
//                                        other command of every menu of the executable once, but
//                                        those listed in SKIP (comma-separated), with a line for
//                                        each of what a user would see change (boxes and other map
//                                        windows it opened are closed again). The expect file says
//                                        what a command must do (see readExpectations): the sweep
//                                        waits for it and marks the line FAILED when it does not
//                                        come. The log file is the program's, watched for the log
//                                        switches' lines
//   orbdriver type CLASS CAPTION ID TEXT types TEXT into control ID of the program's window of
//                                        that caption, its old text selected first ("\xHH" is
//                                        the byte HH): "typed"
//   orbdriver text CLASS CAPTION ID      the text of control ID of that window
//   orbdriver closed CLASS CAPTION SECONDS  waits until the program shows no window of that
//                                        caption: "closed"
//   orbdriver press CLASS CAPTION ID     presses button ID of that window once it is enabled:
//                                        "closed" when the window then closes, else "pressed"
//   orbdriver answer CLASS CAPTION ID    presses button ID (1 OK, 6 Yes, 7 No) of a message box of
//                                        that caption and prints its text
//   orbdriver probe CLASS X Y            the position the window copies to the clipboard for the
//                                        client point (X, Y): "LAT LON"
//   orbdriver drag CLASS X1 Y1 X2 Y2     drags with the left button from (X1, Y1) to (X2, Y2)
//   orbdriver colour CLASS X Y           "R G B" on the screen at the client point (X, Y)
//   orbdriver syscolour INDEX            "R G B" of the system colour (COLOR_ index)
//   orbdriver serve                      the actions above, one a line from standard input with
//                                        its words separated by tabs, each answer ended by a line
//                                        "@@end CODE"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include <string>
#include <vector>

#include "imaging/Window.h"

namespace {

// The command numbers of a menu and its sub-menus.
void collectItems(HMENU menu, int *ids, int *n, int room)
{
  int count = GetMenuItemCount(menu);
  for (int i = 0; i < count && *n < room; i++) {
    HMENU sub = GetSubMenu(menu, i);
    if (sub) {
      collectItems(sub, ids, n, room);
      continue;
    }
    UINT id = GetMenuItemID(menu, i);
    if (id != 0 && id != (UINT)-1) ids[(*n)++] = (int)id;
  }
}

// The busy stand-in's window: takes every hand-over.
LRESULT CALLBACK takeHandOver(HWND window, UINT message, WPARAM first, LPARAM second)
{
  if (message == WM_COPYDATA) return 1;
  return DefWindowProcA(window, message, first, second);
}

// Waits until the window's copy takes messages: its start lock (named after
// the class, as the program names it) let go, then a message answered. False
// when that did not come within the time.
bool waitUntilTaking(HWND window, const char *className, DWORD milliseconds)
{
  DWORD end = GetTickCount() + milliseconds;
  char name[WINDOW_CLASS_SIZE + 32];
  snprintf(name, sizeof name, "Local\\%s.start", className);
  HANDLE lock = CreateMutexA(NULL, FALSE, name);
  if (lock) {
    DWORD rc = WaitForSingleObject(lock, milliseconds);
    if (rc == WAIT_OBJECT_0 || rc == WAIT_ABANDONED) ReleaseMutex(lock);
    CloseHandle(lock);
  }
  for (;;) {
    DWORD_PTR result = 0;
    if (SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, 2000, &result)) return true;
    if (!IsWindow(window) || (LONG)(GetTickCount() - end) > 0) return false;
    Sleep(200);
  }
}

int fail(const char *what)
{
  // Standard error does not come back through the desktop's explorer.
  printf("orbdriver: %s\n", what);
  return 1;
}

HWND findWindow(const char *className)
{
  return FindWindowA(className, NULL);
}

struct Count {
  const char *className;
  int n;
};

BOOL CALLBACK countWindow(HWND window, LPARAM data)
{
  Count *c = (Count *)data;
  char name[300];
  if (GetClassNameA(window, name, sizeof name) && strcmp(name, c->className) == 0) c->n++;
  return TRUE;
}

int countWindows(const char *className)
{
  Count c = {className, 0};
  EnumWindows(countWindow, (LPARAM)&c);
  return c.n;
}

int waitFor(const char *className, double seconds, bool present)
{
  DWORD end = GetTickCount() + (DWORD)(seconds * 1000);
  for (;;) {
    bool there = findWindow(className) != NULL;
    if (there == present) {
      // The exit code does not come back through the desktop's explorer.
      printf("%s\n", present ? "present" : "absent");
      return 0;
    }
    if ((LONG)(GetTickCount() - end) > 0) return fail(present ? "no window appeared" : "the window stayed");
    Sleep(100);
  }
}

// The program's visible top-level windows but its map windows, in the
// order the system lists them.
struct Owned {
  DWORD process;
  const char *mapClass;
  HWND found[64];
  int n;
};

BOOL CALLBACK collectOwned(HWND window, LPARAM data)
{
  Owned *o = (Owned *)data;
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != o->process || !IsWindowVisible(window)) return TRUE;
  char name[300];
  if (GetClassNameA(window, name, sizeof name) && strcmp(name, o->mapClass) == 0) return TRUE;
  if (o->n < 64) o->found[o->n++] = window;
  return TRUE;
}

int listOwned(HWND mapWindow, const char *mapClass, Owned *o)
{
  o->process = 0;
  o->mapClass = mapClass;
  o->n = 0;
  GetWindowThreadProcessId(mapWindow, &o->process);
  EnumWindows(collectOwned, (LPARAM)o);
  return o->n;
}

// A visible window of the program with exactly this caption, within the
// time given; NULL when none appeared.
HWND waitForCaption(HWND mapWindow, const char *mapClass, const char *caption, double seconds)
{
  DWORD end = GetTickCount() + (DWORD)(seconds * 1000);
  for (;;) {
    Owned o;
    listOwned(mapWindow, mapClass, &o);
    for (int i = 0; i < o.n; i++) {
      char text[300] = "";
      GetWindowTextA(o.found[i], text, sizeof text);
      if (strcmp(text, caption) == 0) return o.found[i];
    }
    if ((LONG)(GetTickCount() - end) > 0) return NULL;
    Sleep(50);
  }
}

// Closes a box as its caption's close button does; 1 once it is gone.
int closeBox(HWND box, double seconds)
{
  DWORD_PTR result = 0;
  // A question has no close button that works: it is answered No.
  if (GetDlgItem(box, IDNO))
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), (LPARAM)GetDlgItem(box, IDNO));
  else
    SendMessageTimeoutA(box, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 10000, &result);
  DWORD end = GetTickCount() + (DWORD)(seconds * 1000);
  while (IsWindow(box) && IsWindowVisible(box)) {
    if ((LONG)(GetTickCount() - end) > 0) return 0;
    Sleep(50);
  }
  return 1;
}

// The program's visible pop-up menu (the system's class of menu windows).
HWND findPopupMenu(HWND mapWindow, const char *mapClass)
{
  Owned o;
  listOwned(mapWindow, mapClass, &o);
  for (int i = 0; i < o.n; i++) {
    char name[300] = "";
    if (GetClassNameA(o.found[i], name, sizeof name) && strcmp(name, "#32768") == 0) return o.found[i];
  }
  return NULL;
}

// Mouse input at the client point (x, y) of the window: a move there, then
// the button flags given (none: only the move). Under Wine an event still
// queued from an earlier move can put the pointer back where it was after
// the new move arrived: the move is repeated until the pointer rests at the
// point, and each button event carries the point too, so that the buttons
// are pressed where the move put the pointer.
void mouseAt(HWND window, int x, int y, DWORD down, DWORD up)
{
  POINT p = {x, y};
  ClientToScreen(window, &p);
  int64_t w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  if (w < 1) w = 1;
  if (h < 1) h = 1;
  INPUT in[2];
  memset(in, 0, sizeof in);
  for (INPUT &i : in) {
    i.type = INPUT_MOUSE;
    // Absolute positions are in 65536ths of the screen.
    i.mi.dx = (LONG)((p.x * 65536 + w - 1) / w);
    i.mi.dy = (LONG)((p.y * 65536 + h - 1) / h);
  }
  in[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  for (int tries = 0; tries < 20; tries++) {
    SendInput(1, in, sizeof in[0]);
    int resting = 0;
    for (int i = 0; i < 20 && resting < 3; i++) {
      Sleep(25);
      POINT at;
      resting = GetCursorPos(&at) && at.x == p.x && at.y == p.y ? resting + 1 : 0;
    }
    if (resting >= 3) break;
  }
  if (!down) return;
  in[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | down;
  in[1].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | up;
  SendInput(2, in, sizeof in[0]);
}

// Presses or releases one key.
void holdKey(WORD vk, bool down)
{
  INPUT in;
  memset(&in, 0, sizeof in);
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
  SendInput(1, &in, sizeof in);
}

void sendKey(WORD vk)
{
  INPUT in[2];
  memset(in, 0, sizeof in);
  in[0].type = in[1].type = INPUT_KEYBOARD;
  in[0].ki.wVk = in[1].ki.wVk = vk;
  in[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, in, sizeof in[0]);
}

// The boxes the menu commands open, by the caption each is given.
struct BoxCommand {
  int id;
  const char *caption;
};
const BoxCommand boxCommands[] = {
    {111, "Orbelund - Go to location"},        {113, "Orbelund - Set window aspect ratio"},
    {114, "Orbelund - Adjust transparencies"}, {201, "Orbelund - Map details"},
    {225, "Orbelund - Area details"},          {239, "Orbelund - Route details"},
    {257, "Orbelund - Scale details"},         {278, "Orbelund - Track details"},
    {290, "Orbelund - Waypoint details"},      {223, "Orbelund - Area properties"},
    {236, "Orbelund - Route properties"},      {252, "Orbelund - Scale properties"},
    {275, "Orbelund - Track properties"},      {286, "Orbelund - Waypoint properties"},
};

// Sends a box command, the pointer resting first on the point given for it
// (the details boxes are those of the mark under the pointer), and checks
// that the box opened; closes it again. 0, or 1 with the failure printed.
int sweepBox(HWND window, const char *mapClass, const BoxCommand &b, int x, int y, double wait = 0)
{
  // The mark under the pointer is found when the program next draws after
  // the pointer moved: a few tries give a slow start time to draw.
  for (int attempt = 0; attempt < 4; attempt++) {
    if (x >= 0) {
      mouseAt(window, x + attempt % 2, y, 0, 0);
      Sleep(300 + 400 * attempt);
    }
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(window, WM_COMMAND, (WPARAM)b.id, 0, SMTO_ABORTIFHUNG, 20000, &result)) {
      printf("command %d did not return\n", b.id);
      return 1;
    }
    HWND box = waitForCaption(window, mapClass, b.caption, wait > 0 ? wait : 2 + attempt);
    if (!box) continue;
    if (!closeBox(box, 10)) {
      printf("command %d: the box '%s' did not close\n", b.id, b.caption);
      return 1;
    }
    printf("box %d '%s' opened and closed\n", b.id, b.caption);
    return 0;
  }
  printf("command %d: no box '%s' appeared\n", b.id, b.caption);
  return 1;
}

BOOL CALLBACK findEdit(HWND child, LPARAM data)
{
  char name[64] = "";
  GetClassNameA(child, name, sizeof name);
  if (lstrcmpiA(name, "Edit") != 0 || !IsWindowVisible(child)) return TRUE;
  *(HWND *)data = child;
  return FALSE;
}

// The visible edit field that holds the text, asked of each edit itself:
// another process's edit keeps its text where its window text is not.
struct EditSearch {
  const char *text;
  HWND found;
};

BOOL CALLBACK findEditHolding(HWND child, LPARAM data)
{
  EditSearch *s = (EditSearch *)data;
  char name[64] = "", text[300] = "";
  GetClassNameA(child, name, sizeof name);
  if (lstrcmpiA(name, "Edit") != 0 || !IsWindowVisible(child)) return TRUE;
  SendMessageA(child, WM_GETTEXT, sizeof text, (LPARAM)text);
  if (strcmp(text, s->text) != 0) return TRUE;
  s->found = child;
  return FALSE;
}

// What a user sees of the window: caption, state, client size, the other
// windows of the program, and a checksum of the pels around the centre.
struct Look {
  char caption[300];
  int state;  // 0 normal, 1 minimised, 2 maximised
  long width, height;
  unsigned long centre;
  unsigned long view;  // the whole client area
  int boxes;
  char lastBox[300];
};

// A checksum of the screen's pels over the window's client area: the
// 200 by 150 pels around its centre, or all of it.
unsigned long clientChecksum(HWND window, bool whole)
{
  RECT r;
  GetClientRect(window, &r);
  POINT c = {(r.right - r.left) / 2, (r.bottom - r.top) / 2};
  ClientToScreen(window, &c);
  int w = whole ? r.right - r.left : 200, h = whole ? r.bottom - r.top : 150;
  if (w < 1 || h < 1) return 0;
  HDC screen = GetDC(NULL);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO bi;
  memset(&bi, 0, sizeof bi);
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void *bits = NULL;
  HBITMAP bitmap = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, NULL, 0);
  unsigned long sum = 0;
  if (bitmap && bits) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, screen, c.x - w / 2, c.y - h / 2, SRCCOPY);
    GdiFlush();
    const unsigned char *p = (const unsigned char *)bits;
    for (int i = 0; i < w * h * 4; i++) sum = sum * 31 + p[i];
    SelectObject(memory, old);
  }
  if (bitmap) DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(NULL, screen);
  return sum;
}

Look lookAt(HWND window, const char *mapClass)
{
  Look k;
  memset(&k, 0, sizeof k);
  GetWindowTextA(window, k.caption, sizeof k.caption);
  k.state = IsIconic(window) ? 1 : IsZoomed(window) ? 2 : 0;
  RECT r;
  GetClientRect(window, &r);
  k.width = r.right - r.left;
  k.height = r.bottom - r.top;
  k.centre = clientChecksum(window, false);
  k.view = clientChecksum(window, true);
  Owned o;
  listOwned(window, mapClass, &o);
  k.boxes = o.n;
  if (o.n) GetWindowTextA(o.found[0], k.lastBox, sizeof k.lastBox);
  return k;
}

// One line of what changed between two looks ("" when nothing did).
std::string lookChange(const Look &a, const Look &b)
{
  static const char *const states[] = {"normal", "minimised", "maximised"};
  std::string out;
  char part[700];
  if (strcmp(a.caption, b.caption) != 0) {
    snprintf(part, sizeof part, " caption '%s'", b.caption);
    out += part;
  }
  if (a.state != b.state) out += std::string(" ") + states[b.state];
  if (a.width != b.width || a.height != b.height) {
    snprintf(part, sizeof part, " client %ldx%ld", b.width, b.height);
    out += part;
  }
  if (a.centre != b.centre) out += " centre changed";
  else if (a.view != b.view) out += " view changed";
  if (a.boxes != b.boxes) {
    snprintf(part, sizeof part, " windows %d->%d ('%s')", a.boxes, b.boxes, b.lastBox);
    out += part;
  }
  return out;
}

// ---- What a menu command did ----

// What a command of the sweep is expected to do that a user would see:
// kinds joined by "+" of view (the client area's pels), caption, client (its
// size), state, windows (another map window), box (a window of the caption
// given), clipboard (text put there), log (a line of the log's switches), or
// none. Read from lines "MENU ID KINDS [BOX CAPTION]".
struct Expectation {
  std::string menu;
  int id;
  std::string kinds, box;
};

std::vector<Expectation> readExpectations(const char *path)
{
  std::vector<Expectation> out;
  FILE *f = fopen(path, "r");
  if (!f) return out;
  char line[600];
  while (fgets(line, sizeof line, f)) {
    line[strcspn(line, "\r\n")] = 0;
    if (!line[0] || line[0] == '#') continue;
    char menu[64], kinds[200];
    int id, used = 0;
    if (sscanf(line, "%63s %d %199s %n", menu, &id, kinds, &used) < 3) continue;
    Expectation e = {menu, id, kinds, used ? line + used : ""};
    out.push_back(e);
  }
  fclose(f);
  return out;
}

bool hasKind(const std::string &kinds, const char *kind)
{
  std::string all = "+" + kinds + "+";
  return all.find(std::string("+") + kind + "+") != std::string::npos;
}

void emptyClipboard(HWND owner)
{
  for (int i = 0; i < 20; i++) {
    if (OpenClipboard(owner)) {
      EmptyClipboard();
      CloseClipboard();
      return;
    }
    Sleep(25);
  }
}

std::string clipboardText(HWND owner)
{
  std::string text;
  for (int i = 0; i < 20; i++) {
    if (!OpenClipboard(owner)) {
      Sleep(25);
      continue;
    }
    HANDLE data = GetClipboardData(CF_TEXT);
    const char *p = data ? (const char *)GlobalLock(data) : NULL;
    if (p) {
      text = p;
      GlobalUnlock(data);
    }
    CloseClipboard();
    break;
  }
  return text;
}

long long fileSize(const std::string &path)
{
  WIN32_FILE_ATTRIBUTE_DATA a;
  if (path.empty() || !GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &a)) return -1;
  return ((long long)a.nFileSizeHigh << 32) | a.nFileSizeLow;
}

std::string fileTail(const std::string &path, long long from)
{
  std::string out;
  FILE *f = from >= 0 ? fopen(path.c_str(), "rb") : NULL;
  if (!f) return out;
  if (fseek(f, (long)from, SEEK_SET) == 0) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
  }
  fclose(f);
  return out;
}

struct Others {
  HWND main;
  const char *mapClass;
  HWND found[16];
  int n;
};

BOOL CALLBACK collectOtherMaps(HWND window, LPARAM data)
{
  Others *o = (Others *)data;
  char name[300];
  if (window != o->main && o->n < 16 && GetClassNameA(window, name, sizeof name) && strcmp(name, o->mapClass) == 0)
    o->found[o->n++] = window;
  return TRUE;
}

// Closes what a command opened: boxes of the program that were not open
// before (their captions kept) and map windows other than the main one (their
// number kept). Each close is waited for, and for the view to be painted again
// where a box stood.
void closeOpened(HWND window, const char *mapClass, const Owned &before, std::vector<std::string> *captions,
                 int *maps)
{
  Owned now;
  listOwned(window, mapClass, &now);
  bool closed = false;
  for (int i = 0; i < now.n; i++) {
    bool old = false;
    for (int j = 0; j < before.n && !old; j++) old = before.found[j] == now.found[i];
    char name[64] = "";
    GetClassNameA(now.found[i], name, sizeof name);
    if (old || strcmp(name, "#32768") == 0) continue;  // menus close themselves
    char text[300] = "";
    GetWindowTextA(now.found[i], text, sizeof text);
    captions->push_back(text);
    closeBox(now.found[i], 10);
    closed = true;
  }
  Others o = {window, mapClass, {}, 0};
  EnumWindows(collectOtherMaps, (LPARAM)&o);
  for (int i = 0; i < o.n; i++) {
    PostMessageA(o.found[i], WM_CLOSE, 0, 0);
    *maps += 1;
    closed = true;
  }
  for (int i = 0; i < o.n; i++)
    for (int t = 0; t < 100 && IsWindow(o.found[i]); t++) Sleep(50);
  if (closed) Sleep(300);
}

// Sends one menu command as the menu does and reports what changed; with an
// expectation, waits up to three seconds for it and says whether it came.
// 0, or 1 when the command did not return or took the window away.
int sweepCommand(HWND window, const char *mapClass, const char *menu, int id, const Expectation *e,
                 const std::string &logPath, int *missing)
{
  Look before = lookAt(window, mapClass);
  Owned boxesBefore;
  listOwned(window, mapClass, &boxesBefore);
  emptyClipboard(NULL);
  long long logBefore = fileSize(logPath);
  DWORD_PTR result = 0;
  // Sent, not posted: each command has run before the next is sent.
  if (!SendMessageTimeoutA(window, WM_COMMAND, (WPARAM)id, 0, SMTO_ABORTIFHUNG, 20000, &result)) {
    printf("command %d did not return\n", id);
    return 1;
  }
  if (!IsWindow(window)) {
    printf("the window went away after command %d\n", id);
    return 1;
  }
  bool expecting = e && e->kinds != "none";
  DWORD end = GetTickCount() + (expecting ? 3000 : 250);
  std::vector<std::string> captions;
  int maps = 0;
  std::string clip, want;
  bool logged = false;
  Look now;
  for (;;) {
    // The view is drawn again at the redraw timer's next tick.
    Sleep(expecting ? 100 : 250);
    closeOpened(window, mapClass, boxesBefore, &captions, &maps);
    now = lookAt(window, mapClass);
    if (clip.empty()) clip = clipboardText(NULL);
    if (!logged) logged = fileTail(logPath, logBefore).find("----- log ") != std::string::npos;
    want.clear();
    if (e) {
      bool box = false;
      for (const std::string &c : captions) box = box || c == e->box;
      const struct {
        const char *kind;
        bool seen;
      } kinds[] = {{"view", now.view != before.view || now.centre != before.centre},
                   {"caption", strcmp(now.caption, before.caption) != 0},
                   {"client", now.width != before.width || now.height != before.height},
                   {"state", now.state != before.state},
                   {"windows", maps > 0},
                   {"box", box},
                   {"clipboard", !clip.empty()},
                   {"log", logged}};
      for (const auto &k : kinds)
        if (hasKind(e->kinds, k.kind) && !k.seen) want += std::string(want.empty() ? "" : "+") + k.kind;
    }
    if (want.empty() || (LONG)(GetTickCount() - end) > 0) break;
  }
  std::string change = lookChange(before, now);
  for (const std::string &c : captions) change += " box '" + c + "'";
  if (maps) change += " another map window";
  if (!clip.empty()) change += " clipboard '" + clip + "'";
  if (logged) change += " log switched";
  printf("%s %d:%s", menu, id, change.empty() ? " no visible change" : change.c_str());
  if (e && e->kinds != "none") {
    if (want.empty()) printf(" [expected %s]", e->kinds.c_str());
    else printf(" [FAILED: expected %s, missing %s]", e->kinds.c_str(), want.c_str());
    if (!want.empty()) *missing += 1;
  }
  printf("\n");
  return 0;
}

void printMenu(HMENU menu, const char *popup)
{
  int n = GetMenuItemCount(menu);
  for (int i = 0; i < n; i++) {
    char text[256] = "";
    MENUITEMINFOA info;
    memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    info.fMask = MIIM_ID | MIIM_SUBMENU | MIIM_FTYPE | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = sizeof text - 1;
    if (!GetMenuItemInfoA(menu, i, TRUE, &info)) continue;
    if (info.fType & MFT_SEPARATOR) continue;
    if (info.hSubMenu) {
      printf("%s\t-\t%s\n", popup, text);
      printMenu(info.hSubMenu, text);
    } else {
      printf("%s\t%u\t%s\n", popup, (unsigned)info.wID, text);
    }
  }
}

}  // namespace

// One action; its answer on standard output. 0, or 1 after a failure.
int act(int argc, char **argv)
{
  if (argc == 2 && strcmp(argv[1], "acp") == 0) {
    printf("%u\n", (unsigned)GetACP());
    return 0;
  }
  if (argc < 3) return fail("usage: orbdriver ACTION ARGUMENTS");
  const char *action = argv[1];
  if (strcmp(action, "class") == 0) {
    char name[WINDOW_CLASS_SIZE];
    printf("%s\n", makeWindowClassName(argv[2], name));
    return 0;
  }
  if (strcmp(action, "manifest") == 0) {
    HMODULE exe = LoadLibraryExA(argv[2], NULL, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!exe) return fail("cannot read the executable's resources");
    HRSRC found = FindResourceA(exe, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));  // RT_MANIFEST
    HGLOBAL loaded = found ? LoadResource(exe, found) : NULL;
    const char *text = loaded ? (const char *)LockResource(loaded) : NULL;
    if (!text) {
      FreeLibrary(exe);
      return fail("the executable has no manifest");
    }
    fwrite(text, 1, SizeofResource(exe, found), stdout);
    printf("\n");
    FreeLibrary(exe);
    return 0;
  }
  if ((strcmp(action, "hang") == 0 || strcmp(action, "refuse") == 0 || strcmp(action, "busy") == 0) && argc > 3) {
    int hang = strcmp(action, "hang") == 0, busy = strcmp(action, "busy") == 0;
    // The default processing answers a hand-over 0: not taken; a busy copy
    // answers 1 once it takes messages.
    WNDCLASSA wc;
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = busy ? takeHandOver : DefWindowProcA;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = argv[2];
    if (!RegisterClassA(&wc)) return fail("RegisterClass failed");
    HWND window = CreateWindowA(argv[2], hang ? "Orbelund - hung" : busy ? "Orbelund - busy" : "Orbelund - refusing",
                                WS_OVERLAPPEDWINDOW, 10, 10, 300, 200, NULL, NULL, wc.hInstance, NULL);
    if (!window) return fail("CreateWindow failed");
    ShowWindow(window, SW_SHOWMINIMIZED);
    MSG m;
    while (PeekMessageA(&m, NULL, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    printf(hang ? "hanging\n" : busy ? "busy\n" : "refusing\n");
    fflush(stdout);
    if (hang || busy) Sleep((DWORD)(atof(argv[3]) * 1000));
    DWORD end = GetTickCount() + (busy ? 60000 : (DWORD)(atof(argv[3]) * 1000));
    while (!hang && (LONG)(GetTickCount() - end) < 0) {
      MsgWaitForMultipleObjects(0, NULL, FALSE, 100, QS_ALLINPUT);
      while (PeekMessageA(&m, NULL, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    }
    DestroyWindow(window);
    return 0;
  }
  if (strcmp(action, "seen") == 0 && argc > 3) {
    DWORD end = GetTickCount() + (DWORD)(atof(argv[3]) * 1000);
    HWND box;
    while (!(box = FindWindowA(NULL, argv[2])) || !IsWindowVisible(box)) {
      if ((LONG)(GetTickCount() - end) > 0) return fail("no window of that caption appeared");
      Sleep(50);
    }
    printf("seen\n");
    return 0;
  }
  if (strcmp(action, "anybox") == 0 && argc > 3) {
    DWORD end = GetTickCount() + (DWORD)(atof(argv[3]) * 1000);
    HWND box;
    while (!(box = FindWindowA(NULL, argv[2])) || !IsWindowVisible(box)) {
      if ((LONG)(GetTickCount() - end) > 0) return fail("no window of that caption appeared");
      Sleep(50);
    }
    char text[2000] = "";
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
    printf("%s\n", text);
    if (!closeBox(box, 10)) return fail("the window did not close");
    printf("closed\n");
    return 0;
  }
  if (strcmp(action, "syscolour") == 0 && argc > 2) {
    COLORREF c = GetSysColor(atoi(argv[2]));
    printf("%d %d %d\n", GetRValue(c), GetGValue(c), GetBValue(c));
    return 0;
  }
  if (strcmp(action, "keys") == 0) {
    for (int i = 2; i < argc; i++) {
      // "HELD+KEY": the key pressed while the other is held, as Ctrl+Q.
      const char *plus = strchr(argv[i], '+');
      if (plus) holdKey((WORD)atoi(argv[i]), true);
      sendKey((WORD)atoi(plus ? plus + 1 : argv[i]));
      if (plus) holdKey((WORD)atoi(argv[i]), false);
      Sleep(100);
    }
    return 0;
  }
  const char *className = argv[2];
  if (strcmp(action, "wait") == 0 || strcmp(action, "gone") == 0)
    return waitFor(className, argc > 3 ? atof(argv[3]) : 30, strcmp(action, "wait") == 0);
  if (strcmp(action, "count") == 0) {
    printf("%d\n", countWindows(className));
    return 0;
  }
  HWND window = findWindow(className);
  if (!window) return fail("no window of that class");
  if (strcmp(action, "title") == 0) {
    char text[512];
    GetWindowTextA(window, text, sizeof text);
    printf("%s\n", text);
    return 0;
  }
  if (strcmp(action, "placement") == 0) {
    WINDOWPLACEMENT wp;
    memset(&wp, 0, sizeof wp);
    wp.length = sizeof wp;
    if (!GetWindowPlacement(window, &wp)) return fail("GetWindowPlacement failed");
    printf("%u %ld %ld %ld %ld\n", (unsigned)wp.showCmd, (long)wp.rcNormalPosition.left,
           (long)wp.rcNormalPosition.top, (long)wp.rcNormalPosition.right, (long)wp.rcNormalPosition.bottom);
    return 0;
  }
  if (strcmp(action, "client") == 0) {
    RECT r;
    GetClientRect(window, &r);
    printf("%ld %ld\n", (long)(r.right - r.left), (long)(r.bottom - r.top));
    return 0;
  }
  if (strcmp(action, "menu") == 0 && argc > 3) {
    if (!GetMenu(window)) return fail("the window has no menu bar");
    // Another process's menu items cannot be read under Wine, where menus
    // live in their process: the items are read from the menu resource the
    // window loads, in the executable given.
    HMODULE exe = LoadLibraryExA(argv[3], NULL, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!exe) return fail("cannot read the executable's resources");
    HMENU menu = LoadMenuA(exe, "menumain");
    if (!menu) return fail("the executable has no menu \"menumain\"");
    printMenu(menu, "-");
    DestroyMenu(menu);
    FreeLibrary(exe);
    return 0;
  }
  if (strcmp(action, "active") == 0) {
    HWND active = GetForegroundWindow();
    char name[300] = "", text[300] = "";
    if (active) {
      GetClassNameA(active, name, sizeof name);
      GetWindowTextA(active, text, sizeof text);
    }
    if (!active) printf("none\n");
    else if (active == window) printf("map\n");
    else printf("%s\t%s\n", name, text);
    return 0;
  }
  if (strcmp(action, "raise") == 0) {
    if (!SetForegroundWindow(window)) return fail("SetForegroundWindow failed");
    return 0;
  }
  if (strcmp(action, "command") == 0 && argc > 3) {
    if (!PostMessageA(window, WM_COMMAND, (WPARAM)atoi(argv[3]), 0)) return fail("PostMessage failed");
    return 0;
  }
  if (strcmp(action, "close") == 0) {
    if (!PostMessageA(window, WM_CLOSE, 0, 0)) return fail("PostMessage failed");
    return 0;
  }
  if (strcmp(action, "copydata") == 0 && argc > 3) {
    // What is judged is the answer, not how busy the machine is: the copy
    // may still be starting (a loaded machine takes its time, and a copy
    // that took no message for 5 s counts as hung), so this waits, as a
    // second start does, until the copy's start lock is let go and it takes
    // messages.
    if (!waitUntilTaking(window, className, 90000)) return fail("the window took no message within 90 s");
    COPYDATASTRUCT data;
    data.dwData = 101;
    data.cbData = (DWORD)strlen(argv[3]) + 1;
    data.lpData = argv[3];
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(window, WM_COPYDATA, 0, (LPARAM)&data, SMTO_BLOCK, 60000, &result))
      return fail("WM_COPYDATA was not taken");
    printf("answer %d\n", (int)result);
    return 0;
  }
  if (strcmp(action, "key") == 0 && argc > 3) {
    int n = argc > 4 ? atoi(argv[4]) : 1;
    for (int i = 0; i < n; i++) SendMessageA(window, WM_KEYDOWN, (WPARAM)atoi(argv[3]), 1);
    return 0;
  }
  if (strcmp(action, "char") == 0 && argc > 3) {
    for (const char *c = argv[3]; *c; c++) SendMessageA(window, WM_CHAR, (WPARAM)(unsigned char)*c, 1);
    return 0;
  }
  if (strcmp(action, "wheel") == 0 && argc > 3) {
    RECT r;
    GetClientRect(window, &r);
    POINT p = {(r.right - r.left) / 2, (r.bottom - r.top) / 2};
    ClientToScreen(window, &p);
    WPARAM first = MAKEWPARAM(0, (WORD)(short)atoi(argv[3]));
    SendMessageA(window, WM_MOUSEWHEEL, first, MAKELPARAM(p.x, p.y));
    return 0;
  }
  if (strcmp(action, "hostile") == 0) {
    // Numbers and addresses of this process: none is the program's own payload.
    static char text[] = "C:\\evil.gpx";
    const LPARAM params[] = {1, 0x1234, (LPARAM)text, (LPARAM)-8, (LPARAM)0x7FFE0000};
    for (int command : {965, 966, 967, 146, 906})
      for (LPARAM p : params) PostMessageA(window, WM_COMMAND, (WPARAM)command, p);
    char bytes[5] = {'a', '.', 'g', 'p', 'x'};
    COPYDATASTRUCT data = {101, sizeof bytes, bytes};
    DWORD_PTR result = 0;
    SendMessageTimeoutA(window, WM_COPYDATA, 0, (LPARAM)&data, SMTO_ABORTIFHUNG, 10000, &result);
    COPYDATASTRUCT none = {101, 0, NULL};
    SendMessageTimeoutA(window, WM_COPYDATA, 0, (LPARAM)&none, SMTO_ABORTIFHUNG, 10000, &result);
    COPYDATASTRUCT other = {7, sizeof bytes, bytes};
    SendMessageTimeoutA(window, WM_COPYDATA, 0, (LPARAM)&other, SMTO_ABORTIFHUNG, 10000, &result);
    return 0;
  }
  if (strcmp(action, "zorder") == 0) {
    // The system lists top-level windows from the top of the order down.
    Owned o;
    listOwned(window, className, &o);
    DWORD process = o.process;
    for (HWND w = GetTopWindow(NULL); w; w = GetWindow(w, GW_HWNDNEXT)) {
      DWORD p = 0;
      GetWindowThreadProcessId(w, &p);
      if (p != process || !IsWindowVisible(w)) continue;
      char name[300] = "", text[300] = "";
      GetClassNameA(w, name, sizeof name);
      GetWindowTextA(w, text, sizeof text);
      HWND owner = GetWindow(w, GW_OWNER);
      printf("%s\t%s\t%s\n", w == window ? "[map]" : name, text, !owner ? "-" : owner == window ? "map" : "other");
    }
    return 0;
  }
  if (strcmp(action, "above") == 0 && argc > 3) {
    HWND box = waitForCaption(window, className, argv[3], 10);
    if (!box) return fail("no window of that caption appeared");
    // Up from the map window: the box is above it when it is met on the way,
    // and the middle of the box does not show the map (another box of the
    // program may cover it).
    int listed = 0;
    for (HWND w = GetWindow(window, GW_HWNDPREV); w && !listed; w = GetWindow(w, GW_HWNDPREV)) listed = w == box;
    RECT r;
    GetWindowRect(box, &r);
    POINT middle = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    HWND there = WindowFromPoint(middle);
    int shown = there && GetAncestor(there, GA_ROOT) != window;
    printf("%s\n", listed && shown ? "above" : listed ? "below (hidden at its middle)" : "below");
    return 0;
  }
  if (strcmp(action, "selection") == 0 && argc > 4) {
    HWND box = waitForCaption(window, className, argv[3], 30);
    if (!box) return fail("no window of that caption appeared");
    EditSearch search = {argv[4], NULL};
    for (int i = 0; i < 40 && !search.found; i++) {
      EnumChildWindows(box, findEditHolding, (LPARAM)&search);
      if (!search.found) Sleep(50);
    }
    if (!search.found) return fail("no edit field holds that text");
    Sleep(300);  // the selection is made once the dialog is up
    DWORD range = (DWORD)SendMessageA(search.found, EM_GETSEL, 0, 0);
    printf("%u %u\n", (unsigned)LOWORD(range), (unsigned)HIWORD(range));
    return 0;
  }
  if (strcmp(action, "boxes") == 0) {
    Owned o;
    listOwned(window, className, &o);
    for (int i = 0; i < o.n; i++) {
      char name[300] = "", text[300] = "";
      GetClassNameA(o.found[i], name, sizeof name);
      GetWindowTextA(o.found[i], text, sizeof text);
      printf("%s\t%s\n", name, text);
    }
    return 0;
  }
  if (strcmp(action, "box") == 0 && argc > 3) {
    HWND box = waitForCaption(window, className, argv[3], argc > 4 ? atof(argv[4]) : 10);
    if (!box) return fail("no window of that caption appeared");
    if (!closeBox(box, 10)) return fail("the window did not close");
    printf("closed\n");
    return 0;
  }
  if (strcmp(action, "menukeys") == 0) {
    HWND menu = findPopupMenu(window, className);
    if (!menu) return fail("no pop-up menu is open");
    for (int i = 3; i < argc; i++) {
      WPARAM vk = (WPARAM)atoi(argv[i]);
      UINT scan = MapVirtualKeyA((UINT)vk, MAPVK_VK_TO_VSC);
      PostMessageA(menu, WM_KEYDOWN, vk, (LPARAM)(1 | scan << 16));
      PostMessageA(menu, WM_KEYUP, vk, (LPARAM)(1 | scan << 16 | 3u << 30));
      Sleep(100);
    }
    return 0;
  }
  if (strcmp(action, "choose") == 0 && argc > 4) {
    // Long waits: the emulated 32-bit program is slow to make the dialog.
    HWND dialog = waitForCaption(window, className, argv[3], 120);
    if (!dialog) return fail("no dialog of that caption appeared");
    HWND edit = NULL;
    EnumChildWindows(dialog, findEdit, (LPARAM)&edit);
    if (!edit) return fail("the dialog has no edit field");
    DWORD_PTR result = 0;
    SendMessageTimeoutA(edit, WM_SETTEXT, 0, (LPARAM)argv[4], SMTO_ABORTIFHUNG, 10000, &result);
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)GetDlgItem(dialog, IDOK));
    DWORD end = GetTickCount() + 120000;
    while (IsWindow(dialog) && IsWindowVisible(dialog)) {
      if ((LONG)(GetTickCount() - end) > 0) return fail("the dialog stayed open");
      Sleep(50);
    }
    printf("chosen\n");
    return 0;
  }
  if (strcmp(action, "popup") == 0) {
    DWORD end = GetTickCount() + (DWORD)((argc > 3 ? atof(argv[3]) : 10) * 1000);
    for (;;) {
      if (findPopupMenu(window, className)) {
        printf("popup\n");
        return 0;
      }
      if ((LONG)(GetTickCount() - end) > 0) return fail("no pop-up menu appeared");
      Sleep(50);
    }
  }
  if (strcmp(action, "click") == 0 && argc > 4) {
    int right = argc > 5 && strcmp(argv[5], "right") == 0;
    mouseAt(window, atoi(argv[3]), atoi(argv[4]), right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN,
            right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP);
    return 0;
  }
  if (strcmp(action, "boxcommand") == 0 && argc > 5) {
    for (const BoxCommand &b : boxCommands)
      if (b.id == atoi(argv[3]))
        return sweepBox(window, className, b, atoi(argv[4]), atoi(argv[5]), argc > 6 ? atof(argv[6]) : 0);
    return fail("no box is known for that command");
  }
  if (strcmp(action, "sweep") == 0 && argc > 4) {
    HMODULE exe = LoadLibraryExA(argv[3], NULL, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!exe) return fail("cannot read the executable's resources");
    static const char *const menus[] = {"menumain",  "menuback",  "menutest",  "menuarea", "menuimage",
                                        "menuroute", "menuscale", "menutrack", "menuwaypt"};
    int sent = 0;
    std::string skip = std::string(",") + argv[4] + ",";
    // The box commands first, while the marks are where the points say.
    for (const BoxCommand &b : boxCommands) {
      char key[16];
      snprintf(key, sizeof key, ",%d,", b.id);
      if (skip.find(key) != std::string::npos) continue;
      int x = -1, y = -1;
      for (int i = 5; i < argc; i++)
        if (atoi(argv[i]) == b.id && strchr(argv[i], '=') && sscanf(strchr(argv[i], '=') + 1, "%d,%d", &x, &y) != 2)
          x = y = -1;
      if (sweepBox(window, className, b, x, y)) {
        FreeLibrary(exe);
        return 1;
      }
      skip += key + 1;
      sent++;
    }
    std::vector<Expectation> expected;
    std::string logPath;
    for (int i = 5; i < argc; i++) {
      if (strncmp(argv[i], "expect=", 7) == 0) expected = readExpectations(argv[i] + 7);
      if (strncmp(argv[i], "log=", 4) == 0) logPath = argv[i] + 4;
    }
    int missing = 0;
    for (const char *name : menus) {
      HMENU menu = LoadMenuA(exe, name);
      if (!menu) {
        printf("no menu %s\n", name);
        continue;
      }
      int ids[400], n = 0;
      collectItems(menu, ids, &n, 400);
      DestroyMenu(menu);
      for (int i = 0; i < n; i++) {
        char key[16];
        snprintf(key, sizeof key, ",%d,", ids[i]);
        if (skip.find(key) != std::string::npos) continue;
        const Expectation *e = NULL;
        for (const Expectation &x : expected)
          if (x.id == ids[i] && x.menu == name) e = &x;
        if (sweepCommand(window, className, name, ids[i], e, logPath, &missing)) {
          FreeLibrary(exe);
          return 1;
        }
        sent++;
      }
    }
    if (missing) printf("%d commands did not do what was expected\n", missing);
    FreeLibrary(exe);
    printf("sent %d\n", sent);
    return missing ? 1 : 0;
  }
  if (strcmp(action, "type") == 0 && argc > 5) {
    // Into a box's edit field as the keyboard would: its text selected, then
    // each character in turn.
    HWND box = waitForCaption(window, className, argv[3], 30);
    if (!box) return fail("no window of that caption appeared");
    HWND edit = GetDlgItem(box, atoi(argv[4]));
    if (!edit) return fail("the window has no such control");
    DWORD_PTR result = 0;
    SendMessageTimeoutA(edit, EM_SETSEL, 0, -1, SMTO_ABORTIFHUNG, 10000, &result);
    // "\xHH" stands for the byte HH (a degree sign 0xBA, say), whatever the
    // code page the command line came through.
    for (const char *c = argv[5]; *c; c++) {
      unsigned char ch = (unsigned char)*c;
      unsigned int byte;
      if (c[0] == '\\' && c[1] == 'x' && sscanf(c + 2, "%2x", &byte) == 1) {
        ch = (unsigned char)byte;
        c += 3;
      }
      SendMessageTimeoutA(edit, WM_CHAR, (WPARAM)ch, 1, SMTO_ABORTIFHUNG, 10000, &result);
    }
    printf("typed\n");
    return 0;
  }
  if (strcmp(action, "colour") == 0 && argc > 4) {
    // The colour on the screen at the client point (X, Y): "R G B".
    POINT p = {atoi(argv[3]), atoi(argv[4])};
    ClientToScreen(window, &p);
    HDC screen = GetDC(NULL);
    COLORREF c = GetPixel(screen, p.x, p.y);
    ReleaseDC(NULL, screen);
    if (c == CLR_INVALID) return fail("the point is off the screen");
    printf("%d %d %d\n", GetRValue(c), GetGValue(c), GetBValue(c));
    return 0;
  }
  if (strcmp(action, "minimise") == 0 && argc > 3) {
    HWND box = waitForCaption(window, className, argv[3], 10);
    HWND owner = box ? GetWindow(box, GW_OWNER) : NULL;
    if (!owner) return fail("no window of that caption with an owner appeared");
    if (!PostMessageA(owner, WM_SYSCOMMAND, SC_MINIMIZE, 0)) return fail("PostMessage failed");
    for (int i = 0; i < 100 && !(IsIconic(owner) && !IsWindowVisible(box)); i++) Sleep(50);
    if (!IsIconic(owner) || IsWindowVisible(box)) return fail("the window was not minimised with its box");
    printf("minimised\n");
    return 0;
  }
  if (strcmp(action, "closed") == 0 && argc > 3) {
    // Waits until the program shows no window of the caption: "closed".
    DWORD end = GetTickCount() + (DWORD)((argc > 4 ? atof(argv[4]) : 10) * 1000);
    while (waitForCaption(window, className, argv[3], 0)) {
      if ((LONG)(GetTickCount() - end) > 0) return fail("the window stayed");
      Sleep(100);
    }
    printf("closed\n");
    return 0;
  }
  if (strcmp(action, "text") == 0 && argc > 4) {
    HWND box = waitForCaption(window, className, argv[3], 30);
    if (!box) return fail("no window of that caption appeared");
    char text[1000] = "";
    DWORD_PTR result = 0;
    HWND control = GetDlgItem(box, atoi(argv[4]));
    if (!control) return fail("the window has no such control");
    SendMessageTimeoutA(control, WM_GETTEXT, sizeof text, (LPARAM)text, SMTO_ABORTIFHUNG, 10000, &result);
    printf("%s\n", text);
    return 0;
  }
  if (strcmp(action, "press") == 0 && argc > 4) {
    // A button of a box, once it is enabled; then waits for the box to close
    // when it does: "pressed" or "closed".
    HWND box = waitForCaption(window, className, argv[3], 30);
    if (!box) return fail("no window of that caption appeared");
    HWND button = GetDlgItem(box, atoi(argv[4]));
    if (!button) return fail("the window has no such button");
    for (int i = 0; i < 100 && !IsWindowEnabled(button); i++) Sleep(50);
    if (!IsWindowEnabled(button)) return fail("the button stayed disabled");
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(atoi(argv[4]), BN_CLICKED), (LPARAM)button);
    for (int i = 0; i < 40 && IsWindow(box) && IsWindowVisible(box); i++) Sleep(50);
    printf("%s\n", IsWindow(box) && IsWindowVisible(box) ? "pressed" : "closed");
    return 0;
  }
  if (strcmp(action, "answer") == 0 && argc > 4) {
    // A question box of the caption: Yes (6) or No (7) pressed; its text.
    HWND box = waitForCaption(window, className, argv[3], 30);
    if (!box) return fail("no window of that caption appeared");
    char text[1100] = "";
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
    int button = atoi(argv[4]);
    if (!GetDlgItem(box, button)) return fail("the box has no such button");
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), (LPARAM)GetDlgItem(box, button));
    for (int i = 0; i < 200 && IsWindow(box) && IsWindowVisible(box); i++) Sleep(50);
    printf("%s\n", text);
    return 0;
  }
  if (strcmp(action, "probe") == 0 && argc > 4) {
    // The position the window gives for the client point (X, Y): the pointer
    // rests there and the window copies its location to the clipboard.
    int x = atoi(argv[3]), y = atoi(argv[4]);
    mouseAt(window, x, y, 0, 0);
    // Under Wine the window takes the pointer's moves from its input a while
    // after the pointer rests, older moves among them: each time it is told
    // the move itself first, until two answers a while apart agree.
    std::string text, last;
    for (int i = 0; i < 10; i++) {
      Sleep(i ? 200 : 300);
      DWORD_PTR result = 0;
      SendMessageTimeoutA(window, WM_MOUSEMOVE, 0, MAKELPARAM(x, y), SMTO_ABORTIFHUNG, 10000, &result);
      emptyClipboard(NULL);
      DWORD emptied = GetClipboardSequenceNumber();
      if (!SendMessageTimeoutA(window, WM_COMMAND, 143, 0, SMTO_ABORTIFHUNG, 10000, &result))
        return fail("the command did not return");
      // The clipboard reaches this process a moment after the window set it.
      for (int j = 0; j < 100 && GetClipboardSequenceNumber() == emptied; j++) Sleep(20);
      text = clipboardText(NULL);
      if (!text.empty() && text == last) break;
      last = text;
    }
    if (text.empty()) return fail("nothing was copied");
    printf("%s\n", text.c_str());
    return 0;
  }
  if (strcmp(action, "drag") == 0 && argc > 6) {
    // The left button pressed at (X1, Y1), the pointer moved to (X2, Y2) in
    // steps that each come to rest, and the button let go there.
    int x1 = atoi(argv[3]), y1 = atoi(argv[4]), x2 = atoi(argv[5]), y2 = atoi(argv[6]);
    mouseAt(window, x1, y1, 0, 0);
    Sleep(200);
    mouseAt(window, x1, y1, MOUSEEVENTF_LEFTDOWN, 0);
    const int steps = 6;
    for (int i = 1; i <= steps; i++) mouseAt(window, x1 + (x2 - x1) * i / steps, y1 + (y2 - y1) * i / steps, 0, 0);
    Sleep(200);
    mouseAt(window, x2, y2, MOUSEEVENTF_LEFTUP, 0);
    Sleep(200);
    printf("dragged\n");
    return 0;
  }
  return fail("unknown action");
}

// "serve": one action a line from standard input, its words separated by
// tabs, each answer followed by a line "@@end CODE". A test then starts one
// driver in the test's desktop rather than one a step.
int serve(const char *self)
{
  setvbuf(stdout, NULL, _IONBF, 0);
  static char line[8192];
  while (fgets(line, sizeof line, stdin)) {
    line[strcspn(line, "\r\n")] = 0;
    char *words[64];
    int n = 0;
    words[n++] = (char *)self;
    for (char *w = line; w && n < 64;) {
      char *tab = strchr(w, '\t');
      if (tab) *tab = 0;
      words[n++] = w;
      w = tab ? tab + 1 : NULL;
    }
    int rc = act(n, words);
    printf("@@end %d\n", rc);
  }
  return 0;
}

int main(int argc, char **argv)
{
  if (argc == 2 && strcmp(argv[1], "serve") == 0) return serve(argv[0]);
  return act(argc, argv);
}
