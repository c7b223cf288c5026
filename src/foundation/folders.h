// Files and folders on disk: existence tests, whether a folder takes new
// files, sizes, and writing a small file whole. Paths are the program's
// Windows paths; the native stand-in reads each '\' as a '/'.
#pragma once
#include <stdint.h>
#include <stdio.h>

// The longest path the program forms (the platform's ANSI limit), and the
// buffer that holds one.
enum { MAX_PATH_CHARS = 260, PATH_SIZE = MAX_PATH_CHARS + 1 };

// 1 when the path exists and is a folder / exists and is not a folder.
int isdir(const char *path);
int isfile(const char *path);
// Non-zero for an existing empty folder; 0 otherwise.
int isdirempty(const char *path);
// 1 when a file can be created in the folder (a probe file is made and
// deleted again); 0 otherwise, also when the probe's path would not fit.
int isdirwrite(const char *folder);
// The file's size; 0 for an empty path or when it cannot be read.
uint64_t pathfilesize(const char *path);
// Writes length bytes as the whole new content of path, atomically (a
// temporary file beside it, renamed over it once whole), so a failed write
// leaves any old file whole. Result length - bytes written (0 on success);
// -1 when length is negative or the file does not open or cannot be put in
// place.
int64_t putfile(const char *path, const void *data, int64_t length);

// Appends "_%u-%u" with the process and thread id: 0, or -1 with a line when
// it does not fit in size.
int addptidn(char *text, int size);
// "%s\%s" from folder and name into out (size bytes): 0, or -1 with out
// empty when the whole path does not fit. Paths are never cut.
int joinpath(char *out, int size, const char *folder, const char *name);

// Platform seam.
FILE *openpathfile(const char *path, const char *mode);
int removepathfile(const char *path);
unsigned processid(void);
unsigned threadid(void);
