// The device-free halves of the object drawing: instance records, the debug batch, the trail pool, the
// shadow-sphere binning and the mesh reader.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "game/renderInst.h"
#include "game/shadows.h"
#include "game/trailFx.h"
#include "harness.h"
#include "korv/debugVis.h"
#include "korv/mesh.h"

namespace {

// Copies the bytes instead of casting the pointer, which keeps clear of the alignment and aliasing
// rules.
u32 word_at(const u8* p) {
  u32 v;
  memcpy(&v, p, 4);
  return v;
}

// Each component becomes (v * scale + bias) * 255, clamped to 0..255. In the word, w is the top
// byte, followed by x, y and z. A tie such as 127.5 goes to the even 128.
TEST(InstanceRecords, PackingClampsAndRoundsToEven) {
  EXPECT_EQ(pack_inst_vector(float4(0, 2.5f, -3, 2), 0.25f, 0.5f), 0xFF80FF00u) << "x 0 -> 128, y 255, z 0, w 255";
  EXPECT_EQ(pack_inst_vector(float4(1, 0, -1, 0), 0.5f, 0.5f), 0x80FF8000u);
  // Scale 1 and bias 0 suit values in 0..1: 1.2 clamps to 255 and 0.5 becomes 128, or 0x80.
  EXPECT_EQ(pack_inst_vector(float4(1.2f, 0, 0.5f, 1), 1.0f, 0.0f), 0xFFFF0080u);
}

TEST(InstanceRecords, EachKindWritesItsLayout) {
  SimpleInstRender simple("a.r3d");
  // The last row holds the translation, which the record keeps as full floats instead of packed
  // bytes.
  const float4x4 m(float4(1, 0, 0, 0), float4(0, 1, 0, 0), float4(0, 0, 1, 0), float4(10, 20, 30, 1));
  simple.add(&m, 0x11223344);
  const u8* r = simple.batch.first()->data;
  // Matrix rows are packed with scale 0.25 and bias 0.5, so they cover -2..2: 1 gives 0.75 * 255 =
  // 191.25, stored as 191.
  EXPECT_EQ(word_at(r), 0x80BF8080u) << "row 0: x 1 -> 191";
  float pos[3];
  // Three packed rows take 12 bytes, the position another 12 and the colour 4, so a record is 28
  // bytes long.
  memcpy(pos, r + 12, 12);
  EXPECT_EQ(pos[2], 30.0f);
  EXPECT_EQ(word_at(r + 24), 0x11223344u);
  simple.addQuat(float4(1, 2, 3, 1), float4(0, 0, 0, 1), 2.0f, 0);
  // The second record starts at byte 28. Its scale of 2 is the largest the packing can hold: 2 *
  // 0.25 + 0.5 = 1, stored as 255.
  EXPECT_EQ(word_at(simple.batch.first()->data + 28), 0x80FF8080u) << "identity scaled by 2";

  MorphInstRender morph("b.r3d");
  morph.add(float4(1, 0.5f, 0, 2), &m, 7);
  EXPECT_EQ(morph.batch.first()->used, 32u);
  // The morph weights follow the 28 bytes of the simple layout. They are packed without a bias, so
  // 0.5 becomes 128 and the weight of 2 is cut to 255.
  EXPECT_EQ(word_at(morph.batch.first()->data + 28), 0xFFFF8000u);

  SplineInstRender spline("c.r3d");
  const float4 pts[4] = {float4(1, 2, 3, 0), float4(4, 5, 6, 0), float4(7, 8, 9, 0), float4(10, 11, 12, 0)};
  spline.add(float4(1, 0, 0, 0), float4(0, 0, -1, 0), pts, 0xAA, 0xBB);
  const u8* s = spline.batch.first()->data;
  float p3[3];
  // Four points of three floats fill the first 48 bytes, and the last point starts at 36. The two
  // packed vectors follow at 48 and 52, then the two plain words at 56 and 60.
  memcpy(p3, s + 36, 12);
  EXPECT_EQ(p3[0], 10.0f);
  // Direction vectors use scale 0.5 and bias 0.5, which covers -1..1. The x of 1 therefore gives
  // 255 here, where a matrix row gives 191.
  EXPECT_EQ(word_at(s + 48), 0x80FF8080u);
  EXPECT_EQ(word_at(s + 52), 0x80808000u);
  EXPECT_EQ(word_at(s + 60), 0xBBu);

  BuildingInstRender building("d.r3d");
  building.add(-3, 300, 5, 1, 2, 3, 4);
  const u8* b = building.batch.first()->data;
  int16_t cell[2];
  // The cell is stored as two signed 16-bit numbers, so a negative coordinate has to survive.
  memcpy(cell, b, 4);
  EXPECT_EQ(cell[0], -3);
  EXPECT_EQ(cell[1], 300);
  float h[4];
  memcpy(h, b + 4, 16);
  EXPECT_EQ(h[3], 4.0f);
  // Each variant bit turns into a whole byte of 0xFF or 0. Bit 1 is clear in 5, which leaves the
  // middle byte at 0.
  EXPECT_EQ(word_at(b + 20), 0xFF00FFu) << "variant 5: bits 0 and 2";
  building.add(0, 0, 0, 0, 0, 0, 0);
  // Building records are 24 bytes long, so the second one's variant word is at 24 + 20 = 44.
  EXPECT_EQ(word_at(b + 44), 0u);
  for (InstRender* r : std::initializer_list<InstRender*>{&simple, &morph, &spline, &building}) r->batch.clear();
}

TEST(InstanceRecords, RecordsNeverStraddleBlocks) {
  SplineInstRender spline("c.r3d");
  // The values of the points don't matter here. A record is recognised by the counter at byte 56.
  const float4 pts[4];
  for (int i = 0; i < 64; i++) spline.add(float4::zero(), float4::zero(), pts, u32(i), 0);
  const ChainBufBlock* first = spline.batch.first();
  // 63 * 64 = 4032 leaves 48 bytes, too few for another record. They stay unused, so a block can
  // be handed on as whole records.
  EXPECT_EQ(first->used, 63u * 64u) << "63 records per 4080-byte block";
  ASSERT_NE(first->next, nullptr);
  EXPECT_EQ(word_at(first->next->data + 56), 63u) << "the 64th begins the next block";
  spline.batch.clear();
}

TEST(InstanceRecords, MeshShadowSpheresArePlacedByTheInstance) {
  MeshData mesh;
  mesh.shadowSpheres.push(float4(0, 1, 0, 0.5f));
  SimpleInstRender r("stone.r3d");
  r.mesh = &mesh;
  // Empties the global sphere list, which other tests fill as well. The index 0 below depends on
  // it.
  shadows_begin_frame();
  const float4x4 m = quat_to_matrix(float4(0, 0, 0, 1), float4(10, 0, 20, 1), 2.0f);
  r.addShadowSpheres(&m, 2.0f);
  ASSERT_EQ(shadow_spheres.size(), 1);
  // The centre (0, 1, 0) is scaled to (0, 2, 0) and then moved by (10, 0, 20). The radius goes
  // from 0.5 to 1 through the separate scale argument.
  EXPECT_EQ(movemask(shadow_spheres[0] == float4(10, 2, 20, 1)), 15);
}

TEST(DebugBatch, DrawsWhenFullAndWhenThePrimitiveChanges) {
  DebugCapture cap;
  debug_vis_set_backend(&cap);
  debug_vis_begin();
  debug_vis_end();
  EXPECT_TRUE(cap.draws.empty()) << "an empty batch draws nothing";

  debug_vis_begin();
  const float4 o = float4::zero();
  // The batch has room for 4096 vertices. 1365 triangles use 4095 of them, so the next one has to
  // draw the batch first and then starts a new one.
  for (int i = 0; i < 1366; i++) debug_vis_flat_triangle(o, o, o, 1);
  ASSERT_EQ(cap.draws.size(), 1u) << "the 1366th triangle draws the 1365 pending";
  EXPECT_EQ(cap.draws[0].verts.size(), 1365u * 3);
  debug_vis_flat_line(o, o, 2);
  ASSERT_EQ(cap.draws.size(), 2u) << "a line after triangles";
  // This is the one triangle left over from the loop, since a batch holds a single kind of
  // primitive.
  EXPECT_EQ(cap.draws[1].verts.size(), 3u);
  // Starts at 1 because one line is already pending. 2048 lines fill the 4096 vertices exactly,
  // and a full batch waits for the next primitive before it is drawn.
  for (int i = 1; i < 2048; i++) debug_vis_flat_line(o, o, 2);
  EXPECT_EQ(cap.draws.size(), 2u) << "2048 lines fit";
  debug_vis_cross(o, 1.0f, 3);
  EXPECT_EQ(cap.draws.size(), 3u);
  debug_vis_end();
  ASSERT_EQ(cap.draws.size(), 4u);
  // The cross is three lines. It found the batch full, drew the lines before it and was itself
  // drawn by the end call.
  EXPECT_EQ(cap.draws[3].verts.size(), 6u);
  // The empty batch reaches the backend's begin and end too, though it draws nothing.
  EXPECT_EQ(cap.begins, 2);
  EXPECT_EQ(cap.ends, 2);

  cap.draws.clear();
  debug_vis_begin();
  // The second size is half an edge, so x starts at 1 - 0.5 and z ends at 3 + 0.5. The cube is
  // made of triangles and the box of lines, hence two draws.
  debug_vis_cube(float4(1, 2, 3, 1), 0.5f, 9);
  debug_vis_wire_box(float4(0, 0, 0, 1), float4(1, 1, 1, 1), 9);
  debug_vis_end();
  ASSERT_EQ(cap.draws.size(), 2u);
  float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
  for (const DebugVertex& v : cap.draws[0].verts) {
    const float c[3] = {v.x, v.y, v.z};
    for (int k = 0; k < 3; k++) {
      lo[k] = std::min(lo[k], c[k]);
      hi[k] = std::max(hi[k], c[k]);
    }
  }
  EXPECT_EQ(lo[0], 0.5f);
  EXPECT_EQ(hi[2], 3.5f);
  EXPECT_EQ(cap.draws[1].verts.size(), 24u) << "12 edges";
  // cap is a local, so the global pointer to it has to go before the test returns.
  debug_vis_set_backend(nullptr);
}

TEST(DebugBatchDeathTest, DrawingOutsideABatchFails) {
  // EXPECT_EXIT runs its statement in a child process, so the batch opened in the second check
  // doesn't stay open for later tests.
  EXPECT_EXIT(debug_vis_line(float4::zero(), float4::zero(), 0, 0), ::testing::ExitedWithCode(100), "ASSERT\\(vbPtr\\)");
  EXPECT_EXIT(
      {
        debug_vis_begin();
        debug_vis_begin();
      },
      ::testing::ExitedWithCode(100), "ASSERT\\(!vbPtr\\)");
}

class Trails : public ::testing::Test {
 protected:
  void SetUp() override { trails_reset(); }
};

TEST_F(Trails, PoolExhaustionAndInvalidIndicesAreHarmless) {
  // A freshly reset pool hands out its slots in rising order, which lets the index be compared
  // with i.
  for (int i = 0; i < MAX_TRAILS; i++) ASSERT_EQ(trail_alloc(float4::zero(), float4::zero(), float4::zero(), 1, 0), i);
  EXPECT_EQ(trail_alloc(float4::zero(), float4::zero(), float4::zero(), 1, 0), -1);
  // The first index below the range and the first above it. Callers can pass on the -1 of a failed
  // allocation without testing it.
  for (int bad : {-1, MAX_TRAILS}) {
    trail_add_point(bad, float4::zero(), float4::zero(), float4::zero());
    trail_set_color(bad, 5);
    trail_stop(bad);
    trail_free(bad);
  }
  EXPECT_EQ(trail_free_head, -1);
  trail_free(17);
  // A slot put back twice would link to itself, and two later allocations would then share it.
  trail_free(17);  // already dead: not put back twice
  EXPECT_EQ(trail_free_head, 17);
  EXPECT_EQ(trail_pool[17].nextFree, -1);
  EXPECT_EQ(trail_alloc(float4::zero(), float4::zero(), float4::zero(), 1, 0), 17);
}

TEST_F(Trails, RingKeepsSixteenPointsAndStoppedTrailsFade) {
  const int t = trail_alloc(float4(0, 0, 0, 1), float4::zero(), float4::zero(), 1, 0xFF);
  // The allocation stores the first point, so 20 points are offered in all and the oldest four are
  // overwritten.
  for (int i = 1; i < 20; i++) trail_add_point(t, float4(float(i), 0, 0, 1), float4::zero(), float4::zero());
  EXPECT_EQ(trail_pool[t].count, 16);
  trail_stop(t);
  // A stopped trail loses one point per update, so 16 points last for 16 updates.
  for (int n = 15; n >= 0; n--) {
    trails_update(TICK);
    EXPECT_EQ(trail_pool[t].count, n);
  }
  EXPECT_FALSE(trail_pool[t].isAlive());
}

TEST_F(Trails, PointsStayTogetherAcrossTheSeamAndDrift) {
  const int t = trail_alloc(float4(255.5f, 0, 10, 1), float4(0, 2, 0, 0), float4::zero(), 1, 0x01);
  // The colour applies to points added from now on.
  trail_set_color(t, 0x02);
  trail_add_point(t, float4(0.5f, 0, 10, 1), float4(20, 0, 0, 0), float4::zero());
  const Trail& tr = trail_pool[t];
  // The new point is stored at the copy nearest its predecessor: 0.5 becomes 256.5 beside 255.5.
  // Without this the trail would be drawn across the whole map.
  EXPECT_FLOAT_EQ(tr.points[tr.head].pos.getX(), 256.5f) << "1 unit from its neighbour, not 255";
  EXPECT_EQ(tr.points[tr.head].color, 0x02u);
  trails_update(TICK);
  // The newest point is brought into the map and the older one moves with it.
  EXPECT_FLOAT_EQ(tr.points[tr.head].pos.getX(), 1.5f);
  EXPECT_FLOAT_EQ(tr.points[tr.head].base.getX(), 0.5f);
  // New points are put in front of the head, so the next higher index is the older one. The modulo
  // closes the ring.
  const TrailPoint& older = tr.points[(tr.head + 1) % TRAIL_POINTS];
  EXPECT_FLOAT_EQ(older.pos.getX(), -0.5f);
  EXPECT_FLOAT_EQ(older.pos.getY(), 0.1f);
}

class Shadows : public ::testing::Test {
 protected:
  void SetUp() override {
    shadows_begin_frame();
    view_proj = float4x4::identity();  // clip space = world space: x, y in -1..1 on screen, w = 1
    view_proj_extent = float4(1, 1, 1, 0);
    // A zero direction leaves the regions unshifted, so a sphere is binned where it stands.
    sun_dir_blend = float4(0, 0, 0, 0);
  }
  int spheres_in(int tx, int ty) {
    const ShadowTile& t = shadow_tiles[ty][tx];
    // full counts the complete blocks and fill the spheres in the last one: 1 * 8 + 5 = 13. A
    // negative last means that the tile has no block yet.
    return t.last < 0 ? 0 : t.full * 8 + t.fill;
  }
};

TEST_F(Shadows, SpheresFillBlocksOfEightPerTile) {
  // The spheres stand slightly off the centre because a tile border runs through x = 0. With 16
  // tiles across, x = 0.01 gives 1.01 / 2 * 16 = 8.08, tile 8.
  for (int i = 0; i < 13; i++) add_shadow_sphere(float4(0.01f, 0.01f, 0.5f, 1), 0.001f);
  const ShadowTile& t = shadow_tiles[4][8];
  EXPECT_EQ(spheres_in(8, 4), 13);
  EXPECT_EQ(t.full, 1);
  EXPECT_EQ(t.fill, 5);
  // A tile's blocks form a list through shadow_block_next, in the order they were filled and ended
  // by -1.
  EXPECT_EQ(shadow_block_next[t.first], t.last);
  EXPECT_EQ(shadow_block_next[t.last], -1);
  EXPECT_EQ(spheres_in(0, 0), 0);
  EXPECT_EQ(shadow_spheres.size(), 13);
}

TEST_F(Shadows, RegionIsMovedAwayFromTheSunAndClippedToTheScreen) {
  sun_dir_blend = float4(-1, 0, 0, 0);
  add_shadow_sphere(float4(0.7f, 0.0f, 0.5f, 1), 0.1f);  // region centre x = 1.0, radius 0.5
  int covered = 0, maxTx = -1, minTx = 99;
  for (int ty = 0; ty < SHADOW_TILES_Y; ty++)
    for (int tx = 0; tx < SHADOW_TILES_X; tx++)
      if (spheres_in(tx, ty)) {
        covered++;
        maxTx = std::max(maxTx, tx);
        minTx = std::min(minTx, tx);
      }
  // The region runs from 0.5 to 1.5. Its left edge gives 1.5 / 2 * 16 = 12, while the right one
  // would be tile 20, beyond the last.
  EXPECT_EQ(minTx, 12) << "x from 0.5";
  EXPECT_EQ(maxTx, 15) << "clamped at the screen's edge";
  EXPECT_GT(covered, 0);

  shadows_begin_frame();
  add_shadow_sphere(float4(5, 0, 0.5f, 1), 0.1f);          // off screen
  add_shadow_sphere(float4(0, 0, -2, 1), 0.1f);            // behind the camera
  // Comparisons with NaN are false, so a plain test for lying outside would let this sphere
  // through, and converting NaN to a tile number is undefined.
  add_shadow_sphere(float4(NAN, 0, 0.5f, 1), 0.1f);        // degenerate
  EXPECT_EQ(shadow_spheres.size(), 3) << "listed all the same";
  EXPECT_EQ(shadow_blocks.size(), 0) << "binned nowhere";
  // A reach this large doesn't fit an int either, so it must be limited before it is turned into
  // tile numbers. The sphere opens one block in each tile.
  add_shadow_sphere(float4(0, 0, 0.5f, 1), 1e30f);  // covers the whole screen
  EXPECT_EQ(shadow_blocks.size(), SHADOW_TILES_X * SHADOW_TILES_Y);
}

// --- the mesh reader ---

std::vector<u8> mesh_file(u32 version, int spheres, int elements, int verts, int tris, int cutBody = 0) {
  // The body is built before the header, because the header states its length.
  std::vector<u8> body;
  // Strings have a length byte in front and a zero behind, so they can't be longer than 255
  // characters.
  auto str = [&](const std::string& s) {
    body.push_back(u8(s.size()));
    body.insert(body.end(), s.begin(), s.end());
    body.push_back(0);
  };
  auto u32le = [&](u32 v) {
    for (int i = 0; i < 4; i++) body.push_back(u8(v >> (8 * i)));
  };
  str("low.sh");
  str("high.sh");
  body.push_back(1);
  str("stone.dds");
  body.push_back(u8(spheres));
  for (int i = 0; i < spheres; i++)
    for (float f : {1.0f, 2.0f, 3.0f, 0.5f}) {
      u32 bits;
      memcpy(&bits, &f, 4);
      u32le(bits);
    }
  body.push_back(u8(elements));
  // Rising bytes show where each field is read from. Element 1 owns bytes 6 to 11, so its offset
  // is 6 | 7 << 8 and its usageIndex 11.
  for (int i = 0; i < elements * 6; i++) body.push_back(u8(i));
  u32le(12);
  u32le(u32(verts));
  u32le(u32(tris));
  body.insert(body.end(), size_t(12 * verts), 0xAB);
  for (int i = 0; i < 3 * tris; i++) {
    // The indices run through the vertices in turn: for 4 vertices and 2 triangles they are 0 1 2
    // 3 0 1. Zero vertices need zero triangles, or this divides by zero.
    const u16 index = u16(i % verts);
    body.push_back(u8(index));
    body.push_back(u8(index >> 8));
  }
  // Cut before the length is written, so the header agrees with the shortened body. The reader
  // can't notice the damage from the file size and has to check each read against the body's end.
  body.resize(body.size() - size_t(cutBody));
  std::vector<u8> file;
  for (u32 v : {version, u32(body.size())})
    for (int i = 0; i < 4; i++) file.push_back(u8(v >> (8 * i)));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

std::string write_temp(const std::vector<u8>& bytes) {
  // One file per test: ctest runs the tests of this program side by side.
  const std::string path =
      ::testing::TempDir() + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_mesh_test.r3d";
  FILE* f = fopen(path.c_str(), "wb");
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  return path;
}

TEST(MeshReader, ReadsEveryPartOfTheFile) {
  MeshData m;
  // The temporary path string lives until the end of the full expression, so the pointer is good
  // for the whole call.
  ASSERT_TRUE(read_mesh_data_file(write_temp(mesh_file(MESH_FILE_VERSION, 2, 3, 4, 2)).c_str(), false, m));
  EXPECT_STREQ(m.shaderLow.data(), "low.sh");
  EXPECT_STREQ(m.shaderHigh.data(), "high.sh");
  ASSERT_EQ(m.textures.size(), 1);
  EXPECT_STREQ(m.textures[0].c_str(), "stone.dds");
  ASSERT_EQ(m.shadowSpheres.size(), 2);
  EXPECT_EQ(movemask(m.shadowSpheres[1] == float4(1, 2, 3, 0.5f)), 15);
  ASSERT_EQ(m.vsd.size(), 3);
  EXPECT_EQ(m.vsd[1].offset, 6 | 7 << 8);
  EXPECT_EQ(m.vsd[1].usageIndex, 11);
  EXPECT_EQ(m.vertSize, 12);
  EXPECT_EQ(m.vertices.size(), 48);
  EXPECT_EQ(m.indices.size(), 6);
  EXPECT_EQ(m.indices[5], 1);
}

TEST(MeshReader, RefusesBadFilesWithoutReadingPastTheBody) {
  // A cut of one byte breaks the last index, and a cut of twelve removes the vertex size and both
  // counts. The last file has three bytes, fewer than the eight of a header.
  const struct {
    const char* name;
    std::vector<u8> bytes;
  } cases[] = {
      {"version", mesh_file(0x12040901, 0, 1, 1, 1)},
      {"short body", mesh_file(MESH_FILE_VERSION, 1, 1, 3, 1, 1)},
      {"counts past the body", mesh_file(MESH_FILE_VERSION, 0, 0, 0, 0, 12)},
      {"header only", std::vector<u8>{0x00, 0x09, 0x04}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MeshData m;
    EXPECT_FALSE(read_mesh_data_file(write_temp(c.bytes).c_str(), false, m));
  }
  MeshData m;
  EXPECT_FALSE(read_mesh_data_file("/nonexistent/x.r3d", false, m));
}

TEST(MeshReaderDeathTest, RequiredMeshFailureIsFatalNamingTheFile) {
  MeshData m;
  // With true as the second argument, a failure ends the program instead of returning false. The
  // pattern leaves the folder open, as it depends on the machine.
  EXPECT_EXIT((void)read_mesh_data_file(write_temp(mesh_file(0x12040901, 0, 1, 1, 1)).c_str(), true, m),
              ::testing::ExitedWithCode(100), "Error reading mesh file '.*mesh_test.r3d':\nInvalid mesh file version \\(offset -1\\)");
}

}  // namespace
