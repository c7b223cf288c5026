/*
 * Builds paths and file names for disk work and writes whole files. addptidn and joinpath build
 * the probe path isdirwrite uses, and putfile streams data through the atomic File writer in
 * chunks before committing it.
 */
#include "foundation/folders.h"

#include <stdio.h>
#include <string.h>

#include "foundation/File.h"
#include "foundation/filename.h"
#include "foundation/switches.h"

int addptidn(char *text, int size)
{
  if (!text || size <= 0) return -1;
  char suffix[32];
  // Two unsigned numbers of at most 10 digits each, plus "_", "-" and the NUL, fit in 32 bytes.
  snprintf(suffix, sizeof suffix, "_%u-%u", processid(), threadid());
  size_t len = strlen(text);
  if (len + strlen(suffix) >= (size_t)size) {
    printf("addptidn: no room to add PID & TID '%s'\n", suffix);
    return -1;
  }
  memcpy(text + len, suffix, strlen(suffix) + 1);
  return 0;
}

int joinpath(char *out, int size, const char *folder, const char *name)
{
  if (!out || size <= 0) return -1;
  out[0] = 0;
  if (!folder || !name) return -1;
  // snprintf answers the length it wanted, so n >= size means the text was cut.
  int n = snprintf(out, (size_t)size, "%s\\%s", folder, name);
  if (n < 0 || n >= size) {
    out[0] = 0;
    return -1;
  }
  return 0;
}

int isdirwrite(const char *folder)
{
  if (!folder) {
    if (diag) printf("isdirwrite called with NULL path!\n");
    return 0;
  }
  // The process and thread ids make the probe name unique, so probes running at the same time in
  // one folder do not collide.
  char name[64] = "Temp";
  // "Temp_pid-tid" holds no dot, so addext always appends ".$$$".
  if (addptidn(name, sizeof name) != 0 || addext(name, "$$$", sizeof name) < 0) return 0;
  // A cut path would probe some other folder (or another file) and answer
  // for the wrong place.
  char path[PATH_SIZE];
  if (joinpath(path, sizeof path, folder, name) != 0) return 0;
  FILE *f = openpathfile(path, "wb");
  if (!f) return 0;
  fclose(f);
  removepathfile(path);
  return 1;
}

int64_t putfile(const char *path, const void *data, int64_t length)
{
  if (!path || length < 0 || (length > 0 && !data)) return -1;
  // Through the atomic writer: a write that fails part way leaves any old
  // file whole and no temporary file behind.
  File *file = makeAtomicFile(NULL, path);
  if (!file) return -1;
  const char *bytes = (const char *)data;
  int64_t written = 0;
  while (written < length) {
    uint64_t chunk = (uint64_t)(length - written);
    // Each write takes at most fileMaxCount bytes; a larger length is split into several calls.
    if (chunk > fileMaxCount) chunk = fileMaxCount;
    // A failed write stops the loop, leaving result positive so the file is not committed.
    if (writeFileData(file, bytes + written, chunk) != 0) break;
    written += (int64_t)chunk;
  }
  int64_t result = length - written;
  if (result == 0 && commitFile(file) != 0) result = -1;
  freeFile(file);
  return result;
}
