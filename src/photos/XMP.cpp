/*
 * Reads the XMP packet of a JPEG's first XMP APP1 segment, or a packet handed over as text, into
 * an XMP record. The record's xmpmeta and description items point into the parsed XML, and its
 * GPano properties are read by meta ID through the carriers table. It also writes a packet out as
 * an APP1 segment and builds a new photo-sphere packet. A source packet's other properties and
 * namespaces can be merged into that new packet. Each String passed in is taken over, either freed
 * or replaced by the one returned. The GPano dolly is read as a view power and written from one.
 */
#include "photos/XMP.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "foundation/File.h"
#include "foundation/String.h"
#include "foundation/XML.h"
#include "foundation/filename.h"
#include "foundation/texts.h"
#include "foundation/memory.h"
#include "foundation/switches.h"
#include "imaging/JPEGSegment.h"
#include "photos/Meta.h"
#include "photos/ViewGeometry.h"

namespace {

// Pairs a meta ID with the property name that carries it in the GPano description; carrier
// searches the table in order and gives NULL for an ID with no property.
struct Carrier {
  int id;
  const char *property;
};

const Carrier carriers[] = {
    {MID_BEARING, "GPano:PoseHeadingDegrees"},
    {MID_CROPPED_LEFT, "GPano:CroppedAreaLeftPixels"},
    {MID_CROPPED_TOP, "GPano:CroppedAreaTopPixels"},
    {MID_XMP_IMAGE_X, "GPano:CroppedAreaImageWidthPixels"},
    {MID_XMP_IMAGE_Y, "GPano:CroppedAreaImageHeightPixels"},
    {MID_FULL_PANO_X, "GPano:FullPanoWidthPixels"},
    {MID_FULL_PANO_Y, "GPano:FullPanoHeightPixels"},
    {MID_INIT_BEARING, "GPano:InitialViewHeadingDegrees"},
    {MID_INIT_POWER, "GPano:InitialCameraDolly"},
    {MID_INIT_ROLL, "GPano:InitialViewRollDegrees"},
    {MID_INIT_TILT, "GPano:InitialViewPitchDegrees"},
    {MID_PROJECTION, "GPano:ProjectionType"},
    {MID_ROLL, "GPano:PoseRollDegrees"},
    {MID_TILT, "GPano:PosePitchDegrees"},
    {MID_USE_PANO_VIEWER, "GPano:UsePanoramaViewer"},
};

const char *carrier(int id)
{
  for (const Carrier &c : carriers)
    if (c.id == id) return c.property;
  return NULL;
}

XMP *allocXMP(void *owner)
{
  XMP *xmp = (XMP *)allocRecord(sizeof(XMP), "Could not malloc for XMP structure");
  if (!xmp) return NULL;
  xmp->owner = owner;
  return xmp;
}

void releaseXMP(XMP *xmp)
{
  if (!xmp) return;
  // The xmpmeta and description items point into this XML, so they are gone with it.
  freeXML(xmp->xml);
  kqxfree(xmp);
}

// Parses the packet into the record and finds its elements; 0 or the code of
// the first failure. The text is taken over in every case.
int parsePacket(XMP *xmp, String *text, const char *name)
{
  xmp->xml = makeXML(xmp->owner);
  if (!xmp->xml) {
    printf("XMP could not make XML object\n");
    freeString(text);
    return -3;
  }
  // Past this point the text is not freed here, and later failures only return their codes.
  int rc = parseXML(xmp->xml, text, name);
  if (rc != 0) {
    if (diag) printf("readXML fail or warn; rc=%d\n", rc);
    return -1010;
  }
  XMLitem *item = xmp->xml->document->children;
  XMLitem *xpacket = findXMLitem(item, "?xpacket");
  // An xpacket processing instruction, when present, is stepped over so the search for x:xmpmeta
  // starts at its next sibling.
  if (xpacket) {
    item = xpacket->next;
    if (!item) {
      if (diag) printf("NULL xpacket sibling\n");
      return -1012;
    }
  }
  xmp->xmpmeta = findXMLitem(item, "x:xmpmeta");
  if (!xmp->xmpmeta) {
    if (diag) printf("XMP root tag '%s' not found\n", "x:xmpmeta");
    return -1012;
  }
  XMLitem *rdf = findXMLitem(xmp->xmpmeta->children, "rdf:RDF");
  if (!rdf) {
    if (diag) printf("XMP RDF tag '%s' not found\n", "rdf:RDF");
    return -1013;
  }
  // Only a description that declares the GPano namespace is read from. When none does, parsing
  // still returns 0.
  for (XMLitem *d = findXMLitem(rdf->children, "rdf:Description"); d; d = findXMLitem(d->next, "rdf:Description")) {
    int32_t length;
    if (getXMLitemAttrib(d, "xmlns:GPano", &length)) {
      xmp->description = d;
      break;
    }
  }
  return 0;
}

// Finds the packet of the first XMP APP1 segment among the segments before
// the first scan; 0 and the text, 1 when the file has none, or a negative code.
int findPacket(File *file, uint64_t size, String **text)
{
  JPEGWalk walk;
  if (startJPEGWalk(&walk, file, NULL, size) != 0) return -3;
  const uint8_t *seg;
  int32_t L;
  // The first segment must be the start-of-image marker, or the file gives -22. rc 1 then means
  // the search goes on.
  int rc = getJPEGWalkSegment(&walk, 0, &seg, &L) == SEG_SOI ? 1 : -22;
  for (uint64_t offset = 2; rc == 1;) {
    int kind = getJPEGWalkSegment(&walk, offset, &seg, &L);
    // The walk stops at the first segment that is not a header segment, so a packet after the scan
    // start is never seen.
    if (!isJPEGHeaderSegment(kind)) break;
    if (kind == SEG_XMP) {
      // The packet follows the marker, the length field and the identifier. Its length is L less
      // the two length bytes and the identifier.
      int32_t n = L - 2 - XMP_APP1_ID_LENGTH;
      *text = makeString(NULL, (const char *)seg + 4 + XMP_APP1_ID_LENGTH, n);
      // Setting rc ends the loop: 0 with a packet, -3 when the copy could not be made.
      rc = *text ? 0 : -3;
    }
    // Each step passes the segment's length field value plus its two marker bytes, starting past
    // the two-byte SOI.
    offset += (uint64_t)L + 2;
  }
  endJPEGWalk(&walk);
  return rc;
}

double numberOf(String *s)
{
  // Takes over s: its number is read before it is freed.
  double v = getStringNumber(s);
  freeString(s);
  return v;
}

}  // namespace

XMP *makeXMPFromString(void *owner, String *packet, const char *name)
{
  // A packet other than NULL is taken over, and freed here when the record cannot be made.
  if (!packet) return NULL;
  XMP *xmp = allocXMP(owner);
  if (!xmp) {
    freeString(packet);
    return NULL;
  }
  if (parsePacket(xmp, packet, name) != 0) {
    releaseXMP(xmp);
    return NULL;
  }
  return xmp;
}

XMP *readXMPFromFile(void *owner, const char *path)
{
  if (!path) return NULL;
  XMP *xmp = allocXMP(owner);
  if (!xmp) return NULL;
  int rc = 0;
  String *text = NULL;
  const char *ext = getfileext(path);
  if (!isequal(ext, "jpg") && !isequal(ext, "jpeg")) {
    if (diag) printf("XMP file not JPG or JPEG: '%s'\n", path);
    rc = -25;
  } else {
    File *file = makeFile(xmp, path, FILE_CODE_READ_EXISTING);
    if (!file) {
      if (diag) printf("XMP could not open file '%s'\n", path);
      rc = -13;
    } else {
      uint64_t size = getFileSize(file);
      // Empty files and files above fileMaxCount are refused before any segment is walked.
      if (size == 0 || size > fileMaxCount) {
        if (diag) printf("XMP file empty or too big: '%s'\n", path);
        rc = -22;
      } else {
        rc = findPacket(file, size, &text);
      }
      freeFile(file);
    }
  }
  if (rc == 0) {
    // A packet that ends in a line feed ends before it.
    size_t n = strlen(text->text);
    if (n > 0 && text->text[n - 1] == '\n') text->text[n - 1] = 0;
    rc = parsePacket(xmp, text, path);
  }
  if (rc != 0) {
    // A JPEG with no packet (rc 1) gives NULL without a report; only negative codes are printed.
    if (diag && rc < 0) printf("readXMPFromFile rc=%d: '%s'\n", rc, path);
    releaseXMP(xmp);
    return NULL;
  }
  if (diag) printf("readXMPFromFile rc=%d: '%s'\n", 0, path);
  return xmp;
}

void freeXMP(XMP *xmp)
{
  releaseXMP(xmp);
}

String *getXMPText(const XMP *xmp, int id)
{
  const char *property = carrier(id);
  if (!xmp || !xmp->description || !property) return NULL;
  String *s = getXMLitemValue(xmp->description, property);
  // The dolly is stored as a GPano dolly but read as a power, so a stored 0.9 comes back as the
  // text of 1. A dolly that is not a number gives NULL.
  if (id != MID_INIT_POWER || !s) return s;
  double dolly = numberOf(s);
  if (isnan(dolly)) return NULL;
  return makeStringd(getDollyPower(dolly));
}

double getXMPNumber(const XMP *xmp, int id)
{
  return numberOf(getXMPText(xmp, id));
}

double getXMPToolkitVersion(const XMP *xmp)
{
  if (!xmp || !xmp->xmpmeta) return NAN;
  int32_t length;
  // The toolkit attribute is looked for with the x prefix first, then without.
  const char *value = getXMLitemAttrib(xmp->xmpmeta, "x:xmptk", &length);
  if (!value) value = getXMLitemAttrib(xmp->xmpmeta, "xmptk", &length);
  if (!value) return NAN;
  // Only this program's own toolkit text carries its version: another tool's
  // "SomeTool 12.57" is a foreign packet, whatever its second word.
  String *all = makeString(NULL, value, length);
  String *first = wordString(all, 1);
  double version = NAN;
  if (first && isequal(first->text, "Orbelund")) {
    // The second word is the version. When it is absent or not a number, the packet still counts
    // as this program's, with version 0.
    version = numberOf(wordString(all, 2));
    if (isnan(version)) version = 0;
  }
  freeString(first);
  freeString(all);
  return version;
}

int makeXMPSegment(const XMP *xmp, uint8_t **bytes, uint32_t *length)
{
  if (!xmp || !bytes || !length || !xmp->xml || !xmp->xml->source) return -2;
  *bytes = NULL;
  *length = 0;
  int32_t n = xmp->xml->length;
  // The length field, n + 31, has two bytes, so it can be at most 65535.
  if (n < 0 || n + 31 > 65535) return -4;
  uint32_t total = 4 + XMP_APP1_ID_LENGTH + (uint32_t)n;
  uint8_t *segment = (uint8_t *)kqxmalloc(total);
  if (!segment) return -3;
  // APP1 marker, then the length field high byte first.
  segment[0] = 0xFF;
  segment[1] = 0xE1;
  segment[2] = (uint8_t)((n + 31) >> 8);
  segment[3] = (uint8_t)((n + 31) & 0xFF);
  memcpy(segment + 4, XMP_APP1_ID, XMP_APP1_ID_LENGTH);
  memcpy(segment + 4 + XMP_APP1_ID_LENGTH, xmp->xml->source->text, (size_t)n);
  *bytes = segment;
  *length = total;
  return 0;
}

int writeXMPMetaFile(const XMP *xmp, File *file)
{
  if (!xmp || !file) return -2;
  uint8_t *segment;
  uint32_t total;
  int rc = makeXMPSegment(xmp, &segment, &total);
  if (rc) return rc;
  rc = writeFileData(file, segment, total);
  if (rc) printf("writeXMPMetaFile writeFile rc=%d\n", rc);
  // The segment is freed whether or not the write succeeded.
  kqxfree(segment);
  return rc;
}

void printXMPValues(const XMP *xmp)
{
  int any = 0;
  // Every meta ID is tried. IDs with no carrier, or no value in the description, give NULL, so
  // only present properties print.
  for (int id = 0; id < MID_COUNT; id++) {
    String *s = getXMPText(xmp, id);
    if (!s) continue;
    printf("  %s: %s\n", getMetaIDName(id), s->text);
    freeString(s);
    any = 1;
  }
  if (!any) printf("  [XMP non-NULL, but no known XMP values found]\n");
}

namespace {

// The bytes from an element's start tag to the end of its end tag.
const char *elementEnd(const XMLitem *item)
{
  // A start tag with children ends where its last child's text ends; any other item ends with its
  // own text.
  if (item->type != XML_START || !item->children) return item->text + item->length;
  const XMLitem *last = item->children;
  while (last->next) last = last->next;
  return last->text + last->length;
}

bool startsWith(const char *name, int32_t length, const char *prefix)
{
  int32_t n = (int32_t)strlen(prefix);
  // Names are not NUL-terminated, so the comparison is bounded by their length first.
  return length >= n && memcmp(name, prefix, (size_t)n) == 0;
}

// Properties the program writes itself: the photo-sphere ones and its
// creator tool. A packet holds each property once.
bool isOurProperty(const char *name, int32_t length)
{
  return startsWith(name, length, "GPano:") || (length == 15 && memcmp(name, "xmp:CreatorTool", 15) == 0);
}

// A span of source text left out of the copy, from its first byte up to but not including to.
struct Hole {
  const char *from, *to;
};

// Appends the text of a source description without our properties; nothing
// when it has no property left. out has room for the whole description.
void keepDescription(XMLitem *d, char *out, int32_t *n)
{
  const char *end = elementEnd(d);
  Hole holes[64];
  int k = 0, kept = 0;
  int32_t length;
  XMLattrib a = {};
  while (nextXMLitemAttrib(d, &a)) {
    // Attributes count as kept unless they are ours, a namespace declaration or rdf:about. So a
    // description holding only those, and no other children, is dropped.
    if (isOurProperty(a.name, a.nameLength) && k < 64) {
      holes[k++] = {a.name - 1, a.value + a.valueLength + 1};  // with its blank and closing quote
    } else if (!startsWith(a.name, a.nameLength, "xmlns:") && !startsWith(a.name, a.nameLength, "rdf:about")) {
      kept++;
    }
  }
  // Only a start tag has children; an empty-element description adds attributes only.
  for (XMLitem *c = d->type == XML_START ? (XMLitem *)d->children : NULL; c; c = c->next) {
    if (c->type != XML_START && c->type != XML_EMPTY) continue;
    const char *name = getXMLitemName(c, &length);
    if (name && isOurProperty(name, length) && k < 64) {
      holes[k++] = {c->text, elementEnd(c)};
    } else {
      kept++;
    }
  }
  // A description of nothing but ours is left out, and so is one with more of
  // ours than can be taken out (a packet holds each property once).
  if (!kept || k == 64) return;
  for (int i = 1; i < k; i++)  // in source order
    for (int j = i; j > 0 && holes[j].from < holes[j - 1].from; j--) {
      Hole h = holes[j];
      holes[j] = holes[j - 1];
      holes[j - 1] = h;
    }
  // The text between holes is copied in order: <rdf:Description a="1" GPano:X="2"> loses the
  // blank, name, value and quote, leaving <rdf:Description a="1">.
  const char *p = d->text;
  for (int i = 0; i < k; i++) {
    // A hole starting before p lies inside a span already skipped, and is passed over.
    if (holes[i].from < p) continue;
    memcpy(out + *n, p, (size_t)(holes[i].from - p));
    *n += (int32_t)(holes[i].from - p);
    p = holes[i].to;
  }
  memcpy(out + *n, p, (size_t)(end - p));
  *n += (int32_t)(end - p);
}

// Namespace declarations of an element other than x and rdf, each with a blank before it.
void keepNamespaces(XMLitem *item, char *out, int32_t *n)
{
  if (!item) return;
  XMLattrib a = {};
  while (nextXMLitemAttrib(item, &a)) {
    // x and rdf are skipped because the new packet's own tags declare them.
    if (!startsWith(a.name, a.nameLength, "xmlns:") || (a.nameLength == 7 && memcmp(a.name, "xmlns:x", 7) == 0) ||
        (a.nameLength == 9 && memcmp(a.name, "xmlns:rdf", 9) == 0))
      continue;
    out[(*n)++] = ' ';
    // The copied span runs from the name through the value's closing quote.
    int32_t span = (int32_t)(a.value + a.valueLength + 1 - a.name);
    memcpy(out + *n, a.name, (size_t)span);
    *n += span;
  }
}

}  // namespace

String *keepXMPProperties(const XMP *source, String *packet)
{
  // With nothing to merge from, the packet comes back unchanged.
  if (!packet || !source || !source->xmpmeta || !source->xml || !source->xml->source) return packet;
  XMLitem *rdf = findXMLitem(source->xmpmeta->children, "rdf:RDF");
  if (!rdf) return packet;
  // The new packet must close its description directly before </rdf:RDF>, as makeXMPSphereText
  // writes it. The source descriptions go in right after that end tag.
  const char *cut = strstr(packet->text, "</rdf:Description></rdf:RDF>");
  const char *open = strstr(packet->text, "<rdf:RDF");
  if (!cut || !open) return packet;
  cut += strlen("</rdf:Description>");
  open += strlen("<rdf:RDF");
  int32_t length = (int32_t)strlen(packet->text);
  // Room is the new packet's length plus the source packet's text and one.
  int32_t room = length + source->xml->length + 1;
  char *text = (char *)kqxmalloc((uint64_t)room);
  if (!text) {
    freeString(packet);
    return NULL;
  }
  // The new text is copied up to and including <rdf:RDF. The source's other namespace declarations
  // then become attributes of rdf:RDF, so prefixes used by kept properties stay declared.
  int32_t n = (int32_t)(open - packet->text);
  memcpy(text, packet->text, (size_t)n);
  keepNamespaces(source->xmpmeta, text, &n);
  keepNamespaces(rdf, text, &n);
  memcpy(text + n, open, (size_t)(cut - open));
  n += (int32_t)(cut - open);
  for (XMLitem *d = findXMLitem(rdf->children, "rdf:Description"); d; d = findXMLitem(d->next, "rdf:Description"))
    keepDescription(d, text, &n);
  // The rest, from </rdf:RDF> on, closes the merged packet.
  int32_t rest = (int32_t)(packet->text + length - cut);
  memcpy(text + n, cut, (size_t)rest);
  n += rest;
  // The merged text goes to the packet's owner, and the old packet is freed.
  String *merged = makeString(packet->owner, text, n);
  kqxfree(text);
  freeString(packet);
  return merged;
}

String *makeXMPSphereText(void *owner, int32_t w, int32_t h, double bearing, double tilt, double roll,
                          double initBearing, double initTilt, double initRoll, double initPower)
{
  // F is half the width rounded up. The full sphere is 2F by F with the picture at its bottom, F -
  // h rows below the top: w 8000, h 3000 gives F 4000 and top 1000.
  int32_t F = (int32_t)(((int64_t)w + 1) / 2);
  // Every prefix the packet uses is declared (xmp: included), or a strict
  // reader drops the whole packet.
  String *s = makeStringf(
      "<?xpacket begin=\"\"id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"" ORB_SOFTWARE "\">"
      " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "  <rdf:Description rdf:about=\"\"   xmlns:GPano=\"http://ns.google.com/photos/1.0/panorama/\""
      " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">"
      "  <GPano:ProjectionType>%s</GPano:ProjectionType>"
      "  <GPano:UsePanoramaViewer>%s</GPano:UsePanoramaViewer>"
      "  <GPano:CroppedAreaImageWidthPixels>%d</GPano:CroppedAreaImageWidthPixels>"
      "  <GPano:CroppedAreaImageHeightPixels>%d</GPano:CroppedAreaImageHeightPixels>"
      "  <GPano:FullPanoWidthPixels>%d</GPano:FullPanoWidthPixels>"
      "  <GPano:FullPanoHeightPixels>%d</GPano:FullPanoHeightPixels>"
      "  <GPano:CroppedAreaLeftPixels>%d</GPano:CroppedAreaLeftPixels>"
      "  <GPano:CroppedAreaTopPixels>%d</GPano:CroppedAreaTopPixels>"
      "  <GPano:PoseHeadingDegrees>%g</GPano:PoseHeadingDegrees>"
      "  <GPano:PosePitchDegrees>%g</GPano:PosePitchDegrees>"
      "  <GPano:PoseRollDegrees>%g</GPano:PoseRollDegrees>",
      "equirectangular", "True", w, h, 2 * F, F, 0, F - h, bearing, tilt, roll);
  // The initial view is written only when all four of its values are numbers. The power goes out
  // as a dolly, so power 1 is written as 0.9.
  if (s && !isnan(initBearing) && !isnan(initTilt) && !isnan(initRoll) && !isnan(initPower)) {
    String *view = makeStringf(
        "  <GPano:InitialViewHeadingDegrees>%g</GPano:InitialViewHeadingDegrees>"
        "  <GPano:InitialViewPitchDegrees>%g</GPano:InitialViewPitchDegrees>"
        "  <GPano:InitialViewRollDegrees>%g</GPano:InitialViewRollDegrees>"
        "  <GPano:InitialCameraDolly>%g</GPano:InitialCameraDolly>",
        initBearing, initTilt, initRoll, getPowerDolly(initPower));
    if (!view) {
      freeString(s);
      return NULL;
    }
    s = concatString(s, view->text);
    freeString(view);
  }
  // A NULL s from any earlier step skips the later ones, and the caller then gets NULL.
  if (s)
    s = concatString(s, "  <xmp:CreatorTool>" ORB_SOFTWARE "</xmp:CreatorTool>"
                        " </rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"r\"?>\r\n");
  // The owner is set last because makeStringf is given none.
  if (s) s->owner = owner;
  return s;
}
