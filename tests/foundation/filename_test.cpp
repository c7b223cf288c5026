/*
 * Checks the path helpers in foundation/filename.h with case tables: getext and getfileext for
 * extensions, getfilename and cutfilename for splitting off the name, and addext for appending an
 * extension into a bounded buffer. getext looks at the whole text. getfileext, getfilename and
 * addext consider only what follows the last separator, and cutfilename recognises only the
 * backslash.
 */
#include "foundation/filename.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "support/testsupport.h"

namespace {

TEST(FileName, ExtensionIsAfterTheLastDotOfTheWholeText)
{
  struct Case {
    const char *path, *ext;
  } cases[] = {
      {"C:\\maps\\track.gpx", "gpx"},
      {"C:\\a.b\\c", "b\\c"},  // the dot of a folder counts
      {"archive.tar.gz", "gz"},
      {"noext", ""},
      {"trailing.", ""},
      {"", ""},
  };
  for (const Case &c : cases) {
    EXPECT_STREQ(getext(c.path), c.ext) << c.path;
    // It points into the text: no copy, so callers can cut there.
    EXPECT_GE(getext(c.path), c.path);
    EXPECT_LE(getext(c.path), c.path + strlen(c.path));
  }
  EXPECT_EQ(getext((const char *)nullptr), nullptr);
}

TEST(FileName, FileExtensionComesFromTheFileNamePartOnly)
{
  struct Case {
    const char *path, *ext;
  } cases[] = {
      {"C:\\Program Files\\Orbelund 1.0\\noext", ""},
      {"C:\\Orbelund 1.0\\photo.JPG", "JPG"},
      {"/home/x/.cache/build/noext", ""},
      {"a.b/c.d\\e", ""},
      {"D:pic.png", "png"},
      {"archive.tar.gz", "gz"},
      {"folder.\\", ""},
      {"", ""},
  };
  // "folder.\\" yields nothing, because the name after its last separator is empty.
  for (const Case &c : cases) EXPECT_STREQ(getfileext(c.path), c.ext) << c.path;
  EXPECT_EQ(getfileext(nullptr), nullptr);
}

TEST(FileName, FileNameFollowsAnySeparator)
{
  struct Case {
    const char *path, *name;
  } cases[] = {
      {"C:\\maps\\x.gpx", "x.gpx"}, {"maps/x.gpx", "x.gpx"}, {"C:x.gpx", "x.gpx"},
      {"C:\\maps\\", ""},           {"plain", "plain"},      {"a/b\\c:d", "d"},
      {"", ""},
  };
  // Backslash, slash and colon all end the folder part, so "a/b\\c:d" leaves "d".
  for (const Case &c : cases) EXPECT_STREQ(getfilename(c.path), c.name) << c.path;
}

TEST(FileName, CutFileNameCutsAtTheLastBackslashOnly)
{
  struct Case {
    const char *path, *kept;
  } cases[] = {
      {"C:\\maps\\x.gpx", "C:\\maps"},
      {"C:\\maps\\", "C:\\maps"},
      {"maps/x.gpx", ""},  // '/' does not count here
      {"x.gpx", ""},
      {"", ""},
      {"\\x", ""},
  };
  for (const Case &c : cases) {
    char buf[64];
    strcpy(buf, c.path);
    // The NUL goes at the last backslash and the returned pointer points at it. For example,
    // "C:\\maps\\" becomes "C:\\maps" with cut at buf + 7. With no backslash the cut falls at the
    // start and the text becomes empty.
    char *cut = cutfilename(buf);
    EXPECT_STREQ(buf, c.kept) << c.path;
    EXPECT_EQ(cut, buf + strlen(c.kept)) << c.path;
    EXPECT_EQ(*cut, 0);
  }
  EXPECT_EQ(cutfilename(nullptr), nullptr);
}

TEST(FileName, AddExtensionLooksAtTheFileNamePartOnly)
{
  struct Case {
    const char *path, *ext;
    int size, rc;
    const char *result;
  } cases[] = {
      {"C:\\maps\\file", "tiles", 64, 1, "C:\\maps\\file.tiles"},
      {"C:\\maps.d\\file", "tiles", 64, 1, "C:\\maps.d\\file.tiles"},
      {"sub.dir\\flag", "png", 64, 1, "sub.dir\\flag.png"},
      {"file.gpx", "gpx", 64, 0, "file.gpx"},
      {"flag.gif", "png", 64, 0, "flag.gif"},
      {"C:\\maps\\", "gpx", 64, 1, "C:\\maps\\.gpx"},  // directly behind the separator
      {"C:", "gpx", 64, 1, "C:.gpx"},
      {"", "gpx", 64, -1, ""},  // an empty path names no file
      {"abc", "de", 7, 1, "abc.de"},  // exactly fills 7 bytes with its NUL
      {"abc", "def", 7, -1, "abc"},   // one byte short: untouched
      {"abc", "de", 0, -1, "abc"},
      {"abc", "de", -5, -1, "abc"},
  };
  for (const Case &c : cases) {
    char buf[64];
    // Filling with 'Z' lets the check below see any byte written at or past size.
    memset(buf, 'Z', sizeof buf);
    strcpy(buf, c.path);
    // addext prints a message when it lacks room, so the output is captured and compared below.
    std::string out = orbtest::captureOutput([&] { EXPECT_EQ(addext(buf, c.ext, c.size), c.rc) << c.path; });
    EXPECT_STREQ(buf, c.result) << c.path;
    if (c.size > 0 && c.size < 64) {
      EXPECT_EQ(buf[c.size], 'Z') << "wrote past size for " << c.path;
    }
    // The message appears only for a non-empty path and a positive size. An empty path and a zero
    // or negative size fail silently. "abc" plus ".de" is 6 characters and the NUL, which fits 7
    // bytes, while ".def" needs 8.
    bool noRoom = c.rc < 0 && c.size > 0 && *c.path;
    EXPECT_EQ(out, noRoom ? std::string("addext: no room to add extension '.") + c.ext + "'\n" : "") << c.path;
  }
  char buf[8] = "x";
  // A null path or a null extension is refused with -1.
  EXPECT_EQ(addext(nullptr, "gpx", 8), -1);
  EXPECT_EQ(addext(buf, nullptr, 8), -1);
}

}  // namespace
