/*
 * Simulates a fixed pool of trails and builds their triangles. Dead slots form a free list
 * threaded through the pool itself: trail_alloc takes its first slot, and release puts a slot
 * back. Points enter at the head of a trail's ring, trails_update moves them once per tick, and
 * trail_vertices blends between the two positions that leaves. trails_reset must run before the
 * first allocation, because it builds the list.
 */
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
  // The previous newest point is still needed below, after head has moved.
  const int old = tr.head;
  // The head runs backwards, from 0 to 15, so older points follow at rising indices. In a full
  // ring the new point overwrites the oldest.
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
    // Starting at the previous point's base makes the new segment grow out of the strip during the
    // tick instead of appearing at full length.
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
  // A live trail on the free list would mean that one slot has two owners.
  ASSERT(!tr.isAlive());
  trail_free_head = tr.nextFree;
  tr.width = width;
  tr.color = color;
  tr.stopping = false;
  add_point(tr, pos, vel, side);
  return i;
}

// A dead trail may sit on the free list: reviving it there would hand it out twice.
void trail_add_point(int index, float4 pos, float4 vel, float4 side) {
  if (valid_index(index) && trail_pool[index].isAlive()) add_point(trail_pool[index], pos, vel, side);
}

void trail_set_color(int index, u32 color) {
  // Needs no check for life: trail_alloc sets the colour again when the slot is reused.
  if (valid_index(index)) trail_pool[index].color = color;
}

void trail_stop(int index) {
  if (valid_index(index) && trail_pool[index].isAlive()) trail_pool[index].stopping = true;
}

// The caller must have made sure that the trail is not already on the list. The slot goes to the
// front and is the next one handed out, so an owner must drop its index after freeing.
static void release(Trail& tr, int index) {
  tr.count = 0;
  tr.head = 0;
  tr.stopping = false;
  tr.nextFree = trail_free_head;
  trail_free_head = index;
}

void trail_free(int index) {
  if (valid_index(index) && trail_pool[index].isAlive()) release(trail_pool[index], index);
}

void trails_update(float dt) {
  for (int i = 0; i < MAX_TRAILS; i++) {
    Trail& tr = trail_pool[i];
    if (tr.count <= 0) continue;
    // The oldest point lies at the end of the ring's live range, so lowering count removes it. A
    // trail stopped with three points is released in the third update.
    if (tr.stopping && --tr.count == 0) {
      // Faded out: its owner let go of it when it stopped it, so the slot is free again at once rather than
      // lost until the next world.
      release(tr, i);
      continue;
    }
    // One offset, taken from the newest point, moves the whole trail. Adding it to base and pos
    // alike keeps the strip in one piece and the blend free of jumps.
    const float4 o = wrap_offset(tr.points[tr.head].pos);
    for (int k = 0; k < tr.count; k++) {
      TrailPoint& p = tr.points[(tr.head + k) % TRAIL_POINTS];
      // base has to take the old pos before the next line advances it.
      p.base = p.pos + o;
      p.pos = p.pos + p.vel * dt + o;
    }
  }
}

int trail_vertices(const Trail& tr, float t, const float4& right, const float4& up, const float4& viewCentre,
                   TrailVertex* out) {
  const int n = tr.count;
  if (n <= 0) return 0;
  auto interp = [&](const TrailPoint& p) { return p.base + (p.pos - p.base) * t; };
  auto vertex = [](const float4& p, u32 color, float u, float v) {
    return TrailVertex{p.getX(), p.getY(), p.getZ(), color, u, v};
  };
  const TrailPoint& newest = tr.points[tr.head];
  float4 P = interp(newest);
  // The image of the trail nearest the camera.
  const float4 rel = P - viewCentre;
  // The shift from the stored position to the copy nearest the camera; the older points get the
  // same shift, so the strip stays connected.
  const float4 o = wrap_centered(rel) - rel;
  P += o;
  const float4 R = right * tr.width, U = up * tr.width;
  u32 c = newest.color;
  TrailVertex* v = out;
  *v++ = vertex(P - R + U, c, 0.0f, 0.5f);
  *v++ = vertex(P - R - U, c, 0.0f, 1.0f);
  *v++ = vertex(P + R + U, c, 0.125f, 0.5f);
  *v++ = vertex(P - R - U, c, 0.0f, 1.0f);
  *v++ = vertex(P + R - U, c, 0.125f, 1.0f);
  *v++ = vertex(P + R + U, c, 0.125f, 0.5f);
  // The texture slides by one segment's width, 1/16, over a tick. When a new point then pushes the
  // others back by one, each keeps its place in the texture.
  float u0 = t / 16.0f;
  float4 A = P + newest.side, B = P - newest.side;
  for (int k = 1; k < n; k++) {
    const TrailPoint& pk = tr.points[(tr.head + k) % TRAIL_POINTS];
    const float4 Q = interp(pk) + o;
    const float4 A1 = Q + pk.side, B1 = Q - pk.side;
    const u32 ck = pk.color;
    const float u1 = u0 + 1.0f / 16.0f;
    *v++ = vertex(A, c, u0, 0.0f);
    *v++ = vertex(B, c, u0, 0.5f);
    *v++ = vertex(A1, ck, u1, 0.0f);
    *v++ = vertex(B, c, u0, 0.5f);
    *v++ = vertex(B1, ck, u1, 0.5f);
    *v++ = vertex(A1, ck, u1, 0.0f);
    // The far edge becomes the near edge of the next segment, which leaves no gaps.
    A = A1;
    B = B1;
    c = ck;
    u0 = u1;
  }
  // Two triangles for the cap and two for each of the n - 1 segments: 16 points give 32 triangles,
  // or 96 vertices. A single point draws just the cap.
  return 2 * n;
}
