// The small rules of GPX text, each in one place: times, numbers, element
// text, character sets, links and what may be written where.
//
// The program's text is UTF-8 (foundation/widetext.h), as GPX text is: the
// reader decodes references and keeps the characters as they are, and the
// writer writes them as they are. A stray byte, which is not part of valid
// UTF-8, is written as the character the program shows for it.
#pragma once
#include <stdint.h>

struct String;
struct XML;
struct XMLitem;

// Times: "YYYY-MM-DDThh:mm:ss[.fff][Z|+hh:mm|-hh:mm]", blanks around allowed.
// Year 1..9999, month 1..12, day within its month, hour 0..23, minute 0..59,
// second 0..60 (a leap second), offset up to 14:00 and applied (the result
// is universal time; no zone counts as universal). 0 and *seconds (since 1
// January of year 1, 00:00), or -1 with *seconds untouched.
int parseGPXtime(const char *text, double *seconds);

// Latitude and longitude from attribute values (raw text of the given
// length, blanks around allowed): 0, or -1 when not a decimal number or out
// of -90..90 (latitude) or -180..180 (longitude).
int readGPXlatitude(const char *value, int32_t length, double *lat);
int readGPXlongitude(const char *value, int32_t length, double *lon);
// An elevation in metres: a decimal number (blanks around allowed) within the
// range the program keeps elevations in (see clampElevation): 0, or -1 with
// *metres untouched.
int readGPXelevation(const char *text, double *metres);
// A whole attribute value as an integer in min..max: 0 or -1.
int readGPXinteger(const char *value, int32_t length, int64_t min, int64_t max, int64_t *out);
// 1 to 8 hexadecimal digits, blanks around allowed: 0 or -1.
int readGPXhex(const char *text, uint32_t *out);

// The text of an element: all its text and CDATA children joined (comments
// and processing instructions skipped), entity and numeric character
// references decoded in the text parts, UTF-8 turned into the program's
// text, blanks stripped at both ends. NULL when the element has no text or
// CDATA child (or no memory).
String *getGPXtext(const XMLitem *element);
// Raw file text (UTF-8, entities and character references) into the
// program's text. NULL only without memory.
String *decodeGPXtext(const char *text, int32_t length);

// ---- GPX's vocabulary ----
//
// GPX's own elements are known by their namespace, however they are spelt:
// an element is GPX's when its prefix (or, without one, the default
// namespace) is bound to GPX 1.0's or GPX 1.1's namespace name where it
// stands, or, in a file written without namespaces (its root in none), when
// it has no prefix and no default namespace is declared where it stands. An
// element of any other namespace is not GPX's whatever its name, nor is one
// whose prefix nothing binds or one in no namespace in a file with them
// (xmlns="", or no default under a prefixed root).
// The program's own extension elements and the foreign ones it reads are
// not GPX's vocabulary and go by their spelling ("orbelund:icon").
extern const char *const gpx10Namespace;
extern const char *const gpx11Namespace;
// 1 when element is an element (start or empty-element tag) of GPX's
// vocabulary, else 0.
int isGPXvocabulary(const XMLitem *element);
// An element's name without its prefix, and its length; NULL for an item
// that is no element.
const char *getGPXlocalName(const XMLitem *element, int32_t *length);
// 1 when element is GPX's element of that name ("wpt", "name"), else 0.
int isGPXelement(const XMLitem *element, const char *name);
// The first of item and its following siblings that is GPX's element of
// that name, or NULL.
XMLitem *findGPXelement(XMLitem *item, const char *name);

// ---- Entities a file's DTD declares ----
//
// A file's DOCTYPE may declare general entities in its internal subset
// (<!ENTITY place "Hut">) and use them in its text and attribute values
// (<name>&place;</name>). Before such a file is read, every reference to
// them is expanded in its text, as an XML processor expands it, and the
// text is parsed afresh: the marks read hold "Hut", and a mark copied
// unchanged into a saved file carries the expanded text, so the saved file
// (which has the template's head, not the file's DOCTYPE) stays well-formed
// and says what its source said.
// - A replacement holding markup gives that markup in text (an entity may
//   stand for an element); in an attribute value its '<' and quotes are
//   escaped and stay characters. Character references in an entity's value
//   are expanded where it is declared; references to other entities where it
//   is used, level by level.
// - Bounds, so that nested entities cannot multiply time or memory (the
//   "billion laughs"): references nest at most GPX_ENTITY_DEPTH levels
//   below the file's own text (an entity that refers to itself, directly or
//   not, goes beyond any), and the expanded text may be longer than the
//   file by at most the file's length or GPX_ENTITY_GROWTH bytes, whichever
//   is more. A file beyond either bound is not read. An '&' escaped (below)
//   counts as the one character it is: escaping is no entity's growth.
// - Never expanded, and nothing outside the file ever read: external
//   entities (SYSTEM or PUBLIC, unparsed ones with NDATA among them),
//   parameter entities (%name;), which are not read, nor is any entity
//   declaration after the first reference to one (it might have overridden
//   what follows). The first declaration of a name binds it; the five
//   predefined entities keep their meaning.
// - A reference to an entity not expanded, or to one the subset does not
//   declare, stays the literal text it is ("&name;"), and so does an '&'
//   that starts no reference: both are escaped in the text ("&amp;name;"),
//   so that a saved file stays well-formed.
// A file without a DOCTYPE declares no entity: every reference in its text
// and attribute values but the five predefined ones and the character
// references, and every '&' that starts none, is escaped alike. A file with
// nothing to escape or expand is read as it stands.
enum { GPX_ENTITY_DEPTH = 8, GPX_ENTITY_GROWTH = 1 << 20 };
// Results of expandGPXentities: 0, a negative code below, or the failure
// code of the parse of the expanded text (the XML record then holds its
// result text).
enum {
  GPX_ENTITIES_TOO_DEEP = -1,
  GPX_ENTITIES_TOO_LONG = -2,
  GPX_ENTITIES_NO_MEMORY = -3,
};
// Expands a parsed document's entities and escapes what is no reference, as
// above. When its text changes, *xml is replaced by a record of the same
// owner that holds the new text and its tree (the old record is freed); it
// is kept when the text stays as it was. name is the text's name for the
// parse results.
int expandGPXentities(XML **xml, const char *name);

// Results of convertGPXcharset.
enum {
  GPX_CHARSET_OK = 0,
  GPX_CHARSET_UNKNOWN = -1,    // declared in a set without a table here, and not plain ASCII
  GPX_CHARSET_NO_MEMORY = -3,
};
// Makes a file's text UTF-8 before it is parsed, so that the elements copied
// from it are valid in a UTF-8 output. A file declared in a single-byte
// character set with a table (ISO-8859-1 to -16, windows-1250 to -1258,
// KOI8-R, KOI8-U, under their usual names) is converted by the table and its
// declaration made to say UTF-8. A file in UTF-8 (declared so or not
// declared) keeps its text, but a byte that is not part of valid UTF-8 is
// taken as the windows-1252 character the program would show for it. Any
// other declared set is refused unless every byte is ASCII, and a file in
// UTF-16 or UTF-32 (by its byte-order mark or its first "<?") always is. *source is
// replaced by the result (or freed without memory); on GPX_CHARSET_UNKNOWN
// it is kept and the declared name is copied into name.
int convertGPXcharset(String **source, char *name, int32_t size);

// The program's text as UTF-8 for writing: valid UTF-8 passes unchanged, a
// stray byte becomes the UTF-8 of the character the program shows for it
// (the code page's), and characters that XML 1.0 forbids become blanks.
// Consumes s.
String *makeGPXutf8(String *s);
// Element content by the escape-or-CDATA rule: text of bytes 0x20..0x7F
// only is escaped (& < > ' "); any other text goes into a CDATA section, a
// "]]>" inside split over two sections. Consumes s (already UTF-8).
String *makeGPXcontent(String *s);
// A link's address as an xs:anyURI may hold it (read, as the schema reads
// it, without the blanks around it). Percent-encoded are: a '%' that does
// not start an escape; a bracket but those around an IPv6 address that is
// a host; a second '#'; a ':' that would be read as ending a scheme (in the
// first segment of an address without one: "Mont Blanc: route", "1:25000
// map") or as beginning a port (in a host, but before the digits that end
// it); and each '@' of an authority but its last. The rest (blanks, other
// scripts, quotes) is left as typed, which the schema takes. A valid address
// is left as it is. Consumes s.
String *makeGPXhref(String *s);
// An attribute value between double quotes: UTF-8, forbidden controls as
// blanks, & < > " ' escaped. Consumes s.
String *makeGPXattribute(String *s);

// Links. Only web (http:, https:) and mail (mailto:) links may be handed to
// the platform; anything else (a path, file:, a script scheme) is refused.
// 1 when href may be opened, else 0.
int isLinkOpenable(const char *href);
// Opens href with the platform's handler for its scheme: 0; -1 refused (the
// message, when size > 0, says why); -2 the platform failed.
int openLink(const char *href, char *message, int size);
// Platform seam: hands an already checked link to the platform (0 or -1).
int openPlatformLink(const char *href);
// Test hook: while set, openLink hands checked links to opener instead of
// the platform, so tests open no browser. NULL restores the platform.
void setLinkOpenerStandIn(int (*opener)(const char *href));
