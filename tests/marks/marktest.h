// A windowless application for the mark tests: the AppBase record with the
// marks' fields and display settings, marker folders in a scratch folder,
// the Background and the default Scale; and small picture helpers.
#pragma once
#include <stdint.h>
#include <string.h>

#include <filesystem>
#include <string>

#include "app/AppBase.h"
#include "app/AppMarks.h"
#include "foundation/memory.h"
#include "imaging/Canvas.h"
#include "imaging/Image.h"
#include "imaging/ImageCodec.h"
#include "marks/Marker.h"
#include "support/testsupport.h"

namespace marktest {

#ifdef _WIN32
const char SEP = '\\';
#else
const char SEP = '/';
#endif

inline std::string join(const std::string &a, const std::string &b)
{
  return a + SEP + b;
}

struct TestApp {
  AppBase *app = nullptr;
  std::string program;  // the program folder; its "icons" folder is made

  explicit TestApp(const std::string &name, bool withMarks = true)
  {
    app = (AppBase *)kqxmalloc(sizeof(AppBase));
    memset(app, 0, sizeof *app);
    program = orbtest::scratchDir(name);
    std::string icons = orbtest::hostPath(join(program, "icons"));
    mkdirHost(icons);
    kqxstrncpy(app->programFolder, program.c_str(), sizeof app->programFolder);
    app->MarkSize = 8;
    app->MarkStyle = 0;
    app->MarkWidth = 5;
    if (withMarks) {
      EXPECT_EQ(makeAppMarks(app), 0);
    }
  }
  ~TestApp()
  {
    freeAppMarks(app);
    kqxfree(app);
  }
  std::string iconsFolder() const { return join(program, "icons"); }
  static void mkdirHost(const std::string &hostPath)
  {
    std::error_code ec;
    std::filesystem::create_directories(hostPath, ec);
  }
};

// Opaque pel (x, y) of an Image as 0x00RRGGBB.
inline uint32_t imagePel(const Image *im, int x, int y)
{
  const unsigned char *p = im->pels + ((size_t)y * im->width + x) * 4;
  return (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

inline uint32_t canvasPel(const Canvas *c, int x, int y)
{
  const unsigned char *p = c->pels + ((size_t)y * c->width + x) * 4;
  return (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
}

// A width x height picture filled by a function of (x, y) giving 0xTTRRGGBB.
template <typename Fn>
Image *makePicture(uint32_t width, uint32_t height, Fn colourAt)
{
  int rc = 0;
  Image *im = makeImage(nullptr, &rc, 1, width, height);
  for (uint32_t y = 0; y < height; y++)
    for (uint32_t x = 0; x < width; x++) {
      uint32_t c = colourAt(x, y);
      unsigned char *p = im->pels + ((size_t)y * width + x) * 4;
      p[0] = (unsigned char)(c >> 24);
      p[1] = (unsigned char)(c >> 16);
      p[2] = (unsigned char)(c >> 8);
      p[3] = (unsigned char)c;
    }
  return im;
}

// Writes a picture as a PNG file (the program's path form).
inline bool writePng(Image *im, const std::string &path)
{
  return writeImageFile(im, PACK_PNG, path.c_str()) == 0;
}

}  // namespace marktest
