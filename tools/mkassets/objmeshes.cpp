#include "tools/mkassets/objmeshes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

#include "tools/mkassets/bytes_io.h"

namespace {

// The engine's vertex element codes (type, usage) as the mesh files store them.
enum : u8 { EL_FLOAT2 = 2, EL_FLOAT3 = 3, EL_COLOR = 5 };
enum : u8 { EL_POSITION = 0, EL_NORMAL = 1, EL_COLOR_USAGE = 2, EL_TEXCOORD = 3 };
constexpr u32 R3D_VERSION = 0x12040900;
constexpr float PI = 3.14159265f;

struct V3 {
  float x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
V3 mul(V3 a, V3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 unit(V3 a) {
  const float l = std::sqrt(dot(a, a));
  return l > 0.0f ? a * (1.0f / l) : V3{0.0f, 1.0f, 0.0f};
}

struct Vtx {
  V3 p{}, n{};
  u32 color = 0xFFFFFFFF;  // alpha: how much the instance colour tints this vertex
  V3 morph[3]{};           // gatherer body: moved by the instance's engage, bob and fill values
  float uv[2]{};           // building tiles: where the land height is sampled
};

enum class Layout { RIGID, MORPH, SPLINE, BTILE };

struct Geo {
  std::vector<Vtx> v;
  std::vector<u16> idx;
  // Spline segments place mesh x along the side vector, which points to the left of travel: the mesh is
  // mirrored in x on its way to the world, so windings are judged on the mirrored points.
  bool mirrored = false;

  int add(const Vtx& x) {
    v.push_back(x);
    return int(v.size()) - 1;
  }
  V3 world(V3 p) const { return mirrored ? V3{-p.x, p.y, p.z} : p; }
  // One triangle facing `outward` (front faces wind clockwise seen from outside, left-handed).
  void tri(int a, int b, int c, V3 outward) {
    const V3 pa = world(v[a].p), pb = world(v[b].p), pc = world(v[c].p);
    const V3 n = cross(pb - pa, pc - pa);
    if (dot(n, n) < 1e-12f) return;
    if (dot(n, world(outward)) < 0.0f) std::swap(b, c);
    idx.push_back(u16(a));
    idx.push_back(u16(b));
    idx.push_back(u16(c));
  }
  void quad(int a, int b, int c, int d, V3 outward) {  // a b / c d
    tri(a, b, c, outward);
    tri(c, b, d, outward);
  }
};

u32 hash(u32 a, u32 b) {
  u32 h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0xC2B2AE3Du;
  return h ^ (h >> 13);
}

// The colour with its RGB scaled (alpha kept).
u32 shade(u32 c, float s) {
  u32 out = c & 0xFF000000u;
  for (int k = 0; k < 3; k++) {
    const float ch = float((c >> (8 * k)) & 0xFF) * s;
    out |= u32(std::lround(std::clamp(ch, 0.0f, 255.0f))) << (8 * k);
  }
  return out;
}
u32 jitter(u32 c, u32 a, u32 b, float amount) {
  return shade(c, 1.0f - amount + 2.0f * amount * float(hash(a, b) & 1023) / 1023.0f);
}

// A smooth lumpiness of a direction, in [-1, 1].
float lumps(V3 d) { return std::sin(3.1f * d.x + 1.7f) * std::sin(2.3f * d.y + 0.4f) * std::sin(2.9f * d.z + 2.2f); }

struct Ellipsoid {
  V3 centre, radii;
  u32 color;
  int rings = 10, segs = 16;
  float bumps = 0.0f;
  float colorJitter = 0.0f;
  std::function<void(Vtx&, V3 dir)> shape;  // final touches per vertex (colour by direction, morph vectors)
};

void add_ellipsoid(Geo& g, const Ellipsoid& e) {
  const int base = int(g.v.size());
  for (int i = 0; i <= e.rings; i++) {
    const float th = PI * float(i) / float(e.rings);
    for (int j = 0; j <= e.segs; j++) {
      const float ph = 2.0f * PI * float(j % e.segs) / float(e.segs);
      const V3 d{std::sin(th) * std::cos(ph), std::cos(th), std::sin(th) * std::sin(ph)};
      Vtx x;
      x.p = e.centre + mul(e.radii, d) * (1.0f + e.bumps * lumps(d));
      x.n = unit(V3{d.x / e.radii.x, d.y / e.radii.y, d.z / e.radii.z});
      // Seam and pole vertices share their jitter, so the colour has no crack.
      const u32 key = (i == 0 || i == e.rings) ? 0u : u32(j % e.segs);
      x.color = e.colorJitter > 0.0f ? jitter(e.color, u32(i), key, e.colorJitter) : e.color;
      if (e.shape) e.shape(x, d);
      g.add(x);
    }
  }
  const int row = e.segs + 1;
  for (int i = 0; i < e.rings; i++)
    for (int j = 0; j < e.segs; j++) {
      const int a = base + i * row + j, b = a + 1, c = a + row, d = c + 1;
      g.quad(a, b, c, d, g.v[a].n + g.v[d].n);
    }
}

// ---- The object meshes ----

Geo stone() {
  Geo g;
  add_ellipsoid(g, {{0.0f, 0.15f, 0.0f}, {0.56f, 0.42f, 0.5f}, 0xFFB0ACA4, 8, 14, 0.2f, 0.12f, {}});
  return g;
}

Geo wyvern_head() {
  Geo g;
  const u32 skin = 0xFFFFFFFF, bone = 0x00E8E0C8;
  add_ellipsoid(g, {{0.0f, 0.05f, 0.4f}, {0.5f, 0.42f, 0.72f}, skin, 10, 16, 0.0f, 0.06f, {}});
  add_ellipsoid(g, {{0.0f, -0.08f, 1.0f}, {0.3f, 0.24f, 0.45f}, skin, 8, 12, 0.0f, 0.06f, {}});
  for (float s : {-1.0f, 1.0f}) {
    add_ellipsoid(g, {{0.27f * s, 0.2f, 0.82f}, {0.1f, 0.1f, 0.1f}, 0x00F0D020, 6, 8, 0.0f, 0.0f, {}});
    add_ellipsoid(g, {{0.22f * s, 0.5f, 0.05f}, {0.07f, 0.28f, 0.07f}, bone, 5, 8, 0.0f, 0.0f, {}});
    // The wings ride on the shoulders behind the head: a broad membrane and a bony leading edge.
    add_ellipsoid(g, {{1.9f * s, 0.3f, -1.1f}, {1.75f, 0.05f, 0.8f}, 0xC0FFFFFF, 6, 16, 0.0f, 0.05f, {}});
    add_ellipsoid(g, {{1.9f * s, 0.33f, -0.4f}, {1.8f, 0.09f, 0.09f}, 0x80E0D0B0, 4, 10, 0.0f, 0.0f, {}});
  }
  return g;
}

Geo wyvern_tail() {
  // Drawn turned half a turn about its length: symmetric top to bottom.
  Geo g;
  add_ellipsoid(g, {{0.0f, 0.0f, -0.9f}, {0.5f, 0.45f, 1.3f}, 0xFFFFFFFF, 10, 16, 0.0f, 0.06f, {}});
  add_ellipsoid(g, {{0.0f, 0.0f, -2.3f}, {0.2f, 0.2f, 0.6f}, 0xFFFFFFFF, 6, 10, 0.0f, 0.06f, {}});
  add_ellipsoid(g, {{0.0f, 0.0f, -2.8f}, {0.65f, 0.05f, 0.35f}, 0x80D0C0A0, 6, 12, 0.0f, 0.0f, {}});
  return g;
}

// One body segment: x across (along the side vector), y up, z the spline parameter s from 0 to 1; the rings
// at both ends are the same, so segments join.
Geo wyvern_body() {
  Geo g;
  g.mirrored = true;
  const int rings = 4, around = 14;
  for (int k = 0; k <= rings; k++)
    for (int m = 0; m <= around; m++) {
      const float a = 2.0f * PI * float(m % around) / float(around);
      const float c = std::cos(a), s = std::sin(a);
      Vtx x;
      const float rx = 0.62f, ry = s > 0.0f ? 0.55f : 0.45f;
      x.p = {rx * c, ry * s, float(k) / float(rings)};
      x.n = unit(V3{c / rx, s / ry, 0.0f});
      // The belly is pale and takes little of the wyvern's colour.
      x.color = s < -0.35f ? 0x60E8DCC0 : shade(0xFFFFFFFF, 0.9f + 0.1f * float((m + k) & 1));
      g.add(x);
    }
  const int row = around + 1;
  for (int k = 0; k < rings; k++)
    for (int m = 0; m < around; m++) {
      const int a = k * row + m, b = a + 1, c = a + row, d = c + 1;
      g.quad(a, b, c, d, g.v[a].n + g.v[d].n);
    }
  // A ridge of plates along the back.
  const int r0 = g.add({{0.0f, 0.52f, 0.15f}, {0.0f, 1.0f, 0.0f}, 0x40C0B090, {}, {}});
  const int r1 = g.add({{0.0f, 0.85f, 0.45f}, {0.0f, 1.0f, 0.0f}, 0x40C0B090, {}, {}});
  const int r2 = g.add({{0.0f, 0.52f, 0.75f}, {0.0f, 1.0f, 0.0f}, 0x40C0B090, {}, {}});
  g.tri(r0, r1, r2, {1.0f, 0.0f, 0.0f});
  g.tri(r0, r1, r2, {-1.0f, 0.0f, 0.0f});
  return g;
}

Geo gatherer_body() {
  Geo g;
  const u32 hide = 0xFFC9B38A;
  const V3 bob{0.0f, 0.15f, 0.0f};
  auto swells = [bob](Vtx& x, V3 d) {
    x.morph[1] = bob;
    x.morph[2] = x.n * (0.14f * std::max(0.0f, 1.0f - std::fabs(d.y)));
  };
  add_ellipsoid(g, {{0.0f, 0.6f, 0.0f}, {1.1f, 0.78f, 1.25f}, hide, 12, 18, 0.04f, 0.05f, swells});
  add_ellipsoid(g, {{0.0f, 1.02f, 0.2f}, {0.42f, 0.34f, 0.45f}, shade(hide, 1.08f), 8, 12, 0.0f, 0.04f,
                    [bob](Vtx& x, V3) { x.morph[1] = bob; }});
  // The mouth reaches forward to about two units when engaged.
  add_ellipsoid(g, {{0.0f, 0.55f, 1.05f}, {0.36f, 0.3f, 0.32f}, 0xFF7A2A22, 8, 12, 0.0f, 0.0f,
                    [bob](Vtx& x, V3 d) {
                      x.morph[0] = {0.0f, 0.05f, 0.6f + 0.35f * std::max(0.0f, d.z)};
                      x.morph[1] = bob;
                    }});
  for (float sx : {-1.0f, 1.0f})
    for (float sz : {-1.0f, 1.0f})
      add_ellipsoid(g, {{0.72f * sx, 0.12f, 0.62f * sz}, {0.24f, 0.32f, 0.24f}, 0xFF6E5C44, 6, 10, 0.0f, 0.0f,
                        [](Vtx& x, V3 d) { x.morph[1] = {0.0f, 0.07f * (d.y + 1.0f), 0.0f}; }});
  return g;
}

Geo gatherer_eye() {
  Geo g;
  add_ellipsoid(g, {{0.0f, 0.0f, 0.0f}, {0.17f, 0.17f, 0.17f}, 0x00F4F4F0, 8, 12, 0.0f, 0.0f, [](Vtx& x, V3 d) {
                      if (d.z > 0.75f) x.color = 0x00101018;
                    }});
  return g;
}

// ---- Building tiles ----
// A tile lies on the unit cell (x and z in [0, 1]) and follows the land: every vertex stands at the height
// sampled at its (u, v) point, plus its own y. The top covers the whole cell in blocks, each of its own
// shade; a skirt hangs below the border.

struct TileStyle {
  const char* name;
  u32 color;
  int blocks;     // per side
  bool merlon;    // a block stands on the top
  bool courses;   // rows of darker joints, roof-tile fashion
};

const TileStyle TILE_STYLES[19] = {
    {"roof_corner", 0xFFA4543C, 4, false, true},     {"tower_corner", 0xFF8E8B84, 4, false, false},
    {"tower_wall1", 0xFF8E8B84, 4, false, false},    {"tower_wall2", 0xFF86837C, 4, false, false},
    {"castle_walk", 0xFF7C766C, 3, false, false},    {"merlon_top", 0xFFA8A192, 2, true, false},
    {"merlon_corner", 0xFFA8A192, 2, false, false},  {"merlon_wall1", 0xFFA8A192, 3, false, false},
    {"merlon_wall2", 0xFFA29B8C, 3, false, false},   {"castle_wall1", 0xFFA09482, 4, false, false},
    {"castle_wall2", 0xFF998D7B, 4, false, false},   {"castle_wall3", 0xFFA09482, 4, false, false},
    {"castle_wall4", 0xFF998D7B, 4, false, false},   {"castle_slant1", 0xFF9C917F, 4, false, false},
    {"castle_slant2", 0xFF9C917F, 4, false, false},  {"castle_slant3", 0xFF968B79, 4, false, false},
    {"castle_slant4", 0xFF968B79, 4, false, false},  {"castle_corner1", 0xFF9A8E7C, 4, false, false},
    {"castle_corner2", 0xFF9A8E7C, 4, false, false},
};

Vtx tile_vertex(float x, float dy, float z, float su, float sv, V3 n, u32 color) {
  Vtx v;
  v.p = {x, dy, z};
  v.uv[0] = su;
  v.uv[1] = sv;
  v.n = n;
  v.color = color & 0x00FFFFFF;  // tiles take no instance colour
  return v;
}

Geo building_tile(int index) {
  const TileStyle& st = TILE_STYLES[index];
  Geo g;
  const int n = st.blocks;
  const V3 up{0.0f, 1.0f, 0.0f};
  for (int bz = 0; bz < n; bz++)
    for (int bx = 0; bx < n; bx++) {
      u32 c = jitter(st.color, u32(index * 64 + bz), u32(bx), 0.08f);
      if (st.courses && (bz & 1)) c = shade(c, 0.88f);
      const float x0 = float(bx) / n, x1 = float(bx + 1) / n, z0 = float(bz) / n, z1 = float(bz + 1) / n;
      const int a = g.add(tile_vertex(x0, 0.0f, z0, x0, z0, up, c));
      const int b = g.add(tile_vertex(x1, 0.0f, z0, x1, z0, up, c));
      const int d = g.add(tile_vertex(x0, 0.0f, z1, x0, z1, up, c));
      const int e = g.add(tile_vertex(x1, 0.0f, z1, x1, z1, up, c));
      g.quad(a, b, d, e, up);
    }
  // The skirt, along the four edges.
  const u32 dark = shade(st.color, 0.7f);
  const float SKIRT = 0.4f;
  const struct {
    float x0, z0, x1, z1;
    V3 out;
  } edges[4] = {{0, 0, 1, 0, {0, 0, -1}}, {1, 0, 1, 1, {1, 0, 0}}, {1, 1, 0, 1, {0, 0, 1}}, {0, 1, 0, 0, {-1, 0, 0}}};
  for (const auto& e : edges) {
    const int a = g.add(tile_vertex(e.x0, 0.0f, e.z0, e.x0, e.z0, e.out, dark));
    const int b = g.add(tile_vertex(e.x1, 0.0f, e.z1, e.x1, e.z1, e.out, dark));
    const int c = g.add(tile_vertex(e.x0, -SKIRT, e.z0, e.x0, e.z0, e.out, dark));
    const int d = g.add(tile_vertex(e.x1, -SKIRT, e.z1, e.x1, e.z1, e.out, dark));
    g.quad(a, b, c, d, e.out);
  }
  if (st.merlon) {
    // A block standing on the middle of the cell, all of it at the middle's height, its foot a little sunk
    // so that no slope shows under it.
    const float lo = 0.2f, hi = 0.8f, top = 0.6f, foot = -0.1f;
    const u32 c = shade(st.color, 1.05f);
    auto face = [&](V3 p0, V3 p1, V3 p2, V3 p3, V3 nrm) {
      const int a = g.add(tile_vertex(p0.x, p0.y, p0.z, 0.5f, 0.5f, nrm, c));
      const int b = g.add(tile_vertex(p1.x, p1.y, p1.z, 0.5f, 0.5f, nrm, c));
      const int d = g.add(tile_vertex(p2.x, p2.y, p2.z, 0.5f, 0.5f, nrm, c));
      const int e = g.add(tile_vertex(p3.x, p3.y, p3.z, 0.5f, 0.5f, nrm, c));
      g.quad(a, b, d, e, nrm);
    };
    face({lo, top, lo}, {hi, top, lo}, {lo, top, hi}, {hi, top, hi}, {0, 1, 0});
    face({lo, foot, lo}, {hi, foot, lo}, {lo, top, lo}, {hi, top, lo}, {0, 0, -1});
    face({lo, foot, hi}, {hi, foot, hi}, {lo, top, hi}, {hi, top, hi}, {0, 0, 1});
    face({lo, foot, lo}, {lo, foot, hi}, {lo, top, lo}, {lo, top, hi}, {-1, 0, 0});
    face({hi, foot, lo}, {hi, foot, hi}, {hi, top, lo}, {hi, top, hi}, {1, 0, 0});
  }
  return g;
}

// ---- The file ----

struct Element {
  u16 offset;
  u8 type, usage, usageIndex;
};

void put_bytes(std::vector<u8>& out, const void* p, size_t n) {
  const u8* b = static_cast<const u8*>(p);
  out.insert(out.end(), b, b + n);
}
void put_u32(std::vector<u8>& out, u32 v) { put_bytes(out, &v, 4); }
void put_f3(std::vector<u8>& out, V3 v) {
  const float f[3] = {v.x, v.y, v.z};
  put_bytes(out, f, 12);
}
void put_string(std::vector<u8>& out, const std::string& s) {
  out.push_back(u8(s.size()));
  put_bytes(out, s.c_str(), s.size() + 1);
}

std::vector<u8> mesh_file(const Geo& g, Layout layout, const std::vector<float>& spheres) {
  // Forward lighting in low quality, the geometry targets in high quality.
  static const char* const KINDS[] = {"rigid", "morph", "spline", "btile"};
  static const std::vector<Element> RIGID = {
      {0, EL_FLOAT3, EL_POSITION, 0}, {12, EL_FLOAT3, EL_NORMAL, 0}, {24, EL_COLOR, EL_COLOR_USAGE, 0}};
  static const std::vector<Element> MORPH = {
      {0, EL_FLOAT3, EL_POSITION, 0},  {12, EL_FLOAT3, EL_NORMAL, 0}, {24, EL_FLOAT3, EL_POSITION, 1},
      {36, EL_FLOAT3, EL_POSITION, 2}, {48, EL_FLOAT3, EL_POSITION, 3}, {60, EL_COLOR, EL_COLOR_USAGE, 0}};
  static const std::vector<Element> BTILE = {{0, EL_FLOAT3, EL_POSITION, 0},
                                             {12, EL_FLOAT2, EL_TEXCOORD, 0},
                                             {20, EL_FLOAT3, EL_NORMAL, 0},
                                             {32, EL_COLOR, EL_COLOR_USAGE, 0}};
  const std::vector<Element>& elements =
      layout == Layout::MORPH ? MORPH : layout == Layout::BTILE ? BTILE : RIGID;
  const int vertSize = layout == Layout::MORPH ? 64 : layout == Layout::BTILE ? 36 : 28;
  const std::string kind = KINDS[int(layout)];
  std::vector<u8> body;
  put_string(body, "mesh_" + kind + ".sh");
  put_string(body, "dr_mesh_" + kind + ".sh");
  body.push_back(0);         // no texture: the vertex colours carry the look
  body.push_back(u8(spheres.size() / 4));
  put_bytes(body, spheres.data(), spheres.size() * sizeof(float));
  body.push_back(u8(elements.size()));
  for (const Element& e : elements) {
    const u8 rec[6] = {u8(e.offset), u8(e.offset >> 8), 0, e.type, e.usage, e.usageIndex};
    put_bytes(body, rec, 6);
  }
  put_u32(body, u32(vertSize));
  put_u32(body, u32(g.v.size()));
  put_u32(body, u32(g.idx.size() / 3));
  for (const Vtx& v : g.v) {
    put_f3(body, v.p);
    if (layout == Layout::BTILE) put_bytes(body, v.uv, 8);
    put_f3(body, v.n);
    if (layout == Layout::MORPH)
      for (const V3& m : v.morph) put_f3(body, m);
    put_u32(body, v.color);
  }
  put_bytes(body, g.idx.data(), g.idx.size() * 2);

  std::vector<u8> out;
  put_u32(out, R3D_VERSION);
  put_u32(out, u32(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace

std::vector<ObjectMeshFile> make_object_meshes() {
  std::vector<ObjectMeshFile> files = {
      {"stone1.r3d", mesh_file(stone(), Layout::RIGID, {0.0f, 0.18f, 0.0f, 0.5f})},
      {"wyvern-h.r3d", mesh_file(wyvern_head(), Layout::RIGID, {})},
      {"wyvern-t.r3d", mesh_file(wyvern_tail(), Layout::RIGID, {})},
      {"wyvern-b.r3d", mesh_file(wyvern_body(), Layout::SPLINE, {})},
      {"gatherer-b.r3d",
       mesh_file(gatherer_body(), Layout::MORPH, {0.0f, 0.6f, 0.0f, 1.0f, 0.0f, 1.05f, 0.25f, 0.5f})},
      {"gatherer-e.r3d", mesh_file(gatherer_eye(), Layout::RIGID, {})},
  };
  for (int i = 0; i < 19; i++)
    files.push_back({std::string("btiles/") + TILE_STYLES[i].name + ".r3d",
                     mesh_file(building_tile(i), Layout::BTILE, {})});
  return files;
}

int run_meshes_asset(int argc, char** argv) {
  if (argc != 1) {
    fprintf(stderr, "usage: mkassets meshes <program directory>\n");
    return 2;
  }
  std::string dir = argv[0];
  if (!dir.empty() && dir.back() != '/') dir += '/';
  for (const ObjectMeshFile& f : make_object_meshes()) {
    std::string error;
    if (!write_bytes_file(dir + f.name, f.bytes, &error)) {
      fprintf(stderr, "mkassets meshes: %s\n", error.c_str());
      return 1;
    }
  }
  return 0;
}
