// Writing marks to GPX files through the template.
#include <locale.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string_view>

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

// Where GPX 1.1 files keep a track point's speed and course.
const char *const speedPrefix = "gpxtpx";
const char *const speedNamespace = "http://www.garmin.com/xmlschemas/TrackPointExtension/v2";

int copyElement(GPX *gpx, const XMLitem *item, const XMLitem *parent, const XMLitem *writtenParent);
// The source text of an item up to end, with the declarations it needs in
// the output on its start tag (those copyElement adds).
int writeItemText(GPX *gpx, const XMLitem *item, const char *end, const XMLitem *parent,
                  const XMLitem *writtenParent);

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

// ---- Namespaces ----
//
// Every prefix the output uses must be bound in it. The output's root is the
// template's, with the prefix declarations of the loaded files' roots added
// where the template does not make them (addGPXnamespaces). An element
// written afresh in place of a source element (a changed mark or point, a
// segment, extensions, a link) carries that element's own declarations, so
// the scope around whatever is copied below it is the source's, but for the
// root. What a document's root declares differently from the output's root
// (another file, or the template, binds the prefix to another name) is
// declared again on each element copied from that document.

bool isPrefixDeclaration(const XMLattrib &a)
{
  return a.nameLength > 6 && strncmp(a.name, "xmlns:", 6) == 0;
}

// A declaration of a prefix or of the default namespace.
bool isNamespaceDeclaration(const XMLattrib &a)
{
  return (a.nameLength == 5 && strncmp(a.name, "xmlns", 5) == 0) || isPrefixDeclaration(a);
}

bool sameText(const char *a, int32_t an, const char *b, int32_t bn)
{
  return an == bn && memcmp(a, b, (size_t)an) == 0;
}

// Whether a start tag declares the attribute name, and the attribute.
bool findDeclaration(const XMLitem *tag, const char *name, int32_t nameLength, XMLattrib *found)
{
  if (!tag || !(tag->type & (XML_START | XML_EMPTY))) return false;
  XMLattrib a = {};
  while (nextXMLitemAttrib(tag, &a))
    if (sameText(a.name, a.nameLength, name, nameLength)) {
      *found = a;
      return true;
    }
  return false;
}

// Declarations kept as text, " name="value"" one after the other: the next
// one from *p, false at the end.
bool nextDeclaration(const char **p, const char **name, int32_t *nameLength, const char **value, int32_t *valueLength)
{
  const char *s = *p;
  if (!s || s[0] != ' ') return false;
  const char *eq = strchr(s, '=');
  if (!eq || (eq[1] != '"' && eq[1] != '\'')) return false;
  const char *close = strchr(eq + 2, eq[1]);
  if (!close) return false;
  *name = s + 1;
  *nameLength = (int32_t)(eq - s - 1);
  *value = eq + 2;
  *valueLength = (int32_t)(close - eq - 2);
  *p = close + 1;
  return true;
}

bool findInList(const String *list, const char *name, int32_t nameLength, const char **value, int32_t *valueLength)
{
  const char *p = list ? list->text : NULL, *n;
  int32_t nn;
  while (nextDeclaration(&p, &n, &nn, value, valueLength))
    if (sameText(n, nn, name, nameLength)) return true;
  return false;
}

// Appends " name="value"" to *list; false without memory.
bool addToList(String **list, const char *name, int32_t nameLength, const char *value, int32_t valueLength)
{
  char quote = memchr(value, '"', (size_t)valueLength) ? '\'' : '"';
  String *add = makeStringf(" %.*s=%c%.*s%c", (int)nameLength, name, quote, (int)valueLength, value, quote);
  if (!add) return false;
  String *joined = *list ? concatString(*list, add->text) : copyString(add);
  freeString(add);
  if (!joined) return false;
  *list = joined;
  return true;
}

// What the output's root binds a prefix declaration's name to: false when it
// does not declare it.
bool findOutputBinding(const GPX *gpx, const char *name, int32_t nameLength, const char **value, int32_t *valueLength)
{
  XMLattrib a;
  if (findDeclaration(gpx->outRoot, name, nameLength, &a)) {
    *value = a.value;
    *valueLength = a.valueLength;
    return true;
  }
  return findInList(gpx->namespaces, name, nameLength, value, valueLength);
}

// Declares the program's prefixes in the output's root where the template's
// root does not: 0, or -1 without memory.
int addOwnNamespaces(GPX *gpx, const XMLitem *templateRoot)
{
  for (const auto &own : ownNamespaces) {
    char name[40];
    snprintf(name, sizeof name, "xmlns:%s", own[0]);
    XMLattrib declared;
    const char *value;
    int32_t valueLength, nameLength = (int32_t)strlen(name);
    if (!findDeclaration(templateRoot, name, nameLength, &declared) &&
        !findInList(gpx->namespaces, name, nameLength, &value, &valueLength) &&
        !addToList(&gpx->namespaces, name, nameLength, own[1], (int32_t)strlen(own[1])))
      return -1;
  }
  return 0;
}

// Whether a document is GPX 1.0: its root says so by its version or by its
// namespace.
bool isDocument10(const XML *xml)
{
  if (!xml || !xml->root) return false;
  int32_t length;
  const char *ns = getXMLitemNamespace(xml->root, &length);
  if (ns && sameText(ns, length, gpx10Namespace, (int32_t)strlen(gpx10Namespace))) return true;
  const char *version = getXMLitemAttrib(xml->root, "version", &length);
  return version && sameText(version, length, "1.0", 3);
}

// A declaration's value as the output binds it. What is written of a GPX 1.0
// document is GPX 1.1, so a prefix it binds to GPX 1.0's namespace is bound
// to GPX 1.1's.
struct OutputValue {
  const char *text;
  int32_t length;
  OutputValue(bool version10, const XMLattrib &a) : text(a.value), length(a.valueLength)
  {
    if (version10 && sameText(text, length, gpx10Namespace, (int32_t)strlen(gpx10Namespace))) {
      text = gpx11Namespace;
      length = (int32_t)strlen(gpx11Namespace);
    }
  }
};

// Takes in what the writer needs to know of the document an item comes from:
// whether it is GPX 1.0, and which prefix declarations of its root the
// output's root does not make alike. Kept for the last document asked about.
void lookAtDocument(GPX *gpx, const XML *xml)
{
  if (gpx->scopeDoc == xml) return;
  gpx->scopeDoc = xml;
  gpx->scopeVersion10 = 0;
  freeString(gpx->scopeUnbound);
  gpx->scopeUnbound = NULL;
  if (!xml || !xml->root) return;
  gpx->scopeVersion10 = isDocument10(xml);
  XMLattrib a = {};
  while (nextXMLitemAttrib(xml->root, &a)) {
    if (!isPrefixDeclaration(a)) continue;
    const OutputValue v(gpx->scopeVersion10, a);
    const char *value;
    int32_t valueLength;
    if (findOutputBinding(gpx, a.name, a.nameLength, &value, &valueLength) &&
        sameText(value, valueLength, v.text, v.length))
      continue;
    if (!addToList(&gpx->scopeUnbound, a.name, a.nameLength, v.text, v.length)) fail(gpx, GPX_NO_MEMORY);
  }
}

bool isVersion10(GPX *gpx, const XMLitem *item)
{
  lookAtDocument(gpx, getXMLitemOwner(item));
  return gpx->scopeVersion10 != 0;
}

// Writes the prefix declarations a source element makes itself, for the
// element written afresh in its place.
int writeOwnDeclarations(GPX *gpx, const XMLitem *source)
{
  if (!source || !(source->type & (XML_START | XML_EMPTY))) return 0;
  int version10 = -1;  // looked up for the first declaration: most elements make none
  XMLattrib a = {};
  int rc = 0;
  while (rc == 0 && nextXMLitemAttrib(source, &a)) {
    if (!isPrefixDeclaration(a)) continue;
    if (version10 < 0) version10 = isDocument10(getXMLitemOwner(source));
    char quote = a.value[-1];
    const OutputValue v(version10 != 0, a);
    rc = writeFormat(gpx, " %.*s=%c%.*s%c", (int)a.nameLength, a.name, quote, (int)v.length, v.text, quote);
  }
  return rc;
}

// Whether an element, or one of its ancestors below the document's root,
// declares the name.
bool isDeclaredBelowRoot(const XMLitem *item, const char *name, int32_t nameLength)
{
  const XML *xml = getXMLitemOwner(item);
  XMLattrib a;
  for (const XMLitem *up = item; up && up != xml->root && up->type != XML_DOCUMENT; up = up->parent)
    if (findDeclaration(up, name, nameLength, &a)) return true;
  return false;
}

// ---- Text and numbers of elements ----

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
  return isnan(p->ele) && !(elementText(e, buffer, sizeof buffer) && readGPXelevation(buffer, &v) == 0);
}

// ---- Marks, points and their children ----

// The kinds of element written from fields, each with the order of its
// children in GPX 1.1.
enum ElementKind { KIND_POINT, KIND_ROUTE, KIND_TRACK };

const char *const pointOrder[] = {"ele",  "time", "magvar", "geoidheight", "name", "cmt",  "desc",
                                  "src",  "link", "sym",    "type",        "fix",  "sat",  "hdop",
                                  "vdop", "pdop", "ageofdgpsdata", "dgpsid"};
// rte and trk alike; their points and segments follow the extensions.
const char *const routeOrder[] = {"name", "cmt", "desc", "src", "link", "number", "type"};

struct Order {
  const char *const *names;
  int count;
};

Order orderOf(ElementKind kind)
{
  if (kind == KIND_POINT) return {pointOrder, (int)(sizeof pointOrder / sizeof *pointOrder)};
  return {routeOrder, (int)(sizeof routeOrder / sizeof *routeOrder)};
}

ElementKind kindOfMark(const Sprite *mark)
{
  switch (getSpriteType(mark)) {
  case SPRITE_TRACK: return KIND_TRACK;
  case SPRITE_ROUTE:
  case SPRITE_AREA:
  case SPRITE_IMAGE:
  case SPRITE_SCALE: return KIND_ROUTE;
  default: return KIND_POINT;
  }
}

ElementKind kindOfElement(const XMLitem *e)
{
  if (isGPXelement(e, "trk")) return KIND_TRACK;
  if (isGPXelement(e, "rte")) return KIND_ROUTE;
  return KIND_POINT;
}

// Where a child of a mark or point goes: a place in the order (0..count-1);
// RANK_OTHER, elements GPX does not know, kept before the extensions;
// RANK_EXTENSIONS; RANK_MOVED, what GPX 1.1 keeps inside the extensions
// (GPX 1.0's foreign elements and a point's course and speed); RANK_SKIP,
// what the caller writes (points, segments) and what is not markup.
enum { RANK_SKIP = -1 };

struct Ranks {
  int other, extensions, moved, count;
  explicit Ranks(const Order &o) : other(o.count), extensions(o.count + 1), moved(o.count + 2), count(o.count + 3) {}
};

int rankOf(const XMLitem *c, ElementKind kind, const Order &order, const Ranks &r)
{
  if (!(c->type & (XML_START | XML_EMPTY))) return RANK_SKIP;
  int32_t length;
  const char *name = getGPXlocalName(c, &length);
  if (!name) return RANK_SKIP;
  // Another vocabulary goes inside the extensions, where GPX 1.1 keeps it.
  if (!isGPXvocabulary(c)) return r.moved;
  for (int i = 0; i < order.count; i++)
    if (sameText(name, length, order.names[i], (int32_t)strlen(order.names[i]))) return i;
  // GPX 1.0: a link was url and urlname; a track point had course and speed.
  if (sameText(name, length, "url", 3) || sameText(name, length, "urlname", 7))
    for (int i = 0; i < order.count; i++)
      if (strcmp(order.names[i], "link") == 0) return i;
  if (sameText(name, length, "extensions", 10)) return r.extensions;
  if (sameText(name, length, "rtept", 5) || sameText(name, length, "trkseg", 6) || sameText(name, length, "trkpt", 5))
    return RANK_SKIP;
  if (kind == KIND_POINT && (sameText(name, length, "course", 6) || sameText(name, length, "speed", 5))) return r.moved;
  return r.other;
}

// The children of a source element sorted by rank, document order kept
// within a rank; a comment goes with the element after it. The usual few
// children sort in place; the allocator is asked only for many (it is too
// slow to ask once for every point of a large track).
struct Sorted {
  enum { INLINE = 48, MAX_RANKS = 32 };
  const XMLitem *inlineItems[2][INLINE];
  int inlineRanks[2][INLINE];
  const XMLitem **items = NULL;
  int *ranks = NULL;
  int count = 0;
  void *heap[4] = {};

  ~Sorted()
  {
    for (void *h : heap) kqxfree(h);
  }
  bool make(const XMLitem *source, ElementKind kind, const Order &order, const Ranks &r)
  {
    int n = 0;
    for (const XMLitem *c = source ? (const XMLitem *)source->children : NULL; c; c = c->next)
      if (c->type & (XML_START | XML_EMPTY | XML_COMMENT)) n++;
    if (n == 0 || r.count >= MAX_RANKS) return n == 0;
    const XMLitem **in = inlineItems[0];
    int *inRank = inlineRanks[0];
    items = inlineItems[1];
    ranks = inlineRanks[1];
    if (n > INLINE) {
      heap[0] = in = (const XMLitem **)kqxmalloc(sizeof(XMLitem *) * (uint64_t)n);
      heap[1] = inRank = (int *)kqxmalloc(sizeof(int) * (uint64_t)n);
      heap[2] = items = (const XMLitem **)kqxmalloc(sizeof(XMLitem *) * (uint64_t)n);
      heap[3] = ranks = (int *)kqxmalloc(sizeof(int) * (uint64_t)n);
      if (!in || !inRank || !items || !ranks) return false;
    }
    int m = 0;
    for (const XMLitem *c = source->children; c; c = c->next)
      if (c->type & (XML_START | XML_EMPTY | XML_COMMENT)) {
        in[m] = c;
        inRank[m++] = c->type == XML_COMMENT ? RANK_SKIP : rankOf(c, kind, order, r);
      }
    // Comments take the rank of the next element; before a point, a segment
    // or nothing they stay with the unknown elements.
    int next = r.other;
    for (int i = n - 1; i >= 0; i--) {
      if (in[i]->type == XML_COMMENT) inRank[i] = next;
      else next = inRank[i] == RANK_SKIP ? r.other : inRank[i];
    }
    // A counting sort: stable, and linear however many children there are.
    int start[MAX_RANKS + 1] = {};
    for (int i = 0; i < n; i++)
      if (inRank[i] != RANK_SKIP) start[inRank[i] + 1]++;
    for (int i = 0; i < r.count; i++) start[i + 1] += start[i];
    for (int i = 0; i < n; i++) {
      if (inRank[i] == RANK_SKIP) continue;
      int at = start[inRank[i]]++;
      items[at] = in[i];
      ranks[at] = inRank[i];
      count++;
    }
    return true;
  }
};

int writeLink(GPX *gpx, const Properties *p, const XMLitem *element)
{
  int rc;
  writeGPXnewline(gpx);
  if ((rc = writeText(gpx, "<link")) != 0) return rc;
  if ((rc = writeOwnDeclarations(gpx, element)) != 0) return rc;
  if ((rc = writeText(gpx, " href=\"")) != 0) return rc;
  if ((rc = writeMade(gpx, makeGPXattribute(makeGPXhref(copyString(p->linkHref))))) != 0) return rc;
  if ((rc = writeText(gpx, "\">")) != 0) return rc;
  if (p->linkText && (rc = writeGPXtext(gpx, "text", p->linkText)) != 0) return rc;
  if (element) {
    for (const XMLitem *c = element->children; c; c = c->next) {
      if (isGPXelement(c, "text")) continue;
      if ((c->type & (XML_START | XML_EMPTY | XML_COMMENT)) && (rc = copyGPXelement(gpx, c)) != 0) return rc;
    }
  }
  return writeText(gpx, "</link>");
}

// GPX 1.0's url and urlname as a GPX 1.1 link. A urlname without a url keeps
// its text in a link without an address.
int writeLinkOf10(GPX *gpx, const XMLitem *url, const XMLitem *urlname)
{
  String *href = url ? getGPXtext(url) : NULL;
  int rc;
  writeGPXnewline(gpx);
  if ((rc = writeText(gpx, "<link href=\"")) != 0) {
    freeString(href);
    return rc;
  }
  if ((rc = writeMade(gpx, makeGPXattribute(makeGPXhref(href ? href : makeStringc(""))))) != 0) return rc;
  if ((rc = writeText(gpx, "\">")) != 0) return rc;
  String *text = urlname ? getGPXtext(urlname) : NULL;
  if (text) {
    rc = writeGPXtext(gpx, "text", text);
    freeString(text);
    if (rc != 0) return rc;
  }
  return writeText(gpx, "</link>");
}

bool hasIcon(const Properties *p)
{
  return p->iconName && p->iconName->text[0];
}

// The name of an effect the writer writes, NULL for none.
const char *effectName(const Properties *p)
{
  return !p ? NULL : p->effect == 4 ? "none" : p->effect == 2 ? "graphic" : p->effect == 1 ? "colour" : NULL;
}

// The aspect is written only as a pair that fixes it.
bool writesAspect(const Properties *p)
{
  return p && p->aspectX > 0 && p->aspectY > 0 && p->fixedAspect;
}

// Whether the fields give any of the program's own extension elements: an
// extensions element is never written empty.
bool hasOwnExtensions(const Properties *p)
{
  return p->colour != MARK_DEFAULT_COLOUR || hasIcon(p) || effectName(p) || p->picture || writesAspect(p) ||
         p->routeArea || p->isScale;
}

// A child of the source's extensions that the writer writes from the fields
// instead: one of the program's own elements (or the foreign colour) whose
// value was read. What could not be read is copied as it stood.
bool isWrittenFromFields(const XMLitem *c, const Properties *p)
{
  if (!p) return false;
  // A picture that could not be decoded stays as it was in the file.
  if (isElement(c, "orbelund:image")) return p->picture != NULL;
  if (isElement(c, "orbelund:routeitem") || isElement(c, "orbelund:scale")) return p->isScale && isGPXextensionRead(c);
  if (isElement(c, "orbelund:routearea")) return p->routeArea && isGPXextensionRead(c);
  // An aspect term alone fixes nothing and is not written from the fields.
  if (isElement(c, "orbelund:aspectx") || isElement(c, "orbelund:aspecty"))
    return writesAspect(p) && isGPXextensionRead(c);
  static const char *const names[] = {"orbelund:effect", "orbelund:colour", "mytrails:color", "orbelund:icon"};
  for (const char *name : names)
    if (isElement(c, name)) return isGPXextensionRead(c);
  return false;
}

// The children of the extensions elements of a source that are copied, in
// order; each returns 0 or the first failure.
struct ExtensionsOf {
  const Sorted &sorted;
  int from, to;  // the extensions elements among sorted's items
};

bool hasCopiedExtension(const ExtensionsOf &x, const Properties *p)
{
  for (int i = x.from; i < x.to; i++) {
    if (x.sorted.items[i]->type == XML_COMMENT) continue;
    for (const XMLitem *c = x.sorted.items[i]->children; c; c = c->next)
      if ((c->type & (XML_START | XML_EMPTY | XML_COMMENT)) && !isWrittenFromFields(c, p)) return true;
  }
  return false;
}

// The course and speed of a GPX 1.0 point, kept in GPX 1.1 where Garmin's
// track point extension keeps them (declared on the element itself, so that
// no other binding of its prefix can take it).
int writeCourseAndSpeed(GPX *gpx, const XMLitem *course, const XMLitem *speed)
{
  int rc;
  writeGPXnewline(gpx);
  rc = writeFormat(gpx, "<%s:TrackPointExtension xmlns:%s=\"%s\">", speedPrefix, speedPrefix, speedNamespace);
  gpx->depth++;
  const XMLitem *values[2] = {speed, course};
  const char *names[2] = {"speed", "course"};
  for (int i = 0; i < 2 && rc == 0; i++) {
    String *text = values[i] ? getGPXtext(values[i]) : NULL;
    if (!text) continue;
    char tag[32];
    snprintf(tag, sizeof tag, "%s:%s", speedPrefix, names[i]);
    rc = writeGPXtext(gpx, tag, text);
    freeString(text);
  }
  gpx->depth--;
  if (rc != 0) return rc;
  writeGPXnewline(gpx);
  return writeFormat(gpx, "</%s:TrackPointExtension>", speedPrefix);
}

int writeExtensions(GPX *gpx, const Properties *p, const ExtensionsOf &x, const Sorted &sorted, int movedFrom,
                    int movedTo)
{
  int rc;
  const XMLitem *first = NULL;
  for (int i = x.from; i < x.to && !first; i++)
    if (x.sorted.items[i]->type != XML_COMMENT) first = x.sorted.items[i];
  for (int i = x.from; i < x.to; i++)
    if (x.sorted.items[i]->type == XML_COMMENT && (rc = copyGPXelement(gpx, x.sorted.items[i])) != 0) return rc;
  writeGPXnewline(gpx);
  if ((rc = writeText(gpx, "<extensions")) != 0) return rc;
  if ((rc = writeOwnDeclarations(gpx, first)) != 0) return rc;
  if ((rc = writeText(gpx, ">")) != 0) return rc;
  gpx->depth++;
  if (p && p->routeArea) {
    writeGPXnewline(gpx);
    if ((rc = writeText(gpx, "<orbelund:routearea/>")) != 0) return rc;
  }
  if (p && p->isScale) {
    writeGPXnewline(gpx);
    if ((rc = writeText(gpx, "<orbelund:routeitem/>")) != 0) return rc;
  }
  const char *effect = effectName(p);
  if (effect) {
    writeGPXnewline(gpx);
    if ((rc = writeFormat(gpx, "<orbelund:effect>%s</orbelund:effect>", effect)) != 0) return rc;
  } else if (p && p->effect != 0) {
    printf("GPX unknown imeffect value: %d\n", (int)p->effect);
  }
  if (p && p->picture) {
    String *hex = getImagePackedHex(p->picture, NULL);
    if (!hex) return fail(gpx, GPX_NO_MEMORY);
    writeGPXnewline(gpx);
    rc = writeFormat(gpx, "<orbelund:image border=\"%d\" caption=\"%d\">", p->noBorder ? 0 : 1, p->noCaption ? 0 : 1);
    if (rc == 0) rc = writeGPXbytes(gpx, hex->text, (int64_t)strlen(hex->text));
    freeString(hex);
    if (rc == 0) rc = writeText(gpx, "</orbelund:image>");
    if (rc != 0) return rc;
  }
  if (writesAspect(p)) {
    writeGPXnewline(gpx);
    if ((rc = writeFormat(gpx, "<orbelund:aspectx>%d</orbelund:aspectx>", (int)p->aspectX)) != 0) return rc;
    writeGPXnewline(gpx);
    if ((rc = writeFormat(gpx, "<orbelund:aspecty>%d</orbelund:aspecty>", (int)p->aspectY)) != 0) return rc;
  }
  if (p && p->isScale) {
    // A scale element with a value that could not be read goes first: read
    // again, what it holds that can be read is then overridden by the values
    // written after it.
    for (int i = x.from; i < x.to; i++)
      for (const XMLitem *c = x.sorted.items[i]->children; c; c = c->next)
        if (isElement(c, "orbelund:scale") && !isGPXextensionRead(c) && (rc = copyGPXelement(gpx, c)) != 0) return rc;
    writeGPXnewline(gpx);
    rc = writeFormat(gpx, "<orbelund:scale offsetx=\"%d\" offsety=\"%d\" target=\"%d\"/>", (int)p->offsetX,
                     (int)p->offsetY, (int)p->target);
    if (rc != 0) return rc;
  }
  if (p && p->colour != MARK_DEFAULT_COLOUR) {
    writeGPXnewline(gpx);
    if ((rc = writeFormat(gpx, "<orbelund:colour>%08x</orbelund:colour>", (unsigned)p->colour)) != 0) return rc;
    writeGPXnewline(gpx);
    rc = writeFormat(gpx, "<mytrails:color>%d</mytrails:color>", (int)(int32_t)(p->colour ^ 0xFF000000u));
    if (rc != 0) return rc;
  }
  if (p && hasIcon(p)) {
    writeGPXnewline(gpx);
    rc = writeText(gpx, "<orbelund:icon>");
    if (rc == 0) rc = writeMade(gpx, makeGPXcontent(makeGPXutf8(copyString(p->iconName))));
    if (rc == 0) rc = writeText(gpx, "</orbelund:icon>");
    if (rc != 0) return rc;
  }
  for (int i = x.from; i < x.to; i++) {
    const XMLitem *e = x.sorted.items[i];
    if (e->type == XML_COMMENT) continue;
    for (const XMLitem *c = e->children; c; c = c->next) {
      if (!(c->type & (XML_START | XML_EMPTY | XML_COMMENT)) || isWrittenFromFields(c, p)) continue;
      if (p && p->isScale && isElement(c, "orbelund:scale")) continue;  // written above
      // The children of a second extensions element keep what it declares.
      if ((rc = copyElement(gpx, c, e == first ? NULL : e, first)) != 0) return rc;
    }
  }
  const XMLitem *course = NULL, *speed = NULL;
  for (int i = movedFrom; i < movedTo; i++) {
    const XMLitem *c = sorted.items[i];
    if (isGPXelement(c, "course")) course = c;
    else if (isGPXelement(c, "speed")) speed = c;
    else if ((rc = copyGPXelement(gpx, c)) != 0) return rc;
  }
  if ((course || speed) && (rc = writeCourseAndSpeed(gpx, course, speed)) != 0) return rc;
  gpx->depth--;
  writeGPXnewline(gpx);
  return writeText(gpx, "</extensions>");
}

// The element of one place in the order that the fields give, if any: name,
// desc, type and time as text, ele as a number, a link made in the program.
int writeField(GPX *gpx, const char *slot, const Properties *p)
{
  const String *text = NULL;
  if (strcmp(slot, "name") == 0) text = p->name;
  else if (strcmp(slot, "desc") == 0) text = p->desc;
  else if (strcmp(slot, "type") == 0) text = p->type;
  else if (strcmp(slot, "time") == 0) text = p->time;
  if (text) return writeGPXtext(gpx, slot, text);
  if (strcmp(slot, "ele") == 0 && !isnan(p->ele)) {
    writeGPXnewline(gpx);
    return writeFormat(gpx, "<ele>%0.1f</ele>", p->ele);
  }
  if (strcmp(slot, "link") == 0 && p->linkHref && !p->linkElement) return writeLink(gpx, p, NULL);
  return 0;
}

// The children of a mark or point in GPX 1.1's order: the fields of p where
// it has them, the children of source otherwise (p NULL: all copied), GPX
// 1.0's elements turned into GPX 1.1's; then the extensions. Points,
// segments and corners are the caller's. Written at the current depth.
int writeBody(GPX *gpx, ElementKind kind, const XMLitem *source, const Properties *p)
{
  const Order order = orderOf(kind);
  const Ranks r(order);
  Sorted sorted;
  if (!sorted.make(source, kind, order, r)) return fail(gpx, GPX_NO_MEMORY);
  int rc, i = 0;
  for (int rank = 0; rank <= r.other; rank++) {
    const char *slot = rank < order.count ? order.names[rank] : "";
    int from = i;
    while (i < sorted.count && sorted.ranks[i] == rank) i++;
    // The field goes where the source had its element (after the comments
    // before it), or first in its place.
    bool pending = p != NULL;
    bool replaces = p && (strcmp(slot, "name") == 0 || strcmp(slot, "desc") == 0 || strcmp(slot, "type") == 0);
    bool converted = false;
    for (int k = from; k <= i; k++) {
      const XMLitem *c = k < i ? sorted.items[k] : NULL;
      if (c && c->type == XML_COMMENT) {
        if ((rc = copyGPXelement(gpx, c)) != 0) return rc;
        continue;
      }
      if (pending) {
        pending = false;
        if ((rc = writeField(gpx, slot, p)) != 0) return rc;
      }
      if (!c) break;
      if (isGPXelement(c, "url") || isGPXelement(c, "urlname")) {
        // GPX 1.0's pair becomes one link, where the first of them stood.
        if (converted) continue;
        converted = true;
        const XMLitem *url = NULL, *urlname = NULL;
        for (int j = k; j < i; j++) {
          if (!url && isGPXelement(sorted.items[j], "url")) url = sorted.items[j];
          if (!urlname && isGPXelement(sorted.items[j], "urlname")) urlname = sorted.items[j];
        }
        if ((rc = writeLinkOf10(gpx, url, urlname)) != 0) return rc;
        continue;
      }
      if (p) {
        if (replaces) continue;
        if (strcmp(slot, "time") == 0 && !isUnreadTime(c, p)) continue;
        if (strcmp(slot, "ele") == 0 && !isUnreadEle(c, p)) continue;
        if (c == p->linkElement) {
          if (p->linkHref && (rc = writeLink(gpx, p, c)) != 0) return rc;
          continue;
        }
      }
      if ((rc = copyGPXelement(gpx, c)) != 0) return rc;
    }
  }
  ExtensionsOf x{sorted, i, i};
  while (x.to < sorted.count && sorted.ranks[x.to] == r.extensions) x.to++;
  int movedFrom = x.to, movedTo = sorted.count;
  if ((p && hasOwnExtensions(p)) || hasCopiedExtension(x, p) || movedTo > movedFrom) {
    return writeExtensions(gpx, p, x, sorted, movedFrom, movedTo);
  }
  // Comments before an extensions element that has nothing left to write.
  for (int k = x.from; k < x.to; k++)
    if (sorted.items[k]->type == XML_COMMENT && (rc = copyGPXelement(gpx, sorted.items[k])) != 0) return rc;
  return 0;
}

int copySource(GPX *gpx, const XMLitem *item, ElementKind kind);

// A segment of a GPX 1.0 track as GPX 1.1: its points converted, whatever
// else it holds copied after them.
int copySegment(GPX *gpx, const XMLitem *seg)
{
  if (seg->type == XML_EMPTY) return copyGPXelement(gpx, seg);
  writeGPXnewline(gpx);
  int rc = writeItemText(gpx, seg, seg->text + seg->length, NULL, NULL);
  gpx->depth++;
  for (const XMLitem *c = seg->children; c && rc == 0; c = c->next)
    if (isGPXelement(c, "trkpt")) rc = copySource(gpx, c, KIND_POINT);
  for (const XMLitem *c = seg->children; c && rc == 0; c = c->next)
    if ((c->type & (XML_START | XML_EMPTY | XML_COMMENT)) && !isGPXelement(c, "trkpt")) rc = copyGPXelement(gpx, c);
  gpx->depth--;
  if (rc != 0) return rc;
  writeGPXnewline(gpx);
  int32_t nameLength;
  const char *name = getXMLitemName(seg, &nameLength);
  return writeFormat(gpx, "</%.*s>", (int)nameLength, name);
}

// A mark or point of a GPX 1.0 document, unchanged, as GPX 1.1: its start
// tag as it stands, its children in GPX 1.1's order and vocabulary, its
// points or segments likewise, its end tag.
int copyConverted(GPX *gpx, const XMLitem *item, ElementKind kind)
{
  if (item->type == XML_EMPTY) return copyGPXelement(gpx, item);
  int32_t nameLength;
  const char *name = getXMLitemName(item, &nameLength);
  writeGPXnewline(gpx);
  // The start tag as it stands, with the declarations its attributes need.
  int rc = writeItemText(gpx, item, item->text + item->length, NULL, NULL);
  int64_t before = gpx->bytesWritten;
  gpx->depth++;
  if (rc == 0) rc = writeBody(gpx, kind, item, NULL);
  for (const XMLitem *c = item->children; c && rc == 0; c = c->next) {
    if (kind == KIND_ROUTE && isGPXelement(c, "rtept")) rc = copySource(gpx, c, KIND_POINT);
    else if (kind == KIND_TRACK && isGPXelement(c, "trkseg")) rc = copySegment(gpx, c);
  }
  gpx->depth--;
  if (rc != 0) return rc;
  if (gpx->bytesWritten > before) writeGPXnewline(gpx);
  return writeFormat(gpx, "</%.*s>", (int)nameLength, name);
}

// An element read from a file and not changed: copied as it stands, or, from
// a GPX 1.0 document, converted.
int copySource(GPX *gpx, const XMLitem *item, ElementKind kind)
{
  if (isVersion10(gpx, item)) return copyConverted(gpx, item, kind);
  return copyGPXelement(gpx, item);
}

// A point: copied when unchanged, else written from its fields at the
// current depth; a point without properties on one line.
int writePoint(GPX *gpx, const char *name, Waypt *point)
{
  Properties *p = point->properties;
  if (p->source && !p->changed) return copySource(gpx, p->source, KIND_POINT);
  writeGPXnewline(gpx);
  int rc = writeFormat(gpx, "<%s lat=\"%0.6f\" lon=\"%0.6f\"", name, p->lat, p->lon);
  if (rc == 0) rc = writeOwnDeclarations(gpx, p->source);
  if (rc == 0) rc = writeText(gpx, ">");
  if (rc != 0) return rc;
  int64_t before = gpx->bytesWritten;
  if ((rc = writeGPXproperties(gpx, p->source, p)) != 0) return rc;
  if (gpx->bytesWritten > before) writeGPXnewline(gpx);
  return writeFormat(gpx, "</%s>", name);
}

// The start tag of a mark written from its fields: its source's own
// declarations go with it.
int writeMarkStart(GPX *gpx, const char *name, const XMLitem *source)
{
  writeGPXnewline(gpx);
  int rc = writeFormat(gpx, "<%s", name);
  if (rc == 0) rc = writeOwnDeclarations(gpx, source);
  if (rc == 0) rc = writeText(gpx, ">");
  return rc;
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
    if (w->properties->source && w->properties->source->parent && isGPXelement(w->properties->source->parent, "trkseg"))
      return w->properties->source->parent;
  return NULL;
}

// Trimming removes a run of points at the start of a track or at its end, so
// the points left are one run, and whatever of the source lies before its
// first point (when the start was trimmed) or after its last (when the end
// was) goes with the points removed there: refused points and segments
// without points alike. The walk follows the track's points in order.
struct TrimWalk {
  const Waypt *lastPresent = NULL;
  bool headTrimmed = false, tailTrimmed = false;
  bool seenPresent = false, passedLast = false;

  explicit TrimWalk(const Track *track)
  {
    const Waypt *first = NULL, *last = NULL;
    for (const TrackSeg *s = track->firstSeg; s; s = s->next)
      for (const Waypt *w = s->firstPoint; w; w = w->next) {
        if (!first) first = w;
        last = w;
        if (!w->removed) lastPresent = w;
      }
    headTrimmed = first && first->removed;
    tailTrimmed = last && last->removed;
  }
  // Whether what of the source stands here, between the points met and the
  // next, is kept.
  bool keeps() const { return !(headTrimmed && !seenPresent) && !(tailTrimmed && passedLast); }
  void meet(const Waypt *w)
  {
    if (w->removed) return;
    seenPresent = true;
    if (w == lastPresent) passedLast = true;
  }
};

// Whether the segment's points came from seg's trkpt children, in order;
// *content is set when something of it is to be written (a present point, a
// refused one that stays, or, for a source segment without any point, the
// segment itself). walk is a copy: the writing walks again.
bool matchSegment(const TrackSeg *s, const XMLitem *seg, TrimWalk walk, bool *content)
{
  *content = false;
  if (!seg) return false;
  const Waypt *w = s->firstPoint;
  bool points = false;
  for (const XMLitem *c = seg->children; c; c = c->next) {
    if (!isGPXelement(c, "trkpt")) continue;
    points = true;
    if (w && w->properties->source == c) {
      if (!w->removed) *content = true;
      walk.meet(w);
      w = w->next;
    } else if (walk.keeps()) {
      *content = true;
    }
  }
  if (!points && walk.keeps()) *content = true;
  return w == NULL;
}

int writeSegment(GPX *gpx, TrackSeg *s, const XMLitem *seg, TrimWalk *walk)
{
  bool content = false;
  bool matched = matchSegment(s, seg, *walk, &content);
  if (!matched) {
    seg = segmentSource(s);
    for (Waypt *w = s->firstPoint; w && !content; w = w->next) content = !w->removed;
  }
  if (!content) {
    for (Waypt *w = s->firstPoint; w; w = w->next) walk->meet(w);
    return 0;
  }
  gpx->depth++;
  int rc = writeMarkStart(gpx, "trkseg", seg);
  if (matched) {
    // The points at their places, those the reader refused among them.
    Waypt *w = s->firstPoint;
    for (const XMLitem *c = seg->children; c && rc == 0; c = c->next) {
      if (!isGPXelement(c, "trkpt")) continue;
      if (w && w->properties->source == c) {
        if (!w->removed) rc = writePoint(gpx, "trkpt", w);
        walk->meet(w);
        w = w->next;
      } else if (walk->keeps()) {
        rc = copySource(gpx, c, KIND_POINT);
      }
    }
  } else {
    for (Waypt *w = s->firstPoint; w && rc == 0; w = w->next) {
      if (!w->removed) rc = writePoint(gpx, "trkpt", w);
      walk->meet(w);
    }
  }
  // The segment's own extensions (and comments) stay with it.
  if (seg) {
    gpx->depth++;
    for (const XMLitem *c = seg->children; c && rc == 0; c = c->next)
      if ((c->type & (XML_START | XML_EMPTY | XML_COMMENT)) && !isGPXelement(c, "trkpt")) rc = copyGPXelement(gpx, c);
    gpx->depth--;
  }
  if (rc == 0) rc = writeText(gpx, "</trkseg>");
  gpx->depth--;
  return rc;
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

void resetScope(GPX *gpx)
{
  gpx->scopeDoc = NULL;
  gpx->scopeVersion10 = 0;
  freeString(gpx->scopeUnbound);
  gpx->scopeUnbound = NULL;
}

}  // namespace

namespace {

// ---- The file's own items ----
//
// Saving over a file that was loaded keeps what the file said of itself: its
// metadata (GPX 1.0's name, desc, author, email, url, urlname, time, keywords
// and bounds turned into GPX 1.1's metadata), unless the template gives
// metadata of its own; its comments beside the marks; and its top-level
// extensions (GPX 1.0's foreign elements among them), each at its GPX 1.1
// place: metadata first, extensions last.

// The loaded file the save goes over, the last loaded when it is listed
// twice; NULL when the target is no loaded file.
const GPX *fileSavedOver(const AppBase *app, const char *path)
{
  const GPX *found = NULL;
  for (const GPX *g = app ? app->gpxFirst : NULL; g; g = g->next)
    if (g->xml && g->xml->root && g->fileName && isSameFile(path, g->fileName->text)) found = g;
  return found;
}

// An element of the root of the file that is no part of GPX's vocabulary,
// judged by its namespace: it goes into the top-level extensions.
bool isForeignTopLevel(const XMLitem *c)
{
  if (!(c->type & (XML_START | XML_EMPTY)) || isElement(c, "orbelund:template")) return false;
  return getXMLitemName(c, NULL) && !isGPXvocabulary(c);
}

// GPX 1.0's email text "id@domain" as GPX 1.1's email element.
int writeEmailOf10(GPX *gpx, const XMLitem *email)
{
  String *text = getGPXtext(email);
  if (!text) return 0;
  const char *at = strrchr(text->text, '@');
  int rc = 0;
  if (at && at != text->text && at[1]) {
    String *id = makeString(NULL, text->text, (int32_t)(at - text->text));
    String *domain = makeStringc(at + 1);
    writeGPXnewline(gpx);
    rc = writeText(gpx, "<email id=\"");
    if (rc == 0) rc = writeMade(gpx, makeGPXattribute(id));
    else freeString(id);
    if (rc == 0) rc = writeText(gpx, "\" domain=\"");
    if (rc == 0) rc = writeMade(gpx, makeGPXattribute(domain));
    else freeString(domain);
    if (rc == 0) rc = writeText(gpx, "\"/>");
  } else {
    printf("GPX email '%s' is no address and is left out of the metadata\n", text->text);
  }
  freeString(text);
  return rc;
}

// The metadata of a GPX 1.0 file, from the root's children, in GPX 1.1's
// order; nothing when the file has none of them.
int writeMetadataOf10(GPX *gpx, const XMLitem *root)
{
  const XMLitem *name = NULL, *desc = NULL, *author = NULL, *email = NULL, *url = NULL, *urlname = NULL,
                *time = NULL, *keywords = NULL, *bounds = NULL;
  struct {
    const char *tag;
    const XMLitem **slot;
  } parts[] = {{"name", &name},       {"desc", &desc}, {"author", &author},     {"email", &email},  {"url", &url},
               {"urlname", &urlname}, {"time", &time}, {"keywords", &keywords}, {"bounds", &bounds}};
  bool any = false;
  for (const XMLitem *c = root->children; c; c = c->next)
    for (auto &part : parts)
      if (!*part.slot && isGPXelement(c, part.tag)) *part.slot = c, any = true;
  if (!any) return 0;
  writeGPXnewline(gpx);
  int rc = writeText(gpx, "<metadata>");
  gpx->depth++;
  if (rc == 0 && name) rc = copyGPXelement(gpx, name);
  if (rc == 0 && desc) rc = copyGPXelement(gpx, desc);
  if (rc == 0 && (author || email)) {
    writeGPXnewline(gpx);
    rc = writeText(gpx, "<author>");
    gpx->depth++;
    String *who = author ? getGPXtext(author) : NULL;
    if (rc == 0 && who) rc = writeGPXtext(gpx, "name", who);
    freeString(who);
    if (rc == 0 && email) rc = writeEmailOf10(gpx, email);
    gpx->depth--;
    if (rc == 0) {
      writeGPXnewline(gpx);
      rc = writeText(gpx, "</author>");
    }
  }
  if (rc == 0 && (url || urlname)) rc = writeLinkOf10(gpx, url, urlname);
  if (rc == 0 && time) rc = copyGPXelement(gpx, time);
  if (rc == 0 && keywords) rc = copyGPXelement(gpx, keywords);
  if (rc == 0 && bounds) rc = copyGPXelement(gpx, bounds);
  gpx->depth--;
  if (rc != 0) return rc;
  writeGPXnewline(gpx);
  return writeText(gpx, "</metadata>");
}

// After the template's head: the file's metadata where the template gives
// none, then the comments among its marks.
int writeFileHead(GPX *gpx, const GPX *templ, const GPX *over)
{
  const XMLitem *root = over->xml->root;
  int rc = 0;
  if (!findGPXelement(templ->xml->root->children, "metadata")) {
    if (isVersion10(gpx, root)) {
      rc = writeMetadataOf10(gpx, root);
    } else {
      const XMLitem *metadata = findGPXelement(root->children, "metadata");
      if (metadata) rc = copyGPXelement(gpx, metadata);
    }
  }
  for (const XMLitem *c = root->children; c && rc == 0; c = c->next)
    if (c->type == XML_COMMENT) rc = copyGPXelement(gpx, c);
  return rc;
}

// Whether the file has anything for the top-level extensions.
bool hasFileExtensions(const XMLitem *root)
{
  for (const XMLitem *c = root->children; c; c = c->next) {
    if (isGPXelement(c, "extensions")) {
      for (const XMLitem *e = c->children; e; e = e->next)
        if (e->type & (XML_START | XML_EMPTY | XML_COMMENT)) return true;
    } else if (isForeignTopLevel(c)) {
      return true;
    }
  }
  return false;
}

// The children of the file's top-level extensions elements, merged, and its
// foreign top-level elements, each on a line at the current depth.
int writeFileExtensionChildren(GPX *gpx, const XMLitem *root)
{
  const XMLitem *first = findGPXelement(root->children, "extensions");
  int rc = 0;
  for (const XMLitem *c = root->children; c && rc == 0; c = c->next) {
    if (isGPXelement(c, "extensions")) {
      for (const XMLitem *e = c->children; e && rc == 0; e = e->next)
        if (e->type & (XML_START | XML_EMPTY | XML_COMMENT)) rc = copyElement(gpx, e, c == first ? NULL : c, first);
    } else if (isForeignTopLevel(c)) {
      rc = copyGPXelement(gpx, c);
    }
  }
  return rc;
}

// The template's tail with the file's top-level extensions: inside the
// template's own extensions element when it has one, else in one of their
// own before the tail.
int writeFileTail(GPX *gpx, GPX *templ, const GPX *over)
{
  const XMLitem *root = over->xml->root;
  if (!hasFileExtensions(root)) return writeGPXtemplate(gpx, templ, 0);
  const XML *xml = templ->xml;
  const char *end = xml->source->text + xml->length;
  const XMLitem *own = templ->templateTag->next;
  while (own && !isGPXelement(own, "extensions")) own = own->next;
  // Where the file's elements go in the template's text: before the end tag
  // of its extensions (and the blanks before that), or before the tail.
  const char *cut = templ->templateTag->text + templ->templateTag->length;
  if (own && own->type == XML_START) {
    const XMLitem *close = own->children, *before = NULL;
    while (close && close->next) before = close, close = close->next;
    cut = close ? (const char *)close->text : own->text + own->length;
    if (before && before->type == XML_TEXT) cut = before->text;
  } else if (own) {
    cut = own->text;  // an empty element: ours goes before it
  }
  const char *from = templ->templateTag->text + templ->templateTag->length;
  gpx->depth -= 2;
  int rc = writeGPXbytes(gpx, from, cut - from);
  int32_t depth = gpx->depth;
  gpx->depth = depth + 2;
  if (rc == 0 && !(own && own->type == XML_START)) {
    writeGPXnewline(gpx);
    rc = writeText(gpx, "<extensions");
    if (rc == 0) rc = writeOwnDeclarations(gpx, findGPXelement(root->children, "extensions"));
    if (rc == 0) rc = writeText(gpx, ">");
    gpx->depth++;
    if (rc == 0) rc = writeFileExtensionChildren(gpx, root);
    gpx->depth--;
    if (rc == 0) {
      writeGPXnewline(gpx);
      rc = writeText(gpx, "</extensions>");
    }
  } else if (rc == 0) {
    gpx->depth++;
    rc = writeFileExtensionChildren(gpx, root);
  }
  gpx->depth = depth;
  if (rc == 0) rc = writeGPXbytes(gpx, cut, end - cut);
  return rc;
}

}  // namespace

int addGPXnamespaces(GPX *gpx, const GPX *templ, const XMLitem *source)
{
  const XML *xml = getXMLitemOwner(source);
  if (!gpx || !xml || !xml->root) return 0;
  // The program's prefixes are bound to the program's names before any file
  // can bind them otherwise: the elements written from the fields use them.
  // The first file to bind another prefix binds it in the output's root; a
  // file that binds it otherwise gets its own declaration where it is used.
  const XMLitem *root = templ && templ->xml ? templ->xml->root : NULL;
  if (addOwnNamespaces(gpx, root) != 0) return fail(gpx, GPX_NO_MEMORY);
  const bool version10 = isDocument10(xml);
  XMLattrib a = {};
  while (nextXMLitemAttrib(xml->root, &a)) {
    if (!isPrefixDeclaration(a)) continue;
    const OutputValue v(version10, a);
    XMLattrib own;
    const char *value;
    int32_t valueLength;
    if (findDeclaration(root, a.name, a.nameLength, &own) ||
        findInList(gpx->namespaces, a.name, a.nameLength, &value, &valueLength))
      continue;
    if (!addToList(&gpx->namespaces, a.name, a.nameLength, v.text, v.length)) return fail(gpx, GPX_NO_MEMORY);
  }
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
  gpx->outRoot = NULL;
  resetScope(gpx);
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
  gpx->outRoot = NULL;
  resetScope(gpx);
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
  return copyElement(gpx, item, NULL, NULL);
}

namespace {

int copyElement(GPX *gpx, const XMLitem *item, const XMLitem *parent, const XMLitem *writtenParent)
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
  return writeItemText(gpx, item, end, parent, writtenParent);
}

// The source text [from, end), which begins in item or in its start tag, as
// it stands, but for the namespace declarations of a GPX 1.0 document: what
// is written is GPX 1.1, so a declaration that binds GPX 1.0's namespace,
// wherever it stands below the root, binds GPX 1.1's, as the root's do.
int writeSourceText(GPX *gpx, const XMLitem *item, const char *from, const char *end)
{
  const std::string_view text(from, (size_t)(end - from));
  if (!gpx->scopeVersion10 || text.find(gpx10Namespace) == std::string_view::npos)
    return writeGPXbytes(gpx, from, end - from);
  int rc = 0;
  for (const XMLitem *i = item; rc == 0 && i && (const char *)i->text < end; i = nextXMLitemInDocument(i)) {
    XMLattrib a = {};
    while (rc == 0 && (i->type & (XML_START | XML_EMPTY)) && nextXMLitemAttrib(i, &a)) {
      if (!isNamespaceDeclaration(a) || a.value < from) continue;
      const OutputValue v(true, a);
      if (v.text == a.value) continue;
      rc = writeGPXbytes(gpx, from, a.value - from);
      if (rc == 0) rc = writeGPXbytes(gpx, v.text, v.length);
      from = a.value + a.valueLength;
    }
  }
  if (rc == 0) rc = writeGPXbytes(gpx, from, end - from);
  return rc;
}

int writeItemText(GPX *gpx, const XMLitem *item, const char *end, const XMLitem *parent,
                  const XMLitem *writtenParent)
{
  lookAtDocument(gpx, getXMLitemOwner(item));
  int32_t nameLength = 0;
  const char *name = NULL;
  if ((gpx->scopeUnbound || parent) && (item->type & (XML_START | XML_EMPTY))) name = getXMLitemName(item, &nameLength);
  if (!name) return writeSourceText(gpx, item, item->text, end);
  // Declarations of the source's root that the output's root does not make
  // alike go on the copied element, unless it or an element between it and
  // the root declares the prefix itself.
  const char *after = name + nameLength;
  int rc = writeGPXbytes(gpx, item->text, after - item->text);
  const char *p = gpx->scopeUnbound ? gpx->scopeUnbound->text : NULL, *n, *v;
  int32_t nn, vn;
  while (rc == 0 && nextDeclaration(&p, &n, &nn, &v, &vn)) {
    if (isDeclaredBelowRoot(item, n, nn)) continue;
    char quote = memchr(v, '"', (size_t)vn) ? '\'' : '"';
    rc = writeFormat(gpx, " %.*s=%c%.*s%c", (int)nn, n, quote, (int)vn, v, quote);
  }
  // The declarations of a parent that is not written as it stood (one of
  // several extensions elements merged into one) and that the element
  // written in its place does not make alike.
  XMLattrib a = {}, same, own;
  while (rc == 0 && parent && nextXMLitemAttrib(parent, &a)) {
    if (!isPrefixDeclaration(a) || findDeclaration(item, a.name, a.nameLength, &own)) continue;
    if (findDeclaration(writtenParent, a.name, a.nameLength, &same) &&
        sameText(same.value, same.valueLength, a.value, a.valueLength))
      continue;
    char quote = a.value[-1];
    const OutputValue v(gpx->scopeVersion10 != 0, a);
    rc = writeFormat(gpx, " %.*s=%c%.*s%c", (int)a.nameLength, a.name, quote, (int)v.length, v.text, quote);
  }
  if (rc == 0) rc = writeSourceText(gpx, item, after, end);
  return rc;
}

}  // namespace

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
  gpx->outRoot = root;
  resetScope(gpx);
  const char *close = root->text + root->length - 1;
  if (addOwnNamespaces(gpx, root) != 0) return fail(gpx, GPX_NO_MEMORY);
  // What is written is UTF-8 whatever the template was read as (a template
  // of plain ASCII keeps the set its declaration names), so the declaration
  // says so.
  const char *from = text;
  int rc = 0;
  int32_t encodingLength = 0;
  const char *encoding = getXMLitemAttrib(xml->declaration, "encoding", &encodingLength);
  if (encoding && !(encodingLength == 5 && strncasecmp(encoding, "UTF-8", 5) == 0)) {
    rc = writeGPXbytes(gpx, from, encoding - from);
    if (rc == 0) rc = writeText(gpx, "UTF-8");
    from = encoding + encodingLength;
  }
  if (rc == 0 && gpx->namespaces && close < tag->text && *close == '>' && from <= close) {
    rc = writeGPXbytes(gpx, from, close - from);
    if (rc == 0) rc = writeText(gpx, gpx->namespaces->text);
    from = close;
  }
  if (rc == 0) rc = writeGPXbytes(gpx, from, tag->text - from);
  return rc;
}

int writeGPXproperties(GPX *gpx, XMLitem *source, Properties *p)
{
  if (!gpx || !gpx->out) return GPX_NOT_OPEN;
  gpx->depth++;
  int rc = writeBody(gpx, p ? kindOfMark(p->owner) : KIND_POINT, source, p);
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
  if (isTrackUnchanged(track)) return fail(gpx, copySource(gpx, p->source, KIND_TRACK));
  int rc = writeMarkStart(gpx, "trk", p->source);
  if (rc == 0) rc = writeGPXproperties(gpx, p->source, p);
  // Segments in the order of the source's trkseg elements, one for one.
  const XMLitem *seg = p->source ? (const XMLitem *)p->source->children : NULL;
  TrimWalk walk(track);
  for (TrackSeg *s = track->firstSeg; s && rc == 0; s = s->next) {
    while (seg && !isGPXelement(seg, "trkseg")) seg = seg->next;
    rc = writeSegment(gpx, s, seg, &walk);
    if (seg) seg = seg->next;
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
  if (isRouteUnchanged(route)) return fail(gpx, copySource(gpx, p->source, KIND_ROUTE));
  int rc = writeMarkStart(gpx, "rte", p->source);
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
  if (p->source && !p->changed) return fail(gpx, copySource(gpx, p->source, KIND_ROUTE));
  int rc = writeMarkStart(gpx, "rte", p->source);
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
  if (p->source && !p->changed) return fail(gpx, copySource(gpx, p->source, KIND_ROUTE));
  int rc = writeMarkStart(gpx, "rte", p->source);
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
  // Saved over a file that was loaded, the file's own items stay.
  const GPX *over = fileSavedOver(app, path);
  if (over) addGPXnamespaces(templ, templ, over->xml->root);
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
  if (rc == 0 && over) rc = fail(templ, writeFileHead(templ, templ, over));
  if (rc == 0 && mark) rc = writeGPXmark(templ, mark);
  for (int g = 0; rc == 0 && !mark && app && g < 6; g++) {
    for (Sprite *s = app->markFirst; s && rc == 0; s = s->next)
      if (s->type == groups[g] && !s->parent) rc = writeGPXmark(templ, s);
    if (!refusedAfter[g]) continue;
    for (GPX *f = app->gpxFirst; f && rc == 0; f = f->next)
      for (int32_t i = 0; i < f->refusedCount && rc == 0; i++)
        if (isGPXelement(f->refused[i], refusedAfter[g]))
          rc = fail(templ, copySource(templ, f->refused[i], kindOfElement(f->refused[i])));
  }
  if (rc == 0) rc = over ? fail(templ, writeFileTail(templ, templ, over)) : writeGPXtemplate(templ, templ, 0);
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
