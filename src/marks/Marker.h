// Marker images and the folders they are found in. A waypoint that names an
// icon is drawn with the picture of that name from the user's marker folder
// or the program's "icons" folder; a point without one may be drawn with the
// default marker, a resource of the program. Markers are recoloured to the
// mark's colour by a rule that keeps the picture's shading.
#pragma once
#include <stdint.h>

#include "foundation/folders.h"

struct AppBase;
struct CanvasStamp;
struct Image;
struct MarkerPicture;
struct MarkerPictures;
struct String;

struct Markers {
  AppBase *app;
  char programFolder[PATH_SIZE];  // the program folder, '\' and "icons"
  // The setting [AppBase] "Icons"; empty when unset. It and the stamp are
  // changed and read under the pictures' lock: look-ups run on several
  // threads.
  char userFolder[PATH_SIZE];
  uint32_t stamp;                 // changes whenever a folder changes (getMarkersStamp)
  // The icons the marks use, loaded and coloured once for every mark that
  // names them in that colour (findSharedMarker), so that five thousand
  // waypoints with two icons decode two pictures. A picture leaves with the
  // last Marker that shares it.
  MarkerPictures *pictures;
};

struct Marker {
  AppBase *app;
  String *fileName;       // NULL for the default marker
  Image *image;           // the current (possibly recoloured) picture
  uint32_t colour;        // 0x00RRGGBB, MARKER_NO_COLOUR until first asked for
  Image *baseImage;       // the picture as loaded, kept from the first recolouring
  uint32_t baseColour;
  Image *lightImage;      // the current picture lightened (inactive marks), made on demand
  // Not NULL: the three pictures belong to this shared picture and are never
  // changed through this Marker; a recolouring first takes copies of its own.
  MarkerPicture *shared;
};

const uint32_t MARKER_NO_COLOUR = 0xFFFFFFFFu;

// Results of findMarker's name check.
enum {
  MARKER_NAME_OK = 0,
  MARKER_NAME_REFUSED = -2,  // absolute, a drive, ':' , "..", a device name, or empty part
};

Markers *makeMarkers(AppBase *app, const char *programFolder, const char *userFolder);
// Frees the record; the pictures still shared by Markers live on until their
// last Marker is freed (on any thread).
void freeMarkers(Markers *markers);
// Replaces the user folder (NULL or "" for none) and changes the stamp, so
// that icons missed before are looked for again.
void setMarkersUserFolder(Markers *markers, const char *userFolder);
// The folders' stamp, read once before a look-up: a miss noted under it is
// looked for again once a folder has changed.
uint32_t getMarkersStamp(const Markers *markers);

// The folders findMarker looks in, in this order: the user folder, the icons
// folder and its "samples" folder, each only when there is one (an icons
// folder whose path did not fit is empty: neither it nor a "samples" in it is
// looked in). Their number, at most MARKER_FOLDERS.
enum { MARKER_FOLDERS = 3 };
int getMarkerFolders(const Markers *markers, char folders[MARKER_FOLDERS][PATH_SIZE]);

// A new Marker of the icon name (".png" added when its file-name part has no
// '.'), from the user folder, the program folder or its "samples" folder;
// the default marker for a NULL or empty name; NULL when not found or the
// name is refused. The name is the program's text (as GPX files and the
// properties box hold it); its file is named in the system's code page, and
// a name with a character the code page lacks is refused.
Marker *findMarker(Markers *markers, const char *name);
// What findMarker finds, coloured as getPropertiesMarker colours it (colour
// 0x00RRGGBB, or MARKER_NO_COLOUR for the picture's own), with its lightened
// picture made: a Marker of its own that shares its pictures with every other
// Marker of the same name and colour. Safe to call from several threads at
// once. NULL as findMarker, and for the default marker (a NULL or empty name).
Marker *findSharedMarker(Markers *markers, const char *name, uint32_t colour);
// The shared picture's stamps for drawing its picture (light: its lightened
// one) many times over; NULL for a Marker of its own.
const CanvasStamp *getMarkerStamp(const Marker *marker, int light);
// 0, or MARKER_NAME_REFUSED for a name that could leave the marker folders.
int checkMarkerName(const char *name);

Marker *makeMarker(AppBase *app, const char *path);
Marker *copyMarker(const Marker *marker);
void freeMarker(Marker *marker);
uint32_t getMarkerColour(Marker *marker);
// 0, or -3 when the base copy cannot be made (nothing changed).
int setMarkerColour(Marker *marker, uint32_t colour);
// The current picture with every pel lightened for an inactive mark; kept in
// the Marker until the picture changes; NULL when it cannot be made.
const Image *getMarkerLightImage(Marker *marker);
// The luminance rule of the recolouring: (2126 R + 7152 G + 466 B)/10000.
int getMarkerLuminance(uint32_t colour);
