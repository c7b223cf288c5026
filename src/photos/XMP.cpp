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
#include "photos/Meta.h"
#include "photos/ViewGeometry.h"

namespace {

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
  int rc = parseXML(xmp->xml, text, name);
  if (rc != 0) {
    if (diag) printf("readXML fail or warn; rc=%d\n", rc);
    return -1010;
  }
  XMLitem *item = xmp->xml->document->children;
  XMLitem *xpacket = findXMLitem(item, "?xpacket");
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
  for (XMLitem *d = findXMLitem(rdf->children, "rdf:Description"); d; d = findXMLitem(d->next, "rdf:Description")) {
    int32_t length;
    if (getXMLitemAttrib(d, "xmlns:GPano", &length)) {
      xmp->description = d;
      break;
    }
  }
  return 0;
}

// Finds the packet of the first XMP APP1 segment; 0 and the text, 1 when the
// file has none, or a negative code.
int findPacket(File *file, uint64_t size, String **text)
{
  uint8_t head[4];
  uint64_t got = 0;
  if (readFileData(file, head, 0, 2, &got) != 0 || got != 2 || head[0] != 0xFF || head[1] != 0xD8) return -22;
  int64_t offset = 2;
  while ((uint64_t)offset + 3 < size) {
    if (readFileData(file, head, (int32_t)offset, 4, &got) != 0 || got != 4) return 1;
    if (head[0] != 0xFF || head[1] < 0xE0 || head[1] > 0xEF) return 1;
    int32_t L = (head[2] << 8) | head[3];
    // A length counts its own two bytes, and a segment ends inside the file.
    if (L < 2 || (uint64_t)offset + 2 + (uint64_t)L > size) return 1;
    if (head[1] == 0xE1 && (uint64_t)offset + 32 < size) {
      char id[XMP_APP1_ID_LENGTH];
      if (readFileData(file, id, (int32_t)(offset + 4), XMP_APP1_ID_LENGTH, &got) != 0 || got != XMP_APP1_ID_LENGTH)
        return 1;
      if (memcmp(id, XMP_APP1_ID, XMP_APP1_ID_LENGTH) == 0) {
        // An XMP segment too short for its identifier holds no packet.
        if (L < 2 + XMP_APP1_ID_LENGTH) return 1;
        int32_t n = L - 31;
        int rc = readFileString(file, text, (int32_t)(offset + 33), (uint64_t)n);
        if (rc != 0 && n > 0) return rc;
        if (n == 0) *text = makeString(NULL, "", 0);
        if (!*text) return -3;
        return 0;
      }
    }
    offset += L + 2;
  }
  return 1;
}

double numberOf(String *s)
{
  double v = getStringNumber(s);
  freeString(s);
  return v;
}

}  // namespace

XMP *makeXMPFromString(void *owner, String *packet, const char *name)
{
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
  const char *ext = getext(path);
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
  const char *value = getXMLitemAttrib(xmp->xmpmeta, "x:xmptk", &length);
  if (!value) value = getXMLitemAttrib(xmp->xmpmeta, "xmptk", &length);
  if (!value) return NAN;
  String *all = makeString(NULL, value, length);
  double version = numberOf(wordString(all, 2));
  if (isnan(version)) {
    String *first = wordString(all, 1);
    if (first && isequal(first->text, "Orbelund")) version = 0;
    freeString(first);
  }
  freeString(all);
  return version;
}

int writeXMPMetaFile(const XMP *xmp, File *file)
{
  if (!xmp || !file || !xmp->xml || !xmp->xml->source) return -2;
  int32_t n = xmp->xml->length;
  if (n < 0 || n + 31 > 65535) return -4;
  uint32_t total = 4 + XMP_APP1_ID_LENGTH + (uint32_t)n;
  uint8_t *segment = (uint8_t *)kqxmalloc(total);
  if (!segment) return -3;
  segment[0] = 0xFF;
  segment[1] = 0xE1;
  segment[2] = (uint8_t)((n + 31) >> 8);
  segment[3] = (uint8_t)((n + 31) & 0xFF);
  memcpy(segment + 4, XMP_APP1_ID, XMP_APP1_ID_LENGTH);
  memcpy(segment + 4 + XMP_APP1_ID_LENGTH, xmp->xml->source->text, (size_t)n);
  int rc = writeFileData(file, segment, total);
  if (rc) printf("writeXMPMetaFile writeFile rc=%d\n", rc);
  kqxfree(segment);
  return rc;
}

void printXMPValues(const XMP *xmp)
{
  int any = 0;
  for (int id = 0; id < MID_COUNT; id++) {
    String *s = getXMPText(xmp, id);
    if (!s) continue;
    printf("  %s: %s\n", getMetaIDName(id), s->text);
    freeString(s);
    any = 1;
  }
  if (!any) printf("  [XMP non-NULL, but no known XMP values found]\n");
}

String *makeXMPSphereText(void *owner, int32_t w, int32_t h, double bearing, double tilt, double roll,
                          double initBearing, double initTilt, double initRoll, double initPower)
{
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
  if (s)
    s = concatString(s, "  <xmp:CreatorTool>" ORB_SOFTWARE "</xmp:CreatorTool>"
                        " </rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"r\"?>\r\n");
  if (s) s->owner = owner;
  return s;
}
