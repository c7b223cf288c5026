// The application's marks, beyond what AppBase.h declares: marks made by
// commands, the default Scale, the drawing of one mark, the hook that closes
// a dialog bound to a mark before the mark is freed, and the display
// settings as the mark drawing reads them.
#pragma once
#include <stdint.h>

#include "app/AppBase.h"

struct DrawContext;
struct Scale;

// Results of dropAppSprite.
enum {
  APP_DROP_OK = 0,
  APP_DROP_NULL = -1,
  APP_DROP_TYPE = -4,
  APP_DROP_NOT_LISTED = -5,  // not in this application's mark list (already dropped)
};
// The distance findAppSpriteNearest starts from, metres (8 Earth radii).
const double APP_NEAREST_START = 51025096.0;

// A mark the user makes (a command, the Go to box): as addAppSprite, with
// both change flags set, so that leaving or deleting asks before it is lost.
// The one call for every mark made in the program rather than read from a
// file; the start-up Scale alone is made without it (addAppDefaultScale).
Sprite *addAppSpriteUnsaved(AppBase *app, int type);
// The start-up Scale: the one the next new Scale replaces while it is
// unchanged (neither change flag set).
Scale *addAppDefaultScale(AppBase *app);
// 1 when the mark is in the application's mark list.
int isAppSpriteListed(AppBase *app, const Sprite *mark);
// dropAppSprite of a mark the caller has just met walking the mark list:
// one walk that drops many marks (a file's) need not look each one up again.
int dropAppSpriteListed(AppBase *app, Sprite *mark);
// The listed mark of this serial number (Sprite::serial), or NULL when it
// was dropped. A caller that lets other messages run (a question, a dialog)
// keeps the serial number, not the pointer: the memory of a mark dropped
// meanwhile may hold a new mark by then.
Sprite *findAppSprite(AppBase *app, uint32_t serial);

// Draws one mark by its type. A draw that fails is reported and counts as
// done (it drew nothing, or what it drew before failing), so that one bad
// mark never stops the redraw of the marks after it or of any view: 0, or 1
// for a type that is not drawn. The Background answers the maps' result.
int drawAppSprite(AppBase *app, Sprite *mark, const DrawContext *dc, MapView *view);

// Before a mark or a route point is freed: the dialog bound to it closes
// (the drop hook), the hit arrays drawn before are void, and it stops being
// the active mark or point. dropAppSprite and dropRouteWaypt call it.
void forgetAppSprite(AppBase *app, Sprite *mark);

// Called before a mark is freed, so that a dialog bound to it closes first
// (the dialogs register it; NULL for none).
typedef void (*AppSpriteDropHook)(AppBase *app, Sprite *mark);
void setAppSpriteDropHook(AppSpriteDropHook hook);

// The display settings the mark drawing reads; a NULL app or view gives the
// defaults (MarkStyle 0, MarkSize 8, MarkWidth 5, marks opacity 100, status
// opacity 80).
int getAppMarkStyle(const AppBase *app);
int getAppMarkSize(const AppBase *app);
int getAppMarkWidth(const AppBase *app);
Markers *getAppMarkers(const AppBase *app);
Units *getAppUnits(const AppBase *app);
TiledMap *getAppFallbackMapOf(AppBase *app);
int getMapViewMarksOpacity(const MapView *view);
int getMapViewStatusOpacity(const MapView *view);
// The view's map in slot 0 (base), 1 (overlay) or 2 (third), or NULL, and
// its opacity in per cent.
TiledMap *getMapViewSlotMap(const MapView *view, int slot);
int getMapViewSlotOpacity(const MapView *view, int slot);

// Saves the template's name as GPXTemplate and frees the GPX template.
void freeAppGPXTemplate(AppBase *app);
