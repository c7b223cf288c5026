// Web: the program's small gateway to the internet: is the machine online,
// open the web map site in the browser at a position, download a URL to a
// file. MapSource: a server of 256 x 256 tiles described by a URL template,
// made with every map (its fetch is not used by the application).
#pragma once
#include <stdint.h>

#include "geodesy/LatLon.h"

struct String;
struct MapTile;

struct Web {
  void *owner;
};

struct MapSource {
  void *owner;  // the TiledMap that made it
  String *name;
  Web *agent;
  String *urlTemplate;  // "{$z}", "{$x}" and "{$y}" stand for the tile
  unsigned char wms;    // a source of the WMS kind is refused
  int minZoom, maxZoom;
};

// The hosts the program talks to.
extern const char webMapHost[];   // the web map site opened in the browser
extern const char webTileHost[];  // the tile server of the web tile source

Web *makeWeb(void *owner);
void freeWeb(Web *agent);

// Nonzero when online; -2 for a NULL agent.
int isWebConnected(Web *agent);

// The browse URL for a position (decimal degrees), zoom and map type (0
// satellite "k", 1 map "m") into out: 0, -2 a map type other than 0 and 1 (out
// empty), -3 no position text (not a finite position, or no room).
int formatWebMapURL(char *out, int size, LatLon position, int zoom, int mapType);

// 1 when url is an https URL of the web map site made only of characters
// that a URL may hold unescaped (no blank, quote, control byte or 8-bit
// byte), so the shell is never handed a command, a path or another scheme.
int isWebMapURL(const char *url);

// Opens the web map site in the browser: 0; -50 offline; -3 no position text;
// -2 unknown map type; -54 the URL failed the check or the shell could not
// open it.
int browseWebMap(Web *agent, LatLon position, int zoom, int mapType);

// Message and code for the result of a download.
int getWebFileResult(long hresult, const char **message);
// Downloads url into path: 0, or a code with a message String for the caller
// to free; -2 (message none) for a missing argument.
int getWebFile(Web *agent, const char *url, const char *path, String **message);

MapSource *makeMapSource(void *map);
void freeMapSource(MapSource *source);
// The tile's URL from the template: a new String, or NULL.
String *getMapSourceURL(const MapSource *source, int zoom, int x, int y);

// The folder downloads go to: the program's transient folder, set once by
// whoever owns it. Without one nothing is downloaded.
struct Transient;
void setWebTransient(Transient *transient);

// Fetches one tile: 0 with a MapTile; -2 a bad argument or zoom; -51 no URL
// template; -1 a source of the WMS kind; a download code; -40 the bytes are
// not a JPEG or PNG; -29 a picture of another size than 256 x 256; -3 no
// memory. The downloaded file is deleted in every case.
int getMapSourceMapTile(MapSource *source, MapTile **tile, int zoom, int x, int y);

// Platform seam.
int getPlatformWebConnected(void);               // nonzero when online
int openPlatformWebURL(const char *url);         // 0, or the shell's failing result
long downloadPlatformWebFile(const char *url, const char *path);  // an HRESULT

#ifndef _WIN32
// The native stand-in: offline unless told otherwise; it opens nothing and
// records the last URL it was asked to open; downloads answer the HRESULT
// given (host not found by default).
void setWebStandIn(int online, long downloadResult);
// Bytes a successful download writes, and the path it last wrote to.
void setWebStandInDownload(const void *bytes, int length);
const char *getWebStandInDownloadPath(void);
const char *getWebStandInOpened(void);
#endif
