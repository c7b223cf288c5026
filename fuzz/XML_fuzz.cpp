// The XML parser on any bytes: parse, then walk every item, attribute, name
// and decoded string. Every pointer and length the tree hands out must lie
// inside the source text, the tree must be well linked, and nothing may leak.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "foundation/XML.h"
#include "foundation/memory.h"

namespace {

const char *textStart;
const char *textEnd;

void check(bool ok)
{
  if (!ok) abort();
}

void checkSpan(const char *p, int32_t n)
{
  check(p && n >= 0 && p >= textStart && p + n <= textEnd);
}

void checkString(String *s)
{
  if (!s) return;
  check(strlen(s->text) <= (size_t)s->length);
  freeString(s);
}

const char *const probeNames[] = {"gpx", "trk", "trkpt", "ele", "time", "lat", "lon", "?xpacket", "x:xmpmeta",
                                  "rdf:RDF", "rdf:Description", "xmlns:GPano", "version", "a", ""};

void walkItem(XMLitem *item)
{
  checkSpan(item->text, item->length);
  check(item->length > 0);
  int32_t n;
  const char *name = getXMLitemName(item, &n);
  if (name) checkSpan(name, n);
  const char *text = getXMLitemText(item, &n);
  if (text) checkSpan(text, n);
  checkString(getXMLitemString(item));
  // Building the attribute list, then walking all of it.
  const char *value = getXMLitemAttrib(item, "version", &n);
  if (value) checkSpan(value, n);
  XMLattrib a = {};
  while (nextXMLitemAttrib(item, &a)) {
    check(a.item == item);
    checkSpan(a.name, a.nameLength);
    checkSpan(a.value, a.valueLength);
    check(a.name >= item->text && a.value + a.valueLength <= item->text + item->length);
  }
  for (const char *probe : probeNames) {
    isXMLitemTag(item, probe);
    checkString(getXMLitemValue(item, probe));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size > (1 << 20)) return 0;
  uint64_t before = kqxmalloced();
  XML *xml = makeXML(NULL);
  if (!xml) return 0;
  String *source = makeString(NULL, (const char *)data, (int32_t)size);
  int rc = parseXML(xml, source, "fuzz");
  check(xml->result != NULL);
  if (xml->source) {
    textStart = xml->source->text;
    textEnd = textStart + xml->length;
    check((size_t)xml->length == strlen(textStart));
  }
  if (rc == 0) check(xml->root && xml->root->parent == xml->document);
  if (xml->document) {
    // Iterative pre-order walk over the links (the tree may be deep).
    XMLitem *item = xml->document->children;
    while (item) {
      check(getXMLitemOwner(item) == xml);
      walkItem(item);
      if (item->children) {
        check(item->type == XML_START);
        check(item->children->parent == item);
        item = item->children;
        continue;
      }
      while (item && !item->next) {
        item = item->parent;
        if (item == xml->document) item = NULL;
      }
      if (item) {
        check(item->next->parent == item->parent);
        item = item->next;
      }
    }
    findXMLitem(xml->document->children, "gpx");
  }
  freeXML(xml);
  check(kqxmalloced() == before);
  return 0;
}
