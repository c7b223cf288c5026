// Still: a photograph or panorama with its Exif record, optional XMP packet
// and JPEG segment view, its projection, the camera's position and pose, and
// the initial view a panorama viewer should open it in. Numbers without a
// value are NaN. Reference-counted: holdStill adds a holder, freeStill drops one.
#pragma once
#include <stdint.h>

#include "geodesy/LatLon.h"
#include "photos/ViewGeometry.h"

struct Image;
struct Meta;
struct Exif;
struct XMP;

// Projections.
enum {
  PROJ_DEFAULT_LENS = 1,  // rectilinear, the default lens
  PROJ_EXIF_LENS = 2,     // rectilinear, the lens of the Exif 35 mm focal length
  PROJ_CYLINDRICAL = 3,   // wraps horizontally
  PROJ_SPHERICAL = 4,     // equirectangular
};

// Selectors of getStillNumber and setStillNumber.
enum {
  STILL_WIDTH = 0,
  STILL_HEIGHT = 1,
  STILL_LATITUDE = 2,
  STILL_LONGITUDE = 3,
  STILL_ELEVATION = 4,
  STILL_AOV_X = 5,
  STILL_AOV_Y = 6,
  STILL_AOV_D = 7,
  STILL_DPP = 8,
  STILL_BEARING = 9,
  STILL_BEARING_TRUE = 10,
  STILL_TILT = 11,
  STILL_ROLL = 12,
  STILL_INIT_BEARING = 13,
  STILL_INIT_TILT = 14,
  STILL_INIT_ROLL = 15,
  STILL_INIT_POWER = 16,
  STILL_FULL_PANO_X = 17,
  STILL_FULL_PANO_Y = 18,
  STILL_CROPPED_LEFT = 19,
  STILL_CROPPED_TOP = 20,
};

struct Still {
  void *owner;
  int32_t refs;  // extra holders; 0 means one
  int32_t proj;  // 0 until initialised
  uint8_t changed;
  Image *image;  // owned
  Meta *meta;    // view over the image's packed JPEG bytes; owned; NULL until a write needs it
  Exif *exif;    // owned; present after initialisation
  XMP *xmp;      // owned or NULL
  // Segments of the picture's source bytes that a re-encoded picture would
  // lose (ICC profile, IPTC, comments), written after our Exif and XMP while
  // the picture's bytes lack them; allocator block or NULL.
  uint8_t *carried;
  int32_t carriedLength;
  // The bytes behind the old picture's end (a camera's preview, a second
  // picture, an AFCP trailer), written behind the new picture's end; where
  // they began in the old bytes, and where the TIFF header of the Exif block
  // the record was read from stood there (-1 for none): offsets into them
  // move with them. Allocator block or NULL.
  uint8_t *trailer;
  int32_t trailerLength;
  int32_t trailerAt;
  int32_t trailerTiffAt;
  double dpp;    // degrees per pel; 0 until getStillRAVs
  double aovX, aovY, aovD;
  LatLon latlon;
  double elevation;
  double bear;
  double tilt;
  double roll;
  double beartrue;
  double initBear, initTilt, initRoll;
  double initPower;
};

Still *makeStill(void *owner);
Still *holdStill(Still *still);
void freeStill(Still *still);
int initStillFromImage(Still *still, Image *image, Exif *exif, XMP *xmp);
double getStillNumber(Still *still, int selector);
int setStillNumber(Still *still, int selector, double value);
int checkStillData(const Still *still);
int getStillRAVs(Still *still, double *diagonal, double *xangle, double *yangle);
int getStillAOVs(Still *still, double *diagonal, double *xangle, double *yangle);
int getStillForm(const Still *still);

double getStillAspect(const Still *still);
double getStillFocal35(const Still *still);
void getStillDiagonal(const Still *still, double *diagonal, double *width, double *height);
int getStillProjection(const Still *still);
int isStillChanged(const Still *still);
void copyStillNumbers(Still *target, const Still *source);

int isStillProjDefaultLens(const Still *still);
int isStillProjExifLens(const Still *still);
int isStillProjCylindrical(const Still *still);
int isStillProjSpherical(const Still *still);
int isStillSphere(const Still *still);
int isStillFullSphere(const Still *still);
int isStillPartSphere(const Still *still);
int isStillXWrap(const Still *still);

// Keeps the ICC, IPTC and comment segments of the picture's packed JPEG bytes,
// and the bytes behind its end, before the picture is replaced by a turned
// one; 0 or -3.
int carryStillSegments(Still *still);

// Writing a Still as a JPEG file.
int writeStillFile(Still *still, const char *path);
int updateStillExif(Still *still);
int updateStillXMP(Still *still, const char *name);
// Why a write failed, in words for the user, for the failures a message
// with the code alone would not explain (metadata too long for one segment,
// -4); NULL for the others.
const char *getStillWriteFault(int rc);

// Operations the application does not call.
int loadStillFromFile(Still *still, const char *path, int useSRGB, double *progress);
int sizeStill(Still *still, int32_t width, int32_t height, Still **out, double *progress);
int transformStill(Still *still, double rotation, int mirrorX, int mirrorY);
int updateSDFS(Still *still, const Stance *stance);
int unyawStill(Still *still, double *yaw, Still **out);
int fillStillSphere(Still *still, double latitude, Still **out);
int getStillXYAngles(Still *still, int32_t x, int32_t y, double *azimuth, double *elevation);
