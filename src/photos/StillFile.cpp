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
  rc = setExifNumber(exif, MID_BEARING, bearing);
  if (rc < 0) {
    printf("updateStillExif bearing setExifNumber rc=%d\n", rc);
    return rc;
  }
  printf("updateStillExif bearing=%g setExifNumber rc=%d\n", bearing, rc);
  rc = setExifNumber(exif, MID_BEARING_TRUE, still->beartrue);
  if (rc < 0) {
    printf("updateStillExif beartrue setExifNumber rc=%d\n", rc);
    return rc;
  }
  printf("updateStillExif beartrue=%g setExifNumber rc=%d\n", still->beartrue, rc);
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

// A block we made ourselves states the resolution the JFIF segment of the
// bytes states (the format requires one in an Exif block): the file's own
// statement, never an invented 72 dpi. JFIF units 0, 1, 2 are Exif's 1, 2, 3.
void stateJFIFResolution(Still *still)
{
  const uint8_t *jfif;
  int32_t L;
  Exif *exif = still->exif;
  if (!exif || exif->source || getMetaSegment(still->meta, 2, &jfif, &L) != SEG_JFIF || L < 14) return;
  if (!isnan(getExifNumber(exif, MID_RESOLUTION_UNIT)) || !isnan(getExifNumber(exif, MID_X_RESOLUTION)) ||
      !isnan(getExifNumber(exif, MID_Y_RESOLUTION)))
    return;
  int unit = jfif[11], x = (jfif[12] << 8) | jfif[13], y = (jfif[14] << 8) | jfif[15];
  if (unit > 2 || x == 0 || y == 0) return;
  setExifNumber(exif, MID_RESOLUTION_UNIT, unit + 1);
  setExifNumber(exif, MID_X_RESOLUTION, x);
  setExifNumber(exif, MID_Y_RESOLUTION, y);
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
  if (!rc) rc = writeBytes(file, meta->bytes, offset);  // SOI and JFIF
  if (!rc && exif) rc = writeFileData(file, exif, exifLength);
  if (!rc && xmp) rc = writeFileData(file, xmp, xmpLength);
  if (!rc && still->carried) rc = writeBytes(file, still->carried, still->carriedLength);
  kqxfree(exif);
  kqxfree(xmp);
  if (!rc) rc = copyStillSegments(still, file, offset, &sos, &kept, &exifAt);
  if (!rc) {
    rc = writeBytes(file, meta->bytes + sos, meta->length - sos);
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
  stateJFIFResolution(still);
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
