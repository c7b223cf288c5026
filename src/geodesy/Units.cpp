#include "geodesy/Units.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "foundation/memory.h"
#include "foundation/results.h"
#include "foundation/scan.h"
#include "foundation/switches.h"

namespace {

const char *const SECTION = "AppBase";

struct UnitSystem {
  const char *key;
  const char *name;
  String *(*format)(double metres, int kind);
};

const UnitSystem systems[3] = {
    {"Metric", "Metric", formatMetricString},
    {"Statute", "Statute (customary)", formatStatuteString},
    {"Nautical", "Nautical", formatNauticalString},
};

bool isUnitCode(int unit)
{
  return unit >= 0 && unit <= 2;
}

bool isKind(int kind)
{
  return kind >= 0 && kind <= 2;
}

// The rank stored for one system: 1..3, or 0 (off) for anything else,
// including a missing key and text that is not a plain whole number.
int readRank(Persistent *settings, const char *key)
{
  char buffer[12];
  if (getPersistent(settings, SECTION, key, buffer, sizeof buffer) <= 0) return 0;
  int64_t rank;
  if (readInteger(buffer, 1, 3, &rank) != 0) return 0;
  return (int)rank;
}

// Puts the entries into display order and renumbers them. The sort is stable
// (equal ranks keep the order Metric, Statute, Nautical) so duplicate ranks
// in a hand-edited file still give one ranking; the enabled entries become
// 1, 2, 3 without gaps, and when none is enabled the first is switched on.
void rankUnits(RankedUnit entry[3])
{
  for (int i = 1; i < 3; i++) {
    RankedUnit e = entry[i];
    int j = i;
    // An entry moves before a disabled one, or before a larger rank.
    while (j > 0 && e.rank != 0 && (entry[j - 1].rank == 0 || entry[j - 1].rank > e.rank)) {
      entry[j] = entry[j - 1];
      j--;
    }
    entry[j] = e;
  }
  for (int i = 0; i < 3; i++)
    if (entry[i].rank != 0) entry[i].rank = i + 1;
  if (entry[0].rank == 0) entry[0].rank = 1;
}

double fraction(double x)
{
  double whole;
  return fabs(modf(x, &whole));
}

}  // namespace

Units *makeUnits(void *app, Persistent *settings)
{
  Units *units = (Units *)allocRecord(sizeof(Units), "Could not malloc for Units");
  if (!units) return NULL;
  units->owner = app;
  units->settings = settings;
  for (int i = 0; i < 3; i++) {
    units->entry[i].unit = i;
    units->entry[i].name = systems[i].name;
    units->entry[i].rank = readRank(settings, systems[i].key);
  }
  rankUnits(units->entry);
  return units;
}

int saveUnits(Units *units)
{
  if (!units) return RESULT_BAD_ARGUMENT;
  int result = 0;
  for (int i = 0; i < 3; i++) {
    const RankedUnit *e = &units->entry[i];
    if (!isUnitCode(e->unit)) {
      printf("Units unexpected unit: %d\n", e->unit);
      continue;
    }
    char value[12];
    snprintf(value, sizeof value, "%i", e->rank);
    result = savePersistent(units->settings, SECTION, systems[e->unit].key, value);
  }
  return result;
}

void freeUnits(Units *units)
{
  kqxfree(units);
}

RankedUnit *getRankedUnit(RankedUnit *out, const Units *units, int position)
{
  if (!out || !units) return NULL;
  if (position < 1 || position > 3) position = 1;
  *out = units->entry[position - 1];
  return out;
}

int toggleRankedUnit(Units *units, int position)
{
  if (!units) return 0;
  if (position < 1 || position > 3) position = 1;
  RankedUnit *entry = units->entry;
  int place = position - 1;
  if (diag) printf("  rank=%d ru.rank=%d\n", position, entry[place].rank);
  RankedUnit e = entry[place];
  if (e.rank != 0) {
    // Off: the ones behind it move up a place (and a rank); it goes last.
    for (int i = place; i < 2; i++) {
      entry[i] = entry[i + 1];
      if (entry[i].rank != 0) entry[i].rank--;
    }
    e.rank = 0;
    entry[2] = e;
    if (entry[0].rank == 0) entry[0].rank = 1;  // something is always on
    return 0;
  }
  // On: it joins the enabled ones at the end of their run.
  int k = 0;
  while (k < 3 && entry[k].rank != 0) k++;
  for (int i = place; i > k; i--) entry[i] = entry[i - 1];
  e.rank = k + 1;
  entry[k] = e;
  return k + 1;
}

String *formatMetricString(double m, int kind)
{
  if (!isKind(kind)) return NULL;
  if (kind == QUANTITY_SPEED) return makeStringf("%0.1f kph", m * 3.6);
  if (kind == QUANTITY_ELEVATION) return makeStringf("%+0.0f m", m);
  if (m < 999.5) return makeStringf("%0.0f m", m);
  double km = m * 0.001;
  if (km < 100 && fraction(km) >= 0.05) return makeStringf("%0.1f km", km);
  return makeStringf("%0.0f km", km);
}

String *formatStatuteString(double m, int kind)
{
  if (!isKind(kind)) return NULL;
  if (kind == QUANTITY_SPEED) return makeStringf("%0.1f mph", m * 2.236936);
  if (kind == QUANTITY_ELEVATION) return makeStringf("%+0.0f feet", m * 3.28084);
  double mi = m * 0.0006213711922;
  double yards = 1760 * mi;
  if (yards < 1759.5) return makeStringf("%0.0f yd", yards);
  if (mi < 100 && fraction(mi) >= 0.05) return makeStringf("%0.1f mi", mi);
  return makeStringf("%0.0f mi", mi);
}

String *formatNauticalString(double m, int kind)
{
  if (!isKind(kind)) return NULL;
  if (kind == QUANTITY_SPEED) return makeStringf("%0.1f kts", m * 1.943844);
  if (kind == QUANTITY_ELEVATION) return makeStringf("%+0.0f feet", m * 3.28084);
  double nm = m * 0.000539956803;
  if (nm < 1 && nm >= 0.005) {
    if (fraction(nm * 10) < 0.05) return makeStringf("%0.1f NM", nm);
    return makeStringf("%0.2f NM", nm);
  }
  if (nm < 100) {
    if (fraction(nm) < 0.05) return makeStringf("%0.0f NM", nm);
    return makeStringf("%0.1f NM", nm);
  }
  return makeStringf("%0.0f NM", nm);
}

String *formatUnitsString(const Units *units, double metres, int kind)
{
  if (!units || !isKind(kind)) return NULL;
  char text[61] = "";
  for (int i = 0; i < 3 && units->entry[i].rank != 0; i++) {
    int unit = units->entry[i].unit;
    if (!isUnitCode(unit)) {
      if (diag) printf("formatUnitsString bad units: %d\n", unit);
      return NULL;
    }
    String *one = systems[unit].format(metres, kind);
    if (!one) return NULL;
    // A quantity that does not fit whole is left out, with those after it: a
    // number cut short would read as another number.
    size_t used = strlen(text);
    size_t need = (used ? 2 : 0) + strlen(one->text);
    if (used + need >= sizeof text) {
      freeString(one);
      break;
    }
    snprintf(text + used, sizeof text - used, "%s%s", used ? ", " : "", one->text);
    freeString(one);
  }
  return makeStringc(text);
}
