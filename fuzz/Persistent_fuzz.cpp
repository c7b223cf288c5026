// The settings file's text reader and editor on any bytes. The input is
// "section NUL key NUL value NUL text"; missing parts are empty. Every read
// stays within its buffer, and whenever the names and value are ones that
// savePersistent lets through, an edit reads back as written, leaves a
// neighbouring key alone, and a deletion
// removes one line and leaves the neighbour alone.
#include <ctype.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "foundation/memory.h"
#include "foundation/profiletext.h"

namespace {

// Names the failed expectation before stopping, so that a finding says what broke.
#define CHECK(cond)                                                \
  do {                                                             \
    if (!(cond)) {                                                 \
      fprintf(stderr, "check failed at line %d: %s\n", __LINE__, #cond); \
      abort();                                                     \
    }                                                              \
  } while (0)

bool blank(char c)
{
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == 0x1a;
}

std::string expectedRead(const std::string &value)
{
  size_t a = 0, b = value.size();
  while (a < b && blank(value[a])) a++;
  while (b > a && blank(value[b - 1])) b--;
  std::string v = value.substr(a, b - a);
  if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) v = v.substr(1, v.size() - 2);
  return v;
}

bool storable(const std::string &section, const std::string &key, const std::string &value)
{
  if (section.find_first_of("\r\n]") != std::string::npos) return false;
  if (key.find_first_of("\r\n=") != std::string::npos) return false;
  if (value.find_first_of("\r\n") != std::string::npos) return false;
  if (key.empty() || blank(key[0]) || blank(key.back()) || key[0] == '[') return false;
  return true;
}

std::string read(const char *text, size_t n, const std::string &section, const std::string &key, int size)
{
  std::string buffer((size_t)size + 8, '\x7f');
  int got = findProfileValue(text, n, section.c_str(), key.c_str(), &buffer[0], size);
  CHECK(!(got < 0 || got > size - 1));
  CHECK(!(buffer[(size_t)got] != 0 || strlen(buffer.c_str()) != (size_t)got));
  for (size_t i = (size_t)size; i < buffer.size(); i++)
    CHECK(!(buffer[i] != '\x7f'));
  return buffer.substr(0, (size_t)got);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  std::string parts[3];
  size_t at = 0;
  for (int i = 0; i < 3 && at < size; i++) {
    const void *nul = memchr(data + at, 0, size - at);
    size_t end = nul ? (size_t)((const uint8_t *)nul - data) : size;
    parts[i].assign((const char *)data + at, end - at);
    at = nul ? end + 1 : size;
  }
  const std::string &section = parts[0], &key = parts[1], &value = parts[2];
  const char *text = (const char *)data + at;
  size_t n = size - at;

  for (int bufferSize : {1, 2, 7, 300}) read(text, n, section, key, bufferSize);
  if (!storable(section, key, value)) return 0;

  std::string lower = key;
  for (char &c : lower) c = (char)tolower((unsigned char)c);
  std::string probe = lower == "probe" ? "Other" : "Probe";
  std::string probeBefore = read(text, n, section, probe, 4096);
  size_t m = 0;
  char *edited = editProfileText(text, n, section.c_str(), key.c_str(), value.c_str(), &m);
  if (!edited) return 0;
  CHECK(!(read(edited, m, section, key, 4096) != expectedRead(value).substr(0, 4095)));
  CHECK(!(read(edited, m, section, probe, 4096) != probeBefore));
  size_t k = 0;
  char *deleted = editProfileText(edited, m, section.c_str(), key.c_str(), NULL, &k);
  if (deleted) {
    // Exactly one line went; a second key of that name may now show.
    CHECK(!(k >= m));
    read(deleted, k, section, key, 4096);
    CHECK(!(read(deleted, k, section, probe, 4096) != probeBefore));
  }
  kqxfree(deleted);
  kqxfree(edited);
  return 0;
}
