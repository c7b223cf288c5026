/*
 * Holds one photograph as a Still: its decoded picture, its Exif and XMP blocks, the camera pose
 * and initial view read from them, and the projection its shape and content suggest.
 * initStillFromImage gives a new Still its picture once and takes ownership of the blocks handed
 * to it. It reads the pose, turns the picture upright and clears the changed flag. setStillNumber
 * brings each value into range and raises changed only when the value really differs; throughout,
 * NaN stands for unknown. The angles of view are computed on first request and cached in aovD,
 * aovX, aovY and dpp, where a dpp of 0 means not yet computed. holdStill and freeStill share the
 * refs count, so only the last release frees the record.
 */
#include "photos/Still.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "foundation/String.h"
#include "foundation/memory.h"
#include "foundation/switches.h"
#include "geodesy/GreatCircle.h"
#include "imaging/Image.h"
#include "imaging/ImageProcess.h"
#include "photos/Exif.h"
#include "photos/Meta.h"
#include "photos/XMP.h"

namespace {

void setNumbersUnknown(Still *s)
{
  // NaN marks every position, pose and initial-view value as unknown. checkStillData lets NaN
  // pass, and getStillNumber returns it as it is.
  s->latlon.lat = s->latlon.lon = NAN;
  s->elevation = s->bear = s->tilt = s->roll = s->beartrue = NAN;
  s->initBear = s->initTilt = s->initRoll = s->initPower = NAN;
}

bool hasPicture(const Still *s)
{
  return s && s->image && s->image->width > 0 && s->image->height > 0;
}

double limit(double v, double lo, double hi)
{
  // NaN passes through unchanged because both comparisons are false; callers test isnan first.
  return v < lo ? lo : v > hi ? hi : v;
}

// The bearing rule: one turn added to a negative value; what is still outside
// 0 .. <360 becomes 0.
double normaliseStillBearing(double v)
{
  // -30 becomes 330. -400 becomes -40 and then 0, and 370 becomes 0, not 10, because one turn is
  // only ever added, never subtracted.
  if (v < 0) v += 360;
  if (v < 0 || v >= 360) v = 0;
  return v;
}

bool sameNumber(double a, double b)
{
  // NaN never equals itself, so two unknowns count as the same; setting unknown over unknown
  // raises no change.
  return a == b || (isnan(a) && isnan(b));
}

// The projection a picture's shape and content suggest.
int inferStillProj(Still *still)
{
  // A known 35 mm focal length chooses the Exif lens. A picture about 2:1 or wider whose edges
  // wrap (IMAGESTAT_WRAPX at least 85) becomes cylindrical. If it is also no wider than 4:1 and
  // its rows read as poles (at least 80), it becomes spherical.
  int proj = PROJ_DEFAULT_LENS;
  if (!isnan(getExifValue(still->exif, MID_FOCAL35))) proj = PROJ_EXIF_LENS;
  int form = getStillForm(still);
  if (form >= 2 && form <= 4 && getImageStat(still->image, IMAGESTAT_WRAPX) >= 85) {
    proj = PROJ_CYLINDRICAL;
    if (form <= 3 && getImageStat(still->image, IMAGESTAT_POLES) >= 80) proj = PROJ_SPHERICAL;
  }
  if (testMode || proj == 0) printf("initStillFromImage getStillForm=%d, proj=%d\n", form, proj);
  return proj;
}

// Turns the picture upright as its Exif orientation asks (not for spheres).
void applyOrientation(Still *still)
{
  // A missing orientation is set to 1, upright.
  double o = getExifValue(still->exif, MID_ORIENTATION);
  if (isnan(o)) {
    setExifNumber(still->exif, MID_ORIENTATION, 1);
    o = 1;
  }
  if (isStillSphere(still)) {
    if (o != 1) printf("initStillFromImage orient=%g for spherical Still\n", o);
    return;
  }
  // Indexed by Exif orientation 1 to 8, with entry 0 unused: the turn in degrees and whether to
  // mirror across X. Orientation 1 needs nothing.
  static const struct {
    double rotation;
    int mirrorX;
  } turns[9] = {{0, 0}, {0, 0}, {0, 1}, {180, 0}, {180, 1}, {90, 1}, {90, 0}, {270, 1}, {270, 0}};
  // Values outside 2 to 8, and fractions, leave the picture as it is.
  if (!(o >= 2 && o <= 8) || o != trunc(o)) return;
  if (diag) printf("initStillFromImage orient=%g transform\n", o);
  int k = (int)o;
  Image *turned = transformImage(still->image, turns[k].rotation, turns[k].mirrorX, 0);
  // When the transform fails, the picture stays unturned and the orientation stays as read.
  if (!turned) return;
  printf("initStillFromImage orient=%g rot=%g mirx=%d miry=%d Image=%d,%d\n", o, turns[k].rotation, turns[k].mirrorX,
         0, (int)turned->width, (int)turned->height);
  // The segments are carried while the Meta still views the old picture's bytes; only after that
  // are the Meta and the old Image freed.
  carryStillSegments(still);
  freeMeta(still->meta);  // it viewed the old picture's bytes
  still->meta = NULL;
  freeImage(still->image);
  still->image = turned;
  // The new picture is upright, so the orientation returns to 1 and a later reading does not turn
  // it again. The block's pixel size follows the turned dimensions, which a 90 or 270 turn swaps.
  setExifNumber(still->exif, MID_ORIENTATION, 1);
  setExifPictureSize(still->exif, (int32_t)turned->width, (int32_t)turned->height);
}

void printLensText(const Still *still, int id, const char *format)
{
  String *s = getExifText(still->exif, id);
  if (s) printf(format, s->text);
  freeString(s);
}

// The camera pose and initial view of a panorama from its XMP, when the packet
// was not written by this program.
void takeXMPPose(Still *still)
{
  XMP *xmp = still->xmp;
  double version = getXMPToolkitVersion(xmp);
  if (testMode) {
    String *projection = getXMPText(xmp, MID_PROJECTION);
    String *viewer = getXMPText(xmp, MID_USE_PANO_VIEWER);
    printf("initStillFromImage XMP version: %g; equir=%d usepv=%d\n", version,
           projection && strcmp(projection->text, "equirectangular") == 0, viewer && strcmp(viewer->text, "True") == 0);
    freeString(projection);
    freeString(viewer);
  }
  // Only a packet with no toolkit version supplies the pose, and a bearing taken from it is marked
  // true (beartrue 1).
  if (isnan(version)) {
    double v = getXMPNumber(xmp, MID_BEARING);
    if (!isnan(v)) {
      still->bear = v;
      still->beartrue = 1;
    }
    v = getXMPNumber(xmp, MID_TILT);
    if (!isnan(v)) still->tilt = v;
    v = getXMPNumber(xmp, MID_ROLL);
    if (!isnan(v)) still->roll = v;
  }
  // Each initial-view angle is kept only when the matching pose angle is known; the power needs no
  // pose.
  double v = getXMPNumber(xmp, MID_INIT_BEARING);
  if (!isnan(still->bear) && !isnan(v)) still->initBear = v;
  v = getXMPNumber(xmp, MID_INIT_TILT);
  if (!isnan(still->tilt) && !isnan(v)) still->initTilt = v;
  v = getXMPNumber(xmp, MID_INIT_ROLL);
  if (!isnan(still->roll) && !isnan(v)) still->initRoll = v;
  v = getXMPNumber(xmp, MID_INIT_POWER);
  if (!isnan(v)) still->initPower = v;
  if (testMode) {
    printf("initStillFromImage spherical pose: bear=%g [T=%d] tilt=%g roll=%g\n", still->bear, still->beartrue == 1,
           still->tilt, still->roll);
    printf("               initviews: bear=%g tilt=%g roll=%g power=%g\n", still->initBear, still->initTilt,
           still->initRoll, still->initPower);
  }
}

}  // namespace

Still *makeStill(void *owner)
{
  Still *still = (Still *)allocRecord(sizeof(Still), "makeStill could not malloc for Still");
  if (!still) return NULL;
  still->owner = owner;
  // Every number starts unknown. The picture and blocks come later from initStillFromImage.
  setNumbersUnknown(still);
  return still;
}

Still *holdStill(Still *still)
{
  // Each hold adds a holder that needs its own freeStill before the record can go.
  if (still) still->refs++;
  return still;
}

void freeStill(Still *still)
{
  if (!still) return;
  // A held Still only loses a holder here; the call made when refs is 0 frees everything.
  if (still->refs > 0) {
    still->refs--;
    return;
  }
  // The Meta views the Image's bytes: it goes first.
  freeMeta(still->meta);
  freeImage(still->image);
  freeExif(still->exif);
  freeXMP(still->xmp);
  kqxfree(still->carried);
  kqxfree(still->trailer);
  kqxfree(still);
}

int getStillForm(const Still *still)
{
  // Forms: 0 means no picture, and 1 narrower than about 2:1. Form 2 is exactly 2:1 or one pel
  // short (8191 x 4096 gives 8192 == 8192). Form 3 is wider than 2:1 up to 4:1, and form 4 is
  // wider than 4:1. A height of 0 gives a = 0 and so form 1.
  if (!still || !still->image) return 0;
  const Image *image = still->image;
  double a = image->height ? (double)image->width / image->height : 0;
  if (a > 4) return 4;
  if (a > 2) return 3;
  if (a == 2 || (uint64_t)image->width + 1 == 2 * (uint64_t)image->height) return 2;
  return 1;
}

int initStillFromImage(Still *still, Image *image, Exif *exif, XMP *xmp)
{
  // Only the first call on a Still without a picture proceeds. The pointer checks keep a block the
  // Still already owns from being freed when the caller passes it back.
  if (!still || !image || still->image) {
    printf("initStillFromImage NULL still or image, or not first use\n");
    // What was handed over is freed, but never what the Still already owns.
    bool own = still != NULL;
    if (!own || still->image != image) freeImage(image);
    if (!own || still->exif != exif) freeExif(exif);
    if (!own || still->xmp != xmp) freeXMP(xmp);
    return -2;
  }
  // From here the Still owns all three blocks. The projection is inferred from the Exif as handed
  // in, before any block is made.
  still->image = image;
  still->exif = exif;
  still->xmp = xmp;
  still->proj = inferStillProj(still);
  if (!still->exif) {
    // Without a block, one is made at the picture's size. If that fails, the image and XMP are
    // dropped and still->image is NULL again, so the Still can be initialised anew.
    still->exif = makeExif(still->owner, (int32_t)image->width, (int32_t)image->height, NULL);
    if (!still->exif) {
      printf("initStillFromImage could not malloc for makeExif\n");
      freeImage(still->image);
      freeXMP(still->xmp);
      still->image = NULL;
      still->xmp = NULL;
      return -3;
    }
  }
  // A failure to set the software name is only reported under diag; it does not stop the reading.
  int rc = setExifText(still->exif, MID_SOFTWARE, ORB_SOFTWARE);
  if (rc && diag) printf("initStillFromImage getPanViewStill _SOFTWARE rc=%d\n", rc);

  still->latlon.lat = getExifValue(still->exif, MID_LATITUDE);
  still->latlon.lon = getExifValue(still->exif, MID_LONGITUDE);
  still->elevation = getExifValue(still->exif, MID_ALTITUDE);
  still->bear = getExifValue(still->exif, MID_BEARING);
  still->tilt = getExifValue(still->exif, MID_TILT);
  still->roll = getExifValue(still->exif, MID_ROLL);
  // Anything but exactly 1, NaN included, reads as 0.
  still->beartrue = getExifValue(still->exif, MID_BEARING_TRUE) == 1 ? 1 : 0;
  // A sphere's pose is taken as level: its tilt and roll become 0, whatever the Exif said.
  if (isStillSphere(still)) still->tilt = still->roll = 0;
  if (diag)
    printf("initStillFromImage Bear=%f True=%g Exif_sRGB=%d tilt=%g roll=%g\n", still->bear, still->beartrue,
           (int)getExifValue(still->exif, MID_COLOUR_SPACE), still->tilt, still->roll);
  still->initBear = still->initTilt = still->initRoll = still->initPower = NAN;

  // Orientation is applied after the pose is read and before the form is taken, since a 90 or 270
  // turn swaps width and height and so changes the form.
  applyOrientation(still);
  if (testMode) {
    printLensText(still, MID_LENS_MAKE, "initStillFromImage LensMake=%s\n");
    printLensText(still, MID_LENS_MODEL, "initStillFromImage LensModel=%s\n");
  }
  int form = getStillForm(still);
  // Only pictures of form 2 or 3 take their pose from the XMP.
  if ((form == 2 || form == 3) && still->xmp) takeXMPPose(still);
  if (diag) {
    rc = checkStillData(still);
    if (rc) printf("initStillFromImage checkStillData rc=%d\n", rc);
    int a = isStillProjDefaultLens(still), b = isStillProjExifLens(still), c = isStillSphere(still),
        d = isStillProjCylindrical(still);
    if (a + b + c + d != 1) printf("initStillFromImage invalid States %d%d%d%d\n", a, b, c, d);
  }
  // Reading does not count as a change, so the orientation and software name written above leave
  // changed at 0.
  still->changed = 0;
  return 0;
}

int checkStillData(const Still *s)
{
  // The first out-of-range value found is printed under diag, and the result is -5. NaN values are
  // unknown and pass every test.
  if (!s) return -2;
  const char *fault = NULL;
  char line[120];
  if (!isnan(s->bear) && !(s->bear >= 0 && s->bear < 360))
    snprintf(line, sizeof line, "Still->bear is out of bearing range: %g\n", s->bear), fault = line;
  else if (!isnan(s->beartrue) && s->beartrue != 0 && s->beartrue != 1)
    snprintf(line, sizeof line, "Still->beartrue is not 0 or 1: %g\n", s->beartrue), fault = line;
  else if (!isnan(s->tilt) && !(s->tilt >= -90 && s->tilt <= 90))
    snprintf(line, sizeof line, "Still->tilt is out of pitch range: %g\n", s->tilt), fault = line;
  else if (!isnan(s->roll) && !(s->roll >= -180 && s->roll <= 180))
    snprintf(line, sizeof line, "Still->roll is out of roll range: %g\n", s->roll), fault = line;
  else if (!isnan(s->latlon.lat) && !(s->latlon.lat >= -90 && s->latlon.lat <= 90))
    fault = "Still LatLon.lat is out of range\n";
  else if (!isnan(s->latlon.lon) && !(s->latlon.lon >= -180 && s->latlon.lon <= 180))
    fault = "Still LatLon.lon is out of range\n";
  else if (!isnan(s->elevation) && clampElevation(s->elevation) != s->elevation)
    fault = "Still elevation is out of range\n";
  if (!fault) return 0;
  if (diag) printf("%s", fault);
  return -5;
}

double getStillNumber(Still *still, int selector)
{
  if (!still) {
    if (diag) printf("getStillNumber still is NULL\n");
    return NAN;
  }
  if (!still->image) {
    if (diag) printf("getStillNumber image is NULL\n");
    return NAN;
  }
  // Half the width, rounded up: 8191 pels give F = 4096, so a sphere reports a full panorama of
  // 8192 by 4096 and no cropping.
  double F = (double)(((int64_t)still->image->width + 1) / 2);
  switch (selector) {
  case STILL_WIDTH: return getImageStat(still->image, IMAGESTAT_WIDTH);
  case STILL_HEIGHT: return getImageStat(still->image, IMAGESTAT_HEIGHT);
  case STILL_LATITUDE: return still->latlon.lat;
  case STILL_LONGITUDE: return still->latlon.lon;
  case STILL_ELEVATION: return still->elevation;
  case STILL_BEARING: return still->bear;
  case STILL_BEARING_TRUE: return still->beartrue;
  case STILL_TILT: return still->tilt;
  case STILL_ROLL: return still->roll;
  case STILL_INIT_BEARING: return still->initBear;
  case STILL_INIT_TILT: return still->initTilt;
  case STILL_INIT_ROLL: return still->initRoll;
  case STILL_INIT_POWER: return still->initPower;
  case STILL_FULL_PANO_X: return isStillSphere(still) ? 2 * F : NAN;
  case STILL_FULL_PANO_Y: return isStillSphere(still) ? F : NAN;
  case STILL_CROPPED_LEFT:
  case STILL_CROPPED_TOP: return isStillSphere(still) ? 0 : NAN;
  default: break;
  }
  // The angle selectors fill the cache first through getStillRAVs, whose result is not checked. A
  // cached 0 is returned as NaN.
  double d, x, y;
  getStillRAVs(still, &d, &x, &y);
  double v;
  switch (selector) {
  case STILL_AOV_X: v = still->aovX; break;
  case STILL_AOV_Y: v = still->aovY; break;
  case STILL_AOV_D: v = still->aovD; break;
  case STILL_DPP: v = still->dpp; break;
  default: return NAN;
  }
  return v == 0 ? NAN : v;
}

int setStillNumber(Still *still, int selector, double v)
{
  // Infinities are refused with -7. NaN is accepted and sets the value unknown.
  if (isinf(v)) return -7;
  double *field;
  switch (selector) {
  case STILL_LATITUDE:
    field = &still->latlon.lat;
    if (!isnan(v)) v = foldLatitude(v);
    break;
  case STILL_LONGITUDE:
    field = &still->latlon.lon;
    if (!isnan(v)) v = wrapLongitude(v);
    break;
  case STILL_ELEVATION:
    field = &still->elevation;
    if (!isnan(v)) v = clampElevation(v);
    break;
  case STILL_BEARING:
  case STILL_INIT_BEARING:
    field = selector == STILL_BEARING ? &still->bear : &still->initBear;
    if (!isnan(v)) v = normaliseStillBearing(v);
    break;
  case STILL_BEARING_TRUE:
    field = &still->beartrue;
    // Anything but 1, NaN included, is stored as 0, so this field is never unknown after a set.
    v = v == 1 ? 1 : 0;
    break;
  case STILL_TILT:
  case STILL_INIT_TILT:
    field = selector == STILL_TILT ? &still->tilt : &still->initTilt;
    // Values are clamped, not wrapped: a tilt of 100 is stored as 90.
    if (!isnan(v)) v = limit(v, -90, 90);
    break;
  case STILL_ROLL:
  case STILL_INIT_ROLL:
    field = selector == STILL_ROLL ? &still->roll : &still->initRoll;
    if (!isnan(v)) v = limit(v, -180, 180);
    break;
  case STILL_INIT_POWER:
    field = &still->initPower;
    if (!isnan(v)) v = limit(v, -2, 2);
    break;
  // Width, height, the panorama sizes and the angles of view cannot be set here.
  default: return -2;
  }
  // changed is raised only when the stored value really differs.
  if (!sameNumber(*field, v)) {
    *field = v;
    still->changed = 1;
  }
  return 0;
}

// The angles of view of the picture as the projection gives them: 1 for the
// default lens, 0 for the others, -1 for an unknown projection.
static int computeStillRAVs(Still *still, double *d, double *x, double *y)
{
  // Cylindrical: 4000 x 1000 gives x = 360 and y = 90. Spherical: y is h over half the width times
  // 180, capped at 180, so 6000 x 2000 gives 120.
  double w = still->image->width, h = still->image->height;
  switch (still->proj) {
  case PROJ_DEFAULT_LENS:
    *d = 54;
    splitDiagonalAOV(w, h, 54, x, y);
    return 1;
  case PROJ_CYLINDRICAL:
    *x = *d = 360;
    *y = h * 360 / w;
    return 0;
  case PROJ_SPHERICAL:
    *x = *d = 360;
    *y = h < w / 2 ? h / (w / 2) * 180 : 180;
    return 0;
  // The diagonal angle is split in proportion to the sides, not through their tangents. d = 60 on
  // a 4:3 picture gives r = 1.333, y = 60 / 1.667 = 36 and x = 48.
  case PROJ_EXIF_LENS: {
    *d = getAOVFromFocal35(getExifValue(still->exif, MID_FOCAL35));
    double r = w / h;
    *y = *d / sqrt(r * r + 1);
    *x = r * *y;
    return 0;
  }
  default:
    printf("getStillRAVs unexpected projection=%d\n", still->proj);
    return -1;
  }
}

int getStillRAVs(Still *still, double *diagonal, double *xangle, double *yangle)
{
  if (!hasPicture(still)) return -2;
  int rc = still->proj == PROJ_DEFAULT_LENS ? 1 : 0;
  // A dpp of 0 means nothing is cached, so the angles are computed and kept. Nothing here clears
  // dpp, so the cached values stand until it is set back to 0.
  if (still->dpp == 0) {
    double d, x, y;
    rc = computeStillRAVs(still, &d, &x, &y);
    if (rc < 0) return rc;
    still->aovD = d;
    still->aovX = x;
    still->aovY = y;
    double w = still->image->width, h = still->image->height;
    if (testMode) printf("getStillRAVs dppx=%g dppy=%g proj=%d\n", x / w, y / h, still->proj);
    // Degrees per pel, the mean of the two axes: 360 over 4000 and 90 over 1000 give 0.09.
    still->dpp = (y / h + x / w) / 2;
  } else if (still->proj < PROJ_DEFAULT_LENS || still->proj > PROJ_SPHERICAL) {
    return -1;
  }
  if (diagonal) *diagonal = still->aovD;
  if (xangle) *xangle = still->aovX;
  if (yangle) *yangle = still->aovY;
  return rc;
}

int getStillAOVs(Still *still, double *diagonal, double *xangle, double *yangle)
{
  if (!hasPicture(still)) return -2;
  double w = still->image->width, h = still->image->height;
  double d, x, y;
  int rc = 0;
  // Nothing is cached here. The lens angles come from a 35 mm focal length, with a fixed 42.46 for
  // the default lens. The result is 1 for the default lens, 0 for the others and -1 for an unknown
  // projection.
  switch (still->proj) {
  case PROJ_DEFAULT_LENS:
  case PROJ_EXIF_LENS: {
    double f = still->proj == PROJ_DEFAULT_LENS ? 42.46 : getExifValue(still->exif, MID_FOCAL35);
    d = getAOVFromFocal35(f);
    x = getXAOVFromFocal35(f, w / h);
    y = getYAOVFromFocal35(f, w / h);
    rc = still->proj == PROJ_DEFAULT_LENS ? 1 : 0;
    break;
  }
  case PROJ_CYLINDRICAL:
    d = x = 360;
    y = h * 360 / w;
    break;
  case PROJ_SPHERICAL:
    d = x = 360;
    y = h < w / 2 ? h / (w / 2) * 180 : 180;
    break;
  default:
    printf("getStillAOVs unexpected projection=%d\n", still->proj);
    return -1;
  }
  if (diagonal) *diagonal = d;
  if (xangle) *xangle = x;
  if (yangle) *yangle = y;
  return rc;
}

double getStillAspect(const Still *still)
{
  if (!still || !still->image) return 1;
  return getImageStat(still->image, IMAGESTAT_ASPECT);
}

double getStillFocal35(const Still *still)
{
  // Only the Exif lens projection has a focal length. Otherwise, or when the Exif holds none, the
  // result is 0.
  if (!still || still->proj != PROJ_EXIF_LENS) return 0;
  double f = getExifValue(still->exif, MID_FOCAL35);
  return isnan(f) ? 0 : f;
}

void getStillDiagonal(const Still *still, double *diagonal, double *width, double *height)
{
  double w = still && still->image ? still->image->width : 0;
  double h = still && still->image ? still->image->height : 0;
  // In pels: 3000 x 4000 gives a diagonal of 5000. Without a Still or a picture, all three are 0.
  if (diagonal) *diagonal = sqrt(w * w + h * h);
  if (width) *width = w;
  if (height) *height = h;
}

int getStillProjection(const Still *still)
{
  return still ? still->proj : 0;
}

int isStillChanged(const Still *still)
{
  // A Still with extra holders reports no change; only refs of 0 or less lets changed through.
  return still && still->refs <= 0 ? still->changed : 0;
}

void copyStillNumbers(Still *target, const Still *source)
{
  // Copies position, pose and initial views only. The target's projection, picture, blocks and
  // changed flag stay as they are.
  if (!target || !source) return;
  target->latlon = source->latlon;
  target->elevation = source->elevation;
  target->bear = source->bear;
  target->tilt = source->tilt;
  target->roll = source->roll;
  target->beartrue = source->beartrue;
  target->initBear = source->initBear;
  target->initTilt = source->initTilt;
  target->initRoll = source->initRoll;
  target->initPower = source->initPower;
}

int isStillProjDefaultLens(const Still *s) { return s && s->proj == PROJ_DEFAULT_LENS; }
int isStillProjExifLens(const Still *s) { return s && s->proj == PROJ_EXIF_LENS; }
int isStillProjCylindrical(const Still *s) { return s && s->proj == PROJ_CYLINDRICAL; }
int isStillProjSpherical(const Still *s) { return s && s->proj == PROJ_SPHERICAL; }

int isStillSphere(const Still *s)
{
  // The spherical projection alone is not enough; only forms 2 and 3 count, so a spherical picture
  // wider than 4:1 is not a sphere. Form 2 is a full sphere and form 3 a part one.
  int form = getStillForm(s);
  return s && s->proj == PROJ_SPHERICAL && (form == 2 || form == 3);
}

int isStillFullSphere(const Still *s)
{
  return s && s->proj == PROJ_SPHERICAL && getStillForm(s) == 2;
}

int isStillPartSphere(const Still *s)
{
  return s && s->proj == PROJ_SPHERICAL && getStillForm(s) == 3;
}

int isStillXWrap(const Still *s)
{
  // Cylindrical pictures wrap at any width; spherical ones only when isStillSphere holds.
  return s && (s->proj == PROJ_CYLINDRICAL || isStillSphere(s));
}
