/*
 * Tests for the web helpers: building and checking the map-site URL handed to the shell, the
 * agent's connection check and browsing, turning download result codes into return codes and
 * messages, filling a map source's tile URL template, and fetching tiles with bounds and content
 * checks. On builds other than Windows, setWebStandIn, setWebStandInDownload and the getWebStandIn
 * readers decide what the agent reports and capture what it opens or writes. Each test that
 * changes them turns them back off with setWebStandIn(0, 0).
 */
#include "maps/Web.h"

#include <gtest/gtest.h>
#include <math.h>

#include <string>

#include "../../tools/testmaps.h"
#include "foundation/String.h"
#include "foundation/Transient.h"
#include "imaging/ImageCodec.h"
#include "maps/MapTile.h"
#include "support/testsupport.h"

namespace {

TEST(Web, BrowseURLForPositionsAndMapTypes)
{
  struct {
    double lat, lon;
    int zoom, type, rc;
    const char *query;
  } cases[] = {
      {47.5, 8.25, 12, 0, 0, "ll=47.500000,8.250000&t=k&z=12&q=loc:47.500000,8.250000"},
      {-33.8688, 151.2093, 5, 1, 0, "ll=-33.868800,151.209300&t=m&z=5&q=loc:-33.868800,151.209300"},
      {0, -180, 0, 1, 0, "ll=0.000000,-180.000000&t=m&z=0&q=loc:0.000000,-180.000000"},
      {1e-7, -1e-7, 20, 0, 0, "ll=0.000000,-0.000000&t=k&z=20&q=loc:0.000000,-0.000000"},
      {47.5, 8.25, 12, 2, -2, ""},
      {47.5, 8.25, 12, -1, -2, ""},
      {NAN, 8.25, 12, 0, -3, ""},
      {47.5, INFINITY, 12, 0, -3, ""},
      {1e300, 0, 12, 0, -3, ""},
  };
  // Both coordinates are printed with six decimals, in both ll and q. Type 0 gives t=k and type 1
  // gives t=m. Any other type returns -2, and a NaN, infinite or 1e300 coordinate returns -3. 1e-7
  // and -1e-7 print as 0.000000 and -0.000000.
  for (const auto &c : cases) {
    char url[261];
    int rc = formatWebMapURL(url, sizeof url, LatLon{c.lat, c.lon}, c.zoom, c.type);
    EXPECT_EQ(rc, c.rc) << c.query;
    if (rc == 0) {
      EXPECT_EQ(std::string(url), std::string("https://") + webMapHost + "/maps?" + c.query);
      EXPECT_EQ(isWebMapURL(url), 1) << url;
    } else {
      // On failure the buffer is left as an empty string.
      EXPECT_STREQ(url, "");
    }
  }
}

TEST(Web, OnlyTheMapSiteIsHandedToTheShell)
{
  std::string base = std::string("https://") + webMapHost + "/maps?ll=1,2";
  EXPECT_EQ(isWebMapURL(base.c_str()), 1);
  // Refused: plain http, the host with a further suffix, no /maps path, a file URL, a local path,
  // and the accepted URL followed by a space and text, a quote, a newline or a byte above 0x7F.
  const std::string refused[] = {
      std::string("http://") + webMapHost + "/maps",
      std::string("https://") + webMapHost + ".evil.example/maps",
      std::string("https://") + webMapHost,
      "file:///C:/Windows/system32/calc.exe",
      "C:\\Windows\\notepad.exe",
      base + " --flag",
      base + "\"",
      base + "\n",
      base + "\xBA",
  };
  for (const std::string &u : refused) EXPECT_EQ(isWebMapURL(u.c_str()), 0) << u;
  EXPECT_EQ(isWebMapURL(nullptr), 0);
}

TEST(Web, AgentWithoutRecord)
{
  // With no agent, the connection check returns -2.
  EXPECT_EQ(isWebConnected(nullptr), -2);
  Web *w = makeWeb(nullptr);
  ASSERT_NE(w, nullptr);
  freeWeb(w);
  // freeWeb accepts a null agent.
  freeWeb(nullptr);
}

// Opening a browser is checked with the native stand-in only: the Windows
// builds would start one.
#ifndef _WIN32
TEST(Web, AgentAndBrowsing)
{
  Web *w = makeWeb(nullptr);
  ASSERT_NE(w, nullptr);
  // With setWebStandIn's first argument at 0 the agent reports no connection, browsing returns -50
  // and nothing is opened.
  setWebStandIn(0, 0);
  EXPECT_EQ(isWebConnected(w), 0);
  EXPECT_EQ(browseWebMap(w, LatLon{47.5, 8.25}, 12, 0), -50);
  EXPECT_STREQ(getWebStandInOpened(), "");
  setWebStandIn(1, 0);
  // A bad map type is refused with -2 before anything is opened, even while connected.
  EXPECT_EQ(browseWebMap(w, LatLon{47.5, 8.25}, 12, 2), -2);
  EXPECT_STREQ(getWebStandInOpened(), "");
  EXPECT_EQ(browseWebMap(w, LatLon{47.5, 8.25}, 12, 0), 0);
  // The opened URL is exactly what formatWebMapURL builds from the same arguments.
  EXPECT_EQ(std::string(getWebStandInOpened()),
            std::string("https://") + webMapHost + "/maps?ll=47.500000,8.250000&t=k&z=12&q=loc:47.500000,8.250000");
  setWebStandIn(0, 0);
  EXPECT_EQ(browseWebMap(nullptr, LatLon{1, 2}, 3, 1), 0);  // no agent: the online test is skipped
  freeWeb(w);
}
#endif

TEST(Web, DownloadResults)
{
  struct {
    uint32_t hr;
    int rc;
    const char *message;
  } cases[] = {
      {0, 0, nullptr},
      {0x800C0002u, -51, "Invalid URL syntax"},
      {0x800C0004u, -51, "Invalid URL syntax"},
      {0x800C0005u, -52, "Host not found"},
      {0x800C0006u, -53, "Requested file not found"},
      {0x800C0007u, -53, "Requested file not found"},
      {0x800C0008u, -55, "Unexpected download failure"},
      {0x800C000Cu, -51, "Invalid request or protocol"},
      {0x800C000Du, -51, "Invalid request or protocol"},
      {0x80004005u, -55, "Unable to download requested data"},
  };
  for (const auto &c : cases) {
    const char *m = "unset";
    // The cast through int32_t turns the 32-bit code into a negative long. The message pointer is
    // set to the table's text on failure and to null on success.
    EXPECT_EQ(getWebFileResult((long)(int32_t)c.hr, &m), c.rc) << std::hex << c.hr;
    if (c.message) EXPECT_STREQ(m, c.message);
    else EXPECT_EQ(m, nullptr);
  }
  String *message = nullptr;
  // A null agent returns -2 and leaves the message unset.
  EXPECT_EQ(getWebFile(nullptr, "https://x", "y", &message), -2);
  EXPECT_EQ(message, nullptr);
#ifndef _WIN32
  Web *w = makeWeb(nullptr);
  // A download failing with 0x800C0005 returns -52, and the message comes back as a String that
  // the caller frees.
  setWebStandIn(1, (long)(int32_t)0x800C0005u);
  EXPECT_EQ(getWebFile(w, "https://nowhere.example/x.png", "x.png", &message), -52);
  ASSERT_NE(message, nullptr);
  EXPECT_STREQ(message->text, "Host not found");
  freeString(message);
  setWebStandIn(0, 0);
  freeWeb(w);
#endif
}

TEST(Web, MapSourceTemplate)
{
  MapSource *s = makeMapSource(nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->name->text, "MapSource Test map");
  EXPECT_EQ(s->minZoom, 0);
  EXPECT_EQ(s->maxZoom, 20);
  // Zoom, column and row fill the path in that order.
  String *url = getMapSourceURL(s, 12, 2148, 1436);
  ASSERT_NE(url, nullptr);
  EXPECT_EQ(std::string(url->text), std::string("https://") + webTileHost + "/12/2148/1436.png");
  freeString(url);
  freeMapSource(s);
  freeMapSource(nullptr);
}

TEST(Web, TileFetchChecksTheBounds)
{
  MapSource *s = makeMapSource(nullptr);
  // The pointer starts non-null so the test can see that a refused call clears it.
  MapTile *t = (MapTile *)&t;
  EXPECT_EQ(getMapSourceMapTile(s, &t, 3, 8, 0), -2);  // only 0..7 at zoom 3
  EXPECT_EQ(t, nullptr);
  // Zoom 21 lies above the source's maxZoom of 20.
  EXPECT_EQ(getMapSourceMapTile(s, &t, 21, 0, 0), -2);
  EXPECT_EQ(getMapSourceMapTile(s, &t, 3, 0, -1), -2);
  // A null output pointer is refused too.
  EXPECT_EQ(getMapSourceMapTile(s, nullptr, 3, 0, 0), -2);
  freeMapSource(s);
}

#ifndef _WIN32
// A download becomes a tile only when its bytes are a 256 x 256 JPEG or PNG,
// and it is made in the transient folder and deleted again.
TEST(Web, DownloadedTilesAreCheckedAndGoToTheTransientFolder)
{
  std::string data = orbtest::scratchDir("web_transient");
  Transient *transient = makeTransient(nullptr, data.c_str(), "Orbelund_transient");
  ASSERT_NE(transient, nullptr);
  // Downloaded tiles are written into this transient folder, which is cleared again before the
  // folder object is freed.
  setWebTransient(transient);
  MapSource *s = makeMapSource(nullptr);
  // The lambda encodes a fresh image of the given size as JPEG or PNG bytes.
  auto packed = [](int w, int h, bool png) {
    int rc;
    Image *im = makeImage(nullptr, &rc, 1, w, h);
    uint32_t n = 0;
    unsigned char *b = png ? getImagePNG(im, &n) : getImageJPG(im, &n);
    std::string bytes((const char *)b, n);
    freeImage(im);
    return bytes;
  };
  struct {
    std::string bytes;
    long hr;
    int rc;
  } cases[] = {{packed(256, 256, false), 0, 0},
               {packed(256, 256, true), 0, 0},
               {packed(512, 256, false), 0, -29},
               {packed(256, 255, true), 0, -29},
               {"<html>not found</html>", 0, -40},
               {packed(256, 256, false).substr(0, 300), 0, -4},  // a cut JPEG fails to decode
               {"", (long)(int32_t)0x800C0005u, -52}};
  // A 256 x 256 JPEG or PNG becomes a tile. Any other size returns -29, bytes that are no image
  // return -40, a truncated JPEG returns -4, and a host-not-found download returns -52.
  for (const auto &c : cases) {
    setWebStandIn(1, c.hr);
    setWebStandInDownload(c.bytes.data(), (int)c.bytes.size());
    MapTile *t = nullptr;
    EXPECT_EQ(getMapSourceMapTile(s, &t, 5, 17, 9), c.rc) << c.bytes.size();
    EXPECT_EQ(t != nullptr, c.rc == 0);
    if (t) {
      EXPECT_EQ(t->x, 17);
      EXPECT_EQ(t->y, 9);
      EXPECT_EQ(t->zoom, 5);
      EXPECT_EQ(t->source, s);
    }
    freeMapTile(t);
    // Written inside the transient folder, and gone again.
    std::string written = getWebStandInDownloadPath();
    // rfind at position 0 returning 0 shows that the path starts with the transient folder.
    EXPECT_EQ(written.rfind(transient->folder, 0), 0u) << written;
    // The temporary name carries the zoom, column and row as 5-17-9.
    EXPECT_NE(written.find("Temp_5-17-9_"), std::string::npos) << written;
    // Backslashes become slashes so that fileExists can check the path on a POSIX host.
    std::string posix = written;
    for (char &ch : posix)
      if (ch == '\\') ch = '/';
    EXPECT_FALSE(orbtest::fileExists(posix)) << posix;
  }
  freeMapSource(s);
  setWebTransient(nullptr);
  setWebStandIn(0, 0);
  freeTransient(transient);
}
#endif

}  // namespace
