// A windowless application with its marks, GPX files read from text, and the
// shipped template, for the GPX reader and writer tests.
#pragma once
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "app/AppBase.h"
#include "foundation/String.h"
#include "marks/GPX.h"
#include "marks/Properties.h"
#include "marks/Sprite.h"
#include "support/testsupport.h"

namespace gpxtest {

inline std::string templatePath()
{
  return orbtest::nativePath(std::string(ORB_SOURCE_DIR) + "/src/marks/OrbelundTemplate.gpx");
}

struct Marks {
  AppBase *app;
  GPX *templ = NULL;
  std::string dir;

  explicit Marks(const std::string &name)
  {
    app = new AppBase;
    memset(app, 0, sizeof *app);
    dir = orbtest::scratchDir(name);
  }
  ~Marks()
  {
    while (app->markFirst) dropAppSprite(app, app->markFirst);
    while (app->gpxFirst) {
      GPX *next = app->gpxFirst->next;
      freeGPX(app->gpxFirst);
      app->gpxFirst = next;
    }
    freeGPX(templ);
    delete app;
  }
  std::string path(const std::string &name) const { return dir + "/" + name; }

  // Writes text as a file and reads it; the record joins the application's list.
  GPX *load(const std::string &name, const std::string &text, int expected = 0)
  {
    EXPECT_TRUE(orbtest::writeFile(path(name), text));
    return loadFile(path(name), expected);
  }
  GPX *loadFile(const std::string &file, int expected = 0)
  {
    GPX *gpx = makeGPX(app);
    int rc = readGPXfile(gpx, file.c_str());
    EXPECT_EQ(rc, expected) << (gpx->message ? gpx->message->text : "");
    gpx->next = NULL;
    GPX **tail = &app->gpxFirst;
    while (*tail) tail = &(*tail)->next;
    *tail = gpx;
    return gpx;
  }
  GPX *useTemplate()
  {
    std::string copy = orbtest::readFile(templatePath());
    EXPECT_FALSE(copy.empty());
    EXPECT_TRUE(orbtest::writeFile(path("template.gpx"), copy));
    templ = makeGPX(app);
    EXPECT_EQ(readGPXfile(templ, path("template.gpx").c_str()), 0);
    EXPECT_NE(templ->templateTag, nullptr);
    return templ;
  }
  // A template of the user's own, from its text.
  GPX *useTemplateText(const std::string &text)
  {
    EXPECT_TRUE(orbtest::writeFile(path("own-template.gpx"), text));
    templ = makeGPX(app);
    EXPECT_EQ(readGPXfile(templ, path("own-template.gpx").c_str()), 0) << (templ->message ? templ->message->text : "");
    EXPECT_NE(templ->templateTag, nullptr);
    return templ;
  }
  int save(const std::string &name, Sprite *mark = NULL)
  {
    if (!templ) useTemplate();
    return saveGPXfile(app, templ, path(name).c_str(), mark);
  }
  // The n-th listed mark of a type (0 first).
  Sprite *mark(int type, int n = 0)
  {
    for (Sprite *s = app->markFirst; s; s = s->next)
      if (s->type == type && n-- == 0) return s;
    return NULL;
  }
  int count(int type)
  {
    int n = 0;
    for (Sprite *s = app->markFirst; s; s = s->next) n += s->type == type;
    return n;
  }
};

inline std::string doc(const std::string &body, const std::string &extraNs = "")
{
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<gpx version=\"1.1\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/1\" "
         "xmlns:orbelund=\"https://orbelund.example/xmlschemas/GpxExtensions/v1\" "
         "xmlns:mytrails=\"https://orbelund.example/xmlschemas/TrailColours/v1\"" +
         extraNs + ">\n" + body + "\n</gpx>\n";
}

// A document whose DOCTYPE's internal subset is subset.
inline std::string withDoctype(const std::string &subset, const std::string &body)
{
  std::string text = doc(body);
  size_t root = text.find("<gpx ");
  return text.insert(root, "<!DOCTYPE gpx [\n" + subset + "\n]>\n");
}

inline std::string str(const String *s)
{
  return s ? s->text : "<NULL>";
}

#ifndef _WIN32
// The judges of the GPX we write, xmllint and gpsbabel, exist on the native
// build machine only. A command's output (standard error joined when the
// command says 2>&1) and its exit status.
inline std::string runTool(const std::string &command, int *rc)
{
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  if (!p) {
    *rc = -1;
    return out;
  }
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  *rc = pclose(p);
  return out;
}

inline bool haveTool(const char *tool)
{
  int rc;
  runTool(std::string("command -v ") + tool + " >/dev/null 2>&1", &rc);
  return rc == 0;
}

// A path for the shell: the checkout may lie below a folder with blanks.
inline std::string quoted(const std::string &path)
{
  std::string q = "'";
  for (char c : path) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// xmllint's complaints about a file (empty when it has none), against a
// schema when one is named.
inline std::string lint(const std::string &file, const std::string &schema = "")
{
  int rc;
  std::string out = runTool("xmllint --noout " + (schema.empty() ? "" : "--schema " + quoted(schema) + " ") +
                                quoted(file) + " 2>&1",
                            &rc);
  // With a schema xmllint says "FILE validates" when it does.
  if (!schema.empty() && rc == 0 && out.find(" validates") != std::string::npos) return "";
  return rc == 0 && out.empty() ? "" : out.empty() ? "xmllint failed" : out;
}
#endif

}  // namespace gpxtest
