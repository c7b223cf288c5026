// File names as text: extensions, the file-name part, cutting the folder off.
// Paths are Windows paths; '\', '/' and ':' separate their parts unless a
// routine says otherwise. Nothing here touches the disk.
#pragma once

// The characters after the last '.' of the whole text (not only of the file
// name), or the terminating NUL when there is none; the text itself when empty.
const char *getext(const char *path);
char *getext(char *path);

// The extension of the file-name part only: what decides a file's type. A dot
// in a folder name ("C:\Orbelund 1.0\noext") is no extension.
const char *getfileext(const char *path);

// The characters after the last '\', '/' or ':', or the whole text.
const char *getfilename(const char *path);
char *getfilename(char *path);

// Cuts the text in place at its last '\' (only '\' counts here): the '\'
// becomes NUL; a text without '\' becomes empty. Returns where it was cut.
char *cutfilename(char *path);

// Appends "." and the extension when the file-name part holds no '.'.
// 1 added, 0 a '.' is already there, -1 for a NULL or empty path, a NULL
// extension, a size of 0 or less, or no room (that also prints a line).
int addext(char *path, const char *extension, int size);
