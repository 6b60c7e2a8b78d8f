// The asset tool's object meshes and effects texture: what the build put in the program directory is what
// the tool makes, every mesh reads back through the engine's reader, and its shape keeps the promises the
// shaders and the instance renderer rely on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "korv/d3d_misc.h"
#include "korv/dds.h"
#include "korv/mesh.h"
#include "render_fixture.h"
#include "tools/mkassets/effects.h"
#include "tools/mkassets/objmeshes.h"

namespace {

std::vector<u8> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<u8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct P3 {
  double x, y, z;
};
P3 vertex_pos(const MeshData& m, int i, int offset = 0) {
  float f[3];
  memcpy(f, m.vertices.data() + size_t(i) * m.vertSize + offset, 12);
  return {f[0], f[1], f[2]};
}
P3 sub(P3 a, P3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
P3 cross(P3 a, P3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double dot(P3 a, P3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

TEST(ObjectAssets, program_directory_holds_the_tools_meshes_and_each_reads_back_sound) {
  const std::vector<ObjectMeshFile> made = make_object_meshes();
  ASSERT_EQ(made.size(), 25u);
  EXPECT_EQ(made[0].name, "stone1.r3d");
  EXPECT_EQ(made[6].name, "btiles/roof_corner.r3d");
  EXPECT_EQ(made[24].name, "btiles/castle_corner2.r3d");
  const std::vector<ObjectMeshFile> again = make_object_meshes();
  for (size_t i = 0; i < made.size(); i++) {
    const ObjectMeshFile& f = made[i];
    SCOPED_TRACE(f.name);
    EXPECT_EQ(f.bytes, again[i].bytes) << "not deterministic";
    const std::string path = run_dir() + f.name;
    EXPECT_EQ(file_bytes(path), f.bytes) << "the build's copy differs from the tool's output";

    MeshData m;
    ASSERT_TRUE(read_mesh_data_file(path.c_str(), false, m));
    EXPECT_GT(m.numTris, 0);
    // The instance elements add at most eight: within the sixteen vertex attributes every device offers.
    EXPECT_LE(m.vsd.size(), 8);
    for (const MeshElement& e : m.vsd) {
      EXPECT_EQ(e.stream, 0);
      const int size = e.type == VT_COLOR ? 4 : e.type == VT_FLOAT2 ? 8 : 12;
      EXPECT_LE(e.offset + size, m.vertSize);
    }
    for (u16 i : m.indices) ASSERT_LT(i, m.numVerts);
    EXPECT_EQ(m.textures.size(), 0);
    EXPECT_EQ("dr_" + std::string(m.shaderLow.data()), std::string(m.shaderHigh.data()));
  }
}

TEST(ObjectAssets, shapes_face_outwards_and_carry_their_shadow_spheres) {
  const struct {
    const char* name;
    int spheres;
    bool closed;  // made only of closed shapes, so its signed volume is its true volume
  } cases[] = {
      {"stone1.r3d", 1, true},     {"wyvern-h.r3d", 0, true},     {"wyvern-t.r3d", 0, true},
      {"gatherer-b.r3d", 2, true}, {"gatherer-e.r3d", 0, true}, {"wyvern-b.r3d", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MeshData m;
    ASSERT_TRUE(read_mesh_data_file((run_dir() + c.name).c_str(), false, m));
    EXPECT_EQ(m.shadowSpheres.size(), c.spheres);
    for (const float4& s : m.shadowSpheres) EXPECT_GT(s.getW(), 0.2f);
    if (!c.closed) continue;
    // Front faces wind clockwise seen from outside in the left-handed frame: with that winding every
    // triangle adds a positive volume from the origin.
    double volume = 0;
    for (int t = 0; t < m.numTris; t++) {
      const P3 a = vertex_pos(m, m.indices[3 * t]), b = vertex_pos(m, m.indices[3 * t + 1]),
               d = vertex_pos(m, m.indices[3 * t + 2]);
      volume += dot(a, cross(b, d)) / 6.0;
    }
    EXPECT_GT(volume, 0.001);
  }
}

TEST(ObjectAssets, every_building_tile_covers_its_cell_and_follows_the_land_along_its_border) {
  for (int i = 6; i < 25; i++) {
    const ObjectMeshFile f = make_object_meshes()[size_t(i)];
    SCOPED_TRACE(f.name);
    MeshData m;
    ASSERT_TRUE(read_mesh_data_file((run_dir() + f.name).c_str(), false, m));
    // Seen from above, the triangles lying on the land (own height 0) cover the unit cell exactly once.
    double area = 0;
    for (int t = 0; t < m.numTris; t++) {
      P3 p[3];
      bool onLand = true;
      for (int k = 0; k < 3; k++) {
        p[k] = vertex_pos(m, m.indices[3 * t + k]);
        onLand = onLand && p[k].y == 0.0;
      }
      if (onLand) area += std::fabs(cross(sub(p[1], p[0]), sub(p[2], p[0])).y) / 2.0;
    }
    EXPECT_NEAR(area, 1.0, 1e-6);
    // A vertex on the land samples the height where it stands, so the border lies on the land's edges.
    for (int v = 0; v < m.numVerts; v++) {
      const P3 p = vertex_pos(m, v);
      float uv[2];
      memcpy(uv, m.vertices.data() + size_t(v) * m.vertSize + 12, 8);
      EXPECT_GE(p.x, 0.0);
      EXPECT_LE(p.x, 1.0);
      if (p.y == 0.0) {
        EXPECT_EQ(uv[0], float(p.x));
        EXPECT_EQ(uv[1], float(p.z));
      }
    }
  }
}

TEST(ObjectAssets, effects_texture_holds_the_strip_the_cap_and_black_elsewhere) {
  const std::vector<u8> dds = file_bytes(run_dir() + "effects.dds");
  EXPECT_EQ(dds, make_effects_dds());
  DdsInfo info{};
  ASSERT_TRUE(read_dds_header(dds.data(), dds.size(), &info));
  EXPECT_EQ(info.format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(info.width, 256);
  EXPECT_EQ(info.height, 64);
  EXPECT_EQ(info.mipCount, 9);
  const std::vector<u32> img = make_effects_image();
  auto at = [&](float u, float v) { return img[size_t(v * 64) * 256 + size_t(u * 256)] & 0xFF; };
  EXPECT_GT(at(0.1f, 0.25f), 150u);   // the strip's core
  EXPECT_LT(at(0.1f, 0.01f), 10u);    // its edges fade out
  EXPECT_GT(at(0.0625f, 0.75f), 200u);  // the cap's centre
  EXPECT_EQ(at(0.124f, 0.99f), 0u);   // the cap's corner
  EXPECT_EQ(at(0.5f, 0.75f), 0u);     // unused: black under additive blending
  // The strip repeats in u without a seam.
  for (int y = 0; y < 32; y++) EXPECT_NEAR(int(img[size_t(y) * 256] & 0xFF), int(img[size_t(y) * 256 + 255] & 0xFF), 12);
}
