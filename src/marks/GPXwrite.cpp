// Writing marks to GPX files through the template.
#include <locale.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "app/AppBase.h"
#include "foundation/File.h"
#include "foundation/String.h"
#include "foundation/XML.h"
#include "foundation/memory.h"
#include "foundation/scan.h"
#include "foundation/switches.h"
#include "imaging/ImageCodec.h"
#include "marks/Area.h"
#include "marks/GPX.h"
#include "marks/GPXtext.h"
#include "marks/Properties.h"
#include "marks/Route.h"
#include "marks/Scale.h"
#include "marks/Track.h"
#include "marks/Waypt.h"

namespace {

// The program's two prefixes, declared by the shipped template; added to the
// output when a template of the user's own does not declare them.
const char *const ownNamespaces[][2] = {
    {"orbelund", "https://orbelund.example/xmlschemas/GpxExtensions/v1"},
    {"mytrails", "https://orbelund.example/xmlschemas/TrailColours/v1"},
};

int fail(GPX *gpx, int rc)
{
  if (rc < 0 && gpx && gpx->out && !gpx->failed) gpx->failed = rc;
  return rc;
}

bool isElement(const XMLitem *item, const char *name)
{
  return item && (item->type & (XML_START | XML_EMPTY)) && isXMLitemTag(item, name);
}

int flushBuffer(GPX *gpx)
{
  if (gpx->buffered == 0) return 0;
  int rc = writeFileData(gpx->out, gpx->buffer, (uint64_t)gpx->buffered);
  gpx->buffered = 0;
  if (rc != 0) {
    printf("GPX error [code=%ld] writing file '%s'\n", (long)getPlatformFileError(), gpx->outPath);
    return fail(gpx, GPX_WRITE_FAILED);
  }
  return 0;
}

int writeText(GPX *gpx, const char *text)
{
  return writeGPXbytes(gpx, text, (int64_t)strlen(text));
}

// Formatted output of any length: numbers are not cut by a fixed buffer, and
// the decimal point is a point whatever the C locale says.
__attribute__((format(printf, 2, 3))) int writeFormat(GPX *gpx, const char *format, ...)
{
  char small[256];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) return fail(gpx, GPX_NO_MEMORY);
  char *text = small;
  if ((size_t)n >= sizeof small) {
    text = (char *)kqxmalloc((uint64_t)n + 1);
    if (!text) return fail(gpx, GPX_NO_MEMORY);
    va_start(args, format);
    vsnprintf(text, (size_t)n + 1, format, args);
    va_end(args);
  }
  const char *point = localeconv()->decimal_point;
  if (point && strcmp(point, ".") != 0 && point[0]) {
    size_t pn = strlen(point);
    char *w = text;
    for (const char *r = text; *r;) {
      if (strncmp(r, point, pn) == 0) {
        *w++ = '.';
        r += pn;
      } else {
        *w++ = *r++;
      }
    }
    *w = 0;
  }
  int rc = writeText(gpx, text);
  if (text != small) kqxfree(text);
  return rc;
}

// Writes a String made by a text rule (consumed); no memory: GPX_NO_MEMORY.
int writeMade(GPX *gpx, String *made)
{
  if (!made) return fail(gpx, GPX_NO_MEMORY);
  int rc = writeGPXbytes(gpx, made->text, (int64_t)strlen(made->text));
  freeString(made);
  return rc;
}

int writeStartTag(GPX *gpx, const char *name, const Properties *p)
{
  return writeFormat(gpx, "<%s lat=\"%0.6f\" lon=\"%0.6f\">", name, p->lat, p->lon);
}

// The short text of an element as the reader sees it (NULL-terminated in
// buffer), false when there is none or it is long.
bool elementText(const XMLitem *element, char *buffer, size_t size)
{
  String *s = getGPXtext(element);
  if (!s) return false;
  bool fits = strlen(s->text) < size;
  if (fits) kqxstrncpy(buffer, s->text, size);
  freeString(s);
  return fits;
}

// A time or ele element the reader could not use: copied as it stood, so
// that saving a changed mark loses nothing it did not understand.
bool isUnreadTime(const XMLitem *e, const Properties *p)
{
  char buffer[96];
  double seconds;
  return !p->time && !(elementText(e, buffer, sizeof buffer) && parseGPXtime(buffer, &seconds) == 0);
}

bool isUnreadEle(const XMLitem *e, const Properties *p)
{
  char buffer[96];
  double v;
  return isnan(p->ele) && !(elementText(e, buffer, sizeof buffer) && readNumber(buffer, SCAN_DECIMAL, &v) == 0);
}

int writeLink(GPX *gpx, const Properties *p, const XMLitem *element)
{
  int rc;
  writeGPXnewline(gpx);
  if ((rc = writeText(gpx, "<link href=\"")) != 0) return rc;
  if ((rc = writeMade(gpx, makeGPXattribute(copyString(p->linkHref)))) != 0) return rc;
  if ((rc = writeText(gpx, "\">")) != 0) return rc;
  if (p->linkText && (rc = writeGPXtext(gpx, "text", p->linkText)) != 0) return rc;
  if (element) {
    for (const XMLitem *c = element->children; c; c = c->next) {
      if (isElement(c, "text")) continue;
      if ((c->type & (XML_START | XML_EMPTY | XML_COMMENT)) && (rc = copyGPXelement(gpx, c)) != 0) return rc;
    }
  }
  return writeText(gpx, "</link>");
}

bool hasOwnExtensions(const Properties *p)
{
  return p->colour != MARK_DEFAULT_COLOUR || p->iconName || p->effect != 0 || p->picture || p->aspectX > 0 ||
         p->aspectY > 0 || p->routeArea || p->isScale;
}

bool isRegenerated(const XMLitem *c, const Properties *p)
{
  static const char *const names[] = {"orbelund:effect",    "orbelund:aspectx",   "orbelund:aspecty",
                                      "orbelund:colour",    "orbelund:icon",      "mytrails:color",
                                      "orbelund:routearea", "orbelund:routeitem", "orbelund:scale"};
  for (const char *name : names)
    if (isElement(c, name)) return true;
  // A picture that could not be decoded stays as it was in the file.
  return isElement(c, "orbelund:image") && p->picture;
}

int writeExtensions(GPX *gpx, const Properties *p, const XMLitem *source)
{
  int rc;
  writeGPXnewline(gpx);
  if ((rc = writeText(gpx, "<extensions>")) != 0) return rc;
  gpx->depth++;
  if (p->routeArea) {
    writeGPXnewline(gpx);
    if ((rc = writeText(gpx, "<orbelund:routearea/>")) != 0) return rc;
  }
  if (p->isScale) {
    writeGPXnewline(gpx);
    if ((rc = writeText(gpx, "<orbelund:routeitem/>")) != 0) return rc;
  }
  const char *effect = p->effect == 4 ? "none" : p->effect == 2 ? "graphic" : p->effect == 1 ? "colour" : NULL;
  if (effect) {
    writeGPXnewline(gpx);
    if ((rc = writeFormat(gpx, "<orbelund:effect>%s</orbelund:effect>", effect)) != 0) return rc;
  } else if (p->effect != 0) {
    printf("GPX unknown imeffect value: %d\n", (int)p->effect);
  }
  if (p->picture) {
    String *hex = getImagePackedHex(p->picture, NULL);
    if (!hex) return fail(gpx, GPX_NO_MEMORY);
    writeGPXnewline(gpx);
    rc = writeFormat(gpx, "<orbelund:image border=\"%d\" caption=\"%d\">", p->noBorder ? 0 : 1, p->noCaption ? 0 : 1);
    if (rc == 0) rc = writeGPXbytes(gpx, hex->text, (int64_t)strlen(hex->text));
    freeString(hex);
    if (rc == 0) rc = writeText(gpx, "</orbelund:image>");
    if (rc != 0) return rc;
  }
  if (p->aspectX > 0 && p->aspectY > 0 && p->fixedAspect) {
    writeGPXnewline(gpx);
    if ((rc = writeFormat(gpx, "<orbelund:aspectx>%d</orbelund:aspectx>", (int)p->aspectX)) != 0) return rc;
    writeGPXnewline(gpx);
    if ((rc = writeFormat(gpx, "<orbelund:aspecty>%d</orbelund:aspecty>", (int)p->aspectY)) != 0) return rc;
  }
  if (p->isScale) {
    writeGPXnewline(gpx);
    rc = writeFormat(gpx, "<orbelund:scale offsetx=\"%d\" offsety=\"%d\" target=\"%d\"/>", (int)p->offsetX,
                     (int)p->offsetY, (int)p->target);
    if (rc != 0) return rc;
  }
  if (p->colour != MARK_DEFAULT_COLOUR) {
    writeGPXnewline(gpx);
    if ((rc = writeFormat(gpx, "<orbelund:colour>%08x</orbelund:colour>", (unsigned)p->colour)) != 0) return rc;
    writeGPXnewline(gpx);
    rc = writeFormat(gpx, "<mytrails:color>%d</mytrails:color>", (int)(int32_t)(p->colour ^ 0xFF000000u));
    if (rc != 0) return rc;
  }
  if (p->iconName) {
    writeGPXnewline(gpx);
    rc = writeText(gpx, "<orbelund:icon>");
    if (rc == 0) rc = writeMade(gpx, makeGPXcontent(makeGPXutf8(copyString(p->iconName))));
    if (rc == 0) rc = writeText(gpx, "</orbelund:icon>");
    if (rc != 0) return rc;
  }
  if (source) {
    for (const XMLitem *c = source->children; c; c = c->next) {
      if (!(c->type & (XML_START | XML_EMPTY | XML_COMMENT)) || isRegenerated(c, p)) continue;
      if ((rc = copyGPXelement(gpx, c)) != 0) return rc;
    }
  }
  gpx->depth--;
  writeGPXnewline(gpx);
  return writeText(gpx, "</extensions>");
}

int writePropertiesBody(GPX *gpx, XMLitem *source, Properties *p)
{
  int rc;
  if (p->name && (rc = writeGPXtext(gpx, "name", p->name)) != 0) return rc;
  if (p->desc && (rc = writeGPXtext(gpx, "desc", p->desc)) != 0) return rc;
  if (p->time && (rc = writeGPXtext(gpx, "time", p->time)) != 0) return rc;
  if (p->type && (rc = writeGPXtext(gpx, "type", p->type)) != 0) return rc;
  if (!isnan(p->ele)) {
    writeGPXnewline(gpx);
    if ((rc = writeFormat(gpx, "<ele>%0.1f</ele>", p->ele)) != 0) return rc;
  }
  if (p->linkHref && !p->linkElement && (rc = writeLink(gpx, p, NULL)) != 0) return rc;
  const XMLitem *extensions = NULL;
  if (source) {
    for (const XMLitem *c = source->children; c; c = c->next) {
      if (!(c->type & (XML_START | XML_EMPTY | XML_COMMENT))) continue;
      if (isElement(c, "name") || isElement(c, "desc") || isElement(c, "type") || isElement(c, "rtept") ||
          isElement(c, "trkseg"))
        continue;
      if (isElement(c, "time") && !isUnreadTime(c, p)) continue;
      if (isElement(c, "ele") && !isUnreadEle(c, p)) continue;
      if (isElement(c, "extensions")) {
        extensions = c;
        continue;
      }
      if (c == p->linkElement) {
        if (p->linkHref && (rc = writeLink(gpx, p, c)) != 0) return rc;
        continue;
      }
      if ((rc = copyGPXelement(gpx, c)) != 0) return rc;
    }
  }
  if (extensions || hasOwnExtensions(p)) return writeExtensions(gpx, p, extensions);
  return 0;
}

// A point: copied when unchanged, else written from its fields at the
// current depth; a point without properties on one line.
int writePoint(GPX *gpx, const char *name, Waypt *point)
{
  Properties *p = point->properties;
  if (p->source && !p->changed) return copyGPXelement(gpx, p->source);
  writeGPXnewline(gpx);
  int rc = writeStartTag(gpx, name, p);
  if (rc != 0) return rc;
  int64_t before = gpx->bytesWritten;
  if ((rc = writeGPXproperties(gpx, p->source, p)) != 0) return rc;
  if (gpx->bytesWritten > before) writeGPXnewline(gpx);
  return writeFormat(gpx, "</%s>", name);
}

bool isTrackUnchanged(const Track *track)
{
  const Properties *p = track->properties;
  if (!p->source || p->changed) return false;
  for (const TrackSeg *s = track->firstSeg; s; s = s->next)
    for (const Waypt *w = s->firstPoint; w; w = w->next)
      if (w->removed || !w->properties->source || w->properties->changed) return false;
  return true;
}

bool isRouteUnchanged(const Route *route)
{
  const Properties *p = route->properties;
  if (!p->source || p->changed) return false;
  for (const Waypt *w = route->firstPoint; w; w = w->next)
    if (!w->properties->source || w->properties->changed) return false;
  return true;
}

// The trkseg element a segment came from: the parent of any of its points'
// source elements.
const XMLitem *segmentSource(const TrackSeg *segment)
{
  for (const Waypt *w = segment->firstPoint; w; w = w->next)
    if (w->properties->source && w->properties->source->parent && isElement(w->properties->source->parent, "trkseg"))
      return w->properties->source->parent;
  return NULL;
}

void clearUnsaved(Sprite *mark)
{
  Properties *p = getSpriteProperties(mark);
  if (p) p->unsaved = 0;
  if (mark->type == SPRITE_TRACK) {
    for (TrackSeg *s = ((Track *)mark)->firstSeg; s; s = s->next)
      for (Waypt *w = s->firstPoint; w; w = w->next) w->properties->unsaved = 0;
  } else if (mark->type == SPRITE_ROUTE) {
    for (Waypt *w = ((Route *)mark)->firstPoint; w; w = w->next) w->properties->unsaved = 0;
  }
}

// Whether a start tag declares xmlns:prefix, and the declaration into found.
bool findDeclaration(XMLitem *tag, const char *name, int32_t nameLength, XMLattrib *found)
{
  if (!tag) return false;
  XMLattrib a = {};
  while (nextXMLitemAttrib(tag, &a))
    if (a.nameLength == nameLength && memcmp(a.name, name, (size_t)nameLength) == 0) {
      *found = a;
      return true;
    }
  return false;
}

bool hasPendingDeclaration(const GPX *gpx, const char *name, int32_t nameLength)
{
  if (!gpx->namespaces) return false;
  for (const char *p = gpx->namespaces->text; (p = strstr(p, " ")) != NULL; p++)
    if (strncmp(p + 1, name, (size_t)nameLength) == 0 && p[1 + nameLength] == '=') return true;
  return false;
}

void addDeclaration(GPX *gpx, const char *name, int32_t nameLength, const char *value, int32_t valueLength)
{
  char quote = memchr(value, '"', (size_t)valueLength) ? '\'' : '"';
  String *add = makeStringf(" %.*s=%c%.*s%c", (int)nameLength, name, quote, (int)valueLength, value, quote);
  if (!add) return;
  gpx->namespaces = gpx->namespaces ? concatString(gpx->namespaces, add->text) : copyString(add);
  freeString(add);
}

void collectDeclarations(GPX *gpx, const GPX *templ, XMLitem *from)
{
  if (!from || !(from->type & (XML_START | XML_EMPTY))) return;
  XMLitem *root = templ && templ->xml ? templ->xml->root : NULL;
  XMLattrib a = {};
  while (nextXMLitemAttrib(from, &a)) {
    if (a.nameLength <= 6 || strncmp(a.name, "xmlns:", 6) != 0) continue;
    XMLattrib own;
    if (findDeclaration(root, a.name, a.nameLength, &own)) {
      if (own.valueLength != a.valueLength || memcmp(own.value, a.value, (size_t)a.valueLength) != 0)
        printf("GPX namespace %.*s of a mark differs from the template's; the template's is kept\n",
               (int)a.nameLength, a.name);
      continue;
    }
    if (hasPendingDeclaration(gpx, a.name, a.nameLength)) continue;
    addDeclaration(gpx, a.name, a.nameLength, a.value, a.valueLength);
  }
}

}  // namespace

int addGPXnamespaces(GPX *gpx, const GPX *templ, const XMLitem *source)
{
  const XML *xml = getXMLitemOwner(source);
  if (!gpx || !xml) return 0;
  collectDeclarations(gpx, templ, xml->root);
  // The mark's own element: a changed mark's children are copied without it.
  for (XMLitem *up = (XMLitem *)source; up && up != xml->root && up->type != XML_DOCUMENT; up = up->parent)
    collectDeclarations(gpx, templ, up);
  return 0;
}

int openGPXfile(GPX *gpx, const char *path)
{
  if (!gpx || !path) return GPX_BAD_ARGUMENT;
  // Any spelling of the template's file (".", "..", a doubled separator, a
  // short name, a link) is the template: files are compared, not texts.
  if (gpx->fileName && isSameFile(path, gpx->fileName->text)) {
    printf("GPX will not save over the template file '%s'\n", path);
    return GPX_TEMPLATE_TARGET;
  }
  if (gpx->out) {
    freeFile(gpx->out);  // a previous output never closed is discarded
    gpx->out = NULL;
  }
  if (!gpx->buffer) {
    gpx->buffer = (char *)kqxmalloc(GPX_BUFFER_SIZE);
    if (!gpx->buffer) return GPX_NO_MEMORY;
  }
  File *file = makeAtomicFile(gpx, path);
  if (!file) {
    printf("GPX error [code=%ld] creating file '%s'\n", (long)getPlatformFileError(), path);
    return GPX_CANNOT_CREATE;
  }
  gpx->out = file;
  kqxstrncpy(gpx->outPath, path, sizeof gpx->outPath);
  gpx->depth = 0;
  gpx->bytesWritten = 0;
  gpx->buffered = 0;
  gpx->failed = 0;
  return 0;
}

int closeGPXfile(GPX *gpx)
{
  if (!gpx || !gpx->out) return GPX_NOT_OPEN;
  if (testMode && gpx->depth > 0) printf("closeGPXfile indention: %d\n", (int)gpx->depth);
  int rc = gpx->failed;
  if (rc == 0) rc = flushBuffer(gpx);
  if (rc == 0 && commitFile(gpx->out) != 0) {
    printf("GPX error [code=%ld] closing file '%s'\n", (long)getPlatformFileError(), gpx->outPath);
    rc = GPX_WRITE_FAILED;
  }
  freeFile(gpx->out);  // removes the temporary file when it was not committed
  gpx->out = NULL;
  gpx->outPath[0] = 0;
  gpx->depth = 0;
  gpx->bytesWritten = 0;
  gpx->buffered = 0;
  gpx->failed = 0;
  kqxfree(gpx->buffer);
  gpx->buffer = NULL;
  freeString(gpx->namespaces);
  gpx->namespaces = NULL;
  return rc;
}

int writeGPXbytes(GPX *gpx, const char *bytes, int64_t n)
{
  if (!gpx || !gpx->out) return GPX_NOT_OPEN;
  if (n < 0) return fail(gpx, GPX_NEGATIVE_LENGTH);
  if (n == 0) return 0;
  if (gpx->failed) return gpx->failed;  // nothing more reaches a file that will be discarded
  if (gpx->buffered + n > GPX_BUFFER_SIZE) {
    int rc = flushBuffer(gpx);
    if (rc != 0) return rc;
  }
  if (n >= GPX_BUFFER_SIZE) {
    // Large pieces (a picture's hexadecimal text) go straight to the file.
    for (int64_t done = 0; done < n;) {
      int64_t part = n - done > (int64_t)fileMaxCount ? (int64_t)fileMaxCount : n - done;
      if (writeFileData(gpx->out, bytes + done, (uint64_t)part) != 0) {
        printf("GPX error [code=%ld] writing file '%s'\n", (long)getPlatformFileError(), gpx->outPath);
        return fail(gpx, GPX_WRITE_FAILED);
      }
      done += part;
    }
  } else {
    memcpy(gpx->buffer + gpx->buffered, bytes, (size_t)n);
    gpx->buffered += (int32_t)n;
  }
  gpx->bytesWritten += n;
  return 0;
}

void writeGPXnewline(GPX *gpx)
{
  if (!gpx || !gpx->out || gpx->depth <= 0) return;
  char line[12] = "\r\n";
  int blanks = gpx->depth < 10 ? gpx->depth : 10;
  memset(line + 2, ' ', (size_t)blanks);
  writeGPXbytes(gpx, line, 2 + blanks);
}

int writeGPXtext(GPX *gpx, const char *tag, const String *text)
{
  if (!gpx || !gpx->out) return GPX_NOT_OPEN;
  String *content = makeGPXcontent(makeGPXutf8(text ? copyString(text) : makeStringc("")));
  if (!content) return fail(gpx, GPX_NO_MEMORY);
  writeGPXnewline(gpx);
  int rc = writeFormat(gpx, "<%s>", tag);
  if (rc == 0) rc = writeGPXbytes(gpx, content->text, (int64_t)strlen(content->text));
  if (rc == 0) rc = writeFormat(gpx, "</%s>", tag);
  freeString(content);
  return rc;
}

int writeGPXrtept(GPX *gpx, LatLon p)
{
  gpx->depth++;
  writeGPXnewline(gpx);
  int rc = writeFormat(gpx, "<rtept lat=\"%0.6f\" lon=\"%0.6f\"></rtept>", p.lat, p.lon);
  gpx->depth--;
  return rc;
}

int copyGPXelement(GPX *gpx, const XMLitem *item)
{
  if (!gpx || !gpx->out) return GPX_NOT_OPEN;
  const XML *xml = getXMLitemOwner(item);
  if (!xml || !xml->source) return 0;
  const char *end = xml->source->text + xml->length;
  for (const XMLitem *up = item; up && up->type != XML_DOCUMENT; up = up->parent) {
    if (up->next) {
      end = up->next->text;
      break;
    }
  }
  writeGPXnewline(gpx);
  return writeGPXbytes(gpx, item->text, end - item->text);
}

int writeGPXtemplate(GPX *gpx, GPX *templ, int head)
{
  if (!gpx || !gpx->out) return GPX_NOT_OPEN;
  if (!templ || !templ->templateTag) return fail(gpx, GPX_NO_TEMPLATE_TAG);
  const XML *xml = templ->xml;
  const char *text = xml->source->text;
  const XMLitem *tag = templ->templateTag;
  if (!head) {
    gpx->depth -= 2;
    const char *from = tag->text + tag->length;
    return writeGPXbytes(gpx, from, text + xml->length - from);
  }
  gpx->depth += 2;
  // The declarations the copied marks need go into the root's start tag,
  // just before its closing '>'.
  XMLitem *root = xml->root;
  const char *close = root->text + root->length - 1;
  for (const auto &own : ownNamespaces) {
    char name[40];
    snprintf(name, sizeof name, "xmlns:%s", own[0]);
    XMLattrib declared;
    if (!findDeclaration(root, name, (int32_t)strlen(name), &declared) && !hasPendingDeclaration(gpx, name, (int32_t)strlen(name)))
      addDeclaration(gpx, name, (int32_t)strlen(name), own[1], (int32_t)strlen(own[1]));
  }
  if (gpx->namespaces && close < tag->text && *close == '>') {
    int rc = writeGPXbytes(gpx, text, close - text);
    if (rc == 0) rc = writeText(gpx, gpx->namespaces->text);
    if (rc == 0) rc = writeGPXbytes(gpx, close, tag->text - close);
    return rc;
  }
  return writeGPXbytes(gpx, text, tag->text - text);
}

int writeGPXproperties(GPX *gpx, XMLitem *source, Properties *p)
{
  if (!gpx || !gpx->out) return GPX_NOT_OPEN;
  gpx->depth++;
  int rc = writePropertiesBody(gpx, source, p);
  if (rc != 0) return fail(gpx, rc);
  gpx->depth--;
  return 0;
}

int writeGPXwaypt(GPX *gpx, Waypt *point)
{
  if (!gpx || !gpx->out) return GPX_NOT_OPEN;
  return fail(gpx, writePoint(gpx, "wpt", point));
}

int writeGPXtrack(GPX *gpx, Track *track)
{
  if (!gpx || !gpx->out) return GPX_NOT_OPEN;
  Properties *p = track->properties;
  if (isTrackUnchanged(track)) return copyGPXelement(gpx, p->source);
  writeGPXnewline(gpx);
  int rc = writeText(gpx, "<trk>");
  if (rc == 0) rc = writeGPXproperties(gpx, p->source, p);
  for (TrackSeg *s = track->firstSeg; s && rc == 0; s = s->next) {
    bool present = false;
    for (Waypt *w = s->firstPoint; w && !present; w = w->next) present = !w->removed;
    if (!present) continue;
    gpx->depth++;
    writeGPXnewline(gpx);
    rc = writeText(gpx, "<trkseg>");
    for (Waypt *w = s->firstPoint; w && rc == 0; w = w->next)
      if (!w->removed) rc = writePoint(gpx, "trkpt", w);
    // The segment's own extensions (and comments) stay with it.
    const XMLitem *seg = segmentSource(s);
    if (seg) {
      gpx->depth++;
      for (const XMLitem *c = seg->children; c && rc == 0; c = c->next)
        if ((c->type & (XML_START | XML_EMPTY | XML_COMMENT)) && !isElement(c, "trkpt")) rc = copyGPXelement(gpx, c);
      gpx->depth--;
    }
    if (rc == 0) rc = writeText(gpx, "</trkseg>");
    gpx->depth--;
  }
  if (rc == 0) {
    writeGPXnewline(gpx);
    rc = writeText(gpx, "</trk>");
  }
  return fail(gpx, rc);
}

int writeGPXroute(GPX *gpx, Route *route)
{
  if (!gpx || !gpx->out) return GPX_NOT_OPEN;
  Properties *p = route->properties;
  if (isRouteUnchanged(route)) return copyGPXelement(gpx, p->source);
  writeGPXnewline(gpx);
  int rc = writeText(gpx, "<rte>");
  if (rc == 0) rc = writeGPXproperties(gpx, p->source, p);
  gpx->depth++;
  for (Waypt *w = route->firstPoint; w && rc == 0; w = w->next) rc = writePoint(gpx, "rtept", w);
  gpx->depth--;
  if (rc == 0) {
    writeGPXnewline(gpx);
    rc = writeText(gpx, "</rte>");
  }
  return fail(gpx, rc);
}

int writeGPXarea(GPX *gpx, Area *area)
{
  if (!gpx || !gpx->out) return GPX_NOT_OPEN;
  Properties *p = area->properties;
  if (p->source && !p->changed) return copyGPXelement(gpx, p->source);
  writeGPXnewline(gpx);
  int rc = writeText(gpx, "<rte>");
  if (rc == 0) rc = writeGPXproperties(gpx, p->source, p);
  double s = getAreaStat(area, AREA_STAT_SOUTH), w = getAreaStat(area, AREA_STAT_WEST);
  double n = getAreaStat(area, AREA_STAT_NORTH), e = getAreaStat(area, AREA_STAT_EAST);
  const LatLon corners[5] = {{s, w}, {n, w}, {n, e}, {s, e}, {s, w}};
  for (int i = 0; i < 5 && rc == 0; i++) rc = writeGPXrtept(gpx, corners[i]);
  if (rc == 0) {
    writeGPXnewline(gpx);
    rc = writeText(gpx, "</rte>");
  }
  return fail(gpx, rc);
}

int writeGPXscale(GPX *gpx, Scale *scale)
{
  if (!gpx || !gpx->out) return GPX_NOT_OPEN;
  Properties *p = scale->properties;
  if (p->source && !p->changed) return copyGPXelement(gpx, p->source);
  writeGPXnewline(gpx);
  int rc = writeText(gpx, "<rte>");
  if (rc == 0) rc = writeGPXproperties(gpx, p->source, p);
  if (rc == 0) {
    writeGPXnewline(gpx);
    rc = writeText(gpx, "</rte>");
  }
  return fail(gpx, rc);
}

int writeGPXmark(GPX *gpx, Sprite *mark)
{
  switch (getSpriteType(mark)) {
  case SPRITE_WAYPOINT: return writeGPXwaypt(gpx, (Waypt *)mark);
  case SPRITE_TRACK: return writeGPXtrack(gpx, (Track *)mark);
  case SPRITE_ROUTE: return writeGPXroute(gpx, (Route *)mark);
  case SPRITE_AREA:
  case SPRITE_IMAGE: return writeGPXarea(gpx, (Area *)mark);
  case SPRITE_SCALE: return writeGPXscale(gpx, (Scale *)mark);
  default: return 0;
  }
}

int saveGPXfile(AppBase *app, GPX *templ, const char *path, Sprite *mark)
{
  if (!templ || !path) return GPX_BAD_ARGUMENT;
  if (!templ->templateTag) return GPX_NO_TEMPLATE_TAG;
  int rc = openGPXfile(templ, path);
  if (rc != 0) return rc;
  static const int groups[] = {SPRITE_WAYPOINT, SPRITE_ROUTE, SPRITE_SCALE, SPRITE_AREA, SPRITE_IMAGE, SPRITE_TRACK};
  // The refused elements of every loaded file go back with the group of
  // their element name.
  static const char *const refusedAfter[] = {"wpt", NULL, NULL, NULL, "rte", "trk"};
  if (mark) {
    addGPXnamespaces(templ, templ, getSpriteProperties(mark) ? getSpriteProperties(mark)->source : NULL);
  } else if (app) {
    for (Sprite *s = app->markFirst; s; s = s->next) {
      Properties *p = getSpriteProperties(s);
      if (p && p->source) addGPXnamespaces(templ, templ, p->source);
    }
    for (GPX *g = app->gpxFirst; g; g = g->next)
      for (int32_t i = 0; i < g->refusedCount; i++) addGPXnamespaces(templ, templ, g->refused[i]);
  }
  rc = writeGPXtemplate(templ, templ, 1);
  if (rc == 0 && mark) rc = writeGPXmark(templ, mark);
  for (int g = 0; rc == 0 && !mark && app && g < 6; g++) {
    for (Sprite *s = app->markFirst; s && rc == 0; s = s->next)
      if (s->type == groups[g] && !s->parent) rc = writeGPXmark(templ, s);
    if (!refusedAfter[g]) continue;
    for (GPX *f = app->gpxFirst; f && rc == 0; f = f->next)
      for (int32_t i = 0; i < f->refusedCount && rc == 0; i++)
        if (isElement(f->refused[i], refusedAfter[g])) rc = copyGPXelement(templ, f->refused[i]);
  }
  if (rc == 0) rc = writeGPXtemplate(templ, templ, 0);
  if (rc != 0) fail(templ, rc);
  rc = closeGPXfile(templ);
  if (rc != 0) return rc;
  if (mark) {
    clearUnsaved(mark);
  } else if (app) {
    for (Sprite *s = app->markFirst; s; s = s->next)
      if (!s->parent && s->type != SPRITE_BACKGROUND) clearUnsaved(s);
  }
  return 0;
}
