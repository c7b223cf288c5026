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

// True for the Exif segment (of the kind and length field given) that the
// record was read from: its block is the record's source, byte for byte.
bool isExifSource(const Exif *exif, int kind, const uint8_t *start, int32_t L)
{
  return kind == SEG_EXIF && exif && exif->source && (uint32_t)L == exif->sourceLength + 8 &&
         memcmp(start + 10, exif->source, exif->sourceLength) == 0;
}

// A number of size bytes (2 or 4) in either byte order.
uint32_t getOrderedNumber(const uint8_t *p, int size, bool bigEndian)
{
  uint32_t v = 0;
  for (int k = 0; k < size; k++) v = v << 8 | p[bigEndian ? k : size - 1 - k];
  return v;
}

void putOrderedNumber(uint8_t *p, uint32_t v, bool bigEndian)
{
  for (int k = 0; k < 4; k++) p[bigEndian ? 3 - k : k] = (uint8_t)(v >> (8 * k));
}

// How the write moves the picture's own bytes: its segments go behind ours,
// and its scan, with everything behind it, moves by delta.
struct StillMove {
  int64_t at;        // where the next of the picture's segments goes in the file
  int32_t sos;       // the scan's offset in the bytes
  int64_t delta;     // how far the scan and what follows it move
  int64_t imageEnd;  // the end of the (first) picture in the bytes, or -1
};

// A multi-picture index (an APP2 "MPF" segment) is a TIFF-like block whose
// MP entries give each picture's flags, length and start; the starts count
// from the block's header, the primary picture's being 0. The pictures
// behind the first move with the scan while the index moves with the
// segments: the starts follow the change in distance.
const int TAG_MP_ENTRY = 0xB002;
const int32_t MPF_HEADER_AT = 8;  // from the segment's 0xFF: marker, length, "MPF" and a NUL
const int MP_ENTRY_SIZE = 16, MP_LENGTH_AT = 4, MP_START_AT = 8;

bool isMPFSegment(const uint8_t *start, int32_t L)
{
  return start[1] == 0xE2 && L >= MPF_HEADER_AT - 2 + 8 && memcmp(start + 4, "MPF", 4) == 0;
}

// The index of the MPF segment (a copy at seg, of length field L) that stood
// at offset was and goes to now, as the write moves the pictures.
void moveMPFOffsets(uint8_t *seg, int32_t L, int64_t was, int64_t now, const StillMove &m)
{
  uint8_t *h = seg + MPF_HEADER_AT;
  const uint64_t n = (uint64_t)L + 2 - MPF_HEADER_AT;  // the block's bytes
  bool big = memcmp(h, "MM\0*", 4) == 0;
  if (!big && memcmp(h, "II*\0", 4) != 0) return;
  uint64_t ifd = getOrderedNumber(h + 4, 4, big);
  if (ifd + 2 > n) return;
  uint32_t count = getOrderedNumber(h + ifd, 2, big);
  if (ifd + 2 + 12ull * count > n) return;
  int64_t header = was + MPF_HEADER_AT, moved = now - was;
  for (uint32_t i = 0; i < count; i++) {
    const uint8_t *e = h + ifd + 2 + 12ull * i;
    if (getOrderedNumber(e, 2, big) != TAG_MP_ENTRY) continue;
    uint64_t size = getOrderedNumber(e + 4, 4, big);  // undefined bytes: the count is the size
    uint64_t list = size <= 4 ? ifd + 2 + 12ull * i + 8 : getOrderedNumber(e + 8, 4, big);
    if (list + size > n) return;
    for (uint64_t k = 0; k + MP_ENTRY_SIZE <= size; k += MP_ENTRY_SIZE) {
      uint8_t *entry = h + list + k;
      int64_t length = getOrderedNumber(entry + MP_LENGTH_AT, 4, big), start = getOrderedNumber(entry + MP_START_AT, 4, big);
      if (start == 0) {
        // The primary picture, from the file's start to its end.
        int64_t end = m.imageEnd + m.delta;
        if (m.imageEnd >= 0 && length == m.imageEnd && end <= (int64_t)UINT32_MAX)
          putOrderedNumber(entry + MP_LENGTH_AT, (uint32_t)end, big);
        continue;
      }
      int64_t w = start + m.delta - moved;
      if (header + start >= m.sos && w > 0 && w <= (int64_t)UINT32_MAX)
        putOrderedNumber(entry + MP_START_AT, (uint32_t)w, big);
    }
  }
}

// The MPF segment at start (n bytes, length field L) that stood at offset
// was, written at now with its index moved.
int writeMPFSegment(File *file, const uint8_t *start, int32_t n, int32_t L, int64_t was, int64_t now,
                    const StillMove &m)
{
  uint8_t *copy = (uint8_t *)kqxmalloc((uint64_t)n);
  if (!copy) return -3;
  memcpy(copy, start, (size_t)n);
  moveMPFOffsets(copy, L, was, now, m);
  int rc = writeBytes(file, copy, n);
  kqxfree(copy);
  return rc;
}

// The picture's own segments from offset up to its first scan, but the ones
// ours replace: written to file as move says, or only counted when file is
// NULL. Answers 0, -1 for bytes that break before a start of scan, or a
// write code; *sos the scan's offset, *kept the bytes, *exifAt the offset of
// the Exif segment our record was read from (or -1).
int copyStillSegments(const Still *still, File *file, const StillMove *move, int32_t offset, int32_t *sos,
                      int64_t *kept, int32_t *exifAt)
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
    if (*exifAt < 0 && isExifSource(exif, kind, start, L)) *exifAt = offset;
    bool ours = (kind == SEG_EXIF && exif) || (kind == SEG_XMP && still->xmp);
    if (!ours) {
      if (file) {
        int rc = move && kind == SEG_OTHER && isMPFSegment(start, L)
                     ? writeMPFSegment(file, start, n, L, offset, move->at + *kept, *move)
                     : writeBytes(file, start, n);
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
// with a record of "AXS!" (big-endian numbers) or "AXS*" (little-endian),
// the offset of the trailer's header and a checksum. The header begins with
// the same four bytes, a version and the entry count; entries of a tag, a
// length and the offset of a value follow. Every offset counts from the
// file's first byte: when a write moves the trailer they move with it. Other
// trailers (a catalogue's, a maker's) may follow it.
const int32_t AFCP_RECORD = 12;  // the header, each entry and the end record
const int32_t AFCP_COUNT_AT = 6, AFCP_VALUE_AT = 8, AFCP_HEADER_AT = 4;

struct AFCPTrailer {
  int32_t header;  // offsets in the bytes searched; -1 for none
  int32_t end;
  int32_t entries;
  bool bigEndian;
};

// The last AFCP trailer that lies wholly in the n bytes at b, which stood at
// offset at of the old bytes.
AFCPTrailer findAFCPTrailer(const uint8_t *b, int32_t n, int64_t at)
{
  for (int32_t p = n - AFCP_RECORD; p >= AFCP_RECORD; p--) {
    if (b[p] != 'A' || memcmp(b + p, "AXS", 3) != 0 || (b[p + 3] != '!' && b[p + 3] != '*')) continue;
    bool big = b[p + 3] == '!';
    int64_t header = (int64_t)getOrderedNumber(b + p + AFCP_HEADER_AT, 4, big) - at;
    if (header < 0 || header + AFCP_RECORD > p || memcmp(b + header, b + p, 4) != 0) continue;
    int64_t entries = getOrderedNumber(b + header + AFCP_COUNT_AT, 2, big);
    if (header + AFCP_RECORD * (1 + entries) > p) continue;
    return AFCPTrailer{(int32_t)header, p, (int32_t)entries, big};
  }
  return AFCPTrailer{-1, -1, 0, false};
}

// An offset that points into [lo, hi) of the old bytes, moved by shift.
void moveAFCPOffset(uint8_t *p, bool bigEndian, int64_t lo, int64_t hi, int64_t shift)
{
  int64_t v = getOrderedNumber(p, 4, bigEndian), w = v + shift;
  if (v >= lo && v < hi && w >= 0 && w <= (int64_t)UINT32_MAX) putOrderedNumber(p, (uint32_t)w, bigEndian);
}

// The n bytes at b that stood at offset at of the old bytes, written shift
// further on: the offsets of an AFCP trailer among them that point into
// [lo, hi) of the old bytes follow.
int writeStillTrailer(File *file, const uint8_t *b, int32_t n, int64_t at, int64_t shift, int64_t lo, int64_t hi)
{
  if (n <= 0) return 0;
  AFCPTrailer t = shift ? findAFCPTrailer(b, n, at) : AFCPTrailer{-1, -1, 0, false};
  if (t.header < 0) return writeBytes(file, b, n);
  int32_t dir = t.header + AFCP_RECORD, size = AFCP_RECORD * t.entries, last = t.end;
  uint8_t *moved = (uint8_t *)kqxmalloc((uint64_t)size + AFCP_RECORD);
  if (!moved) return -3;
  memcpy(moved, b + dir, (size_t)size);
  memcpy(moved + size, b + last, AFCP_RECORD);
  for (int32_t i = 0; i < t.entries; i++)
    moveAFCPOffset(moved + AFCP_RECORD * i + AFCP_VALUE_AT, t.bigEndian, lo, hi, shift);
  moveAFCPOffset(moved + size + AFCP_HEADER_AT, t.bigEndian, lo, hi, shift);
  int rc = writeBytes(file, b, dir);
  if (!rc) rc = writeFileData(file, moved, (uint64_t)size);
  if (!rc) rc = writeBytes(file, b + dir + size, last - (dir + size));
  if (!rc) rc = writeFileData(file, moved + size, AFCP_RECORD);
  if (!rc) rc = writeBytes(file, b + last + AFCP_RECORD, n - (last + AFCP_RECORD));
  kqxfree(moved);
  return rc;
}

// The bytes behind the picture's end in the file: the picture's own, or
// those a re-encoded picture keeps from the one it replaced.
struct StillTrailer {
  const uint8_t *bytes;  // NULL for none
  int32_t length;
  int64_t at;      // where they stood in the old bytes
  int64_t now;     // where they go in the file
  int64_t tiffAt;  // where the TIFF header of the record's Exif block stood before them, or -1
};

StillTrailer findStillTrailer(const Still *still, const StillMove &move, int32_t exifAt)
{
  const Meta *meta = still->meta;
  int64_t end = move.imageEnd;
  if (end >= 0 && end < meta->length)
    return StillTrailer{meta->bytes + end, (int32_t)(meta->length - end), end, end + move.delta,
                        exifAt >= 0 ? exifAt + 10 : -1};
  if (end == meta->length && still->trailer)
    return StillTrailer{still->trailer, still->trailerLength, still->trailerAt, end + move.delta, still->trailerTiffAt};
  return StillTrailer{NULL, 0, 0, 0, -1};
}

// Our segments, then the picture's own in order, then the scan and whatever
// follows the image; 0, -1 for bytes that break before a start of scan, or a
// write code.
int writeStillSegments(Still *still, File *file)
{
  const Meta *meta = still->meta;
  const uint8_t *b = meta->bytes, *start;
  int32_t L;
  int32_t offset = 2;  // behind the SOI
  if (getMetaSegment(meta, offset, &start, &L) == SEG_JFIF) offset += L + 2;
  int32_t sos, exifAt;
  int64_t kept;
  int rc = copyStillSegments(still, NULL, NULL, offset, &sos, &kept, &exifAt);
  if (rc) return rc;
  uint8_t *exif = NULL, *xmp = NULL;
  uint32_t exifLength = 0, xmpLength = 0;
  if (still->exif && (rc = makeExifSegment(still->exif, &exif, &exifLength)) != 0)
    printf("writeStillFile: writeExifMetaFile wrc=%d\n", rc);
  if (!rc && still->xmp && (rc = makeXMPSegment(still->xmp, &xmp, &xmpLength)) != 0)
    printf("writeStillFile: writeXMPMetaFile wrc=%d\n", rc);
  StillMove move = {(int64_t)offset + exifLength + xmpLength + still->carriedLength, sos, 0, findImageEnd(meta, sos)};
  move.delta = move.at + kept - sos;
  // Bytes behind the image (a camera's preview) are addressed from the TIFF
  // header of the Exif block; our segments and the picture's own change in
  // length before them, so the offsets that point there follow.
  StillTrailer trailer = findStillTrailer(still, move, exifAt);
  if (!rc && exif && trailer.bytes && trailer.tiffAt >= 0 && trailer.at > trailer.tiffAt) {
    int64_t was = trailer.at - trailer.tiffAt, now = trailer.now - (offset + 10);
    moveExifTrailerOffsets(exif + 10, exifLength - 10, (uint32_t)was, (uint32_t)(was + trailer.length), now - was);
  }
  if (!rc) rc = writeStillHead(still, file, offset);
  if (!rc && exif) rc = writeFileData(file, exif, exifLength);
  if (!rc && xmp) rc = writeFileData(file, xmp, xmpLength);
  if (!rc && still->carried) rc = writeBytes(file, still->carried, still->carriedLength);
  kqxfree(exif);
  kqxfree(xmp);
  if (!rc) rc = copyStillSegments(still, file, &move, offset, &sos, &kept, &exifAt);
  if (!rc) {
    // The scan to the image's end, then what follows it; without an end
    // found, all from the scan on (an AFCP trailer is looked for in it).
    int32_t end = move.imageEnd >= 0 ? (int32_t)move.imageEnd : sos;
    rc = writeBytes(file, b + sos, end - sos);
    if (!rc) rc = writeStillTrailer(file, b + end, meta->length - end, end, move.delta, sos, meta->length);
    if (!rc && trailer.bytes == still->trailer && trailer.bytes)
      rc = writeStillTrailer(file, trailer.bytes, trailer.length, trailer.at, trailer.now - trailer.at, trailer.at,
                             trailer.at + trailer.length);
    if (rc) printf("writeStillFile: write_remainder wrc=%d\n", rc);
  }
  return rc;
}

}  // namespace

int carryStillSegments(Still *still)
{
  const uint8_t *bytes = still && still->image ? still->image->jpegBytes : NULL;
  int64_t length = bytes ? still->image->jpegLength : 0;
  if (!bytes || length < 4 || length > INT32_MAX) return 0;  // nothing new to keep; what was kept stays
  Meta view = {NULL, bytes, (int32_t)length};
  uint8_t *kept = (uint8_t *)kqxmalloc((uint64_t)length);
  if (!kept) return -3;
  int32_t n = 0, sos = -1, exifAt = -1, offset = 2;
  const uint8_t *seg;
  int32_t L;
  for (;;) {
    int kind = getMetaSegment(&view, offset, &seg, &L);
    if (kind == SEG_SOS) sos = offset;
    if (!isJPEGHeaderSegment(kind)) break;
    if (exifAt < 0 && isExifSource(still->exif, kind, seg, L)) exifAt = offset;
    // The profile, IPTC (APP13) and comments describe the picture, not its
    // encoding; tables, frames and other applications' segments belong to
    // the old bytes.
    if (kind == SEG_ICC || seg[1] == 0xED || seg[1] == 0xFE) {
      memcpy(kept + n, seg, (size_t)L + 2);
      n += L + 2;
    }
    offset += getJPEGSegmentSize(kind, L);
  }
  // What follows the picture's end is no part of its encoding either.
  int64_t end = sos >= 0 ? findImageEnd(&view, sos) : -1;
  if (end > 0 && end < length) {
    uint8_t *trailer = (uint8_t *)kqxmalloc((uint64_t)(length - end));
    if (!trailer) {
      kqxfree(kept);
      return -3;
    }
    memcpy(trailer, bytes + end, (size_t)(length - end));
    kqxfree(still->trailer);
    still->trailer = trailer;
    still->trailerLength = (int32_t)(length - end);
    still->trailerAt = (int32_t)end;
    still->trailerTiffAt = exifAt >= 0 ? exifAt + 10 : -1;
  }
  if (!n) {
    kqxfree(kept);
    return 0;
  }
  kqxfree(still->carried);
  still->carried = kept;
  still->carriedLength = n;
  return 0;
}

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
  completeExifDirectory(still->exif);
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

const char *getStillWriteFault(int rc)
{
  if (rc == -4) return "its metadata (the Exif block or the XMP packet) is longer than one JPEG segment holds";
  return NULL;
}
