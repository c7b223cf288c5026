/*
 * Pulls paths apart as plain text: finding extensions and the file-name part, cutting at the last
 * backslash, and appending an extension when the name has none.
 */
#include "foundation/filename.h"

#include <stdio.h>
#include <string.h>

namespace {

bool isSeparator(char c)
{
  // ':' counts so that the name after a drive letter, as in "C:x.gpx", is found.
  return c == '\\' || c == '/' || c == ':';
}

}  // namespace

const char *getext(const char *path)
{
  if (!path) return NULL;
  // The last dot of the whole text, so "a.b\c" gives "b\c"; getfileext avoids that by searching
  // only the name.
  const char *dot = strrchr(path, '.');
  return dot ? dot + 1 : path + strlen(path);
}

char *getext(char *path)
{
  return const_cast<char *>(getext(static_cast<const char *>(path)));
}

const char *getfileext(const char *path)
{
  return path ? getext(getfilename(path)) : NULL;
}

const char *getfilename(const char *path)
{
  if (!path) return NULL;
  const char *name = path;
  for (const char *p = path; *p; p++)
    if (isSeparator(*p)) name = p + 1;
  return name;
}

char *getfilename(char *path)
{
  return const_cast<char *>(getfilename(static_cast<const char *>(path)));
}

char *cutfilename(char *path)
{
  if (!path) return NULL;
  // "C:\dir\f" becomes "C:\dir" and the result points at the new NUL.
  char *cut = strrchr(path, '\\');
  if (!cut) cut = path;
  *cut = 0;
  return cut;
}

int addext(char *path, const char *extension, int size)
{
  if (!path || !extension || size <= 0) return -1;
  // An empty path names no file: ".gpx" alone would be a nameless hidden file.
  if (!*path) return -1;
  // Any dot in the name counts, a leading one too.
  if (strchr(getfilename(path), '.')) return 0;
  size_t len = strlen(path);
  size_t extLen = strlen(extension);
  // The path, the dot, the extension and the NUL must fit: "abc" with "gpx" needs a size of 8.
  if (len + 1 + extLen >= (size_t)size) {
    printf("addext: no room to add extension '.%s'\n", extension);
    return -1;
  }
  path[len] = '.';
  memcpy(path + len + 1, extension, extLen + 1);
  return 1;
}
