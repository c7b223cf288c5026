// The small services of the AppBase that windows and dialogs share: the
// position text in the user's format, the duration text, the last files of
// the file dialogs, the GPX template and the colour dialog's custom colours.
#include <stdio.h>
#include <string.h>

#include "app/AppBase.h"
#include "foundation/Persistent.h"
#include "foundation/String.h"
#include "foundation/scan.h"
#include "foundation/switches.h"
#include "geodesy/Position.h"

namespace {

const char SECTION[] = "AppBase";

// The Colours text: 16 colours of at most 11 characters each ("%d" of a
// 32-bit number, "-2147483648" the longest), 15 blanks between them and the
// NUL.
const int COLOURS = 16;
const int COLOUR_CHARS = 11;
const int COLOURS_TEXT_SIZE = COLOURS * (COLOUR_CHARS + 1);

String *getKeyText(AppBase *app, const char *key)
{
  if (!app || !app->settings) return NULL;
  char value[PATH_SIZE] = "";
  if (getPersistent(app->settings, SECTION, key, value, sizeof value) <= 0 || !value[0]) return NULL;
  return makeStringc(value);
}

int saveKeyText(AppBase *app, const char *key, const char *text)
{
  if (!app || !app->settings) return -2;
  return savePersistent(app->settings, SECTION, key, text);
}

}  // namespace

String *formatAppLatLon(AppBase *app, LatLon position)
{
  if (!app) return NULL;
  static const int codes[8] = {GEO_DMS, GEO_DM, GEO_UTM, 0, 0, GEO_DEG5, GEO_DEG6, GEO_DEG7};
  if (app->DegreesDec > 7 || !codes[app->DegreesDec]) return NULL;
  return geography(position, (unsigned)codes[app->DegreesDec]);
}

String *formatAppDuration(AppBase *app, double x)
{
  if (x > 1897344000.0) return makeStringc("more than 60 years");
  // Not a number, and anything below 10 s, shows with one decimal.
  if (!(x >= 10.0)) return makeStringf("%0.1f s", x);
  long long s = (long long)x;
  if (s <= 59) return makeStringf("%lld s", s);
  long long m = s / 60;
  s %= 60;
  if (m <= 59) return makeStringf("%lld:%02lld m:s", m, s);
  long long h = m / 60;
  m %= 60;
  if (h <= 23) return makeStringf("%lld:%02lld:%02lld h:m:s", h, m, s);
  return makeStringf("%lld days, %lld:%02lld:%02lld h:m:s", h / 24, h % 24, m, s);
}

// addAppGPX saves every loaded file whose name part does not begin with '_',
// so the key always names the last such file.
String *getAppGPXLastLoad(AppBase *app)
{
  return getKeyText(app, "GPXLastLoad");
}

String *getAppGPXLastSave(AppBase *app)
{
  return getKeyText(app, "GPXLastSave");
}

String *getAppIconLast(AppBase *app)
{
  return getKeyText(app, "IconLast");
}

String *getAppImageLoad(AppBase *app)
{
  return getKeyText(app, "ImageLoad");
}

String *getAppImageSave(AppBase *app)
{
  return getKeyText(app, "ImageSave");
}

int saveAppGPXLastLoad(AppBase *app, const char *text)
{
  return saveKeyText(app, "GPXLastLoad", text);
}

int saveAppGPXLastSave(AppBase *app, const char *text)
{
  return saveKeyText(app, "GPXLastSave", text);
}

int saveAppIconLast(AppBase *app, const char *text)
{
  return saveKeyText(app, "IconLast", text);
}

int saveAppImageLoad(AppBase *app, const char *text)
{
  return saveKeyText(app, "ImageLoad", text);
}

int saveAppImageSave(AppBase *app, const char *text)
{
  return saveKeyText(app, "ImageSave", text);
}

void getAppColours(AppBase *app, uint32_t colours[16])
{
  for (int i = 0; i < 16; i++) colours[i] = 0;
  if (!app || !app->settings) return;
  char text[COLOURS_TEXT_SIZE + 1] = "";
  getPersistent(app->settings, SECTION, "Colours", text, sizeof text);
  const char *p = text;
  for (int i = 0; i < 16; i++) {
    while (*p == ' ') p++;
    int64_t value;
    const char *end = scanInteger(p, 1, INT32_MIN, UINT32_MAX, &value);
    if (!end || (*end && *end != ' ')) break;
    colours[i] = (uint32_t)value;
    p = end;
  }
}

int saveAppColours(AppBase *app, const uint32_t colours[16])
{
  if (!app || !app->settings) return -2;
  char text[COLOURS_TEXT_SIZE] = "";
  size_t length = 0;
  for (int i = 0; i < COLOURS; i++) {
    if (colours[i] == 0xFFFFFF) continue;
    int n = snprintf(text + length, sizeof text - length, "%s%d", length ? " " : "", (int32_t)colours[i]);
    // The text has room for the longest 16; anything else is a fault here.
    if (n < 0 || (size_t)n >= sizeof text - length) return -1;
    length += (size_t)n;
  }
  if (!length) return 0;
  return savePersistent(app->settings, SECTION, "Colours", text);
}
