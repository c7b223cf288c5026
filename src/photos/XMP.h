// XMP photo-sphere metadata: the GPano properties of a panorama, read from the
// XMP APP1 segment of a JPEG file or from packet text, kept as a parsed XML
// tree; and the packet text this program writes for a spherical picture.
#pragma once
#include <stdint.h>

struct File;
struct String;
struct XML;
struct XMLitem;

struct XMP {
  void *owner;
  XML *xml;               // the parsed packet with its source text; owned
  XMLitem *xmpmeta;       // "x:xmpmeta", or NULL
  XMLitem *description;   // the first "rdf:Description" declaring GPano, or NULL
};

// The product's name and version as the packets and Exif blocks carry them.
#define ORB_SOFTWARE "Orbelund 2.47"

XMP *readXMPFromFile(void *owner, const char *path);
XMP *makeXMPFromString(void *owner, String *packet, const char *name);
void freeXMP(XMP *xmp);
double getXMPNumber(const XMP *xmp, int id);
String *getXMPText(const XMP *xmp, int id);
double getXMPToolkitVersion(const XMP *xmp);
int writeXMPMetaFile(const XMP *xmp, File *file);
// The whole APP1 segment in a new buffer from kqxmalloc: 0, -2, -3 or -4 (too
// long for one segment).
int makeXMPSegment(const XMP *xmp, uint8_t **bytes, uint32_t *length);
void printXMPValues(const XMP *xmp);

// The packet text of a spherical picture of w x h pels with the camera pose;
// the initial-view block only when all four of its numbers are known (the
// power converted to a dolly). NaN pose values must be replaced by the caller.
String *makeXMPSphereText(void *owner, int32_t w, int32_t h, double bearing, double tilt, double roll,
                          double initBearing, double initTilt, double initRoll, double initPower);

// The packet with the properties of a source packet that are not ours (its
// descriptions without the photo-sphere properties and the creator tool, and
// the namespaces it declares on its outer elements) placed beside our own
// description. Takes the packet over; NULL without memory.
String *keepXMPProperties(const XMP *source, String *packet);
