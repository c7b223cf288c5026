/*
 * Makes, draws and frees the map Background and the scale bar mark. The Background draws up to
 * three map slots of the view. A Scale owns a Properties that holds its offsets and target width.
 * drawScale works from the view's centre. It turns a target width into ground metres and rounds
 * that to a round distance in the app's first ranked unit. It then draws the bar on a scratch
 * Image, copies it to the canvas, and reuses the same Image for the legend's halo boxes.
 */
#include "marks/Scale.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "app/AppMarks.h"
#include "foundation/String.h"
#include "foundation/memory.h"
#include "foundation/numbers.h"
#include "foundation/switches.h"
#include "geodesy/GlobalPel.h"
#include "geodesy/Units.h"
#include "imaging/Canvas.h"
#include "imaging/DrawContext.h"
#include "imaging/Font.h"
#include "imaging/Image.h"
#include "maps/MapDraw.h"
#include "marks/Properties.h"
#include "marks/Waypt.h"

Background *makeBackground(AppBase *app)
{
  Background *b = (Background *)kqxmalloc(sizeof(Background));
  if (!b) {
    printf("Could not malloc for Background\n");
    return NULL;
  }
  // A Background owns no Properties, so freeBackground has only the record itself to free.
  memset(b, 0, sizeof *b);
  b->sprite.app = app;
  b->sprite.type = SPRITE_BACKGROUND;
  b->sprite.defaultColour = BACKGROUND_COLOUR;
  return b;
}

void freeBackground(Background *background)
{
  kqxfree(background);
}

int drawBackground(Background *background, const DrawContext *dc, MapView *view)
{
  // A view with no map in slot 0 is refused outright.
  if (!background || !dc || !dc->canvas || !view || !getMapViewSlotMap(view, 0)) return MARK_DRAW_BADARG;
  if (diagMsg) printf("Background draw ...\n");
  TiledMap *fallback = getAppFallbackMapOf(background->sprite.app);
  int rc = 0;
  // The base map leaves the cleared canvas where it has no tile; an overlay
  // or third map shows the fallback map there.
  for (int slot = 0; slot < 3; slot++) {
    TiledMap *map = getMapViewSlotMap(view, slot);
    if (!map) break;
    // The loop stops at the first empty slot, and only the last drawn slot's code is returned.
    rc = drawTiledMap(map, fallback, dc, slot == 0 ? 1 : 0, getMapViewSlotOpacity(view, slot));
  }
  return rc;
}

Scale *makeScale(AppBase *app)
{
  Scale *s = (Scale *)kqxmalloc(sizeof(Scale));
  if (!s) {
    printf("Could not malloc for Scale\n");
    return NULL;
  }
  memset(s, 0, sizeof *s);
  s->sprite.app = app;
  s->sprite.type = SPRITE_SCALE;
  s->sprite.defaultColour = SCALE_COLOUR;
  s->properties = makeProperties(&s->sprite);
  if (!s->properties) {
    printf("Could not malloc for Scale\n");
    kqxfree(s);
    return NULL;
  }
  // The target starts at SCALE_TARGET_DEFAULT, that is 15 per cent of the view width.
  s->properties->routeItem = 1;
  s->properties->isScale = 1;
  s->properties->target = SCALE_TARGET_DEFAULT;
  return s;
}

void freeScale(Scale *scale)
{
  if (!scale) return;
  freeProperties(scale->properties);
  kqxfree(scale);
}

Scale *castScale(Sprite *sprite)
{
  checkSpriteType(sprite, "castScale", SPRITE_SCALE, SPRITE_SCALE, 0);
  return (Scale *)sprite;
}

String *getScaleName(const Scale *scale)
{
  return scale && scale->properties ? scale->properties->name : NULL;
}

void moveScale(Scale *scale, int32_t dx, int32_t dy)
{
  if (!scale) return;
  Properties *p = scale->properties;
  // The anchor and the drag delta are added in 64 bits and then clamped, so an anchor of
  // 2147483640 plus a dx of 20 gives INT32_MAX instead of wrapping to a negative value.
  int64_t x = (int64_t)scale->dragAnchorX + dx, y = (int64_t)scale->dragAnchorY + dy;
  int32_t nx = (int32_t)(x > INT32_MAX ? INT32_MAX : x < INT32_MIN ? INT32_MIN : x);
  int32_t ny = (int32_t)(y > INT32_MAX ? INT32_MAX : y < INT32_MIN ? INT32_MIN : y);
  // A drag that ends where the bar already is sets no change flags.
  if (nx == p->offsetX && ny == p->offsetY) return;
  p->offsetX = nx;
  p->offsetY = ny;
  setPropertiesChanged(p);
}

int isScalePositionZero(const Scale *scale)
{
  return scale && scale->properties->offsetX == 0 && scale->properties->offsetY == 0;
}

void zeroScalePosition(Scale *scale)
{
  if (!scale || isScalePositionZero(scale)) return;
  scale->properties->offsetX = scale->properties->offsetY = 0;
  setPropertiesChanged(scale->properties);
}

int32_t getScaleBarPels(int32_t targetPels, double groundMetres, int unit, double *value)
{
  double m = groundMetres, v;
  switch (unit) {
    // Each branch rounds the distance in its own unit and converts it back, so v is always in
    // metres. Statute rounds in yards up to 1000 yards and in miles beyond that.
    case UNIT_METRIC:
      v = nicenumber(m);
      break;
    case UNIT_STATUTE:
      if (m * 1.0936133 <= 1000)
        v = nicenumber(m * 1.0936133) / 1.0936133;
      else
        v = nicenumber(m * 0.0006213711922) / 0.0006213711922;
      break;
    case UNIT_NAUTICAL:
      v = nicenumber(m * 0.000539956803) / 0.000539956803;
      break;
    default:
      printf("Scale unexpected unit: %d\n", unit);
      v = m;
  }
  if (value) *value = v;
  // The caller still gets v here, even when the pel count cannot be scaled.
  if (!(m > 0) || !(v > 0) || isinf(m)) return targetPels;
  // The bar shrinks in step with the rounding. For example, targetPels 147, m 1250 and v 1000 give
  // floor(117.6 + 0.5) = 118.
  double b = floor(targetPels * v / m + 0.5);
  return (int32_t)(b > 1e9 ? 1e9 : b);
}

void getScaleDrawOffsets(const Scale *scale, int32_t width, int32_t height, int32_t *x, int32_t *y)
{
  int32_t ox = scale->properties->offsetX, oy = scale->properties->offsetY;
  // An offset beyond the canvas size falls back to 0. Any offset below SCALE_MIN_OFFSET, negative
  // ones included, is then raised to it.
  if (width < ox || height < oy) ox = oy = 0;
  if (ox < SCALE_MIN_OFFSET) ox = SCALE_MIN_OFFSET;
  if (oy < SCALE_MIN_OFFSET) oy = SCALE_MIN_OFFSET;
  *x = ox;
  *y = oy;
}

static String *formatLegend(int unit, double metres)
{
  switch (unit) {
    case UNIT_STATUTE: return formatStatuteString(metres, QUANTITY_DISTANCE);
    case UNIT_NAUTICAL: return formatNauticalString(metres, QUANTITY_DISTANCE);
    default: return formatMetricString(metres, QUANTITY_DISTANCE);
  }
}

// One white halo box, drawn alone on the cleared bar image and blended at
// the status opacity.
static void drawHaloBox(Canvas *canvas, Image *im, int32_t ox, int32_t oy, int32_t x, int32_t y, int32_t w, int32_t h,
                        int opacity)
{
  fillImage(im, 0xFF000000u);
  fillImageRect(im, x, y, w, h, 0x00FFFFFF);
  drawCanIm(canvas, im, ox, oy, opacity, NULL);
}

int drawScale(Scale *scale, const DrawContext *dc, MapView *view)
{
  if (!scale || !dc || !dc->canvas) return MARK_DRAW_BADARG;
  if (dc->zoom <= SCALE_MIN_ZOOM) return 0;
  Canvas *canvas = dc->canvas;
  AppBase *app = scale->sprite.app;
  const Properties *p = scale->properties;
  uint32_t c = getSpriteColour(&scale->sprite, p->colour), d = getDarkerColour(c);
  uint32_t rim = &scale->sprite == getAppSpriteActive(app) ? d : getLighterColour(d);
  uint32_t legend = getDarkerColour(d) & 0xFFFFFF;
  Font *font = makeFont(NULL, "Verdana", 10, FONT_BOLD | FONT_UPRIGHT);
  if (!font) return MARK_DRAW_NOMEM;
  int a = getFontMetric(font, canvas, FONT_ASCENT), de = getFontMetric(font, canvas, FONT_DESCENT);
  if (a < 0) a = 0;
  if (de < 0) de = 0;
  int32_t tw = 0, th = 0;
  getFontTextSize(font, canvas, "99999 MM", &tw, &th);
  // The target is bounded as the dialog bounds it, whatever a file held.
  int64_t target = ((int64_t)canvas->width * getPropertiesTarget(p) + 50) / 100;
  // The length is at least the width of the widest legend plus 12. For example, a target of 150
  // with tw 80 gives L = 147.
  int32_t L = (int32_t)((target > tw + 12 ? target : tw + 12) - 3);
  LatLon centre;
  GXYToLatLon(&centre, (int)((int64_t)dc->left + canvas->width / 2), (int)((int64_t)dc->bottom + canvas->height / 2),
              dc->zoom);
  double m = getPelGroundWidth(centre, dc->zoom) * L;
  RankedUnit ranked = {UNIT_METRIC, 1, "Metric"};
  const Units *units = getAppUnits(app);
  if (units) getRankedUnit(&ranked, units, 1);
  double v = m;
  int32_t B = getScaleBarPels(L, m, ranked.unit, &v);
  int32_t ox, oy;
  getScaleDrawOffsets(scale, canvas->width, canvas->height, &ox, &oy);
  int rc = 0;
  // The image is 11 pels of margin on each side of the B-pel line, plus one. Its height fits the
  // ticks, the text and the halo.
  Image *bar = makeImage(NULL, &rc, 1, (uint32_t)B + 23, (uint32_t)(a + de + 24));
  String *text = bar ? formatLegend(ranked.unit, v) : NULL;
  if (!bar || !text) {
    freeImage(bar);
    freeFont(font);
    return MARK_DRAW_NOMEM;
  }
  fillImage(bar, 0xFF000000u);
  int32_t tickTop = de + a / 2 + 12;
  drawImageThickLine(bar, 11, 11, B + 11, 11, 3, c, rim);
  drawImageThickLine(bar, 11, 11, 11, tickTop, 3, c, rim);
  drawImageThickLine(bar, B + 11, 11, B + 11, tickTop, 3, c, rim);
  // The bar must reach the canvas before drawHaloBox refills this same Image.
  drawCanIm(canvas, bar, ox, oy, 100, scale);
  int32_t tw2 = 0, th2 = 0;
  getFontTextSize(font, canvas, text->text, &tw2, &th2);
  // The legend's right end lands at B + 7, inside the right tick at B + 11.
  int32_t j = B - tw2 - 3;
  int halo = getMapViewStatusOpacity(view) / 3;
  // Three boxes, each 1 pel smaller on every side, overlap at a third of the status opacity. The
  // halo is therefore densest behind the text and fades at its rim.
  drawHaloBox(canvas, bar, ox, oy, j + 8, 14, tw2 + 4, th2, halo);
  drawHaloBox(canvas, bar, ox, oy, j + 9, 15, tw2 + 2, th2 - 2, halo);
  drawHaloBox(canvas, bar, ox, oy, j + 10, 16, tw2, th2 - 4, halo);
  rc = drawFontText(font, canvas, ox + j + 10, oy + de + 14, text->text, legend);
  if (rc < 0) printf("Scale legend drawn rc=%d\n", rc);
  freeString(text);
  freeImage(bar);
  freeFont(font);
  // A failed legend draw is only printed, and the scale still reports 0.
  return 0;
}
