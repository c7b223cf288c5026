// Reading GPX files into marks.
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "app/AppBase.h"
#include "foundation/File.h"
#include "foundation/String.h"
#include "foundation/XML.h"
#include "foundation/folders.h"
#include "foundation/memory.h"
#include "foundation/scan.h"
#include "foundation/switches.h"
#include "imaging/Image.h"
#include "imaging/ImageCodec.h"
#include "marks/Area.h"
#include "marks/GPX.h"
#include "marks/GPXtext.h"
#include "marks/Marker.h"
#include "marks/Properties.h"
#include "marks/Route.h"
#include "marks/Scale.h"
#include "marks/Track.h"
#include "marks/Waypt.h"

namespace {

// The bounds a file's box starts from before the first mark widens it.
const double startLatitude = 85.05112878;

// True for a start or empty element whose full tag, prefix included, is name. End tags, text and
// NULL do not count.
bool isElement(const XMLitem *item, const char *name)
{
  return item && (item->type & (XML_START | XML_EMPTY)) && isXMLitemTag(item, name);
}

// A child's name without its prefix, taken once and compared by length: it
// spares the reader of a large track a search per child and name tried. An
// element matches a name of GPX's vocabulary only when it is GPX's by its
// namespace, which is looked at only for the name that matches.
struct TagName {
  // The element whose namespace is checked once a local name matches.
  const XMLitem *item;
  const char *text = NULL;
  size_t length = 0;

  explicit TagName(const XMLitem *e) : item(e)
  {
    int32_t n;
    text = getGPXlocalName(e, &n);
    length = text ? (size_t)n : 0;
  }

  // N counts the literal's terminating zero, so length must be N - 1: "trkpt" matches only a local
  // name of five bytes.
  template <size_t N>
  bool is(const char (&name)[N]) const
  {
    return text && length == N - 1 && memcmp(text, name, N - 1) == 0 && isGPXvocabulary(item);
  }
};

// Only the self-closing form counts, so a flag written as a start and end tag pair is not taken.
bool isEmptyElement(const XMLitem *item, const char *name)
{
  return item && item->type == XML_EMPTY && isXMLitemTag(item, name);
}

// Byte offset of the item into its document's source text, used in messages.
int itemOffset(const XMLitem *item)
{
  return (int)(item->text - getXMLitemOwner(item)->source->text);
}

// The text of a short element (numbers, times) into buffer without
// allocating; false when it has no text or does not fit.
bool shortText(const XMLitem *element, char *buffer, size_t size)
{
  // Copies the text and CDATA children into buffer and skips any other child, so text on either
  // side of a nested element is joined.
  size_t n = 0;
  bool found = false, reference = false;
  for (const XMLitem *c = element->children; c; c = c->next) {
    const char *t;
    int32_t length;
    // For a CDATA section, the 9 bytes of <![CDATA[ and the 3 bytes of ]]> are cut from the item's
    // text.
    if (c->type == XML_TEXT) t = c->text, length = c->length;
    else if (c->type == XML_CDATA) t = c->text + 9, length = c->length - 12;
    else continue;
    // Using >= keeps one byte for the terminator: with size 64, 63 bytes of text fit and 64 do
    // not.
    if (n + (size_t)length >= size) return false;
    memcpy(buffer + n, t, (size_t)length);
    n += (size_t)length;
    found = true;
    if (c->type == XML_TEXT && memchr(t, '&', (size_t)length)) reference = true;
  }
  buffer[n] = 0;
  if (!found) return false;
  // Text holding a reference is read again through getGPXtext, which decodes it, and the decoded
  // text replaces the raw copy.
  if (reference) {
    String *s = getGPXtext(element);
    if (!s) return false;
    kqxstrncpy(buffer, s->text, size);
    freeString(s);
  }
  return true;
}

// Takes ownership of value and frees the old string; a NULL value clears the field.
void replaceString(String **field, String *value)
{
  freeString(*field);
  *field = value;
}

// A mark just read matches its source, so it starts neither changed nor unsaved. resetMark treats
// only a changed mark as needing a reset.
void clearChanged(Properties *p)
{
  p->changed = 0;
  p->unsaved = 0;
}

const char *nameOf(const String *name)
{
  // Placeholder used in messages for a mark without a name.
  return name ? name->text : "[innominate]";
}

struct GarminColour {
  const char *name;
  uint32_t colour;
};
// readGarminColour matches these names without regard to case, and the first match wins.
const GarminColour garminColours[] = {
    {"Black", 0x000000},     {"DarkRed", 0x800000},    {"DarkGreen", 0x008000}, {"DarkYellow", 0x808000},
    {"DarkBlue", 0x000080},  {"DarkMagenta", 0x800080}, {"DarkCyan", 0x008080},  {"LightGray", 0xC0C0C0},
    {"DarkGray", 0x606060},  {"Red", 0xFF0000},        {"Green", 0x00FF00},     {"Yellow", 0xFFFF00},
    {"Blue", 0x0000FF},      {"Magenta", 0xFF00FF},    {"Cyan", 0x00FFFF},      {"White", 0xFFFFFF},
    {"Transparent", 0x808080},
};

// An unknown name is printed and answers MARK_DEFAULT_COLOUR; so does a missing one, without a
// message.
uint32_t readGarminColour(const XMLitem *display)
{
  String *text = getGPXtext(display);
  if (!text) return MARK_DEFAULT_COLOUR;
  uint32_t colour = MARK_DEFAULT_COLOUR;
  bool found = false;
  for (const GarminColour &g : garminColours) {
    if (strcasecmp(text->text, g.name) == 0) {
      colour = g.colour;
      found = true;
      break;
    }
  }
  if (!found) printf("Unknown Garmin colour: %s\n", text->text);
  freeString(text);
  return colour;
}

// The program's own colour element: hexadecimal 0xTTRRGGBB.
bool readOwnColour(const XMLitem *element, uint32_t *colour)
{
  // shortText refuses text of 64 bytes or more before the hexadecimal is read.
  char buffer[64];
  return shortText(element, buffer, sizeof buffer) && readGPXhex(buffer, colour) == 0;
}

// The foreign colour element: a signed or unsigned decimal, alpha-red-green-
// blue with 0xFF opaque; ours carry a transparency in the top byte.
bool readForeignColour(const XMLitem *element, uint32_t *colour)
{
  // readInteger's range takes both the signed and the unsigned 32-bit forms of one value. The XOR
  // then flips the top byte from the foreign sense to the program's: -16776961, which is
  // 0xFF0000FF in 32 bits, becomes 0x000000FF.
  char buffer[64];
  int64_t d;
  if (!shortText(element, buffer, sizeof buffer) || readInteger(buffer, INT32_MIN, UINT32_MAX, &d) != 0) return false;
  *colour = (uint32_t)d ^ 0xFF000000u;
  return true;
}

// The colour of an extensions element: the program's own, else the foreign
// decimal one, else the last Garmin display colour; the default when none.
uint32_t readColourRule(const XMLitem *extensions)
{
  // A colour equal to MARK_DEFAULT_COLOUR counts as none, so the next rule is tried.
  const XMLitem *own = findXMLitem(extensions->children, "orbelund:colour");
  uint32_t v;
  if (own && readOwnColour(own, &v) && v != MARK_DEFAULT_COLOUR) return v;
  const XMLitem *foreign = findXMLitem(extensions->children, "mytrails:color");
  if (foreign && readForeignColour(foreign, &v) && v != MARK_DEFAULT_COLOUR) return v;
  uint32_t colour = MARK_DEFAULT_COLOUR;
  // Every Garmin display colour is read in order, so the last one found wins.
  for (const XMLitem *t = extensions->children; t; t = t->next) {
    if (!isElement(t, "gpxx:TrackExtension")) continue;
    for (const XMLitem *d2 = t->children; d2; d2 = d2->next)
      if (isElement(d2, "gpxx:DisplayColor")) colour = readGarminColour(d2);
  }
  return colour;
}

// The border and caption attributes take only "0" or "1", where "0" turns the feature off; any
// other value leaves the flag as it was. A picture that cannot be loaded is printed and leaves any
// earlier picture in place.
void readPicture(const XMLitem *image, Properties *p)
{
  int32_t length;
  const char *v = getXMLitemAttrib((XMLitem *)image, "border", &length);
  if (v && length == 1 && (*v == '0' || *v == '1')) p->noBorder = *v == '0';
  v = getXMLitemAttrib((XMLitem *)image, "caption", &length);
  if (v && length == 1 && (*v == '0' || *v == '1')) p->noCaption = *v == '0';
  String *hex = getGPXtext(image);
  if (!hex) return;
  Image *picture = NULL;
  int rc = loadImageHS(&picture, hex, "XML_Image_tag", NULL);
  freeString(hex);
  if (rc != 0) {
    printf("GPX loadImageHexString rc=%d\n", rc);
    freeImage(picture);
    return;
  }
  // A second picture replaces the first, which would otherwise be lost.
  freeImage(p->picture);
  p->picture = picture;
}

// The effect an element names, or -1 for a name the program does not know
// (or no text).
int effectOf(const XMLitem *element, String **text)
{
  *text = getGPXtext(element);
  // *text is set on every path, so the caller frees it even when -1 is answered.
  if (!*text) return -1;
  // Names are matched without regard to case. No name gives effect 3, though setAreaImageEffect
  // accepts it.
  static const struct {
    const char *name;
    int effect;
  } effects[] = {{"auto", 0}, {"colour", 1}, {"graphic", 2}, {"none", 4}};
  for (const auto &e : effects)
    if (strcasecmp((*text)->text, e.name) == 0) return e.effect;
  return -1;
}

// An unknown name is printed and leaves the effect as it was.
void readEffect(const XMLitem *element, Properties *p)
{
  String *text;
  int effect = effectOf(element, &text);
  if (effect >= 0) p->effect = effect;
  else if (text) printf("GPX image effect bad: '%s'\n", text->text);
  freeString(text);
}

// Reads the scale attributes it can; false when a value present could not be
// read.
bool readScaleAttributes(XMLitem *scale, Properties *p)
{
  // Offsets outside ±SCALE_OFFSET_MAX are refused. A target is read in the int32 range and then
  // clamped into SCALE_TARGET_MIN..SCALE_TARGET_MAX, so a large target is kept at the bound
  // instead of being refused. Each good value is stored even when another one fails.
  static const char *const names[] = {"offsetx", "offsety", "target"};
  bool all = true;
  for (int i = 0; i < 3; i++) {
    int32_t length;
    int64_t v;
    const char *value = getXMLitemAttrib(scale, names[i], &length);
    if (!value) continue;
    if (readGPXinteger(value, length, i < 2 ? -SCALE_OFFSET_MAX : INT32_MIN, i < 2 ? SCALE_OFFSET_MAX : INT32_MAX,
                       &v) != 0) {
      all = false;
    } else if (i == 0) {
      p->offsetX = (int32_t)v;
    } else if (i == 1) {
      p->offsetY = (int32_t)v;
    } else {
      const int64_t low = SCALE_TARGET_MIN, high = SCALE_TARGET_MAX;
      p->target = (int32_t)(v < low ? low : v > high ? high : v);
    }
  }
  return all;
}

// An aspect term: a whole number in ASPECT_MIN..ASPECT_MAX.
bool readAspect(const XMLitem *element, int32_t *out)
{
  // A term out of range is refused, not clamped, and the field stays as it was.
  char buffer[96];
  int64_t v;
  if (!shortText(element, buffer, sizeof buffer) || readInteger(buffer, ASPECT_MIN, ASPECT_MAX, &v) != 0) return false;
  *out = (int32_t)v;
  return true;
}

// An icon's name: the element's text, when it holds nothing but text. One
// that holds an element is not the program's and is left as it stands.
String *readIcon(const XMLitem *icon)
{
  // Any child element makes the icon foreign: the answer is NULL and the icon name stays.
  for (const XMLitem *c = icon->children; c; c = c->next)
    if (c->type & (XML_START | XML_EMPTY)) return NULL;
  return getGPXtext(icon);
}

// Walks the child elements once and dispatches on the full tag. The colour is set at the end from
// the whole extensions element, so every extensions element a mark has sets the colour, to the
// default when it names none.
void readExtensions(XMLitem *extensions, Properties *p)
{
  char buffer[96];
  for (XMLitem *e = extensions->children; e; e = e->next) {
    if (!(e->type & (XML_START | XML_EMPTY))) continue;
    double d;
    if (isElement(e, "orbelund:aspectx")) {
      readAspect(e, &p->aspectX);
    } else if (isElement(e, "orbelund:aspecty")) {
      readAspect(e, &p->aspectY);
    } else if (isElement(e, "orbelund:image")) {
      readPicture(e, p);
    } else if (isElement(e, "orbelund:effect")) {
      readEffect(e, p);
    } else if (isElement(e, "orbelund:heading")) {
      // The heading is clamped to 0..360 degrees; unreadable text leaves it as it was.
      if (shortText(e, buffer, sizeof buffer) && readNumber(buffer, SCAN_DECIMAL, &d) == 0)
        p->heading = d < 0 ? 0 : d > 360 ? 360 : d;
    } else if (isElement(e, "orbelund:icon")) {
      // A new icon name frees the marker made for the old one, so no marker for the old name
      // remains.
      String *icon = readIcon(e);
      if (icon) {
        replaceString(&p->iconName, icon);
        freeMarker(p->marker);
        p->marker = NULL;
      }
    } else if (isEmptyElement(e, "orbelund:photo")) {
      p->photo = 1;
      if (diag) printf("GPX found photo point\n");
    } else if (isEmptyElement(e, "orbelund:video")) {
      p->video = 1;
    } else if (isEmptyElement(e, "orbelund:routearea")) {
      p->routeArea = 1;
    } else if (isEmptyElement(e, "orbelund:routeitem")) {
      p->routeItem = 1;
    } else if (isElement(e, "orbelund:scale")) {
      // Its result is not needed here, since each attribute that could be read is already stored.
      readScaleAttributes(e, p);
    }
  }
  p->colour = readColourRule(extensions);
}

// Only the first link with a usable href is read; any later link is skipped.
void readLink(XMLitem *link, Properties *p)
{
  if (p->linkHref) return;
  int32_t length;
  const char *href = getXMLitemAttrib(link, "href", &length);
  if (!href) {
    printf("GPX <link> at file offset %d had missing href\n", itemOffset(link));
    return;
  }
  // The value is file text: its references and UTF-8 are decoded like any
  // element text, so that the link written back is the same link.
  String *h = decodeGPXtext(href, length);
  if (!h) return;
  p->linkHref = h;
  XMLitem *text = findGPXelement(link->children, "text");
  // The text child is optional. The link element itself is remembered along with the fields.
  if (text) replaceString(&p->linkText, getGPXtext(text));
  p->linkElement = link;
}

// Adds a refused top-level element to the record's list.
void keepRefused(GPX *gpx, XMLitem *item)
{
  // The list grows by doubling from 8: 8, 16, 32 pointers. When memory fails, the element is not
  // kept, so a save of all marks cannot write it back.
  if (gpx->refusedCount == gpx->refusedRoom) {
    int32_t room = gpx->refusedRoom ? gpx->refusedRoom * 2 : 8;
    XMLitem **bigger = (XMLitem **)kqxmalloc(sizeof(XMLitem *) * (uint64_t)room);
    if (!bigger) {
      printf("GPX could not keep a refused element\n");
      return;
    }
    if (gpx->refused) memcpy(bigger, gpx->refused, sizeof(XMLitem *) * (size_t)gpx->refusedCount);
    kqxfree(gpx->refused);
    gpx->refused = bigger;
    gpx->refusedRoom = room;
  }
  gpx->refused[gpx->refusedCount++] = item;
}

// The position is checked before the mark is made, so a point with a bad position leaves nothing
// in the application. A point without an icon name is given an empty one.
int readWaypt(AppBase *app, XMLitem *wpt, Sprite **out)
{
  LatLon position;
  int rc = getGPXlatlon(wpt, &position);
  if (rc != 0) return rc;
  Waypt *w = (Waypt *)addAppSprite(app, SPRITE_WAYPOINT);
  if (!w) {
    printf("GPX could not make Waypt\n");
    return GPX_NO_MEMORY;
  }
  setWayptLatLon(w, position);
  Properties *p = w->properties;
  p->source = wpt;
  readGPXproperties(wpt->children, p);
  if (diag) printf("GPX loaded waypt '%s'\n", nameOf(p->name));
  if (!p->iconName) p->iconName = makeStringc("");
  clearChanged(p);
  *out = &w->sprite;
  return 0;
}

// Makes the track first and drops it again on every failure. Points with a bad position are
// counted and left out, and the count is added to *dropped when dropped is given. When any point
// was left out, the answer is GPX_READ_WITH_ERRORS with *out still set. When no point remains, the
// track is refused with GPX_EMPTY_TRACK.
int readTrack(AppBase *app, XMLitem *trk, Sprite **out, int32_t *dropped)
{
  Track *track = (Track *)addAppSprite(app, SPRITE_TRACK);
  if (!track) {
    printf("GPX could not make Track\n");
    return GPX_NO_MEMORY;
  }
  track->properties->source = trk;
  // The track's own properties come from its direct children; trkseg children match none of the
  // names looked for.
  readGPXproperties(trk->children, track->properties);
  int32_t bad = 0;
  for (XMLitem *seg = trk->children; seg; seg = seg->next) {
    if (!isGPXelement(seg, "trkseg")) continue;
    TrackSeg *segment = addTrackSeg(track);
    if (!segment) {
      printf("GPX could not make Track Segment\n");
      dropAppSprite(app, &track->sprite);
      return GPX_NO_MEMORY;
    }
    for (XMLitem *pt = seg->children; pt; pt = pt->next) {
      // Points are matched through TagName, which takes each child's local name once; a long track
      // holds far more points than segments.
      if (!TagName(pt).is("trkpt")) continue;
      LatLon position;
      // One bad point is left out; the rest of the track is good data.
      if (getGPXlatlon(pt, &position) != 0) {
        bad++;
        continue;
      }
      Waypt *w = addTrackWaypt(track, segment, position);
      if (!w) {
        printf("GPX track point Waypt could not be added\n");
        dropAppSprite(app, &track->sprite);
        return GPX_NO_MEMORY;
      }
      w->properties->source = pt;
      readGPXproperties(pt->children, w->properties);
      clearChanged(w->properties);
    }
  }
  if (dropped) *dropped += bad;
  if (track->pointCount == 0) {
    printf("GPX found track with no recorded points [ignored]\n");
    dropAppSprite(app, &track->sprite);
    return GPX_EMPTY_TRACK;
  }
  if (diag) printf("GPX loaded track '%s'\n", nameOf(track->properties->name));
  clearChanged(track->properties);
  *out = &track->sprite;
  return bad ? GPX_READ_WITH_ERRORS : 0;
}

// Which kind of mark an rte is, from the empty elements of its extensions.
void classifyRoute(const XMLitem *rte, bool *area, bool *scale)
{
  bool item = false;
  *area = *scale = false;
  // Flags are looked for in every extensions child of the rte, and only their empty forms count.
  // readGPXfile takes a route flagged both as an area and as a scale as an area.
  for (const XMLitem *e = rte->children; e; e = e->next) {
    if (!isGPXelement(e, "extensions")) continue;
    for (const XMLitem *c = e->children; c; c = c->next) {
      if (isEmptyElement(c, "orbelund:routearea")) *area = true;
      if (isEmptyElement(c, "orbelund:routeitem")) item = true;
      if (isEmptyElement(c, "orbelund:scale")) *scale = true;
    }
  }
  // A scale is expected to carry both the routeitem and the scale flags; a mismatch is only
  // reported.
  if (diag && item != *scale) printf("GPX load route oddity %d %d\n", item, *scale);
}

// Grows the record's box to take in the given one. readGPXfile starts the box inverted, so the
// first mark sets every side.
void widen(GPX *gpx, double south, double west, double north, double east)
{
  if (south < gpx->south) gpx->south = south;
  if (west < gpx->west) gpx->west = west;
  if (north > gpx->north) gpx->north = north;
  if (east > gpx->east) gpx->east = east;
}

// Appends ", " and the phrase when count is positive: 3 waypoints and then one track give "3
// waypoints, one track". snprintf cuts at size, so a full list stays terminated.
void appendCount(char *list, size_t size, int count, const char *one, const char *many)
{
  if (count <= 0) return;
  char item[64];
  if (count == 1) snprintf(item, sizeof item, "%s", one);
  else snprintf(item, sizeof item, many, count);
  size_t used = strlen(list);
  snprintf(list + used, size - used, "%s%s", used ? ", " : "", item);
}

// The element of a mark's source: the GPX record and then its application.
AppBase *appOfSource(const XMLitem *source)
{
  GPX *gpx = getGPXofItem(source);
  // Answers NULL when the element's document has no GPX record.
  return gpx ? gpx->app : NULL;
}

}  // namespace

// The record starts zeroed: no document, no output, and all counts and bounds 0.
GPX *makeGPX(AppBase *app)
{
  GPX *gpx = (GPX *)kqxmalloc(sizeof(GPX));
  if (!gpx) {
    printf("GPX could not malloc for GPX structure\n");
    return NULL;
  }
  memset(gpx, 0, sizeof *gpx);
  gpx->app = app;
  return gpx;
}

void freeGPX(GPX *gpx)
{
  if (!gpx) return;
  freeFile(gpx->out);  // an output never committed is discarded
  kqxfree(gpx->buffer);
  freeString(gpx->namespaces);
  freeString(gpx->scopeUnbound);
  freeXML(gpx->xml);
  freeString(gpx->fileName);
  freeString(gpx->message);
  kqxfree(gpx->refused);
  kqxfree(gpx);
}

const char *getGPXsource(const GPX *gpx)
{
  return gpx && gpx->fileName ? gpx->fileName->text : "";
}

GPX *getGPXofItem(const XMLitem *item)
{
  // The document's owner is the GPX record that readGPXdocument passed to makeXML.
  XML *xml = getXMLitemOwner(item);
  return xml ? (GPX *)xml->owner : NULL;
}

// Both attributes are needed, and each is range-checked by its reader. *out is written only on
// success.
int getGPXlatlon(XMLitem *point, LatLon *out)
{
  int32_t latLength, lonLength;
  const char *lat = getXMLitemAttrib(point, "lat", &latLength);
  const char *lon = getXMLitemAttrib(point, "lon", &lonLength);
  if (!lat || !lon) {
    printf("GPX point at file offset %d had missing lat or lon\n", itemOffset(point));
    return GPX_BAD_POSITION;
  }
  LatLon p;
  if (readGPXlatitude(lat, latLength, &p.lat) != 0 || readGPXlongitude(lon, lonLength, &p.lon) != 0) {
    printf("GPX point at file offset %d had invalid lat or lon\n", itemOffset(point));
    return GPX_BAD_POSITION;
  }
  *out = p;
  return 0;
}

// Runs the same readers as readExtensions on a zeroed scratch Properties, so only whether the
// value could be read matters and no mark is touched. Elements the reader takes but this code does
// not name, such as orbelund:image, orbelund:heading, orbelund:photo or a Garmin display colour,
// answer 0.
int isGPXextensionRead(const XMLitem *element)
{
  XMLitem *e = (XMLitem *)element;
  Properties scratch;
  memset(&scratch, 0, sizeof scratch);
  uint32_t colour;
  // Both terms are checked into the same scratch field; only the answer is used.
  if (isElement(e, "orbelund:aspectx") || isElement(e, "orbelund:aspecty")) return readAspect(e, &scratch.aspectX);
  if (isElement(e, "orbelund:effect")) {
    String *text;
    int effect = effectOf(e, &text);
    freeString(text);
    return effect >= 0;
  }
  if (isElement(e, "orbelund:colour")) return readOwnColour(e, &colour);
  if (isElement(e, "mytrails:color")) return readForeignColour(e, &colour);
  if (isElement(e, "orbelund:icon")) {
    String *icon = readIcon(e);
    freeString(icon);
    return icon != NULL;
  }
  // The flags count only in their empty form, as readExtensions and classifyRoute take them.
  if (isElement(e, "orbelund:routearea") || isElement(e, "orbelund:routeitem")) return e->type == XML_EMPTY;
  if (isElement(e, "orbelund:scale")) return readScaleAttributes(e, &scratch);
  return 0;
}

// Each known child is read by its local name, in GPX's namespace under any prefix. A text field is
// replaced only when text was found, and a time only when it parses, so a bad later element never
// blanks an earlier value.
void readGPXproperties(XMLitem *first, Properties *p)
{
  char buffer[96];
  for (XMLitem *e = first; e; e = e->next) {
    if (!(e->type & (XML_START | XML_EMPTY))) continue;
    TagName tag(e);
    if (tag.is("name")) {
      String *s = getGPXtext(e);
      if (s) replaceString(&p->name, s);
    } else if (tag.is("desc")) {
      String *s = getGPXtext(e);
      if (s) replaceString(&p->desc, s);
    } else if (tag.is("type")) {
      String *s = getGPXtext(e);
      if (s) replaceString(&p->type, s);
    } else if (tag.is("time")) {
      double seconds;
      if (shortText(e, buffer, sizeof buffer) && parseGPXtime(buffer, &seconds) == 0) {
        // The time is stored as the stripped text that parsed, beside its value in seconds.
        String *s = stripwString(makeStringc(buffer));
        if (s) {
          replaceString(&p->time, s);
          p->timeSeconds = seconds;
        }
      }
    } else if (tag.is("link")) {
      readLink(e, p);
    } else if (tag.is("extensions")) {
      readExtensions(e, p);
    } else if (tag.is("ele")) {
      // An elevation beyond any the program keeps is not one: left unread, so
      // it is neither shown nor lost.
      double v;
      if (shortText(e, buffer, sizeof buffer) && readGPXelevation(buffer, &v) == 0) p->ele = v;
    }
    // fixedAspect is set once both terms are positive, and nothing here clears it.
    if (p->aspectX > 0 && p->aspectY > 0) p->fixedAspect = 1;
  }
}

// A track missing only some points is still a mark, so those errors answer 0 to callers such as a
// reset.
int processGPXtrack(AppBase *app, XMLitem *trk, Sprite **out)
{
  int rc = readTrack(app, trk, out, NULL);
  return rc == GPX_READ_WITH_ERRORS ? 0 : rc;
}

// Unlike a track, a route with any bad point is dropped whole, and that point's code is answered.
int processGPXroute(AppBase *app, XMLitem *rte, Sprite **out)
{
  Route *route = (Route *)addAppSprite(app, SPRITE_ROUTE);
  if (!route) {
    printf("GPX could not make Route\n");
    return GPX_NO_MEMORY;
  }
  Properties *p = route->properties;
  p->source = rte;
  readGPXproperties(rte->children, p);
  // An area route belongs to processGPXarea; this case is only reported.
  if (p->routeArea) printf("GPX processGPXroute sanity!\n");
  Waypt *last = NULL;
  for (XMLitem *pt = rte->children; pt; pt = pt->next) {
    if (!isGPXelement(pt, "rtept")) continue;
    LatLon position;
    int rc = getGPXlatlon(pt, &position);
    if (rc != 0) {
      dropAppSprite(app, &route->sprite);
      return rc;
    }
    // Inserting after the previous point keeps reading linear.
    Waypt *w = insertRouteWaypt(route, last, position);
    if (!w) {
      printf("GPX route Waypt could not be added\n");
      dropAppSprite(app, &route->sprite);
      return GPX_NO_MEMORY;
    }
    w->properties->source = pt;
    readGPXproperties(pt->children, w->properties);
    clearChanged(w->properties);
    last = w;
  }
  if (route->pointCount < 2) {
    printf("GPX found route with fewer than two route waypoints [ignored]\n");
    dropAppSprite(app, &route->sprite);
    return GPX_SHORT_ROUTE;
  }
  if (diag) printf("GPX loaded route '%s'\n", nameOf(p->name));
  clearChanged(p);
  *out = &route->sprite;
  return 0;
}

// An area is an rte with exactly five points, and its box is the bounds of all five. A picture
// makes it an image, and the application's per-type counts are moved to match.
int processGPXarea(AppBase *app, XMLitem *rte, Sprite **out)
{
  Area *area = (Area *)addAppSprite(app, SPRITE_AREA);
  if (!area) {
    printf("GPX could not make Area\n");
    return GPX_NO_MEMORY;
  }
  Properties *p = area->properties;
  p->source = rte;
  readGPXproperties(rte->children, p);
  if (!p->routeArea) printf("GPX processGPXarea sanity!\n");
  const char *kind = "area";
  if (p->picture) {
    int rc = setAreaType(area, SPRITE_IMAGE);
    if (rc != 0) {
      dropAppSprite(app, &area->sprite);
      return rc;
    }
    // The application counts marks by type: the Area became an Image.
    if (app) {
      app->counts[APP_COUNT_AREA]--;
      app->counts[APP_COUNT_IMAGE]++;
    }
    kind = "image";
  }
  int count = 0;
  double south = 0, west = 0, north = 0, east = 0;
  for (XMLitem *pt = rte->children; pt; pt = pt->next) {
    if (!isGPXelement(pt, "rtept")) continue;
    LatLon position;
    int rc = getGPXlatlon(pt, &position);
    if (rc != 0) {
      dropAppSprite(app, &area->sprite);
      return rc;
    }
    // The first point sets every side, and later points widen them.
    if (count == 0 || position.lat < south) south = position.lat;
    if (count == 0 || position.lat > north) north = position.lat;
    if (count == 0 || position.lon < west) west = position.lon;
    if (count == 0 || position.lon > east) east = position.lon;
    count++;
  }
  if (count != 5) {
    printf("GPX found area with %d points, instead of 5 [ignored]\n", count);
    dropAppSprite(app, &area->sprite);
    return GPX_BAD_AREA;
  }
  // A box without extent after folding is refused, and the mark is dropped.
  if (setAreaBounds(area, LatLon{south, west}, LatLon{north, east}) < 0) {
    printf("GPX found area with zero area\n");
    dropAppSprite(app, &area->sprite);
    return GPX_BAD_AREA;
  }
  // The aspect is applied at zoom 20. applyAA answers 1 and changes nothing when the aspect terms
  // are out of range.
  applyAA(area, 20);
  if (diag) printf("GPX loaded %s '%s'\n", kind, nameOf(p->name));
  clearChanged(p);
  *out = &area->sprite;
  return 0;
}

// A scale is never refused. Its flags and its lack of points are only checked, and only in test
// mode.
int processGPXscale(AppBase *app, XMLitem *rte, Sprite **out)
{
  Scale *scale = (Scale *)addAppSprite(app, SPRITE_SCALE);
  if (!scale) {
    printf("GPX could not make Scale\n");
    return GPX_NO_MEMORY;
  }
  Properties *p = scale->properties;
  p->source = rte;
  readGPXproperties(rte->children, p);
  if (testMode) {
    if (!p->routeItem) printf("GPX processGPXscale !isItem\n");
    if (!p->isScale) printf("GPX processGPXscale !isScale\n");
    int points = 0;
    for (XMLitem *pt = rte->children; pt; pt = pt->next)
      if (isGPXelement(pt, "rtept")) points++;
    if (points) printf("GPX found scale with %d points, instead of 0\n", points);
  }
  if (diag) printf("GPX loaded scale '%s'\n", nameOf(p->name));
  clearChanged(p);
  *out = &scale->sprite;
  return 0;
}

namespace {

// The entities the file's DTD declares, expanded (GPXtext.h): 0, an XML
// failure code, or GPX_UNREADABLE with the message set for a file beyond
// the bounds.
int expandEntities(GPX *gpx, XML **xml, const char *fileName)
{
  int rc = expandGPXentities(xml, fileName);
  // A shortage during expansion is mapped to XML_NO_MEMORY, so readGPXdocument reports it like any
  // other shortage.
  if (rc == GPX_ENTITIES_NO_MEMORY) return XML_NO_MEMORY;
  if (rc == GPX_ENTITIES_TOO_DEEP || rc == GPX_ENTITIES_TOO_LONG) {
    printf("GPX file '%s' has entities beyond the bounds [%d]\n", fileName, rc);
    gpx->message = rc == GPX_ENTITIES_TOO_DEEP
                       ? makeStringf("could not parse the file '%s';  its entities nest more than %d deep or refer "
                                     "to themselves",
                                     fileName, (int)GPX_ENTITY_DEPTH)
                       : makeStringf("could not parse the file '%s';  its entities would make its text too long",
                                     fileName);
    return GPX_UNREADABLE;
  }
  return rc;
}

// Reads and parses the file into the record's document: 0, or the reader's
// failure with the message set (GPX_NO_MEMORY, GPX_UNREADABLE, GPX_NOT_GPX).
int readGPXdocument(GPX *gpx, const char *fileName)
{
  // The previous message is cleared first, so each failure below either sets its own message or is
  // given one after parsing.
  replaceString(&gpx->message, NULL);
  XML *xml = makeXML(gpx);
  if (!xml) {
    printf("GPX could not make XML\n");
    gpx->message = makeStringf("could not allocate memory for the data in '%s'\n", fileName);
    return GPX_NO_MEMORY;
  }
  // The file is read here rather than by the XML reader, so that a file in
  // ISO 8859-1 or windows-1252 is turned into UTF-8 before the tree points
  // into it.
  int rc = 0;
  String *source = NULL;
  File *file = makeFile(xml, fileName, FILE_CODE_READ_EXISTING);
  if (!file) {
    rc = XML_NO_FILE;
    // A folder is named as such: "could not open file" would leave the user
    // looking for what is wrong with a file.
    if (isdir(fileName))
      gpx->message = makeStringf("could not read the file; '%s' is a folder, not a GPX file", fileName);
    else
      gpx->message = makeStringf("could not read the file;  XML could not open file '%s'", fileName);
  } else {
    uint64_t size = getFileSize(file);
    // An empty file, and one larger than fileMaxCount, is refused before reading.
    if (size == 0 || size > fileMaxCount) {
      rc = XML_NO_FILE;
      gpx->message = makeStringf("could not read the file;  XML empty or too big: '%s'", fileName);
    } else if ((rc = readFileString(file, &source, 0, size)) != 0) {
      // Only a read failure gets its message here; a memory shortage gets one below.
      rc = rc == FILE_NO_MEMORY ? XML_NO_MEMORY : XML_READ_FAILED;
      if (rc == XML_READ_FAILED)
        gpx->message = makeStringf("could not read the file;  XML could not read file '%s'", fileName);
    }
    freeFile(file);
  }
  if (rc == 0) {
    char charset[64];
    int crc = convertGPXcharset(&source, charset, sizeof charset);
    if (crc == GPX_CHARSET_UNKNOWN) {
      // Read as something else, its text would be garbled and could not be
      // written back as UTF-8.
      printf("GPX file '%s' is in the character set '%s', which has no table here\n", fileName, charset);
      gpx->message = makeStringf("could not read the file '%s';  its text is in the character set '%s', "
                                 "which this program cannot read",
                                 fileName, charset);
      freeString(source);
      freeXML(xml);
      return GPX_UNREADABLE;
    }
    if (crc == GPX_CHARSET_NO_MEMORY) {
      rc = XML_NO_MEMORY;
    } else {
      rc = parseXML(xml, source, fileName);  // takes the text in every case
      // Entities are expanded only in a document that parsed, and the call may replace xml.
      if (rc == 0) rc = expandEntities(gpx, &xml, fileName);
      if (rc != 0 && rc != XML_NO_MEMORY && !gpx->message)
        gpx->message = makeStringf("could not %s the file;  XML %s", rc < 0 ? "read" : "parse",
                                   xml->result ? xml->result->text : "");
    }
  }
  if (rc == XML_NO_MEMORY) {
    // A file too large for the memory at hand (the 32-bit build's address
    // space runs out first) is refused as such.
    printf("GPX could not make XML\n");
    gpx->message = makeStringf("could not allocate memory for the data in '%s'\n", fileName);
  }
  if (rc != 0) {
    if (diag) printf("readXML rc=%d: %s\n", rc, gpx->message ? gpx->message->text : "");
    freeXML(xml);
    return rc == XML_NO_MEMORY ? GPX_NO_MEMORY : GPX_UNREADABLE;
  }
  if (!isGPXelement(xml->root, "gpx")) {
    printf("GPX root tag not '%s'\n", "gpx");
    gpx->message = makeStringf("could not parse the file; the root element in '%s' is not <gpx>", fileName);
    freeXML(xml);
    return GPX_NOT_GPX;
  }
  // Only a document that was read and has a gpx root replaces the record's earlier one. Every
  // failure above leaves the earlier document and its file name as they were.
  freeXML(gpx->xml);
  gpx->xml = xml;
  replaceString(&gpx->fileName, makeStringc(fileName));
  return 0;
}

bool isTemplateTag(const XMLitem *e)
{
  // The tag's text must start with the 18 bytes "<orbelund:template" followed by / or a blank, so
  // "<orbelund:templates/>" is not taken. The shortest match, "<orbelund:template/>", is 20 bytes.
  return e->type == XML_EMPTY && e->length >= 20 && strncmp(e->text, "<orbelund:template", 18) == 0 &&
         (e->text[18] == '/' || isBlank(e->text[18]));
}

}  // namespace

// Reads the document without making marks and looks only at the root's direct children. The first
// template tag is taken, and any wpt, trk or rte rules the file out wherever it stands.
int readGPXtemplate(GPX *gpx, const char *fileName)
{
  if (!gpx || !fileName) return GPX_BAD_ARGUMENT;
  gpx->templateTag = NULL;
  int rc = readGPXdocument(gpx, fileName);
  if (rc != 0) return rc;
  XMLitem *tag = NULL;
  bool marks = false;
  for (XMLitem *e = gpx->xml->root->children; e; e = e->next) {
    if (isGPXelement(e, "wpt") || isGPXelement(e, "trk") || isGPXelement(e, "rte")) marks = true;
    else if (!tag && isTemplateTag(e)) tag = e;
  }
  if (tag && !marks) {
    gpx->templateTag = tag;
    gpx->message = makeStringf("successfully loaded the file '%s' and found no marks (the file is a Orbelund template)",
                               fileName);
    return 0;
  }
  gpx->message = makeStringf("the file '%s' is not a Orbelund template: %s", fileName,
                             marks ? "it holds marks" : "it has no <orbelund:template/> tag");
  return GPX_NOT_TEMPLATE;
}

// Reads each top-level child of the root in order, makes its mark through the application and
// widens the box by it. A refused element is kept for saving. The message lists what was found.
// Any error also clears the template tag, so a file read with errors is never taken as a template.
int readGPXfile(GPX *gpx, const char *fileName)
{
  if (!gpx || !fileName) return GPX_BAD_ARGUMENT;
  int rc = readGPXdocument(gpx, fileName);
  if (rc != 0) return rc;
  XML *xml = gpx->xml;

  AppBase *app = gpx->app;
  // The box starts inverted, so the first widen sets every side.
  gpx->south = startLatitude;
  gpx->west = 180;
  gpx->north = -startLatitude;
  gpx->east = -180;
  bool errors = false, noMemory = false;
  for (XMLitem *e = xml->root->children; e; e = e->next) {
    Sprite *mark = NULL;
    int mrc = 0;
    if (isGPXelement(e, "trk")) {
      mrc = readTrack(app, e, &mark, &gpx->droppedPoints);
      // A track answered with GPX_READ_WITH_ERRORS still has its mark, so it is counted and widens
      // the box without being refused.
      if (mark) {
        Track *t = (Track *)mark;
        gpx->tracks++;
        widen(gpx, getTrackStat(t, TRACK_STAT_MINLAT), getTrackStat(t, TRACK_STAT_MINLON),
              getTrackStat(t, TRACK_STAT_MAXLAT), getTrackStat(t, TRACK_STAT_MAXLON));
      }
      if (mrc != 0) errors = true;
      if (!mark) keepRefused(gpx, e);
    } else if (isGPXelement(e, "rte")) {
      bool area, scale;
      classifyRoute(e, &area, &scale);
      // The area flag wins over the scale flag when both are present.
      if (area) {
        mrc = processGPXarea(app, e, &mark);
        if (mrc == 0) {
          Area *a = (Area *)mark;
          // An image widens the box by its full extent, a plain area only by its centre.
          if (a->properties->picture) {
            gpx->images++;
            widen(gpx, getAreaStat(a, AREA_STAT_SOUTH), getAreaStat(a, AREA_STAT_WEST),
                  getAreaStat(a, AREA_STAT_NORTH), getAreaStat(a, AREA_STAT_EAST));
          } else {
            gpx->areas++;
            double lat = getAreaStat(a, AREA_STAT_CENTRELAT), lon = getAreaStat(a, AREA_STAT_CENTRELON);
            widen(gpx, lat, lon, lat, lon);
          }
        }
      } else if (scale) {
        mrc = processGPXscale(app, e, &mark);
        // Scales are counted but do not widen the box, and total leaves them out.
        if (mrc == 0) gpx->scales++;
      } else {
        mrc = processGPXroute(app, e, &mark);
        if (mrc == 0) {
          Route *r = (Route *)mark;
          gpx->routes++;
          widen(gpx, getRouteStat(r, ROUTE_STAT_MINLAT), getRouteStat(r, ROUTE_STAT_MINLON),
                getRouteStat(r, ROUTE_STAT_MAXLAT), getRouteStat(r, ROUTE_STAT_MAXLON));
        }
      }
      if (mrc != 0) {
        errors = true;
        keepRefused(gpx, e);
      }
    } else if (isGPXelement(e, "wpt")) {
      mrc = readWaypt(app, e, &mark);
      if (mrc == 0) {
        Waypt *w = (Waypt *)mark;
        gpx->waypoints++;
        double lat = getWayptStat(w, WAYPT_STAT_CENTRELAT), lon = getWayptStat(w, WAYPT_STAT_CENTRELON);
        widen(gpx, lat, lon, lat, lon);
      } else {
        errors = true;
        keepRefused(gpx, e);
      }
    } else if (isTemplateTag(e)) {
      // The first template tag is kept; if marks were also found, it is dropped when the message
      // is made.
      if (!gpx->templateTag) gpx->templateTag = e;
      else printf("GPX has more than one Orbelund template tag; ignored\n");
    }
    if (mrc == GPX_NO_MEMORY) noMemory = true;
  }

  gpx->total = gpx->areas + gpx->images + gpx->routes + gpx->tracks + gpx->waypoints;
  // With no mark but scales, the box and centre are 0 rather than the inverted start.
  if (gpx->total > 0) {
    gpx->centreLat = (gpx->south + gpx->north) / 2;
    gpx->centreLon = (gpx->west + gpx->east) / 2;
  } else {
    gpx->south = gpx->west = gpx->north = gpx->east = gpx->centreLat = gpx->centreLon = 0;
  }

  // appendCount's snprintf cuts the list at 200 bytes.
  char list[200] = "";
  appendCount(list, sizeof list, gpx->waypoints, "one waypoint", "%d waypoints");
  appendCount(list, sizeof list, gpx->tracks, "one track", "%d tracks");
  appendCount(list, sizeof list, gpx->routes, "one route", "%d routes");
  appendCount(list, sizeof list, gpx->images, "one image", "%d images");
  appendCount(list, sizeof list, gpx->areas, "one area", "%d areas");
  appendCount(list, sizeof list, gpx->scales, "one scale", "%d scales");
  if (!list[0]) {
    snprintf(list, sizeof list, "no marks%s", gpx->templateTag ? " (the file is a Orbelund template)" : "");
  } else if (gpx->templateTag) {
    gpx->templateTag = NULL;
    size_t used = strlen(list);
    snprintf(list + used, sizeof list - used,
             " (note: <orbelund:template/> tag was ignored because marks were found)");
  }
  if (!errors) {
    gpx->message = makeStringf("successfully loaded the file '%s' and found %s", fileName, list);
    return 0;
  }
  // With errors, the template tag is always dropped.
  gpx->templateTag = NULL;
  char points[120] = "";
  if (gpx->droppedPoints == 1) snprintf(points, sizeof points, " (one track point with a bad position was left out)");
  else if (gpx->droppedPoints > 1)
    snprintf(points, sizeof points, " (%d track points with bad positions were left out)", (int)gpx->droppedPoints);
  if (noMemory) {
    size_t used = strlen(points);
    snprintf(points + used, sizeof points - used, " (memory ran short: the file is too large to load whole)");
  }
  gpx->message = makeStringf("loaded the file '%s' and found %s.\nSome errors were noted, so some data may be missing%s",
                             fileName, list, points);
  return GPX_READ_WITH_ERRORS;
}

// ---- Reset: a changed mark read afresh from its source element ----

namespace {

template <typename Reader>
int resetMark(Sprite *mark, Properties *p, Reader read)
{
  // Reads the mark afresh from its source element into a new mark, through the application of the
  // document that holds the element, or else the mark's own. The old mark is dropped only once
  // that read has succeeded. On failure the old mark stays and the reading's code is answered. A
  // NULL, unchanged or sourceless mark answers GPX_UNCHANGED.
  if (!mark || !p || !p->changed || !p->source) return GPX_UNCHANGED;
  AppBase *app = appOfSource(p->source);
  if (!app) app = mark->app;
  Sprite *fresh = NULL;
  int rc = read(app, p->source, &fresh);
  if (rc != 0) return rc;
  dropAppSprite(app, mark);
  return 0;
}

}  // namespace

int resetArea(Area *area)
{
  // Each reset passes its own type's reader; a NULL mark answers GPX_UNCHANGED.
  return resetMark(area ? &area->sprite : NULL, area ? area->properties : NULL, processGPXarea);
}

int resetRoute(Route *route)
{
  return resetMark(route ? &route->sprite : NULL, route ? route->properties : NULL, processGPXroute);
}

int resetScale(Scale *scale)
{
  return resetMark(scale ? &scale->sprite : NULL, scale ? scale->properties : NULL, processGPXscale);
}

int resetTrack(Track *track)
{
  return resetMark(track ? &track->sprite : NULL, track ? track->properties : NULL, processGPXtrack);
}

int resetWaypt(Waypt *point)
{
  return resetMark(point ? &point->sprite : NULL, point ? point->properties : NULL, readWaypt);
}
