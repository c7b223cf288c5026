// The bytes of a tile-folder map, apart from any file or lock: the packed tile
// file's index, the names of level folders and packed tile files, and the
// keys of "cache.conf". Everything here reads outside data, so every routine
// checks each number against the bytes it was given before using it.
#pragma once
#include <stdint.h>

// Read results of a packed tile file beyond those of the file system.
enum {
  OBMF_TOO_MANY_TILES = -22,  // the count N is above A*D
  OBMF_BAD_INDEX = -23,       // an entry outside the slot table, an end offset
                              // that decreases, points into the index or past
                              // the end, or a file shorter than its index
};

// Largest file the reader accepts, and the most tiles a map file can hold.
const uint32_t OBMF_MAX_BYTES = 999999999u;
const int OBMF_MAX_SLOTS = 256;

// Where one slot's bytes lie within the file as read (position 0: none).
struct OBMapSlotSpan {
  int position;
  int length;
};

// Tiles per file (1 to 256) to columns A and rows D per file: with
// k = floor(log2 n), A = 2^(k - k/2) and D = 2^(k/2). Returns 0, or -1 for a
// count outside 1 to 256 (A and D untouched).
int getOBMapShape(int tilesPerFile, int *A, int *D);

// Offset of the first tile byte: 2 + 6*A*D.
uint32_t getOBMapDataStart(int A, int D);

// Checks a whole packed tile file held in memory and fills spans[A*D] (slot
// (c, r) at c + r*A) from its index; a later entry for a slot replaces an
// earlier one. Returns 0, OBMF_TOO_MANY_TILES or OBMF_BAD_INDEX; on failure
// spans are all cleared and *why (when given) names the fault.
int readOBMapIndex(const unsigned char *bytes, uint32_t length, int A, int D, OBMapSlotSpan *spans,
                   const char **why);

// Writes the count and the A*D index entries (the first n from ends[], the
// rest zero) into out, which holds getOBMapDataStart(A, D) bytes.
// cols[k], rows[k] give entry k's slot, ends[k] its absolute end offset.
void writeOBMapIndex(unsigned char *out, int A, int D, int n, const unsigned char *cols,
                     const unsigned char *rows, const uint32_t *ends);

// Width and height announced by the header of a JPEG (its first frame
// marker) or PNG (IHDR) stream, without decoding it. Returns 0, or -40 when
// the bytes are neither or the header is cut short.
int getPackedPictureSize(const unsigned char *bytes, uint32_t length, uint32_t *width, uint32_t *height);

// A packed tile file name "fx_fy.obm" in its one canonical form: decimal
// numbers without sign or leading zeros (a lone 0 is fine), at most 9
// digits, and the extension in lower case. 1 with fx, fy set, else 0.
int parseOBMapFileName(const char *name, int *fx, int *fy);

// A level folder name: the stub (compared without regard to letter case)
// then a level 0 to 20 written canonically. Returns the level, or -1 when
// the name does not start with the stub, or -2 when the rest is not a level.
int parseOBMapLevelName(const char *name, const char *stub);

// The keys of "cache.conf" found as substrings of its text.
// "tiles_per_file=" then optional blanks, a decimal integer (sign allowed)
// 1 to 256, then the end of the text or a blank or line end. Returns 0 with
// the count, or -1005 when missing or invalid.
int readOBMapConfTiles(const char *text, int *tilesPerFile);
// "copyright=": the text up to the first CR, LF or the end. Returns its
// length (0 for none) and sets *start.
int readOBMapConfCopyright(const char *text, const char **start);

// The 41 bytes a new map's "cache.conf" gets.
extern const char newOBMapConf[];
