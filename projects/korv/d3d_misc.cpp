// Vertex declarations through a cache of 64, instancing, render-state and transform helpers.
#include "korv/d3d_misc.h"

#include <cmath>
#include <cstring>

#include "korv/d3d_device.h"
#include "korv/log.h"

// Turns compact vertex layouts into device declarations and sets render state and transforms
// through the global d3d, which must exist before anything is created or set. A layout is
// converted element by element with vsd_to_d3d, then create_vdecl returns the cached declaration
// with the same elements or makes a new one, so equal layouts share one object. The cache owns the
// reference until release_vdecls drops it. The matrix helpers keep no copy of their own:
// get_view_projection reads both matrices back from the device.
static IDirect3DVertexDeclaration9* vdecl_cache[MAX_VDECLS];

D3DVERTEXELEMENT9 vsd_to_d3d(const VsdElement& e) {
  static const BYTE types[] = {D3DDECLTYPE_UNUSED, D3DDECLTYPE_FLOAT1, D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3,
                               D3DDECLTYPE_FLOAT4, D3DDECLTYPE_D3DCOLOR, D3DDECLTYPE_SHORT2, D3DDECLTYPE_SHORT4};
  static const BYTE usages[] = {D3DDECLUSAGE_POSITION, D3DDECLUSAGE_NORMAL, D3DDECLUSAGE_COLOR, D3DDECLUSAGE_TEXCOORD};
  // These catch a missing or extra entry but not a swapped one: both tables are indexed by code,
  // so their order has to follow VsdType and VsdUsage.
  static_assert(sizeof(types) == VT_SHORT4 + 1, "one Direct3D type per type code");
  static_assert(sizeof(usages) == VU_TEXCOORD + 1, "one Direct3D usage per usage code");
  D3DVERTEXELEMENT9 d;
  d.Stream = e.stream;
  d.Offset = e.offset;
  d.Type = e.type < sizeof(types) ? types[e.type] : BYTE(D3DDECLTYPE_UNUSED);
  d.Method = D3DDECLMETHOD_DEFAULT;
  d.Usage = e.usage < sizeof(usages) ? usages[e.usage] : BYTE(D3DDECLUSAGE_TANGENT);
  d.UsageIndex = e.usageIndex;
  return d;
}

IDirect3DVertexDeclaration9* create_vdecl(const VsdElement* list) {
  D3DVERTEXELEMENT9 elements[MAX_VDECL_LEN];
  int i = 0;
  while (list[i].stream != VSD_END) {
    elements[i] = vsd_to_d3d(list[i]);
    i++;
    // Tested after the increment, so a 32nd element is still written inside the array before the
    // check stops it; a list can hold 31 real elements at most.
    ASSERT(i<MAX_VDECL_LEN);  // room for the end element
  }
  elements[i] = D3DVERTEXELEMENT9 D3DDECL_END();
  const UINT count = UINT(i + 1);

  for (IDirect3DVertexDeclaration9* decl : vdecl_cache) {
    if (!decl) continue;
    D3DVERTEXELEMENT9 cached[MAXD3DDECLLENGTH + 1];
    UINT n = 0;
    // The first call asks only for the length, end element included. Skipping unequal lengths also
    // keeps the memcmp inside both arrays.
    if (FAILED(decl->GetDeclaration(nullptr, &n)) || n != count) continue;
    if (FAILED(decl->GetDeclaration(cached, &n))) continue;
    if (std::memcmp(cached, elements, count * sizeof(D3DVERTEXELEMENT9)) == 0) return decl;
  }

  int slot = 0;
  while (slot < MAX_VDECLS && vdecl_cache[slot]) slot++;
  if (slot == MAX_VDECLS) fatal_error("reached maximum vertex declaration count");
  HRESULT hr = d3d->CreateVertexDeclaration(elements, &vdecl_cache[slot]);
  if (FAILED(hr)) {
    vdecl_cache[slot] = nullptr;
    log_line("VSD:");
    for (int j = 0; list[j].stream != VSD_END; j++)
      log_line("  %4u %2u %2u %2u %2u", list[j].offset, list[j].stream, list[j].type, list[j].usage,
               list[j].usageIndex);
    fatal_error("failed to create vertex declaration (code 0x%08X)", unsigned(hr));
  }
  return vdecl_cache[slot];
}

void set_vdecl(IDirect3DVertexDeclaration9* decl) { d3d->SetVertexDeclaration(decl); }

// Empties each slot so that create_vdecl starts over. Pointers it returned earlier lose the
// cache's reference and must not be used after this.
void release_vdecls() {
  for (IDirect3DVertexDeclaration9*& decl : vdecl_cache) {
    if (decl) decl->Release();
    decl = nullptr;
  }
}

void set_instancing(int count) {
  if (count > 0) {
    // The flag sits in the top bits and the count in the low ones: 50 instances give 0x40000032
    // for stream 0. The divider 1 moves stream 1 on by one element per instance.
    if (FAILED(d3d->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | UINT(count))) ||
        FAILED(d3d->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | 1u)))
      fatal_error("failed SetStreamSourceFreq");
  } else {
    d3d->SetStreamSourceFreq(0, 1);
    d3d->SetStreamSourceFreq(1, 1);
  }
}

static D3DMATRIX to_d3d(const float4x4& m) {
  D3DMATRIX d;
  const float4* rows[4] = {&m.r0, &m.r1, &m.r2, &m.r3};
  for (int i = 0; i < 4; i++) std::memcpy(d.m[i], rows[i], 16);
  return d;
}

void set_view_matrix(const float4x4& m) {
  D3DMATRIX d = to_d3d(m);
  d3d->SetTransform(D3DTS_VIEW, &d);
}

void set_projection_matrix(const float4x4& m) {
  D3DMATRIX d = to_d3d(m);
  d3d->SetTransform(D3DTS_PROJECTION, &d);
}

void set_perspective(float fovY, float aspect, float zNear, float zFar) {
  float ys = 1.0f / std::tan(fovY * 0.5f);
  float xs = ys / aspect;
  // View z is copied into w, and depth becomes (z * q - zNear * q) / z. With zNear 1 and zFar 101,
  // q is 1.01: z = 1 gives 0, and z = 101 gives (102.01 - 1.01) / 101 = 1. Equal planes would
  // divide by zero.
  float q = zFar / (zFar - zNear);
  set_projection_matrix(float4x4(float4(xs, 0, 0, 0), float4(0, ys, 0, 0), float4(0, 0, q, 1),
                                 float4(0, 0, -zNear * zFar / (zFar - zNear), 0)));
}

// The view matrix comes first because vectors are rows here. A pure device can't answer
// GetTransform, so this needs one created without that flag.
void get_view_projection(float4x4* out) {
  D3DMATRIX view, proj;
  d3d->GetTransform(D3DTS_VIEW, &view);
  d3d->GetTransform(D3DTS_PROJECTION, &proj);
  auto from_d3d = [](const D3DMATRIX& d) {
    const float(*m)[4] = d.m;
    return float4x4(float4(m[0][0], m[0][1], m[0][2], m[0][3]), float4(m[1][0], m[1][1], m[1][2], m[1][3]),
                    float4(m[2][0], m[2][1], m[2][2], m[2][3]), float4(m[3][0], m[3][1], m[3][2], m[3][3]));
  };
  *out = multiply(from_d3d(view), from_d3d(proj));
}

static void rs(D3DRENDERSTATETYPE state, DWORD value) { d3d->SetRenderState(state, value); }

void set_blend_off() { rs(D3DRS_ALPHABLENDENABLE, FALSE); }

// Source alpha plays no part in the sum, so a fade has to be in the colour itself.
void set_blend_add() {
  rs(D3DRS_ALPHABLENDENABLE, TRUE);
  rs(D3DRS_SRCBLEND, D3DBLEND_ONE);
  rs(D3DRS_DESTBLEND, D3DBLEND_ONE);
}

void set_blend_alpha() {
  rs(D3DRS_ALPHABLENDENABLE, TRUE);
  rs(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  rs(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
}

void set_blend_multiply() {
  rs(D3DRS_ALPHABLENDENABLE, TRUE);
  rs(D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR);
  rs(D3DRS_DESTBLEND, D3DBLEND_ZERO);
}

void set_alpha_test(int ref) {
  if (ref < 1) {
    rs(D3DRS_ALPHATESTENABLE, FALSE);
    return;
  }
  rs(D3DRS_ALPHATESTENABLE, TRUE);
  rs(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  rs(D3DRS_ALPHAREF, DWORD(ref));
}

void set_cull(bool on) { rs(D3DRS_CULLMODE, on ? D3DCULL_CCW : D3DCULL_NONE); }
// With the test off Direct3D writes no depth either, whatever set_zwrite last chose.
void set_ztest(bool on) { rs(D3DRS_ZENABLE, on ? D3DZB_TRUE : D3DZB_FALSE); }
void set_zwrite(bool on) { rs(D3DRS_ZWRITEENABLE, on ? TRUE : FALSE); }
void set_color_write(int mask) { rs(D3DRS_COLORWRITEENABLE, DWORD(mask)); }
void set_wireframe(bool on) { rs(D3DRS_FILLMODE, on ? D3DFILL_WIREFRAME : D3DFILL_SOLID); }

void set_stencil_test(int mask, int ref, int func) {
  if (mask == 0) {
    rs(D3DRS_STENCILENABLE, FALSE);
    return;
  }
  rs(D3DRS_STENCILENABLE, TRUE);
  rs(D3DRS_STENCILMASK, DWORD(mask));
  rs(D3DRS_STENCILREF, DWORD(ref));
  rs(D3DRS_STENCILFUNC, DWORD(func));
}

// The value written is the reference given to set_stencil_test, and only while that call has the
// stencil enabled.
void set_stencil_write(int writeMask) {
  rs(D3DRS_STENCILWRITEMASK, DWORD(writeMask));
  rs(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
  rs(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
  rs(D3DRS_STENCILPASS, writeMask ? D3DSTENCILOP_REPLACE : D3DSTENCILOP_KEEP);
}
