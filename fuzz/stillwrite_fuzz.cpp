// The Still segment writer over any picture bytes: byte 0 picks a plain
// photograph or a spherical panorama (which adds an XMP packet) and whether
// a position is set; the rest stands as the picture's packed JPEG bytes. A
// written file starts with SOI, ends with the bytes' own scan unchanged (but
// for the offsets of an AFCP trailer, which follow it: other trailers may
// stand behind it), and nothing crashes, leaks or reads outside the bytes; a
// refused write leaves no file behind.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/memory.h"
#include "imaging/Image.h"
#include "photos/Meta.h"
#include "photos/Still.h"

namespace {

// Whether the AFCP record at p of the bytes (its signature, then the offset
// of its header) is an end record pointing back at a header at or after
// from: the header starts with the same four bytes and lies wholly before it.
// Returns the header's offset, or npos.
size_t afcpHeaderOf(const std::string &bytes, size_t p, size_t from)
{
  if (bytes.compare(p, 3, "AXS") != 0 || (bytes[p + 3] != '!' && bytes[p + 3] != '*')) return std::string::npos;
  bool big = bytes[p + 3] == '!';
  uint32_t header = 0;
  for (int k = 0; k < 4; k++) header = header << 8 | (unsigned char)bytes[p + 4 + (big ? k : 3 - k)];
  if (header < from || (uint64_t)header + 12 > p || bytes.compare(header, 4, bytes, p, 4) != 0)
    return std::string::npos;
  return header;
}

// A number of four bytes at q, read in either order, that went from was to
// now: moved by shift, it points at the same bytes.
bool movedBy(const std::string &was, const std::string &now, size_t q, int64_t shift)
{
  for (int big = 0; big < 2; big++) {
    int64_t a = 0, b = 0;
    for (int k = 0; k < 4; k++) {
      size_t i = q + (big ? k : 3 - k);
      a = a << 8 | (unsigned char)was[i];
      b = b << 8 | (unsigned char)now[i];
    }
    if (b == a + shift) return true;
  }
  return false;
}

// The bytes from the scan on (at from) against the tail the file ends with,
// where the scan stands shift further on: the same bytes, but in an AFCP
// trailer, wherever in the tail it stands (other trailers may follow it).
// There, from its header to the end of its end record, a byte may differ
// only within a number of four bytes that moved by shift, so that it points
// at the same bytes as before.
bool sameButAFCPOffsets(const std::string &bytes, size_t from, const std::string &tail, int64_t shift)
{
  size_t n = bytes.size() - from;
  // How many trailers cover each byte of the tail, summed from their edges.
  std::vector<int> edges(n + 1, 0);
  for (size_t p = from; p + 12 <= bytes.size(); p++) {
    size_t header = afcpHeaderOf(bytes, p, from);
    if (header == std::string::npos) continue;
    edges[header - from]++;
    edges[p + 12 - from]--;
  }
  const std::string was = bytes.substr(from);
  int covered = 0;
  for (size_t i = 0; i < n; i++) {
    covered += edges[i];
    if (was[i] == tail[i]) continue;
    if (!covered) return false;
    bool moved = false;
    for (size_t q = i >= 3 ? i - 3 : 0; q <= i && q + 4 <= n && !moved; q++) moved = movedBy(was, tail, q, shift);
    if (!moved) return false;
  }
  return true;
}

}  // namespace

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
  // From the scan on, the file holds the bytes' own, but for the offsets of
  // an AFCP trailer, which follow the scan to where it now stands.
  int64_t shift = (int64_t)(out.size() - tail) - offset;
  if (!sameButAFCPOffsets(bytes, (size_t)offset, out.substr(out.size() - tail), shift)) abort();
  return 0;
}
