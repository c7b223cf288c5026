// ICC profiles from JPEG bytes: the APP2 segment walk and the sRGB test read
// nothing outside the bytes and the profile they gathered, whatever sizes,
// counts and offsets the input claims; the raw input is also tried as a
// profile of its own.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "foundation/memory.h"
#include "imaging/ICCL.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  uint64_t before = kqxmalloced();
  ICCL *icc = makeICCLFromBytes(NULL, data, size, "fuzz");
  if (icc) {
    if (!icc->profile || icc->length < 4) abort();
    isICCLsRGB(icc);
    freeICCL(icc);
  }
  // The input as a whole profile, copied into a block of exactly its size.
  unsigned char *profile = (unsigned char *)kqxmalloc(size);
  if (profile) {
    if (size) memcpy(profile, data, size);
    ICCL *raw = makeICCL(NULL, profile, (int)size);
    if (raw) {
      isICCLsRGB(raw);
      freeICCL(raw);
    }
  }
  if (kqxmalloced() != before) abort();
  return 0;
}
