// File: one platform file handle for whole-block reads and writes. Every
// platform failure is printed on the console with the operation, the path and
// a short text for the platform's error code, and returned as a status code.
#pragma once
#include <stdint.h>

#include "foundation/results.h"

struct String;

// Access codes of makeFile.
enum {
  FILE_CODE_READ = 0,           // read; a missing file is created empty
  FILE_CODE_CREATE = 1,         // create or replace (emptied when it exists)
  FILE_CODE_APPEND = 2,         // read and write, positioned at the end; created when missing
  FILE_CODE_READ_EXISTING = 3,  // read a file that must exist; fails silently when it does not
  FILE_CODE_CREATE_NEW = 4,     // read and write a new file; fails when anything, a link too, has the name
};
// Readers of outside data (XML, GPX, XMP) use FILE_CODE_READ_EXISTING, so that a
// mistyped path never leaves an empty file behind.
//
// Every code opens regular files only. A named pipe would make the open (or
// the first read) wait for a writer that may never come, a device may never
// end, and a folder is no file: the open itself is made so that it cannot
// wait, the opened handle is checked, and anything else is refused with the
// error fileErrorNotRegular (a folder with "access denied", as Windows refuses
// it) and a line on the console. Checking the handle rather than the name
// leaves no moment in which the name could be swapped.

// Status codes.
enum {
  FILE_NO_MEMORY = RESULT_NO_MEMORY,
  FILE_READ_FAILED = RESULT_READ_FAILED,
  FILE_WRITE_FAILED = RESULT_WRITE_FAILED,
  FILE_SEEK_FAILED = -27,
  FILE_TOO_MUCH = -28,
};

// The platform error of an open refused because the name is not a regular
// file (Windows' ERROR_BAD_FILE_TYPE).
const uint32_t fileErrorNotRegular = 222;

// One read or write moves at most this many bytes.
const uint64_t fileMaxCount = 999999999;

struct File {
  void *owner;
  void *handle;    // the platform handle; fileInvalidHandle when not open
  String *path;    // the path it was opened with, for error lines
  uint32_t access;
  String *target;  // atomic files only: the path that commitFile replaces
};

File *makeFile(void *owner, const char *path, uint32_t access);
void freeFile(File *file);
uint64_t getFileSize(File *file);
int readFileData(File *file, void *buffer, int32_t offset, uint64_t count, uint64_t *read);
int readFileString(File *file, String **string, int32_t offset, uint64_t count);
int writeFileData(File *file, const void *buffer, uint64_t count);
void printFileError(const char *operation, const char *path);

// Atomic replacement of a file: makeAtomicFile creates a new temporary file
// beside path (access code 4) to be written with writeFileData; commitFile
// flushes and closes it, checking every step, and renames it over path (0, or
// -15 with the temporary file removed and path untouched). freeFile on an
// atomic file that was not committed removes the temporary file: the old file
// stays whole whenever a save fails part way.
// The temporary's name, "%s.%u-%u-%u.orbtmp" of path, process, thread and a
// counter, belongs to this one write: a name that is taken (a stale temporary,
// a link someone planted) is passed over, never opened. Two writers of one
// path each publish a whole file of their own. Where that name would be
// longer than 259 characters (and than path), which Windows opens no file
// by, a short one takes its place in the same folder: '~' and letters and
// digits drawn from the same three. A path too near the limit for even that
// ('~' and four) is refused with a line and error 206 before anything is made.
File *makeAtomicFile(void *owner, const char *path);
int commitFile(File *file);

// 1 when the two paths name one file, however they are spelt: both name the
// same file on disk when both exist ("." and ".." steps, doubled separators,
// letter case where the platform ignores it, short names and links all lead
// to it); otherwise their full paths, once resolved, are the same. 0 else,
// also for NULL.
int isSameFile(const char *a, const char *b);

// A lock that one read-edit-replace of a file holds against every other
// process and thread that takes it for the same path (two copies of the
// program sharing one settings file). makeFileLock waits for it at most
// fileLockWaitMs; NULL when it cannot be had (no memory, no lock file, or
// held elsewhere for longer than a save takes: a copy of the program that
// hangs). freeFileLock lets it go; NULL is ignored. The file itself is never
// locked, since the atomic writer replaces it: natively a lock file
// "<path>.lock" beside it is locked, on Windows a named mutex made from its
// full path.
struct FileLock;
FileLock *makeFileLock(const char *path);
void freeFileLock(FileLock *lock);
const uint32_t fileLockWaitMs = 30000;
// Tests: the wait of makeFileLock in milliseconds (fileLockWaitMs unless
// set); returns the wait it replaces.
uint32_t setFileLockWait(uint32_t milliseconds);

// Tests: simulate a full disk. Writes through writeFileData after this many
// more bytes fail as the platform fails them when the disk is full (error
// 112); a negative room turns the simulation off (the default).
void setFileDiskRoom(int64_t bytes);

// Platform seam. Handles are the platform's own; errors are Windows error
// codes (the POSIX stand-in maps errno onto them) kept per thread.
extern void *const fileInvalidHandle;
void *openPlatformFile(const char *path, uint32_t access);
int seekPlatformFile(void *handle, int64_t offset, int fromEnd);  // 0 or -1
int readPlatformFile(void *handle, void *buffer, uint32_t count, uint32_t *got);  // 0 or -1
int writePlatformFile(void *handle, const void *buffer, uint32_t count, uint32_t *put);  // 0 or -1
int flushPlatformFile(void *handle);  // 0 or -1
int closePlatformFile(void *handle);  // 0 or -1
int sizePlatformFile(void *handle, uint64_t *size);  // 0 or -1
int renamePlatformFile(const char *from, const char *to);  // replaces to; 0 or -1
int deletePlatformFile(const char *path);  // 0 or -1
uint32_t getPlatformFileError(void);
void setPlatformFileError(uint32_t code);
int isSamePlatformFile(const char *a, const char *b);  // as isSameFile, both not NULL
// The held lock, or fileInvalidHandle when it could not be had within
// waitMs (error 1460, Windows' ERROR_TIMEOUT) or at all.
void *lockPlatformPath(const char *path, uint32_t waitMs);
void unlockPlatformPath(void *lock);
