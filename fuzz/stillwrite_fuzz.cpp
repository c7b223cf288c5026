// The Still segment writer over any picture bytes: byte 0 picks a plain
// photograph or a spherical panorama (which adds an XMP packet) and whether
// a position is set; the rest stands as the picture's packed JPEG bytes. A
// written file starts with SOI, ends with the bytes' own scan unchanged (but
// for the offsets of an AFCP trailer, which follow it), and nothing crashes,
// leaks or reads outside the bytes; a refused write leaves no file behind.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/memory.h"
#include "imaging/Image.h"
#include "photos/Meta.h"
#include "photos/Still.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size < 1 || size > 1 << 20) return 0;
  bool sphere = data[0] & 1, placed = data[0] & 2;
  std::string bytes((const char *)data + 1, size - 1);
  static const std::string folder =
      (std::filesystem::temp_directory_path() / ("stillwrite_fuzz." + std::to_string(getpid()))).string();
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  std::filesystem::create_directories(folder, ec);
  const std::string path = folder + "/out.jpg";

  uint64_t before = kqxmalloced();
  int rc;
  Image *image = makeImage(NULL, &rc, 1, sphere ? 16 : 12, 8);
  if (!image) abort();
  // The picture's held bytes, exactly their size so any over-read shows.
  unsigned char *held = (unsigned char *)kqxmalloc(bytes.size());
  if (!held && !bytes.empty()) abort();
  if (!bytes.empty()) memcpy(held, bytes.data(), bytes.size());
  image->jpegBytes = held;
  image->jpegLength = (int64_t)bytes.size();
  Still *still = makeStill(NULL);
  if (!still) abort();
  if (initStillFromImage(still, image, NULL, NULL) != 0) {
    freeStill(still);
    if (kqxmalloced() != before) abort();
    return 0;
  }
  if (sphere) still->proj = PROJ_SPHERICAL;
  if (placed) {
    setStillNumber(still, STILL_LATITUDE, 47.25);
    setStillNumber(still, STILL_LONGITUDE, 8.5);
  }
  rc = writeStillFile(still, path.c_str());
  freeStill(still);
  if (kqxmalloced() != before) abort();

  if (rc != 0) {
    if (std::filesystem::exists(path)) abort();
    return 0;
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string out = ss.str();
  if (out.size() < 2 || (unsigned char)out[0] != 0xFF || (unsigned char)out[1] != 0xD8) abort();
  // The scan, where the segment walk of the bytes reaches it, is copied as
  // it stands, so the file ends with the same bytes.
  Meta *meta = makeMeta(NULL, (const uint8_t *)bytes.data(), (int32_t)bytes.size());
  int32_t offset = 2, length = 0;
  const uint8_t *start = NULL;
  for (int steps = 0; steps < (int)bytes.size(); steps++) {
    int kind = getMetaSegment(meta, offset, &start, &length);
    if (kind == SEG_BAD) abort();  // the writer refuses bytes that break before their scan
    if (kind == SEG_SOS) break;
    offset += kind == SEG_SOI || kind == SEG_EOI || kind == SEG_RST ? 2 : length + 2;
  }
  freeMeta(meta);
  size_t tail = bytes.size() - (size_t)offset;
  if (out.size() < tail) abort();
  // An AFCP trailer ends with a record whose first four bytes begin its
  // header too: from the first of them on, its offsets may have moved.
  size_t same = tail;
  if (tail >= 12 && bytes.compare(bytes.size() - 12, 3, "AXS") == 0) {
    size_t header = bytes.find(bytes.substr(bytes.size() - 12, 4), (size_t)offset);
    same = header - (size_t)offset;
  }
  if (out.compare(out.size() - tail, same, bytes, (size_t)offset, same) != 0) abort();
  return 0;
}
