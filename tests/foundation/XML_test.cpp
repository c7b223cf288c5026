/*
 * Exercises the XML parser through its public calls: each test parses text or reads a file into a
 * record, then checks the item tree, the result message and the return code. The fixture notes the
 * allocator's count before a test, frees every record registered during it at teardown, and
 * expects the count back where it started, so every test is also a leak check. Small helpers turn
 * items into strings (their text, name, an attribute, or a picture of a whole subtree by type
 * numbers) so expectations can be written as literals. A test that makes a record by hand must
 * push it onto the fixture's list itself.
 */
#include "foundation/XML.h"

#include <gtest/gtest.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "foundation/memory.h"
#include "foundation/switches.h"
#include "support/testsupport.h"

namespace {

// Every test checks that what it made it also freed.
class XMLTest : public testing::Test {
protected:
  // A default member initializer, so it is taken when the fixture is constructed, before the test
  // body allocates anything; TearDown compares the allocator's running count against it after
  // freeing every record.
  uint64_t before = kqxmalloced();
  // Every record a test creates goes here, through parse or pushed by hand; TearDown frees each
  // one, so a test must not free a registered record itself.
  std::vector<XML *> records;

  // Parses text (bytes, NULs excluded) under the name "t"; the record is freed
  // at the end of the test.
  XML *parse(const std::string &text, int *rc = nullptr)
  {
    // The fixture is passed as owner; ARecordIsReadOnce shows the owner given here is kept on the
    // record.
    XML *xml = makeXML(this);
    // Registered before parsing, so a record whose parse fails is still freed and counted at
    // teardown.
    records.push_back(xml);
    // The String is handed to parseXML and never freed by the test; xml->source refers to it
    // afterwards, and the leak check only passes if freeXML releases it.
    String *source = makeString(NULL, text.data(), (int32_t)text.size());
    // 0 means success; errors come back as the codes 1001 to 1008 seen in the error tests, and a
    // readable outcome is left in xml->result either way.
    int code = parseXML(xml, source, "t");
    if (rc) *rc = code;
    return xml;
  }

  XML *parseOK(const std::string &text)
  {
    int rc = -1;
    XML *xml = parse(text, &rc);
    // On failure the message shows the input and the parser's own result text; result is guarded
    // because it may be NULL.
    EXPECT_EQ(rc, 0) << text << "\n" << (xml->result ? xml->result->text : "");
    return xml;
  }

  void TearDown() override
  {
    for (XML *xml : records) freeXML(xml);
    // Any difference from the count taken at construction means something made during the test was
    // not given back.
    EXPECT_EQ(kqxmalloced(), before) << "XML leaked";
  }
};

// Returns a String's text and frees the String, so results of copyString or getXMLitemString can
// be compared inline without leaking; a NULL result becomes the marker "(NULL)" so absence
// compares as a string.
std::string take(String *s)
{
  if (!s) return "(NULL)";
  std::string t = s->text;
  freeString(s);
  return t;
}

std::string textOf(const XMLitem *item)
{
  // Item texts are not NUL-terminated: text points into the source and length bounds it.
  return std::string(item->text, (size_t)item->length);
}

std::string nameOf(const XMLitem *item)
{
  int32_t n = -1;
  // The name comes back as a pointer into the item's text plus a length written through n; NULL
  // means the item has no name, as for character data, the document, or a tag starting with a
  // digit, '-' or a blank.
  const char *p = getXMLitemName(item, &n);
  return p ? std::string(p, (size_t)n) : "(NULL)";
}

std::string attrOf(XMLitem *item, const char *name)
{
  int32_t n = -1;
  // The value is given as pointer and length, so it is copied into a std::string here; an absent
  // attribute gives NULL and the marker.
  const char *p = getXMLitemAttrib(item, name, &n);
  return p ? std::string(p, (size_t)n) : "(NULL)";
}

// A compact picture of a subtree: type numbers and texts in document order.
std::string shape(const XMLitem *item)
{
  // For example <a><b/></a> gives 256[<a>]{512[<b/>]1024[</a>]}: a start element's children end
  // with its own end tag.
  std::string out;
  // Siblings are walked in a loop and only children recurse, one call per nesting level, so this
  // is used on shallow trees only; the deep-nesting test descends by hand.
  for (; item; item = item->next) {
    out += std::to_string(item->type) + "[" + textOf(item) + "]";
    if (item->children) out += "{" + shape(item->children) + "}";
  }
  return out;
}

TEST_F(XMLTest, ElementsHoldTheirContentAndEndTag)
{
  XML *xml = parseOK("<a><b/></a>");
  EXPECT_EQ(xml->document->type, XML_DOCUMENT);
  // The document item's text starts at the first byte of the source.
  EXPECT_EQ(xml->document->text, xml->source->text);
  // The end tag </a> is stored as the last child of <a>, not as its next sibling, so closing an
  // element means appending to its children.
  EXPECT_EQ(shape(xml->document->children), "256[<a>]{512[<b/>]1024[</a>]}");
  // The first element at top level is the root here because nothing precedes it.
  EXPECT_EQ(xml->root, xml->document->children);
  EXPECT_EQ(xml->root->children->parent, xml->root);
  EXPECT_EQ(xml->root->parent, xml->document);
  EXPECT_EQ(xml->declaration, nullptr);
  EXPECT_EQ(xml->doctype, nullptr);
  // result is copied so take can free the copy while the record keeps its own String.
  EXPECT_EQ(take(copyString(xml->result)), "successful parse of 't'");
}

TEST_F(XMLTest, EveryKindOfItemInDocumentOrder)
{
  // One item of each kind: a declaration, CR LF, a comment, a DOCTYPE whose quoted system literal
  // holds a '>', a PI, the root with an attribute, text with an entity, CDATA, another markup
  // declaration, an empty element, a PI that starts like a declaration, and a trailing newline.
  const std::string text =
      "<?xml version=\"1.0\"?>\r\n<!-- c --><!DOCTYPE gpx SYSTEM \"x>y\"><?pi x?>"
      "<gpx a='1'>t &amp; u<![CDATA[<raw>]]><!ELEMENT e><e/><?xmlx y?></gpx>\n";
  XML *xml = parseOK(text);
  // Blanks between top-level items become text items (4096); the '>' in the quoted DOCTYPE literal
  // does not end it, and <?xmlx y?> stays a PI (32) because no blank follows "<?xml".
  EXPECT_EQ(shape(xml->document->children),
            "8192[<?xml version=\"1.0\"?>]4096[\r\n]2[<!-- c -->]16[<!DOCTYPE gpx SYSTEM \"x>y\">]32[<?pi x?>]"
            "256[<gpx a='1'>]{4096[t &amp; u]1[<![CDATA[<raw>]]>]4[<!ELEMENT e>]512[<e/>]32[<?xmlx y?>]"
            "1024[</gpx>]}4096[\n]");
  // The record points at the declaration, which is the document's first child.
  EXPECT_EQ(xml->declaration, xml->document->children);
  EXPECT_EQ(textOf(xml->doctype), "<!DOCTYPE gpx SYSTEM \"x>y\">");
  EXPECT_EQ(nameOf(xml->root), "gpx");
  // length counts every byte parsed, the newline after the root's end tag included.
  EXPECT_EQ(xml->length, (int32_t)text.size());
  // An item's text pointer is its byte offset in the file.
  EXPECT_EQ(xml->root->text - xml->source->text, (ptrdiff_t)text.find("<gpx"));
  // lastItem is the final item in document order: the newline at top level, not the root's end
  // tag.
  EXPECT_EQ(xml->lastItem->type, XML_TEXT);
  // Walked one by one, the items come in the order of their texts: into an
  // element, on to its siblings, out to its parent's next sibling.
  std::string walked;
  // Each step goes to the first child, else the next sibling, else up to the nearest ancestor that
  // has a next sibling.
  for (const XMLitem *i = xml->document->children; i; i = nextXMLitemInDocument(i))
    walked += std::to_string(i->type) + " ";
  EXPECT_EQ(walked, "8192 4096 2 16 32 256 4096 1 4 512 32 1024 4096 ");
  // Past the last item the walk gives NULL, and a NULL start is accepted.
  EXPECT_EQ(nextXMLitemInDocument(xml->lastItem), nullptr);
  EXPECT_EQ(nextXMLitemInDocument(NULL), nullptr);
}

struct KindCase {
  const char *markup;
  int32_t type;
};

TEST_F(XMLTest, MarkupIsClassifiedByItsFirstCharacters)
{
  // The counts in the comments are each markup string's whole length; a kind is chosen only when
  // the string is longer than the prefix the classifier needs, otherwise the item falls back to
  // plain markup.
  const KindCase cases[] = {
      {"<?xml a?>", XML_DECLARATION},  // more than 8 characters, "<?xml" and a blank
      {"<?xml\ta?>", XML_DECLARATION},
      {"<?xml ?>", XML_PI},  // only 8
      {"<?xml-stylesheet a?>", XML_PI},
      {"<?xpacket begin='>'?>", XML_PI},
      {"<!DOCTYPE a>", XML_MARKUP},  // only 12
      {"<!DOCTYPE ab>", XML_DOCTYPE},
      {"<!DOCTYPEab c>", XML_MARKUP},
      {"<!ENTITY a>", XML_MARKUP},
      {"<!-->", XML_COMMENT},  // the dashes of "<!--" count towards the "-->"
      {"<!---->", XML_COMMENT},
      {"<!-- -- -->", XML_COMMENT},
      {"<![CDATA[]]>", XML_CDATA},
      {"<![CDATA[a]>]]>", XML_CDATA},
      {"<![CDATA>", XML_MARKUP},
  };
  for (const KindCase &c : cases) {
    // At the top level, before the root, so that enough characters remain.
    XML *xml = parseOK(std::string(c.markup) + "<r/>");
    EXPECT_EQ(xml->document->children->type, c.type) << c.markup;
    EXPECT_EQ(textOf(xml->document->children), c.markup);
  }
  // At the very end of a text, "<!--" needs seven characters to be a comment;
  // with fewer it is other markup.
  XML *xml = parseOK("<r/><!---->");
  EXPECT_EQ(xml->root->next->type, XML_COMMENT);
  xml = parseOK("<r/><!-->");
  EXPECT_EQ(xml->root->next->type, XML_MARKUP);
}

struct ErrorCase {
  const char *text;
  int code;
  const char *result;
};

TEST_F(XMLTest, EveryErrorWithTheSmallestTextThatCausesIt)
{
  // Each message names the record 't', the byte offset of the item blamed and that item's text;
  // when nothing could be parsed it says "(no data parsed)" instead. For an unclosed construct the
  // item blamed is the last one read before it, so "<a><![CDATA[ x ]]" blames <a> at offset 0.
  const ErrorCase cases[] = {
      {"", 1001, "error [no root tag found] parsing XML 't' (no data parsed)"},
      {"text", 1001, "error [no root tag found] parsing XML 't', at offset 0: text"},
      {"<!-- c -->", 1001, "error [no root tag found] parsing XML 't', at offset 0: <!-- c -->"},
      {"<a/><b/>", 1002, "error [more than one root element] parsing XML 't', at offset 4: <b/>"},
      {"<a/><b></b>", 1002, "error [more than one root element] parsing XML 't', at offset 4: <b>"},
      {"<a><?xml v?></a>", 1003, "error [XML declaration is not at top level] parsing XML 't', at offset 3: <?xml v?>"},
      {"\n<?xml v?><a/>", 1003, "error [junk before XML declaration] parsing XML 't', at offset 1: <?xml v?>"},
      {"<a><!DOCTYPE ab></a>", 1004, "error [DTD is not at top level] parsing XML 't', at offset 3: <!DOCTYPE ab>"},
      {"<a/><!DOCTYPE ab>", 1004, "error [misplaced DTD] parsing XML 't', at offset 4: <!DOCTYPE ab>"},
      {"<!DOCTYPE ab><!DOCTYPE ab>", 1004, "error [misplaced DTD] parsing XML 't', at offset 13: <!DOCTYPE ab>"},
      {"<a></b>", 1005, "error [end tag does not match start tag] parsing XML 't', at offset 3: </b>"},
      {"<a></ab>", 1005, "error [end tag does not match start tag] parsing XML 't', at offset 3: </ab>"},
      {"<a></>", 1005, "error [end tag does not match start tag] parsing XML 't', at offset 3: </>"},
      {"<1></1>", 1005, "error [end tag does not match start tag] parsing XML 't', at offset 3: </1>"},
      {"<a>", 1006, "error [missing end tag] parsing XML 't', at offset 0: <a>"},
      {"<a><b></b>", 1006, "error [missing end tag] parsing XML 't', at offset 6: </b>"},
      {"</a>", 1007, "error [end tag found at top level] parsing XML 't', at offset 0: </a>"},
      {"<a/>\n<!-- xy", 1008, "error [unclosed comment] parsing XML 't', at offset 4: \n"},
      {"<a/><!-- x", 1008, "error [unclosed tag] parsing XML 't', at offset 0: <a/>"},  // too short for a comment
      {"<!-- x -- >", 1008, "error [unclosed comment] parsing XML 't' (no data parsed)"},
      {"<a><![CDATA[ x ]]", 1008, "error [unclosed CDATA] parsing XML 't', at offset 0: <a>"},
      {"<a", 1008, "error [unclosed tag] parsing XML 't' (no data parsed)"},
      {"<a x='>'", 1008, "error [unclosed tag] parsing XML 't' (no data parsed)"},
      {"<a x=\"1>", 1008, "error [unclosed tag] parsing XML 't' (no data parsed)"},
  };
  for (const ErrorCase &c : cases) {
    int rc = 0;
    // Failed parses are registered too, so any partial tree must free cleanly at teardown.
    XML *xml = parse(c.text, &rc);
    EXPECT_EQ(rc, c.code) << c.text;
    // ASSERT stops the test before a NULL result is dereferenced; the records already made stay
    // registered and are still freed.
    ASSERT_NE(xml->result, nullptr);
    EXPECT_STREQ(xml->result->text, c.result);
  }
}

TEST_F(XMLTest, ALongItemIsShownByItsFirstFiftyCharacters)
{
  // "<a" plus 47 letters plus ">" is 2 + 47 + 1 = 50 bytes; one more letter makes 51.
  std::string tag50 = "<a" + std::string(47, 'b') + ">";  // exactly 50
  std::string tag51 = "<a" + std::string(48, 'b') + ">";
  int rc;
  XML *xml = parse(tag50, &rc);
  // With no end tag the start tag itself is blamed, so its whole text appears in the message.
  EXPECT_EQ(rc, XML_MISSING_END);
  EXPECT_EQ(std::string(xml->result->text), "error [missing end tag] parsing XML 't', at offset 0: " + tag50);
  xml = parse(tag51, &rc);
  // Beyond 50 bytes only the first 50 are shown, then " ...".
  EXPECT_EQ(std::string(xml->result->text),
            "error [missing end tag] parsing XML 't', at offset 0: " + tag51.substr(0, 50) + " ...");
}

TEST_F(XMLTest, AByteOrderMarkIsSkipped)
{
  // The three-byte UTF-8 byte order mark.
  const std::string bom = "\xEF\xBB\xBF";
  XML *xml = parseOK(bom + "<?xml version=\"1.0\"?>\n<gpx/>");
  ASSERT_NE(xml->declaration, nullptr);
  EXPECT_EQ(xml->document->children, xml->declaration);
  // The declaration still counts as first although it lies at byte 3, so the mark is not taken as
  // junk before it.
  EXPECT_EQ(xml->declaration->text - xml->source->text, 3);  // offsets stay those of the file
  xml = parseOK(bom + "<gpx/>");
  EXPECT_EQ(xml->document->children, xml->root);
  int rc;
  // A file holding only the mark has no root.
  parse(bom, &rc);
  EXPECT_EQ(rc, XML_NO_ROOT);
  // Only at the very start: anywhere else the bytes are character data.
  parse("\n" + bom + "<?xml version=\"1.0\"?><gpx/>", &rc);
  // The newline is text before the declaration, which gives the junk error; the mark after it does
  // not help.
  EXPECT_EQ(rc, XML_BAD_DECLARATION);
  // Only the first mark is skipped; the second is character data at top level, and the parse still
  // succeeds with it as a leading text item.
  xml = parse(bom + bom + "<gpx/>", &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(xml->document->children->type, XML_TEXT);
}

TEST_F(XMLTest, DeepNestingNeitherOverflowsTheStackNorLeaks)
{
  // 300000 levels, deep enough that parsing or freeing by one recursive call per level would risk
  // running out of stack.
  const int depth = 300000;
  std::string open, close;
  for (int i = 0; i < depth; i++) open += "<a>";
  for (int i = 0; i < depth; i++) close += "</a>";
  XML *xml = parseOK(open + "x" + close);
  const XMLitem *item = xml->root;
  int levels = 0;
  // Each <a> has the next <a> as its first child, and the innermost has the text "x", which ends
  // the loop.
  while (item->type == XML_START) {
    levels++;
    item = item->children;
  }
  EXPECT_EQ(levels, depth);
  EXPECT_EQ(textOf(item), "x");

  int rc;
  // Only start tags: every level lacks its end tag, and the half-built tree must still be freed
  // without leaking.
  parse(open, &rc);
  EXPECT_EQ(rc, XML_MISSING_END);
  // Freeing a deep subtree on its own walks it without recursion too.
  XML *again = parseOK(open + close);
  // The root's subtree is freed directly, so the record's links into it are cleared next;
  // otherwise freeXML at teardown would free it a second time.
  freeXMLitem(again->root);
  again->document->children = again->root = again->lastItem = NULL;
}

struct AttribCase {
  const char *tag;
  const char *name;
  const char *value;  // "(NULL)": absent
};

TEST_F(XMLTest, AttributeRules)
{
  // Values come back raw, between their quotes, with no entity decoding; parsing of the list stops
  // at the first attribute that is not name, '=' and a quoted value, keeping those already read.
  const AttribCase cases[] = {
      {"<a x=\"1\" y='2'/>", "x", "1"},
      {"<a x=\"1\" y='2'/>", "y", "2"},
      {"<a x=\"1\" y='2'/>", "z", "(NULL)"},
      {"<a xx=\"1\" x='2'/>", "x", "2"},  // names compared exactly
      {"<a x=\"1\"/>", "xx", "(NULL)"},
      {"<a\n\tx \r= \"1\" />", "x", "1"},
      {"<a x=\"1\"y=\"2\"/>", "y", "2"},  // no blank needed behind a value
      {"<a x=\"it's\" y='say \"hi\"'/>", "x", "it's"},
      {"<a x=\"it's\" y='say \"hi\"'/>", "y", "say \"hi\""},
      {"<a x=\"\"/>", "x", ""},
      {"<a x=\"a>b\"/>", "x", "a>b"},
      {"<a x=\"&amp;&#233;\xC3\xA9\"/>", "x", "&amp;&#233;\xC3\xA9"},  // raw
      {"<a xmlns:GPano=\"http://ns.google.com/photos/1.0/panorama/\"/>", "xmlns:GPano",
       "http://ns.google.com/photos/1.0/panorama/"},
      {"<a _b.c-d=\"1\"/>", "_b.c-d", "1"},
      {"<a x=1 y=\"2\"/>", "y", "(NULL)"},             // an unquoted value ends the list
      {"<a x=\"1\" 9=\"2\" z=\"3\"/>", "x", "1"},      // what came before stays
      {"<a x=\"1\" 9=\"2\" z=\"3\"/>", "z", "(NULL)"},
      {"<a x \"1\"/>", "x", "(NULL)"},                // no '='
      {"<a/>", "a", "(NULL)"},
      {"<a x=\"1\">t</a>", "x", "1"},
  };
  for (const AttribCase &c : cases) {
    XML *xml = parseOK(c.tag);
    EXPECT_EQ(attrOf(xml->root, c.name), c.value) << c.tag << " " << c.name;
    // Asked twice so that a lookup which altered the item's state would show as a different second
    // answer.
    EXPECT_EQ(attrOf(xml->root, c.name), c.value) << "asked again: " << c.tag;
  }
  XML *xml = parseOK("<?xml version=\"1.0\" encoding='UTF-8'?><a x=\"1\">t</a>");
  // A declaration's pseudo-attributes are looked up like an element's.
  EXPECT_EQ(attrOf(xml->declaration, "encoding"), "UTF-8");
  EXPECT_EQ(attrOf(xml->root->children, "x"), "(NULL)");  // character data has none
  EXPECT_EQ(attrOf(xml->root->children->next, "x"), "(NULL)");  // nor does an end tag
  // The list holds each attribute once, in order, pointing into the source.
  xml = parseOK("<a p=\"1\" q=\"22\" r='333'/>");
  std::string names;
  // A zeroed iterator starts at the first attribute; nextXMLitemAttrib fills it in on each call
  // and returns 0 after the last.
  XMLattrib a = {};
  while (nextXMLitemAttrib(xml->root, &a)) {
    // Each attribute records the item it belongs to.
    EXPECT_EQ(a.item, xml->root);
    names += std::string(a.name, (size_t)a.nameLength) + "=" + std::string(a.value, (size_t)a.valueLength) + ";";
  }
  EXPECT_EQ(names, "p=1;q=22;r=333;");
}

struct NameCase {
  const char *text;
  const char *name;
};

TEST_F(XMLTest, NamesOfTags)
{
  // A name may start with a letter, '_', ':' or a byte of a multi-byte sequence, but not with a
  // digit, '-' or a blank; then it is NULL.
  const NameCase cases[] = {
      {"<gpx>", "gpx"}, {"<rdf:RDF x='1'>", "rdf:RDF"}, {"<a.b-c_9/>", "a.b-c_9"}, {"<_a>", "_a"},
      {"<:a>", ":a"},   {"<1a>", "(NULL)"},             {"<-a/>", "(NULL)"},       {"< a>", "(NULL)"},
      {"<\xC3\xA9>", "\xC3\xA9"},  // a name in another script is a name
  };
  for (const NameCase &c : cases) {
    std::string text = std::string(c.text);
    // Tags that are not empty get an end tag appended; "</x>" mostly does not match, so rc is
    // ignored and only the root's name is checked.
    if (text[text.size() - 2] != '/') text += "</x>";
    int rc;
    XML *xml = parse(text, &rc);
    // Even when the parse fails on the end tag, the root is already linked into the record.
    ASSERT_NE(xml->root, nullptr) << c.text;
    EXPECT_EQ(nameOf(xml->root), c.name) << c.text;
  }
  // Blanks between DOCTYPE and its name are skipped, and an end tag may carry a blank before its
  // '>'.
  XML *xml = parseOK("<!DOCTYPE \t gpx [ ]><gpx>t</gpx >");
  EXPECT_EQ(nameOf(xml->doctype), "gpx");
  EXPECT_EQ(nameOf(xml->root->children->next), "gpx");  // the end tag, blank behind the name
  EXPECT_EQ(nameOf(xml->root->children), "(NULL)");      // character data
  EXPECT_EQ(nameOf(xml->document), "(NULL)");
}

// Well-formed files that the parser once refused: element names beyond
// ASCII (end tags must close them as start tags open them) and a comment
// inside a DOCTYPE holding an apostrophe or a '>'.
TEST_F(XMLTest, NonASCIINamesAndCommentsInsideADoctype)
{
  // Multi-byte names open and close elements, and an empty element may carry one too.
  XML *xml = parseOK("<gpx><\xC3\xA9t\xC3\xA9>x</\xC3\xA9t\xC3\xA9><na\xC3\xAFve/></gpx>");
  EXPECT_EQ(shape(xml->root),
            "256[<gpx>]{256[<\xC3\xA9t\xC3\xA9>]{4096[x]1024[</\xC3\xA9t\xC3\xA9>]}512[<na\xC3\xAFve/>]1024[</gpx>]}");
  // Comments in the internal subset may hold an apostrophe, a quote or a '>' without ending the
  // DOCTYPE or opening a literal.
  const std::string doctype = "<!DOCTYPE gpx [ <!-- it's a > b --> <!-- \" --> ]>";
  xml = parseOK(doctype + "<gpx a='1'/>");
  EXPECT_EQ(textOf(xml->doctype), doctype);
  EXPECT_EQ(nameOf(xml->root), "gpx");
  // End tags are compared byte for byte with the start name: a different last byte, or an extra
  // sequence on either side, fails. A comment that never closes inside the subset consumes the
  // rest of the input.
  const ErrorCase cases[] = {
      {"<\xC3\xA9></\xC3\xA8>", 1005, "error [end tag does not match start tag] parsing XML 't', at offset 4: </\xC3\xA8>"},
      {"<a\xC3\xA9></a>", 1005, "error [end tag does not match start tag] parsing XML 't', at offset 5: </a>"},
      {"<a></a\xC3\xA9>", 1005, "error [end tag does not match start tag] parsing XML 't', at offset 3: </a\xC3\xA9>"},
      {"<!DOCTYPE a [<!-- it's ]><a/>", 1008, "error [unclosed comment] parsing XML 't' (no data parsed)"},
  };
  for (const ErrorCase &c : cases) {
    int rc = 0;
    xml = parse(c.text, &rc);
    EXPECT_EQ(rc, c.code) << c.text;
    ASSERT_NE(xml->result, nullptr);
    EXPECT_STREQ(xml->result->text, c.result);
  }
}

// Well-formed files the parser once cut short: a processing instruction runs
// to "?>" whatever it holds (an apostrophe, a '>'), and a DOCTYPE's internal
// subset is one stretch whose declarations keep their own '>' and quotes.
TEST_F(XMLTest, ProcessingInstructionsAndInternalSubsetsAreReadWhole)
{
  struct Case {
    const char *before, *item, *after;
    int32_t type;
  } cases[] = {
      {"<gpx>", "<?app don't?>", "</gpx>", XML_PI},
      {"<gpx>", "<?app a>b \"c?>", "</gpx>", XML_PI},
      {"", "<?xml version='1.0' ?>", "<gpx/>", XML_DECLARATION},
      {"", "<!DOCTYPE gpx [<!ENTITY a \"x>y\"> <!ELEMENT gpx ANY>]>", "<gpx/>", XML_DOCTYPE},
      {"", "<!DOCTYPE gpx [<!ATTLIST gpx a CDATA 'it>s'> <?p ]>?> <!-- ]> -->]>", "<gpx/>", XML_DOCTYPE},
      {"", "<!DOCTYPE gpx SYSTEM \"g.dtd\" [\n<!ENTITY e 'v'>\n]\n>", "<gpx>&e;</gpx>", XML_DOCTYPE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.item);
    XML *xml = parseOK(std::string(c.before) + c.item + c.after);
    // With a prefix the item sits inside <gpx>; with none it is the first top-level item.
    const XMLitem *item = *c.before ? xml->root->children : xml->document->children;
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->type, c.type);
    EXPECT_EQ(textOf(item), c.item);
    EXPECT_EQ(nameOf(xml->root), "gpx");
  }
  // An unclosed PI inside the root is blamed on the root at offset 0; without a closing ']' the
  // internal subset runs to the end, so the DOCTYPE is unclosed and nothing is parsed.
  const ErrorCase errors[] = {
      {"<gpx><?app a>b", 1008, "error [unclosed tag] parsing XML 't', at offset 0: <gpx>"},
      {"<gpx><?>", 1008, "error [unclosed tag] parsing XML 't', at offset 0: <gpx>"},
      {"<!DOCTYPE gpx [<!ENTITY a 'b'>><gpx/>", 1008, "error [unclosed tag] parsing XML 't' (no data parsed)"},
  };
  for (const ErrorCase &c : errors) {
    int rc = 0;
    XML *xml = parse(c.text, &rc);
    EXPECT_EQ(rc, c.code) << c.text;
    ASSERT_NE(xml->result, nullptr);
    EXPECT_STREQ(xml->result->text, c.result);
  }
}

// The declarations of an internal subset one by one: comments, processing
// instructions and blanks passed over, quoted literals kept whole.
TEST_F(XMLTest, DeclarationsOfTheInternalSubsetOneByOne)
{
  struct Case {
    const char *doctype;
    std::vector<std::string> declarations;
  } cases[] = {
      {"<!DOCTYPE gpx SYSTEM \"a[b\" [ <!ENTITY a \"x>y]\"> <!-- <!ENTITY no 'x'> --> <?p <!ENTITY no 'x'> ?>\n"
       "%pe; <!ELEMENT gpx ANY><!ENTITY b 'q\"'> ]>",
       {"<!ENTITY a \"x>y]\">", "%pe;", "<!ELEMENT gpx ANY>", "<!ENTITY b 'q\"'>"}},
      {"<!DOCTYPE gpx [<!ENTITY a 'v'>]>", {"<!ENTITY a 'v'>"}},
      {"<!DOCTYPE gpx [ ]>", {}},
      {"<!DOCTYPE gpx SYSTEM \"g.dtd\">", {}},
      {"<!DOCTYPE gpx [<!ENTITY a 'v'> junk <!ENTITY b 'v'>]>", {"<!ENTITY a 'v'>"}},  // junk ends the list
  };
  for (const Case &c : cases) {
    XML *xml = parseOK(std::string(c.doctype) + "<gpx/>");
    ASSERT_NE(xml->doctype, nullptr) << c.doctype;
    std::vector<std::string> found;
    // A NULL text starts the iteration; each call writes the next declaration's start and length
    // and returns 0 when none is left.
    const char *text = NULL;
    int32_t length = 0;
    while (nextXMLdeclaration(xml->doctype, &text, &length)) found.push_back(std::string(text, (size_t)length));
    EXPECT_EQ(found, c.declarations) << c.doctype;
  }
  const char *text = NULL;
  int32_t length = 0;
  // An item that is not a DOCTYPE, or NULL, yields no declarations.
  EXPECT_EQ(nextXMLdeclaration(parseOK("<gpx/>")->root, &text, &length), 0);
  EXPECT_EQ(nextXMLdeclaration(NULL, &text, &length), 0);
}

// The namespace an element stands in: its prefix's binding or the default,
// the nearest declaration winning, in a file that declares namespaces on its
// root alone and in one that declares them deeper.
TEST_F(XMLTest, NamespacesOfElementsWhereTheyStand)
{
  // In the last case xmlns="" gives an empty but present namespace, distinct from "(none)", and
  // its children inherit it; an undeclared prefix such as q gives none.
  struct Case {
    const char *text;
    // Each digit picks that child element, counting from 0 and passing over text and end tags; an
    // empty path means the root.
    std::vector<std::pair<std::string, std::string>> elements;  // path of child numbers, namespace
  } cases[] = {
      {"<r xmlns=\"urn:a\" xmlns:p=\"urn:p\"><c/><p:c/><q:c/></r>",
       {{"", "urn:a"}, {"0", "urn:a"}, {"1", "urn:p"}, {"2", "(none)"}}},
      // The word in a text makes the walk look at every element's own.
      {"<r xmlns=\"urn:a\" xmlns:p=\"urn:p\"><c/><p:c/><q:c/><c>xmlns</c></r>",
       {{"", "urn:a"}, {"0", "urn:a"}, {"1", "urn:p"}, {"2", "(none)"}, {"3", "urn:a"}}},
      {"<p:r xmlns:p='urn:p'><c/><p:c/></p:r>", {{"", "urn:p"}, {"0", "(none)"}, {"1", "urn:p"}}},
      {"<r><c/></r>", {{"", "(none)"}, {"0", "(none)"}}},
      {"<r xmlns=\"urn:a\" xmlns:p=\"urn:p\"><c xmlns=\"urn:b\"><d/><p:d xmlns:p=\"urn:q\"><p:e/></p:d></c>"
       "<c xmlns=\"\"><d/></c><c/><p:c/></r>",
       {{"0", "urn:b"}, {"00", "urn:b"}, {"01", "urn:q"}, {"010", "urn:q"}, {"1", ""}, {"10", ""}, {"2", "urn:a"},
        {"3", "urn:p"}}},
  };
  for (const Case &c : cases) {
    XML *xml = parseOK(c.text);
    for (const auto &e : c.elements) {
      const XMLitem *item = xml->root;
      for (char step : e.first) {
        item = item->children;
        // The type values are single bits, so one mask tests for start or empty; this counts down
        // over element children only.
        for (int k = step - '0'; item && k > 0; item = item->next)
          if (item->type & (XML_START | XML_EMPTY)) k--;
        while (item && !(item->type & (XML_START | XML_EMPTY))) item = item->next;
      }
      ASSERT_NE(item, nullptr) << c.text << " " << e.first;
      int32_t n = -1;
      const char *ns = getXMLitemNamespace(item, &n);
      EXPECT_EQ(ns ? std::string(ns, (size_t)n) : "(none)", e.second) << c.text << " at " << e.first;
    }
  }
  // A NULL item and a NULL length pointer are both accepted; a text item has no namespace.
  EXPECT_EQ(getXMLitemNamespace(NULL, NULL), nullptr);
  EXPECT_EQ(getXMLitemNamespace(parseOK("<r xmlns='urn:a'>t</r>")->root->children, NULL), nullptr);  // text
}

// A name in another script is a name: the element's and the attributes', so
// that an attribute so called does not hide those behind it.
TEST_F(XMLTest, NamesBeyondASCIIAreNames)
{
  // The multi-byte attribute name is parsed as a name, so the list does not stop there and lat
  // behind it is still found.
  XML *xml = parseOK("<gpx><\xC3\xA9tape \xC3\xA9=\"1\" lat=\"2\"/></gpx>");
  XMLitem *e = xml->root->children;
  EXPECT_EQ(nameOf(e), "\xC3\xA9tape");
  EXPECT_EQ(attrOf(e, "\xC3\xA9"), "1");
  EXPECT_EQ(attrOf(e, "lat"), "2");
}

TEST_F(XMLTest, TagTestsAndSiblingSearch)
{
  // Tag tests compare the whole name: a PI's name includes its '?', a prefixed name must be given
  // with its prefix, and the name must end there, at a blank, '/' or '>'.
  XML *xml = parseOK("<?xpacket begin='x'?><x:xmpmeta><rdf:RDF/><trk>a</trk><trkpt\n/><trkpt2/></x:xmpmeta>");
  XMLitem *pi = xml->document->children;
  EXPECT_EQ(isXMLitemTag(pi, "?xpacket"), 1);
  EXPECT_EQ(isXMLitemTag(pi, "xpacket"), 0);
  // findXMLitem searches along the following siblings of the item given.
  EXPECT_EQ(findXMLitem(pi, "x:xmpmeta"), xml->root);
  XMLitem *rdf = xml->root->children;
  EXPECT_EQ(isXMLitemTag(rdf, "rdf:RDF"), 1);  // '/' behind the name
  EXPECT_EQ(isXMLitemTag(rdf, "RDF"), 0);
  // Among rdf's siblings, "trk" matches only the tag whose name is exactly trk, not trkpt.
  XMLitem *trk = findXMLitem(rdf, "trk");
  ASSERT_NE(trk, nullptr);
  EXPECT_EQ(textOf(trk), "<trk>");
  XMLitem *trkpt = findXMLitem(rdf, "trkpt");
  ASSERT_NE(trkpt, nullptr);
  EXPECT_EQ(textOf(trkpt), "<trkpt\n/>");
  EXPECT_EQ(isXMLitemTag(trkpt, "trk"), 0);
  EXPECT_EQ(findXMLitem(trkpt->next, "trkpt"), nullptr);  // "trkpt2" is another name
  EXPECT_EQ(isXMLitemTag(trk->children->next, "trk"), 0);  // an end tag never is
  EXPECT_EQ(isXMLitemTag(trk->children, "a"), 0);
  EXPECT_EQ(findXMLitem(NULL, "trk"), nullptr);
}

struct DecodeCase {
  const char *content;
  const char *decoded;
};

TEST_F(XMLTest, StringsAreDecoded)
{
  // Only the five predefined entities are replaced, with &amp; last so its output is not decoded
  // again; character and unknown references stay as written, two-byte UTF-8 sequences become
  // single bytes, and CDATA only has the byte folding.
  const DecodeCase cases[] = {
      {"&lt;b&gt; &apos;x&apos; &quot;y&quot; a&amp;b", "<b> 'x' \"y\" a&b"},
      {"&amp;lt;", "&lt;"},  // the ampersand goes last and is not decoded again
      {"&amp;amp;", "&amp;"},
      {"caf\xC3\xA9", "caf\xE9"},
      {"\xC2\xB0 \xC3\xBF", "\xB0 \xFF"},
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},  // longer sequences pass unchanged
      {"&#233; &unknown; &", "&#233; &unknown; &"},
      {"<![CDATA[a &amp; <b> \xC3\xA9]]>", "a &amp; <b> \xE9"},  // CDATA: UTF-8 only
      {"<![CDATA[]]>", ""},
  };
  for (const DecodeCase &c : cases) {
    // The item decoded is the element's first child, text or CDATA.
    XML *xml = parseOK(std::string("<a>") + c.content + "</a>");
    EXPECT_EQ(take(getXMLitemString(xml->root->children)), c.decoded) << c.content;
  }
  XML *xml = parseOK("<a>x<![CDATA[yz]]></a>");
  int32_t n = -1;
  // getXMLitemText gives the raw content, for CDATA without its delimiters.
  const char *t = getXMLitemText(xml->root->children, &n);
  EXPECT_EQ(std::string(t, (size_t)n), "x");
  t = getXMLitemText(xml->root->children->next, &n);
  EXPECT_EQ(std::string(t, (size_t)n), "yz");
  // An element has neither text nor a decoded string.
  EXPECT_EQ(getXMLitemText(xml->root, &n), nullptr);
  EXPECT_EQ(getXMLitemString(xml->root), nullptr);
  EXPECT_EQ(getXMLitemString(NULL), nullptr);
}

struct ValueCase {
  const char *element;
  const char *name;
  const char *value;
};

TEST_F(XMLTest, ValuesComeFromAChildElementOrElseAnAttribute)
{
  // A child element of that name wins over an attribute even when its value is empty or starts
  // with markup; its content is decoded, while an attribute value is returned raw. Names must
  // match exactly.
  const ValueCase cases[] = {
      {"<p ele=\"1\"><ele>2 &amp; 3</ele></p>", "ele", "2 & 3"},   // the child wins
      {"<p ele=\"1 &amp; 2\"><time>x</time></p>", "ele", "1 &amp; 2"},  // the attribute, raw
      {"<p ele=\"1\"><ele></ele></p>", "ele", "(NULL)"},           // an empty child still wins
      {"<p ele=\"1\"><ele/></p>", "ele", "(NULL)"},
      {"<p><ele><b>2</b></ele></p>", "ele", "(NULL)"},            // child content begins with markup
      {"<p><ele><![CDATA[\xC3\xA9]]></ele></p>", "ele", "\xE9"},
      {"<p><name>a</name><name>b</name></p>", "name", "a"},       // the first child of that name
      {"<p><elevation>5</elevation></p>", "ele", "(NULL)"},
      {"<p/>", "ele", "(NULL)"},
  };
  for (const ValueCase &c : cases) {
    XML *xml = parseOK(c.element);
    // take turns a NULL result into "(NULL)" and frees any String returned.
    EXPECT_EQ(take(getXMLitemValue(xml->root, c.name)), c.value) << c.element;
  }
}

TEST_F(XMLTest, ASecondParseIsRefusedAndKeepsTheFirstTree)
{
  XML *xml = parseOK("<a/>");
  XMLitem *root = xml->root;
  int rc = 0;
  // The new String is handed over although the call is refused; the leak check at teardown shows
  // it is still released.
  std::string out = orbtest::captureOutput([&] { rc = parseXML(xml, makeStringc("<b/>"), "u"); });
  EXPECT_EQ(rc, XML_BAD_ARGUMENTS);
  EXPECT_EQ(out, "XML has already been parsed, cannot read: 'u'\n");
  EXPECT_STREQ(xml->result->text, "already parsed, acoont parse 'u'");
  // The refusal leaves the first tree in place, same root pointer and text.
  EXPECT_EQ(xml->root, root);
  EXPECT_EQ(textOf(xml->root), "<a/>");
}

TEST_F(XMLTest, DiagnosticsPrintTheResult)
{
  // diag is global, so it is turned off right after the capture and later tests see it off.
  diag = 1;
  std::string out = orbtest::captureOutput([&] { parse("<a>"); });
  diag = 0;
  EXPECT_EQ(out, "XML result: error [missing end tag] parsing XML 't', at offset 0: <a>\n");
}

TEST_F(XMLTest, ItemsGivenBackAreReused)
{
  XML *xml = parseOK("<a><b><c/>x</b><d/></a>");
  XMLitem *b = xml->root->children;
  // b, its <c/>, the text x and its end tag </b>: four items freed together.
  std::set<XMLitem *> freed = {b, b->children, b->children->next, b->children->next->next};
  // The root still points at b until it is unlinked; freeing first would leave that link dangling.
  xml->root->children = b->next;  // unlink b before giving it back
  freeXMLitem(b);
  // Exactly as many makes as items freed get those items back, each reset to the new type with no
  // links.
  for (size_t i = 0; i < freed.size(); i++) {
    XMLitem *item = makeXMLitem(xml, XML_TEXT);
    EXPECT_TRUE(freed.count(item)) << i;
    EXPECT_EQ(item->type, XML_TEXT);
    EXPECT_EQ(getXMLitemOwner(item), xml);
    EXPECT_EQ(item->children, nullptr);
    EXPECT_EQ(item->next, nullptr);
  }
  // With the freed items used up, the next item is fresh.
  XMLitem *fresh = makeXMLitem(xml, XML_START);
  EXPECT_FALSE(freed.count(fresh));
  XMLattrib *a = makeXMLattrib(fresh, "n", 1, "v", 1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->item, fresh);
  freeXMLattrib(a);
  // A freed attribute is reused by the next attribute made.
  EXPECT_EQ(makeXMLattrib(fresh, "m", 1, "w", 1), a);
  // Without a record no item can be made.
  EXPECT_EQ(makeXMLitem(NULL, XML_TEXT), nullptr);
}


// An item's record is found from where the item lies, so every item of a
// tree that fills many pages and several blocks must answer its own record,
// with two records' trees side by side, and so must an item made later.
TEST_F(XMLTest, EveryItemKnowsItsRecord)
{
  // Each point adds six items: the blank before it, the trkpt start, the ele start, the number's
  // text, the ele end and the trkpt end.
  std::string text = "<gpx>";
  for (int i = 0; i < 20000; i++) text += "\n  <trkpt lat=\"1\" lon=\"2\"><ele>" + std::to_string(i) + "</ele></trkpt>";
  text += "\n</gpx>";
  XML *first = parseOK(text);
  XML *second = parseOK(text);
  for (XML *xml : {first, second}) {
    size_t items = 0;
    // An explicit stack, so counting does not depend on recursion depth.
    std::vector<XMLitem *> pending = {xml->document};
    while (!pending.empty()) {
      XMLitem *item = pending.back();
      pending.pop_back();
      items++;
      ASSERT_EQ(getXMLitemOwner(item), xml) << items;
      for (XMLitem *c = item->children; c; c = c->next) pending.push_back(c);
    }
    // For 20000 points that is 4 + 120000 items, each checked against its own record.
    EXPECT_EQ(items, 4 + 20000 * 6u);  // document, root, last blank, end tag; six items a point
  }
  XMLitem *made = makeXMLitem(second, XML_TEXT);
  EXPECT_EQ(getXMLitemOwner(made), second);
  EXPECT_EQ(getXMLitemOwner(NULL), nullptr);
  // Links and texts hold only what their record can name.
  made->next = second->root;
  EXPECT_EQ(made->next, second->root);
  made->next = first->root;
  EXPECT_EQ(made->next, nullptr) << "an item of another record";
  made->text = second->source->text + 5;
  EXPECT_EQ(made->text, second->source->text + 5);
  made->text = first->source->text;
  EXPECT_EQ(made->text, nullptr) << "text of another record";
}
TEST_F(XMLTest, NullArgumentsAreHarmless)
{
  freeXML(NULL);
  freeXMLitem(NULL);
  freeXMLattrib(NULL);
  // A NULL record is refused as bad arguments.
  EXPECT_EQ(parseXML(NULL, makeStringc("<a/>"), "t"), XML_BAD_ARGUMENTS);  // and the String is freed
  XML *xml = makeXML(NULL);
  records.push_back(xml);
  // A NULL source is reported as a malloc failure, and the record still gets a result.
  EXPECT_EQ(parseXML(xml, NULL, "t"), XML_NO_MEMORY);
  EXPECT_STREQ(xml->result->text, "error [malloc failure] parsing XML 't' (no data parsed)");
  EXPECT_EQ(getXMLitemValue(NULL, "x"), nullptr);
  EXPECT_EQ(getXMLitemAttrib(NULL, "x", NULL), nullptr);
  EXPECT_EQ(isXMLitemTag(NULL, "x"), 0);
}

TEST_F(XMLTest, ANulEndsTheText)
{
  std::string text("<a/>\0<b/>", 9);
  XML *xml = makeXML(NULL);
  records.push_back(xml);
  String *source = makeString(NULL, NULL, 9);
  // The copy includes the byte after the ninth, the string's terminating NUL.
  memcpy(source->text, text.data(), 10);
  EXPECT_EQ(parseXML(xml, source, "t"), 0);
  // length 4 shows the parse stopped at the NUL and <b/> was never seen.
  EXPECT_EQ(xml->length, 4);
  EXPECT_EQ(xml->root->next, nullptr);
}

struct ReadCase {
  const char *file;  // NULL: no file at all
  int32_t offset, count;
  int code;
  const char *console;  // '%s' stands for the path
  const char *result;
};

std::string withPath(const char *format, const std::string &path)
{
  // Replaces only the first "%s"; every format here holds at most one.
  std::string out = format;
  size_t at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, path);
  return out;
}

TEST_F(XMLTest, ReadingFiles)
{
  // offset and count pick a slice of the file, count 0 meaning to its end; a slice that would run
  // past the end, or a negative value, is refused before parsing. A count of 3 on "<a>x</a>" reads
  // only "<a>", so its end tag is missing. An empty file is refused under the same code as a
  // missing one.
  const ReadCase cases[] = {
      {"<a>x</a>", 0, 0, 0, "", "successful parse of '%s'"},
      {"JUNK<a>x</a>JUNK", 4, 8, 0, "", "successful parse of '%s'"},  // a packet inside other bytes
      {"JUNK<a>x</a>", 4, 0, 0, "", "successful parse of '%s'"},      // count 0: to the end
      {"<a>x</a>", 0, 3, XML_MISSING_END, "", "error [missing end tag] parsing XML '%s', at offset 0: <a>"},
      {NULL, 0, 0, XML_NO_FILE, "XML could not open file '%s'\n", "could not open file '%s'"},
      {"", 0, 0, XML_NO_FILE, "XML file empty or too big: '%s'\n", "empty or too big: '%s'"},
      {"<a/>", 4, 0, XML_BAD_ARGUMENTS, "readXML arguments [4 0] too big for: '%s'\n",
       "bad arguments for read of: '%s'"},
      {"<a/>", 1, 4, XML_BAD_ARGUMENTS, "readXML arguments [1 4] too big for: '%s'\n",
       "bad arguments for read of: '%s'"},
      {"<a/>", -1, 0, XML_BAD_ARGUMENTS, "readXML arguments [-1 0] too big for: '%s'\n",
       "bad arguments for read of: '%s'"},
      {"<a/>", 0, -2, XML_BAD_ARGUMENTS, "readXML arguments [0 -2] too big for: '%s'\n",
       "bad arguments for read of: '%s'"},
  };
  std::string dir = orbtest::scratchDir("xml_read");
  int index = 0;
  for (const ReadCase &c : cases) {
    // A distinct file per case, so a missing-file case never finds an earlier case's file.
    std::string path = dir + "/f" + std::to_string(index++) + ".gpx";
    if (c.file) {
      ASSERT_TRUE(orbtest::writeFile(path, c.file));
    }
    XML *xml = makeXML(this);
    records.push_back(xml);
    int rc = 0;
    // Console output is captured so the printed diagnostic can be compared with the path filled
    // in.
    std::string out = orbtest::captureOutput([&] { rc = readXML(xml, path.c_str(), c.offset, c.count); });
    EXPECT_EQ(rc, c.code) << path;
    EXPECT_EQ(out, withPath(c.console, path));
    ASSERT_NE(xml->result, nullptr);
    EXPECT_EQ(std::string(xml->result->text), withPath(c.result, path));
    // A missing file stays missing: reading never creates one.
    if (!c.file) {
      EXPECT_FALSE(orbtest::fileExists(path));
    }
    if (rc == 0) {
      // The root is the slice's first tag, whatever bytes lie before the offset.
      EXPECT_EQ(textOf(xml->root), "<a>");
    }
  }
}

TEST_F(XMLTest, AFolderIsNotAFile)
{
  std::string dir = orbtest::scratchDir("xml_folder");
  XML *xml = makeXML(this);
  records.push_back(xml);
  int rc = 0;
  // A directory fails to open like a missing file.
  orbtest::captureOutput([&] { rc = readXML(xml, dir.c_str(), 0, 0); });
  EXPECT_EQ(rc, XML_NO_FILE);
  EXPECT_EQ(std::string(xml->result->text), "could not open file '" + dir + "'");
}

TEST_F(XMLTest, ARecordIsReadOnce)
{
  std::string path = orbtest::scratchDir("xml_once") + "/a.gpx";
  // A byte order mark, a declaration and CR LF before the root, all read from disk.
  ASSERT_TRUE(orbtest::writeFile(path, "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<gpx/>"));
  XML *xml = makeXML(this);
  records.push_back(xml);
  // With diag on, reading prints the path read and then the result.
  diag = 1;
  std::string out = orbtest::captureOutput([&] { EXPECT_EQ(readXML(xml, path.c_str(), 0, 0), 0); });
  diag = 0;
  EXPECT_EQ(out, "XML read to string from: " + path + "\nXML result: successful parse of '" + path + "'\n");
  // The owner given to makeXML is kept after reading.
  EXPECT_EQ(xml->owner, this);
  // A second read of the same record is refused like a second parse, and the first tree stays.
  out = orbtest::captureOutput([&] { EXPECT_EQ(readXML(xml, path.c_str(), 0, 0), XML_BAD_ARGUMENTS); });
  EXPECT_EQ(out, "XML has already been parsed, cannot read: '" + path + "'\n");
  EXPECT_EQ(std::string(xml->result->text), "already parsed, acoont parse '" + path + "'");
  EXPECT_EQ(textOf(xml->root), "<gpx/>");
}

}  // namespace
