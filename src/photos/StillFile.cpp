// Writing a Still as a JPEG file: its numbers go into its Exif record (and,
// for a spherical panorama, a new XMP packet), then the picture's packed JPEG
// bytes are copied with our Exif and XMP segments right after the start of
// the image (behind a JFIF segment that follows it directly). No re-encoding.
#include <math.h>
#include <stdio.h>

#include "foundation/File.h"
#include "foundation/String.h"
#include "foundation/filename.h"
#include "foundation/texts.h"
#include "foundation/switches.h"
#include "imaging/Image.h"
#include "imaging/ImageCodec.h"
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

int writeBytes(File *file, const uint8_t *bytes, int32_t n)
{
  return writeFileData(file, bytes, (uint64_t)n);
}

// Our segments, then the picture's own in order, then the scan; 0, -1 for
// bytes that break before a start of scan, or a write code.
int writeStillSegments(Still *still, File *file)
{
  const Meta *meta = still->meta;
  const uint8_t *start;
  int32_t L;
  int rc = writeBytes(file, meta->bytes, 2);  // SOI
  if (rc) return rc;
  int32_t offset = 2;
  if (getMetaSegment(meta, offset, &start, &L) == SEG_JFIF) {
    rc = writeBytes(file, start, L + 2);
    if (rc) return rc;
    offset += L + 2;
  }
  if (still->exif) {
    rc = writeExifMetaFile(still->exif, file);
    if (rc) {
      printf("writeStillFile: writeExifMetaFile wrc=%d\n", rc);
      return rc;
    }
  }
  if (still->xmp) {
    rc = writeXMPMetaFile(still->xmp, file);
    if (rc) {
      printf("writeStillFile: writeXMPMetaFile wrc=%d\n", rc);
      return rc;
    }
  }
  for (;;) {
    int kind = getMetaSegment(meta, offset, &start, &L);
    if (kind == SEG_BAD) return -1;
    if (kind == SEG_SOS) {
      rc = writeBytes(file, start, meta->length - offset);
      if (rc) printf("writeStillFile: write_remainder wrc=%d\n", rc);
      return rc;
    }
    int32_t n = kind == SEG_SOI || kind == SEG_EOI || kind == SEG_RST ? 2 : L + 2;
    bool ours = (kind == SEG_EXIF && still->exif) || (kind == SEG_XMP && still->xmp);
    if (!ours) {
      rc = writeBytes(file, start, n);
      if (rc) {
        printf("writeStillFile: write_segment wrc=%d\n", rc);
        return rc;
      }
    }
    offset += n;
  }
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
