#include "marks/GPXtext.h"

#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "foundation/String.h"
#include "foundation/XML.h"
#include "foundation/memory.h"
#include "foundation/numbers.h"
#include "foundation/scan.h"
#include "foundation/widetext.h"
#include "geodesy/GreatCircle.h"
#include "marks/GPXcharsets.h"

namespace {

// A growable byte buffer from the accounted allocator.
struct Bytes {
  char *data = NULL;
  int64_t length = 0;
  int64_t room = 0;
  bool failed = false;

  ~Bytes() { kqxfree(data); }
  bool reserve(int64_t more)
  {
    if (failed) return false;
    if (length + more + 1 <= room) return true;
    int64_t want = room ? room * 2 : 64;
    while (want < length + more + 1) want *= 2;
    char *bigger = (char *)kqxmalloc((uint64_t)want);
    if (!bigger) {
      failed = true;
      return false;
    }
    if (data) memcpy(bigger, data, (size_t)length);
    kqxfree(data);
    data = bigger;
    room = want;
    return true;
  }
  void add(const char *p, int64_t n)
  {
    if (n <= 0 || !reserve(n)) return;
    memcpy(data + length, p, (size_t)n);
    length += n;
  }
  void add(const char *p) { add(p, (int64_t)strlen(p)); }
  void byte(unsigned char c)
  {
    if (!reserve(1)) return;
    data[length++] = (char)c;
  }
  // A String of the bytes; NULL when anything failed or the text is too long.
  String *take()
  {
    if (failed || length > INT32_MAX - 1) return NULL;
    return makeString(NULL, data ? data : "", (int32_t)length);
  }
};

// The length of the valid UTF-8 sequence at p, or 0 (the one rule of
// foundation/widetext.h).
int utf8Sequence(const unsigned char *p, int64_t available, uint32_t *code)
{
  return readUtf8Sequence(p, available, code);
}

// Appends v as UTF-8.
void addUtf8(Bytes &out, uint32_t v)
{
  if (v < 0x80) {
    out.byte((unsigned char)v);
  } else if (v < 0x800) {
    out.byte((unsigned char)(0xC0 | (v >> 6)));
    out.byte((unsigned char)(0x80 | (v & 0x3F)));
  } else if (v < 0x10000) {
    out.byte((unsigned char)(0xE0 | (v >> 12)));
    out.byte((unsigned char)(0x80 | ((v >> 6) & 0x3F)));
    out.byte((unsigned char)(0x80 | (v & 0x3F)));
  } else {
    out.byte((unsigned char)(0xF0 | (v >> 18)));
    out.byte((unsigned char)(0x80 | ((v >> 12) & 0x3F)));
    out.byte((unsigned char)(0x80 | ((v >> 6) & 0x3F)));
    out.byte((unsigned char)(0x80 | (v & 0x3F)));
  }
}

// A character XML 1.0 allows in a document.
bool isXMLchar(uint32_t v)
{
  if (v < 0x20) return v == 0x09 || v == 0x0A || v == 0x0D;
  if (v >= 0xD800 && v <= 0xDFFF) return false;
  return v != 0xFFFE && v != 0xFFFF && v <= 0x10FFFF;
}

// The reference at p ("&...;"): its length and code point, or 0 when it is
// not one of the five entities or a valid numeric character reference. A
// character reference may have any number of leading zeros: it is read by
// its value, which counts as too large once past U+10FFFF.
int64_t readReference(const char *p, int64_t available, uint32_t *code)
{
  static const struct {
    const char *name;
    char c;
  } entities[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&apos;", '\''}, {"&quot;", '"'}};
  for (const auto &e : entities) {
    int64_t n = (int64_t)strlen(e.name);
    if (available >= n && memcmp(p, e.name, (size_t)n) == 0) {
      *code = (unsigned char)e.c;
      return (int)n;
    }
  }
  if (available < 4 || p[1] != '#') return 0;
  int64_t i = 2;
  int base = 10;
  if (p[2] == 'x') base = 16, i = 3;
  uint32_t v = 0;  // grows no further once past U+10FFFF, so it never wraps
  int64_t digits = 0;
  for (; i < available; i++, digits++) {
    char c = p[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else break;
    if (v <= 0x10FFFF) v = v * (uint32_t)base + (uint32_t)d;
  }
  if (digits == 0 || i >= available || p[i] != ';' || !isXMLchar(v)) return 0;
  *code = v;
  return i + 1;
}

// Raw text (UTF-8) into the program's text, which is UTF-8 too: only the
// references are decoded, and only when asked (text parts, not CDATA).
void decodeInto(Bytes &out, const char *text, int64_t length, bool references)
{
  int64_t i = 0;
  while (i < length) {
    const char *amp = references ? (const char *)memchr(text + i, '&', (size_t)(length - i)) : NULL;
    int64_t plain = amp ? amp - (text + i) : length - i;
    out.add(text + i, plain);
    i += plain;
    if (i >= length) break;
    uint32_t v;
    int64_t n = readReference(text + i, length - i, &v);
    if (n) {
      addUtf8(out, v);
      i += n;
    } else {
      out.byte('&');
      i++;
    }
  }
}

// The raw value of an attribute as a NUL-terminated copy in buffer; false
// when it does not fit (no number is that long).
bool copyValue(char *buffer, size_t size, const char *value, int32_t length)
{
  if (!value || length < 0 || (size_t)length >= size) return false;
  memcpy(buffer, value, (size_t)length);
  buffer[length] = 0;
  return true;
}

bool isLeap(int64_t year)
{
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int64_t year, int64_t month)
{
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

// Exactly `digits` digits (or from 1 to `digits` when loose) at *p.
bool readDigits(const char **p, int minDigits, int maxDigits, int64_t *out)
{
  const char *s = *p;
  int64_t v = 0;
  int n = 0;
  while (n < maxDigits && s[n] >= '0' && s[n] <= '9') {
    v = v * 10 + (s[n] - '0');
    n++;
  }
  if (n < minDigits) return false;
  *p = s + n;
  *out = v;
  return true;
}

}  // namespace

int parseGPXtime(const char *text, double *seconds)
{
  if (!text) return -1;
  const char *p = text;
  while (isBlank(*p)) p++;
  int64_t year, month, day, hour, minute;
  if (!readDigits(&p, 4, 4, &year) || *p++ != '-') return -1;
  if (!readDigits(&p, 1, 2, &month) || *p++ != '-') return -1;
  if (!readDigits(&p, 1, 2, &day) || *p++ != 'T') return -1;
  if (!readDigits(&p, 1, 2, &hour) || *p++ != ':') return -1;
  if (!readDigits(&p, 1, 2, &minute) || *p++ != ':') return -1;
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return -1;
  if (hour > 23 || minute > 59) return -1;
  // The seconds: digits, optionally a fraction; no sign, no exponent.
  if (*p < '0' || *p > '9') return -1;
  double second;
  const char *q = scanNumber(p, SCAN_FRACTION, &second);
  if (!q || second >= 61) return -1;
  p = q;
  int64_t offset = 0;
  if (*p == 'Z') {
    p++;
  } else if (*p == '+' || *p == '-') {
    int sign = *p++ == '-' ? -1 : 1;
    int64_t oh, om;
    if (!readDigits(&p, 2, 2, &oh) || *p++ != ':' || !readDigits(&p, 2, 2, &om)) return -1;
    if (oh > 14 || om > 59 || oh * 60 + om > 14 * 60) return -1;
    offset = sign * (oh * 3600 + om * 60);
  }
  while (isBlank(*p)) p++;
  if (*p) return -1;
  int days = daynumber((int)year, (int)month, (int)day);
  if (days == BAD_NUMBER) return -1;
  // Day counts times 86,400 exceed 32 bits: formed in double.
  *seconds = (double)days * 86400.0 + (double)(hour * 3600 + minute * 60 - offset) + second;
  return 0;
}

int readGPXlatitude(const char *value, int32_t length, double *lat)
{
  char buffer[64];
  double v;
  if (!copyValue(buffer, sizeof buffer, value, length) || readNumber(buffer, SCAN_DECIMAL, &v) != 0) return -1;
  if (!(v >= -90 && v <= 90)) return -1;
  *lat = v;
  return 0;
}

int readGPXlongitude(const char *value, int32_t length, double *lon)
{
  char buffer[64];
  double v;
  if (!copyValue(buffer, sizeof buffer, value, length) || readNumber(buffer, SCAN_DECIMAL, &v) != 0) return -1;
  if (!(v >= -180 && v <= 180)) return -1;
  *lon = v;
  return 0;
}

int readGPXelevation(const char *text, double *metres)
{
  double v;
  if (!text || readNumber(text, SCAN_DECIMAL, &v) != 0 || clampElevation(v) != v) return -1;
  *metres = v;
  return 0;
}

int readGPXinteger(const char *value, int32_t length, int64_t min, int64_t max, int64_t *out)
{
  char buffer[64];
  int64_t v;
  if (!copyValue(buffer, sizeof buffer, value, length) || readInteger(buffer, min, max, &v) != 0) return -1;
  *out = v;
  return 0;
}

int readGPXhex(const char *text, uint32_t *out)
{
  if (!text) return -1;
  const char *p = text;
  while (isBlank(*p)) p++;
  uint32_t v = 0;
  int n = 0;
  for (;; p++, n++) {
    char c = *p;
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else break;
    if (n == 8) return -1;
    v = (v << 4) | (uint32_t)d;
  }
  while (isBlank(*p)) p++;
  if (n == 0 || *p) return -1;
  *out = v;
  return 0;
}

String *decodeGPXtext(const char *text, int32_t length)
{
  Bytes out;
  decodeInto(out, text, length, true);
  return out.take();
}

String *getGPXtext(const XMLitem *element)
{
  if (!element) return NULL;
  Bytes out;
  bool found = false;
  for (const XMLitem *c = element->children; c; c = c->next) {
    if (c->type == XML_TEXT) {
      decodeInto(out, c->text, c->length, true);
      found = true;
    } else if (c->type == XML_CDATA) {
      decodeInto(out, c->text + 9, c->length - 12, false);
      found = true;
    }
  }
  if (!found) return NULL;
  return stripwString(out.take());
}

// ---- GPX's vocabulary ----

const char *const gpx10Namespace = "http://www.topografix.com/GPX/1/0";
const char *const gpx11Namespace = "http://www.topografix.com/GPX/1/1";

int isGPXvocabulary(const XMLitem *element)
{
  int32_t nameLength, length;
  const char *name = getXMLitemName(element, &nameLength);
  if (!name || !(element->type & (XML_START | XML_EMPTY))) return 0;
  const char *ns = getXMLitemNamespace(element, &length);
  if (!ns) {
    // In no namespace: GPX's only in a file written without namespaces,
    // whose root is in none either, and not under a prefix nothing binds.
    if (memchr(name, ':', (size_t)nameLength)) return 0;
    const XML *xml = getXMLitemOwner(element);
    const XMLitem *root = xml ? xml->root : NULL;
    if (!root || root == element) return 1;
    const char *rootName = getXMLitemName(root, &nameLength);
    return rootName && !memchr(rootName, ':', (size_t)nameLength) && !getXMLitemNamespace(root, &length);
  }
  const char *const names[] = {gpx11Namespace, gpx10Namespace};
  for (const char *gpx : names)
    if ((size_t)length == strlen(gpx) && memcmp(ns, gpx, (size_t)length) == 0) return 1;
  return 0;
}

const char *getGPXlocalName(const XMLitem *element, int32_t *length)
{
  int32_t n;
  const char *name = getXMLitemName(element, &n);
  if (!name || !(element->type & (XML_START | XML_EMPTY))) return NULL;
  const char *colon = (const char *)memchr(name, ':', (size_t)n);
  if (colon) {
    n -= (int32_t)(colon + 1 - name);
    name = colon + 1;
  }
  if (length) *length = n;
  return name;
}

int isGPXelement(const XMLitem *element, const char *name)
{
  int32_t n;
  const char *local = getGPXlocalName(element, &n);
  return local && name && (size_t)n == strlen(name) && memcmp(local, name, (size_t)n) == 0 &&
         isGPXvocabulary(element);
}

XMLitem *findGPXelement(XMLitem *item, const char *name)
{
  for (; item; item = item->next)
    if (isGPXelement(item, name)) return item;
  return NULL;
}

// ---- Entities a file's DTD declares ----

namespace {

// Names and texts are copies: the document they were declared in is
// replaced after each pass.
struct Entity {
  String *name;
  int32_t order;  // among the declarations: the first of a name binds it
  String *text;   // the replacement text; NULL for an entity not expanded
};

struct Entities {
  Entity *list = NULL;
  int32_t count = 0, room = 0;
  bool failed = false;

  ~Entities()
  {
    for (int32_t i = 0; i < count; i++) {
      freeString(list[i].name);
      freeString(list[i].text);
    }
    kqxfree(list);
  }
  void add(const Entity &e)
  {
    if (count == room) {
      int32_t bigger = room ? room * 2 : 16;
      Entity *more = (Entity *)kqxmalloc(sizeof(Entity) * (uint64_t)bigger);
      if (!more) {
        failed = true;
        freeString(e.name);
        freeString(e.text);
        return;
      }
      if (list) memcpy(more, list, sizeof(Entity) * (size_t)count);
      kqxfree(list);
      list = more;
      room = bigger;
    }
    list[count++] = e;
  }
  // By name, then by order.
  static int compare(const char *name, int32_t length, int32_t order, const Entity &e)
  {
    int32_t n = length < e.name->length ? length : e.name->length;
    int c = memcmp(name, e.name->text, (size_t)n);
    if (c == 0) c = length < e.name->length ? -1 : length > e.name->length ? 1 : 0;
    if (c == 0) c = order < e.order ? -1 : order > e.order ? 1 : 0;
    return c;
  }
  static int compare(const void *a, const void *b)
  {
    const Entity *x = (const Entity *)a;
    return compare(x->name->text, x->name->length, x->order, *(const Entity *)b);
  }
  // Sorted by name for the search, the first declaration of each name first.
  void sort()
  {
    if (count > 1) qsort(list, (size_t)count, sizeof(Entity), compare);
  }
  const Entity *find(const char *name, int32_t length) const
  {
    int32_t low = 0, high = count;
    while (low < high) {
      int32_t mid = low + (high - low) / 2;
      if (compare(name, length, -1, list[mid]) > 0) low = mid + 1;
      else high = mid;
    }
    if (low < count && list[low].name->length == length && memcmp(list[low].name->text, name, (size_t)length) == 0)
      return &list[low];
    return NULL;
  }
};

bool startsWord(const char *p, const char *end, const char *word)
{
  size_t n = strlen(word);
  return (size_t)(end - p) > n && memcmp(p, word, n) == 0 && isBlank(p[n]);
}

// The replacement text of a literal entity value: character references
// expanded, everything else as it stands (references to entities are
// expanded where the entity is used).
String *replacementText(const char *value, int32_t length)
{
  Bytes out;
  for (int32_t i = 0; i < length;) {
    uint32_t code;
    int32_t n = value[i] == '&' && i + 1 < length && value[i + 1] == '#' ? (int32_t)readReference(value + i, length - i, &code) : 0;
    if (n) {
      addUtf8(out, code);
      i += n;
    } else {
      out.byte((unsigned char)value[i++]);
    }
  }
  return out.take();
}

// One declaration "<!ENTITY ...>" into the table; other declarations and
// parameter entities are passed over.
void readEntityDeclaration(const char *t, int32_t length, int32_t order, Entities *entities)
{
  const char *end = t + length, *p = t + 8;
  if (length < 9 || !startsWord(t, end, "<!ENTITY")) return;
  while (p < end && isBlank(*p)) p++;
  if (p >= end || *p == '%' || !isXMLnameStart(*p)) return;
  const char *name = p;
  while (p < end && isXMLnameChar(*p)) p++;
  const int32_t nameLength = (int32_t)(p - name);
  if (p >= end || !isBlank(*p)) return;
  while (p < end && isBlank(*p)) p++;
  Entity e = {NULL, order, NULL};
  if (p < end && (*p == '"' || *p == '\'')) {
    const char *close = (const char *)memchr(p + 1, *p, (size_t)(end - p - 1));
    if (!close) return;
    e.text = replacementText(p + 1, (int32_t)(close - p - 1));
    if (!e.text) {
      entities->failed = true;
      return;
    }
  } else if (!startsWord(p, end, "SYSTEM") && !startsWord(p, end, "PUBLIC")) {
    return;
  }
  e.name = makeString(NULL, name, nameLength);
  if (!e.name) {
    freeString(e.text);
    entities->failed = true;
    return;
  }
  entities->add(e);
}

// The entities of a DOCTYPE's internal subset, up to the first parameter-
// entity reference.
void collectEntities(const XMLitem *doctype, Entities *entities)
{
  const char *text = NULL;
  int32_t length = 0, order = 0;
  while (nextXMLdeclaration(doctype, &text, &length)) {
    if (*text == '%') break;  // not read: what follows may rest on it
    readEntityDeclaration(text, length, order++, entities);
  }
  entities->sort();
}

// Whether a text holds an '&' that starts neither a predefined entity nor a
// character reference: without a DOCTYPE nothing else can be referred to,
// and a text without such an '&' has nothing to escape.
bool holdsOtherAmpersand(const char *text, int64_t length)
{
  for (const char *p = text, *end = text + length; p < end; p++) {
    p = (const char *)memchr(p, '&', (size_t)(end - p));
    if (!p) return false;
    uint32_t code;
    if (!readReference(p, end - p, &code)) return true;
  }
  return false;
}

// One pass of expansion over a document's text.
struct Expansion {
  const Entities &entities;
  int64_t limit;  // the longest text allowed, escapes not counted
  // The bytes that escaping an '&' as "&amp;" added, in this pass and the
  // ones before (whose escapes the text holds): an escaped '&' is the one
  // character it was, no entity's growth. Every '&' escaped is a character
  // the counted text holds, so escapes add at most four times the limit.
  int64_t escapes;
  Bytes out;
  const char *copied = NULL;  // the source text up to here is in out
  int64_t expanded = 0;       // references replaced by their entity's text
  bool changed = false, tooLong = false;

  Expansion(const Entities &e, int64_t l, int64_t before) : entities(e), limit(l), escapes(before) {}

  void add(const char *p, int64_t n)
  {
    if (out.length - escapes + n > limit) tooLong = true;
    else out.add(p, n);
  }
  // The raw text up to p.
  void catchUp(const char *p)
  {
    add(copied, p - copied);
    copied = p;
  }
  // An entity's text in an attribute value: its markup characters and
  // quotes are characters there.
  void addInAttribute(const String *text)
  {
    for (const char *p = text->text; *p && !tooLong; p++) {
      const char *escaped = *p == '<' ? "&lt;" : *p == '"' ? "&quot;" : *p == '\'' ? "&apos;" : NULL;
      if (escaped) add(escaped, (int64_t)strlen(escaped));
      else add(p, 1);
    }
  }
  // Text or an attribute value [p, end) with its references handled.
  void expand(const char *p, const char *end, bool attribute)
  {
    while (p < end && !tooLong) {
      const char *amp = (const char *)memchr(p, '&', (size_t)(end - p));
      if (!amp) break;
      uint32_t code;
      int64_t n = readReference(amp, end - amp, &code);
      if (n) {
        p = amp + n;  // a predefined entity or a character reference stays
        continue;
      }
      catchUp(amp);
      const char *q = amp + 1;
      if (q < end && isXMLnameStart(*q)) {
        while (q < end && isXMLnameChar(*q)) q++;
      }
      changed = true;
      if (q > amp + 1 && q < end && *q == ';') {
        const Entity *e = entities.find(amp + 1, (int32_t)(q - amp - 1));
        if (e && e->text) {
          if (attribute) addInAttribute(e->text);
          else add(e->text->text, (int64_t)strlen(e->text->text));
          expanded++;
          copied = p = q + 1;
          continue;
        }
      }
      // Not expanded: the literal text it is.
      escapes += 4;
      add("&amp;", 5);
      copied = p = amp + 1;
    }
  }
  void item(const XMLitem *item)
  {
    const char *t = item->text, *end = t + item->length;
    if (!memchr(t, '&', (size_t)item->length)) return;
    if (item->type == XML_TEXT) {
      expand(t, end, false);
    } else if (item->type & (XML_START | XML_EMPTY)) {
      XMLattrib a = {};
      while (nextXMLitemAttrib(item, &a)) expand(a.value, a.value + a.valueLength, true);
    }
  }
};

}  // namespace

int expandGPXentities(XML **xmlp, const char *name)
{
  XML *xml = xmlp ? *xmlp : NULL;
  if (!xml || !xml->document) return 0;
  if (!xml->doctype && !holdsOtherAmpersand(xml->source->text, xml->length)) return 0;
  Entities entities;
  if (xml->doctype) collectEntities(xml->doctype, &entities);
  if (entities.failed) return GPX_ENTITIES_NO_MEMORY;
  const int64_t length = xml->length;
  const int64_t growth = GPX_ENTITY_GROWTH;
  const int64_t limit = length + (length > growth ? length : growth);
  int64_t escapes = 0;
  for (int depth = 0;; depth++) {
    Expansion pass(entities, limit, escapes);
    const char *text = xml->source->text;
    pass.copied = text;
    for (const XMLitem *i = xml->document->children; i && !pass.tooLong; i = nextXMLitemInDocument(i)) pass.item(i);
    if (pass.tooLong) return GPX_ENTITIES_TOO_LONG;
    if (!pass.changed) return 0;
    if (pass.expanded && depth == GPX_ENTITY_DEPTH) return GPX_ENTITIES_TOO_DEEP;
    pass.catchUp(text + xml->length);
    if (pass.tooLong) return GPX_ENTITIES_TOO_LONG;
    String *expanded = pass.out.take();
    XML *fresh = expanded ? makeXML(xml->owner) : NULL;
    if (!fresh) {
      freeString(expanded);
      return GPX_ENTITIES_NO_MEMORY;
    }
    int rc = parseXML(fresh, expanded, name);
    freeXML(xml);
    *xmlp = xml = fresh;
    if (rc != 0) return rc;
    if (!pass.expanded) return 0;
    escapes = pass.escapes;
  }
}

namespace {

// The table of a declared character set name (already lower case), allowing
// the usual spellings: iso-8859-2, iso8859-2, iso_8859-2, latin2, cp1250.
const GPXcharset *findCharset(const char *name)
{
  static const struct {
    const char *alias, *name;
  } aliases[] = {
      {"latin1", "iso-8859-1"},   {"latin-1", "iso-8859-1"},  {"l1", "iso-8859-1"},
      {"latin2", "iso-8859-2"},   {"latin3", "iso-8859-3"},   {"latin4", "iso-8859-4"},
      {"latin5", "iso-8859-9"},   {"latin6", "iso-8859-10"},  {"latin7", "iso-8859-13"},
      {"latin8", "iso-8859-14"},  {"latin9", "iso-8859-15"},  {"latin10", "iso-8859-16"},
      {"cyrillic", "iso-8859-5"}, {"greek", "iso-8859-7"},    {"hebrew", "iso-8859-8"},
      {"arabic", "iso-8859-6"},   {"cp1250", "windows-1250"}, {"cp1251", "windows-1251"},
      {"cp1252", "windows-1252"}, {"cp1253", "windows-1253"}, {"cp1254", "windows-1254"},
      {"cp1255", "windows-1255"}, {"cp1256", "windows-1256"}, {"cp1257", "windows-1257"},
      {"cp1258", "windows-1258"},
  };
  char canonical[32];
  kqxstrncpy(canonical, name, sizeof canonical);
  for (const auto &a : aliases)
    if (strcmp(name, a.alias) == 0) kqxstrncpy(canonical, a.name, sizeof canonical);
  // iso8859-N and iso_8859-N are iso-8859-N.
  if ((strncmp(name, "iso8859-", 8) == 0 || strncmp(name, "iso_8859-", 9) == 0) && strlen(name) < 24)
    snprintf(canonical, sizeof canonical, "iso-8859-%s", strchr(name, '-') + 1);
  for (int i = 0; i < gpxCharsetCount; i++)
    if (strcmp(canonical, gpxCharsets[i].name) == 0) return &gpxCharsets[i];
  return NULL;
}

const GPXcharset *windows1252()
{
  static const GPXcharset *set = findCharset("windows-1252");
  return set;
}

// Appends byte c of a single-byte set as UTF-8; a byte without a character
// becomes U+FFFD.
void addCharset(Bytes &out, const GPXcharset *set, unsigned char c)
{
  if (c < 0x80) {
    out.byte(c);
    return;
  }
  uint32_t v = set->high[c - 0x80];
  addUtf8(out, v && isXMLchar(v) ? v : 0xFFFD);
}

// The length of the run of ASCII bytes at p, taken eight at a time: every
// file is scanned whole before it is parsed, and most are ASCII.
int64_t asciiRun(const unsigned char *p, int64_t length)
{
  int64_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t word;
    memcpy(&word, p + i, 8);
    if (word & 0x8080808080808080ull) break;
  }
  while (i < length && p[i] < 0x80) i++;
  return i;
}

bool isAscii(const char *t, int64_t length)
{
  return asciiRun((const unsigned char *)t, length) == length;
}

// The UTF-8 text's first byte that is not part of valid UTF-8, or -1.
int64_t firstBadUtf8(const unsigned char *p, int64_t length)
{
  for (int64_t i = 0; i < length;) {
    if (p[i] < 0x80) {
      i += asciiRun(p + i, length - i);
      continue;
    }
    int n = utf8Sequence(p + i, length - i, NULL);
    if (!n) return i;
    i += n;
  }
  return -1;
}

}  // namespace

// The set of a file in two or four bytes a character, known by its byte-order
// mark or by the NULs beside its first "<?"; NULL for any other file. Such
// text holds NUL bytes, so it would end at the first of them.
static const char *wideCharset(const unsigned char *b, int32_t length)
{
  if (length >= 4 && ((b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF) ||
                      (b[0] == 0xFF && b[1] == 0xFE && b[2] == 0 && b[3] == 0) ||
                      (b[0] == '<' && b[1] == 0 && b[2] == 0 && b[3] == 0) ||
                      (b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == '<')))
    return "UTF-32";
  if (length >= 2 && ((b[0] == 0xFE && b[1] == 0xFF) || (b[0] == 0xFF && b[1] == 0xFE))) return "UTF-16";
  if (length >= 4 && ((b[0] == '<' && b[1] == 0 && b[2] == '?' && b[3] == 0) ||
                      (b[0] == 0 && b[1] == '<' && b[2] == 0 && b[3] == '?')))
    return "UTF-16";
  return NULL;
}

int convertGPXcharset(String **source, char *name, int32_t size)
{
  if (name && size > 0) name[0] = 0;
  if (!source || !*source) return GPX_CHARSET_OK;
  const char *t = (*source)->text;
  if (const char *wide = wideCharset((const unsigned char *)t, (*source)->length)) {
    if (name && size > 0) snprintf(name, (size_t)size, "%s", wide);
    return GPX_CHARSET_UNKNOWN;
  }
  int64_t length = (int64_t)strlen(t);
  // Only a declaration at the very start names the character set; the value
  // is replaced, so [from, to) is where it stands.
  const char *from = NULL, *to = NULL;
  char declared[32] = "";
  const char *close = strncmp(t, "<?xml", 5) == 0 ? strstr(t, "?>") : NULL;
  if (close) {
    // Searched within the declaration only: a large file without an encoding
    // attribute is not scanned to its end.
    const char *enc = NULL;
    for (const char *p = t; p + 8 <= close && !enc; p++)
      if (memcmp(p, "encoding", 8) == 0) enc = p;
    const char *q = enc ? enc + 8 : NULL;
    while (q && isBlank(*q)) q++;
    if (q && *q == '=') {
      q++;
      while (isBlank(*q)) q++;
      if (*q == '"' || *q == '\'') {
        char quote = *q++;
        const char *end = (const char *)memchr(q, quote, (size_t)(close - q));
        if (end) {
          from = q;
          to = end;
          size_t n = (size_t)(end - q);
          if (n >= sizeof declared) n = sizeof declared - 1;
          for (size_t i = 0; i < n; i++) declared[i] = (char)((q[i] >= 'A' && q[i] <= 'Z') ? q[i] + 32 : q[i]);
          declared[n] = 0;
        }
      }
    }
  }
  bool utf8 = !from || strcmp(declared, "utf-8") == 0 || strcmp(declared, "utf8") == 0 ||
              strcmp(declared, "us-ascii") == 0 || strcmp(declared, "ascii") == 0;
  const GPXcharset *set = utf8 ? NULL : findCharset(declared);
  if (!utf8 && !set) {
    // Every ASCII-based set reads plain ASCII alike; anything else needs a
    // table this program does not have.
    if (isAscii(t, length)) return GPX_CHARSET_OK;
    if (name && size > 0) snprintf(name, (size_t)size, "%.*s", (int)(to - from), from);
    return GPX_CHARSET_UNKNOWN;
  }
  int64_t bad = set ? 0 : firstBadUtf8((const unsigned char *)t, length);
  if (!set && bad < 0) return GPX_CHARSET_OK;
  // The parser does not read the declaration: plain ASCII needs no copy.
  if (set && isAscii(t, length)) return GPX_CHARSET_OK;
  Bytes out;
  const unsigned char *p = (const unsigned char *)t;
  int64_t i = 0;
  if (set) {
    out.add(t, from - t);
    out.add("UTF-8");
    for (i = to - t; i < length; i++) addCharset(out, set, p[i]);
  } else {
    // UTF-8 with stray bytes: they are taken as windows-1252 characters, the
    // way the program shows them once read.
    out.add(t, bad);
    for (i = bad; i < length;) {
      int n = p[i] < 0x80 ? 1 : utf8Sequence(p + i, length - i, NULL);
      if (n) {
        out.add(t + i, n);
        i += n;
      } else {
        addCharset(out, windows1252(), p[i]);
        i++;
      }
    }
  }
  String *result = out.take();
  freeString(*source);
  *source = result;
  return result ? GPX_CHARSET_OK : GPX_CHARSET_NO_MEMORY;
}

String *makeGPXutf8(String *s)
{
  if (!s) return NULL;
  Bytes out;
  int64_t length = (int64_t)strlen(s->text);
  for (int64_t i = 0; i < length;) {
    uint32_t v;
    int n = readTextChar(s->text + i, length - i, &v);
    if (!isXMLchar(v)) out.byte(' ');
    else if (n > 1) out.add(s->text + i, n);  // valid UTF-8: already encoded
    else addUtf8(out, v);
    i += n;
  }
  freeString(s);
  return out.take();
}

String *makeGPXcontent(String *s)
{
  if (!s) return NULL;
  bool plain = true;
  for (const unsigned char *p = (const unsigned char *)s->text; *p; p++)
    if (*p < 0x20 || *p > 0x7F) plain = false;
  Bytes out;
  if (plain) {
    for (const char *p = s->text; *p; p++) {
      switch (*p) {
      case '&': out.add("&amp;"); break;
      case '<': out.add("&lt;"); break;
      case '>': out.add("&gt;"); break;
      case '\'': out.add("&apos;"); break;
      case '"': out.add("&quot;"); break;
      default: out.byte((unsigned char)*p);
      }
    }
  } else {
    // A "]]>" cannot stand inside one section: its '>' goes into the next.
    out.add("<![CDATA[");
    for (const char *p = s->text; *p; p++) {
      if (p[0] == ']' && p[1] == ']' && p[2] == '>') {
        out.add("]]]]><![CDATA[>");
        p += 2;
      } else {
        out.byte((unsigned char)*p);
      }
    }
    out.add("]]>");
  }
  freeString(s);
  return out.take();
}

String *makeGPXhref(String *s)
{
  if (!s) return NULL;
  const char *t = s->text;
  int64_t n = (int64_t)strlen(t);
  // The address is read without the blanks around it, as the schema's
  // anyURI is.
  int64_t from = 0, to = n;
  while (from < to && isBlank(t[from])) from++;
  while (to > from && isBlank(t[to - 1])) to--;
  // A scheme: a letter, then letters, digits, '+', '-' and '.', then ':'.
  int64_t i = from;
  while (i < to && (isalnum((unsigned char)t[i]) || t[i] == '+' || t[i] == '-' || t[i] == '.')) i++;
  const bool scheme = i > from && i < to && t[i] == ':' && isalpha((unsigned char)t[from]);
  int64_t rest = scheme ? i + 1 : from;
  // Without a scheme, a ':' before the first '/', '?' or '#' would be read
  // as ending one ("Mont Blanc: route", "1:25000 map").
  int64_t firstSegment = from;
  if (!scheme)
    while (firstSegment < to && !strchr("/?#", t[firstSegment])) firstSegment++;
  // The authority of an address with one ("//host"): its user part ends at
  // its last '@'. Its host may be an IPv6 address in brackets, followed by
  // nothing but the port; brackets anywhere else are no part of an address.
  // The host's last ':' begins the port when digits follow it to the end;
  // a ':' anywhere else in the host would be read as that.
  int64_t hostFrom = -1, hostTo = -1, at = -1, port = -1, open = -1, close = -1;
  if (rest + 1 < to && t[rest] == '/' && t[rest + 1] == '/') {
    hostFrom = rest + 2;
    for (hostTo = hostFrom; hostTo < to && !strchr("/?#", t[hostTo]); hostTo++)
      if (t[hostTo] == '@') at = hostTo;
    int64_t host = at >= 0 ? at + 1 : hostFrom, p = hostTo;
    while (p > host && isdigit((unsigned char)t[p - 1])) p--;
    if (p < hostTo && p - 1 >= host && t[p - 1] == ':') port = p - 1;
    if (host < hostTo && t[host] == '[') {
      int64_t e = host + 1;
      while (e < hostTo && t[e] != ']' && t[e] != '[') e++;
      if (e < hostTo && t[e] == ']' && (e + 1 == hostTo || e + 1 == port)) open = host, close = e;
    }
  }
  Bytes out;
  bool fragment = false;
  for (i = 0; i < n; i++) {
    char c = t[i];
    const bool host = i > at && i >= hostFrom && i < hostTo;
    const bool literal = i >= open && i <= close;
    if (c == '%' && !(i + 2 < n && isxdigit((unsigned char)t[i + 1]) && isxdigit((unsigned char)t[i + 2]))) {
      out.add("%25");
    } else if ((c == '[' || c == ']') && i != open && i != close) {
      out.add(c == '[' ? "%5B" : "%5D");
    } else if (c == '#' && fragment) {
      out.add("%23");
    } else if (c == ':' && (i < firstSegment || (host && !literal && i != port))) {
      out.add("%3A");
    } else if (c == '@' && i >= hostFrom && i < at) {
      out.add("%40");
    } else {
      fragment = fragment || c == '#';
      out.byte((unsigned char)c);
    }
  }
  freeString(s);
  return out.take();
}

String *makeGPXattribute(String *s)
{
  s = makeGPXutf8(s);
  if (!s) return NULL;
  Bytes out;
  for (const char *p = s->text; *p; p++) {
    switch (*p) {
    case '&': out.add("&amp;"); break;
    case '<': out.add("&lt;"); break;
    case '>': out.add("&gt;"); break;
    case '"': out.add("&quot;"); break;
    case '\'': out.add("&apos;"); break;
    // Attribute values lose line breaks and tabs to normalisation: keep them.
    case '\t': out.add("&#9;"); break;
    case '\n': out.add("&#10;"); break;
    case '\r': out.add("&#13;"); break;
    default: out.byte((unsigned char)*p);
    }
  }
  freeString(s);
  return out.take();
}

int isLinkOpenable(const char *href)
{
  if (!href) return 0;
  static const char *const schemes[] = {"http://", "https://", "mailto:"};
  for (const char *scheme : schemes) {
    size_t n = strlen(scheme);
    size_t i = 0;
    for (; i < n; i++) {
      char c = href[i];
      if (c >= 'A' && c <= 'Z') c = (char)(c + 32);
      if (c != scheme[i]) break;
    }
    if (i < n) continue;
    // Something must follow, and nothing the shell could read as a second
    // argument or a control.
    if (!href[n]) return 0;
    for (const unsigned char *p = (const unsigned char *)href + n; *p; p++)
      if (*p <= 0x20 || *p == 0x7F || *p == '"') return 0;
    return 1;
  }
  return 0;
}

static int (*linkOpenerStandIn)(const char *href) = nullptr;

void setLinkOpenerStandIn(int (*opener)(const char *href)) { linkOpenerStandIn = opener; }

int openLink(const char *href, char *message, int size)
{
  if (!isLinkOpenable(href)) {
    if (message && size > 0)
      snprintf(message, (size_t)size,
               "This link was not opened: only web (http, https) and mail (mailto) links can be opened.\n\n%.200s",
               href ? href : "");
    printf("openLink refused '%.200s'\n", href ? href : "");
    return -1;
  }
  if ((linkOpenerStandIn ? linkOpenerStandIn(href) : openPlatformLink(href)) != 0) {
    if (message && size > 0) snprintf(message, (size_t)size, "The link could not be opened:\n\n%.200s", href);
    return -2;
  }
  if (message && size > 0) message[0] = 0;
  return 0;
}
