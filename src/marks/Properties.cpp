#include "marks/Properties.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "foundation/String.h"
#include "foundation/memory.h"
#include "imaging/Image.h"
#include "marks/Marker.h"
#include "marks/Sprite.h"

static void clearProperties(Properties *p, Sprite *owner)
{
  memset(p, 0, sizeof *p);
  p->owner = owner;
  p->colour = MARK_DEFAULT_COLOUR;
  p->lat = p->lon = p->ele = p->heading = NAN;
}

Properties *makeProperties(Sprite *owner)
{
  Properties *p = (Properties *)kqxmalloc(sizeof(Properties));
  if (!p) {
    printf("Could not malloc for Properties\n");
    return NULL;
  }
  clearProperties(p, owner);
  return p;
}

static void freeHeld(Properties *p)
{
  freeString(p->name);
  freeString(p->desc);
  freeString(p->type);
  freeString(p->time);
  freeString(p->linkText);
  freeString(p->linkHref);
  freeString(p->iconName);
  freeString(p->missedIcon);
  freeMarker(p->marker);
  freeImage(p->picture);
}

// Replaces *field by a copy of itself; false when the copy failed (the field
// is then NULL, so that freeing the new record never frees the original's).
static bool copyField(String **field)
{
  if (!*field) return true;
  *field = copyString(*field);
  return *field != NULL;
}

Properties *copyProperties(const Properties *p)
{
  if (!p) return NULL;
  Properties *c = makeProperties(p->owner);
  if (!c) return NULL;
  *c = *p;
  // Every copy is attempted even after one failed, so that each field of the
  // new record holds either its own copy or NULL.
  bool ok = copyField(&c->name);
  ok = copyField(&c->type) && ok;
  ok = copyField(&c->time) && ok;
  ok = copyField(&c->desc) && ok;
  ok = copyField(&c->linkText) && ok;
  ok = copyField(&c->linkHref) && ok;
  ok = copyField(&c->iconName) && ok;
  ok = copyField(&c->missedIcon) && ok;
  if (p->marker) {
    c->marker = copyMarker(p->marker);
    ok = c->marker != NULL && ok;
  }
  if (p->picture) {
    c->picture = copyImage(p->picture);
    ok = c->picture != NULL && ok;
  }
  if (!ok) {
    freeHeld(c);
    kqxfree(c);
    return NULL;
  }
  return c;
}

void freeProperties(Properties *p)
{
  if (!p) return;
  freeHeld(p);
  kqxfree(p);
}

static bool sameText(const String *a, const String *b)
{
  return a && b && strcmp(a->text, b->text) == 0;
}

Marker *getPropertiesMarker(Properties *p)
{
  if (!p) return NULL;
  if (p->marker) return p->marker;
  if (!p->iconName) return NULL;
  Markers *markers = getSpriteMarkers(p->owner);
  if (!markers) return NULL;
  // A name found nowhere is not looked for again on every draw, only once the
  // name or the folders have changed. The stamp is read before the look-up:
  // a folder changed meanwhile leaves the miss under the older stamp, so the
  // name is looked for again in the new folder.
  uint32_t stamp = getMarkersStamp(markers);
  if (sameText(p->missedIcon, p->iconName) && p->missedStamp == stamp) return NULL;
  // The picture is shared with every mark of the same icon and colour.
  uint32_t colour = p->colour == MARK_DEFAULT_COLOUR ? MARKER_NO_COLOUR : p->colour & 0xFFFFFF;
  Marker *marker = findSharedMarker(markers, p->iconName->text, colour);
  if (!marker) {
    freeString(p->missedIcon);
    p->missedIcon = copyString(p->iconName);
    p->missedStamp = stamp;
    return NULL;
  }
  freeString(p->missedIcon);
  p->missedIcon = NULL;
  p->marker = marker;
  return marker;
}

void setPropertiesChanged(Properties *p)
{
  if (!p) return;
  p->changed = 1;
  p->unsaved = 1;
}

int hasPropertiesAspect(const Properties *p)
{
  return p && p->fixedAspect && p->aspectX >= ASPECT_MIN && p->aspectX <= ASPECT_MAX && p->aspectY >= ASPECT_MIN &&
         p->aspectY <= ASPECT_MAX;
}

int getPropertiesTarget(const Properties *p)
{
  if (!p) return SCALE_TARGET_DEFAULT;
  if (p->target < SCALE_TARGET_MIN) return SCALE_TARGET_MIN;
  if (p->target > SCALE_TARGET_MAX) return SCALE_TARGET_MAX;
  return p->target;
}
