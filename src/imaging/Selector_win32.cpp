// The selector's dialogs: the item dialogs with their event handler, and the
// folder browser they fall back to. Names cross between the dialogs' 16-bit
// text and the program's 8-bit names through the system code page only, as
// every file name does (narrowFileName), and a name that has no exact form
// there is refused.
#include <stdio.h>
#include <string.h>

#include <new>
#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "app/notify.h"
#include "foundation/folders.h"
#include "foundation/lateload.h"
#include "foundation/memory.h"
#include "foundation/switches.h"
#include "foundation/widetext.h"
#include "foundation/widetext_win32.h"
#include "imaging/Selector.h"
#include "maps/OBMap.h"

// Tests under Wine answer the next dialog with a prepared name, as the
// native stand-in does; without one every dialog is shown.
namespace {
char standIn[SELECTOR_PATH_SIZE];
int hasStandIn;
void (*during)(void *);
void *duringContext;
char standInDefault[SELECTOR_PATH_SIZE];
}  // namespace

void setSelectorStandIn(const char *answer)
{
  hasStandIn = answer != NULL;
  if (answer) kqxstrncpy(standIn, answer, sizeof standIn);
}

void setSelectorStandInDuring(void (*fn)(void *context), void *context)
{
  during = fn;
  duringContext = context;
}

const char *getSelectorStandInDefault(void)
{
  return standInDefault;
}

namespace {

// selectorV's answer when the user chose not to replace a file: ask again.
const int SELECTOR_AGAIN = 2;

int narrowWide(const wchar_t *wide, char *out, int size)
{
  return narrowSelectorName((const uint16_t *)wide, out, size);
}

// The dialogs' own texts (titles, prompts, file types) are the program's
// text; names are in the code page.
int widenWide(const char *text, wchar_t *out, int size)
{
  return widenText(text, (uint16_t *)out, size);
}

// The COM and shell calls the dialogs make, loaded when a dialog is first
// wanted rather than when the program starts.
struct ShellCalls {
  decltype(&CoInitializeEx) initialize;
  decltype(&CoUninitialize) uninitialize;
  decltype(&CoCreateInstance) createInstance;
  decltype(&CoTaskMemFree) taskMemFree;
  decltype(&SHParseDisplayName) parseDisplayName;
  decltype(&SHCreateShellItem) createShellItem;
  decltype(&SHBrowseForFolderW) browseForFolder;
  decltype(&SHGetPathFromIDListW) pathFromIDList;
};

// 0 with every call found; -1 after the missing one was reported.
int loadShellCalls(ShellCalls *c)
{
  const char *ole = "ole32.dll", *shell = "shell32.dll";
  if (!(c->initialize = (decltype(c->initialize))getLateProc(ole, "CoInitializeEx"))) return -1;
  if (!(c->uninitialize = (decltype(c->uninitialize))getLateProc(ole, "CoUninitialize"))) return -1;
  if (!(c->createInstance = (decltype(c->createInstance))getLateProc(ole, "CoCreateInstance"))) return -1;
  if (!(c->taskMemFree = (decltype(c->taskMemFree))getLateProc(ole, "CoTaskMemFree"))) return -1;
  if (!(c->parseDisplayName = (decltype(c->parseDisplayName))getLateProc(shell, "SHParseDisplayName"))) return -1;
  if (!(c->createShellItem = (decltype(c->createShellItem))getLateProc(shell, "SHCreateShellItem"))) return -1;
  if (!(c->browseForFolder = (decltype(c->browseForFolder))getLateProc(shell, "SHBrowseForFolderW"))) return -1;
  if (!(c->pathFromIDList = (decltype(c->pathFromIDList))getLateProc(shell, "SHGetPathFromIDListW"))) return -1;
  return 0;
}

int isFolder(const char *path)
{
  DWORD a = GetFileAttributesA(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

struct PromptSearch {
  const char *prompt;
  HWND found;
};

BOOL CALLBACK findPrompt(HWND child, LPARAM data)
{
  PromptSearch *search = (PromptSearch *)data;
  char kind[16] = "", text[300] = "";
  GetClassNameA(child, kind, sizeof kind);
  if (lstrcmpiA(kind, "Static") || !GetWindowTextA(child, text, sizeof text) || strcmp(text, search->prompt))
    return TRUE;
  search->found = child;
  return FALSE;
}

// Some item dialogs give an added text a fixed width of their own, which
// breaks the prompt into two lines of which only the first shows: the text
// (and the pane that holds it) are widened to the prompt's one line, as far
// as the row they sit in allows. Nothing happens where the prompt is no
// plain text control of the dialog's window.
void fitSelectorPrompt(HWND dialog, const char *prompt)
{
  PromptSearch search = {prompt, NULL};
  if (!dialog || !prompt || !prompt[0]) return;
  EnumChildWindows(dialog, findPrompt, (LPARAM)&search);

  HWND text = search.found, pane = text ? GetParent(text) : NULL, row = pane ? GetParent(pane) : NULL;
  if (!text || !pane || !row || pane == dialog) return;
  HDC dc = GetDC(text);
  if (!dc) return;
  HGDIOBJ old = SelectObject(dc, (HFONT)SendMessageA(text, WM_GETFONT, 0, 0));
  SIZE size = {0, 0};
  GetTextExtentPoint32A(dc, prompt, (int)strlen(prompt), &size);
  SelectObject(dc, old);
  ReleaseDC(text, dc);
  RECT textRect, paneRect, rowRect;
  GetClientRect(text, &textRect);
  GetWindowRect(pane, &paneRect);
  GetClientRect(row, &rowRect);
  MapWindowPoints(NULL, row, (POINT *)&paneRect, 2);
  int want = size.cx + 4;
  int room = rowRect.right - paneRect.left;
  if (want > room) want = room;
  if (want <= textRect.right) return;
  SetWindowPos(pane, NULL, 0, 0, want, paneRect.bottom - paneRect.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowPos(text, NULL, 0, 0, want, textRect.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The dialog lays its controls out again whenever it is sized, and only
// then has its final widths: the prompt is fitted after each of those, by a
// procedure put in front of the dialog's own for as long as it lives.
const char PROMPT_PROP[] = "OrbelundSelectorPrompt";
const char PROC_PROP[] = "OrbelundSelectorProc";
const char NAME_PROP[] = "OrbelundSelectorName";
// Posted to the dialog once it is up: select the file name it was given.
const UINT SELECT_NAME = WM_APP + 77;

struct NameSearch {
  const char *name;
  HWND found;
};

BOOL CALLBACK findNameEdit(HWND child, LPARAM data)
{
  NameSearch *search = (NameSearch *)data;
  char kind[16] = "", text[SELECTOR_PATH_SIZE] = "";
  GetClassNameA(child, kind, sizeof kind);
  if (lstrcmpiA(kind, "Edit") || !IsWindowVisible(child)) return TRUE;
  SendMessageA(child, WM_GETTEXT, sizeof text, (LPARAM)text);
  if (strcmp(text, search->name)) return TRUE;
  search->found = child;
  return FALSE;
}

// The file name the dialog was given is selected in its edit, with the
// focus, so that what the user types replaces it, as in the program's
// other boxes (some item dialogs show it with the caret in front of it, and
// a typed path then goes before the old name).
void selectSelectorName(HWND dialog, const char *name)
{
  NameSearch search = {name, NULL};
  if (!dialog || !name || !name[0]) return;
  EnumChildWindows(dialog, findNameEdit, (LPARAM)&search);
  if (!search.found) return;
  SetFocus(search.found);
  SendMessageA(search.found, EM_SETSEL, 0, -1);
}

LRESULT CALLBACK promptFitter(HWND dialog, UINT message, WPARAM first, LPARAM second)
{
  WNDPROC own = (WNDPROC)GetPropA(dialog, PROC_PROP);
  const char *prompt = (const char *)GetPropA(dialog, PROMPT_PROP);
  if (!own) return DefWindowProcA(dialog, message, first, second);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(dialog, GWLP_WNDPROC, (LONG_PTR)own);
    RemovePropA(dialog, PROC_PROP);
    RemovePropA(dialog, PROMPT_PROP);
    RemovePropA(dialog, NAME_PROP);
    return CallWindowProcW(own, dialog, message, first, second);
  }
  if (message == SELECT_NAME) {
    selectSelectorName(dialog, (const char *)GetPropA(dialog, NAME_PROP));
    return 0;
  }
  LRESULT result = CallWindowProcW(own, dialog, message, first, second);
  if (message == WM_SIZE || message == WM_SHOWWINDOW) fitSelectorPrompt(dialog, prompt);
  return result;
}

// Fits the prompt now and after every later layout, and selects the file
// name given once the dialog is up (once per dialog).
void watchSelectorPrompt(HWND dialog, const char *prompt, const char *name)
{
  if (!dialog || !prompt || GetPropA(dialog, PROC_PROP)) return;
  fitSelectorPrompt(dialog, prompt);
  if (!SetPropA(dialog, PROMPT_PROP, (HANDLE)prompt)) return;
  LONG_PTR own = GetWindowLongPtrW(dialog, GWLP_WNDPROC);
  if (!own || !SetPropA(dialog, PROC_PROP, (HANDLE)own)) {
    RemovePropA(dialog, PROMPT_PROP);
    return;
  }
  SetWindowLongPtrW(dialog, GWLP_WNDPROC, (LONG_PTR)promptFitter);
  // Posted: it runs once the dialog has shown itself and set its focus.
  if (name && name[0] && SetPropA(dialog, NAME_PROP, (HANDLE)name)) PostMessageA(dialog, SELECT_NAME, 0, 0);
}

// The item dialog's event handler: a tile-folder map is chosen by opening
// its folder (and, when saving, an empty folder is chosen as a new map).
class EventHandler : public IFileDialogEvents {
public:
  HRESULT last = S_OK;
  int type;
  int save;
  int *counter;
  const ShellCalls *calls;
  const char *prompt = NULL;  // the text added above the file name
  const char *name = NULL;    // the file name the dialog was given
  EventHandler(int t, int s, int *c, const ShellCalls *k) : type(t), save(s), counter(c), calls(k) {}
  virtual ~EventHandler() {}
  IFACEMETHODIMP QueryInterface(REFIID riid, void **out) override
  {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IFileDialogEvents)) {
      *out = static_cast<IFileDialogEvents *>(this);
      return S_OK;
    }
    *out = NULL;
    return E_NOINTERFACE;
  }
  // The selector owns the handler for the length of one dialog.
  IFACEMETHODIMP_(ULONG) AddRef() override { return 1; }
  IFACEMETHODIMP_(ULONG) Release() override { return 1; }
  // The name as typed, before the dialog adds any extension to it.
  wchar_t typed[SELECTOR_PATH_SIZE] = L"";
  IFACEMETHODIMP OnFileOk(IFileDialog *dialog) override
  {
    wchar_t *name = NULL;
    typed[0] = 0;
    if (SUCCEEDED(dialog->GetFileName(&name)) && name) {
      if (wcslen(name) < SELECTOR_PATH_SIZE) wcscpy(typed, name);
      calls->taskMemFree(name);
    }
    return S_OK;
  }
  IFACEMETHODIMP OnFolderChange(IFileDialog *dialog) override
  {
    IOleWindow *ole = NULL;
    HWND window = NULL;
    if (SUCCEEDED(dialog->QueryInterface(IID_PPV_ARGS(&ole)))) {
      ole->GetWindow(&window);
      ole->Release();
    }
    watchSelectorPrompt(window, prompt, name);
    return S_OK;
  }
  IFACEMETHODIMP OnSelectionChange(IFileDialog *) override { return S_OK; }
  IFACEMETHODIMP OnShareViolation(IFileDialog *, IShellItem *, FDE_SHAREVIOLATION_RESPONSE *) override { return S_OK; }
  IFACEMETHODIMP OnTypeChange(IFileDialog *) override { return S_OK; }
  IFACEMETHODIMP OnOverwrite(IFileDialog *, IShellItem *, FDE_OVERWRITE_RESPONSE *) override { return S_OK; }
  IFACEMETHODIMP OnFolderChanging(IFileDialog *dialog, IShellItem *folder) override
  {
    int before = (*counter)++;
    if (before == 0) return S_OK;  // the dialog's own first folder never chooses
    if (diag) printf("OnFolderChanging... [count=%d]\n", *counter);
    IOleWindow *ole = NULL;
    HWND window = NULL;
    last = dialog->QueryInterface(IID_PPV_ARGS(&ole));
    if (FAILED(last)) return S_OK;
    ole->GetWindow(&window);
    ole->Release();
    wchar_t *wide = NULL;
    last = folder->GetDisplayName(SIGDN_FILESYSPATH, &wide);
    if (FAILED(last)) return S_OK;
    char path[SELECTOR_PATH_SIZE];
    int ok = narrowWide(wide, path, sizeof path) >= 0;
    calls->taskMemFree(wide);
    if (!ok) return S_OK;
    int empty = isdirempty(path) == 1;
    if (diag) printf("[%d, %d] Folder changing to: %s\n", type, empty, path);
    if (type != SEL_OBMAP) return 0;
    int map = !empty && isOBMAP(path);
    if (diag) printf("SEL_OBMAP: isempty=%d isOBMAP(%s)=%d\n", empty, path, map);
    if (map || (save && empty)) {
      dialog->SetFileNameLabel(map ? L"Map:" : L"New:");
      if (window) PostMessageA(window, WM_COMMAND, IDOK, 0);
      return 1;
    }
    dialog->SetFileNameLabel(L"Folder:");
    return 0;
  }
};

int selectorV(const ShellCalls *c, HWND owner, int type, char *path, const char *defaultName, const char *title,
              const char *prompt, int fileRequired, int save)
{
  if (diag) printf("selectorV [type=%d] path: %s\n", type, path);
  HRESULT hr = c->initialize(NULL, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  if (FAILED(hr)) return SELECTOR_NO_COM;
  IFileDialog *dialog = NULL;
  if (fileRequired && save)
    hr = c->createInstance(CLSID_FileSaveDialog, NULL, CLSCTX_INPROC_SERVER, IID_PPV_ARGS((IFileSaveDialog **)&dialog));
  else
    hr = c->createInstance(CLSID_FileOpenDialog, NULL, CLSCTX_INPROC_SERVER, IID_PPV_ARGS((IFileOpenDialog **)&dialog));
  if (FAILED(hr) || !dialog) {
    c->uninitialize();
    printf("selector could not create IFileDialog\n");
    return SELECTOR_NO_ITEM_DIALOG;
  }
  int counter = 0;
  EventHandler *handler = new (std::nothrow) EventHandler(type, save, &counter, c);
  if (handler) {
    handler->prompt = prompt;
    handler->name = defaultName;
  }
  if (!handler) {
    dialog->Release();
    c->uninitialize();
    return SELECTOR_NO_TEXT;
  }
  DWORD cookie = 0;
  if (FAILED(dialog->Advise(handler, &cookie))) {
    delete handler;
    dialog->Release();
    c->uninitialize();
    return SELECTOR_NO_ITEM_DIALOG;
  }
  wchar_t wide[SELECTOR_PATH_SIZE];
  if (path[0] && widenFileName(path, (uint16_t *)wide, SELECTOR_PATH_SIZE) >= 0) {
    PIDLIST_ABSOLUTE list = NULL;
    SFGAOF attributes = 0;
    hr = c->parseDisplayName(wide, NULL, &list, SFGAO_FILESYSANCESTOR, &attributes);
    if (SUCCEEDED(hr)) {
      IShellItem *item = NULL;
      hr = c->createShellItem(NULL, NULL, list, &item);
      if (SUCCEEDED(hr)) {
        dialog->SetFolder(item);
        item->Release();
      } else if (diag) {
        printf("  SHCreateShellItem hrc=%d\n", (int)hr);
      }
      c->taskMemFree(list);
    } else if (diag) {
      printf("  SHParseDisplayName hrc=%d\n", (int)hr);
    }
  }
  wchar_t text[300];
  if (widenWide(title, text, 300) >= 0) dialog->SetTitle(text);
  if (defaultName && widenFileName(defaultName, (uint16_t *)text, 300) >= 0) dialog->SetFileName(text);
  IFileDialogCustomize *custom = NULL;
  if (SUCCEEDED(dialog->QueryInterface(IID_PPV_ARGS(&custom)))) {
    if (widenWide(prompt, text, 300) >= 0) custom->AddText(1000, text);
    custom->Release();
  }
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  options |= fileRequired ? (FOS_STRICTFILETYPES | FOS_NOCHANGEDIR | FOS_FORCEFILESYSTEM)
                          : (FOS_PICKFOLDERS | FOS_NOCHANGEDIR | FOS_FORCEFILESYSTEM);
  dialog->SetOptions(options);
  const SelectorType *t = getSelectorType(type);
  if (fileRequired && t && t->filterName) {
    wchar_t name[100], pattern[100], ext[16];
    COMDLG_FILTERSPEC specs[2] = {{name, pattern}, {L"All files (*.*)", L"*.*"}};
    if (widenWide(t->filterName, name, 100) >= 0 && widenWide(t->filterPattern, pattern, 100) >= 0)
      dialog->SetFileTypes(type == SEL_IMAGE ? 2 : 1, specs);
    if (t->extension && widenWide(t->extension, ext, 16) >= 0) dialog->SetDefaultExtension(ext);
  }
  int result = SELECTOR_NONE;
  hr = dialog->Show(owner);
  if (SUCCEEDED(hr)) {
    IShellItem *item = NULL;
    wchar_t *chosen = NULL;
    if (SUCCEEDED(dialog->GetResult(&item)) && SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &chosen))) {
      char name[SELECTOR_PATH_SIZE], typed[SELECTOR_PATH_SIZE];
      // Refused, never cut or best-fitted: either could name another file.
      int ok = narrowWide(chosen, name, sizeof name) > 0;
      // The name typed is kept where the dialog added an extension to one of
      // its filter; its question about replacing a file was asked of the
      // name it made up, so it is asked again of the name kept.
      int kept = ok && save && narrowWide(handler->typed, typed, sizeof typed) > 0 &&
                 keepSelectorTypedName(type, typed, name);
      if (kept && pathfilesize(name) > 0 &&
          notify(owner, NOTIFY_QUESTION,
                 "The file '%s' already exists.\n\nDo you want to replace it?  (Choose No to select again.)",
                 name) != NOTIFY_ANSWER_YES)
        result = SELECTOR_AGAIN;
      else if (ok && takeSelectorName(name, path, SELECTOR_PATH_SIZE) == 0)
        result = SELECTOR_CHOSEN;
      else
        notifyWarning(owner, "The chosen name cannot be used by Orbelund (longer than 260 characters, or it holds "
                             "characters this system's code page cannot show).");
      c->taskMemFree(chosen);
    } else if (diag) {
      printf("selectorV dialog GetResult !SUCCEEDED\n");
    }
    if (item) item->Release();
  } else if (diag) {
    printf("selectorV dialog Show !SUCCEEDED\n");
  }
  dialog->Unadvise(cookie);
  dialog->Release();
  delete handler;
  c->uninitialize();
  return result;
}

struct BrowseBlock {
  const char *title;
  const char *start;
  HWND owner;
  char typed[SELECTOR_PATH_SIZE];
  int fileRequired, save;
  char folder[SELECTOR_PATH_SIZE];  // the folder being browsed ("" when none)
  decltype(&SHGetPathFromIDListW) pathFromIDList;
};

int CALLBACK browseSelector(HWND browser, UINT event, LPARAM data, LPARAM block)
{
  BrowseBlock *b = (BrowseBlock *)block;
  switch (event) {
  case BFFM_INITIALIZED: {
    RECT owner;
    if (b->owner && GetWindowRect(b->owner, &owner))
      SetWindowPos(browser, NULL, owner.left + 40, owner.top + 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    wchar_t wide[SELECTOR_PATH_SIZE];
    if (b->start[0] && widenFileName(b->start, (uint16_t *)wide, SELECTOR_PATH_SIZE) >= 0)
      SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, (LPARAM)wide);
    putWindowText(browser, b->title);
    break;
  }
  case BFFM_SELCHANGED: {
    // Typed names are taken inside the folder shown, not the process's
    // current folder.
    wchar_t wide[MAX_PATH];
    b->folder[0] = 0;
    if (!data || !b->pathFromIDList((PCIDLIST_ABSOLUTE)data, wide) || narrowWide(wide, b->folder, sizeof b->folder) < 0)
      b->folder[0] = 0;
    break;
  }
  case BFFM_VALIDATEFAILEDW: {
    char typed[SELECTOR_PATH_SIZE], joined[SELECTOR_PATH_SIZE], name[SELECTOR_PATH_SIZE];
    if (narrowWide((const wchar_t *)data, typed, sizeof typed) <= 0 ||
        resolveSelectorTyped(b->folder, typed, joined, sizeof joined) != 0) {
      SendMessageA(browser, BFFM_SETSTATUSTEXTA, 0, (LPARAM) "Name not usable; please try again.");
      return 1;
    }
    // "..\x" and the like are resolved before the name is used or kept.
    DWORD full = GetFullPathNameA(joined, sizeof name, name, NULL);
    if (full == 0 || full >= sizeof name) {
      SendMessageA(browser, BFFM_SETSTATUSTEXTA, 0, (LPARAM) "Name not usable; please try again.");
      return 1;
    }
    // Existence is asked of the file system, never inferred from a failed open.
    DWORD attributes = GetFileAttributesA(name);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      kqxstrncpy(b->typed, name, sizeof b->typed);
      return 0;
    }
    if (b->fileRequired && b->save) {
      if (diag) printf("Selector new file %s ...\n", name);
      // A probe that only ever makes a new file, deleted again when closed:
      // an existing file is never truncated or removed.
      HANDLE probe = CreateFileA(name, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, NULL);
      if (probe == INVALID_HANDLE_VALUE) {
        printf("Selector error [code=%ld] creating file '%s'\n", (long)GetLastError(), name);
        SendMessageA(browser, BFFM_SETSTATUSTEXTA, 0, (LPARAM) "File not writeable; please try again.");
        return 1;
      }
      CloseHandle(probe);
      kqxstrncpy(b->typed, name, sizeof b->typed);
      return 0;
    }
    if (b->fileRequired) {
      SendMessageA(browser, BFFM_SETSTATUSTEXTA, 0, (LPARAM) "Entered file not found; please try again.");
      return 1;
    }
    if (b->save) {
      if (diag) printf("Selector new folder %s ...\n", name);
      if (CreateDirectoryA(name, NULL)) {
        kqxstrncpy(b->typed, name, sizeof b->typed);
        return 0;
      }
      SendMessageA(browser, BFFM_SETSTATUSTEXTA, 0, (LPARAM) "Could not create new directory; please try again.");
      return 1;
    }
    SendMessageA(browser, BFFM_SETSTATUSTEXTA, 0, (LPARAM) "Entered folder not found; please try again.");
    return 1;
  }
  default: break;
  }
  return 0;
}

int selectorB(const ShellCalls *c, HWND owner, char *path, const char *title, const char *prompt, int fileRequired,
              int save)
{
  HRESULT hr = c->initialize(NULL, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  if (FAILED(hr)) return SELECTOR_NO_COM;
  BrowseBlock block;
  block.title = title;
  block.start = path;
  block.owner = owner;
  block.typed[0] = 0;
  block.fileRequired = fileRequired;
  block.save = save;
  block.folder[0] = 0;
  block.pathFromIDList = c->pathFromIDList;
  wchar_t display[MAX_PATH];
  wchar_t wprompt[300] = L"";
  widenWide(prompt, wprompt, 300);
  BROWSEINFOW info = {};
  info.hwndOwner = owner;
  info.pszDisplayName = display;
  info.lpszTitle = wprompt;
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT | BIF_EDITBOX | BIF_VALIDATE |
                 (fileRequired ? BIF_BROWSEINCLUDEFILES : 0);
  info.lpfn = browseSelector;
  info.lParam = (LPARAM)&block;
  PIDLIST_ABSOLUTE list = c->browseForFolder(&info);
  int result = SELECTOR_NONE;
  if (list) {
    wchar_t chosen[MAX_PATH];
    char name[SELECTOR_PATH_SIZE];
    if (c->pathFromIDList(list, chosen) && narrowWide(chosen, name, sizeof name) > 0 &&
        takeSelectorName(name, path, SELECTOR_PATH_SIZE) == 0)
      result = SELECTOR_CHOSEN;
    c->taskMemFree(list);
  } else if (block.typed[0] && takeSelectorName(block.typed, path, SELECTOR_PATH_SIZE) == 0) {
    result = SELECTOR_CHOSEN;
  }
  c->uninitialize();
  return result;
}

}  // namespace

int selector(HWND owner, int type, char *path, const char *defaultName, const char *title, const char *prompt,
             int fileRequired, int save)
{
  if (diag) printf("selector: vista=%d path='%s'\n", isVista, path);
  if (hasStandIn) {
    hasStandIn = 0;
    kqxstrncpy(standInDefault, defaultName ? defaultName : "", sizeof standInDefault);
    if (during) during(duringContext);
    if (takeSelectorName(standIn, path, SELECTOR_PATH_SIZE) != 0) return SELECTOR_NONE;
    if (fileRequired && addSelectorExtension(type, path, SELECTOR_PATH_SIZE, save) != 0) return SELECTOR_FAILED;
    return SELECTOR_CHOSEN;
  }
  ShellCalls calls;
  if (loadShellCalls(&calls) != 0) return SELECTOR_NO_COM;
  if (isVista) {
    int rc;
    do rc = selectorV(&calls, owner, type, path, defaultName, title, prompt, fileRequired, save);
    while (rc == SELECTOR_AGAIN);
    // Any failure of the item dialog falls back to the folder browser.
    if (rc == SELECTOR_CHOSEN || rc == SELECTOR_NONE) return rc;
    if (diag) printf("selector: FAIL_VISTA; drop through\n");
  }
  for (;;) {
    int rc = selectorB(&calls, owner, path, title, prompt, fileRequired, save);
    if (rc != 0) return rc;
    if (!fileRequired) return SELECTOR_CHOSEN;
    if (isFolder(path)) {
      int answer = notify(owner, NOTIFY_QUESTION,
                          "The selection '%s' is a directory, but a file name is required.\n\nWould you like to "
                          "select again?",
                          path);
      if (answer == NOTIFY_ANSWER_YES) continue;
      return SELECTOR_NONE;
    }
    if (addSelectorExtension(type, path, SELECTOR_PATH_SIZE, save) != 0) return SELECTOR_FAILED;
    if (!save) return SELECTOR_CHOSEN;
    if (diag) printf("Selected file '%s'\n", path);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return SELECTOR_CHOSEN;
    if (data.nFileSizeHigh == 0 && data.nFileSizeLow == 0) return SELECTOR_CHOSEN;
    int answer = notify(owner, NOTIFY_QUESTION,
                        "The file '%s' already exists.\n\nDo you want to replace it?  (Choose No to select again.)",
                        path);
    if (answer == NOTIFY_ANSWER_YES) return SELECTOR_CHOSEN;
  }
}
