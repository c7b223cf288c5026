/*
 * Rebuilds an ICC profile from the APP2 segments of a JPEG, held in a file or in memory.
 * walkJpegSegments steps over the header segments after the start marker and takes the ICC ones in
 * the order 1, 2, 3. It sizes one block from the total announced in the first of them and copies
 * each share in after checking it against that total. makeICCL takes the finished block, and
 * isICCLsRGB reads its tag table, checking each offset against the real length.
 */
#include "imaging/ICCL.h"

#include <stdio.h>
#include <string.h>

#include "foundation/File.h"
#include "foundation/memory.h"
#include "foundation/switches.h"
#include "imaging/JPEGSegment.h"

namespace {

uint32_t be32(const unsigned char *p)
{
  return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

// An APP2 segment carries at most 65,535 - 2 - 14 bytes of profile, and a
// profile is split over at most 255 of them.
const uint32_t maxShare = 65535 - 16;

// Gathers the profile from the APP2 segments among the segments before the
// first scan (a comment or a table may stand in front of them).
ICCL *walkJpegSegments(void *owner, JPEGWalk *walk, const char *name)
{
  if (!name) name = "";
  const uint8_t *seg;
  int32_t L;
  if (walk->length < 2) {
    printf("makeICCLFromFile could not read file '%s'\n", name);
    return NULL;
  }
  if (getJPEGWalkSegment(walk, 0, &seg, &L) != SEG_SOI) return NULL;
  unsigned char *profile = NULL;
  uint32_t size = 0, gathered = 0;
  int segCount = 0, expected = 1;
  uint64_t pos = 2;
  for (;;) {
    int kind = getJPEGWalkSegment(walk, pos, &seg, &L);
    if (kind == SEG_BAD) {
      printf("makeICCLFromFile could not read APPn mark in file '%s' at %d\n", name, (int)pos);
      break;
    }
    // The first segment that is not a header segment, such as a scan, ends the search.
    if (!isJPEGHeaderSegment(kind)) break;
    if (kind == SEG_ICC) {
      // A length too short for the sequence number and count carries no profile bytes.
      if (L < 16) {
        printf("makeICCLFromFile data overrun in file '%s' at %d\n", name, (int)pos);
        break;
      }
      // Bytes 16 and 17 of the segment hold its sequence number and the segment count; profile
      // bytes start at 18.
      int number = seg[16], count = seg[17];
      if (number == 0 || count == 0) {
        printf("makeICCLFromFile thisseg=%d thiscount=%d in '%s' at %d\n", number, count, name, (int)pos);
        break;
      }
      // The first ICC segment fixes the count that every later one must repeat.
      if (segCount == 0) segCount = count;
      if (count != segCount) {
        printf("makeICCLFromFile segcount=%d thiscount=%d in '%s' at %d\n", segCount, count, name, (int)pos);
        break;
      }
      // Numbers must run 1, 2, 3 without gap or repeat; since expected starts at 1, the block is
      // allocated before any share is copied into it.
      if (number != expected) {
        printf("makeICCLFromFile thisseg=%d (s/b %d) in file '%s' at %d\n", number, expected, name, (int)pos);
        break;
      }
      if (number > segCount) {
        printf("makeICCLFromFile thisseg=%d > iccsegcount=%d in '%s' at %d\n", number, segCount, name, (int)pos);
        break;
      }
      // L = 65535, the largest length, gives the largest share, 65519 (maxShare).
      uint32_t share = (uint32_t)L - 16;
      const uint8_t *data = seg + 18;
      if (number == 1) {
        if (share < 4) {
          printf("makeICCLFromFile error ICC size read in file '%s' at %d\n", name, (int)pos);
          break;
        }
        size = be32(data);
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
      }
      if (segCount == 1 && share != size) {
        printf("makeICCLFromFile bytes mismatch: %d %d for '%s'\n", (int)share, (int)size, name);
        break;
      }
      // Summed in 64 bits so a large share cannot wrap past the check.
      if ((uint64_t)gathered + share > size) {
        printf("makeICCLFromFile data overrun in file '%s' at %d\n", name, (int)pos);
        printf("  offset+len=%d iccdatasize=%d [%08x]\n", (int)(gathered + share), (int)size, size);
        break;
      }
      memcpy(profile + gathered, data, share);
      gathered += share;
      expected++;
      if (number == segCount) {
        // A size of 100000 over two segments arrives as 65519 then 34481 bytes; only an exact
        // total is accepted, and the block passes to makeICCL.
        if (gathered == size) return makeICCL(owner, profile, (int)size);
        printf("makeICCLFromFile length mismatch (%d %d) in file '%s'\n", (int)gathered, (int)size, name);
        break;
      }
    }
    pos += (uint64_t)L + 2;
  }
  // Each stop after the first ICC segment lands here and frees any partly filled block.
  kqxfree(profile);
  return NULL;
}

}  // namespace

ICCL *makeICCL(void *owner, unsigned char *profile, int length)
{
  ICCL *icc = (ICCL *)allocRecord(sizeof(ICCL), "Could not malloc for ICCL structure");
  if (!icc) {
    // The profile is freed on failure too, so the caller never frees it after this call.
    kqxfree(profile);
    return NULL;
  }
  icc->owner = owner;
  icc->profile = profile;
  icc->length = profile ? length : 0;
  // The tag count is the four bytes at 128 to 131, so at least 132 bytes are needed to read it.
  if (profile && length > 131) {
    icc->tagTable = profile + 128;
    icc->tagCount = (int)be32(profile + 128);
  }
  return icc;
}

ICCL *makeICCLFromBytes(void *owner, const unsigned char *bytes, uint64_t length, const char *name)
{
  if (!bytes) return NULL;
  JPEGWalk walk;
  startJPEGWalk(&walk, NULL, bytes, length);
  return walkJpegSegments(owner, &walk, name);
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
  JPEGWalk walk;
  ICCL *icc = startJPEGWalk(&walk, file, NULL, size) == 0 ? walkJpegSegments(owner, &walk, path) : NULL;
  // The walk is ended whatever startJPEGWalk returned, before the file is freed.
  endJPEGWalk(&walk);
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
  // The tag must be an "mluc" at least 28 bytes long, reaching the first record's text length at
  // 20 and text offset at 24.
  if (!tag || tagSize < 28 || memcmp(tag, "mluc", 4) != 0) return false;
  uint32_t records = be32(tag + 8);
  if (records < 1 || records > 0x7FFFFFFFu) return false;
  uint64_t textLength = be32(tag + 20), textOffset = be32(tag + 24);
  // The offset counts from the tag's start; 8 bytes are four UTF-16 big-endian characters.
  if (textOffset + textLength > tagSize || textLength < 8) return false;
  static const unsigned char sRGB[8] = {0, 's', 0, 'R', 0, 'G', 0, 'B'};
  // Only the first eight bytes are compared, so any name beginning "sRGB" counts.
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
  // The file is committed only after the whole profile was written; a failure of either gives its
  // code.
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
