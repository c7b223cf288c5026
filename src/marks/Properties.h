// Properties: the descriptive part of a mark (name, description, link,
// colour, icon, position, where in a GPX file it came from, and the values of
// the program's GPX extension elements). Every mark but the Background and a
// track segment owns one.
#pragma once
#include <stdint.h>

struct Sprite;
struct String;
struct Marker;
struct Image;
struct XMLitem;

// Bounds of the numbers that files and dialogs give (enforced where they are
// stored or used: products are formed in 64 bits within them).
enum {
  ASPECT_MIN = 1,
  ASPECT_MAX = 65535,
  SCALE_TARGET_MIN = 0,
  SCALE_TARGET_MAX = 50,
  SCALE_TARGET_DEFAULT = 15,
  SCALE_OFFSET_MAX = 1000000,  // scale bar offsets lie in -SCALE_OFFSET_MAX..SCALE_OFFSET_MAX pels
};

struct Properties {
  Sprite *owner;
  XMLitem *source;          // the GPX element the mark was read from; NULL when made here
  XMLitem *linkElement;     // the link element of source whose href was taken
  unsigned char changed;    // changed since loaded (or made)
  unsigned char unsaved;    // changes not yet saved to a GPX file
  String *name;
  String *desc;             // also the caption of an image mark
  String *type;
  String *time;             // GPX time text as read
  String *linkText;
  String *linkHref;
  uint32_t colour;          // 0xTTRRGGBB, MARK_DEFAULT_COLOUR for the type's default
  String *iconName;         // marker name (waypoints)
  Marker *marker;           // the icon's Marker, loaded on first use, owned here
  double timeSeconds;       // seconds since 1 January of year 1
  double lat, lon, ele;     // NaN when unknown
  double heading;           // degrees 0..360, NaN when unknown
  unsigned char photo;
  unsigned char video;      // a track leg drawn red
  unsigned char routeArea;  // the GPX rte is an Area or Image
  unsigned char routeItem;
  unsigned char fixedAspect;
  int32_t aspectX, aspectY; // used only when both lie in ASPECT_MIN..ASPECT_MAX
  Image *picture;           // an image mark's picture, owned here
  int32_t effect;           // 0 automatic, 1 colour, 2 graphic, 3 inverted graphic, 4 none
  unsigned char noBorder;
  unsigned char noCaption;
  unsigned char isScale;
  int32_t offsetX, offsetY; // scale bar offsets in pels
  int32_t target;           // scale bar target width, per cent of the view width
  // A look-up of iconName that found nothing is not repeated on every draw:
  // the name looked for and the folders' stamp at that time are kept, and the
  // next look-up happens only when either differs.
  String *missedIcon;
  uint32_t missedStamp;
};

Properties *makeProperties(Sprite *owner);
// A deep copy (Strings, marker and picture copied; owner, source and link
// element shared); NULL for NULL or when any copy fails, with nothing left.
Properties *copyProperties(const Properties *p);
void freeProperties(Properties *p);
// The icon's Marker in the mark's colour, or NULL (no icon, or not found).
Marker *getPropertiesMarker(Properties *p);

// Sets both change flags (changed and unsaved); NULL ignored.
void setPropertiesChanged(Properties *p);
// 1 when fixedAspect is set and both aspect terms lie in their bounds.
int hasPropertiesAspect(const Properties *p);
// The scale target clamped to SCALE_TARGET_MIN..SCALE_TARGET_MAX.
int getPropertiesTarget(const Properties *p);
