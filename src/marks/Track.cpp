/*
 * Builds a track as a Track holding a singly linked list of TrackSegs, each with a singly linked
 * list of Waypt points whose sprite parent is the segment. Points are appended at the tail.
 * Trimming only sets removed flags, so statistics and drawing walk each segment's present run:
 * from firstPresent up to the first removed point after it. Adding a point through addTrackWaypt
 * or trimming clears statsValid, and getTrackStat and getTrackWaypt rebuild the statistics lazily
 * through buildtrackstats. drawTrack draws legs and end dots into a MarkLayer taken from the app
 * while recording the box it touched, then blends that box onto the canvas with putMarkLayer.
 */
#include "marks/Track.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "app/AppMarks.h"
#include "foundation/memory.h"
#include "foundation/switches.h"
#include "geodesy/GlobalPel.h"
#include "geodesy/GreatCircle.h"
#include "imaging/Canvas.h"
#include "imaging/DrawContext.h"
#include "imaging/Image.h"
#include "marks/Properties.h"
#include "marks/Waypt.h"

Track *makeTrack(AppBase *app)
{
  Track *t = (Track *)kqxmalloc(sizeof(Track));
  if (!t) {
    printf("Could not malloc for Track\n");
    return NULL;
  }
  memset(t, 0, sizeof *t);
  t->sprite.app = app;
  t->sprite.type = SPRITE_TRACK;
  t->sprite.defaultColour = TRACK_COLOUR;
  // On failure the half-made record is freed, so callers see only NULL.
  t->properties = makeProperties(&t->sprite);
  if (!t->properties) {
    printf("Could not malloc for Track\n");
    kqxfree(t);
    return NULL;
  }
  return t;
}

TrackSeg *makeTrackSeg(AppBase *app, Track *track)
{
  TrackSeg *s = (TrackSeg *)kqxmalloc(sizeof(TrackSeg));
  if (!s) {
    printf("Could not malloc for TrackSeg\n");
    return NULL;
  }
  memset(s, 0, sizeof *s);
  s->sprite.app = app;
  s->sprite.type = SPRITE_TRACKSEG;
  s->sprite.defaultColour = TRACKSEG_COLOUR;
  // track is dereferenced here, so it must not be NULL; addTrackSeg checks it.
  s->sprite.parent = &track->sprite;
  return s;
}

TrackSeg *addTrackSeg(Track *track)
{
  if (!track) return NULL;
  TrackSeg *s = makeTrackSeg(track->sprite.app, track);
  if (!s) return NULL;
  if (track->lastSeg)
    track->lastSeg->next = s;
  else
    track->firstSeg = s;
  track->lastSeg = s;
  return s;
}

Waypt *addTrackSegWaypt(TrackSeg *segment, LatLon p)
{
  if (!segment) return NULL;
  // The point's parent is the segment, whose parent is the track; ownsPoint relies on this chain.
  Waypt *w = makeWaypt(segment->sprite.app, &segment->sprite);
  if (!w) return NULL;
  setWayptLatLon(w, p);
  if (segment->lastPoint)
    segment->lastPoint->next = w;
  else
    segment->firstPoint = w;
  segment->lastPoint = w;
  return w;
}

Waypt *addTrackWaypt(Track *track, TrackSeg *segment, LatLon p)
{
  if (!track) return NULL;
  // The count is raised and the statistics dropped only when a point was really made.
  Waypt *w = addTrackSegWaypt(segment, p);
  if (!w) return NULL;
  track->pointCount++;
  track->statsValid = 0;
  return w;
}

void freeTrackSeg(TrackSeg *segment)
{
  if (!segment) return;
  freeWaypts(segment->firstPoint);
  kqxfree(segment);
}

void freeTrackSegs(TrackSeg *first)
{
  while (first) {
    // Read before the segment is freed.
    TrackSeg *next = first->next;
    freeTrackSeg(first);
    first = next;
  }
}

void freeTrack(Track *track)
{
  if (!track) return;
  freeProperties(track->properties);
  freeTrackSegs(track->firstSeg);
  kqxfree(track);
}

Track *castTrack(Sprite *sprite)
{
  // quietNull is 0, so in test mode a NULL is reported too; the cast happens either way.
  checkSpriteType(sprite, "castTrack", SPRITE_TRACK, SPRITE_TRACK, 0);
  return (Track *)sprite;
}

String *getTrackName(const Track *track)
{
  return track && track->properties ? track->properties->name : NULL;
}

// The first present point of a segment; trimming removes only a prefix or a
// suffix, so the present points after it form one run up to the next removed
// point.
static Waypt *firstPresent(const TrackSeg *s)
{
  Waypt *w = s->firstPoint;
  while (w && w->removed) w = w->next;
  return w;
}

static bool hasTime(const Waypt *w)
{
  // Assumes every track point has properties.
  return w->properties->time != NULL;
}

int buildtrackstats(Track *track)
{
  if (!track) return -1;
  // Stays true until a present point is met in any segment.
  bool first = true;
  double earliest = 0, latest = 0;
  bool timed = false;
  for (TrackSeg *s = track->firstSeg; s; s = s->next) {
    double lastSpeed = 0;
    for (Waypt *w = firstPresent(s); w && !w->removed; w = w->next) {
      const Properties *p = w->properties;
      if (first) {
        // Bounds start from the first present point itself, so a stale
        // value from before a trim never survives.
        track->distance = track->elapsed = track->moving = 0;
        track->maxLat = track->minLat = p->lat;
        track->maxLon = track->minLon = p->lon;
        track->firstPoint = w;
        track->statsValid = 1;
        first = false;
      }
      if (p->lat > track->maxLat) track->maxLat = p->lat;
      if (p->lat < track->minLat) track->minLat = p->lat;
      if (p->lon > track->maxLon) track->maxLon = p->lon;
      if (p->lon < track->minLon) track->minLon = p->lon;
      track->lastPoint = w;
      // elapsed is the spread from the earliest to the latest time among present points, so times
      // out of order still give max minus min.
      if (hasTime(w)) {
        double t = p->timeSeconds;
        if (!timed) {
          earliest = latest = t;
          timed = true;
        }
        if (t < earliest) earliest = t;
        if (t > latest) latest = t;
      }
      Waypt *q = w->next;
      // A leg joins only two present neighbours in one segment; nothing joins the end of one
      // segment to the start of the next.
      if (!q || q->removed) continue;
      LatLon a = {p->lat, p->lon}, b = {q->properties->lat, q->properties->lon};
      // getLatLonDistance gives kilometres here, turned into metres.
      double d = getLatLonDistance(a, b) * 1000;
      track->distance += d;
      if (hasTime(w) && hasTime(q)) {
        double t = q->properties->timeSeconds - p->timeSeconds;
        if (diag && (d < 0 || t < 0)) printf("Track metres=%0.3f time=%0.3f\n", d, t);
        // A 0.0003 s leg gets NaN and adds no moving time. A 5 m leg over 1 s gives 5 m/s, at
        // least 0.01 m/s, so 1 s is added to moving. A negative time gives a negative speed, which
        // is never counted as moving.
        if (t != 0 && fabs(t) < TRACK_TIME_RESOLUTION) {
          w->legSpeed = NAN;
        } else if (t != 0) {
          w->legSpeed = d / t;
          if (w->legSpeed >= TRACK_MOVING_SPEED) track->moving += t;
        } else {
          // An exact zero time carries the previous leg's speed. lastSpeed restarts at 0 in each
          // segment, so such a first leg gets 0, and a leg after a NaN leg gets NaN.
          w->legSpeed = lastSpeed;
        }
        lastSpeed = w->legSpeed;
      }
    }
  }
  // No present point in any segment: the stats stay invalid.
  if (first) {
    track->statsValid = 0;
    return -1;
  }
  track->elapsed = timed ? latest - earliest : 0;
  // With no moving time the speed is 0, not a division by zero.
  track->movingSpeed = track->moving > 0 ? track->distance / track->moving : 0;
  return 0;
}

static bool ensureStats(Track *track)
{
  return track->statsValid || buildtrackstats(track) == 0;
}

double getTrackStat(Track *track, int code)
{
  if (!track) return 0;
  // When no stats can be built, every known code returns 0, which also keeps firstPoint from being
  // read.
  bool ok = ensureStats(track);
  switch (code) {
    case TRACK_STAT_DISTANCE: return ok ? track->distance : 0;
    case TRACK_STAT_MAXLAT: return ok ? track->maxLat : 0;
    case TRACK_STAT_MAXLON: return ok ? track->maxLon : 0;
    case TRACK_STAT_MINLAT: return ok ? track->minLat : 0;
    case TRACK_STAT_MINLON: return ok ? track->minLon : 0;
    case TRACK_STAT_FIRSTLAT: return ok ? track->firstPoint->properties->lat : 0;
    case TRACK_STAT_FIRSTLON: return ok ? track->firstPoint->properties->lon : 0;
    case TRACK_STAT_CENTRELAT: return ok ? (track->minLat + track->maxLat) / 2 : 0;
    case TRACK_STAT_CENTRELON: return ok ? (track->minLon + track->maxLon) / 2 : 0;
    case TRACK_STAT_ELAPSED: return ok ? track->elapsed : 0;
    case TRACK_STAT_MOVING: return ok ? track->moving : 0;
    case TRACK_STAT_SPEED: return ok ? track->movingSpeed : 0;
    default:
      printf("Unknown TrackStat requested: %d\n", code);
      return 0;
  }
}

Waypt *getTrackWaypt(Track *track, int code)
{
  if (code != MARK_FIRST_POINT && code != MARK_LAST_POINT) {
    printf("Unknown TrackWaypt requested: %d\n", code);
    return NULL;
  }
  // The code is checked first, so a bad code is printed even for a NULL track.
  if (!track || !ensureStats(track)) return NULL;
  return code == MARK_FIRST_POINT ? track->firstPoint : track->lastPoint;
}

Waypt *findTrackWaypt(Track *track, LatLon p)
{
  if (!track) return NULL;
  Waypt *best = NULL;
  // A point 1000000 km or more away is never chosen; on a tie the earlier point wins, and removed
  // points are skipped.
  double bestKm = 1000000;
  for (TrackSeg *s = track->firstSeg; s; s = s->next)
    for (Waypt *w = s->firstPoint; w; w = w->next) {
      if (w->removed) continue;
      LatLon q = {w->properties->lat, w->properties->lon};
      double d = getLatLonDistance(p, q);
      if (d < bestKm) {
        bestKm = d;
        best = w;
      }
    }
  return best;
}

static bool ownsPoint(const Track *track, const Waypt *point)
{
  // The parent chain is checked first; the walk then confirms the point is listed in its segment.
  if (!point->sprite.parent || point->sprite.parent->parent != &track->sprite) return false;
  for (TrackSeg *s = track->firstSeg; s; s = s->next)
    if (&s->sprite == point->sprite.parent)
      for (Waypt *w = s->firstPoint; w; w = w->next)
        if (w == point) return true;
  return false;
}

int trimTrack(Track *track, Waypt *point, int mode)
{
  if (!track || !point || (mode != TRIM_BEFORE && mode != TRIM_AFTER)) return TRIM_BADARG;
  // A point of another track would otherwise never be met, and every point
  // of this one would be trimmed.
  if (!ownsPoint(track, point)) return TRIM_BADARG;
  if (point->removed) return TRIM_REMOVED;
  // Dropped before the walk, even when nothing ends up removed.
  track->statsValid = 0;
  bool met = false;
  for (TrackSeg *s = track->firstSeg; s; s = s->next)
    for (Waypt *w = s->firstPoint; w; w = w->next) {
      if (w == point) {
        // TRIM_BEFORE removes every point met before the given one and stops there, keeping it;
        // TRIM_AFTER skips up to it and then removes every later point, across later segments too.
        // With segments 1, 2, 3 and 4, 5, trimming before 4 removes 1, 2 and 3.
        if (mode == TRIM_BEFORE) return TRIM_OK;
        met = true;
        continue;
      }
      if (mode == TRIM_AFTER && !met) continue;
      // The mark is marked changed only when a point is newly removed.
      if (!w->removed) setPropertiesChanged(track->properties);
      w->removed = 1;
    }
  return TRIM_OK;
}

int drawTrack(Track *track, const DrawContext *dc, MapView *view)
{
  if (!track || !dc || !dc->canvas) return MARK_DRAW_BADARG;
  if (diagMsg) printf("Track draw ...\n");
  // A track with no segments returns MARK_DRAW_OWNER after printing a message.
  if (!track->firstSeg) {
    printf("drawTrack does not have any track segments\n");
    return MARK_DRAW_OWNER;
  }
  Canvas *canvas = dc->canvas;
  int rc = 0;
  AppBase *app = track->sprite.app;
  MarkLayer *layer = takeMarkLayer(app, (uint32_t)canvas->width, (uint32_t)canvas->height);
  if (!layer) return MARK_DRAW_NOMEM;
  PlanePen *pen = layer->pen;
  // The pels the draw may touch: the points' box widened by the end dots. A
  // point beyond 32 bits lands wherever its cut value falls: all of it.
  int64_t bx0 = INT64_MAX, by0 = INT64_MAX, bx1 = INT64_MIN, by1 = INT64_MIN;
  auto touch = [&](int64_t x, int64_t y) {
    if (x != (int32_t)x || y != (int32_t)y) {
      // Widening the box to plus or minus 2^40 makes putMarkLayer clamp it to the whole layer.
      bx0 = by0 = -((int64_t)1 << 40);
      bx1 = by1 = (int64_t)1 << 40;
    }
    if (x < bx0) bx0 = x;
    if (x > bx1) bx1 = x;
    if (y < by0) by0 = y;
    if (y > by1) by1 = y;
  };
  uint32_t c = getSpriteColour(&track->sprite, track->properties->colour);
  uint32_t d = getDarkerColour(c), line = c, rim = d;
  // Any mark but the active one is drawn in lightened colours.
  if (&track->sprite != getAppSpriteActive(app)) {
    line = getLighterColour(c);
    rim = getLighterColour(d);
  }
  int width = getAppMarkWidth(app);
  // The margin around the box: a width of 4 gives 5 pels each side, room for the wider end dots.
  int64_t pad = width / 2 + 3;
  const unsigned char lineIndex = getMarkLayerIndex(layer, line), rimIndex = getMarkLayerIndex(layer, rim);
  const unsigned char videoIndex = getMarkLayerIndex(layer, TRACK_VIDEO_COLOUR), dotIndex = getMarkLayerIndex(layer, d);
  // A leg whose ends fall on the pel the last drawn leg ended on, in that
  // leg's colour, is that end's disc again and changes no pel: the many
  // points a track has within one pel at a low zoom are passed over.
  bool drawnOne = false;
  unsigned char lastColour = 0;
  for (TrackSeg *s = track->firstSeg; s; s = s->next) {
    Waypt *w = firstPresent(s);
    if (!w) continue;
    drawnOne = false;  // nothing drawn yet at this segment's first point
    int64_t x0 = (int64_t)LonToGX(w->properties->lon, dc->zoom) - dc->left;
    int64_t y0 = (int64_t)getWayptGY(w, dc->zoom) - dc->bottom;
    int64_t fx = x0, fy = y0;
    touch(x0, y0);
    Waypt *last = w;
    for (Waypt *q = w->next; q && !q->removed; q = q->next) {
      int64_t x1 = (int64_t)LonToGX(q->properties->lon, dc->zoom) - dc->left;
      int64_t y1 = (int64_t)getWayptGY(q, dc->zoom) - dc->bottom;
      touch(x1, y1);
      // A leg takes the video colour from its first point's flag.
      unsigned char colour = last->properties->video ? videoIndex : lineIndex;
      if (!drawnOne || x1 != x0 || y1 != y0 || colour != lastColour) {
        drawPlanePenLine(pen, (int32_t)x0, (int32_t)y0, (int32_t)x1, (int32_t)y1, width, colour, rimIndex);
        drawnOne = true;
        lastColour = colour;
      }
      x0 = x1;
      y0 = y1;
      last = q;
    }
    // The start dot is a one-point line, width + 2 wide in the darker colour, drawn after the legs
    // so it lies over them.
    drawPlanePenLine(pen, (int32_t)fx, (int32_t)fy, (int32_t)fx, (int32_t)fy, width + 2, dotIndex, rimIndex);
    // A run of a single point gets only the start dot.
    if (last != w) {
      drawPlanePenLine(pen, (int32_t)x0, (int32_t)y0, (int32_t)x0, (int32_t)y0, width + 2, dotIndex, rimIndex);
    }
  }
  // The default colour leaves the view's opacity; any other colour may lower it.
  int opacity = getMarkOpacity(getMapViewMarksOpacity(view), track->properties->colour);
  // The box stays empty only when no segment had a present point; the untouched layer is then
  // handed back.
  if (bx0 <= bx1)
    rc = putMarkLayer(app, layer, canvas, bx0 - pad, by0 - pad, bx1 + pad, by1 + pad, opacity, track);
  else
    giveMarkLayer(app, layer, 0, 0, -1, -1);
  if (rc < 0) printf("drawTrack: drawCanvasImage rc=%d\n", rc);
  // A failed put is only printed; the draw still reports MARK_DRAW_OK.
  return MARK_DRAW_OK;
}
