#pragma once
// Trails: a fixed pool of 4000 glowing trails of at most 16 points each. An owner allocates a trail, adds
// one point per tick and may change its colour; every tick each point drifts by its velocity, and a stopped
// trail loses its oldest point until it is empty and its slot free again. Owners hold an index; -1 (no
// trail) and every other invalid index are ignored, and so are points for a dead trail. Drawing adds
// textured strips with a camera-facing cap at the newest point, interpolated between ticks.
#include "core/math.h"
#include "misc/qz_types.h"

constexpr int MAX_TRAILS = 4000;
constexpr int TRAIL_POINTS = 16;

struct TrailPoint {
  float4 pos;   // at the end of the current tick
  float4 base;  // at its start; drawn positions are interpolated from base to pos
  float4 side;  // half-width vector of the strip here
  float4 vel;   // units per second
  u32 color;
};

struct Trail {
  TrailPoint points[TRAIL_POINTS];  // a ring; the newest at head, older ones at head + 1, head + 2 ...
  int count;                        // live points; 0 = dead
  int head;
  int nextFree;  // the next trail of the free list, -1 at its end
  float width;   // half size of the head cap
  u32 color;     // given to the points added from now on
  bool stopping;

  bool isAlive() const { return count > 0; }
};

extern Trail trail_pool[MAX_TRAILS];
extern int trail_free_head;

// Every trail dead and free (at start and for each new world).
void trails_reset();
// A new trail with one point, or -1 when the pool is exhausted.
int trail_alloc(float4 pos, float4 vel, float4 side, float width, u32 color);
void trail_add_point(int index, float4 pos, float4 vel, float4 side);
void trail_set_color(int index, u32 color);
// The trail fades: one point less per tick; once empty it goes back to the free list.
void trail_stop(int index);
// Back to the free list at once (a dead trail is not put back).
void trail_free(int index);
// Per tick: stopping trails lose their oldest point, every point drifts, the newest stays in the map.
void trails_update(float dt);

// One vertex of the trail buffer (24 bytes).
struct TrailVertex {
  float x, y, z;
  u32 color;
  float u, v;
};
static_assert(sizeof(TrailVertex) == 24, "the trail vertex layout");

constexpr int TRAIL_VB_VERTICES = 4096;

// The triangles of one live trail at blend t between the ticks, drawn at its copy nearest viewCentre: the
// head cap facing the camera (right and up are the camera's rows), then the strip back to the oldest point.
// Writes 6 x count vertices and answers the triangle count (2 x count).
int trail_vertices(const Trail& tr, float t, const float4& right, const float4& up, const float4& viewCentre,
                   TrailVertex* out);

// The texture, shader, declaration and the dynamic buffer; then every trail free.
void trails_init();
// All live trails, additively, at blend t.
void trails_render(float lag, float t);
