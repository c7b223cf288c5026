#include "marks/Marker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/String.h"
#include "foundation/widetext.h"
#include "imaging/ImageProcess.h"
#include "marktest.h"
#include "support/testsupport.h"

#ifdef _WIN32
#include <windows.h>
#endif

using marktest::imagePel;
using marktest::join;
using marktest::makePicture;

namespace {

Image *redBodyWithOutline()
{
  // Black outline, a red body of two shades, a white highlight and a clear corner.
  return makePicture(6, 6, [](uint32_t x, uint32_t y) -> uint32_t {
    if (x == 5 && y == 5) return 0xFF123456u;
    if (x == 0 || y == 0 || x == 5 || y == 5) return 0x000000;
    if (x == 2 && y == 2) return 0xFFFFFF;
    return y < 3 ? 0xC00000 : 0x800000;
  });
}

TEST(Marker, NamesThatCouldLeaveTheMarkerFoldersAreRefused)
{
  struct Case {
    const char *name;
    int rc;
  } cases[] = {
      {"flag", 0},           {"flag.png", 0},          {"sub\\flag", 0},        {"sub/flag.png", 0},
      {"sub.dir\\flag", 0},  {"..flag", 0},            {"con-tour", 0},         {"COM10.png", 0},
      {"", -2},              {"\\flag", -2},           {"/etc/passwd", -2},     {"C:flag", -2},
      {"C:\\x\\flag", -2},   {"..\\flag", -2},         {"sub\\..\\..\\flag", -2}, {"sub/../flag", -2},
      {".", -2},             {"sub\\.\\flag", -2},     {"CON", -2},             {"con.png", -2},
      {"sub\\nul.png", -2},  {"LPT1", -2},             {"com3.gif", -2},        {"aux .png", -2},
      {"sub\\\\flag", -2},   {"flag\\", -2},           {"\\\\server\\share\\f", -2}, {"a:b", -2},
  };
  for (const auto &k : cases) EXPECT_EQ(checkMarkerName(k.name), k.rc) << k.name;
  EXPECT_EQ(checkMarkerName(nullptr), -2);
}

struct LookUp : ::testing::Test {
  marktest::TestApp t{"marker-lookup", false};
  std::string user;
  Markers *markers = nullptr;

  void SetUp() override
  {
    user = orbtest::scratchDir("marker-lookup-user");
    marktest::TestApp::mkdirHost(orbtest::hostPath(join(t.iconsFolder(), "samples")));
    marktest::TestApp::mkdirHost(orbtest::hostPath(join(t.iconsFolder(), "sub.dir")));
    put(join(t.iconsFolder(), "flag.png"), 0x00FF00);
    put(join(t.iconsFolder(), "flag.gif.png"), 0x0000FE);
    put(join(join(t.iconsFolder(), "samples"), "sample.png"), 0x0000FF);
    put(join(join(t.iconsFolder(), "sub.dir"), "pin.png"), 0xFF00FF);
    put(join(user, "flag.png"), 0xFFFF00);
    markers = makeMarkers(t.app, t.iconsFolder().c_str(), nullptr);
  }
  void TearDown() override { freeMarkers(markers); }
  static void put(const std::string &path, uint32_t colour)
  {
    Image *im = makePicture(3, 3, [&](uint32_t, uint32_t) { return colour; });
    ASSERT_TRUE(marktest::writePng(im, path)) << path;
    freeImage(im);
  }
  // The colour of the marker found, 0xFFFFFFFF when none.
  uint32_t found(const char *name)
  {
    Marker *m = findMarker(markers, name);
    uint32_t c = m ? imagePel(m->image, 1, 1) : 0xFFFFFFFFu;
    freeMarker(m);
    return c;
  }
};

TEST_F(LookUp, FoldersAreSearchedInOrderAndRefusedNamesFindNothing)
{
  EXPECT_EQ(found("flag"), 0x00FF00u);
  EXPECT_EQ(found("flag.png"), 0x00FF00u);
  EXPECT_EQ(found("sample"), 0x0000FFu);  // the samples sub-folder, with no user folder set
  std::string sub = std::string("sub.dir") + marktest::SEP + "pin";
  EXPECT_EQ(found(sub.c_str()), 0xFF00FFu);
  EXPECT_EQ(found("flag.gif"), 0xFFFFFFFFu);  // has an extension: looked up unchanged
  EXPECT_EQ(found("nowhere"), 0xFFFFFFFFu);
  EXPECT_EQ(found("..\\icons\\flag"), 0xFFFFFFFFu);
  EXPECT_EQ(found("../icons/flag"), 0xFFFFFFFFu);
  setMarkersUserFolder(markers, user.c_str());
  EXPECT_EQ(found("flag"), 0xFFFF00u);  // the user's folder comes first
  EXPECT_EQ(found("sample"), 0x0000FFu);
  Marker *def = findMarker(markers, "");
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def->fileName, nullptr);
  freeMarker(def);
  EXPECT_EQ(findMarker(nullptr, "flag"), nullptr);
}

// An icon's name is text, as GPX files and the properties box hold it; its
// file is named in the code page (windows-1252 here). A name the code page
// cannot hold names no file, not the file its UTF-8 bytes would name.
TEST_F(LookUp, TextNamesFindTheirFilesInTheCodePage)
{
#ifdef _WIN32
  if (GetACP() != 1252) ORB_SKIP() << "the system's code page is " << GetACP() << ", not 1252";
#endif
  setCodePageStandIn(1252);
  put(join(t.iconsFolder(), "caf\xE9.png"), 0x123456);
  put(join(t.iconsFolder(), "\xD0\x9A.png"), 0x654321);  // "Ð" and "š"
  EXPECT_EQ(found("caf\xC3\xA9"), 0x123456u);
  EXPECT_EQ(found("\xC3\x90\xC5\xA1"), 0x654321u);
  EXPECT_EQ(found("\xD0\x9A"), 0xFFFFFFFFu);  // Cyrillic Ka
  setCodePageStandIn(0);
}

// What stands at an icon's name and is no file is not the icon: a folder of
// that name in the user's folder, or a pipe, which no writer will ever
// feed, leaves the look-up to the program's folder, at once; the pipe is not
// waited on while the pictures' lock is held either.
TEST_F(LookUp, AFolderOrAPipeInAnIconsPlaceIsNotThere)
{
  put(join(t.iconsFolder(), "box.png"), 0x123456);
  put(join(t.iconsFolder(), "tube.png"), 0x654321);
  marktest::TestApp::mkdirHost(orbtest::hostPath(join(user, "box.png")));
  std::string pipe = join(user, "tube.png");
  std::string why = orbtest::makePipe(pipe);
  setMarkersUserFolder(markers, user.c_str());
  EXPECT_EQ(found("box"), 0x123456u);
  Marker *shared = findSharedMarker(markers, "box", MARKER_NO_COLOUR);
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(imagePel(shared->image, 1, 1), 0x123456u);
  freeMarker(shared);
  if (!why.empty()) ORB_SKIP() << "no named pipe in a folder here (" << why << "); the folder was checked";
  uint32_t colour = 0;
  EXPECT_TRUE(orbtest::returnsWithin(10, pipe, [&] { colour = found("tube"); })) << "the look-up waited on the pipe";
  EXPECT_EQ(colour, 0x654321u);
  shared = nullptr;
  EXPECT_TRUE(orbtest::returnsWithin(10, pipe, [&] { shared = findSharedMarker(markers, "tube", MARKER_NO_COLOUR); }))
      << "the shared look-up waited on the pipe";
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(imagePel(shared->image, 1, 1), 0x654321u);
  freeMarker(shared);
}

TEST_F(LookUp, OverLongCandidatesAreSkippedNeverCut)
{
  // A user folder so long that its candidate does not fit: the look-up goes
  // on with the program folder instead of opening a cut path.
  ASSERT_LT(user.size(), 240u);
  std::string longUser = user + marktest::SEP + std::string(255 - user.size(), 'u');
  setMarkersUserFolder(markers, longUser.c_str());
  std::string out = orbtest::captureOutput([&] { EXPECT_EQ(found("flag"), 0x00FF00u); });
  EXPECT_NE(out.find("too long"), std::string::npos) << out;
}

// Without an icons folder (a program folder too long for it) no folder of
// the program is looked in; joined to the empty path, "samples" would name a
// folder at the drive's root.
TEST(Marker, FoldersLookedInAreOnlyThoseThereAre)
{
  struct Case {
    const char *program, *user;
    std::vector<std::string> folders;
  } cases[] = {
      {"", "", {}},
      {"", "D:\\mine", {"D:\\mine"}},
      {"C:\\p\\icons", "", {"C:\\p\\icons", "C:\\p\\icons\\samples"}},
      {"C:\\p\\icons", "D:\\mine", {"D:\\mine", "C:\\p\\icons", "C:\\p\\icons\\samples"}},
  };
  for (const Case &c : cases) {
    Markers *m = makeMarkers(nullptr, c.program, c.user);
    ASSERT_NE(m, nullptr);
    char folders[MARKER_FOLDERS][PATH_SIZE];
    int n = getMarkerFolders(m, folders);
    std::vector<std::string> got(folders, folders + n);
    EXPECT_EQ(got, c.folders) << "program '" << c.program << "', user '" << c.user << "'";
    freeMarkers(m);
  }
  // An icons folder with no room left for "samples": only itself.
  std::string full = "C:\\" + std::string(MAX_PATH_CHARS - 3, 'i');
  Markers *m = makeMarkers(nullptr, full.c_str(), "");
  char folders[MARKER_FOLDERS][PATH_SIZE];
  ASSERT_EQ(getMarkerFolders(m, folders), 1);
  EXPECT_EQ(std::string(folders[0]), full);
  freeMarkers(m);
}

TEST(Marker, BaseColourIsTheMostColourfulPelOrTheDarkestGrey)
{
  struct Case {
    uint32_t a, b, c, want;
  } cases[] = {
      {0x808080, 0x404040, 0xC0C0C0, 0x404040},  // all grey: the darkest
      {0x000000, 0xFF0000, 0xFFFFFF, 0xFF0000},
      {0x800000, 0xFF0000, 0x00FF00, 0xFF0000},  // equal chroma: the first of the brightest
      {0x102030, 0x203040, 0x000000, 0x203040}, // equal chroma: the brighter
      {0x203040, 0x102030, 0x000000, 0x203040},
  };
  for (const Case &k : cases) {
    uint32_t pels[3] = {k.a, k.b, k.c};
    Marker m = {};
    m.colour = MARKER_NO_COLOUR;
    m.image = makePicture(3, 1, [&](uint32_t x, uint32_t) { return pels[x]; });
    EXPECT_EQ(getMarkerColour(&m), k.want) << std::hex << k.a;
    freeImage(m.image);
  }
  Marker empty = {};
  empty.colour = MARKER_NO_COLOUR;
  int rc;
  empty.image = makeImage(nullptr, &rc, 1, 0, 0);
  EXPECT_EQ(getMarkerColour(&empty), 0xFFFFFFu);
  freeImage(empty.image);
}

TEST(Marker, RecolouringKeepsOutlineHighlightsAndShading)
{
  Marker *m = (Marker *)kqxmalloc(sizeof(Marker));
  memset(m, 0, sizeof *m);
  m->colour = MARKER_NO_COLOUR;
  m->image = redBodyWithOutline();
  ASSERT_EQ(getMarkerColour(m), 0xC00000u);
  int c = getMarkerLuminance(0xC00000);  // 40
  int h = getMarkerLuminance(0x800000);  // 27
  struct Case {
    uint32_t target;
  } cases[] = {{0x0000FF}, {0x00FF00}, {0x0000FF}, {0xFFFFFF}};
  for (const Case &k : cases) {
    ASSERT_EQ(setMarkerColour(m, k.target), 0);
    EXPECT_EQ(m->colour, k.target);
    EXPECT_EQ(imagePel(m->image, 0, 0), 0x000000u);          // outline kept
    EXPECT_EQ(imagePel(m->image, 2, 2), 0xFFFFFFu);          // highlight kept
    EXPECT_EQ(imagePel(m->image, 5, 5), 0x123456u);          // clear pel kept
    EXPECT_EQ(m->image->pels[(5 * 6 + 5) * 4], 0xFF);       // and still clear
    EXPECT_EQ(imagePel(m->image, 1, 1), k.target);           // the body's own shade: the target
    uint32_t t = k.target, want = ((t >> 16 & 0xFF) * h / c) << 16 | ((t >> 8 & 0xFF) * h / c) << 8 | (t & 0xFF) * h / c;
    EXPECT_EQ(imagePel(m->image, 1, 4), want) << std::hex << k.target;  // darker shade
  }
  EXPECT_EQ(imagePel(m->baseImage, 1, 1), 0xC00000u);  // the base is never changed
  freeMarker(m);
}

TEST(Marker, BlackBaseColourRecoloursWithoutDividingByZero)
{
  Marker *m = (Marker *)kqxmalloc(sizeof(Marker));
  memset(m, 0, sizeof *m);
  m->colour = MARKER_NO_COLOUR;
  // Only greys and a very dark blue of luminance 0: the base colour is black.
  m->image = makePicture(3, 1, [](uint32_t x, uint32_t) -> uint32_t { return x == 0 ? 0x000000 : x == 1 ? 0x000014 : 0x808080; });
  ASSERT_EQ(getMarkerColour(m), 0x000014u);  // the most colourful pel
  EXPECT_EQ(getMarkerLuminance(0x000014), 0);
  ASSERT_EQ(setMarkerColour(m, 0x00FF00), 0);
  EXPECT_EQ(imagePel(m->image, 1, 0), 0x00FF00u);  // luminance 0 takes the target
  EXPECT_EQ(imagePel(m->image, 0, 0), 0x000000u);
  freeMarker(m);
}

TEST(Marker, LightImageLeavesThePictureAlone)
{
  Marker *m = (Marker *)kqxmalloc(sizeof(Marker));
  memset(m, 0, sizeof *m);
  m->colour = MARKER_NO_COLOUR;
  m->image = makePicture(2, 1, [](uint32_t x, uint32_t) -> uint32_t { return x ? 0x0000FF : 0xFF0000; });
  const Image *light = getMarkerLightImage(m);
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(imagePel(light, 0, 0), 0xFF3333u);
  EXPECT_EQ(imagePel(light, 1, 0), 0x3333FFu);  // each colour lightened, none replaced
  EXPECT_EQ(imagePel(m->image, 0, 0), 0xFF0000u);
  EXPECT_EQ(getMarkerLightImage(m), light);
  ASSERT_EQ(setMarkerColour(m, 0x00FF00), 0);  // a new colour makes a new light picture
  EXPECT_EQ(imagePel(getMarkerLightImage(m), 0, 0), 0x33FF33u);
  Marker *copy = copyMarker(m);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->colour, 0x00FF00u);
  EXPECT_EQ(imagePel(copy->baseImage, 0, 0), 0xFF0000u);
  freeMarker(copy);
  freeMarker(m);
}

}  // namespace
