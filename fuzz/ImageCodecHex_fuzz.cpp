// Hexadecimal picture text (as embedded in GPX files): odd lengths and bad
// digits are codes, never half a byte; valid text decodes or fails cleanly.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "foundation/String.h"
#include "foundation/memory.h"
#include "foundation/numbers.h"
#include "imagefuzz.h"
#include "imaging/ImageCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size > 8192) return 0;
  uint64_t before = kqxmalloced();
  String *text = makeString(NULL, (const char *)data, (int32_t)size);
  if (!text) return 0;
  memcpy(text->text, data, size);  // bytes behind a NUL too: the length counts
  text->text[size] = 0;
  size_t length = strlen(text->text);
  bool allHex = true;
  for (size_t i = 0; i < length; i++)
    if (!strchr("0123456789abcdefABCDEF", text->text[i])) allHex = false;
  // Pictures too large for the fuzzer's memory are skipped, as in ImageCodec_fuzz.
  if (allHex && length % 2 == 0) {
    unsigned char head[4096];
    size_t n = length / 2;
    int bad = 0;
    for (size_t i = 0; i < n; i++) head[i] = (unsigned char)hextobyte(text->text + 2 * i, &bad);
    if (imagefuzz::announcesHugePicture(head, n)) {
      freeString(text);
      return 0;
    }
  }
  Image *image = NULL;
  int rc = loadImageHS(&image, text, "fuzz", NULL);
  if (length % 2 && rc != -2) abort();
  if (length % 2 == 0 && !allHex && rc != -6) abort();
  if (length % 2 == 0 && allHex && rc != 0 && rc != -44) abort();
  if ((rc == 0) != (image != NULL)) abort();
  freeImage(image);
  freeString(text);
  if (kqxmalloced() != before) abort();
  return 0;
}
