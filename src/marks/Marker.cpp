#include "marks/Marker.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include "foundation/File.h"
#include "foundation/Mutex.h"
#include "foundation/String.h"
#include "foundation/filename.h"
#include "foundation/memory.h"
#include "foundation/switches.h"
#include "foundation/widetext.h"
#include "imaging/Canvas.h"
#include "imaging/Image.h"
#include "imaging/ImageLoad.h"

// One icon in one colour, shared by every Marker of that name and colour.
struct MarkerPicture {
  MarkerPictures *cache;  // where it is listed
  MarkerPicture *chain;   // in its bucket
  uint32_t hash;
  int32_t refs;           // the Markers sharing it, counted under the cache's lock
  String *name;           // as asked for
  uint32_t folders;       // the Markers' stamp it was found under
  uint32_t asked;         // the colour asked for
  Marker *marker;         // its own Marker: found, coloured and lightened, then never changed
  CanvasStamp *stamp, *lightStamp;
};

// The shared pictures of one Markers record, found by name, colour and
// folders' stamp through buckets: a file whose marks each have a colour of
// their own makes as many pictures, and a walk of them all for each would
// grow with their square. A picture is listed while a Marker shares it, so a
// file of many colours gives its memory back when it is closed. The record
// lives on after its Markers while pictures are listed, so that a Marker let
// go later (or while the Markers are freed, on another thread) still finds
// the lock it leaves the list under.
struct MarkerPictures {
  Mutex *lock;      // "MarkerCache"; also guards the Markers' user folder and stamp
  int32_t holders;  // the Markers record and each listed picture
  MarkerPicture **buckets;
  size_t bucketCount, count;
};

namespace {

const size_t fewestBuckets = 64;

MarkerPictures *makePictures(void)
{
  MarkerPictures *c = (MarkerPictures *)kqxmalloc(sizeof(MarkerPictures));
  if (!c) return NULL;
  memset(c, 0, sizeof *c);
  c->holders = 1;
  c->lock = makeMutex(c, "MarkerCache");
  if (!c->lock) {
    kqxfree(c);
    return NULL;
  }
  return c;
}

void releasePictures(MarkerPictures *c)
{
  if (__atomic_sub_fetch(&c->holders, 1, __ATOMIC_ACQ_REL) > 0) return;
  freeMutex(c->lock);
  kqxfree(c->buckets);
  kqxfree(c);
}

// Spreads the listed pictures over count buckets, a power of two, or 0 once
// none is listed. False (nothing changed) when out of memory.
bool spreadPictures(MarkerPictures *c, size_t count)
{
  MarkerPicture **buckets = NULL;
  if (count) {
    buckets = (MarkerPicture **)kqxmalloc(count * sizeof *buckets);
    if (!buckets) return false;
    memset(buckets, 0, count * sizeof *buckets);
  }
  for (size_t i = 0; i < c->bucketCount; i++)
    for (MarkerPicture *p = c->buckets[i], *next; p; p = next) {
      next = p->chain;
      p->chain = buckets[p->hash & (count - 1)];
      buckets[p->hash & (count - 1)] = p;
    }
  kqxfree(c->buckets);
  c->buckets = buckets;
  c->bucketCount = count;
  return true;
}

// Room for one more picture: the buckets double when as many as they are
// hold pictures.
bool roomForPicture(MarkerPictures *c)
{
  return c->count < c->bucketCount || spreadPictures(c, c->bucketCount ? c->bucketCount * 2 : fewestBuckets);
}

void listPicture(MarkerPictures *c, MarkerPicture *p)
{
  MarkerPicture **head = &c->buckets[p->hash & (c->bucketCount - 1)];
  p->chain = *head;
  *head = p;
  c->count++;
  __atomic_add_fetch(&c->holders, 1, __ATOMIC_ACQ_REL);
}

// Takes the picture off its bucket; the buckets halve when a quarter full
// and go once empty. The caller then destroys it and releases the cache.
void unlistPicture(MarkerPictures *c, MarkerPicture *p)
{
  for (MarkerPicture **at = &c->buckets[p->hash & (c->bucketCount - 1)]; *at; at = &(*at)->chain)
    if (*at == p) {
      *at = p->chain;
      c->count--;
      break;
    }
  if (c->count == 0) spreadPictures(c, 0);
  else if (c->bucketCount > fewestBuckets && c->count * 4 < c->bucketCount) spreadPictures(c, c->bucketCount / 2);
}

void destroyPicture(MarkerPicture *picture)
{
  freeString(picture->name);
  freeMarker(picture->marker);
  freeCanvasStamp(picture->stamp);
  freeCanvasStamp(picture->lightStamp);
  kqxfree(picture);
}

// A Marker lets its picture go: the last one takes it off the list.
void releasePicture(MarkerPicture *picture)
{
  if (!picture) return;
  MarkerPictures *c = picture->cache;
  lockMutex(c->lock);
  bool last = --picture->refs == 0;
  if (last) unlistPicture(c, picture);
  unlockMutex(c->lock);
  if (!last) return;
  destroyPicture(picture);
  releasePictures(c);
}

}  // namespace

Markers *makeMarkers(AppBase *app, const char *programFolder, const char *userFolder)
{
  Markers *m = (Markers *)kqxmalloc(sizeof(Markers));
  if (!m) {
    printf("Could not malloc for Markers\n");
    return NULL;
  }
  memset(m, 0, sizeof *m);
  m->app = app;
  m->pictures = makePictures();
  if (!m->pictures) {
    printf("Could not malloc for Markers\n");
    kqxfree(m);
    return NULL;
  }
  kqxstrncpy(m->programFolder, programFolder ? programFolder : "", sizeof m->programFolder);
  if (diag) printf("Markers dir: %s\n", m->programFolder);
  if (userFolder && *userFolder) kqxstrncpy(m->userFolder, userFolder, sizeof m->userFolder);
  return m;
}

void freeMarkers(Markers *markers)
{
  if (!markers) return;
  releasePictures(markers->pictures);
  kqxfree(markers);
}

void setMarkersUserFolder(Markers *markers, const char *userFolder)
{
  if (!markers) return;
  lockMutex(markers->pictures->lock);
  kqxstrncpy(markers->userFolder, userFolder ? userFolder : "", sizeof markers->userFolder);
  __atomic_store_n(&markers->stamp, markers->stamp + 1, __ATOMIC_RELEASE);
  unlockMutex(markers->pictures->lock);
}

uint32_t getMarkersStamp(const Markers *markers)
{
  return markers ? __atomic_load_n(&markers->stamp, __ATOMIC_ACQUIRE) : 0;
}

// Windows gives these names (with any extension) to devices in every folder.
static bool isDeviceName(const char *part, size_t length)
{
  static const char *const devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
  size_t n = 0;
  while (n < length && part[n] != '.') n++;
  while (n > 0 && part[n - 1] == ' ') n--;  // "NUL .png" is NUL too
  char base[8];
  if (n == 0 || n >= sizeof base) return false;
  for (size_t i = 0; i < n; i++) base[i] = (char)toupper((unsigned char)part[i]);
  base[n] = 0;
  for (const char *d : devices)
    if (strcmp(base, d) == 0) return true;
  return n == 4 && (memcmp(base, "COM", 3) == 0 || memcmp(base, "LPT", 3) == 0) && base[3] >= '0' && base[3] <= '9';
}

// Icon names come from GPX files: a name may step into a sub-folder of a
// marker folder but never out of it, to another drive or to a device.
int checkMarkerName(const char *name)
{
  if (!name || !*name) return MARKER_NAME_REFUSED;
  if (name[0] == '\\' || name[0] == '/' || strchr(name, ':')) return MARKER_NAME_REFUSED;
  const char *part = name;
  for (;;) {
    size_t length = strcspn(part, "\\/");
    if (length == 0) return MARKER_NAME_REFUSED;
    bool dots = true;
    for (size_t i = 0; i < length; i++)
      if (part[i] != '.' && part[i] != ' ') dots = false;
    if (dots || isDeviceName(part, length)) return MARKER_NAME_REFUSED;
    if (!part[length]) return MARKER_NAME_OK;
    part += length + 1;
  }
}

// Whether an icon file is there. Opened as every reader of outside data
// opens, regular files only and never waiting: a pipe named like an icon
// would hold every look-up queued behind the pictures' lock, and a folder of
// that name is no icon, so the next folder is tried.
static bool canOpen(const char *path)
{
  File *f = makeFile(NULL, path, FILE_CODE_READ_EXISTING);
  freeFile(f);
  return f != NULL;
}

int getMarkerFolders(const Markers *markers, char folders[MARKER_FOLDERS][PATH_SIZE])
{
  if (!markers) return 0;
  int n = 0;
  lockMutex(markers->pictures->lock);
  if (markers->userFolder[0]) kqxstrncpy(folders[n++], markers->userFolder, PATH_SIZE);
  unlockMutex(markers->pictures->lock);
  // Without an icons folder (its path did not fit) there is no "samples" in
  // it either: joined to the empty path it would name one at the drive's root.
  if (markers->programFolder[0]) {
    kqxstrncpy(folders[n++], markers->programFolder, PATH_SIZE);
    if (joinpath(folders[n], PATH_SIZE, markers->programFolder, "samples") == 0) n++;
  }
  return n;
}

Marker *findMarker(Markers *markers, const char *name)
{
  if (!markers) return NULL;
  if (!name || !*name) return makeMarker(markers->app, NULL);
  char file[PATH_SIZE];
  if (makeFileNameFromText(name, file, sizeof file) != 0) {
    printf("Marker name too long or not a file name here: '%.40s'\n", name);
    return NULL;
  }
  if (checkMarkerName(file) != MARKER_NAME_OK) {
    printf("Marker name refused: '%s'\n", name);
    return NULL;
  }
  if (addext(file, "png", sizeof file) < 0) return NULL;
  char folders[MARKER_FOLDERS][PATH_SIZE];
  int count = getMarkerFolders(markers, folders);
  for (int i = 0; i < count; i++) {
    char path[PATH_SIZE];
    // A candidate that does not fit is skipped: a cut path could name
    // another file.
    if (joinpath(path, sizeof path, folders[i], file) != 0) {
      printf("Marker path too long, skipped: '%s' in '%s'\n", file, folders[i]);
      continue;
    }
    if (canOpen(path)) return makeMarker(markers->app, path);
  }
  return NULL;
}

static Marker *newMarker(AppBase *app)
{
  Marker *m = (Marker *)kqxmalloc(sizeof(Marker));
  if (!m) {
    printf("Could not malloc for waypoint Marker\n");
    return NULL;
  }
  memset(m, 0, sizeof *m);
  m->app = app;
  m->colour = MARKER_NO_COLOUR;
  return m;
}

Marker *makeMarker(AppBase *app, const char *path)
{
  Marker *m = newMarker(app);
  if (!m) return NULL;
  int rc;
  if (path) {
    rc = loadImageFromFile(&m->image, path, 0, NULL);
    if (rc == 0 && m->image) m->fileName = makeStringc(path);
    if (rc != 0 || !m->image || !m->fileName) {
      printf("Marker could not load Marker: '%s', rc=%d\n", path, rc);
      freeMarker(m);
      return NULL;
    }
  } else {
    rc = loadImageR(&m->image, "marker", NULL);
    if (rc != 0 || !m->image) {
      printf("Marker could not load default Marker, rc=%d\n", rc);
      freeMarker(m);
      return NULL;
    }
  }
  return m;
}

// A new Marker sharing the picture's images; under the pictures' lock.
static Marker *shareMarker(MarkerPicture *picture)
{
  const Marker *own = picture->marker;
  Marker *m = newMarker(own->app);
  if (!m) return NULL;
  if (own->fileName && !(m->fileName = copyString(own->fileName))) {
    kqxfree(m);
    return NULL;
  }
  m->image = own->image;
  m->baseImage = own->baseImage;
  m->lightImage = own->lightImage;
  m->colour = own->colour;
  m->baseColour = own->baseColour;
  picture->refs++;
  m->shared = picture;
  return m;
}

Marker *copyMarker(const Marker *marker)
{
  if (!marker) return NULL;
  if (marker->shared) {
    Mutex *lock = marker->shared->cache->lock;
    lockMutex(lock);
    Marker *m = shareMarker(marker->shared);
    unlockMutex(lock);
    return m;
  }
  Marker *m = newMarker(marker->app);
  if (!m) return NULL;
  bool ok = true;
  if (marker->fileName) ok = (m->fileName = copyString(marker->fileName)) != NULL;
  if (marker->image) ok = (m->image = copyImage(marker->image)) != NULL && ok;
  if (marker->baseImage) ok = (m->baseImage = copyImage(marker->baseImage)) != NULL && ok;
  m->colour = marker->colour;
  m->baseColour = marker->baseColour;
  if (!ok) {
    freeMarker(m);
    return NULL;
  }
  return m;
}

void freeMarker(Marker *marker)
{
  if (!marker) return;
  if (marker->shared) {
    freeString(marker->fileName);
    releasePicture(marker->shared);
    kqxfree(marker);
    return;
  }
  freeString(marker->fileName);
  freeImage(marker->image);
  freeImage(marker->baseImage);
  freeImage(marker->lightImage);
  kqxfree(marker);
}

static uint32_t pelColour(const unsigned char *p)
{
  return (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

uint32_t getMarkerColour(Marker *marker)
{
  if (!marker) return MARKER_NO_COLOUR;
  if (marker->colour != MARKER_NO_COLOUR) return marker->colour;
  const Image *im = marker->image;
  uint64_t pels = im && im->pels ? (uint64_t)im->width * im->height : 0;
  if (pels == 0) return marker->colour = 0xFFFFFF;
  int bestChroma = -1, bestBright = -1, darkest = 766;
  uint32_t best = 0, dark = 0;
  for (uint64_t i = 0; i < pels; i++) {
    const unsigned char *p = im->pels + i * 4;
    int r = p[1], g = p[2], b = p[3];
    int hi = r > g ? (r > b ? r : b) : (g > b ? g : b);
    int lo = r < g ? (r < b ? r : b) : (g < b ? g : b);
    int chroma = hi - lo;
    if (chroma > bestChroma || (chroma == bestChroma && hi > bestBright)) {
      bestChroma = chroma;
      bestBright = hi;
      best = pelColour(p);
    }
    if (r + g + b < darkest) {
      darkest = r + g + b;
      dark = pelColour(p);
    }
  }
  return marker->colour = bestChroma > 0 ? best : dark;
}

int getMarkerLuminance(uint32_t colour)
{
  int r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
  return (2126 * r + 7152 * g + 466 * b) / 10000;
}

// Gives a Marker that shares its pictures copies of its own; false (nothing
// changed) when out of memory.
static bool ownPictures(Marker *marker)
{
  if (!marker->shared) return true;
  Image *image = copyImage(marker->image);
  Image *base = marker->baseImage ? copyImage(marker->baseImage) : NULL;
  if (!image || (marker->baseImage && !base)) {
    freeImage(image);
    freeImage(base);
    return false;
  }
  marker->image = image;
  marker->baseImage = base;
  marker->lightImage = NULL;
  releasePicture(marker->shared);
  marker->shared = NULL;
  return true;
}

int setMarkerColour(Marker *marker, uint32_t colour)
{
  if (!marker || !marker->image) return -2;
  colour &= 0xFFFFFF;
  if (!ownPictures(marker)) {
    printf("setMarkerColour error trying to create copy image\n");
    return -3;
  }
  if (!marker->baseImage) {
    Image *base = copyImage(marker->image);
    if (!base) {
      printf("setMarkerColour error trying to create copy image\n");
      return -3;
    }
    marker->baseColour = getMarkerColour(marker);
    marker->baseImage = base;
  }
  Image *im = marker->image;
  const Image *base = marker->baseImage;
  dropImageCaches(im);
  freeImage(marker->lightImage);
  marker->lightImage = NULL;
  int c = getMarkerLuminance(marker->baseColour);
  int t[3] = {(int)(colour >> 16) & 0xFF, (int)(colour >> 8) & 0xFF, (int)colour & 0xFF};
  uint64_t pels = im->pels && base->pels && im->width == base->width && im->height == base->height
                      ? (uint64_t)im->width * im->height
                      : 0;
  for (uint64_t i = 0; i < pels; i++) {
    const unsigned char *s = base->pels + i * 4;
    unsigned char *d = im->pels + i * 4;
    int sum = s[1] + s[2] + s[3];
    if (sum == 765 || sum == 0 || s[0] == 0xFF) {
      memcpy(d + 1, s + 1, 3);
      continue;
    }
    int h = getMarkerLuminance(pelColour(s));
    for (int k = 0; k < 3; k++) {
      int v;
      if (h <= c)
        // With a black base colour (c = 0) only pels of luminance 0 land
        // here: they take the target colour itself.
        v = c > 0 ? t[k] * h / c : t[k];
      else
        v = ((h - c) * 255 + t[k] * (255 - h)) / (255 - c);
      d[1 + k] = (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  }
  marker->colour = colour;
  return 0;
}

const Image *getMarkerLightImage(Marker *marker)
{
  if (!marker || !marker->image) return NULL;
  if (marker->lightImage) return marker->lightImage;
  Image *light = copyImage(marker->image);
  if (!light) return NULL;
  uint64_t pels = light->pels ? (uint64_t)light->width * light->height : 0;
  for (uint64_t i = 0; i < pels; i++)
    for (int k = 1; k < 4; k++) {
      unsigned char *v = light->pels + i * 4 + k;
      *v = (unsigned char)(255 - (255 - *v) * 803 / 1000);
    }
  marker->lightImage = light;
  return light;
}

namespace {

uint32_t pictureHash(const char *name, uint32_t colour, uint32_t folders)
{
  uint32_t h = 2166136261u;  // FNV-1a
  for (const unsigned char *c = (const unsigned char *)name; *c; c++) h = (h ^ *c) * 16777619u;
  h = (h ^ colour) * 16777619u;
  return (h ^ folders) * 16777619u;
}

// A new picture of the icon in the colour, found in the folders of stamp:
// made whole while the lock is held, so that a thread that finds it finds
// it finished, and two asking at once load it once. NULL when the icon is
// not there or memory runs out.
MarkerPicture *makePicture(Markers *markers, const char *name, uint32_t colour, uint32_t stamp, uint32_t hash)
{
  Marker *own = findMarker(markers, name);
  if (!own) return NULL;
  MarkerPicture *p = (MarkerPicture *)kqxmalloc(sizeof(MarkerPicture));
  if (!p) {
    freeMarker(own);
    return NULL;
  }
  memset(p, 0, sizeof *p);
  p->cache = markers->pictures;
  p->hash = hash;
  p->folders = stamp;
  p->asked = colour;
  p->marker = own;
  p->name = makeStringc(name);
  bool ok = p->name != NULL;
  if (ok && colour != MARKER_NO_COLOUR && getMarkerColour(own) != colour) {
    int rc = setMarkerColour(own, colour);
    if (rc != 0) printf("getPropertiesMarker: setMarkerColour rc=%d\n", rc);
  }
  getMarkerColour(own);
  ok = ok && getMarkerLightImage(own) != NULL;
  if (ok) {
    p->stamp = makeCanvasStamp(own->image);
    p->lightStamp = makeCanvasStamp(own->lightImage);
  }
  if (!ok) {
    destroyPicture(p);
    return NULL;
  }
  return p;
}

}  // namespace

Marker *findSharedMarker(Markers *markers, const char *name, uint32_t colour)
{
  if (!markers || !name || !*name) return NULL;
  if (colour != MARKER_NO_COLOUR) colour &= 0xFFFFFF;
  MarkerPictures *c = markers->pictures;
  lockMutex(c->lock);
  // Read once: a picture is filed under the folders it was found in.
  uint32_t stamp = markers->stamp;
  uint32_t hash = pictureHash(name, colour, stamp);
  MarkerPicture *found = NULL;
  if (c->bucketCount)
    for (MarkerPicture *p = c->buckets[hash & (c->bucketCount - 1)]; p && !found; p = p->chain)
      if (p->hash == hash && p->folders == stamp && p->asked == colour && strcmp(p->name->text, name) == 0) found = p;
  if (!found) {
    found = roomForPicture(c) ? makePicture(markers, name, colour, stamp, hash) : NULL;
    if (!found) {
      unlockMutex(c->lock);
      return NULL;
    }
    listPicture(c, found);
  }
  Marker *m = shareMarker(found);
  // A new picture that no Marker could take leaves at once.
  MarkerPicture *unused = !m && found->refs == 0 ? found : NULL;
  if (unused) unlistPicture(c, unused);
  unlockMutex(c->lock);
  if (unused) {
    destroyPicture(unused);
    releasePictures(c);
  }
  return m;
}

const CanvasStamp *getMarkerStamp(const Marker *marker, int light)
{
  if (!marker || !marker->shared) return NULL;
  return light ? marker->shared->lightStamp : marker->shared->stamp;
}
