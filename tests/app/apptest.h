// The windowless AppBase of the native tests (also used by the marks and GPX
// suites): a scratch program folder, optionally holding a small Globe map
// (OBMaps/Globe, pattern tiles at zooms 0 to 2), and a scratch settings file
// "Orbelund.ini" in it, optionally preset with text. The AppBase makes no map
// window and no view; tests that need views make them with makeMapView (the
// native Window stand-in gives each a 640 by 480 canvas).
//
//   apptest::TestApp t("MyTest");            // Globe present, empty settings
//   AppBase *app = t.app;                     // NULL when making failed
//   ... t.free();                             // or let the destructor do it
#pragma once
#include <string>

#include "../../tools/testmaps.h"
#include "app/AppBase.h"
#include "app/MapView.h"
#include "foundation/Persistent.h"
#include "imaging/Window.h"
#include "support/testsupport.h"
#ifdef _WIN32
#include <windows.h>
#else
#include "imaging/WindowStandIn.h"
#endif

namespace apptest {

struct TestAppOptions {
  bool globe = true;        // write OBMaps/Globe into the program folder
  std::string ini;          // initial text of the settings file ("" none)
  int globeZoomHi = 2;      // the Globe's highest zoom (from 0)
};

// Path of a file in a program-form folder, as the program takes it.
inline std::string programPath(const std::string &folder, const std::string &name)
{
  return folder + "\\" + name;
}

// A fresh pattern map at folder (program form): 0 or the maker's failure.
inline int writeTestMap(const std::string &folder, int zoomLo, int zoomHi)
{
  testmaps::PatternMapLayout spec;
  spec.zoomLo = zoomLo;
  spec.zoomHi = zoomHi;
  return testmaps::writePatternMap(orbtest::hostPath(folder), spec);
}

// The GPX template the installed program keeps in its folder.
inline bool installTemplate(const std::string &folder)
{
  std::string templ =
      orbtest::readFile(orbtest::nativePath(std::string(ORB_SOURCE_DIR) + "/src/marks/OrbelundTemplate.gpx"));
  return orbtest::writeFile(orbtest::hostPath(programPath(folder, "OrbelundTemplate.gpx")), templ);
}

// A fresh pattern map at folder shown as the view's base map; false when the
// map could not be made or shown (the view then keeps what it had).
inline bool showTestMap(AppBase *app, MapView *view, const std::string &folder, int zoomLo, int zoomHi)
{
  if (writeTestMap(folder, zoomLo, zoomHi) != 0) return false;
  TiledMap *map = addAppMap(app, "OBMap", folder.c_str());
  if (!map) return false;
  if (setMapViewMap(view, map, 0) == 0) return true;
  releaseAppMap(app, map);
  return false;
}

// Takes the messages posted to the window so far: the number of WM_COMMAND
// posts carrying the command, and (through closes) of close requests.
inline int takeWindowPosts(Window *window, int command, int *closes = nullptr, intptr_t *param = nullptr)
{
  int n = 0, c = 0;
#ifdef _WIN32
  // Only the posted kinds asked about: a paint message is never removed by
  // peeking while the window needs painting.
  MSG m;
  while (PeekMessageA(&m, getWindowHandle(window), WM_COMMAND, WM_COMMAND, PM_REMOVE))
    if ((int)LOWORD(m.wParam) == command) {
      n++;
      if (param) *param = (intptr_t)m.lParam;
    }
  while (PeekMessageA(&m, getWindowHandle(window), WM_CLOSE, WM_CLOSE, PM_REMOVE)) c++;
#else
  StandInPost post;
  while (takeStandInPost(window, &post)) {
    if (post.message == WINDOW_MSG_COMMAND && (int)(post.first & 0xFFFF) == command) {
      n++;
      if (param) *param = post.second;
    }
    if (post.message == WINDOW_MSG_CLOSE) c++;
  }
#endif
  if (closes) *closes = c;
  return n;
}

struct TestApp {
  std::string folder;        // the program folder, in program form
  Persistent *settings = nullptr;
  AppBase *app = nullptr;

  explicit TestApp(const std::string &scratch, const TestAppOptions &options = TestAppOptions())
  {
    folder = orbtest::scratchDir(scratch);
    if (options.globe) {
      testmaps::PatternMapLayout spec;
      spec.zoomHi = options.globeZoomHi;
      if (testmaps::writePatternMap(orbtest::hostPath(programPath(folder, "OBMaps\\Globe")), spec))
        ADD_FAILURE() << "could not write the test Globe";
    }
    if (!options.ini.empty()) orbtest::writeFile(orbtest::hostPath(programPath(folder, "Orbelund.ini")), options.ini);
    settings = makePersistent(NULL, folder.c_str(), "Orbelund");
    remake();
  }

  // Makes the AppBase (again, after free()).
  AppBase *remake()
  {
    AppBaseSetup setup = {};
    setup.settings = settings;
    setup.programFolder = folder.c_str();
    setup.noViews = 1;
    app = makeAppBaseFrom(&setup);
    return app;
  }

  std::string settingsText() const
  {
    return orbtest::readFile(orbtest::hostPath(programPath(folder, "Orbelund.ini")));
  }

  std::string get(const char *section, const char *key) const
  {
    char value[PATH_SIZE] = "";
    getPersistent(settings, section, key, value, sizeof value);
    return value;
  }

  // Frees the AppBase (saving its settings), keeping the settings record.
  void free()
  {
    freeAppBase(app);
    app = nullptr;
  }

  ~TestApp()
  {
    free();
    freePersistent(settings);
  }
};

}  // namespace apptest
