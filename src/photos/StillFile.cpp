// Writing a Still as a JPEG file: its numbers go into its Exif record (and,
// for a spherical panorama, a new XMP packet), then the picture's packed JPEG
// bytes are copied with our Exif and XMP segments right after the start of
// the image (behind a JFIF segment that follows it directly). No re-encoding.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "foundation/File.h"
#include "foundation/String.h"
#include "foundation/filename.h"
#include "foundation/memory.h"
#include "foundation/texts.h"
#include "foundation/switches.h"
#include "imaging/Image.h"
#include "imaging/ImageCodec.h"
#include "imaging/JPEGSegment.h"
#include "photos/Exif.h"
#include "photos/Meta.h"
#include "photos/Still.h"
#include "photos/XMP.h"

int updateStillExif(Still *still)
{
  if (!still || !still->exif) return 1;
  printf("!! updateStillExif ...\n");
  Exif *exif = still->exif;
  int rc = setExifNumber(exif, MID_LATITUDE, still->latlon.lat);
  if (rc == 0) rc = setExifNumber(exif, MID_LONGITUDE, still->latlon.lon);
  if (rc < 0) {
    printf("updateStillExif LatLon setExifNumber rc=%d\n", rc);
    return rc;
  }
  // 359.995 and above round to 360.00, which is 0.
  double bearing = still->bear >= 359.995 ? 0 : still->bear;
  bool hadBearing = !isnan(getExifNumber(exif, MID_BEARING));
  rc = setExifNumber(exif, MID_BEARING, bearing);
  if (rc < 0) {
    printf("updateStillExif bearing setExifNumber rc=%d\n", rc);
    return rc;
  }
  printf("updateStillExif bearing=%g setExifNumber rc=%d\n", bearing, rc);
  // The reference says what the bearing is measured from: it stands only
  // beside a bearing, and goes with the one it qualified. (A reference the
  // camera wrote without any bearing is its own and stays.)
  if (!isnan(bearing) || hadBearing) {
    double reference = isnan(bearing) ? NAN : still->beartrue;
    rc = setExifNumber(exif, MID_BEARING_TRUE, reference);
    if (rc < 0) {
      printf("updateStillExif beartrue setExifNumber rc=%d\n", rc);
      return rc;
    }
    printf("updateStillExif beartrue=%g setExifNumber rc=%d\n", reference, rc);
  }
  if (testMode) {
    printf("updateStillExif bearing setExifNumber rc=%d\n", rc);
    printf("  New Still Exif bearing %f [T=%d]\n", getExifNumber(exif, MID_BEARING),
           (int)getExifNumber(exif, MID_BEARING_TRUE));
  }
  rc = setExifNumber(exif, MID_ALTITUDE, still->elevation);
  if (rc < 0) {
    printf("updateStillExif elevation setExifNumber rc=%d\n", rc);
    return rc;
  }
  rc = setExifNumber(exif, MID_TILT, still->tilt);
  if (rc < 0) {
    printf("updateStillExif tilt setExifNumber rc=%d\n", rc);
    return rc;
  }
  return 0;
}

int updateStillXMP(Still *still, const char *name)
{
  if (!still) return -2;
  if (!name) {
    printf("updateStillXMP source==NULL\n");
    return -2;
  }
  int rc = checkStillData(still);
  if (rc) {
    printf("updateStillXMP checkStillData rc=%d\n", rc);
    return -2;
  }
  double bearing = still->bear, tilt = still->tilt, roll = still->roll;
  if (isnan(bearing)) {
    if (diag) printf("updateStillXMP bearing was NAN, 0 assumed\n");
    bearing = 0;
  }
  if (isnan(tilt)) {
    if (diag) printf("updateStillXMP tilt was NAN, 0 assumed\n");
    tilt = 0;
  }
  if (isnan(roll)) {
    if (diag) printf("updateStillXMP roll was NAN, 0 assumed\n");
    roll = 0;
  }
  int32_t w = 0, h = 0;
  if (still->image) {
    w = (int32_t)still->image->width;
    h = (int32_t)still->image->height;
  } else if (diag) {
    printf("getStillNumber image is NULL\n");
  }
  String *text = makeXMPSphereText(still, w, h, bearing, tilt, roll, still->initBear, still->initTilt, still->initRoll,
                                    still->initPower);
  // The packet the picture came with keeps its other properties (title,
  // creator, rights, ...): ours are set beside them, not over them.
  text = keepXMPProperties(still->xmp, text);
  XMP *xmp = makeXMPFromString(still, text, name);
  if (!xmp) return -3;
  freeXMP(still->xmp);
  still->xmp = xmp;
  return 0;
}

namespace {

// The Meta over the picture's packed JPEG bytes. A Meta kept from an earlier
// write is used only while it still views the bytes the Image holds now: the
// Image may have dropped or replaced them since.
int needStillMeta(Still *still)
{
  uint32_t length = 0;
  const uint8_t *bytes = still->image ? getImageJPG(still->image, &length) : NULL;
  if (still->meta && (still->meta->bytes != bytes || (uint32_t)still->meta->length != length)) {
    freeMeta(still->meta);
    still->meta = NULL;
  }
  if (still->meta) return 0;
  if (!bytes) {
    printf("writeStillFile could not get image\n");
    return -3;
  }
  if (length < 4) return -29;
  if (length > INT32_MAX) return -3;
  still->meta = makeMeta(still, bytes, (int32_t)length);
  if (!still->meta) {
    printf("writeStillFile could not makeMeta for still\n");
    return -3;
  }
  return 0;
}

// The resolution of the picture: Exif's ResolutionUnit (1 none, an aspect
// only; 2 per inch; 3 per centimetre) and the pels per unit across and down.
// The JFIF segment behind the SOI states the same with its units one less.
const int EXIF_UNIT_NONE = 1, EXIF_UNIT_INCH = 2, EXIF_UNIT_CM = 3;
const int JFIF_UNIT_OFFSET = 1;  // Exif's unit less JFIF's
const int DEFAULT_DPI = 72;  // per inch: what the formats assume when nothing is stated
const int32_t JFIF_DENSITY_AT = 11;  // from the segment's 0xFF: unit, X and Y density (16 bits, big-endian)
const int32_t JFIF_DENSITY_SIZE = 5;
const int32_t JFIF_MIN_LENGTH = JFIF_DENSITY_AT + JFIF_DENSITY_SIZE - 2;

// The JFIF segment right behind the SOI (where the format puts it), or NULL.
const uint8_t *findStillJFIF(const Still *still)
{
  const uint8_t *jfif;
  int32_t L;
  if (getMetaSegment(still->meta, 2, &jfif, &L) != SEG_JFIF || L < JFIF_MIN_LENGTH) return NULL;
  return jfif;
}

// A block we made ourselves states a resolution (the format requires one in
// an Exif block): the one the JFIF segment states, the file's own, never an
// invented figure over it; 72 per inch only when the bytes state none.
void stateStillResolution(Still *still)
{
  Exif *exif = still->exif;
  if (!exif || exif->source) return;
  if (!isnan(getExifNumber(exif, MID_RESOLUTION_UNIT)) || !isnan(getExifNumber(exif, MID_X_RESOLUTION)) ||
      !isnan(getExifNumber(exif, MID_Y_RESOLUTION)))
    return;
  const uint8_t *jfif = findStillJFIF(still);
  const uint8_t *d = jfif ? jfif + JFIF_DENSITY_AT : NULL;
  int unit = d ? d[0] + JFIF_UNIT_OFFSET : 0, x = d ? (d[1] << 8) | d[2] : 0, y = d ? (d[3] << 8) | d[4] : 0;
  if (unit > EXIF_UNIT_CM || x == 0 || y == 0) unit = EXIF_UNIT_INCH, x = y = DEFAULT_DPI;
  setExifNumber(exif, MID_RESOLUTION_UNIT, unit);
  setExifNumber(exif, MID_X_RESOLUTION, x);
  setExifNumber(exif, MID_Y_RESOLUTION, y);
}

// The JFIF density bytes that state our own block's resolution (the saved
// view's 300 dpi), so the two segments agree: false when the block is the
// camera's, the bytes have no JFIF segment or the resolution does not fit it.
bool getStillJFIFDensity(const Still *still, uint8_t density[JFIF_DENSITY_SIZE])
{
  const Exif *exif = still->exif;
  if (!exif || exif->source || !findStillJFIF(still)) return false;
  double unit = getExifNumber(exif, MID_RESOLUTION_UNIT), x = getExifNumber(exif, MID_X_RESOLUTION),
         y = getExifNumber(exif, MID_Y_RESOLUTION);
  const double most = 0xFFFF;
  if (!(unit >= EXIF_UNIT_NONE && unit <= EXIF_UNIT_CM) || !(x >= 1 && x <= most && x == trunc(x)) ||
      !(y >= 1 && y <= most && y == trunc(y)))
    return false;
  density[0] = (uint8_t)(unit - JFIF_UNIT_OFFSET);
  density[1] = (uint8_t)((int)x >> 8);
  density[2] = (uint8_t)((int)x & 0xFF);
  density[3] = (uint8_t)((int)y >> 8);
  density[4] = (uint8_t)((int)y & 0xFF);
  return true;
}

int writeBytes(File *file, const uint8_t *bytes, int32_t n)
{
  return writeFileData(file, bytes, (uint64_t)n);
}

// The picture's own segments from offset up to its first scan, but the ones
// ours replace: written to file, or only counted when file is NULL. Answers
// 0, -1 for bytes that break before a start of scan, or a write code; *sos
// the scan's offset, *kept the bytes, *exifAt the offset of the Exif segment
// our record was read from (or -1).
int copyStillSegments(const Still *still, File *file, int32_t offset, int32_t *sos, int64_t *kept, int32_t *exifAt)
{
  const Meta *meta = still->meta;
  const Exif *exif = still->exif;
  const uint8_t *start;
  int32_t L;
  *kept = 0;
  *exifAt = -1;
  for (;;) {
    int kind = getMetaSegment(meta, offset, &start, &L);
    if (kind == SEG_BAD) return -1;
    if (kind == SEG_SOS) {
      *sos = offset;
      return 0;
    }
    int32_t n = getJPEGSegmentSize(kind, L);
    if (kind == SEG_EXIF && exif && exif->source && *exifAt < 0 && (uint32_t)L == exif->sourceLength + 8 &&
        memcmp(start + 10, exif->source, exif->sourceLength) == 0)
      *exifAt = offset;
    bool ours = (kind == SEG_EXIF && exif) || (kind == SEG_XMP && still->xmp);
    if (!ours) {
      if (file) {
        int rc = writeBytes(file, start, n);
        if (rc) {
          printf("writeStillFile: write_segment wrc=%d\n", rc);
          return rc;
        }
      }
      *kept += n;
    }
    offset += n;
  }
}

// The end of the image (behind its EOI) whose first scan starts at sos, or -1
// when the bytes end first. Tables and further scans of a progressive
// picture between the scans are stepped over whole.
int64_t findImageEnd(const Meta *meta, int32_t sos)
{
  const uint8_t *b = meta->bytes, *start;
  int64_t n = meta->length, p = sos;
  int32_t L;
  bool scan = true;  // p is at a scan's marker
  while (p + 1 < n) {
    if (scan) {  // the scan's header, then its data
      int32_t header = p + 3 < n ? (b[p + 2] << 8) | b[p + 3] : 0;
      if (header < 2) return -1;
      p += header + 2;
      scan = false;
      continue;
    }
    const uint8_t *ff = (const uint8_t *)memchr(b + p, 0xFF, (size_t)(n - p - 1));
    if (!ff) return -1;
    p = ff - b;
    uint8_t m = b[p + 1];
    if (m == 0xD9) return p + 2;
    if (m == 0x00 || m == 0xFF || (m >= 0xD0 && m <= 0xD7)) {
      p += m == 0xFF ? 1 : 2;
    } else if (m == 0xDA) {
      scan = true;
    } else {
      int kind = getMetaSegment(meta, (int32_t)p, &start, &L);
      if (kind == SEG_BAD) return -1;
      p += getJPEGSegmentSize(kind, L);
    }
  }
  return -1;
}

// The SOI and the JFIF segment behind it (offset bytes), the JFIF stating
// our block's resolution.
int writeStillHead(const Still *still, File *file, int32_t offset)
{
  const uint8_t *b = still->meta->bytes;
  uint8_t density[JFIF_DENSITY_SIZE];
  if (!getStillJFIFDensity(still, density)) return writeBytes(file, b, offset);
  const int32_t at = 2 + JFIF_DENSITY_AT, behind = at + JFIF_DENSITY_SIZE;
  int rc = writeBytes(file, b, at);
  if (!rc) rc = writeFileData(file, density, JFIF_DENSITY_SIZE);
  if (!rc) rc = writeBytes(file, b + behind, offset - behind);
  return rc;
}

// An AFCP trailer (some photo-management programs append one to a file) ends
// the bytes with a record of "AXS!" (big-endian numbers) or "AXS*" (little-
// endian), the offset of the trailer's header and a checksum. The header
// begins with the same four bytes, a version and the entry count; entries of
// a tag, a length and the offset of a value follow. Every offset counts from
// the file's first byte: when a write moves the trailer they move with it.
const int32_t AFCP_RECORD = 12;  // the header, each entry and the end record
const int32_t AFCP_COUNT_AT = 6, AFCP_VALUE_AT = 8, AFCP_HEADER_AT = 4;

struct AFCPTrailer {
  int32_t header;  // offset of the header in the bytes; -1 for none
  int32_t entries;
  bool bigEndian;
};

uint32_t getAFCPNumber(const uint8_t *p, int size, bool bigEndian)
{
  uint32_t v = 0;
  for (int k = 0; k < size; k++) v = v << 8 | p[bigEndian ? k : size - 1 - k];
  return v;
}

void putAFCPNumber(uint8_t *p, uint32_t v, bool bigEndian)
{
  for (int k = 0; k < 4; k++) p[bigEndian ? 3 - k : k] = (uint8_t)(v >> (8 * k));
}

// The AFCP trailer that ends the bytes and lies wholly behind from, if any.
AFCPTrailer findAFCPTrailer(const Meta *meta, int32_t from)
{
  AFCPTrailer t = {-1, 0, false};
  const uint8_t *b = meta->bytes;
  int64_t last = (int64_t)meta->length - AFCP_RECORD;
  if (last - from < AFCP_RECORD) return t;
  const uint8_t *end = b + last;
  if (memcmp(end, "AXS", 3) != 0 || (end[3] != '!' && end[3] != '*')) return t;
  bool big = end[3] == '!';
  int64_t header = getAFCPNumber(end + AFCP_HEADER_AT, 4, big);
  if (header < from || header + AFCP_RECORD > last || memcmp(b + header, end, 4) != 0) return t;
  int64_t entries = getAFCPNumber(b + header + AFCP_COUNT_AT, 2, big);
  if (header + AFCP_RECORD * (1 + entries) > last) return t;
  t.header = (int32_t)header;
  t.entries = (int32_t)entries;
  t.bigEndian = big;
  return t;
}

// An offset that points into the bytes written from sos on, moved by delta.
void moveAFCPOffset(uint8_t *p, bool bigEndian, int32_t sos, int32_t length, int64_t delta)
{
  int64_t v = getAFCPNumber(p, 4, bigEndian), w = v + delta;
  if (v >= sos && v < length && w >= 0 && w <= (int64_t)UINT32_MAX) putAFCPNumber(p, (uint32_t)w, bigEndian);
}

// The bytes from the scan at sos to the end, which the write moves by delta:
// the offsets of an AFCP trailer among them follow.
int writeStillRemainder(const Meta *meta, File *file, int32_t sos, int64_t delta)
{
  const uint8_t *b = meta->bytes;
  AFCPTrailer t = delta ? findAFCPTrailer(meta, sos) : AFCPTrailer{-1, 0, false};
  if (t.header < 0) return writeBytes(file, b + sos, meta->length - sos);
  int32_t dir = t.header + AFCP_RECORD, size = AFCP_RECORD * t.entries, last = meta->length - AFCP_RECORD;
  uint8_t *moved = (uint8_t *)kqxmalloc((uint64_t)size + AFCP_RECORD);
  if (!moved) return -3;
  memcpy(moved, b + dir, (size_t)size);
  memcpy(moved + size, b + last, AFCP_RECORD);
  for (int32_t i = 0; i < t.entries; i++)
    moveAFCPOffset(moved + AFCP_RECORD * i + AFCP_VALUE_AT, t.bigEndian, sos, meta->length, delta);
  moveAFCPOffset(moved + size + AFCP_HEADER_AT, t.bigEndian, sos, meta->length, delta);
  int rc = writeBytes(file, b + sos, dir - sos);
  if (!rc) rc = writeFileData(file, moved, (uint64_t)size);
  if (!rc) rc = writeBytes(file, b + dir + size, last - (dir + size));
  if (!rc) rc = writeFileData(file, moved + size, AFCP_RECORD);
  kqxfree(moved);
  return rc;
}

// Our segments, then the picture's own in order, then the scan and whatever
// follows the image; 0, -1 for bytes that break before a start of scan, or a
// write code.
int writeStillSegments(Still *still, File *file)
{
  const Meta *meta = still->meta;
  const uint8_t *start;
  int32_t L;
  int32_t offset = 2;  // behind the SOI
  if (getMetaSegment(meta, offset, &start, &L) == SEG_JFIF) offset += L + 2;
  int32_t sos, exifAt;
  int64_t kept;
  int rc = copyStillSegments(still, NULL, offset, &sos, &kept, &exifAt);
  if (rc) return rc;
  uint8_t *exif = NULL, *xmp = NULL;
  uint32_t exifLength = 0, xmpLength = 0;
  if (still->exif && (rc = makeExifSegment(still->exif, &exif, &exifLength)) != 0)
    printf("writeStillFile: writeExifMetaFile wrc=%d\n", rc);
  if (!rc && still->xmp && (rc = makeXMPSegment(still->xmp, &xmp, &xmpLength)) != 0)
    printf("writeStillFile: writeXMPMetaFile wrc=%d\n", rc);
  // Bytes behind the image (a camera's preview) are addressed from the TIFF
  // header of the Exif block; our segments and the picture's own change in
  // length before them, so the offsets that point there follow.
  int64_t end = rc || exifAt < 0 ? -1 : findImageEnd(meta, sos);
  if (end > exifAt + 10 && end < meta->length) {
    int64_t was = end - (exifAt + 10);
    int64_t now = exifLength - 10 + xmpLength + still->carriedLength + kept + (end - sos);
    moveExifTrailerOffsets(exif + 10, exifLength - 10, (uint32_t)was, (uint32_t)(meta->length - (exifAt + 10)),
                           now - was);
  }
  // The scan and what follows it move by as much as the segments before it grew.
  int64_t delta = (int64_t)offset + exifLength + xmpLength + still->carriedLength + kept - sos;
  if (!rc) rc = writeStillHead(still, file, offset);
  if (!rc && exif) rc = writeFileData(file, exif, exifLength);
  if (!rc && xmp) rc = writeFileData(file, xmp, xmpLength);
  if (!rc && still->carried) rc = writeBytes(file, still->carried, still->carriedLength);
  kqxfree(exif);
  kqxfree(xmp);
  if (!rc) rc = copyStillSegments(still, file, offset, &sos, &kept, &exifAt);
  if (!rc) {
    rc = writeStillRemainder(meta, file, sos, delta);
    if (rc) printf("writeStillFile: write_remainder wrc=%d\n", rc);
  }
  return rc;
}

}  // namespace

int writeStillFile(Still *still, const char *path)
{
  if (!still || !path) return -2;
  const char *ext = getfileext(path);
  if (!isequal(ext, "jpg") && !isequal(ext, "jpeg")) return -25;
  int rc = needStillMeta(still);
  if (rc) return rc;
  rc = updateStillExif(still);
  if (rc && diag) printf("writeStillFile updateStillExif rc=%d\n", rc);
  if (isStillSphere(still)) {
    rc = updateStillXMP(still, "updateStillXMP for writeStillFile");
    if (rc) printf("writeStillFile updateStillXMP rc=%d\n", rc);
  }
  if (getMetaSegment(still->meta, 0, NULL, NULL) != SEG_SOI) return -29;
  stateStillResolution(still);
  // The file is written under a temporary name and renamed over the target
  // only when complete: a failed write leaves the old file whole.
  File *file = makeAtomicFile(still, path);
  if (!file) {
    printf("writeStillFile could not open file '%s'\n", path);
    return -13;
  }
  rc = writeStillSegments(still, file);
  if (rc == 0) rc = commitFile(file);
  freeFile(file);  // removes the temporary file when it was not committed
  if (rc) {
    printf("writeStillFile failed; write rc=%d\n", rc == -1 ? 0 : rc);
    return rc;
  }
  still->changed = 0;
  return 0;
}
