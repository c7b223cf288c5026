// GPX: one loaded GPX file and, for saving, the writer's output state.
//
// Reading (GPXread.cpp): the whole file is parsed with the program's XML
// parser and the tree kept for the life of the record; every usable
// top-level wpt, trk and rte becomes a mark through the application, with its
// source element remembered, so that an unchanged mark is written back
// character for character and a changed one can be reset from its element.
// A top-level mark the reader refuses is kept in the record (refused) and
// written back by every save of all marks, so saving over the same file never
// deletes what was not understood. A file whose root holds the empty element
// <orbelund:template/> and no mark is a template: its text before and after
// that tag is the head and tail of every saved file. GPX's own elements are
// known by their namespace under any prefix, the root's included, and the
// entities a file's DTD declares are expanded before it is read, within
// bounds (both in GPXtext.h).
//
// Writing (GPXwrite.cpp): the output goes into a 64 KB buffer and on to a
// temporary file beside the target through the project's atomic writer; only
// closeGPXfile after a save without any failure renames it over the target.
// Any failure leaves the old file whole. The file always declares UTF-8,
// whatever set the template's declaration names. A save over a file that was
// loaded keeps that file's metadata (unless the template has its own), its
// comments and its top-level extensions. What is written is GPX 1.1: the
// children of a mark written from its fields in GPX 1.1's order, and marks
// read from a GPX 1.0 file turned into GPX 1.1 (url and urlname into a link,
// a point's course and speed and GPX 1.0's foreign elements into its
// extensions, a prefix bound to GPX 1.0's namespace bound to GPX 1.1's),
// changed or not.
#pragma once
#include <stdint.h>

#include "foundation/folders.h"
#include "geodesy/LatLon.h"

struct AppBase;
struct Area;
struct File;
struct Properties;
struct Route;
struct Scale;
struct Sprite;
struct String;
struct Track;
struct Waypt;
struct XML;
struct XMLitem;

// Results of the reader and the writer.
enum {
  GPX_OK = 0,
  GPX_READ_WITH_ERRORS = 1010,   // some marks or points were left out
  GPX_BAD_ARGUMENT = -2,
  GPX_NO_MEMORY = -3,
  GPX_CANNOT_CREATE = -10,       // the output file cannot be created
  GPX_WRITE_FAILED = -15,        // a write, the flush, the close or the rename failed
  GPX_UNREADABLE = -1010,        // the file could not be read or is not well-formed
  GPX_NOT_GPX = -1011,           // the root element is not gpx
  GPX_BAD_AREA = -1012,          // an area without five corners or without extent
  GPX_BAD_POSITION = -1013,      // lat or lon missing, not a number or out of range
  GPX_SHORT_ROUTE = -1014,       // a route with fewer than two points
  GPX_EMPTY_TRACK = -1015,       // a track without a usable point
  GPX_NO_TEMPLATE_TAG = -1016,   // the template record has no template tag
  GPX_NOT_OPEN = -1017,          // no output file is open
  GPX_NEGATIVE_LENGTH = -1018,
  GPX_TEMPLATE_TARGET = -1019,   // saving over the template's own file is refused
  GPX_NOT_TEMPLATE = -1020,      // readGPXtemplate: the file is no template
  GPX_UNCHANGED = -1,            // reset: the mark is unchanged or has no source
};

// The writer's buffer: one write to the file per this many bytes.
enum { GPX_BUFFER_SIZE = 65536 };

struct GPX {
  AppBase *app;
  GPX *next;                // the application's list of loaded files
  String *fileName;
  uint32_t joined;          // the application's serial number handed out as it was read (its marks' are later)
  XML *xml;                 // owned; every mark's source element points into it
  XMLitem *templateTag;     // the template tag when the file is a template
  double south, west, north, east;  // bounds of the marks read (0 without any)
  double centreLat, centreLon;
  int32_t areas, images, routes, scales, tracks, waypoints;
  int32_t total;            // all but scales
  String *message;          // the result message of the last read
  XMLitem **refused;        // top-level marks the reader could not use
  int32_t refusedCount, refusedRoom;
  int32_t droppedPoints;    // track points left out for a bad position

  // Writer state.
  char outPath[PATH_SIZE];
  File *out;                // the atomic output, NULL when none is open
  int32_t depth;            // indentation depth
  int64_t bytesWritten;     // bytes handed to the writer (buffered or written)
  char *buffer;             // GPX_BUFFER_SIZE bytes while a file is open
  int32_t buffered;
  int32_t failed;           // the first failure since openGPXfile, 0 when none
  String *namespaces;       // xmlns declarations the template's root must add
  XMLitem *outRoot;         // the template's root element, once the head is written
  const XML *scopeDoc;      // the source document last copied from:
  int32_t scopeVersion10;   //   whether it is GPX 1.0,
  String *scopeUnbound;     //   its root's declarations the output's root lacks
};

GPX *makeGPX(AppBase *app);
// Frees the document, the file name, the message and the record; an output
// still open is discarded (the old file stays). NULL is ignored.
void freeGPX(GPX *gpx);
const char *getGPXsource(const GPX *gpx);
// The GPX record whose document holds item, or NULL.
GPX *getGPXofItem(const XMLitem *item);

// ---- Reading (GPXread.cpp) ----

// 0; GPX_READ_WITH_ERRORS; GPX_BAD_ARGUMENT; GPX_NO_MEMORY; GPX_UNREADABLE;
// GPX_NOT_GPX. Sets the message in every case but GPX_BAD_ARGUMENT.
int readGPXfile(GPX *gpx, const char *fileName);
// Reads a file as the GPX template, making no marks: 0 with the template tag
// set when the root holds <orbelund:template/> and no wpt, trk or rte;
// GPX_NOT_TEMPLATE otherwise; or readGPXfile's failures. Sets the message.
int readGPXtemplate(GPX *gpx, const char *fileName);
void readGPXproperties(XMLitem *firstChild, Properties *p);
// 0, or GPX_BAD_POSITION (missing, not a number, latitude outside -90..90,
// longitude outside -180..180), after printing why.
int getGPXlatlon(XMLitem *point, LatLon *out);
// 1 when a child of an extensions element is one whose value the reader takes
// into the fields and the writer writes from them (the program's own
// elements, the foreign colour) and its value could be read; 0 otherwise, so
// that saving a changed mark keeps what was not read as it stood.
int isGPXextensionRead(const XMLitem *element);
int processGPXtrack(AppBase *app, XMLitem *trk, Sprite **out);
int processGPXroute(AppBase *app, XMLitem *rte, Sprite **out);
int processGPXarea(AppBase *app, XMLitem *rte, Sprite **out);
int processGPXscale(AppBase *app, XMLitem *rte, Sprite **out);
// 0 when the mark was replaced by one read afresh from its source element;
// GPX_UNCHANGED when it is unchanged or has no source; else the reading's code.
int resetArea(Area *area);
int resetRoute(Route *route);
int resetScale(Scale *scale);
int resetTrack(Track *track);
int resetWaypt(Waypt *point);

// ---- Writing (GPXwrite.cpp) ----

// Opens a temporary output beside path: 0, GPX_CANNOT_CREATE, GPX_NO_MEMORY,
// or GPX_TEMPLATE_TARGET when path names the file the record was read from.
int openGPXfile(GPX *gpx, const char *path);
// Ends the output: after a save without failure, writes the buffer, flushes,
// closes and renames over the target (0, or GPX_WRITE_FAILED with the old file
// whole); after any failure discards the temporary file and answers the first
// failure. GPX_NOT_OPEN when nothing is open.
int closeGPXfile(GPX *gpx);
// Adds the prefix declarations of the root of the document that holds a
// mark's source to the output's root, where neither the template's root nor
// an earlier document declares the prefix. (A document that binds a prefix
// otherwise has it declared on each element copied from it; an element
// written afresh carries its source element's own declarations.)
int addGPXnamespaces(GPX *gpx, const GPX *templ, const XMLitem *source);
int writeGPXtemplate(GPX *gpx, GPX *templ, int head);
int writeGPXwaypt(GPX *gpx, Waypt *point);
int writeGPXtrack(GPX *gpx, Track *track);
int writeGPXroute(GPX *gpx, Route *route);
int writeGPXarea(GPX *gpx, Area *area);
int writeGPXscale(GPX *gpx, Scale *scale);
int writeGPXmark(GPX *gpx, Sprite *mark);  // by the mark's type
int writeGPXproperties(GPX *gpx, XMLitem *source, Properties *p);
int copyGPXelement(GPX *gpx, const XMLitem *item);
int writeGPXtext(GPX *gpx, const char *tag, const String *text);
int writeGPXrtept(GPX *gpx, LatLon p);
int writeGPXbytes(GPX *gpx, const char *bytes, int64_t length);
void writeGPXnewline(GPX *gpx);

// The whole save through the template: one mark, or (mark NULL) every
// top-level mark of the application grouped as waypoints, routes, scales,
// areas, images, tracks, followed in their groups by the elements the
// reader refused. The unsaved flags of the marks written are cleared only
// when the file was committed. 0 or the first failure.
int saveGPXfile(AppBase *app, GPX *templ, const char *path, Sprite *mark);
