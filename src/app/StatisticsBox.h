// The texts of the statistics ("details") box of a mark, made once when the
// box opens. Portable: the dialog (Boxes_win32.cpp) only puts them into its
// controls and copies a line to the clipboard when its button is clicked.
#pragma once
#include "geodesy/LatLon.h"

struct AppBase;
struct MapView;
struct Sprite;
struct String;
struct Waypt;

enum { STAT_LINES = 16 };
struct StatLine {
  int id;        // the text control
  String *text;  // owned
};
struct StatTexts {
  int count;
  StatLine lines[STAT_LINES];
};

// The template for a mark type, or NULL for a type without one.
const char *getStatTemplate(int type);
// The text control a copy button copies, or -1 when the id is no copy button.
int getStatCopyText(int button);
// "<position>" or "<position> at <time>": a point without time shows its
// position alone; the "T" of an ISO time becomes a blank.
String *formatStatPositionTime(AppBase *app, LatLon position, const String *time);
// One edge of a bounding box: a latitude (latitude 1) or a longitude in the
// user's format; in UTM, where an edge is no single number, in degrees.
String *formatStatEdge(AppBase *app, double value, int latitude);
// Fills the lines of the mark (press: where the menu was opened; mouse: the
// pointer now). 0, or -1 when a text could not be made (the lines made so
// far are kept). freeStatTexts frees them.
int fillStatTexts(AppBase *app, MapView *view, Sprite *mark, Waypt *point, LatLon press, LatLon mouse, StatTexts *out);
void freeStatTexts(StatTexts *texts);
// The text of a control id, or NULL.
const char *findStatText(const StatTexts *texts, int id);
