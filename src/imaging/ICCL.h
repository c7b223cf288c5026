// ICC colour profiles embedded in JPEG files: gathered from the APP2
// "ICC_PROFILE" segments that follow the start of the file, checked against
// their real length at every step, and asked whether they name sRGB.
#pragma once
#include <stdint.h>

struct ICCL {
  void *owner;               // stored, never dereferenced
  unsigned char *profile;    // the whole profile, owned
  int length;                // its length in bytes
  unsigned char *tagTable;   // profile + 128, or NULL for 131 bytes or fewer
  int tagCount;              // the big-endian number at byte 128, or 0
};

ICCL *makeICCLFromFile(void *owner, const char *path);
// The same walk over JPEG bytes held in memory; name is used in messages.
ICCL *makeICCLFromBytes(void *owner, const unsigned char *bytes, uint64_t length, const char *name);
// Takes the profile (an allocator block) over in every case.
ICCL *makeICCL(void *owner, unsigned char *profile, int length);
bool isICCLsRGB(const ICCL *icc);
int writeICCLFile(const ICCL *icc, const char *path);
void freeICCL(ICCL *icc);
