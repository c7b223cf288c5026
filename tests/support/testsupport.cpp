#include "support/testsupport.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>
#else
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
extern char **environ;
#endif

namespace fs = std::filesystem;

namespace orbtest {

std::string nativePath(const std::string &posixPath)
{
#ifdef _WIN32
  std::string p = posixPath;
  if (!p.empty() && p[0] == '/') p = "Z:" + p;
  for (char &c : p)
    if (c == '/') c = '\\';
  return p;
#else
  return posixPath;
#endif
}

std::string hostPath(std::string programPath)
{
#ifndef _WIN32
  for (char &c : programPath)
    if (c == '\\') c = '/';
#endif
  return programPath;
}

const char *sourceDir() { return ORB_SOURCE_DIR_TEXT; }
const char *binaryDir() { return ORB_BINARY_DIR_TEXT; }

std::string fixture(const std::string &name)
{
  return nativePath(std::string(ORB_SOURCE_DIR) + "/tests/fixtures/" + name);
}

std::string scratchRoot()
{
  static const std::string root = [] {
    // Named by a hash of the build folder: the 64-bit and 32-bit suites, the
    // sanitizer builds and other checkouts each keep their own.
    uint32_t h = 2166136261u;
    for (const char *p = ORB_BINARY_DIR; *p; p++) h = (h ^ (unsigned char)*p) * 16777619u;
    char name[16];
    snprintf(name, sizeof name, "orb%08x", (unsigned)h);
#ifdef _WIN32
    char temp[MAX_PATH + 1];
    DWORD n = GetTempPathA(sizeof temp, temp);
    std::string base = n > 0 && n < sizeof temp ? std::string(temp, n) : std::string("C:\\");
    if (base.back() != '\\') base += '\\';
    return base + name;
#else
    std::error_code ec;
    std::string base = fs::temp_directory_path(ec).string();
    if (ec || base.empty()) base = "/tmp";
    if (base.back() == '/') base.pop_back();
    return base + "/" + name;
#endif
  }();
  return root;
}

#ifdef _WIN32
namespace {

// Under Wine, the host path of a program path, or "" elsewhere.
std::string unixPathOf(const std::string &path)
{
  typedef char *(CDECL * UnixName)(const WCHAR *);
  UnixName unixName = (UnixName)(void *)GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name");
  if (!unixName) return "";
  std::wstring wide(path.begin(), path.end());
  char *name = unixName(wide.c_str());
  if (!name) return "";
  std::string out = name;
  HeapFree(GetProcessHeap(), 0, name);
  return out;
}

// Under Wine, runs a host program (Wine starts such programs itself) with
// the arguments given and waits for it: "" or what went wrong.
std::string runHostProgram(const std::string &program, const std::vector<std::string> &args)
{
  // Wine reads the words of the line for the host program; a quoted first
  // word comes back as a failure there, so the program's plain name leads.
  std::string line = program.substr(program.rfind('/') + 1);
  for (const std::string &a : args) line += " \"" + a + "\"";
  std::string windowsProgram = nativePath(program);
  STARTUPINFOA si;
  memset(&si, 0, sizeof si);
  si.cb = sizeof si;
  PROCESS_INFORMATION pi;
  std::vector<char> text(line.begin(), line.end());
  text.push_back(0);
  if (!CreateProcessA(windowsProgram.c_str(), text.data(), NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi))
    return "could not start " + program + ", error " + std::to_string(GetLastError());
  // Wine hands the host program over without a process to wait for: the
  // handle's end and exit code say nothing, and callers wait for what the
  // program was to do (waitFor).
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return "";
}

// Polls done() for up to ten seconds; its last answer.
bool waitFor(const std::function<bool()> &done)
{
  for (int i = 0; i < 500; i++) {
    if (done()) return true;
    Sleep(20);
  }
  return done();
}

bool isGone(const std::string &path)
{
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA(path.c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return true;
  FindClose(h);
  return false;
}

// Removes a folder and everything in it without following links: a link is
// removed itself, never entered. What Windows cannot remove (under Wine, a
// host pipe or symbolic link) goes through the host's rm.
void removeTree(const std::string &dir)
{
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::string name = fd.cFileName;
      if (name == "." || name == "..") continue;
      std::string p = dir + "\\" + name;
      bool gone;
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        gone = RemoveDirectoryA(p.c_str()) || DeleteFileA(p.c_str());
      } else if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        removeTree(p);
        gone = GetFileAttributesA(p.c_str()) == INVALID_FILE_ATTRIBUTES;
      } else {
        SetFileAttributesA(p.c_str(), FILE_ATTRIBUTE_NORMAL);
        gone = DeleteFileA(p.c_str());
      }
      std::string host = gone ? "" : unixPathOf(p);
      if (!host.empty() && runHostProgram("/usr/bin/rm", {"-rf", host}).empty()) waitFor([&] { return isGone(p); });
    } while (FindNextFileA(h, &fd));
    FindClose(h);
  }
  RemoveDirectoryA(dir.c_str());
}

// The reparse data of a junction (a mount point), as FSCTL_SET_REPARSE_POINT
// takes it; the user-mode headers do not declare it.
struct MountPointData {
  DWORD tag;
  WORD length, reserved;
  WORD substituteOffset, substituteLength, printOffset, printLength;
  WCHAR names[MAX_PATH * 2 + 8];
};

std::string makeJunction(const std::string &target, const std::string &link)
{
  char full[MAX_PATH + 1];
  DWORD n = GetFullPathNameA(target.c_str(), sizeof full, full, NULL);
  if (n == 0 || n >= sizeof full) return "no full path for " + target;
  std::wstring substitute = L"\\??\\" + std::wstring(full, full + n);
  if (!CreateDirectoryA(link.c_str(), NULL)) return "CreateDirectoryA error " + std::to_string(GetLastError());
  HANDLE h = CreateFileA(link.c_str(), GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
  if (h == INVALID_HANDLE_VALUE) {
    RemoveDirectoryA(link.c_str());
    return "could not open the junction's folder";
  }
  MountPointData data;
  memset(&data, 0, sizeof data);
  WORD bytes = (WORD)(substitute.size() * sizeof(WCHAR));
  data.tag = IO_REPARSE_TAG_MOUNT_POINT;
  data.substituteLength = bytes;
  data.printOffset = (WORD)(bytes + sizeof(WCHAR));
  memcpy(data.names, substitute.c_str(), bytes);
  data.length = (WORD)(4 * sizeof(WORD) + bytes + 2 * sizeof(WCHAR));
  DWORD got = 0;
  BOOL ok = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, &data, data.length + 8, NULL, 0, &got, NULL);
  DWORD error = GetLastError();
  CloseHandle(h);
  if (ok) return "";
  RemoveDirectoryA(link.c_str());
  return "FSCTL_SET_REPARSE_POINT error " + std::to_string(error);
}

}  // namespace
#endif

std::string scratchDir(const std::string &name)
{
  std::string dir = nativePath(scratchRoot() + "/" + name);
  std::error_code ec;
#ifdef _WIN32
  // The library's removal would enter a link to a folder (and empty what it
  // leads to) and cannot remove a host pipe under Wine.
  removeTree(dir);
#else
  fs::remove_all(dir, ec);
#endif
  fs::create_directories(dir, ec);
  return dir;
}


std::string makePipe(const std::string &path)
{
#ifdef _WIN32
  std::string host = unixPathOf(path);
  if (host.empty()) return "a named pipe in a folder is made only natively or under Wine";
  std::string why = runHostProgram("/usr/bin/mkfifo", {host});
  if (!why.empty()) return why;
  return waitFor([&] { return !isGone(path); }) ? "" : "the host's mkfifo made no pipe";
#else
  return mkfifo(path.c_str(), 0600) == 0 ? "" : std::string("mkfifo: ") + strerror(errno);
#endif
}

std::string makeFolderLink(const std::string &target, const std::string &link)
{
#ifdef _WIN32
  std::string why = makeJunction(target, link);
  if (why.empty()) return "";
  std::string hostTarget = unixPathOf(target), hostLink = unixPathOf(link);
  if (hostTarget.empty() || hostLink.empty()) return why;
  why = runHostProgram("/usr/bin/ln", {"-s", hostTarget, hostLink});
  if (!why.empty()) return why;
  bool made = waitFor([&] {
    DWORD a = GetFileAttributesA(link.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
  });
  return made ? "" : "the host's ln made no link that Windows sees as a reparse point";
#else
  std::error_code ec;
  fs::create_directory_symlink(target, link, ec);
  return ec ? "symlink: " + ec.message() : "";
#endif
}

bool returnsWithin(double seconds, const std::string &pipe, const std::function<void()> &fn)
{
  // Where threads are not reliable the call runs here: Wine opens and reads
  // pipes without waiting anyway.
  if (threadsUnreliable()) {
    fn();
    return true;
  }
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  std::thread worker([&] {
    fn();
    done.set_value();
  });
  bool inTime = finished.wait_for(std::chrono::duration<double>(seconds)) == std::future_status::ready;
  // A writer that comes and goes lets a reader's open return and its read
  // end; the call may open the pipe again, so writers keep coming until it
  // has returned.
  while (!inTime && !pipe.empty() && finished.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
#ifdef _WIN32
    HANDLE h = CreateFileA(pipe.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
#else
    int fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) close(fd);
#endif
  }
  worker.join();
  return inTime;
}

void beginCapture()
{
  fflush(stdout);
  testing::internal::CaptureStdout();
}

std::string endCapture()
{
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

std::string readFile(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool writeFile(const std::string &path, const std::string &bytes)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), (std::streamsize)bytes.size());
  return (bool)out;
}

bool fileExists(const std::string &path)
{
  std::error_code ec;
  return fs::exists(path, ec);
}

#ifndef _WIN32
std::string runProgram(const std::vector<std::string> &args, const std::string &input, int *status, bool joinErrors)
{
  *status = -1;
  int in[2], out[2];
  if (args.empty() || pipe(in) != 0) return "";
  if (pipe(out) != 0) {
    close(in[0]);
    close(in[1]);
    return "";
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  if (joinErrors)
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  else
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char *> argv;
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  std::string result;
  if (rc == 0) {
    bool written = write(in[1], input.data(), input.size()) == (ssize_t)input.size();
    close(in[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) result.append(buffer, (size_t)n);
    int waited = 0;
    waitpid(pid, &waited, 0);
    if (written && WIFEXITED(waited)) *status = WEXITSTATUS(waited);
  } else {
    close(in[1]);
  }
  close(out[0]);
  return result;
}
#endif

bool threadsUnreliable()
{
#if defined(_WIN32) && !defined(_WIN64)
  const char *emulated = getenv("ORB_I386_EMULATED");
  return emulated && emulated[0] == '1';
#else
  return false;
#endif
}

void SkipReporter::operator=(const testing::Message &reason) const
{
  printf("[  SKIPPED ] %s\n", reason.GetString().c_str());
}

}  // namespace orbtest
