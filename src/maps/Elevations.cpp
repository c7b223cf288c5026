#include "maps/Elevations.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "foundation/File.h"
#include "foundation/folders.h"
#include "foundation/memory.h"
#include "foundation/switches.h"


Elevations *makeElevations(void *owner, const char *programFolder, const char *userFolder)
{
  Elevations *e = (Elevations *)allocRecord(sizeof(Elevations), "Could not malloc for Elevations");
  if (!e) return NULL;
  e->owner = owner;
  // A cut folder would be some other folder: a folder too long is not used.
  if (programFolder && strlen(programFolder) < sizeof e->programFolder) strcpy(e->programFolder, programFolder);
  if (userFolder && strlen(userFolder) < sizeof e->userFolder) strcpy(e->userFolder, userFolder);
  if (diag) printf("Elevations dir: %s\n", e->programFolder);
  return e;
}

void freeElevations(Elevations *e)
{
  if (!e) return;
  for (ElevationSlot &s : e->slots) freeFile(s.file);
  kqxfree(e);
}

void getElevationCellName(int lat0, int lon0, char *name, char *sheet)
{
  // Corners are -90..90 and -180..180, so the name always fits its 8 bytes.
  int alat = lat0 < 0 ? -lat0 : lat0, alon = lon0 < 0 ? -lon0 : lon0;
  snprintf(name, 16, "%c%02d%c%03d", lat0 < 0 ? 'S' : 'N', alat % 100, lon0 < 0 ? 'W' : 'E', alon % 1000);
  // The sheet of the world map that holds the cell's inside: the cell north of
  // the equator starting at 47 lies in band 47 div 4; the one south of it
  // starting at -1 (0 to 1 S) in band 0.
  int band = lat0 >= 0 ? lat0 / 4 : (-lat0 - 1) / 4;
  if (band > 25) band = 25;
  int zone = (180 + lon0) / 6 + 1;
  snprintf(sheet, 16, "%s%c%02d", lat0 < 0 ? "S" : "", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"[band], zone);
}

namespace {

// The cell's file from the first folder that holds it; NULL when none does.
// What is not a regular file there (a folder, a pipe, a device) is not the
// cell: its refusal is printed and the next folder is looked in.
File *openCell(const Elevations *e, int lat0, int lon0, char *path)
{
  char name[16], sheet[16];
  getElevationCellName(lat0, lon0, name, sheet);
  const char *folders[3] = {e->userFolder, e->programFolder, e->programFolder};
  const char *subs[3] = {sheet, sheet, "samples"};
  for (int i = 0; i < 3; i++) {
    if (!folders[i][0]) continue;
    char folder[PATH_SIZE], file[32];
    snprintf(file, sizeof file, "%s.%s", name, "hgt");
    // A cut path would name another file.
    if (joinpath(folder, sizeof folder, folders[i], subs[i]) || joinpath(path, PATH_SIZE, folder, file)) continue;
    File *f = makeFile(NULL, path, FILE_CODE_READ_EXISTING);
    if (f) return f;
  }
  return NULL;
}

// The two samples at the byte offset: 0, -1 when the position is refused,
// -2 when the four bytes cannot all be read.
int readPair(File *f, long offset, int *a, int *b)
{
  unsigned char p[4];
  uint64_t got = 0;
  int rc = readFileData(f, p, (int32_t)offset, 4, &got);
  if (rc == FILE_SEEK_FAILED) return -1;
  if (rc != 0 || got != 4) return -2;
  *a = (int16_t)((p[0] << 8) | p[1]);
  *b = (int16_t)((p[2] << 8) | p[3]);
  return 0;
}

}  // namespace

int getElevationAt(Elevations *e, double latitude, double longitude, double *metres)
{
  if (!e || !metres) return -2;
  if (!isfinite(latitude) || !isfinite(longitude)) return -2;
  double t = trunc(latitude);
  if (fabs(t) > 85.05112878 || fabs(trunc(longitude)) > 180) {
    printf("getElevation off-globe (tiled);\n");
    return -2;
  }
  // The cell is the one whose inside or south-west edges hold the position,
  // so that a whole negative degree takes the southern row of the cell to its
  // north instead of a row before the start of a file.
  int lat0 = (int)floor(latitude), lon0 = (int)floor(longitude);
  double fy = (latitude - lat0) * 1200, fx = (longitude - lon0) * 1200;
  if (lon0 == 180) {  // the antimeridian is the eastern edge of the last cell
    lon0 = 179;
    fx = 1200;
  }
  ElevationSlot *slot = NULL;
  for (ElevationSlot &s : e->slots)
    if (s.path[0] && s.lat0 == lat0 && s.lon0 == lon0) slot = &s;
  if (!slot) {
    char path[PATH_SIZE];
    File *f = openCell(e, lat0, lon0, path);
    if (!f) {
      *metres = 0;
      return 1001;
    }
    if (getFileSize(f) != (uint64_t)ELEV_FILE_BYTES) {
      freeFile(f);
      return -22;
    }
    slot = &e->slots[e->nextSlot];
    freeFile(slot->file);
    slot->file = f;
    slot->lat0 = lat0;
    slot->lon0 = lon0;
    kqxstrncpy(slot->path, path, sizeof slot->path);
    e->nextSlot = (e->nextSlot + 1) % 4;
  }
  int s = (int)fy, w = (int)fx;
  // Rounding can put a position on the far edge; it then takes the last
  // sample pair with a whole step, never a sample outside the row or file.
  if (s > 1199) s = 1199;
  if (w > 1199) w = 1199;
  fy -= s;
  fx -= w;
  int r = 1200 - s;
  long offset = 2L * (1201L * r + w);
  int S0, S1, N0, N1;
  int rc = readPair(slot->file, offset, &S0, &S1);
  if (rc) {
    printf("ElevFile seek/read error1: %d %d\n", rc == -1 ? -1 : 0, rc == -2 ? 0 : 4);
    printf("  s=%d w=%d off=%ld\n", s, w, offset);
    return -14;
  }
  rc = readPair(slot->file, offset - 2402, &N0, &N1);
  if (rc) {
    printf("ElevFile seek/read error2: %d %d\n", rc == -1 ? -1 : 0, rc == -2 ? 0 : 4);
    printf("  s=%d w=%d off=%ld uprow=%d\n", s, w, offset, -2402);
    return -14;
  }
  if (S0 == ELEV_VOID || S1 == ELEV_VOID || N0 == ELEV_VOID || N1 == ELEV_VOID) {
    *metres = 0;
    return 1001;
  }
  double west = S0 + (N0 - S0) * fy;
  double east = S1 + (N1 - S1) * fy;
  *metres = west + (east - west) * fx;
  return 0;
}

int getElevation(Elevations *e, LatLon position, double *metres)
{
  return getElevationAt(e, position.lat, position.lon, metres);
}
