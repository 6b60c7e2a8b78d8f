// Instanced meshes on the device: batches split at 4080 bytes of records, drawn in the order added, with
// each instance's matrix and colour; an empty renderer draws nothing; a mesh too wide for its renderer's
// instance elements is refused.
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "d3d9_testing.h"
#include "game/compiler/gameHooks.h"
#include "game/compiler/gameobj.h"
#include "game/compiler/staticObjects.h"
#include "game/renderInst.h"
#include "game/shadows.h"
#include "korv/d3d_misc.h"
#include "korv/d3d_render.h"
#include "korv/d3d_shaders.h"
#include "korv/d3d_vbuf.h"
#include "render_fixture.h"
#include "world/hmRender.h"
#include "world/hmUpcalls.h"
#include "world/hmap.h"

namespace {

const float4 NO_TURN(0.0f, 0.0f, 0.0f, 1.0f);

// Where a world point lands on the test target, in whole pixels from the top left.
void to_pixel(float4 p, int* x, int* y) {
  const float4 c = view_proj.transform(float4(p.getX(), p.getY(), p.getZ(), 1.0f));
  *x = int((c.getX() / c.getW() + 1.0f) * 0.5f * RenderTest::WIDTH);
  *y = int((1.0f - c.getY() / c.getW()) * 0.5f * RenderTest::HEIGHT);
}

void sun_behind_camera() {
  set_test_light(float4(0.0f, 0.6f, -0.8f, 0.0f), float4(0.5f, 0.55f, 0.6f, 0.0f), float4(1.6f, 1.55f, 1.5f, 0.0f));
}

}  // namespace

using InstancesTest = RenderTest;

TEST_F(InstancesTest, batches_split_where_the_instance_buffer_is_full) {
  const struct {
    InstRender* renderer;
    int records;
    u64 draws;
  } cases[] = {
      {&inst_stone1, 0, 0},   {&inst_stone1, 145, 1},   {&inst_stone1, 146, 2},
      {&inst_stone1, 290, 2}, {&inst_wyvern_b, 63, 1},  {&inst_wyvern_b, 64, 2},
      {building_renderers[4], 171, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.records);
    for (int i = 0; i < c.records; i++) c.renderer->batch.alloc(u32(c.renderer->instStride()));
    static InstRender* current;
    current = c.renderer;
    d3d9_reset_stats();
    draw_and_read(0xFF000000, [] {
      const D3D9Stats before = d3d9_stats();
      current->render();
      const D3D9Stats& after = d3d9_stats();
      // Nothing at all happens for an empty batch.
      if (before.draws == after.draws) {
        EXPECT_EQ(after.stateChanges, before.stateChanges);
        EXPECT_EQ(after.programBinds, before.programBinds);
        EXPECT_EQ(after.bufferUploads, before.bufferUploads);
      }
      set_instancing(0);
    });
    EXPECT_TRUE(c.renderer->batch.empty());
    EXPECT_EQ(d3d9_stats().draws, c.draws);
    EXPECT_EQ(d3d9_stats().primitives, u64(c.records) * u64(c.renderer->mesh->numTris));
  }
}

// 146 stones in a wall facing the camera, coloured red, green, blue in turn: every one is drawn where its
// record puts it and in its own colour, across two draws and several blocks.
TEST_F(InstancesTest, every_instance_is_drawn_at_its_place_in_its_colour) {
  look_at(float4(0.0f, 0.0f, -20.0f, 1.0f), float4(0.0f, 0.0f, 0.0f, 1.0f));
  static const u32 COLOURS[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
  std::vector<float4> at;
  for (int i = 0; i < 146; i++) {
    const float4 p(-24.0f + 3.0f * float(i % 17), 12.0f - 3.0f * float(i / 17), 0.0f, 1.0f);
    at.push_back(p);
    inst_stone1.addQuat(p, NO_TURN, 1.5f, COLOURS[i % 3]);
  }
  const std::vector<u32> px = draw_and_read(0xFF000000, [] {
    sun_behind_camera();
    render_objects(0.0f);
  });
  ASSERT_EQ(px.size(), size_t(WIDTH * HEIGHT));
  EXPECT_EQ(d3d9_stats().draws, 2u);
  for (int i = 0; i < 146; i++) {
    int x, y;
    to_pixel(at[size_t(i)] + float4(0.0f, 0.2f, 0.0f, 0.0f), &x, &y);
    ASSERT_TRUE(x >= 0 && x < WIDTH && y >= 0 && y < HEIGHT) << i;
    const u32 c = px[size_t(y) * WIDTH + size_t(x)];
    const int ch[3] = {int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF)};
    const int want = i % 3;
    EXPECT_GT(ch[want], 15) << "stone " << i << " at " << x << "," << y << ": " << std::hex << c;
    EXPECT_LT(ch[(want + 1) % 3], ch[want] / 4) << "stone " << i;
    EXPECT_LT(ch[(want + 2) % 3], ch[want] / 4) << "stone " << i;
  }
}

TEST_F(InstancesTest, a_mesh_with_too_many_elements_for_its_renderer_is_fatal) {
  // 27 stream-0 elements and a rigid renderer's 5 make 32: no room for the end element.
  // Outside the program directory, whose meshes other tests load all at once.
  const std::string path = testing::TempDir() + "qm_too_wide_" + std::to_string(getpid()) + ".r3d";
  std::vector<u8> body = {0, 0, 0, 0, 0, 0, 27};  // no shaders, textures or spheres
  for (int k = 0; k < 27; k++) {
    const u8 e[6] = {0, 0, 0, VT_FLOAT1, VU_TEXCOORD, u8(k & 15)};
    body.insert(body.end(), e, e + 6);
  }
  const u32 counts[3] = {4, 3, 1};
  const u8* cp = reinterpret_cast<const u8*>(counts);
  body.insert(body.end(), cp, cp + 12);
  body.resize(body.size() + 12, 0);
  const u16 tri[3] = {0, 1, 2};
  body.insert(body.end(), reinterpret_cast<const u8*>(tri), reinterpret_cast<const u8*>(tri) + 6);
  std::ofstream out(path, std::ios::binary);
  const u32 head[2] = {0x12040900, u32(body.size())};
  out.write(reinterpret_cast<const char*>(head), 8);
  out.write(reinterpret_cast<const char*>(body.data()), std::streamsize(body.size()));
  out.close();
  SimpleInstRender wide("too_wide.r3d");
  EXPECT_DEATH(wide.init(path.c_str()), "mesh->vsd.size\\(\\)\\+inum<MAX_VDECL_LEN");
  std::remove(path.c_str());
}

// A killed object stays listed until the purge at the end of the tick; the frame in between does not show
// it, nor its shadow.
TEST_F(InstancesTest, the_object_pass_draws_live_objects_only) {
  look_at(float4(128.0f, 6.0f, 118.0f, 1.0f), float4(128.0f, 0.0f, 128.0f, 1.0f));
  new Stone1StaticObject(127.0f, 128.0f);
  Stone1StaticObject* gone = new Stone1StaticObject(129.0f, 128.0f);
  gone->kill();
  ASSERT_EQ(Stone1StaticObject::instances.size(), 2);
  draw_and_read(0xFF000000, [] { render_objects(0.0f); });
  EXPECT_EQ(d3d9_stats().draws, 1u);
  EXPECT_EQ(d3d9_stats().primitives, u64(inst_stone1.mesh->numTris));
  shadows_begin_frame();
  render_object_shadows(0.0f);
  EXPECT_EQ(shadow_spheres.size(), inst_stone1.mesh->shadowSpheres.size());
  destroy_all_objects();
}

// A building cell becomes one record of its tile's renderer, on this frame's land heights around it.
TEST_F(InstancesTest, building_cells_stand_on_the_frames_land_heights) {
  const struct {
    u32 tile, variant;
    int x, z;
    BuildingInstRender* renderer;
    u32 mask;
  } cases[] = {
      {5, 5, 40, 60, building_renderers[5], 0xFF00FF},
      {19, 0, 255, 255, building_renderers[0], 0},  // no such tile: the first one; heights wrap at the edge
      {0x1FFFFF, 2, -1, 3, building_renderers[0], 0xFF00},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tile);
    for (int k = 0; k < HMAP_CELLS; k++) hm_render_height[k] = float(k % 7) + 0.25f * float(k / 256);
    GroundCell cell{};
    cell.bits = (c.tile << 11) | (c.variant << 8);
    add_building_tile(&cell, c.x, c.z);
    ASSERT_FALSE(c.renderer->batch.empty());
    const u8* rec = c.renderer->batch.first()->data;
    int16_t xz[2];
    float h[4];
    u32 mask;
    memcpy(xz, rec, 4);
    memcpy(h, rec + 4, 16);
    memcpy(&mask, rec + 20, 4);
    EXPECT_EQ(xz[0], c.x);
    EXPECT_EQ(xz[1], c.z);
    auto at = [](int x, int z) { return hm_render_height[(z & 255) * 256 + (x & 255)]; };
    EXPECT_EQ(h[0], at(c.x, c.z));
    EXPECT_EQ(h[1], at(c.x + 1, c.z));
    EXPECT_EQ(h[2], at(c.x, c.z + 1));
    EXPECT_EQ(h[3], at(c.x + 1, c.z + 1));
    EXPECT_EQ(mask, c.mask);
    c.renderer->batch.clear();
  }
}

// In high quality a mesh writes the geometry targets: its tinted colour, its normal and its view depth in
// the encoding the lighting and the sphere shadows read.
TEST_F(InstancesTest, high_quality_meshes_fill_the_geometry_targets) {
  cfg_gfx_quality = 1;
  static SimpleInstRender stone("stone1.r3d");
  stone.init(stone.meshFile);
  cfg_gfx_quality = 0;
  look_at(float4(0.0f, 0.15f, -10.0f, 1.0f), float4(0.0f, 0.15f, 0.0f, 1.0f));
  stone.addQuat(float4(0.0f, 0.0f, 0.0f, 1.0f), NO_TURN, 1.5f, 0x00FF8040);
  static Texture* targets[3];
  for (Texture*& t : targets) t = create_screen_rt();
  draw_and_read(0xFF000000, [] {
    for (int i = 0; i < 3; i++) set_render_target(targets[i], i, i == 0);
    clear_all(0);
    const float4x4 view = inverse(camera_matrix);
    const float depth[4] = {view.r0.getZ() / 512.0f, view.r1.getZ() / 512.0f, view.r2.getZ() / 512.0f,
                            view.r3.getZ() / 512.0f};
    set_vs_consts(6, depth, 1);
    stone.render();
    set_instancing(0);
    set_render_target(nullptr, 2, false);
    set_render_target(nullptr, 1, false);
    set_back_buffer_target();
  });
  u32 texel[2];
  for (int i = 0; i < 2; i++) {
    int pitch = 0;
    const u8* p = static_cast<const u8*>(get_rt_data_begin(targets[i], &pitch));
    ASSERT_NE(p, nullptr);
    texel[i] = reinterpret_cast<const u32*>(p + (HEIGHT / 2) * pitch)[WIDTH / 2];
    get_rt_data_end(targets[i]);
  }
  for (Texture* t : targets) release_texture(t);
  const int r = (texel[0] >> 16) & 0xFF, g = (texel[0] >> 8) & 0xFF, b = texel[0] & 0xFF;
  EXPECT_GT(r, g);
  EXPECT_GT(g, b);
  EXPECT_EQ(texel[0] >> 24, 0xFFu);  // not in the land's shadow
  // Facing the camera: x about 0, z about -1.
  EXPECT_NEAR(int((texel[1] >> 16) & 0xFF), 128, 40);
  EXPECT_LT(int((texel[1] >> 8) & 0xFF), 60);
  // The front of the stone lies about 0.8 units before its centre, 10 units from the camera.
  const float depth = (float(texel[1] & 0xFF) + float(texel[1] >> 24) / 255.0f) / 255.0f * 512.0f;
  EXPECT_NEAR(depth, 9.2f, 0.4f);
}

// Objects far off the view centre stand beyond the drawn land (a disc of 130 cells): neither drawn nor
// shadowed. Nearer ones are, the diagonal ones up to 129 cells out.
TEST_F(InstancesTest, objects_beyond_the_drawn_land_are_neither_drawn_nor_shadowed) {
  look_at(float4(128.0f, 6.0f, 118.0f, 1.0f), float4(128.0f, 0.0f, 128.0f, 1.0f));
  view_center = float4(128.0f, 6.0f, 128.0f, 1.0f);
  for (float4 at : {float4(248, 0, 128, 1), float4(218, 0, 218, 1), float4(0, 0, 0, 1), float4(228, 0, 228, 1)})
    new Stone1StaticObject(at.getX(), at.getZ());
  draw_and_read(0xFF000000, [] { render_objects(0.0f); });
  EXPECT_EQ(d3d9_stats().draws, 1u);
  EXPECT_EQ(d3d9_stats().primitives, 2u * u64(inst_stone1.mesh->numTris)) << "120 and 127 cells away only";
  shadows_begin_frame();
  render_object_shadows(0.0f);
  EXPECT_EQ(shadow_spheres.size(), 2 * inst_stone1.mesh->shadowSpheres.size());
  destroy_all_objects();
}

// The mean of the centre's 4 x 4 pixels, channel k (0 blue, 1 green, 2 red).
double centre_mean(const std::vector<u32>& px, int k) {
  double sum = 0;
  for (int y = RenderTest::HEIGHT / 2 - 2; y < RenderTest::HEIGHT / 2 + 2; y++)
    for (int x = RenderTest::WIDTH / 2 - 2; x < RenderTest::WIDTH / 2 + 2; x++)
      sum += double((px[size_t(y) * RenderTest::WIDTH + x] >> (8 * k)) & 255);
  return sum / 16.0;
}

// A flat paving tile seen from straight above, under a grey sky light of 0.2 (ambient 0.2 x (0.3 + 0.2) =
// 0.1 on an upward face) and a sun light of 1.2 on the ground (1.2 - 0.2 = 1.0 direct). The object is lit
// as the land is: overhead the light is 1.1, at 30 degrees elevation 0.1 + sin 30 = 0.6, so the two
// pictures' ratio is 11 / 6 whatever the tile's colour. At night (the sun below, the sky at 0.02) it is
// all but black, as the land.
TEST_F(InstancesTest, objects_are_lit_by_the_same_sun_and_sky_as_the_land) {
  look_at(float4(128.5f, 6.0f, 128.45f, 1.0f), float4(128.5f, 0.0f, 128.5f, 1.0f));
  auto paving = [] {
    building_renderers[4]->add(128, 128, 0, 0.0f, 0.0f, 0.0f, 0.0f);
    render_objects(0.0f);
  };
  const float4 grey(0.2f, 0.2f, 0.2f, 0), sun(1.2f, 1.2f, 1.2f, 0);
  set_test_light(float4(0, 1, 0, 0), grey, sun);
  const std::vector<u32> overhead = draw_and_read(0xFF000000, paving);
  set_test_light(float4(0.0f, 0.5f, 0.8660254f, 0), grey, sun);
  const std::vector<u32> low = draw_and_read(0xFF000000, paving);
  set_test_light(float4(0, -0.5f, 0.8660254f, 0), float4(0.02f, 0.02f, 0.02f, 0), float4(0.02f, 0.02f, 0.02f, 0));
  const std::vector<u32> night = draw_and_read(0xFF000000, paving);
  for (int k = 0; k < 3; k++) {
    ASSERT_GT(centre_mean(low, k), 20.0) << "the tile fills the centre";
    EXPECT_NEAR(centre_mean(overhead, k) / centre_mean(low, k), 11.0 / 6.0, 0.06) << k;
    EXPECT_LE(centre_mean(night, k), 2.0) << k;
  }
}
