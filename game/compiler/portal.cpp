/*
 * Keeps the portal at its hovering height and feeds its ring of trails. In updatePos the height is
 * settled first, because the ring points are computed from the new pos. Noise then bends the angle
 * and radius of every trail, and its head point is appended along an outward drift. The handles in
 * trails[] carry the ribbons from one tick to the next.
 */
#include "game/compiler/portal.h"
#include "game/compiler/gameHooks.h"
#include <cmath>
#include "game/shadows.h"
#include "game/trailFx.h"
#include "world/hmNoise.h"
#include "world/hmap.h"

DynArray<WorldPortal*> WorldPortal::instances;

static const float HOVER_HEIGHT = 5.0f;
static const float HOVER_REACH = 3.0f;
// Nine steps of this make one full turn, and nine of HUE_SPACING make 6 hue sectors, so both go
// with PORTAL_TRAILS = 9 and must change with it.
static const float TRAIL_SPACING = 0.6981317f;  // 2 pi / 9
static const float RING_TURN = 1.5f;
static const float RING_RADIUS = 3.0f;
static const float RING_WOBBLE = 0.8f;
static const float TRAIL_DRIFT = 8.0f;
static const float TRAIL_WIDTH = 1.5f;
static const float TRAIL_SIDE = 0.9f;
static const float HUE_SPEED = 3.0f;
static const float HUE_SPACING = 0.6666667f;

WorldPortal::WorldPortal(float4 position) {
  pos = wrap_pos(position);
  prevPos = pos;
  instances.push(this);
}

u32 portal_hue_color(float h) {
  const float k = std::floor(h);
  const float f = h - k;
  float r, g, b;
  // The second modulo brings negative hues into 0 to 5: h = -0.5 gives k = -1, f = 0.5 and sector
  // 5, so the channels come out as 255, 128 and 191.
  switch (((int(k) % 6) + 6) % 6) {
    case 0: r = 1.0f, g = f, b = 0.0f; break;
    case 1: r = 1.0f - f, g = 1.0f, b = 0.0f; break;
    case 2: r = 0.0f, g = 1.0f, b = f; break;
    case 3: r = 0.0f, g = 1.0f - f, b = 1.0f; break;
    case 4: r = f, g = 0.0f, b = 1.0f; break;
    default: r = 1.0f, g = 0.0f, b = 1.0f - f; break;
  }
  auto channel = [](float c) { return u32(std::nearbyint(255.0f * (0.5f * c + 0.5f))); };
  return 0xFF000000u | channel(r) << 16 | channel(g) << 8 | channel(b);
}

void WorldPortal::updatePos(float dt) {
  time += dt;
  // The probe lies HOVER_HEIGHT below the centre, so lifting pos by the result leaves the gap
  // between portal and surface.
  pos += float4(0.0f, hm_land_depth(pos - float4(0.0f, HOVER_HEIGHT, 0.0f, 0.0f), HOVER_REACH, true), 0.0f, 0.0f);
  const float4 right = camera_matrix.r0, up = camera_matrix.r1;
  for (int i = 0; i < PORTAL_TRAILS; i++) {
    const float fi = float(i);
    const float a = fi * TRAIL_SPACING + RING_TURN * time +
                    0.25f * noise1d_octaves(5, 0.5f * time + 67.0f * fi + 23.0f, 0.5f);
    const float4 v = right * std::sin(a) + up * std::cos(a);
    const float4 p = pos + v * (RING_RADIUS + RING_WOBBLE * noise1d_octaves(5, 0.5f * time + 71.0f * fi, 0.5f));
    // Across the ribbon and facing the camera.
    const float4 side = safe_unit3(cross3(v, wrap_centered(p - view_center))) * TRAIL_SIDE;
    trail_set_color(trails[i], portal_hue_color(HUE_SPEED * time + fi * HUE_SPACING));
    // -1 marks a trail that has not been allocated yet.
    if (trails[i] < 0)
      trails[i] = trail_alloc(p, v * TRAIL_DRIFT, side, TRAIL_WIDTH, 0xFFFFFFFF);
    else
      trail_add_point(trails[i], p, v * TRAIL_DRIFT, side);
  }
}

void WorldPortal::renderShadow(float, float t) { add_shadow_sphere(wrap_near_view(interpPos(t)), 3.0f); }
