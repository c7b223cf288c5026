#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "imaging/Selector.h"

namespace {

TEST(Selector, TypeTable)
{
  EXPECT_EQ(getSelectorType(0), nullptr);
  EXPECT_EQ(getSelectorType(10), nullptr);
  EXPECT_STREQ(getSelectorType(SEL_OBMAP)->openText, "an OBMap folder name");
  EXPECT_EQ(getSelectorType(SEL_FOLDER)->fileRequired, 0);
  EXPECT_EQ(getSelectorType(SEL_GPX)->fileRequired, 1);
  char path[SELECTOR_PATH_SIZE] = "x";
  EXPECT_EQ(selectorOpen(NULL, 0, path), SELECTOR_BAD_TYPE);
  EXPECT_EQ(selectorSave(NULL, 12, path, NULL), SELECTOR_BAD_TYPE);
}

TEST(Selector, DefaultExtensions)
{
  struct Case {
    int type, save;
    const char *in, *out;
    int rc;
  } cases[] = {
      {SEL_GPX, 1, "C:\\tracks\\walk", "C:\\tracks\\walk.gpx", 0},
      {SEL_GPX, 0, "C:\\tracks\\walk.xml", "C:\\tracks\\walk.xml", 0},  // a name to open keeps its extension
      {SEL_GPX, 1, "C:\\tracks\\walk.xml", "C:\\tracks\\walk.xml.gpx", 0},  // saved: outside the filter
      {SEL_GPX, 1, "C:\\tracks\\walk.GPX", "C:\\tracks\\walk.GPX", 0},
      {SEL_GPS, 1, "C:\\t\\a", "C:\\t\\a.gpx", 0},
      {SEL_GPS, 1, "C:\\t\\a.kml", "C:\\t\\a.kml", 0},
      {SEL_KML, 0, "C:\\t\\a", "C:\\t\\a.kml", 0},
      {SEL_JPEG, 1, "C:\\t\\a", "C:\\t\\a.jpg", 0},
      {SEL_JPEG, 1, "C:\\t\\a.jpeg", "C:\\t\\a.jpeg", 0},
      {SEL_IMAGE, 1, "C:\\t\\a", "C:\\t\\a.jpg", 0},
      // Every extension of the images filter is kept: a PNG name stays a PNG.
      {SEL_IMAGE, 1, "C:\\t\\x.png", "C:\\t\\x.png", 0},
      {SEL_IMAGE, 1, "C:\\t\\x.PNG", "C:\\t\\x.PNG", 0},
      {SEL_IMAGE, 1, "C:\\t\\x.tiff", "C:\\t\\x.tiff", 0},
      {SEL_IMAGE, 1, "C:\\t\\x.jp", "C:\\t\\x.jp.jpg", 0},
      {SEL_IMAGE, 1, "C:\\t\\x.txt", "C:\\t\\x.txt.jpg", 0},
      {SEL_IMAGE, 1, "C:\\t.png\\x", "C:\\t.png\\x.jpg", 0},  // the folder's dot is no extension
      {SEL_PNG, 1, "C:\\Orbelund 1.0\\view", "C:\\Orbelund 1.0\\view.png", 0},  // a dot in the folder does not count
      {SEL_FILE, 1, "C:\\t\\a", "C:\\t\\a", -1},
      {SEL_FOLDER, 1, "C:\\t\\a", "C:\\t\\a", -1},
  };
  for (const Case &c : cases) {
    char path[SELECTOR_PATH_SIZE];
    strcpy(path, c.in);
    EXPECT_EQ(addSelectorExtension(c.type, path, sizeof path, c.save), c.rc) << c.in;
    EXPECT_STREQ(path, c.out) << c.in << " save=" << c.save;
  }
  for (int save = 0; save < 2; save++) {
    std::string full(save ? 254 : 258, 'a');
    if (save) full += ".txt";
    char path[SELECTOR_PATH_SIZE];
    strcpy(path, full.c_str());
    EXPECT_EQ(addSelectorExtension(SEL_GPX, path, sizeof path, save), -1);  // no room: refused, not cut
    EXPECT_EQ(std::string(path), full);
  }
}

// A saved name that a dialog gave one more extension, though the typed one
// already had an extension of the filter, is put back to the typed name.
TEST(Selector, TypedNameKeptWhenTheDialogAddsToIt)
{
  struct Case {
    int type;
    const char *typed, *chosen, *kept;
  } cases[] = {
      {SEL_IMAGE, "x.png", "C:\\v\\x.png.jpg", "C:\\v\\x.png"},
      {SEL_IMAGE, "x.PNG", "C:\\v\\x.PNG.jpg", "C:\\v\\x.PNG"},
      {SEL_IMAGE, "D:\\w\\x.gif", "D:\\w\\x.gif.jpg", "D:\\w\\x.gif"},  // typed with its folder
      {SEL_GPS, "a.kml", "C:\\v\\a.kml.gpx", "C:\\v\\a.kml"},
      {SEL_IMAGE, "x.png", "C:\\v\\x.png", "C:\\v\\x.png"},               // nothing added
      {SEL_IMAGE, "x", "C:\\v\\x.jpg", "C:\\v\\x.jpg"},                   // no extension typed
      {SEL_IMAGE, "x.txt", "C:\\v\\x.txt.jpg", "C:\\v\\x.txt.jpg"},       // outside the filter
      {SEL_IMAGE, "x.png", "C:\\v\\x.png.a.jpg", "C:\\v\\x.png.a.jpg"},   // more than one added
      {SEL_IMAGE, "x.png", "C:\\v\\y.png.jpg", "C:\\v\\y.png.jpg"},       // another name
      {SEL_IMAGE, "x.png", "C:\\v\\x.png.", "C:\\v\\x.png."},
      {SEL_IMAGE, "", "C:\\v\\.jpg", "C:\\v\\.jpg"},
  };
  for (const Case &c : cases) {
    char path[SELECTOR_PATH_SIZE];
    strcpy(path, c.chosen);
    EXPECT_EQ(keepSelectorTypedName(c.type, c.typed, path), strcmp(c.chosen, c.kept) != 0) << c.chosen;
    EXPECT_STREQ(path, c.kept) << c.typed << " " << c.chosen;
  }
}

TEST(Selector, FilterNames)
{
  struct Case {
    int type;
    const char *name;
    int in;
  } cases[] = {
      {SEL_IMAGE, "C:\\v\\a.bmp", 1}, {SEL_IMAGE, "a.Jpeg", 1},    {SEL_IMAGE, "a.jpe", 0},
      {SEL_IMAGE, "a", 0},             {SEL_IMAGE, "a.", 0},          {SEL_IMAGE, "C:\\v.png\\a", 0},
      {SEL_FILE, "a.xyz", 1},          {SEL_FILE, "a", 0},            {SEL_FOLDER, "a.png", 0},
      {SEL_GPX, "a.gpx.bak", 0},
  };
  for (const Case &c : cases) EXPECT_EQ(isSelectorFilterName(c.type, c.name), c.in) << c.type << " " << c.name;
}

// A name typed into the folder browser goes into the folder shown there.
TEST(Selector, TypedNamesTakeTheBrowsedFolder)
{
  struct Case {
    const char *folder, *typed, *out;
    int rc;
  } cases[] = {
      {"C:\\maps", "New map", "C:\\maps\\New map", 0},
      {"C:\\maps\\", "new", "C:\\maps\\new", 0},
      {"C:\\", "new", "C:\\new", 0},
      {"C:\\Orbelund 1.0", "sub\\x.gpx", "C:\\Orbelund 1.0\\sub\\x.gpx", 0},
      {"C:\\maps", "D:\\other", "D:\\other", 0},
      {"C:\\maps", "\\\\server\\share", "\\\\server\\share", 0},
      {"C:\\maps", "/tmp/x", "/tmp/x", 0},
      {"", "new", "", -1},   // no folder shown: a relative name has no place
      {NULL, "new", "", -1},
      {"C:\\maps", "", "", -1},
  };
  for (const Case &c : cases) {
    char out[SELECTOR_PATH_SIZE] = "before";
    EXPECT_EQ(resolveSelectorTyped(c.folder, c.typed, out, sizeof out), c.rc) << c.typed;
    EXPECT_STREQ(out, c.out) << c.typed;
  }
  // A joined path longer than 260 characters is refused, never cut.
  std::string folder = "C:\\" + std::string(250, 'f');
  char out[SELECTOR_PATH_SIZE];
  EXPECT_EQ(resolveSelectorTyped(folder.c_str(), "name.gpx", out, sizeof out), -1);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(resolveSelectorTyped("C:\\f", "name.gpx", out, 8), -1);
}

TEST(Selector, NamesLongerThan260AreRefused)
{
  struct Case {
    size_t length;
    int rc;
  } cases[] = {{0, -1}, {1, 0}, {259, 0}, {260, 0}, {261, -1}, {4000, -1}};
  for (const Case &c : cases) {
    std::string name(c.length, 'n');
    char out[SELECTOR_PATH_SIZE] = "before";
    EXPECT_EQ(takeSelectorName(name.c_str(), out, sizeof out), c.rc) << c.length;
    if (c.rc == 0)
      EXPECT_EQ(std::string(out), name);
    else
      EXPECT_STREQ(out, "before");
  }
}

// A character that has no exact 8-bit form is refused, never narrowed to a
// byte that could be a separator or a dot.
TEST(Selector, NameConversion)
{
  struct Case {
    std::u16string wide;
    const char *narrow;  // NULL: refused
  } cases[] = {
      {u"C:\\maps\\Globe", "C:\\maps\\Globe"},
      {u"C:\\a\uff3c..\uff3cb", NULL},  // full-width reverse solidus would narrow to '\'
      {u"C:\\\u4e2d", NULL},
      {u"C:\\\u012e", NULL},  // low byte 0x2E is '.'
      {u"C:\\a\u0001b", NULL},  // the byte that stands for a lost character
  };
  for (const Case &c : cases) {
    char out[SELECTOR_PATH_SIZE];
    int n = narrowSelectorName((const uint16_t *)c.wide.c_str(), out, sizeof out);
    if (!c.narrow) {
      EXPECT_EQ(n, -1);
      continue;
    }
    ASSERT_GE(n, 0);
    EXPECT_STREQ(out, c.narrow);
  }
  // A Latin-1 letter has its 8-bit form.
  const uint16_t e[] = {'c', 0xE9, 0};
  char out[8];
  ASSERT_EQ(narrowSelectorName(e, out, sizeof out), 2);
  EXPECT_EQ((unsigned char)out[1], 0xE9);
  std::u16string longName(261, u'x');
  EXPECT_EQ(narrowSelectorName((const uint16_t *)longName.c_str(), out, sizeof out), -1);
  EXPECT_EQ(narrowSelectorName((const uint16_t *)longName.c_str(), out, SELECTOR_PATH_SIZE), -1);
  longName.pop_back();
  char full[SELECTOR_PATH_SIZE];
  EXPECT_EQ(narrowSelectorName((const uint16_t *)longName.c_str(), full, sizeof full), 260);
}

}  // namespace
