// Unit systems: distances, elevations and speeds shown in up to three systems
// at once (Metric, Statute, Nautical), in the order the user switched them
// on. The ranks live in the settings file, section "AppBase".
#pragma once
#include <stdint.h>

#include "foundation/Persistent.h"
#include "foundation/String.h"

enum { UNIT_METRIC = 0, UNIT_STATUTE = 1, UNIT_NAUTICAL = 2 };
enum { QUANTITY_DISTANCE = 0, QUANTITY_ELEVATION = 1, QUANTITY_SPEED = 2 };

struct RankedUnit {
  int32_t unit;      // UNIT_METRIC, UNIT_STATUTE or UNIT_NAUTICAL
  int32_t rank;      // 1..3 the display position, 0 off
  const char *name;  // "Metric", "Statute (customary)" or "Nautical"
};

// The three systems in display order: the enabled ones first, ranked 1, 2, 3
// without gaps, then the disabled ones (rank 0). At least one is enabled.
struct Units {
  void *owner;           // the application
  Persistent *settings;  // where the ranks are read from and saved to
  RankedUnit entry[3];
};

Units *makeUnits(void *app, Persistent *settings);
int saveUnits(Units *units);
void freeUnits(Units *units);
RankedUnit *getRankedUnit(RankedUnit *out, const Units *units, int position);
int toggleRankedUnit(Units *units, int position);

String *formatUnitsString(const Units *units, double metres, int kind);
String *formatMetricString(double metres, int kind);
String *formatStatuteString(double metres, int kind);
String *formatNauticalString(double metres, int kind);
