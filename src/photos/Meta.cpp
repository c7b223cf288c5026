#include "photos/Meta.h"

#include <stdio.h>
#include <string.h>

#include "foundation/File.h"
#include "foundation/memory.h"

Meta *makeMeta(void *owner, const uint8_t *bytes, int32_t length)
{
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

int getMetaSegment(const Meta *meta, int32_t offset, const uint8_t **start, int32_t *segmentLength)
{
  if (!meta) return SEG_BAD;
  return getJPEGSegment(meta->bytes, meta->length, offset, start, segmentLength);
}

int writeMetaFile(const Meta *meta, const char *path)
{
  if (!meta || !meta->bytes || !path) return -2;
  File *file = makeAtomicFile(meta->owner, path);
  if (!file) return -13;
  int rc = writeFileData(file, meta->bytes, (uint64_t)meta->length);
  if (rc == 0) rc = commitFile(file);
  freeFile(file);
  return rc;
}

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
