/*
 * Builds and checks browse URLs for the web map site, opens them through the platform seam, and
 * turns platform download results into this program's codes and messages. MapSource pairs a Web
 * agent with a tile URL template. getMapSourceURL fills in the template. getMapSourceMapTile
 * downloads one tile into a named file in the folder set by setWebTransient, checks its format and
 * size, decodes it into a MapTile and deletes the file. setWebTransient must be called before any
 * tile fetch, or the fetch stops with -2.
 */
#include "maps/Web.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "foundation/File.h"
#include "foundation/String.h"
#include "foundation/Transient.h"
#include "foundation/filename.h"
#include "foundation/folders.h"
#include "foundation/memory.h"
#include "foundation/results.h"
#include "foundation/switches.h"
#include "geodesy/Position.h"
#include "imaging/Image.h"
#include "imaging/ImageCodec.h"
#include "maps/MapDisk.h"
#include "maps/MapTile.h"
#include "maps/OBMapFormat.h"

const char webMapHost[] = "maps.google.com";
const char webTileHost[] = "tile.openstreetmap.org";

Web *makeWeb(void *owner)
{
  Web *w = (Web *)allocRecord(sizeof(Web), "Could not malloc for Web");
  if (!w) return NULL;
  w->owner = owner;
  return w;
}

void freeWeb(Web *agent)
{
  kqxfree(agent);
}

int isWebConnected(Web *agent)
{
  if (!agent) return RESULT_BAD_ARGUMENT;
  return getPlatformWebConnected();
}

int formatWebMapURL(char *out, int size, LatLon p, int zoom, int mapType)
{
  if (!out || size <= 0) return -3;
  out[0] = 0;
  // A NaN or infinity, a latitude beyond ±90 or a longitude beyond ±360 is refused before any text
  // is made, leaving out empty.
  if (!isfinite(p.lat) || !isfinite(p.lon) || fabs(p.lat) > 90 || fabs(p.lon) > 360) return -3;
  // The position as decimal degrees with six decimals, its blank made ",".
  String *text = geography(p, GEO_DEG6);
  if (!text) return -3;
  char position[64];
  // The position text is copied into a local buffer, cut to 63 characters, so the String can be
  // freed at once.
  kqxstrncpy(position, text->text, sizeof position);
  freeString(text);
  char *blank = strchr(position, ' ');
  if (blank) *blank = ',';
  // The map type is checked after the position, so a bad position reports -3 even when the type is
  // also bad.
  if (mapType != 0 && mapType != 1) {
    printf("browseWebMap: unknown maptype [%d]\n", mapType);
    return -2;
  }
  int n = snprintf(out, (size_t)size, "https://%s/maps?ll=%s&t=%c&z=%d&q=loc:%s", webMapHost, position,
                   mapType == 0 ? 'k' : 'm', zoom, position);
  // A result at or past size means snprintf truncated, so out is emptied rather than left holding
  // part of a URL.
  if (n < 0 || n >= size) {
    out[0] = 0;
    return -3;
  }
  return 0;
}

int isWebMapURL(const char *url)
{
  if (!url) return 0;
  char prefix[80];
  snprintf(prefix, sizeof prefix, "https://%s/", webMapHost);
  if (strncmp(url, prefix, strlen(prefix)) != 0) return 0;
  // Every byte must be printable ASCII from 0x21 to 0x7E and outside the listed quote and bracket
  // characters; e.g. a single blank anywhere gives 0.
  for (const unsigned char *p = (const unsigned char *)url; *p; p++) {
    if (*p <= 0x20 || *p >= 0x7F) return 0;
    if (strchr("\"'<>\\^`{|}", *p)) return 0;
  }
  return 1;
}

int browseWebMap(Web *agent, LatLon position, int zoom, int mapType)
{
  // A NULL agent skips the online check and goes straight to building the URL.
  if (agent && !getPlatformWebConnected()) {
    printf("browseWebMap: Web unavailable\n");
    return -50;
  }
  char url[261];
  int rc = formatWebMapURL(url, sizeof url, position, zoom, mapType);
  if (rc) return rc;
  if (diag) printf("URL: %s\n", url);
  // The URL is checked after formatting, so only text that passed isWebMapURL ever reaches
  // openPlatformWebURL.
  if (!isWebMapURL(url)) {
    printf("browseWebMap: refused URL: %s\n", url);
    return -54;
  }
  rc = openPlatformWebURL(url);
  if (rc) {
    printf("browseWebMap: the browser could not be opened (rc=%d)\n", rc);
    return -54;
  }
  return 0;
}

int getWebFileResult(long hresult, const char **message)
{
  // Casting to uint32_t lets a negative long such as (long)(int32_t)0x800C0005u match its unsigned
  // case label; each listed code gets a fixed message and result.
  switch ((uint32_t)hresult) {
  case 0: *message = NULL; return 0;
  case 0x800C0002u:
  case 0x800C0004u: *message = "Invalid URL syntax"; return -51;
  case 0x800C0005u: *message = "Host not found"; return -52;
  case 0x800C0006u:
  case 0x800C0007u: *message = "Requested file not found"; return -53;
  case 0x800C0008u: *message = "Unexpected download failure"; return -55;
  case 0x800C000Cu:
  case 0x800C000Du: *message = "Invalid request or protocol"; return -51;
  default: break;
  }
  // Unlisted codes fall back on the sign: non-negative is success with no message, and negative is
  // the general download failure, -55.
  if (hresult >= 0) {  // any success code
    *message = NULL;
    return 0;
  }
  *message = "Unable to download requested data";
  return -55;
}

int getWebFile(Web *agent, const char *url, const char *path, String **message)
{
  if (message) *message = NULL;
  // message is cleared first, so a caller that passed a pointer sees NULL after every early
  // return.
  if (!agent || !url || !path || !message) return RESULT_BAD_ARGUMENT;
  long hr = downloadPlatformWebFile(url, path);
  const char *text;
  int rc = getWebFileResult(hr, &text);
  if (rc == 0) return 0;
  if (testMode) printf("URLDownloadToFile hres=0x%08x\n", (unsigned)hr);
  *message = makeStringc(text);
  return rc;
}

MapSource *makeMapSource(void *map)
{
  // The source owns its Web agent; freeMapSource frees the agent together with the name and the
  // template.
  Web *agent = makeWeb(map);
  if (!agent) return NULL;
  MapSource *s = (MapSource *)allocRecord(sizeof(MapSource), "Could not malloc for MapSource");
  if (!s) {
    freeWeb(agent);
    return NULL;
  }
  s->owner = map;
  s->agent = agent;
  s->name = makeStringc("MapSource Test map");
  s->urlTemplate = makeStringf("https://%s/{$z}/{$x}/{$y}.png", webTileHost);
  s->minZoom = 0;
  s->maxZoom = 20;
  // Both strings are checked once, after all members are set, so one cleanup call covers either
  // failure.
  if (!s->name || !s->urlTemplate) {
    printf("Could not malloc for MapSource\n");
    freeMapSource(s);
    return NULL;
  }
  return s;
}

void freeMapSource(MapSource *source)
{
  if (!source) return;
  freeString(source->name);
  freeString(source->urlTemplate);
  freeWeb(source->agent);
  kqxfree(source);
}

String *getMapSourceURL(const MapSource *source, int zoom, int x, int y)
{
  if (!source || !source->urlTemplate) return NULL;
  String *url = copyString(source->urlTemplate);
  // Sixteen bytes hold any int in decimal, sign included.
  char number[16];
  snprintf(number, sizeof number, "%d", zoom);
  url = changeString(url, "{$z}", number);
  snprintf(number, sizeof number, "%d", x);
  url = changeString(url, "{$x}", number);
  snprintf(number, sizeof number, "%d", y);
  url = changeString(url, "{$y}", number);
  return url;
}

namespace {

Transient *downloads = NULL;

// A tile is at most a few hundred kilobytes; anything far larger is no tile.
const uint32_t maxTileDownload = 16u << 20;

}  // namespace

void setWebTransient(Transient *transient)
{
  downloads = transient;
}

int getMapSourceMapTile(MapSource *source, MapTile **tile, int zoom, int x, int y)
{
  if (!tile) return RESULT_BAD_ARGUMENT;
  *tile = NULL;
  // Zoom is capped at 20 before 1 << zoom is formed, and x and y must lie in 0 .. 2^zoom - 1; e.g.
  // zoom 2 allows 0..3.
  if (!source || zoom < 0 || zoom > 20 || x < 0 || y < 0 || x >= (1 << zoom) || y >= (1 << zoom)) return RESULT_BAD_ARGUMENT;
  if (zoom < source->minZoom || zoom > source->maxZoom) {
    if (diag) printf("getMapSourceMapTile zoom is outside source bounds [%d]\n", zoom);
    return -2;
  }
  if (!source->urlTemplate || !source->urlTemplate->text[0]) {
    printf("getMapSourceMapTile URL is missing or empty\n");
    return -51;
  }
  // The download goes to the transient folder, never to the current folder.
  if (!downloads) {
    printf("getMapSourceMapTile has no transient folder\n");
    return -2;
  }
  // The name carries the tile, as in Temp_3-5-2, before addptidn and the "pic" extension complete
  // it; if either fails, nothing is downloaded.
  char name[PATH_SIZE];
  snprintf(name, sizeof name, "Temp_%d-%d-%d", zoom, x, y);
  if (addptidn(name, sizeof name) != 0) {
    printf("addptid could not add ext in gMSMT: %d\n", -1);
    return -2;
  }
  int rc = addext(name, "pic", sizeof name);
  if (rc < 0) {
    printf("addextn could not add ext in gMSMT: %d\n", rc);
    return -2;
  }
  if (source->wms) {
    printf("WMS mapsources cannot yet be used [NYI]\n");
    return -1;
  }
  String *path = newTransientName(downloads, name);
  String *url = getMapSourceURL(source, zoom, x, y);
  if (!path || !url) {
    freeString(path);
    freeString(url);
    return RESULT_NO_MEMORY;
  }
  String *message = NULL;
  rc = getWebFile(source->agent, url->text, path->text, &message);
  // A download message is printed and freed at once; rc keeps the download code.
  if (message) {
    printf("getMSMT getWebFile rc=%d: %s\n", rc, message->text);
    freeString(message);
  }
  if (rc == 0) {
    // The downloaded bytes must be a 256 x 256 JPEG or PNG before they
    // become a tile; nothing else of what a server sends is opened.
    unsigned char *bytes = NULL;
    uint32_t length = 0;
    uint32_t w = 0, h = 0;
    // The file is read whole, up to maxTileDownload bytes, and its header must give a known pack
    // type and a size before any decoding; otherwise rc becomes -40.
    rc = readMapFileWhole(path->text, maxTileDownload, &bytes, &length, NULL);
    if (rc == 0 && (getImagePackType(bytes, length) == 0 || getPackedPictureSize(bytes, length, &w, &h) != 0)) rc = -40;
    if (rc) {
      printf("getMapSourceMapTile download was not image rc=%d\n", rc);
      kqxfree(bytes);
    } else if (w != 256 || h != 256) {
      printf("getMapSourceMapTile bad tilesize (%dx%d)\n", (int)w, (int)h);
      kqxfree(bytes);
      rc = -29;
    } else {
      int irc;
      Image *image = makeImageFromPacked(NULL, &irc, bytes, length, NULL);  // takes the bytes
      if (!image) {
        printf("getMapSourceMapTile download was not image rc=%d\n", irc);
        // A decoder that fails without giving a code still yields a nonzero rc, -3.
        rc = irc ? irc : -3;
      } else if (image->width != 256 || image->height != 256) {
        printf("getMapSourceMapTile bad tilesize (%dx%d)\n", (int)image->width, (int)image->height);
        freeImage(image);
        rc = -29;
      } else if (!(*tile = makeMapTile(source, x, y, zoom, image))) {
        printf("getMapSourceMapTile could not make MapTile from image\n");
        freeImage(image);
        rc = -3;
      }
    }
  }
  // The downloaded file is deleted on every path that reached the download, success included.
  deletePlatformFile(path->text);
  freeString(path);
  freeString(url);
  return rc;
}
