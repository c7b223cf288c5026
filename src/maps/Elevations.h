// Elevations: terrain heights from one-degree "hgt" cells (1201 x 1201
// big-endian signed 16-bit samples, rows north to south), looked up in the
// user's elevation folder and the program's own and interpolated bilinearly.
// Four cell files stay open and their slots are reused in turn. Cell files
// are opened as every reader of outside data opens (File): regular files
// only and never waiting, so that a pipe or a folder in a cell's place is
// passed over for the next folder rather than holding the lookup (which
// follows the mouse) for ever.
#pragma once
#include "foundation/folders.h"
#include "geodesy/LatLon.h"

const int ELEV_SAMPLES = 1201;
const long ELEV_FILE_BYTES = 1201L * 1201L * 2L;
const int ELEV_VOID = -32768;  // a sample the survey could not measure

struct File;

struct ElevationSlot {
  int lat0, lon0;  // south-west corner of the cell
  char path[PATH_SIZE];  // empty: slot not in use
  File *file;
};

struct Elevations {
  void *owner;
  char programFolder[PATH_SIZE];
  char userFolder[PATH_SIZE];
  int nextSlot;
  ElevationSlot slots[4];
};

Elevations *makeElevations(void *owner, const char *programFolder, const char *userFolder);
void freeElevations(Elevations *elevations);

// 0 with *metres set; 1001 no elevation there (no cell file, or a void
// sample; *metres 0); -2 off the globe or not a finite position; -22 a cell
// file of the wrong size; -14 a positioning or reading error.
int getElevationAt(Elevations *elevations, double latitude, double longitude, double *metres);
int getElevation(Elevations *elevations, LatLon position, double *metres);

// The cell's file name ("N47E008") and sheet folder ("L32") of the cell whose
// south-west corner is (lat0, lon0); buffers of at least 16 bytes.
void getElevationCellName(int lat0, int lon0, char *name, char *sheet);
