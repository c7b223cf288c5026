/*
 * Keeps a JPEG held in memory as a small record that points at its bytes, without copying or
 * freeing them. It walks the bytes one marker segment at a time, writes them to a file whole, and
 * names the MetaID values. getMetaSegment reads only the two marker bytes and the big-endian
 * length field. A caller therefore steps to the next segment at offset + segmentLength + 2, and
 * handles SOS itself, since SOS is reported with a length of 0.
 */
#include "photos/Meta.h"

#include <stdio.h>
#include <string.h>

#include "foundation/File.h"
#include "foundation/memory.h"

Meta *makeMeta(void *owner, const uint8_t *bytes, int32_t length)
{
  // A length of 0 is accepted. The record only points at the bytes, so they must outlive it.
  if (!bytes || length < 0) return NULL;
  Meta *meta = (Meta *)allocRecord(sizeof(Meta), "Could not malloc for Meta");
  if (!meta) return NULL;
  meta->owner = owner;
  meta->bytes = bytes;
  meta->length = length;
  return meta;
}

void freeMeta(Meta *meta)
{
  // Only the record is freed; the bytes stay with whoever owns them.
  if (meta) kqxfree(meta);
}

const uint8_t *getMetaBytes(const Meta *meta)
{
  return meta ? meta->bytes : NULL;
}

int32_t getMetaLength(const Meta *meta)
{
  return meta ? meta->length : 0;
}

// True when the segment at p, of length field L, carries the signature sig of
// n bytes right after its length field, inside the segment itself.
static bool hasSignature(const uint8_t *p, int32_t L, const char *sig, int n)
{
  // L counts its own two bytes, so the segment's payload is L - 2 bytes starting at p + 4. The
  // sizes callers pass include the terminating NUL: 5 for "Exif" also compares the zero byte that
  // follows it.
  return L - 2 >= n && memcmp(p + 4, sig, (size_t)n) == 0;
}

int getMetaSegment(const Meta *meta, int32_t offset, const uint8_t **start, int32_t *segmentLength)
{
  if (!meta || !meta->bytes || offset < 0 || offset >= meta->length) return SEG_BAD;
  int32_t remaining = meta->length - offset;
  if (remaining < 2) return SEG_BAD;
  const uint8_t *p = meta->bytes + offset;
  if (p[0] != 0xFF) return SEG_BAD;
  if (start) *start = p;
  // Standalone markers report a length of 0, since no length field follows them.
  if (segmentLength) *segmentLength = 0;
  uint8_t m = p[1];
  if (m == 0xD8) return SEG_SOI;
  if (m == 0xDA) return SEG_SOS;
  if (m == 0xD9) return SEG_EOI;
  if (m >= 0xD0 && m <= 0xD7) return SEG_RST;
  if (remaining <= 3) return SEG_BAD;
  // Big-endian: bytes 12 34 give L = 0x1234 = 4660, and the segment then spans 4662 bytes from p.
  int32_t L = (p[2] << 8) | p[3];
  // The length counts its own two bytes: 0 and 1 cannot be, and the whole
  // segment must lie inside the data.
  if (L < 2 || L + 2 > remaining) return SEG_BAD;
  if (segmentLength) *segmentLength = L;
  // A signature counts only when it lies inside the segment (so also within
  // the data): remaining >= L + 2 holds here.
  switch (m) {
  case 0xE0:
    if (remaining <= 8) return SEG_OTHER;
    return hasSignature(p, L, "JFIF", 5) ? SEG_JFIF : SEG_OTHER;
  case 0xE1:
    if (remaining <= 8) return SEG_OTHER;
    if (hasSignature(p, L, "Exif", 5)) return SEG_EXIF;
    if (remaining <= 32) return SEG_OTHER;
    return hasSignature(p, L, XMP_APP1_ID, XMP_APP1_ID_LENGTH) ? SEG_XMP : SEG_OTHER;
  case 0xE2:
    if (remaining <= 15) return SEG_OTHER;
    return hasSignature(p, L, "ICC_PROFILE", 12) ? SEG_ICC : SEG_OTHER;
  default:
    return SEG_OTHER;
  }
}

int writeMetaFile(const Meta *meta, const char *path)
{
  if (!meta || !meta->bytes || !path) return -2;
  File *file = makeAtomicFile(meta->owner, path);
  if (!file) return -13;
  int rc = writeFileData(file, meta->bytes, (uint64_t)meta->length);
  // The commit runs only after a complete write. The File is freed either way, and rc carries the
  // first failure.
  if (rc == 0) rc = commitFile(file);
  freeFile(file);
  return rc;
}

// Indexed by MetaID, so the order must match the enum in photos/Meta.h entry for entry;
// getMetaIDName reads metaIDNames[id] directly.
static const char *const metaIDNames[MID_COUNT] = {
    "Aperture",
    "Artist",
    "Camera bearing",
    "Camera bearing is True",
    "Colour space",
    "Copyright",
    "Cropped pels to left",
    "Cropped pels above",
    "XMP image X",
    "XMP image Y",
    "Description",
    "EV bias",
    "Exif version",
    "Exposure program",
    "Flash",
    "Focal length",
    "Focal length (35mm)",
    "Full panorama X",
    "Full panorama Y",
    "Gamma",
    "Camera altitude",
    "GPS Date",
    "GPS Datum",
    "GPS direction of image",
    "Time (UTC seconds)",
    "Camera latitude",
    "Camera longitude",
    "Initial view bearing",
    "Initial view power",
    "Initial view roll",
    "Initial view tilt",
    "ISO",
    "Lens min F at max focal",
    "Lens min F at min focal",
    "Lens max focal length",
    "Lens min focal length",
    "Lens manufacturer",
    "Lens model",
    "Make",
    "Metering mode",
    "Model",
    "Orientation",
    "Projection",
    "Resolution units",
    "Resolution for width",
    "Resolution for height",
    "Camera roll",
    "Shutter speed",
    "Software",
    "Camera tilt",
    "Original timestamp",
    "Original timestamp sub-second",
    "Use panorama viewer",
    "White balance",
};

const char *getMetaIDName(int id)
{
  if (id < 0 || id >= MID_COUNT) {
    printf("getMetaIDName unknown MetaID: %d\n", id);
    return NULL;
  }
  return metaIDNames[id];
}
