// Track: a recorded journey of segments (TrackSeg), each an ordered list of
// track points (Waypt records whose parent is the segment). Trimming flags
// points as removed without deleting them, so a reset or a save still sees
// them. Statistics are computed lazily behind statsValid.
#pragma once
#include <stdint.h>

#include "geodesy/LatLon.h"
#include "marks/Sprite.h"

struct Properties;
struct Waypt;
struct DrawContext;
struct MapView;
struct String;

struct TrackSeg {
  Sprite sprite;           // parent: the Track; never listed nor counted
  TrackSeg *next;
  Waypt *firstPoint, *lastPoint;
};

struct Track {
  Sprite sprite;
  Properties *properties;
  TrackSeg *firstSeg, *lastSeg;
  int32_t pointCount;
  unsigned char statsValid;
  double distance;                        // metres between present points
  double maxLat, maxLon, minLat, minLon;  // bounds of the present points
  double elapsed;                         // seconds, earliest to latest point time
  double moving;                          // seconds on legs of at least 0.01 m/s
  double movingSpeed;                     // distance / moving
  Waypt *firstPoint, *lastPoint;          // first and last present point
};

enum {
  TRACK_STAT_DISTANCE = 101,
  TRACK_STAT_MAXLAT = 102,
  TRACK_STAT_MAXLON = 103,
  TRACK_STAT_MINLAT = 104,
  TRACK_STAT_MINLON = 105,
  TRACK_STAT_FIRSTLAT = 106,
  TRACK_STAT_FIRSTLON = 107,
  TRACK_STAT_CENTRELAT = 108,
  TRACK_STAT_CENTRELON = 109,
  TRACK_STAT_ELAPSED = 110,
  TRACK_STAT_MOVING = 111,
  TRACK_STAT_SPEED = 112,
};
enum { TRIM_BEFORE = 1, TRIM_AFTER = 2 };
// Results of trimTrack.
enum { TRIM_OK = 0, TRIM_REMOVED = -1, TRIM_BADARG = -2 };

// The slowest speed that counts as moving, metres per second.
const double TRACK_MOVING_SPEED = 0.01;
// The shortest leg time that gives a speed, seconds. Times that differ by
// less are taken as one instant written with noise (a converter's steps of
// 100 ns, a logger's jitter of a few tenths of a millisecond): the leg's
// speed is unknown (NaN) and its time is no moving time, as a figure over it
// would be made up. The bound also stays clear of how times are held:
// seconds from year 1 in a double, a multiple of 2^-17 s (7.6 us) in our era
// and of 2^-14 s (61 us) by year 9999, so a leg's time may be off by up to
// that much either way. Legs of one written length must be classed alike
// however their times were rounded, so the bound lies midway between two
// tenths of a millisecond, 50 us from either, which no error of our era
// reaches: legs written 0.5 ms apart (or less) are noise, legs of 0.6 ms keep
// their speed. (Times written to 10 us or finer are held no better than to
// 7.6 us, so legs of such a file that lie within that of the bound may still
// fall either side; so may 0.5 and 0.6 ms legs by year 9999.) A leg of 1 ms,
// the shortest of a file written to the millisecond, keeps its speed in any
// year. It lies far below the interval of any logger (10 ms at 100 Hz), so a
// fast logger's legs of 0.1 s or 0.2 s keep their speed.
const double TRACK_TIME_RESOLUTION = 0.00055;
// The line colour of a leg whose first point carries the video flag.
const uint32_t TRACK_VIDEO_COLOUR = 0xCC2020;

Track *makeTrack(AppBase *app);
TrackSeg *makeTrackSeg(AppBase *app, Track *track);
TrackSeg *addTrackSeg(Track *track);
Waypt *addTrackWaypt(Track *track, TrackSeg *segment, LatLon p);
Waypt *addTrackSegWaypt(TrackSeg *segment, LatLon p);
void freeTrack(Track *track);
void freeTrackSegs(TrackSeg *first);
void freeTrackSeg(TrackSeg *segment);
Track *castTrack(Sprite *sprite);
String *getTrackName(const Track *track);
int buildtrackstats(Track *track);  // 0, or -1 without a present point
double getTrackStat(Track *track, int code);
Waypt *getTrackWaypt(Track *track, int code);
Waypt *findTrackWaypt(Track *track, LatLon p);
// 0; -1 the point is already removed; -2 NULL argument, bad mode, or a point
// that is not one of this track's (then nothing changes).
int trimTrack(Track *track, Waypt *point, int mode);
int drawTrack(Track *track, const DrawContext *dc, MapView *view);
