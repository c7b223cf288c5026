// The one walker over the marker segments of JPEG bytes: which kind of
// segment begins at an offset and how long it is. It reads bytes held in
// memory, or a file through a window that always holds a whole segment, so
// every reader of segments (Exif, XMP, ICC profiles, packed tiles, the Still
// writer) steps through a JPEG the same way and never past its end.
#pragma once
#include <stdint.h>

struct File;

// Segment kinds.
enum {
  SEG_BAD = -1,   // no segment can be read here
  SEG_SOI = 0,    // FF D8
  SEG_SOS = 1,    // FF DA; entropy-coded data follows
  SEG_EOI = 2,    // FF D9
  SEG_JFIF = 3,   // APP0 "JFIF"
  SEG_EXIF = 4,   // APP1 "Exif"
  SEG_XMP = 5,    // APP1 with the XMP namespace identifier
  SEG_ICC = 6,    // APP2 "ICC_PROFILE"
  SEG_RST = 7,    // FF D0 to FF D7
  SEG_OTHER = 8,  // any other marker with a length
};

// The XMP standard's namespace identifier of an APP1 segment, with its NUL.
#define XMP_APP1_ID "http://ns.adobe.com/xap/1.0/"
#define XMP_APP1_ID_LENGTH 29

// The kind of the segment at offset of `length` bytes. start receives the
// segment's first byte (its 0xFF) whenever that byte is 0xFF; segmentLength
// the 16-bit length field, or 0 for the kinds without one.
int getJPEGSegment(const uint8_t *bytes, int64_t length, int64_t offset, const uint8_t **start,
                   int32_t *segmentLength);

// Bytes a segment takes from its 0xFF: the length field + 2, or 2.
int32_t getJPEGSegmentSize(int kind, int32_t segmentLength);

// A walk over JPEG bytes in memory or over a file. For a file the window
// holds the bytes from the current segment on (at most one whole segment).
struct JPEGWalk {
  File *file;             // read from, or NULL
  const uint8_t *bytes;   // or these bytes
  uint64_t length;        // of the bytes or the file
  uint8_t *window;        // allocator block for the file's window
};

// Starts a walk; the file stays the caller's. 0, or -3 without memory.
int startJPEGWalk(JPEGWalk *walk, File *file, const uint8_t *bytes, uint64_t length);
void endJPEGWalk(JPEGWalk *walk);
// The segment at offset, as getJPEGSegment; *start stays valid until the next call.
int getJPEGWalkSegment(JPEGWalk *walk, uint64_t offset, const uint8_t **start, int32_t *segmentLength);

// True for the kinds that may stand between the start of the image and its
// first scan (application segments, tables, frames, comments): a reader of
// metadata walks all of them, as the writer copies them, since a segment of
// another kind in front (a comment, a table) does not end the picture's
// metadata. The walk ends at a start of scan, an end of image or bytes that
// break.
bool isJPEGHeaderSegment(int kind);
