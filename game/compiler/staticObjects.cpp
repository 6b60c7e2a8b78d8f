/*
 * Places stones and water sources on the terrain and keeps them there as it changes. Both correct
 * their height by adding hm_land_depth to pos in updatePos; stones measure the land alone, sources
 * the water surface too. Sources are created through add_water_source, which merges nearby ones,
 * so a caller may get back an existing source or null.
 */
#include "game/compiler/staticObjects.h"
#include <cmath>
#include <limits>
#include "core/color.h"
#include "core/rnd.h"
#include "game/renderInst.h"
#include "korv/debugVis.h"
#include "world/hmap.h"

DynArray<Stone1StaticObject*> Stone1StaticObject::instances;
DynArray<WaterSource*> WaterSource::instances;

static const float TWO_PI = 6.2831853f;
static const float STONE_MIN_NORMAL_Y = 0.7f;

Stone1StaticObject::Stone1StaticObject(float x, float z) : orientation(0.0f, 0.0f, 0.0f, 1.0f) {
  pos = wrap_pos(float4(x, 0.0f, z, 1.0f));
  prevPos = pos;
  // The draws come from the shared game_rnd, so their number and order affect everything generated
  // afterwards.
  yaw = game_rnd.uniform() * TWO_PI;
  scale = game_rnd.uniform() * 0.9f + 0.6f;
  const float u1 = game_rnd.uniform();
  const float u2 = game_rnd.uniform();
  const float u3 = game_rnd.uniform();
  color = argb8(float4(0.75f + 0.1f * (2.0f * u3 - 1.0f), 0.75f + 0.1f * (2.0f * u2 - 1.0f),
                       0.75f + 0.1f * (2.0f * u1 - 1.0f), 0.0f));
  updatePos(0.0f);
  // The stone is listed even if updatePos has just killed it, so that purge_class_lists can find
  // it.
  instances.push(this);
}

void Stone1StaticObject::updatePos(float) {
  pos += float4(0.0f, hm_land_depth(pos, 0.0f, false), 0.0f, 0.0f);
  const float4 n = hm_ground_normal(pos.getX(), pos.getZ());
  // The shortest turn of the up axis onto n.
  const float4 tilt = normalize4(float4(-n.getZ(), 0.0f, n.getX(), length3(n).getX() + n.getY()));
  orientation = quat_mul(quat_rotation_y(yaw), tilt);
  if (n.getY() < STONE_MIN_NORMAL_Y) kill();
}

void Stone1StaticObject::render(float, float t) {
  inst_stone1.addQuat(wrap_near_view(interpPos(t)), orientation, scale, color);
}

void Stone1StaticObject::renderShadow(float, float t) {
  const float4x4 m = quat_to_matrix(orientation, wrap_near_view(interpPos(t)), scale);
  inst_stone1.addShadowSpheres(&m, scale);
}

WaterSource::WaterSource(float4 position, float r, float a) : radius(r), amount(a) {
  pos = wrap_pos(position);
  prevPos = pos;
  instances.push(this);
}

void WaterSource::updatePos(float dt) {
  hm_add_water_disc(pos, radius, amount * dt);
  pos += float4(0.0f, hm_land_depth(pos, 0.5f, true), 0.0f, 0.0f);
}

void WaterSource::renderDebug(float, float t) {
  if (hideMarker) return;
  // The cube root keeps strong sources from dwarfing weak ones: an amount of 8 gives s near 2 and
  // a post 5 units high. The sign shows in the colour, black for a sink.
  const float s = std::pow(std::fabs(amount), 0.33333f);
  const float4 p = wrap_near_view(interpPos(t));
  const float4 top = p + float4(0.0f, 2.5f * s, 0.0f, 0.0f);
  const u32 c = amount > 0.0f ? 0xFF2299FFu : 0xFF000000u;
  debug_vis_box(p, top, c, 0.1f * s);
  debug_vis_cube(top, 0.5f * s, c);
}

WaterSource* add_water_source(float4 position, float radius, float amount) {
  WaterSource* best = nullptr;
  float limit = (2.0f * radius) * (2.0f * radius);
  for (WaterSource* s : WaterSource::instances) {
    // A source killed earlier in the tick still takes the water, which the purge then removes with it.
    const float d2 = length_sq3(s->pos - position).getX();
    // Shrinking the limit leaves the nearest source as the winner. The comparison is strict, so a
    // source exactly 2 x radius away is not merged, and of two equally near the first listed wins.
    if (d2 < limit) {
      best = s;
      limit = d2;
    }
  }
  if (!best) return new WaterSource(position, radius, amount);
  // The existing source keeps its own position and radius; only the amount changes. Merging -0.5
  // into 0.5 cancels it.
  best->amount += amount;
  if (best->amount == 0.0f) {
    best->kill();
    return nullptr;
  }
  return best;
}
