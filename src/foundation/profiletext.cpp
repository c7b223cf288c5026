// The settings file's text format, the same on every build.
#include "foundation/profiletext.h"

#include <string.h>

#include "foundation/memory.h"

namespace {

bool isProfileBlank(char c)
{
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == 0x1a;
}

char upper(char c)
{
  return c >= 'a' && c <= 'z' ? (char)(c - 32) : c;
}

bool sameName(const char *a, size_t n, const char *name)
{
  if (strlen(name) != n) return false;
  for (size_t i = 0; i < n; i++)
    if (upper(a[i]) != upper(name[i])) return false;
  return true;
}

// One line of the text: [start, end) is its content without the line feed,
// next is where the following line starts.
struct Line {
  size_t start, end, next;
};

bool nextLine(const char *text, size_t length, size_t at, Line *line)
{
  if (at >= length) return false;
  const char *nl = (const char *)memchr(text + at, '\n', length - at);
  line->start = at;
  line->end = nl ? (size_t)(nl - text) : length;
  line->next = nl ? line->end + 1 : length;
  return true;
}

// What a line holds once blanks are skipped.
struct Parsed {
  bool header;                 // "[name]"
  const char *name;            // section or key name
  size_t nameLength;
  const char *value;           // key lines: the value without outer blanks (NULL when no '=')
  size_t valueLength;
  bool blank;                  // nothing but blanks
};

Parsed parseLine(const char *text, const Line &line)
{
  Parsed p = {};
  const char *s = text + line.start, *e = text + line.end;
  while (s < e && isProfileBlank(*s)) s++;
  while (e > s && isProfileBlank(e[-1])) e--;
  if (s == e) {
    p.blank = true;
    return p;
  }
  if (*s == '[') {
    p.header = true;
    p.name = s + 1;
    const char *close = (const char *)memchr(s + 1, ']', (size_t)(e - s - 1));
    p.nameLength = (size_t)((close ? close : e) - p.name);
    return p;
  }
  const char *eq = (const char *)memchr(s, '=', (size_t)(e - s));
  const char *ke = eq ? eq : e;
  while (ke > s && isProfileBlank(ke[-1])) ke--;
  p.name = s;
  p.nameLength = (size_t)(ke - s);
  if (eq) {
    const char *v = eq + 1;
    while (v < e && isProfileBlank(*v)) v++;
    p.value = v;
    p.valueLength = (size_t)(e - v);
  }
  return p;
}

// Where a key sits in the text: its section's first occurrence and the key's
// first line in it.
struct Place {
  bool section, key;
  Line keyLine;
  size_t insertAt;  // behind the section's last line that is not blank
  bool insertNeedsBreak;  // that line has no line feed (the text's end)
};

Place findKey(const char *text, size_t length, const char *section, const char *key)
{
  Place place = {};
  bool inside = false;
  Line line;
  for (size_t at = 0; nextLine(text, length, at, &line); at = line.next) {
    Parsed p = parseLine(text, line);
    if (p.header) {
      if (inside) break;  // only the section's first occurrence counts
      inside = sameName(p.name, p.nameLength, section);
      if (inside) {
        place.section = true;
        place.insertAt = line.next;
        place.insertNeedsBreak = line.next == line.end;
      }
      continue;
    }
    if (!inside || p.blank) continue;
    place.insertAt = line.next;
    place.insertNeedsBreak = line.next == line.end;
    if (!place.key && sameName(p.name, p.nameLength, key)) {
      place.key = true;
      place.keyLine = line;
    }
  }
  return place;
}

// The key's value without its blanks and one pair of enclosing quotes: its
// start, and its length in *n; NULL when the section or key is absent.
const char *findValue(const char *text, size_t length, const char *section, const char *key, size_t *n)
{
  *n = 0;
  Place place = findKey(text, length, section, key);
  if (!place.key) return NULL;
  Parsed p = parseLine(text, place.keyLine);
  if (!p.value) return NULL;
  const char *v = p.value;
  *n = p.valueLength;
  if (*n >= 2 && (v[0] == '"' || v[0] == '\'') && v[*n - 1] == v[0]) {
    v++;
    *n -= 2;
  }
  return v;
}

}  // namespace

size_t findProfileValueLength(const char *text, size_t length, const char *section, const char *key)
{
  size_t n;
  const char *v = findValue(text, length, section, key, &n);
  return v ? strnlen(v, n) : 0;  // a NUL byte in the file ends the value
}

int findProfileValue(const char *text, size_t length, const char *section, const char *key, char *buffer, int size)
{
  if (size <= 0) return 0;
  buffer[0] = 0;
  size_t n;
  const char *v = findValue(text, length, section, key, &n);
  if (!v) return 0;
  if (n > (size_t)size - 1) n = (size_t)size - 1;
  memcpy(buffer, v, n);
  buffer[n] = 0;
  return (int)strlen(buffer);  // a NUL byte in the file ends the value
}

char *editProfileText(const char *text, size_t length, const char *section, const char *key, const char *value,
                      size_t *newLength)
{
  Place place = findKey(text, length, section, key);
  size_t room = length + strlen(section) + strlen(key) + (value ? strlen(value) : 0) + 16;
  char *out = (char *)kqxmalloc(room);
  if (!out) return NULL;
  size_t n = 0;
  auto put = [&](const char *s, size_t k) {
    memcpy(out + n, s, k);
    n += k;
  };
  auto putText = [&](const char *s) { put(s, strlen(s)); };
  if (place.key) {
    const Line &line = place.keyLine;
    put(text, line.start);
    if (value) {
      Parsed p = parseLine(text, line);
      put(p.name, p.nameLength);  // the key keeps its spelling
      putText("=");
      putText(value);
      size_t end = line.end;
      if (end > line.start && text[end - 1] == '\r') end--;
      put(text + end, line.next - end);  // and its line ending
    }
    put(text + line.next, length - line.next);
  } else if (!value) {
    put(text, length);
  } else if (place.section) {
    put(text, place.insertAt);
    if (place.insertNeedsBreak) putText("\r\n");
    putText(key);
    putText("=");
    putText(value);
    putText("\r\n");
    put(text + place.insertAt, length - place.insertAt);
  } else {
    put(text, length);
    if (length > 0 && text[length - 1] != '\n') putText("\r\n");
    putText("[");
    putText(section);
    putText("]\r\n");
    putText(key);
    putText("=");
    putText(value);
    putText("\r\n");
  }
  *newLength = n;
  return out;
}
