#pragma once
// The static furniture of every world: stones, which sit on the land, lean with it and vanish where it
// becomes too steep, and water sources, which pour water into the map (or drain it: sinks) every tick.
#include "game/compiler/ballBody.h"
#include "misc/qz_types.h"

class Stone1StaticObject : public PositionedObj {
 public:
  // At (x, z): random yaw, scale and tint, then set onto the land at once (which may kill it).
  Stone1StaticObject(float x, float z);

  void onKill() override { leaveGrid(); }
  const char* className() const override { return "Stone1StaticObject"; }
  bool isKindOf(int bit) const override { return kind_set_has(KINDS_STONE1, bit); }
  void update(float dt) override { updateStatic(dt); }
  // Rests on the land (not the water), leans with its normal; killed on slopes with n.y < 0.7.
  void updatePos(float dt) override;
  void render(float lag, float t) override;
  void renderShadow(float lag, float t) override;

  float4 orientation;  // quaternion (x, y, z, w)
  float yaw;           // [0, 2 pi)
  float scale;         // [0.6, 1.5]
  u32 color;           // tint, alpha 0

  static DynArray<Stone1StaticObject*> instances;
};

class WaterSource : public PositionedObj {
 public:
  // Made only by add_water_source.
  WaterSource(float4 position, float radius, float amount);

  void onKill() override { leaveGrid(); }
  const char* className() const override { return "WaterSource"; }
  bool isKindOf(int bit) const override { return kind_set_has(KINDS_WATER_SOURCE, bit); }
  void update(float dt) override { updateStatic(dt); }
  // Adds amount x dt at the disc's centre, then rides on the surface of the water it makes.
  void updatePos(float dt) override;
  void renderDebug(float lag, float t) override;

  float radius;
  float amount;  // water depth per second at the centre; negative for a sink
  bool hideMarker = false;

  static DynArray<WaterSource*> instances;
};

// Merges amount into the nearest source within 2 x radius (straight 3-D distance), killing it when its amount
// comes to exactly 0 (answer null); without one, a new source. A source killed earlier in the tick counts too:
// the water merged into it goes with it at the purge.
WaterSource* add_water_source(float4 position, float radius, float amount);
