// The program's text, and the system's 16-bit text and code page it meets.
//
// Text a person reads or types (names, descriptions, links, messages, status
// lines) is UTF-8 everywhere in the program: GPX files give it as UTF-8, and
// what is typed, pasted or drawn crosses into and out of the system's 16-bit
// text here. A byte that is not part of valid UTF-8 can only come from the
// system's own 8-bit text (a file name put into a message, a map's credit
// line): it stands for the character the system's code page gives it, so
// such a text shows as the system itself would show it.
//
// File names stay in the system's code page: the program opens files with
// the 8-bit platform calls. A name with a character the code page lacks
// cannot be opened and is refused, never replaced by a look-alike (which
// could name another file).
#pragma once
#include <stdint.h>

struct String;

enum {
  TEXT_REPLACEMENT = 0xFFFD,  // stands for a character that cannot be had
  // Stands in a narrowed name for a character the code page cannot hold. No
  // file name holds it, so a name with it is refused, not opened.
  TEXT_LOST_CHAR = 0x01,
};

// The valid UTF-8 sequence of two to four bytes at p (shortest form, no
// surrogates, at most U+10FFFF): its length with *code set (code may be
// NULL), or 0.
int readUtf8Sequence(const unsigned char *p, int64_t available, uint32_t *code);
// The next character of the program's text at text (available bytes, more
// than 0): its length in bytes and *code. A byte that begins no valid UTF-8
// sequence is one character, the code page's for it.
int readTextChar(const char *text, int64_t available, uint32_t *code);
// The UTF-8 bytes of code (at most U+10FFFF) into out (room for 4): their
// number.
int writeUtf8(uint32_t code, char *out);

// The program's text as the system's 16-bit text (UTF-16) with a NUL, into
// out (size units): the number of units, or -1 when it does not fit (out
// then holds the empty text).
int widenText(const char *text, uint16_t *out, int size);
// The same in a block of its own, freed with kqxfree; NULL for NULL or
// without memory.
uint16_t *makeWideText(const char *text);
// 16-bit text (units long, or up to its NUL when units is negative) as the
// program's text; an unpaired surrogate becomes U+FFFD. NULL for NULL or
// without memory.
String *makeTextFromWide(const uint16_t *wide, int units);

// ---- The system's code page (platform seam; natively windows-1252) ----

// The character the code page gives one byte on its own, or
// TEXT_REPLACEMENT when it gives none (a lead byte, UTF-8).
uint32_t getCodePageChar(unsigned char byte);
// A name from 16-bit text in the code page, into out (size bytes, NUL
// added): each character the code page cannot hold exactly becomes
// TEXT_LOST_CHAR (so does U+0001 itself). The length, or -1 when it does
// not fit (out then holds the empty text).
int narrowFileName(const uint16_t *wide, char *out, int size);
// The same, but each lost character is followed by its UTF-8 bytes (U+0001
// by nothing more), so that a message can still show the name a person gave:
// the name holds TEXT_LOST_CHAR all the same and is refused all the same.
int narrowFileNameKeepingLost(const uint16_t *wide, char *out, int size);
// A name narrowed so, as the program's text, to show: the code page's
// characters and the lost ones as they were (a TEXT_LOST_CHAR without its
// character as U+FFFD). NULL for NULL or without memory.
String *makeTextFromNarrowedName(const char *name);
// Platform seam: one character (one unit, or a surrogate pair of two) in
// the code page, into out (room for 8 bytes): the number of bytes, or 0 when
// the code page cannot hold it exactly.
int narrowCodePageChar(const uint16_t *wide, int units, char *out);
// A name in the code page as 16-bit text with a NUL, into out (size units):
// the number of units, or -1 when it does not fit or is not valid in the
// code page.
int widenFileName(const char *name, uint16_t *out, int size);
// Tests: the code page the conversions use in place of the system's (1252,
// or 65001 for UTF-8); 0 gives the system's back.
void setCodePageStandIn(unsigned page);

// ---- Between the two ----

// A file name as the program's text (an icon's name is kept as text). A name
// that is not valid in the code page keeps its bytes. NULL for NULL or
// without memory.
String *makeTextFromFileName(const char *name);
// The file name that a text names, in the code page, into out (size bytes):
// 0, or -1 when a character has no form there or the name does not fit
// (out then holds the empty text).
int makeFileNameFromText(const char *text, char *out, int size);
