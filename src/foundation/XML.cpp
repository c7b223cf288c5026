#include "foundation/XML.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <new>

#include "foundation/File.h"
#include "foundation/memory.h"
#include "foundation/scan.h"
#include "foundation/switches.h"

// --- Item storage ------------------------------------------------------------

struct XMLblock {
  XMLblock *next;
  size_t size;  // bytes of room behind this header
};

namespace {

// The blocks are cut into pages of ownerPage bytes, each starting with a
// header that names the record, and items and attributes are carved from
// pages of their own kind, never across a page boundary. The record of an
// item is then the header of the item's page, and its links can be slot
// numbers: slot s lies in the record's item page (s - 1) / itemsPerPage.
// A small packet (XMP) stays in one block of a few pages; a large GPX file
// gets blocks of a megabyte, so at most that much is held beyond what the
// tree uses.
const uintptr_t ownerPage = 4096;
const size_t firstBlockSize = 4 * ownerPage;
const size_t largestBlockSize = (size_t)1 << 20;

struct alignas(8) PageHeader {
  XML *xml;
  uint32_t firstSlot;  // item pages: the slot of the page's first item
};

const size_t itemsPerPage = (ownerPage - sizeof(PageHeader)) / sizeof(XMLitem);

static_assert(sizeof(PageHeader) % 8 == 0, "items keep their alignment");
static_assert(sizeof(XMLitem) % 4 == 0 && sizeof(XMLattrib) % 8 == 0, "items keep their alignment");

inline const PageHeader *pageOf(const void *p)
{
  return (const PageHeader *)((uintptr_t)p & ~(ownerPage - 1));
}

// A fresh page from the record's blocks, its header written; NULL when no
// memory is left.
char *takePage(XML *xml, uint32_t firstSlot)
{
  if (xml->spare == xml->spareEnd) {
    size_t size = firstBlockSize;
    if (xml->blocks) size = xml->blocks->size < largestBlockSize ? xml->blocks->size * 2 : largestBlockSize;
    // One page more than the room, so that the room can start on a page.
    XMLblock *block = (XMLblock *)kqxmalloc(sizeof(XMLblock) + size + ownerPage);
    if (!block) return NULL;
    block->next = xml->blocks;
    block->size = size;
    xml->blocks = block;
    uintptr_t start = ((uintptr_t)(block + 1) + ownerPage - 1) & ~(ownerPage - 1);
    xml->spare = (char *)start;
    xml->spareEnd = xml->spare + size;
  }
  char *page = xml->spare;
  xml->spare += ownerPage;
  PageHeader header = {xml, firstSlot};
  memcpy(page, &header, sizeof header);
  return page;
}

// Starts a new page of items; false when no memory is left or the slots
// would run out.
bool takeItemPage(XML *xml)
{
  // Slots are 32-bit: a tree that would need more is refused as too large.
  if ((uint64_t)(xml->pageCount + 1) * itemsPerPage >= UINT32_MAX) return false;
  if (xml->pageCount == xml->pageRoom) {
    uint32_t room = xml->pageRoom ? xml->pageRoom * 2 : 8;
    char **pages = (char **)kqxmalloc(sizeof(char *) * (uint64_t)room);
    if (!pages) return false;
    if (xml->pageCount) memcpy(pages, xml->pages, sizeof(char *) * xml->pageCount);
    kqxfree(xml->pages);
    xml->pages = pages;
    xml->pageRoom = room;
  }
  uint32_t first = (uint32_t)(xml->pageCount * itemsPerPage + 1);
  char *page = takePage(xml, first);
  if (!page) return false;
  xml->pages[xml->pageCount++] = page;
  xml->itemSpare = page + sizeof(PageHeader);
  xml->itemEnd = xml->itemSpare + itemsPerPage * sizeof(XMLitem);
  xml->itemSlot = first;
  return true;
}

// Room for one item, numbered among the record's slots: its slot into *slot.
// Items are carved in slot order, so the slot is a running count.
inline XMLitem *takeItem(XML *xml, uint32_t *slot)
{
  if (xml->itemSpare == xml->itemEnd && !takeItemPage(xml)) return NULL;
  *slot = xml->itemSlot++;
  XMLitem *item = new (xml->itemSpare) XMLitem;
  xml->itemSpare += sizeof(XMLitem);
  return item;
}

XMLattrib *takeAttrib(XML *xml)
{
  if ((size_t)(xml->attribEnd - xml->attribSpare) < sizeof(XMLattrib)) {
    char *page = takePage(xml, 0);
    if (!page) return NULL;
    xml->attribSpare = page + sizeof(PageHeader);
    xml->attribEnd = page + ownerPage;
  }
  XMLattrib *a = (XMLattrib *)xml->attribSpare;
  xml->attribSpare += sizeof(XMLattrib);
  return a;
}

// A zeroed item but for the fields given.
inline XMLitem *newItem(XML *xml, int32_t type, const char *text = NULL, int32_t length = 0,
                        XMLitem *parent = NULL)
{
  XMLitem *item = xml->freeItems;
  uint32_t slot;
  if (item) xml->freeItems = item->next;
  else item = takeItem(xml, &slot);
  if (!item) {
    printf("Could not malloc for XMLitem\n");
    return NULL;
  }
  item->parent = parent;
  item->next = NULL;
  item->children = NULL;
  item->text = text;
  item->type = type;
  item->length = length;
  return item;
}

// The slot of an item of its record.
inline uint32_t slotOf(const XMLitem *item)
{
  const PageHeader *page = pageOf(item);
  return page->firstSlot + (uint32_t)(((const char *)item - (const char *)page - sizeof(PageHeader)) / sizeof(XMLitem));
}

}  // namespace

struct XMLraw {
  static uint32_t slot(const XMLlink &link) { return link.slot; }
  static void setSlot(XMLlink &link, uint32_t slot) { link.slot = slot; }
  static void setOffset(XMLtext &text, uint32_t offset) { text.offset = offset; }
};

XML *getXMLitemOwner(const XMLitem *item)
{
  return item ? pageOf(item)->xml : NULL;
}

XMLlink &XMLlink::operator=(XMLitem *item)
{
  slot = item && pageOf(this)->xml == pageOf(item)->xml ? slotOf(item) : 0;
  return *this;
}

XMLlink::operator XMLitem *() const
{
  if (!slot) return NULL;
  const XML *xml = pageOf(this)->xml;
  uint32_t s = slot - 1;
  return (XMLitem *)(xml->pages[s / itemsPerPage] + sizeof(PageHeader) + (s % itemsPerPage) * sizeof(XMLitem));
}

XMLtext &XMLtext::operator=(const char *text)
{
  offset = UINT32_MAX;
  const XML *xml = pageOf(this)->xml;
  // Only text of the record's source can be held; anything else reads NULL.
  if (text && xml->source && text >= xml->source->text && text <= xml->source->text + xml->length)
    offset = (uint32_t)(text - xml->source->text);
  return *this;
}

XMLtext::operator const char *() const
{
  if (offset == UINT32_MAX) return NULL;
  return pageOf(this)->xml->source->text + offset;
}

XMLitem *makeXMLitem(XML *xml, int32_t type)
{
  if (!xml) return NULL;
  return newItem(xml, type);
}

// Gives the item and its whole subtree back to the record's spare items. The
// walk follows parent links instead of recursing, so any depth is safe. A
// given-back item has type 0; giving it back again changes nothing.
void freeXMLitem(XMLitem *item)
{
  if (!item || item->type == 0) return;
  XML *xml = getXMLitemOwner(item);
  XMLitem *node = item;
  for (;;) {
    while (node->children) node = node->children;
    bool last = node == item;
    XMLitem *next = last ? NULL : (XMLitem *)node->next;
    XMLitem *parent = node->parent;
    node->type = 0;
    node->next = xml->freeItems;
    xml->freeItems = node;
    if (last) return;
    if (next) {
      node = next;
    } else {
      node = parent;
      node->children = NULL;  // all of them are given back now
    }
  }
}

const XMLitem *nextXMLitemInDocument(const XMLitem *item)
{
  if (!item) return NULL;
  if (item->children) return item->children;
  while (item && !item->next) item = item->parent;
  return item ? (const XMLitem *)item->next : NULL;
}

XMLattrib *makeXMLattrib(XMLitem *item, const char *name, int32_t nameLength, const char *value,
                         int32_t valueLength)
{
  if (!item) return NULL;
  XML *xml = getXMLitemOwner(item);
  XMLattrib *a = xml->freeAttribs;
  if (a) xml->freeAttribs = a->next;
  else a = takeAttrib(xml);
  if (!a) {
    printf("Could not malloc for XMLattrib\n");
    return NULL;
  }
  a->item = item;
  a->next = NULL;
  a->name = name;
  a->nameLength = nameLength;
  a->value = value;
  a->valueLength = valueLength;
  return a;
}

void freeXMLattrib(XMLattrib *attrib)
{
  if (!attrib || !attrib->item) return;
  XML *xml = getXMLitemOwner(attrib->item);
  attrib->item = NULL;
  attrib->next = xml->freeAttribs;
  xml->freeAttribs = attrib;
}

// --- Record ------------------------------------------------------------------

XML *makeXML(void *owner)
{
  XML *xml = (XML *)allocRecord(sizeof(XML), "XML could not malloc for XML structure");
  if (!xml) return NULL;
  xml->owner = owner;
  return xml;
}

void freeXML(XML *xml)
{
  if (!xml) return;
  // Every item and attribute lives in the blocks, so no walk of the tree.
  XMLblock *block = xml->blocks;
  while (block) {
    XMLblock *next = block->next;
    kqxfree(block);
    block = next;
  }
  kqxfree(xml->pages);
  freeString(xml->source);
  freeString(xml->result);
  kqxfree(xml);
}

// --- Parsing -----------------------------------------------------------------

namespace {

// Name characters: ASCII letters and the usual marks, and every byte above
// 0x7F, so that a name in another script (its UTF-8 bytes) is a name: an
// element or attribute called so is read and written back like any other.
enum { NAME_START = 1, NAME_CHAR = 2 };

struct NameTable {
  unsigned char kind[256];
  constexpr NameTable() : kind()
  {
    for (int c = 0; c < 256; c++) {
      bool start = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
      bool more = start || (c >= '0' && c <= '9') || c == '-' || c == '.';
      kind[c] = (unsigned char)((start ? NAME_START : 0) | (more ? NAME_CHAR : 0));
    }
  }
};

constexpr NameTable nameTable;

inline bool isNameStart(char c)
{
  return nameTable.kind[(unsigned char)c] & NAME_START;
}

inline bool isNameChar(char c)
{
  return nameTable.kind[(unsigned char)c] & NAME_CHAR;
}

// The bytes a scan of the text must stop at: STOP_TEXT ends character data
// ('<' and the NUL behind the text), STOP_TAG a step of the walk through a
// tag ('>', a quote, the NUL).
enum { STOP_TEXT = 1, STOP_TAG = 2 };

struct StopTable {
  unsigned char kind[256];
  constexpr StopTable() : kind()
  {
    kind[0] = STOP_TEXT | STOP_TAG;
    kind[(unsigned char)'<'] = STOP_TEXT;
    kind[(unsigned char)'>'] = STOP_TAG;
    kind[(unsigned char)'"'] = STOP_TAG;
    kind[(unsigned char)'\''] = STOP_TAG;
  }
};

constexpr StopTable stopTable;

inline bool stopsAt(char c, int kind)
{
  return stopTable.kind[(unsigned char)c] & kind;
}

// The first byte from p on that stops a scan of the kind; four looked at a
// step. The text's NUL stops every scan.
inline const char *skipTo(const char *p, int kind)
{
  for (;; p += 4) {
    if (stopsAt(p[0], kind)) return p;
    if (stopsAt(p[1], kind)) return p + 1;
    if (stopsAt(p[2], kind)) return p + 2;
    if (stopsAt(p[3], kind)) return p + 3;
  }
}

// The first occurrence of the three bytes pattern in [from, end), or NULL.
const char *findThree(const char *from, const char *end, const char *pattern)
{
  while (end - from >= 3) {
    const char *hit = (const char *)memchr(from, pattern[0], (size_t)(end - from - 2));
    if (!hit) return NULL;
    if (hit[1] == pattern[1] && hit[2] == pattern[2]) return hit;
    from = hit + 1;
  }
  return NULL;
}

int failParse(XML *xml, const char *message, int code)
{
  xml->message = message;
  return code;
}

// Whether an end tag closes the start tag: both names valid and equal. The
// start tag's name is the longest run of name characters behind its '<', so
// the two are equal when the end tag's name runs on in the start tag and no
// name character follows there. The start tag ends in '>', so the walk stops
// inside it.
inline bool endsElement(const XMLitem *start, const XMLitem *end)
{
  const char *a = start->text + 1;
  const char *b = end->text + 2;
  const char *bEnd = end->text + end->length;
  if (!isNameStart(*b)) return false;  // "</>" stops here at its '>'
  for (; b < bEnd && isNameChar(*b); a++, b++)
    if (*a != *b) return false;
  return !isNameChar(*a);
}

// The '>' that closes a DOCTYPE whose name starts at p, or NULL (with the
// message set for an unclosed comment). Quoted literals, comments and, in
// the internal subset between '[' and ']', every declaration and processing
// instruction are passed over whole: their '>' and quotes are their own.
const char *endOfDoctype(XML *xml, const char *p, const char *end)
{
  xml->message = NULL;
  bool subset = false;
  for (; p < end; p++) {
    char c = *p;
    if (c == '"' || c == '\'') {
      p = (const char *)memchr(p + 1, c, (size_t)(end - p - 1));
      if (!p) return NULL;
    } else if (c == '<' && end - p >= 4 && p[1] == '!' && p[2] == '-' && p[3] == '-') {
      p = findThree(p + 4, end, "-->");
      if (!p) {
        failParse(xml, "unclosed comment", XML_UNCLOSED);
        return NULL;
      }
      p += 2;
    } else if (subset && c == '<' && end - p >= 2 && p[1] == '?') {
      const char *q = p + 2;
      while (q + 1 < end && !(q[0] == '?' && q[1] == '>')) q++;
      if (q + 1 >= end) return NULL;
      p = q + 1;
    } else if (c == '[' && !subset) {
      subset = true;
    } else if (c == ']' && subset) {
      subset = false;
    } else if (c == '>' && !subset) {
      return p;
    }
  }
  return NULL;
}

// Classifies the markup at p (a '<' with remain bytes up to the end of the
// text) and measures it. Returns 0, or the failure code with its message set.
int measureMarkup(XML *xml, const char *p, int32_t remain, int32_t *type, int32_t *length)
{
  const char *end = p + remain;
  const bool bang = p[1] == '!';  // comments, CDATA and DOCTYPE all start "<!"
  if (bang && remain >= 7 && p[2] == '-' && p[3] == '-') {
    // The search starts at the '<', so "<!-->" closes itself.
    const char *close = findThree(p, end, "-->");
    if (!close) return failParse(xml, "unclosed comment", XML_UNCLOSED);
    *type = XML_COMMENT;
    *length = (int32_t)(close + 3 - p);
    return 0;
  }
  if (bang && remain >= 12 && memcmp(p, "<![CDATA[", 9) == 0) {
    const char *close = findThree(p, end, "]]>");
    if (!close) return failParse(xml, "unclosed CDATA", XML_UNCLOSED);
    *type = XML_CDATA;
    *length = (int32_t)(close + 3 - p);
    return 0;
  }
  const char *q;
  if (p[1] == '?') {
    // A processing instruction (or the declaration) runs to "?>"; its text is
    // free, so quotes mean nothing there.
    for (q = p + 2;;) {
      if (end - q < 2) return failParse(xml, "unclosed tag", XML_UNCLOSED);
      q = (const char *)memchr(q + 1, '>', (size_t)(end - q - 1));
      if (!q) return failParse(xml, "unclosed tag", XML_UNCLOSED);
      if (q[-1] == '?') break;
    }
  } else if (bang && remain >= 9 && memcmp(p, "<!DOCTYPE", 9) == 0) {
    q = endOfDoctype(xml, p + 9, end);
    if (!q) return xml->message ? XML_UNCLOSED : failParse(xml, "unclosed tag", XML_UNCLOSED);
  } else {
    // The closing '>', skipping quoted stretches: a '>' inside an attribute
    // value does not end the tag.
    for (q = p + 1;; q++) {
      // The text ends in a NUL, which stops the scan at its end.
      q = skipTo(q, STOP_TAG);
      if (q >= end) return failParse(xml, "unclosed tag", XML_UNCLOSED);
      char c = *q;
      if (c == '>') break;
      if (c == '"' || c == '\'') {
        q = (const char *)memchr(q + 1, c, (size_t)(end - q - 1));
        if (!q) return failParse(xml, "unclosed tag", XML_UNCLOSED);
      }
    }
  }
  int32_t n = (int32_t)(q + 1 - p);
  *length = n;
  if (p[1] == '?') {
    *type = n > 8 && memcmp(p, "<?xml", 5) == 0 && isBlank(p[5]) ? XML_DECLARATION : XML_PI;
  } else if (p[1] == '!') {
    *type = n > 12 && memcmp(p, "<!DOCTYPE", 9) == 0 && isBlank(p[9]) ? XML_DOCTYPE : XML_MARKUP;
  } else if (p[1] == '/') {
    *type = XML_END;
  } else {
    *type = p[n - 2] == '/' ? XML_EMPTY : XML_START;
  }
  return 0;
}

// Builds the tree below the document item. Elements nest by following the
// parent links, not by recursion, so no input can exhaust the stack.
int parseTree(XML *xml, int32_t at)
{
  const char *t = xml->source->text;
  const int32_t n = xml->length;
  XMLitem *document = xml->document;
  XMLitem *parent = document;
  XMLitem *previous = NULL;  // the last child linked to parent
  XMLitem *last = NULL;      // the last item made
  // Links are set by slot number: a pointer would have to be turned into one.
  uint32_t parentSlot = slotOf(document);
  // Where the parse stopped and the last item, for the message of a failure,
  // are written back only when the walk ends.
  auto stop = [&](const char *message, int code) {
    xml->offset = at;
    if (last) xml->lastItem = last;
    return message ? failParse(xml, message, code) : code;
  };
  for (;;) {
    if (at >= n) {
      if (parent == document) return stop(NULL, 0);
      return stop("missing end tag", XML_MISSING_END);
    }
    int32_t type, length;
    if (t[at] != '<') {
      // Most character data is a short run of blanks or a number: look at a
      // few bytes before calling the library's search. The text ends in NUL.
      type = XML_TEXT;
      const char *p = t + at;
      int i = 1;
      while (i < 16 && !stopsAt(p[i], STOP_TEXT)) i++;
      if (i < 16) {
        length = i;
      } else {
        const char *lt = (const char *)memchr(p, '<', (size_t)(n - at));
        length = lt ? (int32_t)(lt - p) : n - at;
      }
    } else {
      int rc = measureMarkup(xml, t + at, n - at, &type, &length);
      if (rc) return stop(NULL, rc);
    }
    uint32_t slot;
    XMLitem *item = takeItem(xml, &slot);
    if (!item) {
      printf("Could not malloc for XMLitem\n");
      return stop("malloc failure", XML_NO_MEMORY);
    }
    XMLraw::setSlot(item->parent, parentSlot);
    XMLraw::setOffset(item->text, (uint32_t)at);
    item->type = type;
    item->length = length;
    at += length;

    XMLraw::setSlot(previous ? previous->next : parent->children, slot);
    previous = item;
    last = item;

    if (type == XML_DECLARATION) {
      if (parent != document) return stop("XML declaration is not at top level", XML_BAD_DECLARATION);
      if (document->children != item) return stop("junk before XML declaration", XML_BAD_DECLARATION);
      xml->declaration = item;
    } else if (type == XML_DOCTYPE) {
      if (parent != document) return stop("DTD is not at top level", XML_BAD_DTD);
      if (xml->root || xml->doctype) return stop("misplaced DTD", XML_BAD_DTD);
      xml->doctype = item;
    } else if (parent == document) {
      if (type == XML_END) return stop("end tag found at top level", XML_END_AT_TOP);
      if (type == XML_START || type == XML_EMPTY) {
        if (xml->root) return stop("more than one root element", XML_TWO_ROOTS);
        xml->root = item;
      }
    } else if (type == XML_END) {
      if (!endsElement(parent, item)) return stop("end tag does not match start tag", XML_TAG_MISMATCH);
      previous = parent;  // the element is complete: go on among its siblings
      parentSlot = XMLraw::slot(parent->parent);
      parent = parent->parent;
      continue;
    }
    if (type == XML_START) {
      parent = item;
      parentSlot = slot;
      previous = NULL;
    }
  }
}

void setResult(XML *xml, String *result)
{
  freeString(xml->result);
  xml->result = result;
}

}  // namespace

int parseXML(XML *xml, String *source, const char *name)
{
  if (!name) name = "";
  if (!xml) {
    freeString(source);
    return XML_BAD_ARGUMENTS;
  }
  if (xml->source) {
    // A second parse would orphan the first tree and its text.
    printf("XML has already been parsed, cannot read: '%s'\n", name);
    setResult(xml, makeStringf("already parsed, acoont parse '%s'", name));
    freeString(source);
    return XML_BAD_ARGUMENTS;
  }
  int rc;
  if (!source) {
    rc = failParse(xml, "malloc failure", XML_NO_MEMORY);
  } else {
    xml->source = source;
    size_t n = strlen(source->text);
    if (n > INT32_MAX) {
      // Offsets and lengths are 32-bit: a longer text would wrap them.
      rc = failParse(xml, "text too long", XML_TOO_LONG);
    } else {
      xml->length = (int32_t)n;
      xml->document = newItem(xml, XML_DOCUMENT);
      if (!xml->document) {
        rc = failParse(xml, "malloc failure", XML_NO_MEMORY);
      } else {
        xml->document->text = source->text;
        xml->document->length = xml->length;
        // Files from devices often start with a UTF-8 byte-order mark; it is
        // not character data and must not stand before the declaration.
        int32_t start = 0;
        if (n >= 3 && memcmp(source->text, "\xEF\xBB\xBF", 3) == 0) start = 3;
        rc = parseTree(xml, start);
        if (rc == 0 && !xml->root) rc = failParse(xml, "no root tag found", XML_NO_ROOT);
      }
    }
  }

  if (rc == 0) {
    setResult(xml, makeStringf("successful parse of '%s'", name));
  } else if (xml->lastItem) {
    const XMLitem *last = xml->lastItem;
    int shown = last->length > 50 ? 50 : last->length;
    setResult(xml, makeStringf("error [%s] parsing XML '%s', at offset %d: %.*s%s", xml->message, name,
                               (int)(last->text - xml->source->text), shown, (const char *)last->text,
                               last->length > 50 ? " ..." : ""));
  } else {
    setResult(xml, makeStringf("error [%s] parsing XML '%s' (no data parsed)", xml->message, name));
  }
  if (diag) printf("XML result: %s\n", xml->result ? xml->result->text : "");
  return rc;
}

int readXML(XML *xml, const char *path, int32_t offset, int32_t count)
{
  if (!path) path = "";
  if (!xml) return XML_BAD_ARGUMENTS;
  if (xml->source) {
    printf("XML has already been parsed, cannot read: '%s'\n", path);
    setResult(xml, makeStringf("already parsed, acoont parse '%s'", path));
    return XML_BAD_ARGUMENTS;
  }
  // Only an existing file is opened: a mistyped path must not leave an empty
  // file behind.
  File *file = makeFile(xml, path, FILE_CODE_READ_EXISTING);
  if (!file) {
    printf("XML could not open file '%s'\n", path);
    setResult(xml, makeStringf("could not open file '%s'", path));
    return XML_NO_FILE;
  }
  uint64_t size = getFileSize(file);
  if (size == 0 || size > fileMaxCount) {
    freeFile(file);
    printf("XML file empty or too big: '%s'\n", path);
    setResult(xml, makeStringf("empty or too big: '%s'", path));
    return XML_NO_FILE;
  }
  if (offset < 0 || count < 0 || (uint64_t)offset >= size || (uint64_t)offset + (uint64_t)count > size) {
    freeFile(file);
    printf("readXML arguments [%d %d] too big for: '%s'\n", (int)offset, (int)count, path);
    setResult(xml, makeStringf("bad arguments for read of: '%s'", path));
    return XML_BAD_ARGUMENTS;
  }
  uint64_t n = count ? (uint64_t)count : size - (uint64_t)offset;
  String *source = NULL;
  int rc = readFileString(file, &source, offset, n);
  freeFile(file);
  if (rc != 0) {
    printf("XML could not read file '%s'\n", path);
    setResult(xml, makeStringf("could not read file '%s'", path));
    return XML_READ_FAILED;
  }
  if (diag) printf("XML read to string from: %s\n", path);
  return parseXML(xml, source, path);
}

// --- Queries -----------------------------------------------------------------

int isXMLitemTag(const XMLitem *item, const char *name)
{
  if (!item || !name) return 0;
  if (!(item->type & (XML_START | XML_EMPTY | XML_PI))) return 0;
  size_t n = strlen(name);
  if ((size_t)item->length < n + 2) return 0;
  if (memcmp(item->text + 1, name, n) != 0) return 0;
  char behind = item->text[1 + n];
  return isBlank(behind) || behind == '/' || behind == '>';
}

XMLitem *findXMLitem(XMLitem *item, const char *name)
{
  for (; item; item = item->next)
    if (isXMLitemTag(item, name)) return item;
  return NULL;
}

const char *getXMLitemName(const XMLitem *item, int32_t *length)
{
  if (!item) return NULL;
  const char *p = item->text;
  const char *end = item->text + item->length;
  switch (item->type) {
  case XML_START:
  case XML_EMPTY:
    p += 1;
    break;
  case XML_END:
    p += 2;
    break;
  case XML_DOCTYPE:
    p += 9;  // "<!DOCTYPE"
    while (p < end && isBlank(*p)) p++;
    break;
  default:
    return NULL;
  }
  if (p >= end || !isNameStart(*p)) return NULL;
  const char *q = p + 1;
  while (q < end && isNameChar(*q)) q++;
  if (length) *length = (int32_t)(q - p);
  return p;
}

const char *getXMLitemText(const XMLitem *item, int32_t *length)
{
  if (!item) return NULL;
  if (item->type == XML_TEXT) {
    if (length) *length = item->length;
    return item->text;
  }
  if (item->type == XML_CDATA) {
    if (length) *length = item->length - 12;
    return item->text + 9;
  }
  return NULL;
}

int nextXMLitemAttrib(const XMLitem *item, XMLattrib *attrib)
{
  if (!item || !attrib) return 0;
  if (!(item->type & (XML_START | XML_EMPTY | XML_DECLARATION))) return 0;
  const char *end = item->text + item->length;
  const char *p;
  if (attrib->name) {
    p = attrib->value + attrib->valueLength + 1;  // behind the closing quote
  } else {
    p = item->text;
    while (p < end && !isBlank(*p)) {
      if (*p == '>') return 0;
      p++;
    }
  }
  while (p < end && isBlank(*p)) p++;
  if (p >= end || !isNameStart(*p)) return 0;
  const char *name = p;
  while (p < end && isNameChar(*p)) p++;
  int32_t nameLength = (int32_t)(p - name);
  while (p < end && isBlank(*p)) p++;
  if (p >= end || *p != '=') return 0;
  p++;
  while (p < end && isBlank(*p)) p++;
  if (p >= end || (*p != '"' && *p != '\'')) return 0;
  char quote = *p++;
  const char *close = (const char *)memchr(p, quote, (size_t)(end - p));
  if (!close) return 0;
  *attrib = XMLattrib{(XMLitem *)item, NULL, name, p, nameLength, (int32_t)(close - p)};
  return 1;
}

const char *getXMLitemAttrib(XMLitem *item, const char *name, int32_t *length)
{
  if (!item || !name) return NULL;
  size_t n = strlen(name);
  XMLattrib a = {};
  while (nextXMLitemAttrib(item, &a)) {
    if ((size_t)a.nameLength == n && memcmp(a.name, name, n) == 0) {
      if (length) *length = a.valueLength;
      return a.value;
    }
  }
  return NULL;
}

String *getXMLitemString(const XMLitem *item)
{
  if (!item) return NULL;
  if (item->type == XML_TEXT) {
    String *s = makeString(NULL, item->text, item->length);
    // "&amp;" goes last, so that what it yields is not decoded again.
    s = changeString(s, "&lt;", "<");
    s = changeString(s, "&gt;", ">");
    s = changeString(s, "&apos;", "'");
    s = changeString(s, "&quot;", "\"");
    s = changeString(s, "&amp;", "&");
    return UTFtoString(s);
  }
  if (item->type == XML_CDATA) return UTFtoString(makeString(NULL, item->text + 9, item->length - 12));
  return NULL;
}

String *getXMLitemValue(XMLitem *item, const char *name)
{
  if (!item || !name) return NULL;
  // A child element of that name wins over an attribute, even when empty.
  for (XMLitem *child = item->children; child; child = child->next)
    if (isXMLitemTag(child, name)) return getXMLitemString(child->children);
  int32_t length;
  const char *value = getXMLitemAttrib(item, name, &length);
  if (!value) return NULL;
  return makeString(NULL, value, length);
}

int isXMLnameStart(char c)
{
  return isNameStart(c);
}

int isXMLnameChar(char c)
{
  return isNameChar(c);
}

namespace {

enum { SCOPES_UNKNOWN = 0, SCOPES_ROOT = 1, SCOPES_BELOW = 2 };

// The value of a tag's declaration of the prefix (xmlns:prefix), or of the
// default namespace (xmlns) when prefix is NULL; NULL when it makes none.
const char *findNamespaceDeclaration(const XMLitem *tag, const char *prefix, int32_t prefixLength, int32_t *length)
{
  XMLattrib a = {};
  while (nextXMLitemAttrib(tag, &a)) {
    bool match = prefix ? a.nameLength == 6 + prefixLength && memcmp(a.name, "xmlns:", 6) == 0 &&
                              memcmp(a.name + 6, prefix, (size_t)prefixLength) == 0
                        : a.nameLength == 5 && memcmp(a.name, "xmlns", 5) == 0;
    if (match) {
      *length = a.valueLength;
      return a.value;
    }
  }
  return NULL;
}

// Whether the text holds "xmlns" anywhere in [from, end).
bool holdsXmlns(const char *from, const char *end)
{
  while (end - from >= 5) {
    const char *x = (const char *)memchr(from, 'x', (size_t)(end - from - 4));
    if (!x) return false;
    if (memcmp(x, "xmlns", 5) == 0) return true;
    from = x + 1;
  }
  return false;
}

}  // namespace

const char *getXMLitemNamespace(const XMLitem *item, int32_t *length)
{
  int32_t nameLength, ignored;
  if (!length) length = &ignored;
  if (!item || !(item->type & (XML_START | XML_EMPTY))) return NULL;
  const char *name = getXMLitemName(item, &nameLength);
  if (!name) return NULL;
  const char *colon = (const char *)memchr(name, ':', (size_t)nameLength);
  const char *prefix = colon ? name : NULL;
  int32_t prefixLength = colon ? (int32_t)(colon - name) : 0;
  XML *xml = getXMLitemOwner(item);
  // Most documents declare their namespaces on the root alone. Then the
  // root's declarations bind every element, and a track's many points do
  // not each walk up to it.
  if (xml->scopes == SCOPES_UNKNOWN && xml->root && xml->source) {
    const XMLitem *root = xml->root;
    xml->scopes = holdsXmlns(root->text + root->length, xml->source->text + xml->length) ? SCOPES_BELOW : SCOPES_ROOT;
    xml->rootDefault = findNamespaceDeclaration(root, NULL, 0, &xml->rootDefaultLength);
  }
  if (xml->scopes == SCOPES_ROOT) {
    if (prefix) return findNamespaceDeclaration(xml->root, prefix, prefixLength, length);
    if (xml->rootDefault) *length = xml->rootDefaultLength;
    return xml->rootDefault;
  }
  for (const XMLitem *up = item; up && (up->type & (XML_START | XML_EMPTY)); up = up->parent) {
    const char *value = findNamespaceDeclaration(up, prefix, prefixLength, length);
    if (value) return value;
  }
  return NULL;
}

int nextXMLdeclaration(const XMLitem *doctype, const char **text, int32_t *length)
{
  if (!doctype || doctype->type != XML_DOCTYPE || !text || !length) return 0;
  const char *end = doctype->text + doctype->length;
  const char *p;
  if (!*text) {
    // The subset begins behind the first '[' outside a quoted literal (the
    // external identifier's).
    for (p = doctype->text + 9; p < end && *p != '['; p++) {
      if (*p == '"' || *p == '\'') {
        p = (const char *)memchr(p + 1, *p, (size_t)(end - p - 1));
        if (!p) return 0;
      }
    }
    if (p >= end) return 0;
    p++;
  } else {
    p = *text + *length;
  }
  for (;;) {
    while (p < end && isBlank(*p)) p++;
    if (p >= end || *p == ']') return 0;
    const char *start = p;
    if (*p == '%') {
      const char *semi = (const char *)memchr(p, ';', (size_t)(end - p));
      if (!semi) return 0;
      *text = start;
      *length = (int32_t)(semi + 1 - start);
      return 1;
    }
    if (*p != '<' || end - p < 2) return 0;
    if (end - p >= 4 && p[1] == '!' && p[2] == '-' && p[3] == '-') {
      const char *close = findThree(p + 4, end, "-->");
      if (!close) return 0;
      p = close + 3;
      continue;
    }
    if (p[1] == '?') {
      const char *q = p + 2;
      while (q + 1 < end && !(q[0] == '?' && q[1] == '>')) q++;
      if (q + 1 >= end) return 0;
      p = q + 2;
      continue;
    }
    if (p[1] != '!') return 0;
    // A declaration runs to its '>'; quoted literals are its own.
    for (p += 2; p < end && *p != '>'; p++) {
      if (*p == '"' || *p == '\'') {
        p = (const char *)memchr(p + 1, *p, (size_t)(end - p - 1));
        if (!p) return 0;
      }
    }
    if (p >= end) return 0;
    *text = start;
    *length = (int32_t)(p + 1 - start);
    return 1;
  }
}
