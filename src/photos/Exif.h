// The program's own layer over libexif: one Exif block with the pixel size of
// the picture it describes and the byte order of its values. Values are read
// and written by MetaID (photos/Meta.h) as numbers or text; the bytes of the
// entries are decoded and encoded here, by format and byte order.
#pragma once
#include <stdint.h>

struct String;
struct File;
typedef struct _ExifData ExifData;

struct Exif {
  void *owner;
  ExifData *data;  // owned, released with the record
  int32_t width;   // picture width in pels
  int32_t height;
  uint8_t bigEndian;  // 1: Motorola byte order
  // A block read from a file keeps the file's TIFF block as it was (and its
  // entries as first read): a write adds or replaces only the entries that
  // changed and leaves every other byte, maker notes included, where it was.
  uint8_t *source;     // the TIFF block (behind "Exif\0\0"), allocator block, or NULL
  uint32_t sourceLength;
  ExifData *original;  // the source's entries as read, or NULL
};

Exif *makeExif(void *owner, int32_t width, int32_t height, const Exif *copyFrom);
Exif *makeExifFromFile(void *owner, const char *path, int32_t width, int32_t height);
// The same from the payload of an Exif APP1 segment ("Exif\0\0" and the TIFF block).
Exif *makeExifFromSegment(void *owner, const uint8_t *payload, uint32_t length, int32_t width, int32_t height);
// The block of a new picture made from the one from describes, of the new
// size: a block read from a file is kept whole (maker notes and all, with
// from's changes) and its pixel dimensions follow the new size; any other is
// made anew with from's values. NULL without memory.
Exif *makeExifCopy(void *owner, const Exif *from, int32_t width, int32_t height);
void freeExif(Exif *exif);

double getExifNumber(const Exif *exif, int id);
String *getExifText(const Exif *exif, int id);
double getExifValue(const Exif *exif, int id);
int setExifNumber(Exif *exif, int id, double x);
int setExifNumeric(Exif *exif, int id, double x);
int setExifText(Exif *exif, int id, const char *text);
int copyExifValues(Exif *target, const Exif *source);
int hasExifLatLon(const Exif *exif);
// A turned picture: the width and height and the pixel dimensions the block
// carries (where it carries them) follow the new size. 0 or -3.
int setExifPictureSize(Exif *exif, int32_t width, int32_t height);
void printExifValues(const Exif *exif);
// A block read from a file that had no Exif directory and has gained one
// (a tilt, a colour space) gets the entries the format requires of it, as a
// block made anew has them: the Exif and Flashpix versions, the component
// order, the colour space (uncalibrated where none was stated) and the pixel
// size. 0, or -3 without memory.
int completeExifDirectory(Exif *exif);

// The whole APP1 segment (FF E1, length, the serialised block) in a new
// buffer from kqxmalloc: 0, -2, -3 (no block could be made) or -4 (too long
// for one segment).
int writeExifMetaFile(const Exif *exif, File *file);
int makeExifSegment(const Exif *exif, uint8_t **bytes, uint32_t *length);

// Bytes stored behind a picture's end (a camera's preview) are addressed by
// offsets that count from the TIFF header. When a write moves them by delta
// relative to the header, the offsets of the serialised block that point into
// [from, to) follow: the strips and JPEG interchange format of IFD0 and IFD1,
// and the maker-note preview of the makes that store it there. The number
// of values moved; a block that cannot be followed is left as it is.
int moveExifTrailerOffsets(uint8_t *tiff, uint32_t length, uint32_t from, uint32_t to, int64_t delta);

// A number as an Exif rational: a numerator and a power-of-ten denominator
// that both fit 32 bits (signed numerator). 0, or -2 for NaN and magnitudes
// above 1,000,000,000.
int makeExifRational(double x, int32_t *numerator, uint32_t *denominator);
