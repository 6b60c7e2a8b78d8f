#pragma once
// Vertex layouts in the engine's compact form (VsdElement lists), turned into shared Direct3D declarations
// through a cache of 64; instancing on and off; the render-state and transform helpers.
#include "core/math.h"
#include "d3d9.h"
#include "misc/qz_types.h"

// 6 bytes, packed; a list ends with stream VSD_END, written 00 00 FF 00 00 00.
#pragma pack(push, 1)
struct VsdElement {
  u16 offset;
  u8 stream;
  u8 type;   // VT_*
  u8 usage;  // VU_*
  u8 usageIndex;
};
#pragma pack(pop)
static_assert(sizeof(VsdElement) == 6, "six bytes, as in mesh files");

constexpr u8 VSD_END = 0xFF;
#define VSD_END_ELEMENT {0, VSD_END, 0, 0, 0}

enum VsdType : u8 { VT_FLOAT1 = 1, VT_FLOAT2 = 2, VT_FLOAT3 = 3, VT_FLOAT4 = 4, VT_COLOR = 5, VT_SHORT2 = 6, VT_SHORT4 = 7 };
enum VsdUsage : u8 { VU_POSITION = 0, VU_NORMAL = 1, VU_COLOR = 2, VU_TEXCOORD = 3 };

constexpr int MAX_VDECL_LEN = 32;  // Direct3D elements including the end
constexpr int MAX_VDECLS = 64;

// The Direct3D element for one of ours (type and usage by the tables; unknown type codes are UNUSED, unknown
// usage codes TANGENT).
D3DVERTEXELEMENT9 vsd_to_d3d(const VsdElement& e);

// The cached or new declaration for the list; shared, never released by callers. Fatal on too long a list,
// a full cache or a declaration the device refuses.
IDirect3DVertexDeclaration9* create_vdecl(const VsdElement* list);
void set_vdecl(IDirect3DVertexDeclaration9* decl);
void release_vdecls();
// count > 0: stream 0 is the geometry drawn count times, stream 1 the per-instance data; else both back to 1.
void set_instancing(int count);

void set_view_matrix(const float4x4& m);
void set_projection_matrix(const float4x4& m);
void set_perspective(float fovY, float aspect, float zNear, float zFar);
void get_view_projection(float4x4* out);

void set_blend_off();
void set_blend_add();
void set_blend_alpha();
void set_blend_multiply();
void set_alpha_test(int ref);  // ref < 1: off; else passes alpha >= ref
void set_cull(bool on);
void set_ztest(bool on);
void set_zwrite(bool on);
void set_color_write(int mask);  // bit 1 red, 2 green, 4 blue, 8 alpha
void set_wireframe(bool on);
void set_stencil_test(int mask, int ref, int func);  // mask 0: off; func a D3DCMPFUNC value
void set_stencil_write(int writeMask);
