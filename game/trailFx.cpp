#include "game/trailFx.h"
#include "korv/log.h"
#include "world/hmap.h"

Trail trail_pool[MAX_TRAILS];
int trail_free_head = -1;

static bool valid_index(int index) { return index >= 0 && index < MAX_TRAILS; }

void trails_reset() {
  trail_free_head = 0;
  for (int i = 0; i < MAX_TRAILS; i++) {
    Trail& tr = trail_pool[i];
    tr.count = 0;
    tr.head = 0;
    tr.stopping = false;
    tr.nextFree = i + 1 < MAX_TRAILS ? i + 1 : -1;
  }
}

static void add_point(Trail& tr, const float4& pos, const float4& vel, const float4& side) {
  const int old = tr.head;
  tr.head = tr.head - 1 < 0 ? TRAIL_POINTS - 1 : tr.head - 1;
  TrailPoint& p = tr.points[tr.head];
  if (tr.count == 0) {
    tr.count = 1;
    p.pos = pos;
    p.base = pos;
  } else {
    if (tr.count < TRAIL_POINTS) tr.count++;
    // Consecutive points are never split by the world's seam.
    const float4 prevBase = tr.points[old].base;
    p.pos = prevBase + wrap_centered(pos - prevBase);
    p.base = prevBase;
  }
  p.side = side;
  p.vel = vel;
  p.color = tr.color;
}

int trail_alloc(float4 pos, float4 vel, float4 side, float width, u32 color) {
  const int i = trail_free_head;
  if (i < 0) return -1;
  Trail& tr = trail_pool[i];
  ASSERT(!tr.isAlive());
  trail_free_head = tr.nextFree;
  tr.width = width;
  tr.color = color;
  tr.stopping = false;
  add_point(tr, pos, vel, side);
  return i;
}

void trail_add_point(int index, float4 pos, float4 vel, float4 side) {
  if (valid_index(index)) add_point(trail_pool[index], pos, vel, side);
}

void trail_set_color(int index, u32 color) {
  if (valid_index(index)) trail_pool[index].color = color;
}

void trail_stop(int index) {
  if (valid_index(index) && trail_pool[index].isAlive()) trail_pool[index].stopping = true;
}

void trail_free(int index) {
  if (!valid_index(index) || !trail_pool[index].isAlive()) return;
  Trail& tr = trail_pool[index];
  tr.count = 0;
  tr.head = 0;
  tr.stopping = false;
  tr.nextFree = trail_free_head;
  trail_free_head = index;
}

void trails_update(float dt) {
  for (Trail& tr : trail_pool) {
    if (tr.count <= 0) continue;
    if (tr.stopping) tr.count--;
    const float4 o = wrap_offset(tr.points[tr.head].pos);
    for (int k = 0; k < tr.count; k++) {
      TrailPoint& p = tr.points[(tr.head + k) % TRAIL_POINTS];
      p.base = p.pos + o;
      p.pos = p.pos + p.vel * dt + o;
    }
  }
}
