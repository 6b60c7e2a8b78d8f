#pragma once
// The way out of a world: a point that hovers 5 units above the highest land or water around it, drawn as
// a ring of nine pastel trails circling its centre in the screen plane and spiralling outwards, with one
// large sphere shadow. Casting Use portal near it replaces the world.
#include "game/compiler/ballBody.h"
#include "misc/qz_types.h"

constexpr int PORTAL_TRAILS = 9;

class WorldPortal : public PositionedObj {
 public:
  // At wrap_pos(position); the first update lifts it to its hovering height.
  explicit WorldPortal(float4 position);

  // The trails stay as they are: a new world resets the whole pool.
  void onKill() override { leaveGrid(); }
  const char* className() const override { return "WorldPortal"; }
  bool isKindOf(int bit) const override { return kind_set_has(KINDS_WORLD_PORTAL, bit); }
  void update(float dt) override { updateStatic(dt); }
  // Hovering and the ring of trails.
  void updatePos(float dt) override;
  void renderShadow(float lag, float t) override;

  int trails[PORTAL_TRAILS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
  float time = 0.0f;  // seconds since creation

  static DynArray<WorldPortal*> instances;
};

// The pastel colour of hue h (in sectors of the hue wheel, 6 to a turn): alpha 255, each channel
// 255 x (0.5 c + 0.5) rounded to nearest, ties to even.
u32 portal_hue_color(float h);
