// Buffer and texture pools, declarations and the state helpers.
#include <vector>

#include "gfx_fixture.h"
#include "korv/d3d_misc.h"
#include "korv/d3d_render.h"
#include "korv/d3d_vbuf.h"

// Fills the fixed-size pools and the declaration cache to their limits, then checks the state
// helpers by reading the device back. Handles are addresses of pool slots, so comparing pointers
// tells which slot was handed out. A slot belongs to its owner until it is released, even when a
// reset could not re-create the device object inside it. Running out of buffers gives a null
// handle, whereas declaration errors end the process and are therefore run as death tests in a
// separate process.
TEST_F(GfxTest, vertex_buffer_pool_runs_out_at_1000_and_hands_out_the_first_free_slot) {
  std::vector<VertexBuffer*> vbs;
  for (int i = 0; i < MAX_BUFFERS; i++) vbs.push_back(create_vb(16, BUF_STATIC));
  EXPECT_EQ(vbs.back(), &vb_pool[MAX_BUFFERS - 1]);
  LogCapture log;
  log.start();
  EXPECT_EQ(create_vb(16, BUF_STATIC), nullptr);
  EXPECT_NE(log.stop().find("reached MAX_BUFFERS for VB"), std::string::npos);
  IndexBuffer* ib = create_ib(6, BUF_STATIC);
  ASSERT_NE(ib, nullptr);  // a pool of its own
  // The argument counts indices and the stored size is in bytes: 6 indices of 2 bytes make 12.
  EXPECT_EQ(ib->size, 12);
  release_vb(vbs[7]);
  // Slot 7 is the only free one, and it is reused although the new buffer is dynamic and the old
  // one was static.
  EXPECT_EQ(create_vb(16, 0), vbs[7]);
  EXPECT_EQ(lock_vb(nullptr, 0, 0), nullptr);
  release_ib(ib);
}

TEST_F(GfxTest, slot_whose_recreation_failed_stays_with_its_owner) {
  VertexBuffer* mine = create_vb(64, 0);
  ASSERT_NE(mine, nullptr);
  // The reset succeeds, re-creating the buffer does not.
  d3d9_fail_next(D3D9Fault::CREATE);
  // The re-creation of the buffer uses up the fault, so the create_vb below succeeds.
  resize_d3d(0, 0, false, true);
  EXPECT_EQ(mine->vb, nullptr);
  EXPECT_EQ(lock_vb(mine, 0, 0), nullptr);
  // The first slot now has a null vb but is still owned. A search that took a null vb for a free
  // slot would return it here, and two owners would share one buffer.
  VertexBuffer* other = create_vb(64, 0);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, mine);  // not handed to a second owner
  release_vb(mine);        // releases nothing of the other's
  EXPECT_NE(other->vb, nullptr);
  EXPECT_EQ(create_vb(64, 0), mine);
}

TEST_F(GfxTest, texture_slot_whose_recreation_failed_stays_with_its_owner) {
  Texture* mine = create_screen_rt();
  ASSERT_NE(mine, nullptr);
  d3d9_fail_next(D3D9Fault::CREATE);
  LogCapture log;
  log.start();
  resize_d3d(0, 0, false, true);
  EXPECT_NE(log.stop().find("error recreating texture (code 0x8876017C)"), std::string::npos);
  EXPECT_EQ(mine->texture, nullptr);
  int pitch;
  EXPECT_EQ(lock_texture(mine, &pitch, false), nullptr);
  Texture* other = create_rt(8, 8, TF_R32F);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, mine);
  release_texture(mine);
  EXPECT_NE(other->texture, nullptr);
  // Screen-sized and fixed-size targets come from the same pool, so the released slot serves
  // either kind.
  EXPECT_EQ(create_rt(8, 8, TF_R32F), mine);
}

TEST(gfx_vdecl, element_translation_table) {
  // The two structs order their first fields differently: offset 12, stream 1 on the way in
  // becomes stream 1, offset 12. Types 0 and 8 have no translation and give UNUSED; usages 4 and
  // 200 both end as TANGENT.
  struct Case {
    VsdElement in;
    D3DVERTEXELEMENT9 out;
  } cases[] = {
      {{12, 1, VT_FLOAT1, VU_POSITION, 0}, {1, 12, D3DDECLTYPE_FLOAT1, 0, D3DDECLUSAGE_POSITION, 0}},
      {{0, 0, VT_FLOAT4, VU_NORMAL, 2}, {0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_NORMAL, 2}},
      {{4, 0, VT_COLOR, VU_COLOR, 1}, {0, 4, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 1}},
      {{0, 0, VT_SHORT2, VU_TEXCOORD, 15}, {0, 0, D3DDECLTYPE_SHORT2, 0, D3DDECLUSAGE_TEXCOORD, 15}},
      {{0, 0, VT_SHORT4, 4, 0}, {0, 0, D3DDECLTYPE_SHORT4, 0, D3DDECLUSAGE_TANGENT, 0}},
      {{0, 0, 0, 200, 0}, {0, 0, D3DDECLTYPE_UNUSED, 0, D3DDECLUSAGE_TANGENT, 0}},
      {{0, 0, 8, VU_TEXCOORD, 0}, {0, 0, D3DDECLTYPE_UNUSED, 0, D3DDECLUSAGE_TEXCOORD, 0}},
  };
  for (const Case& c : cases) {
    D3DVERTEXELEMENT9 d = vsd_to_d3d(c.in);
    // The device struct has no padding, so comparing bytes compares exactly its fields.
    EXPECT_EQ(std::memcmp(&d, &c.out, sizeof d), 0) << int(c.in.type) << " " << int(c.in.usage);
  }
}

TEST_F(GfxTest, declaration_cache_shares_equal_lists_and_fills_up) {
  const VsdElement a[] = {{0, 0, VT_FLOAT3, VU_POSITION, 0}, {12, 0, VT_COLOR, VU_COLOR, 0}, VSD_END_ELEMENT};
  const VsdElement b[] = {{0, 0, VT_FLOAT3, VU_POSITION, 0}, {12, 0, VT_COLOR, VU_COLOR, 0}, VSD_END_ELEMENT};
  // The arrays are distinct objects with equal contents, so the cache must compare elements and
  // not addresses.
  EXPECT_EQ(create_vdecl(a), create_vdecl(b));
  std::vector<VsdElement> longest;
  // With the end marker this makes 32 entries, the longest list accepted.
  for (int i = 0; i < 31; i++) longest.push_back({u16(i * 4), 0, VT_FLOAT1, VU_TEXCOORD, u8(i % 16)});
  // Usage indices repeat after 16 elements, so the rest switch to COLOR; the device would refuse a
  // list with the same usage and index twice.
  for (int i = 0; i < 31; i++) longest[i].usage = i < 16 ? VU_TEXCOORD : VU_COLOR;
  longest.push_back(VSD_END_ELEMENT);
  EXPECT_NE(create_vdecl(longest.data()), nullptr);
  // 62 more distinct lists fill the cache; the 65th distinct one is fatal, a cached one is not.
  for (int i = 0; i < 62; i++) {
    // The offset alone makes these lists distinct. It stops at 244, so offset 400 below is new as
    // well.
    const VsdElement list[] = {{u16(i * 4), 0, VT_FLOAT1, VU_POSITION, 0}, VSD_END_ELEMENT};
    ASSERT_NE(create_vdecl(list), nullptr);
  }
  // The lookup comes before the check for a full cache.
  EXPECT_NE(create_vdecl(a), nullptr);
  const VsdElement extra[] = {{400, 0, VT_FLOAT1, VU_POSITION, 0}, VSD_END_ELEMENT};
  // The child process runs this test again from its start, so it fills its own cache before
  // reaching this call.
  EXPECT_EXIT(create_vdecl(extra), testing::ExitedWithCode(100), "reached maximum vertex declaration count");
}

TEST_F(GfxTest, declaration_faults_are_fatal) {
  std::vector<VsdElement> tooLong;
  // The 32 elements push the end marker to index 32, one past the limit, so the assertion fires
  // before the device sees the list.
  for (int i = 0; i < 32; i++) tooLong.push_back({u16(i * 4), 0, VT_FLOAT1, VU_TEXCOORD, u8(i)});
  tooLong.push_back(VSD_END_ELEMENT);
  EXPECT_EXIT(create_vdecl(tooLong.data()), testing::ExitedWithCode(100), "failed ASSERT\\(i<MAX_VDECL_LEN\\)");
  // Two positions: the device refuses, the log lists the elements first.
  const VsdElement twice[] = {{0, 0, VT_FLOAT3, VU_POSITION, 0}, {12, 0, VT_FLOAT3, VU_POSITION, 0}, VSD_END_ELEMENT};
  EXPECT_EXIT(create_vdecl(twice), testing::ExitedWithCode(100),
              "failed to create vertex declaration \\(code 0x8876086C\\)");
}

TEST_F(GfxTest, state_helpers_set_the_states) {
  auto state = [](D3DRENDERSTATETYPE s) {
    DWORD v = 0;
    d3d->GetRenderState(s, &v);
    return v;
  };
  set_alpha_test(1);
  EXPECT_EQ(state(D3DRS_ALPHATESTENABLE), DWORD(TRUE));
  // With a reference of 1, greater-or-equal drops only texels whose 8-bit alpha is 0.
  EXPECT_EQ(state(D3DRS_ALPHAFUNC), DWORD(D3DCMP_GREATEREQUAL));
  EXPECT_EQ(state(D3DRS_ALPHAREF), 1u);
  set_alpha_test(0);
  EXPECT_EQ(state(D3DRS_ALPHATESTENABLE), DWORD(FALSE));
  EXPECT_EQ(state(D3DRS_ALPHAREF), 1u);  // only the enable changes
  set_stencil_test(0xFF, 1, D3DCMP_EQUAL);
  EXPECT_EQ(state(D3DRS_STENCILFUNC), DWORD(D3DCMP_EQUAL));
  // A mask of 0 switches the test off and ignores the other arguments, so the function stays
  // EQUAL.
  set_stencil_test(0, 5, D3DCMP_NEVER);
  EXPECT_EQ(state(D3DRS_STENCILENABLE), DWORD(FALSE));
  EXPECT_EQ(state(D3DRS_STENCILFUNC), DWORD(D3DCMP_EQUAL));
  set_stencil_write(0);
  EXPECT_EQ(state(D3DRS_STENCILPASS), DWORD(D3DSTENCILOP_KEEP));
  set_stencil_write(0xFF);
  EXPECT_EQ(state(D3DRS_STENCILPASS), DWORD(D3DSTENCILOP_REPLACE));
  set_blend_multiply();
  // Source times destination plus destination times zero leaves the product: 0.5 over 0.5 gives
  // 0.25.
  EXPECT_EQ(state(D3DRS_SRCBLEND), DWORD(D3DBLEND_DESTCOLOR));
  EXPECT_EQ(state(D3DRS_DESTBLEND), DWORD(D3DBLEND_ZERO));
  set_cull(false);
  EXPECT_EQ(state(D3DRS_CULLMODE), DWORD(D3DCULL_NONE));
}

TEST_F(GfxTest, texture_addresses_filters_and_bad_formats) {
  auto sampler = [](D3DSAMPLERSTATETYPE t) {
    DWORD v = 0;
    d3d->GetSamplerState(3, t, &v);
    return v;
  };
  // An omitted V follows U, and an omitted W follows V. The next call tells them apart: W becomes
  // BORDER like V, not WRAP like U.
  set_tex_address(3, TA_CLAMP, -1, -1);
  EXPECT_EQ(sampler(D3DSAMP_ADDRESSW), DWORD(D3DTADDRESS_CLAMP));
  set_tex_address(3, TA_WRAP, TA_BORDER, -1);
  EXPECT_EQ(sampler(D3DSAMP_ADDRESSU), DWORD(D3DTADDRESS_WRAP));
  EXPECT_EQ(sampler(D3DSAMP_ADDRESSV), DWORD(D3DTADDRESS_BORDER));
  EXPECT_EQ(sampler(D3DSAMP_ADDRESSW), DWORD(D3DTADDRESS_BORDER));
  // An unknown address mode falls back to clamping; U was WRAP before, so the change shows.
  set_tex_address(3, 7, -1, -1);
  EXPECT_EQ(sampler(D3DSAMP_ADDRESSU), DWORD(D3DTADDRESS_CLAMP));
  set_tex_filter(3, false);
  EXPECT_EQ(sampler(D3DSAMP_MIPFILTER), DWORD(D3DTEXF_POINT));
  LogCapture log;
  log.start();
  EXPECT_EQ(create_rt(16, 16, 9), nullptr);
  EXPECT_NE(log.stop().find("error creating texture (code 0x8876086C)"), std::string::npos);
}

TEST_F(GfxTest, render_target_depth_rule_and_transfers) {
  Texture* a = create_rt(WIDTH, HEIGHT, TF_A8R8G8B8);
  Texture* b = create_rt(WIDTH, HEIGHT, TF_A8R8G8B8);
  auto depth = []() {
    IDirect3DSurface9* s = nullptr;
    d3d->GetDepthStencilSurface(&s);
    // The getter adds a reference, which is given back at once because the pointer is only
    // compared. With no depth buffer bound it stays null.
    if (s) s->Release();
    return s;
  };
  set_render_target(a, 0, true);
  EXPECT_EQ(depth(), scene_zbuffer);
  set_render_target(b, 1, false);
  EXPECT_EQ(depth(), scene_zbuffer);  // index 1 leaves the depth buffer
  set_render_target(nullptr, 1, false);
  set_render_target(a, 0, false);
  EXPECT_EQ(depth(), nullptr);

  // A round trip through the transfer surface; one transfer at a time.
  Texture* f = create_rt(4, 4, TF_A32B32G32R32F);
  int pitch = 0;
  float* up = static_cast<float*>(load_rt_data_begin(f, &pitch));
  ASSERT_NE(up, nullptr);
  EXPECT_EQ(load_rt_data_begin(f, &pitch), nullptr);
  // A row holds 4 texels of 4 floats and the values count up across rows, so the last one is 3 *
  // 16 + 15 = 63.
  for (int y = 0; y < 4; y++)
    for (int i = 0; i < 16; i++) reinterpret_cast<float*>(reinterpret_cast<u8*>(up) + y * pitch)[i] = float(y * 16 + i);
  EXPECT_TRUE(load_rt_data_end(f));
  const float* down = static_cast<const float*>(get_rt_data_begin(f, &pitch));
  ASSERT_NE(down, nullptr);
  EXPECT_EQ(reinterpret_cast<const float*>(reinterpret_cast<const u8*>(down) + 3 * pitch)[15], 63.0f);
  EXPECT_TRUE(get_rt_data_end(f));
  // The transfer has already ended, so a second end reports failure.
  EXPECT_FALSE(get_rt_data_end(f));
}
