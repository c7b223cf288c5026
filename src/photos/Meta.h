// A read-only view over the bytes of a JPEG held in memory, with a walker that
// says which marker segment begins at an offset; and the MetaID numbers that
// name the metadata values of a photograph.
#pragma once
#include <stdint.h>

#include "imaging/JPEGSegment.h"

struct Meta {
  void *owner;           // the record that made it; not used by the Meta
  const uint8_t *bytes;  // owned by someone else, never freed here
  int32_t length;
};

// Segment kinds (SEG_*) and the walker itself are imaging/JPEGSegment.h.

Meta *makeMeta(void *owner, const uint8_t *bytes, int32_t length);
void freeMeta(Meta *meta);
const uint8_t *getMetaBytes(const Meta *meta);
int32_t getMetaLength(const Meta *meta);
int getMetaSegment(const Meta *meta, int32_t offset, const uint8_t **start, int32_t *segmentLength);

// MetaID: the vocabulary of photograph metadata values.
enum {
  MID_APERTURE = 0,
  MID_ARTIST = 1,
  MID_BEARING = 2,
  MID_BEARING_TRUE = 3,
  MID_COLOUR_SPACE = 4,
  MID_COPYRIGHT = 5,
  MID_CROPPED_LEFT = 6,
  MID_CROPPED_TOP = 7,
  MID_XMP_IMAGE_X = 8,
  MID_XMP_IMAGE_Y = 9,
  MID_DESCRIPTION = 10,
  MID_EV_BIAS = 11,
  MID_EXIF_VERSION = 12,
  MID_EXPOSURE_PROGRAM = 13,
  MID_FLASH = 14,
  MID_FOCAL = 15,
  MID_FOCAL35 = 16,
  MID_FULL_PANO_X = 17,
  MID_FULL_PANO_Y = 18,
  MID_GAMMA = 19,
  MID_ALTITUDE = 20,
  MID_GPS_DATE = 21,
  MID_GPS_DATUM = 22,
  MID_GPS_DIRECTION = 23,
  MID_GPS_TIME = 24,
  MID_LATITUDE = 25,
  MID_LONGITUDE = 26,
  MID_INIT_BEARING = 27,
  MID_INIT_POWER = 28,
  MID_INIT_ROLL = 29,
  MID_INIT_TILT = 30,
  MID_ISO = 31,
  MID_LENS_F_MAX_FOCAL = 32,
  MID_LENS_F_MIN_FOCAL = 33,
  MID_LENS_MAX_FOCAL = 34,
  MID_LENS_MIN_FOCAL = 35,
  MID_LENS_MAKE = 36,
  MID_LENS_MODEL = 37,
  MID_MAKE = 38,
  MID_METERING = 39,
  MID_MODEL = 40,
  MID_ORIENTATION = 41,
  MID_PROJECTION = 42,
  MID_RESOLUTION_UNIT = 43,
  MID_X_RESOLUTION = 44,
  MID_Y_RESOLUTION = 45,
  MID_ROLL = 46,
  MID_SHUTTER = 47,
  MID_SOFTWARE = 48,
  MID_TILT = 49,
  MID_ORIGINAL_TIME = 50,
  MID_ORIGINAL_SUBSEC = 51,
  MID_USE_PANO_VIEWER = 52,
  MID_WHITE_BALANCE = 53,
  MID_COUNT = 54,
};

// Writes the bytes unchanged to path, replacing it whole: 0, -2, -13 (cannot
// create) or the File code of a failed write.
int writeMetaFile(const Meta *meta, const char *path);

const char *getMetaIDName(int id);
