// A small non-validating XML parser that works in place: the whole text stays
// in one String and every tree item points into it with a start and a length.
// Nothing is decoded while parsing; names, attributes and text are looked up
// afterwards, and only getXMLitemString decodes entities and UTF-8.
#pragma once
#include <stdint.h>

#include "foundation/String.h"

// Item types, one bit each; an item's text covers what the comment says.
enum {
  XML_CDATA = 1,          // "<![CDATA[" .. "]]>"
  XML_COMMENT = 2,        // "<!--" .. "-->"
  XML_MARKUP = 4,         // any other "<!" .. ">"
  XML_DOCUMENT = 8,       // the document item; its text is the start of the source
  XML_DOCTYPE = 16,       // "<!DOCTYPE" .. ">"
  XML_PI = 32,            // "<?" .. ">"
  XML_START = 256,        // "<" .. ">"
  XML_EMPTY = 512,        // "<" .. "/>"
  XML_END = 1024,         // "</" .. ">"
  XML_TEXT = 4096,        // character data between two pieces of markup
  XML_DECLARATION = 8192  // "<?xml" .. ">"
};

// Parse results: structural errors are positive, read failures negative.
enum {
  XML_NO_ROOT = 1001,
  XML_TWO_ROOTS = 1002,
  XML_BAD_DECLARATION = 1003,
  XML_BAD_DTD = 1004,
  XML_TAG_MISMATCH = 1005,
  XML_MISSING_END = 1006,
  XML_END_AT_TOP = 1007,
  XML_UNCLOSED = 1008,
  XML_TOO_LONG = 1009,  // a text whose offsets would not fit in 32 bits
  XML_BAD_ARGUMENTS = -1001,
  XML_NO_FILE = -1002,
  XML_READ_FAILED = -1003,
  XML_NO_MEMORY = -1004
};

struct XML;
struct XMLitem;
struct XMLraw;  // the parser's own access to the numbers

// One item is made for every tag, text run and blank stretch of a document,
// some twenty for each point of a GPX track, so an item holds 32-bit numbers
// only: links are slot numbers among its record's items and its text is an
// offset in the record's source. They read and assign as the pointers they
// stand for. The record is found from the page the item lies in, so a link or
// a text is never copied out of its item (copying is not allowed); take the
// pointer it stands for instead.
class XMLlink {
public:
  XMLlink() = default;
  XMLlink(const XMLlink &) = delete;
  XMLlink &operator=(const XMLlink &other) { return *this = (XMLitem *)other; }
  // An item of another record cannot be linked: the link becomes NULL.
  XMLlink &operator=(XMLitem *item);
  operator XMLitem *() const;
  XMLitem *operator->() const { return *this; }

private:
  friend struct XMLraw;
  uint32_t slot = 0;  // 0 for NULL
};

class XMLtext {
public:
  XMLtext() = default;
  XMLtext(const XMLtext &) = delete;
  XMLtext &operator=(const XMLtext &other) { return *this = (const char *)other; }
  // A pointer into the record's source, or NULL.
  XMLtext &operator=(const char *text);
  operator const char *() const;

private:
  friend struct XMLraw;
  uint32_t offset = UINT32_MAX;  // UINT32_MAX for NULL
};

struct XMLitem {
  XMLlink parent;      // the document item for top-level items
  XMLlink next;        // the next sibling
  XMLlink children;    // the first child
  XMLtext text;        // the first character of the item in the source
  int32_t type;
  int32_t length;
};

// One attribute of a tag: name and value point into the source text.
struct XMLattrib {
  XMLitem *item;
  XMLattrib *next;      // NULL for the attributes nextXMLitemAttrib gives
  const char *name;
  const char *value;    // behind the opening quote
  int32_t nameLength;
  int32_t valueLength;
};

// Items and attributes are carved from blocks of the accounted allocator owned
// by the record: the allocator asks the platform for the memory status on each
// call, far too slow for one call per item of a large GPX file.
struct XMLblock;

struct XML {
  void *owner;
  XMLitem *document;
  XMLitem *declaration;
  XMLitem *doctype;
  XMLitem *root;
  String *source;
  int32_t length;
  int32_t offset;
  String *result;
  XMLitem *lastItem;
  const char *message;

  XMLblock *blocks;      // newest first
  char *spare;           // free pages in the newest block
  char *spareEnd;
  char *itemSpare;       // free room in the newest page of items
  char *itemEnd;
  uint32_t itemSlot;     // the slot of the item at itemSpare
  char *attribSpare;     // free room in the newest page of attributes
  char *attribEnd;
  char **pages;          // the pages of items, by number: slots run through them in order
  uint32_t pageCount, pageRoom;
  XMLitem *freeItems;    // items given back by freeXMLitem, linked by next
  XMLattrib *freeAttribs;

  // getXMLitemNamespace, found on its first call: whether any declaration
  // may stand below the root (0 not yet known, 1 none, 2 some), and the
  // root's default namespace.
  int32_t scopes;
  int32_t rootDefaultLength;
  const char *rootDefault;
};

XML *makeXML(void *owner);
void freeXML(XML *xml);
int readXML(XML *xml, const char *path, int32_t offset, int32_t count);
int parseXML(XML *xml, String *source, const char *name);

XMLitem *makeXMLitem(XML *xml, int32_t type);
void freeXMLitem(XMLitem *item);
XMLattrib *makeXMLattrib(XMLitem *item, const char *name, int32_t nameLength, const char *value,
                         int32_t valueLength);
void freeXMLattrib(XMLattrib *attrib);

// The record an item was made by; NULL for NULL.
XML *getXMLitemOwner(const XMLitem *item);
// The item after item in document order: its first child, else its next
// sibling, else the next sibling of its nearest ancestor that has one; NULL
// at the end of the document.
const XMLitem *nextXMLitemInDocument(const XMLitem *item);
// The attributes of a start tag, an empty-element tag or the XML declaration
// one by one, in order: attrib starts zeroed, and each call fills it with the
// next one and answers 1, or answers 0 when there is none left. Anything that
// does not fit the name="value" form ends the list, keeping what came before.
int nextXMLitemAttrib(const XMLitem *item, XMLattrib *attrib);
int isXMLitemTag(const XMLitem *item, const char *name);
XMLitem *findXMLitem(XMLitem *item, const char *name);
const char *getXMLitemAttrib(XMLitem *item, const char *name, int32_t *length);
const char *getXMLitemName(const XMLitem *item, int32_t *length);
// The namespace name an element's prefix (or, without one, the default
// namespace) is bound to where it stands: the raw value of the nearest
// declaration (xmlns:prefix, or xmlns) on the element or an ancestor, its
// length into *length. NULL for an item that is no start or empty-element
// tag, and where no declaration is in scope (an unbound prefix, a document
// without a default namespace); a default declared empty (xmlns="") gives
// its empty value.
const char *getXMLitemNamespace(const XMLitem *item, int32_t *length);
// The declarations of a DOCTYPE item's internal subset one by one, in order:
// *text starts NULL, and each call sets *text and *length to the next markup
// declaration ("<!ENTITY" up to its '>', "<!ELEMENT" and the like) or
// parameter-entity reference ("%name;") and answers 1, or answers 0 when
// none is left. Comments, processing instructions and blanks between them
// are passed over; anything else ends the list.
int nextXMLdeclaration(const XMLitem *doctype, const char **text, int32_t *length);
// Name characters as the parser takes them: ASCII letters, '_', ':' and
// every byte above 0x7F begin a name; digits, '-' and '.' may follow.
int isXMLnameStart(char c);
int isXMLnameChar(char c);
const char *getXMLitemText(const XMLitem *item, int32_t *length);
String *getXMLitemString(const XMLitem *item);
String *getXMLitemValue(XMLitem *item, const char *name);
