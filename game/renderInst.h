#pragma once
// Instanced mesh rendering: one renderer per mesh collects a small record per visible
// instance during a frame in a chain of 4080-byte blocks. Four kinds differ in their record: rigid (Simple,
// 28 bytes), rigid with four extra values (Morph, 32), a curved body segment (Spline, 64) and a building
// tile on a map cell (Building, 24). At draw time each batch goes to the device through one small dynamic
// buffer as the second stream beside the mesh, one draw per 4080 bytes of records.
#include "cont/qz_chainBuf.h"
#include "core/math.h"
#include "korv/mesh.h"
#include "misc/qz_types.h"

constexpr int INST_BLOCK_SIZE = 4080;

struct VsdElement;
struct Shader;
struct Texture;
struct VertexBuffer;
class IDirect3DVertexDeclaration9;

// The pool that every renderer's batch draws its blocks from.
extern ChainBufPool inst_pool;

// A float4 packed into four bytes: each lane clamp(v * scale + offset, 0, 1) x 255, rounded to nearest
// (ties to even), as the colour 0xAARRGGBB with R = x, G = y, B = z, A = w.
u32 pack_inst_vector(const float4& v, float scale, float offset);

class InstRender {
 public:
  explicit InstRender(const char* meshFile) : batch(&inst_pool), meshFile(meshFile) {}
  virtual ~InstRender() = default;
  InstRender(const InstRender&) = delete;
  InstRender& operator=(const InstRender&) = delete;

  // The instance elements on stream 1 and their number.
  virtual const VsdElement* instElements(int* count) const = 0;
  virtual int instStride() const = 0;

  // Binds the renderer to its mesh: the mesh from the cache, the declaration of the mesh's elements with the
  // instance elements, the mesh's shader for the graphics quality, and its first texture when it names one.
  void init(const char* meshFile);
  // Draws the batch and empties it; an empty batch touches no device state. Instancing is left on.
  void render();

  // The mesh's shadow spheres placed by m (as points times m), radii times scale, as sphere shadows.
  void addShadowSpheres(const float4x4* m, float scale) const;

  ChainBuf batch;
  const char* meshFile;
  const MeshData* mesh = nullptr;  // bound when the meshes are loaded (a cache Mesh)
  Shader* shader = nullptr;
  IDirect3DVertexDeclaration9* vdecl = nullptr;
  Texture* texture = nullptr;  // null when the mesh names none
};

class SimpleInstRender : public InstRender {
 public:
  using InstRender::InstRender;
  const VsdElement* instElements(int* count) const override;
  int instStride() const override { return 28; }
  // Rows 0 to 2 of m packed (range -2..2), row 3's x, y, z as the position.
  void add(const float4x4* m, u32 color);
  // m = the rotation of quat scaled by scale, with pos as row 3.
  void addQuat(float4 pos, float4 quat, float scale, u32 color);
};

class MorphInstRender : public InstRender {
 public:
  using InstRender::InstRender;
  const VsdElement* instElements(int* count) const override;
  int instStride() const override { return 32; }
  // The rigid record, then extra packed (range 0..1).
  void add(float4 extra, const float4x4* m, u32 color);
};

class SplineInstRender : public InstRender {
 public:
  using InstRender::InstRender;
  const VsdElement* instElements(int* count) const override;
  int instStride() const override { return 64; }
  // The x, y, z of the four points, the two vectors packed (range -1..1), the two colours.
  void add(float4 vecA, float4 vecB, const float4 pts[4], u32 color0, u32 color1);
};

class BuildingInstRender : public InstRender {
 public:
  using InstRender::InstRender;
  const VsdElement* instElements(int* count) const override;
  int instStride() const override { return 24; }
  // The cell (unwrapped), the corner heights and the variant mask (bit 0: 0xFF, 1: 0xFF00, 2: 0xFF0000).
  void add(int x, int z, int variant, float h00, float h10, float h01, float h11);
};

extern SimpleInstRender inst_stone1;
extern SimpleInstRender inst_wyvern_h;
extern SimpleInstRender inst_wyvern_t;
extern SplineInstRender inst_wyvern_b;
extern MorphInstRender inst_gatherer_b;
extern SimpleInstRender inst_gatherer_e;

constexpr int NUM_BUILDING_RENDERERS = 19;
// By the tile index of a building cell.
extern BuildingInstRender* const building_renderers[NUM_BUILDING_RENDERERS];
extern const int num_building_renderers;

// The one dynamic buffer every batch goes through.
extern VertexBuffer* inst_vb;
void create_instance_vb();
// The instance buffer, then every renderer bound to its mesh (the six object meshes, then tiles 0 to 18).
void load_object_meshes();

// The frame's object pass: the wyverns, stones and gatherers add their records, then every renderer draws
// (the building tiles without back-face culling) and instancing ends.
void render_objects(float lag);
// The sphere shadows of wyverns, stones, gatherers, mana balls and portals.
void render_object_shadows(float lag);
// The debug drawing of water sources, the nine spell missiles, wyverns and castle missiles.
void render_objects_debug(float lag);
