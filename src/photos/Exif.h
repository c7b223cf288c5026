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
};

Exif *makeExif(void *owner, int32_t width, int32_t height, const Exif *copyFrom);
Exif *makeExifFromFile(void *owner, const char *path, int32_t width, int32_t height);
void freeExif(Exif *exif);

double getExifNumber(const Exif *exif, int id);
String *getExifText(const Exif *exif, int id);
double getExifValue(const Exif *exif, int id);
int setExifNumber(Exif *exif, int id, double x);
int setExifNumeric(Exif *exif, int id, double x);
int setExifText(Exif *exif, int id, const char *text);
int copyExifValues(Exif *target, const Exif *source);
int hasExifLatLon(const Exif *exif);
void printExifValues(const Exif *exif);

// The whole APP1 segment (FF E1, length, the serialised block) in a new
// buffer from kqxmalloc: 0, -2, -3 (no block could be made) or -4 (too long
// for one segment).
int writeExifMetaFile(const Exif *exif, File *file);
int makeExifSegment(const Exif *exif, uint8_t **bytes, uint32_t *length);

// A number as an Exif rational: a numerator and a power-of-ten denominator
// that both fit 32 bits (signed numerator). 0, or -2 for NaN and magnitudes
// above 1,000,000,000.
int makeExifRational(double x, int32_t *numerator, uint32_t *denominator);
