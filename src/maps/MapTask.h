// MapTask: the map tools' work on the packed tile files of tile-folder maps,
// run on a worker thread while drawing goes on: compress one level into the
// next coarser one, copy one level or every level of a Region into another
// map, delete the files of one level that a Region meets. Work is done file by
// file through the maps' caches, so the task and drawing share one object per
// file; progress goes to a sink that also answers whether to stop. Compress
// writes each target file once, after the (up to four) source files that
// feed it, each write atomic.
#pragma once
#include <stdint.h>

struct OBMap;
struct Region;
struct TiledMap;

// The kinds of task (the map tool task's request codes).
enum {
  MAPTASK_COMPRESS = 0,    // level z of the source into level z - 1 of the target
  MAPTASK_COPY_LEVEL = 1,  // level z of the source into level z of the target
  MAPTASK_DELETE = 2,      // the files of level z that meet the Region; target = source
  MAPTASK_COPY_ALL = 3,    // every level of the source into the same level of the target
};

// Result codes; any other code comes from analysing the maps or from
// reading, copying, compressing or writing a packed tile file.
enum {
  MAPTASK_DONE = 0,
  MAPTASK_NO_DATA = 1005,         // no file met the Region, or none gave anything to store
  MAPTASK_CANCELLED = 1006,       // files done before stay done
  MAPTASK_BAD_ARGUMENT = -2,      // see doOBMapTask
  MAPTASK_INCOMPATIBLE = -1008,   // different tiles per file
  MAPTASK_CONF_FAILED = -18,      // copying "cache.conf" into the target
  MAPTASK_FOLDER_FAILED = -1007,  // making a target level folder
  MAPTASK_READ_FAILED = -1,       // a source packed tile file could not be had
  MAPTASK_NO_MEMORY = -3,
  MAPTASK_DELETE_FAILED = -30,    // a file could not be deleted (the others were)
  MAPTASK_UNKNOWN_TYPE = -1003,   // a source map of another type than "OBMap"
};

// Where progress goes. report gets a percentage (0 to 100) and a text of at
// most 60 characters after the checks and after each file; cancelled is asked
// after each file, nonzero stopping the task. Either may be NULL. The reports
// after each file stay at most MAPTASK_FILES_PERCENT: 100 comes once, with
// "Operation complete.", when every file is written and the target analysed
// (never after a cancel or a failure).
const double MAPTASK_FILES_PERCENT = 99.9;
struct MapTaskProgress {
  void *context;
  void (*report)(void *context, double percent, const char *text);
  int (*cancelled)(void *context);
};

// What one task did, for its result text. Byte counts are 64-bit: a level
// can hold more than 4 GB.
struct MapTaskReport {
  int64_t filesMet, bytesMet;    // files of the processed levels meeting the Region
  int64_t filesDone, bytesDone;  // of those, the files processed
  int undecodable;               // tiles left out of a compress: their bytes did not decode
  int skippedBlocks;             // 2 x 2 blocks left out of a compress: not all four tiles there
  int failedDeletes;
  double seconds;
};

// Runs the task on two tiled maps' OBMaps (target NULL: none). Only the
// source's type is checked: another than "OBMap" gives -1003.
int doTiledMapTask(TiledMap *source, TiledMap *target, int kind, const Region *region, MapTaskProgress *progress,
                   MapTaskReport *report);

// Runs one task; report (may be NULL) is filled in every case. Refused with
// -2: a missing argument; a Region with N <= S or E <= W; compress at zoom 0;
// a target without a level stub; delete between two maps; a copy from a map
// into itself; a target folder inside the source's folder.
int doOBMapTask(OBMap *source, OBMap *target, int kind, const Region *region, MapTaskProgress *progress,
                MapTaskReport *report);

// The text shown when a task ends: the operation's name, its code, the two
// maps' names, and what was left out. Returns the text's length (cut to fit
// size).
int formatMapTaskResult(char *out, int size, const char *operation, int rc, const char *sourceName,
                        const char *targetName, const MapTaskReport *report);

// Tests: each level's files are processed in an order shuffled by this seed
// instead of the platform's listing order (0, the default: listing order).
void setMapTaskShuffle(unsigned seed);
