// Loads one GPX file into the marks of a windowless application, as the
// program does, and says what that cost: the points read and the bytes the
// XML tree and the marks hold (the accounted allocator's running total).
// The GPX benchmarks time this whole process against gpsbabel reading the
// same file.
//
//   gpxload FILE [--memory]
//
// With --memory the file is first parsed on its own to tell the tree's bytes
// from the marks' (twice the work: leave it out when timing).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "app/AppBase.h"
#include "foundation/XML.h"
#include "foundation/memory.h"
#include "marks/GPX.h"
#include "marks/Track.h"

int main(int argc, char **argv)
{
  if (argc < 2 || argc > 3 || (argc == 3 && strcmp(argv[2], "--memory") != 0)) {
    fprintf(stderr, "usage: gpxload FILE [--memory]\n");
    return 2;
  }
  uint64_t before, tree = 0;
  int rc;
  if (argc == 3) {
    // The tree alone, as the reader builds it.
    before = kqxmalloced();
    XML *xml = makeXML(NULL);
    rc = readXML(xml, argv[1], 0, 0);
    tree = kqxmalloced() - before;
    freeXML(xml);
    if (rc != 0) {
      fprintf(stderr, "gpxload: XML rc=%d\n", rc);
      return 1;
    }
  }
  AppBase *app = (AppBase *)calloc(1, sizeof(AppBase));
  before = kqxmalloced();
  GPX *gpx = makeGPX(app);
  rc = readGPXfile(gpx, argv[1]);
  uint64_t total = kqxmalloced() - before;
  long long points = 0;
  for (Sprite *s = app->markFirst; s; s = s->next)
    if (s->type == SPRITE_TRACK) points += ((Track *)s)->pointCount;
  printf("rc %d points %lld tree %llu marks %llu\n", rc, points, (unsigned long long)tree,
         (unsigned long long)(total - tree));
  // The process ends here: the operating system takes the memory back at
  // once, as it does for the reference program.
  return rc == 0 || rc == GPX_READ_WITH_ERRORS ? 0 : 1;
}
