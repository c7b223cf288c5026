#include "marks/Sprite.h"

#include <stdio.h>

#include "foundation/switches.h"
#include "marks/Area.h"
#include "marks/Properties.h"
#include "marks/Route.h"
#include "marks/Scale.h"
#include "marks/Track.h"
#include "marks/Waypt.h"

int getSpriteType(const Sprite *sprite)
{
  return sprite ? sprite->type : SPRITE_UNKNOWN;
}

const char *getSpriteTypeName(int type)
{
  static const char *const names[] = {"None",     "Undetermined", "Area",  "Background", "Image",   "Multiple",
                                      "Route",    "Scale",        "Track", "TrackSeg",   "Unknown", "Waypoint"};
  if (type < 0 || type > SPRITE_WAYPOINT) return "Unknown_sptype";
  return names[type];
}

Sprite *getSpriteTop(Sprite *sprite)
{
  while (sprite->parent) sprite = sprite->parent;
  return sprite;
}

Properties *getSpriteProperties(Sprite *sprite)
{
  switch (getSpriteType(sprite)) {
    case SPRITE_AREA:
    case SPRITE_IMAGE:
      return castArea(sprite)->properties;
    case SPRITE_ROUTE:
      return castRoute(sprite)->properties;
    case SPRITE_SCALE:
      return castScale(sprite)->properties;
    case SPRITE_TRACK:
      return castTrack(sprite)->properties;
    case SPRITE_WAYPOINT:
      return castWaypt(sprite)->properties;
    default:
      return NULL;
  }
}

Markers *getSpriteMarkers(const Sprite *sprite)
{
  return sprite ? sprite->markers : NULL;
}

int isSpriteDraggable(const Sprite *sprite)
{
  return sprite ? sprite->draggable : 1;
}

void setSpriteDraggable(Sprite *sprite, int flag)
{
  if (sprite) sprite->draggable = flag ? 1 : 0;
}

static uint32_t mapChannels(uint32_t colour, uint32_t (*f)(uint32_t))
{
  uint32_t r = f((colour >> 16) & 0xFF), g = f((colour >> 8) & 0xFF), b = f(colour & 0xFF);
  return (colour & 0xFF000000u) | r << 16 | g << 8 | b;
}

static uint32_t darker(uint32_t v)
{
  return v * 707 / 1000;
}

static uint32_t lighter(uint32_t v)
{
  return 255 - (255 - v) * 803 / 1000;
}

uint32_t getDarkerColour(uint32_t colour)
{
  return mapChannels(colour, darker);
}

uint32_t getLighterColour(uint32_t colour)
{
  return mapChannels(colour, lighter);
}

int getMarkOpacity(int viewOpacity, uint32_t colour)
{
  if (colour == MARK_DEFAULT_COLOUR) return viewOpacity;
  int own = (int)((25500 - (int)(colour >> 24) * 100) / 255);
  return own < viewOpacity ? own : viewOpacity;
}

uint32_t getSpriteColour(const Sprite *sprite, uint32_t colour)
{
  if (colour != MARK_DEFAULT_COLOUR) return colour;
  return sprite ? (uint32_t)sprite->defaultColour : 0;
}

void checkSpriteType(const Sprite *sprite, const char *castName, int type1, int type2, int quietNull)
{
  if (!testMode || (!sprite && quietNull)) return;
  int type = getSpriteType(sprite);
  if (type == type1 || type == type2) return;
  printf("%s sprite has type '%s' [%d]\n", castName, getSpriteTypeName(type), type);
}
