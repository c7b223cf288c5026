#include "imaging/ICCL.h"

#include <stdio.h>
#include <string.h>

#include "foundation/File.h"
#include "foundation/memory.h"
#include "foundation/switches.h"

namespace {

// Where the segment walk reads from: a File or bytes in memory. read answers
// the bytes delivered (fewer at the end), or -1 when the position or the read
// failed.
struct ByteSource {
  File *file;
  const unsigned char *bytes;
  uint64_t length;
  const char *name;

  int64_t read(uint64_t pos, unsigned char *buffer, uint32_t count) const
  {
    if (file) {
      if (pos > INT32_MAX) return -1;
      uint64_t got = 0;
      if (readFileData(file, buffer, (int32_t)pos, count, &got) != 0) return -1;
      return (int64_t)got;
    }
    if (pos >= length) return -1;
    uint64_t n = length - pos < count ? length - pos : count;
    memcpy(buffer, bytes + pos, (size_t)n);
    return (int64_t)n;
  }
};

uint32_t be32(const unsigned char *p)
{
  return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

// An APP2 segment carries at most 65,535 - 2 - 14 bytes of profile, and a
// profile is split over at most 255 of them.
const uint32_t maxShare = 65535 - 16;

ICCL *walkJpegSegments(void *owner, const ByteSource &src)
{
  const char *name = src.name ? src.name : "";
  unsigned char head[4];
  if (src.read(0, head, 2) != 2) {
    printf("makeICCLFromFile could not read file '%s'\n", name);
    return NULL;
  }
  if (head[0] != 0xFF || head[1] != 0xD8) return NULL;
  unsigned char *profile = NULL;
  uint32_t size = 0, gathered = 0;
  int segCount = 0, expected = 1;
  uint64_t pos = 2;
  for (;;) {
    int64_t got = src.read(pos, head, 4);
    if (got != 4) {
      printf("makeICCLFromFile could not read APPn mark in file '%s' at %d\n", name, (int)pos);
      break;
    }
    if (head[0] != 0xFF || head[1] < 0xE0 || head[1] > 0xEF) break;
    uint32_t L = ((uint32_t)head[2] << 8) | head[3];
    if (head[1] == 0xE2) {
      unsigned char id[14];
      got = src.read(pos + 4, id, 14);
      if (got < 0) {
        printf("makeICCLFromFile could not read APPn mark in file '%s' at %d\n", name, (int)pos);
        break;
      }
      if (got == 14 && memcmp(id, "ICC_PROFILE", 12) == 0) {
        int seg = id[12], count = id[13];
        if (seg == 0 || count == 0) {
          printf("makeICCLFromFile thisseg=%d thiscount=%d in '%s' at %d\n", seg, count, name, (int)pos);
          break;
        }
        if (segCount == 0) segCount = count;
        if (count != segCount) {
          printf("makeICCLFromFile segcount=%d thiscount=%d in '%s' at %d\n", segCount, count, name, (int)pos);
          break;
        }
        if (seg != expected) {
          printf("makeICCLFromFile thisseg=%d (s/b %d) in file '%s' at %d\n", seg, expected, name, (int)pos);
          break;
        }
        if (seg > segCount) {
          printf("makeICCLFromFile thisseg=%d > iccsegcount=%d in '%s' at %d\n", seg, segCount, name, (int)pos);
          break;
        }
        // A length too short for its own identifier carries no profile bytes.
        if (L < 16) {
          printf("makeICCLFromFile data overrun in file '%s' at %d\n", name, (int)pos);
          break;
        }
        uint32_t share = L - 16;
        if (seg == 1) {
          unsigned char sizeBytes[4];
          if (share < 4 || src.read(pos + 18, sizeBytes, 4) != 4) {
            printf("makeICCLFromFile error ICC size read in file '%s' at %d\n", name, (int)pos);
            break;
          }
          size = be32(sizeBytes);
          // The announced size must be one the segments can carry at all.
          if (size < 4 || (uint64_t)size > (uint64_t)segCount * maxShare) {
            printf("makeICCLFromFile data overrun in file '%s' at %d\n", name, (int)pos);
            printf("  offset+len=%d iccdatasize=%d [%08x]\n", (int)share, (int)size, size);
            break;
          }
          profile = (unsigned char *)kqxmalloc(size);
          if (!profile) {
            printf("makeICCLFromFile could not malloc %d bytes for '%s'\n", (int)size, name);
            return NULL;
          }
          memcpy(profile, sizeBytes, 4);
        }
        if (segCount == 1 && share != size) {
          printf("makeICCLFromFile bytes mismatch: %d %d for '%s'\n", (int)share, (int)size, name);
          break;
        }
        if ((uint64_t)gathered + share > size) {
          printf("makeICCLFromFile data overrun in file '%s' at %d\n", name, (int)pos);
          printf("  offset+len=%d iccdatasize=%d [%08x]\n", (int)(gathered + share), (int)size, size);
          break;
        }
        if (share > 0 && src.read(pos + 18, profile + gathered, share) != (int64_t)share) {
          printf("makeICCLFromFile error read segment data in file '%s' at %d\n", name, (int)pos);
          break;
        }
        gathered += share;
        expected++;
        if (seg == segCount) {
          if (gathered == size) return makeICCL(owner, profile, (int)size);
          printf("makeICCLFromFile length mismatch (%d %d) in file '%s'\n", (int)gathered, (int)size, name);
          break;
        }
      }
    }
    pos += (uint64_t)L + 2;
  }
  kqxfree(profile);
  return NULL;
}

}  // namespace

ICCL *makeICCL(void *owner, unsigned char *profile, int length)
{
  ICCL *icc = (ICCL *)allocRecord(sizeof(ICCL), "Could not malloc for ICCL structure");
  if (!icc) {
    kqxfree(profile);
    return NULL;
  }
  icc->owner = owner;
  icc->profile = profile;
  icc->length = profile ? length : 0;
  if (profile && length > 131) {
    icc->tagTable = profile + 128;
    icc->tagCount = (int)be32(profile + 128);
  }
  return icc;
}

ICCL *makeICCLFromBytes(void *owner, const unsigned char *bytes, uint64_t length, const char *name)
{
  if (!bytes) return NULL;
  ByteSource src{NULL, bytes, length, name};
  return walkJpegSegments(owner, src);
}

ICCL *makeICCLFromFile(void *owner, const char *path)
{
  if (!path || strlen(path) > 260) return NULL;
  if (diag) printf("makeICCLFromFile loading '%s'\n", path);
  File *file = makeFile(NULL, path, FILE_CODE_READ_EXISTING);
  if (!file) {
    if (diag) printf("makeICCLFromFile could not open file '%s'\n", path);
    return NULL;
  }
  uint64_t size = getFileSize(file);
  if (size < 19 || size > 4294967294u) {
    if (diag) printf("makeICCLFromFile bad file size for: '%s'\n", path);
    freeFile(file);
    return NULL;
  }
  ByteSource src{file, NULL, size, path};
  ICCL *icc = walkJpegSegments(owner, src);
  freeFile(file);
  return icc;
}

bool isICCLsRGB(const ICCL *icc)
{
  if (!icc || !icc->profile || icc->tagCount <= 0 || icc->length < 132) return false;
  const unsigned char *p = icc->profile;
  uint64_t length = (uint64_t)icc->length;
  // Every offset and size comes from the profile itself: each is checked in
  // 64 bits against the real length before a byte behind it is read.
  // A tag table that claims more entries than the profile holds is damaged.
  if (132 + (uint64_t)icc->tagCount * 12 > length) return false;
  const unsigned char *tag = NULL;
  uint64_t tagSize = 0;
  for (uint64_t i = 0, entry = 132; i < (uint64_t)icc->tagCount && entry + 12 <= length; i++, entry += 12) {
    if (memcmp(p + entry, "desc", 4) != 0) continue;
    uint64_t offset = be32(p + entry + 4), size = be32(p + entry + 8);
    if (offset + size > length) return false;
    tag = p + offset;
    tagSize = size;
    break;
  }
  if (!tag || tagSize < 28 || memcmp(tag, "mluc", 4) != 0) return false;
  uint32_t records = be32(tag + 8);
  if (records < 1 || records > 0x7FFFFFFFu) return false;
  uint64_t textLength = be32(tag + 20), textOffset = be32(tag + 24);
  if (textOffset + textLength > tagSize || textLength < 8) return false;
  static const unsigned char sRGB[8] = {0, 's', 0, 'R', 0, 'G', 0, 'B'};
  return memcmp(tag + textOffset, sRGB, 8) == 0;
}

int writeICCLFile(const ICCL *icc, const char *path)
{
  if (!icc || !path) return -2;
  File *file = makeAtomicFile(NULL, path);
  if (!file) {
    printf("writeICCLFile could not open file '%s'\n", path);
    return -13;
  }
  int rc = writeFileData(file, icc->profile, (uint64_t)icc->length);
  if (rc == 0) rc = commitFile(file);
  if (rc != 0) printf("writeICCLFile could not write to '%s', rc=%d\n", path, rc);
  freeFile(file);
  return rc;
}

void freeICCL(ICCL *icc)
{
  if (!icc) return;
  kqxfree(icc->profile);
  kqxfree(icc);
}
