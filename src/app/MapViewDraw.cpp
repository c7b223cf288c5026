// Drawing one view into its window's canvas (maps and marks, then the status
// box, the credit boxes and the zoom box) and choosing the cursor from the
// mark under the mouse after a draw.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "app/AppBase.h"
#include "app/MapView.h"
#include "foundation/String.h"
#include "foundation/SysOrg.h"
#include "foundation/clocks.h"
#include "foundation/memory.h"
#include "foundation/switches.h"
#include "foundation/texts.h"
#include "geodesy/GlobalPel.h"
#include "geodesy/Units.h"
#include "imaging/Canvas.h"
#include "imaging/Font.h"
#include "imaging/Image.h"
#include "imaging/Window.h"
#include "maps/Elevations.h"
#include "maps/MapDraw.h"
#include "maps/Region.h"
#include "maps/TiledMap.h"
#include "marks/Area.h"
#include "marks/Sprite.h"
#include "marks/Waypt.h"
#include "app/AppMarks.h"

namespace {

// drawMapView sizes its status array by this and passes it as the limit to getMapViewStatusLines.
const int MAX_STATUS_LINES = 16;
const uint32_t WHITE = 0xFFFFFF;
const uint32_t BLACK = 0x000000;
const uint32_t TEST_BOX = 0xF3DCBB;

// A font paired with the canvas it measures and draws on. The metrics are fetched once per draw,
// so every box in that draw uses the same line height; callers fill in line after building the
// struct.
struct TextFont {
  Font *font;
  Canvas *canvas;
  int ascent, descent, line;  // line = ascent + descent
};

// A box of one colour blended onto the canvas; the image made is never
// larger than the part of the box that falls on the canvas.
void drawBox(Canvas *canvas, MapViewBox box, uint32_t colour, int opacity)
{
  // clipMapViewBox leaves a box that lies wholly off the canvas with zero width or height, so such
  // a box makes no image and draws nothing.
  if (box.width <= 0 || box.height <= 0) return;
  int rc;
  Image *image = makeImage(NULL, &rc, 1, (uint32_t)box.width, (uint32_t)box.height);
  if (!image) return;
  fillImage(image, colour);
  // The image lasts only for this blend: it is drawn with its corner at the box's corner, then
  // freed.
  drawCanIm(canvas, image, box.x, box.y, opacity, NULL);
  freeImage(image);
}

// Width in pels of the text in this font. It is 0 when measuring fails (a nonzero return), so a
// failed text still gets a 10-pel box.
int textWidth(TextFont *tf, const char *text)
{
  int32_t w = 0, h = 0;
  if (getFontTextSize(tf->font, tf->canvas, text, &w, &h)) return 0;
  return w;
}

// One box of a corner stack: text width w, at y from the bottom right.
void drawCornerBox(MapView *view, TextFont *tf, const char *text, int y, uint32_t colour, int opacity, int height,
                   int textLift)
{
  Canvas *canvas = tf->canvas;
  int w = textWidth(tf, text);
  // The box is right-aligned with 5 pels of margin on each side of the text. For example, on an
  // 800-wide canvas a 100-pel text gives a box at x 690 of width 110, and the text starts at x
  // 695.
  MapViewBox box = clipMapViewBox(canvas->width, canvas->height, canvas->width - w - 10, y, w + 10, height);
  drawBox(canvas, box, colour, opacity);
  // The text is raised by its descent plus textLift above the box's y, so descenders stay inside
  // the box.
  drawFontText(tf->font, canvas, canvas->width - w - 5, y + tf->descent + textLift, text, BLACK);
}

// A 23x23 image gets two 3-pel lines from pel 1 to pel 21 that cross at pel 11. The offset of -11
// puts that crossing on the canvas centre, and the image is blended at opacity 80.
void drawTestCross(Canvas *canvas)
{
  int rc;
  Image *cross = makeImage(NULL, &rc, 1, 23, 23);
  if (!cross) return;
  fillImage(cross, 0xFF000000);  // clear
  drawImageThickLine(cross, 1, 11, 21, 11, 3, 0xFF0000, 0x800000);
  drawImageThickLine(cross, 11, 1, 11, 21, 3, 0xFF0000, 0x800000);
  drawCanIm(canvas, cross, canvas->width / 2 - 11, canvas->height / 2 - 11, 80, NULL);
  freeImage(cross);
}

// Four diagnostic lines stacked at the top right. counters[1..3] hold the map's readings from
// before the draw, so the cache figures shown count this draw only.
void drawTestBoxes(MapView *view, TextFont *tf, int counters[4])
{
  TiledMap *map = view->maps[0];
  char lines[4][160];
  // Allocated bytes shown in MB (1048576 bytes each).
  double mb = (double)kqxmalloced() / 1048576.0;
  // renderTime is 0 until a draw has been timed, and this test keeps the fps figure from dividing
  // by zero. For example, 0.05 s shows fps=20.0.
  if (view->renderTime > 0)
    snprintf(lines[0], sizeof lines[0], "Memory alloc %0.1fMB; render=%0.3fs (max=%0.2fs); fps=%0.1f", mb,
             view->renderTime, view->renderTimeMax, 1.0 / view->renderTime);
  else
    snprintf(lines[0], sizeof lines[0], "Memory alloc %0.1fMB", mb);
  snprintf(lines[1], sizeof lines[1], "File cache %d (access hits=%d read=%d warn=%d)", getTiledMapValue(map, 0),
           getTiledMapValue(map, 1) - counters[1], getTiledMapValue(map, 2) - counters[2],
           getTiledMapValue(map, 3) - counters[3]);
  Mouse *mouse = view->window->mouse;
  int canvasW = tf->canvas->width, canvasH = tf->canvas->height;
  // Mouse pel to global pel: the canvas centre maps to the view centre, so a mouse at x 400 on an
  // 800-wide canvas gives gx = centreX. With no mouse, pel (0,0) is used.
  int gx = (mouse ? mouse->x : 0) + view->centreX - canvasW / 2;
  int gy = (mouse ? mouse->y : 0) + view->centreY - canvasH / 2;
  int tx = GXToTX(gx, view->zoom), ty = GYToTY(gy, view->zoom);
  snprintf(lines[2], sizeof lines[2], "Zoom %d OBM8 %d,%d Tile %d,%d", view->zoom, tx / 8, ty / 8, tx, ty);
  snprintf(lines[3], sizeof lines[3], "Opacities 0=%d 1=%d 2=%d Mk=%d St=%d", (int)view->opacityMap[0],
           (int)view->opacityMap[1], (int)view->opacityMap[2], view->opacityMarks, view->opacityStatus);
  for (int k = 0; k < 4; k++) {
    // The last box is one pel taller than the others.
    int height = tf->line + (k == 3 ? 2 : 1);
    int y = canvasH - k * (tf->line + 1) - height;
    drawCornerBox(view, tf, lines[k], y, TEST_BOX, view->opacityStatus, height, 2);
  }
}

}  // namespace

// Trims a box to the canvas. A part left of or below 0 is cut off by shortening the box, and a
// part past the far side is cut back. For example, on an 800-wide canvas, x -20 with width 100
// becomes x 0 with width 80, and x 750 with width 100 becomes width 50.
MapViewBox clipMapViewBox(int canvasWidth, int canvasHeight, int x, int y, int width, int height)
{
  MapViewBox box = {x, y, width, height};
  if (box.x < 0) {
    box.width += box.x;
    box.x = 0;
  }
  if (box.y < 0) {
    box.height += box.y;
    box.y = 0;
  }
  if (box.x + box.width > canvasWidth) box.width = canvasWidth - box.x;
  if (box.y + box.height > canvasHeight) box.height = canvasHeight - box.y;
  // A negative size here means the box lies wholly off the canvas.
  if (box.width < 0) box.width = 0;
  if (box.height < 0) box.height = 0;
  return box;
}

MapViewBox getMapViewStatusBox(int canvasWidth, int canvasHeight, int widest, int lines, int line)
{
  int height = lines * (line + 1) + 1;
  return clipMapViewBox(canvasWidth, canvasHeight, 0, canvasHeight - height + 1, widest + 10, height);
}

// left and bottom are the global pels of canvas pel (0,0) at the view's zoom. Without a canvas
// they equal the centre, and a null view gives all zeros.
DrawContext getMapViewDrawContext(MapView *view)
{
  DrawContext dc = {NULL, 0, 0, 0};
  if (!view) return dc;
  dc.canvas = view->window ? view->window->canvas : NULL;
  int w = dc.canvas ? dc.canvas->width : 0, h = dc.canvas ? dc.canvas->height : 0;
  dc.left = view->centreX - w / 2;
  dc.bottom = view->centreY - h / 2;
  dc.zoom = view->zoom;
  return dc;
}

int drawAppSprites(AppBase *app, const DrawContext *dc, MapView *view)
{
  if (!app || !dc || !view) return 0;
  // The Background draws the maps; nothing is drawn over a failed map draw.
  int rc = drawAppSprite(app, getAppBackground(app), dc, view);
  if (rc) return rc;
  // Layers: pictures, then areas, scales and tracks, then routes, then
  // waypoints on top; the active mark is last in the list, so last in its layer.
  for (Sprite *s = app->markFirst; s && rc >= 0; s = s->next)
    if (s->type == SPRITE_IMAGE) rc = drawAppSprite(app, s, dc, view);
  // Each layer loop stops at the first negative result. Positive results do not stop drawing, and
  // the last one is carried on.
  if (rc < 0) return rc;
  for (Sprite *s = app->markFirst; s && rc >= 0; s = s->next) {
    switch (s->type) {
    case SPRITE_AREA:
    case SPRITE_SCALE:
    case SPRITE_TRACK: rc = drawAppSprite(app, s, dc, view); break;
    case SPRITE_BACKGROUND:
    case SPRITE_IMAGE:
    case SPRITE_ROUTE:
    case SPRITE_WAYPOINT: break;
    // An unknown type fails the whole draw with -4, before any route or waypoint is drawn.
    default:
      printf("AppBase unknown sprite type %d for draw\n", s->type);
      rc = -4;
      break;
    }
  }
  if (rc < 0) return rc;
  for (Sprite *s = app->markFirst; s && rc >= 0; s = s->next)
    if (s->type == SPRITE_ROUTE) rc = drawAppSprite(app, s, dc, view);
  if (rc < 0) return rc;
  for (Sprite *s = app->markFirst; s; s = s->next)
    if (s->type == SPRITE_WAYPOINT) {
      rc = drawAppSprite(app, s, dc, view);
      if (rc < 0) {
        printf("drawAppSprites: drawWaypt rc=%d\n", rc);
        return rc;
      }
    }
  // The result of the last sprite drawn, which is the background's result when there are no marks.
  return rc;
}

// Zooms outside the map's range show the distance from the nearest end. For a map of 2..18, zoom
// 20 gives "Zoom 18+2" and zoom 0 gives "Zoom 2-2"; a zoom in range that has no tiles of its own
// is shown as "Zoom @n".
void formatMapViewZoom(char *out, int size, TiledMap *map, int zoom)
{
  int hi = getTiledMapMaxZoom(map), lo = getTiledMapMinZoom(map);
  if (zoom > hi)
    snprintf(out, size, "Zoom %d+%d", hi, zoom - hi);
  else if (zoom < lo)
    snprintf(out, size, "Zoom %d-%d", lo, lo - zoom);
  else if (hasTiledMapZoom(map, zoom))
    snprintf(out, size, "Zoom %d", zoom);
  else
    snprintf(out, size, "Zoom @%d", zoom);
}

// Entries of lines are replaced in place, so the caller frees what the array holds afterwards. A
// null entry adds no width and no text but still takes its row.
int drawMapViewStatusBox(MapView *view, Font *font, String **lines, int n)
{
  Canvas *canvas = view && view->window ? view->window->canvas : NULL;
  if (!canvas || !font || n <= 0) return 0;
  TextFont tf = {font, canvas, getFontMetric(font, canvas, FONT_ASCENT), getFontMetric(font, canvas, FONT_DESCENT), 0};
  tf.line = tf.ascent + tf.descent;
  int widest = 0;
  for (int i = 0; i < n; i++) {
    // The line is replaced by its copy with en dashes (none without memory).
    lines[i] = endashes(lines[i]);
    int w = lines[i] ? textWidth(&tf, lines[i]->text) : 0;
    if (w > widest) widest = w;
  }
  MapViewBox box = getMapViewStatusBox(canvas->width, canvas->height, widest, n, tf.line);
  drawBox(canvas, box, WHITE, view->opacityStatus);
  // The first baseline is one ascent below the top (+1), and each following line is line+1 lower,
  // matching the box's rows.
  int baseline = canvas->height - tf.ascent + 1;
  for (int i = 0; i < n; i++, baseline -= tf.line + 1) {
    if (!lines[i]) continue;
    int rc = drawFontText(font, canvas, 7, baseline, lines[i]->text, BLACK);
    // A return of 1 is not reported; any other nonzero return is printed and drawing goes on.
    if (rc && rc != 1) printf("Status text draw rc=%d\n", rc);
  }
  return 0;
}

int drawMapViewCornerBoxes(MapView *view, Font *font)
{
  Canvas *canvas = view && view->window ? view->window->canvas : NULL;
  if (!canvas || !font) return 0;
  AppBase *app = view->app;
  TextFont tf = {font, canvas, getFontMetric(font, canvas, FONT_ASCENT), getFontMetric(font, canvas, FONT_DESCENT), 0};
  tf.line = tf.ascent + tf.descent;
  // The corner boxes are 81% of the status opacity, rounded down: 200 gives 162.
  int opacity = view->opacityStatus * 81 / 100;
  int y = 0;
  char text[251];
  if (app->flags[APP_SHOW_COPYRIGHT])
    for (int slot = 0; slot < MAPVIEW_SLOTS; slot++) {
      if (!view->maps[slot]) continue;
      snprintf(text, sizeof text, "%s", getTiledMapCopyright(view->maps[slot]));
      if (!text[0]) continue;
      drawCornerBox(view, &tf, text, y, WHITE, opacity, tf.line + 1, 1);
      y += tf.line + 1;
    }
  if (app->flags[APP_SHOW_ZOOM] && view->maps[0]) {
    formatMapViewZoom(text, sizeof text, view->maps[0], view->zoom);
    drawCornerBox(view, &tf, text, y, WHITE, opacity, tf.line + 1, 1);
    y += tf.line + 1;
  }
  return y;
}

// Returns -2 without a canvas, -3 without a font, and a negative sprite result when drawing fails;
// otherwise 0. Maps and marks are drawn first, then the boxes, then the window is invalidated.
int drawMapView(MapView *view)
{
  Canvas *canvas = view && view->window ? view->window->canvas : NULL;
  if (!canvas) return -2;
  AppBase *app = view->app;
  // Records the app's hit generation at draw time, so getMapViewHit refuses hits once marks have
  // changed.
  view->hitGeneration = app ? app->hitGeneration : 0;
  // With no base map the canvas is plain white, with no marks and no boxes.
  if (!view->maps[0]) {
    fillCanvas(canvas, WHITE);
    return 0;
  }
  // The maps cover most pels: each row is whitened just before they land there.
  deferCanvasFill(canvas, WHITE);
  // Sets the current position again at the current zoom. A nonzero result is only reported, and
  // only in test mode.
  int rc = setMapViewLatLon(view, LatLon{view->lat, view->lon}, view->zoom);
  if (rc && testMode) printf("drawMapView view forced change rc=%d\n", rc);
  // Cache readings taken before the draw, for the differences shown in drawTestBoxes.
  int counters[4] = {0, getTiledMapValue(view->maps[0], 1), getTiledMapValue(view->maps[0], 2),
                     getTiledMapValue(view->maps[0], 3)};
  double start = perfseconds();
  DrawContext dc = getMapViewDrawContext(view);
  rc = drawAppSprites(app, &dc, view);
  // The deferred fill is finished before any return, a failed draw included.
  finishCanvasFill(canvas);
  if (rc < 0) return rc;
  // Only map and mark drawing is timed. A failed draw leaves the earlier times as they were.
  view->renderTime = perfseconds() - start;
  if (view->renderTime > view->renderTimeMax) view->renderTimeMax = view->renderTime;
  if (testMode) drawTestCross(canvas);
  // Only maps and marks are shown, but the window is still invalidated so they appear.
  if (app->flags[APP_SHOW_NONE]) {
    invalidateWindow(view->window);
    return 0;
  }
  Font *font = makeFont(view, "Verdana", 10, FONT_UPRIGHT);
  if (!font) return -3;
  String *lines[MAX_STATUS_LINES];
  // At most MAX_STATUS_LINES lines come back.
  int n = getMapViewStatusLines(view, lines, MAX_STATUS_LINES);
  drawMapViewStatusBox(view, font, lines, n);
  // Freed only after drawMapViewStatusBox, which may have replaced the entries.
  for (int i = 0; i < n; i++) freeString(lines[i]);
  drawMapViewCornerBoxes(view, font);
  if (testMode) {
    TextFont tf = {font, canvas, getFontMetric(font, canvas, FONT_ASCENT), getFontMetric(font, canvas, FONT_DESCENT),
                   0};
    tf.line = tf.ascent + tf.descent;
    drawTestBoxes(view, &tf, counters);
  }
  freeFont(font);
  invalidateWindow(view->window);
  return 0;
}

// Bits are 1 north, 2 east, 4 south and 8 west. When a small area puts both opposite edges in
// reach, south beats north and west beats east. For example, with tolerance 6, a point 3 pels from
// west and 2 from south gives 12.
int getMapViewEdgeMask(int x, int y, int north, int east, int south, int west, int tolerance)
{
  int mask = 0;
  if (abs(y - south) <= tolerance)
    mask = 4;
  else if (abs(y - north) <= tolerance)
    mask = 1;
  if (abs(x - west) <= tolerance)
    mask += 8;
  else if (abs(x - east) <= tolerance)
    mask += 2;
  return mask;
}

// A single edge gives NS or WE. 3 (N+E) and 12 (S+W) give NESW, 6 (E+S) and 9 (N+W) give NWSE, and
// anything else gives 0.
int getMapViewCursorForMask(int mask)
{
  switch (mask) {
  case 1:
  case 4: return MAPVIEW_CURSOR_SIZENS;
  case 2:
  case 8: return MAPVIEW_CURSOR_SIZEWE;
  case 3:
  case 12: return MAPVIEW_CURSOR_SIZENESW;
  case 6:
  case 9: return MAPVIEW_CURSOR_SIZENWSE;
  default: return 0;
  }
}

void *getMapViewHit(MapView *view, int x, int y)
{
  Canvas *canvas = view && view->window ? view->window->canvas : NULL;
  if (!canvas || !canvas->hits || !view->app) return NULL;
  // A mark dropped since this canvas was drawn may still own pels here.
  if (view->hitGeneration != view->app->hitGeneration) return NULL;
  // The pel is clamped to the canvas, so a pointer outside reads the nearest edge pel.
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  if (x > canvas->width - 1) x = canvas->width - 1;
  if (y > canvas->height - 1) y = canvas->height - 1;
  int32_t hx = x, hy = y;
  return getCanvasHit(canvas, &hx, &hy);
}

namespace {

// The cursor over a draggable area: the edge under the pointer sizes it,
// elsewhere the whole area moves. Returns 0 when the area has no bounds.
int getAreaCursor(MapView *view, Area *area, int x, int y)
{
  Canvas *canvas = view->window->canvas;
  Region *r = getAreaRegion(area, view->zoom);
  if (!r) return 0;
  // Global pels to canvas pels: add half the canvas and subtract the view centre.
  int north = r->N + canvas->height / 2 - view->centreY;
  // The south edge is lowered by the caption height, so the caption counts as part of the area.
  int south = r->S + canvas->height / 2 - view->centreY - area->captionHeight;
  int east = r->E + canvas->width / 2 - view->centreX;
  int west = r->W + canvas->width / 2 - view->centreX;
  freeRegion(r);
  int width = view->app->MarkWidth;
  // Half the mark width rounded up, but at least 6 pels: width 15 gives 8, and width 4 gives 6.
  int tolerance = (width + 1) / 2 > 6 ? (width + 1) / 2 : 6;
  int mask = getMapViewEdgeMask(x, y, north, east, south, west, tolerance);
  if (!mask) {
    // dragEdges is kept on the area for the drag that follows the press.
    area->dragEdges = AREA_WHOLE;
    return MAPVIEW_CURSOR_SIZEALL;
  }
  area->dragEdges = mask;
  if (diagMsg) printf("Area hit: %d\n", mask);
  int cursor = getMapViewCursorForMask(mask);
  return cursor ? cursor : -1;
}

int getBackgroundCursor(MapView *view)
{
  return view->app->flags[APP_CROSS_HAIR] && getWindowCrosshair(view->window) ? MAPVIEW_CURSOR_CROSSHAIR
                                                                              : MAPVIEW_CURSOR_ARROW;
}

}  // namespace

// While dragging, the cursor is the hand. Otherwise, only while the mouse is tracked, it hit-tests
// the pointer, makes the hit mark and point active, records the grab offset and picks the cursor.
void updateMapViewCursor(MapView *view)
{
  Mouse *mouse = view && view->window ? view->window->mouse : NULL;
  if (!mouse || !view->window->canvas) return;
  if (view->dragging) {
    setMapViewCursor(view, MAPVIEW_CURSOR_HAND);
    return;
  }
  if (!mouse->tracking) return;
  AppBase *app = view->app;
  Sprite *hit = (Sprite *)getMapViewHit(view, mouse->x, mouse->y);
  // Nothing under the pointer, or a hit map from before the marks changed, means the background.
  if (!hit) hit = getAppBackground(app);
  if (!hit) {
    printf("Background sprite not found\n");
    return;
  }
  // Only a waypoint hit sets grab offsets; all others start from 0.
  mouse->grabX = mouse->grabY = 0;
  Waypt *point = NULL;
  if (hit->type == SPRITE_WAYPOINT) {
    point = (Waypt *)hit;
    LatLon p;
    int gx, gy;
    LatLonToGXY(*getWayptLatLon(&p, point), view->zoom, &gx, &gy);
    DrawContext dc = getMapViewDrawContext(view);
    // The grab is the pointer minus the point's canvas pel, so a drag keeps the same offset
    // between them. For example, a point drawn at x 300 with the mouse at 305 gives grabX 5.
    mouse->grabX = mouse->x - (gx - dc.left);
    mouse->grabY = mouse->y - (gy - dc.bottom);
    // A waypoint that belongs to a mark is replaced by its top sprite for the cursor choice, while
    // point keeps the waypoint.
    hit = getSpriteTop(hit);
  }
  setAppSpriteActive(app, hit, point);
  int cursor = 0;
  switch (hit->type) {
  case SPRITE_AREA:
  case SPRITE_IMAGE:
    cursor = isSpriteDraggable(hit) ? getAreaCursor(view, castArea(hit), mouse->x, mouse->y) : MAPVIEW_CURSOR_CROSS;
    if (cursor < 0) cursor = getBackgroundCursor(view);
    break;
  case SPRITE_BACKGROUND: cursor = getBackgroundCursor(view); break;
  case SPRITE_ROUTE: cursor = isSpriteDraggable(hit) && point ? MAPVIEW_CURSOR_SIZEALL : MAPVIEW_CURSOR_CROSS; break;
  case SPRITE_TRACK: cursor = MAPVIEW_CURSOR_CROSS; break;
  case SPRITE_WAYPOINT: cursor = isSpriteDraggable(hit) ? MAPVIEW_CURSOR_SIZEALL : MAPVIEW_CURSOR_CROSS; break;
  case SPRITE_SCALE: cursor = MAPVIEW_CURSOR_SIZEALL; break;
  default: printf("updateMapViewCursor: bad sprite type hit: %d\n", hit->type); break;
  }
  // A cursor of 0 (an area without a region, or a bad type) leaves the current cursor unchanged.
  if (cursor > 0) setMapViewCursor(view, cursor);
}
