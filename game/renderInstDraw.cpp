// Drawing the instance batches: each renderer's records go through one dynamic buffer as stream 1, the mesh
// drawn once per 4080 bytes of records.
#include <cstring>

#include "game/compiler/castle.h"
#include "game/compiler/gatherer.h"
#include "game/compiler/missiles.h"
#include "game/compiler/staticObjects.h"
#include "game/compiler/wyvern.h"
#include "game/compiler/manaBall.h"
#include "game/compiler/portal.h"
#include "game/renderInst.h"
#include "korv/d3d_misc.h"
#include "korv/d3d_render.h"
#include "korv/d3d_shaders.h"
#include "korv/d3d_vbuf.h"
#include "korv/dds.h"
#include "korv/log.h"
#include "korv/meshCache.h"
#include "world/hmRender.h"
#include "world/hmUpcalls.h"
#include "world/hmap.h"
#include "world/sky.h"

VertexBuffer* inst_vb = nullptr;
static u8* vbptr = nullptr;
static int inst_count = 0;

// The object renderers in the order they are bound and drawn.
static InstRender* const OBJECT_RENDERERS[] = {&inst_stone1,   &inst_wyvern_h,   &inst_wyvern_t,
                                               &inst_wyvern_b, &inst_gatherer_b, &inst_gatherer_e};

void create_instance_vb() {
  inst_vb = create_vb(INST_BLOCK_SIZE, 0);
  if (!inst_vb) fatal_error("Can't create instances VB");
}

void load_object_meshes() {
  create_instance_vb();
  for (InstRender* r : OBJECT_RENDERERS) r->init(r->meshFile);
  for (BuildingInstRender* r : building_renderers) r->init(r->meshFile);
}

void InstRender::init(const char* file) {
  Mesh* m = load_mesh(file, true);
  mesh = m;
  int inum = 0;
  const VsdElement* elems = instElements(&inum);
  ASSERT(mesh->vsd.size()+inum<MAX_VDECL_LEN);
  VsdElement list[MAX_VDECL_LEN];
  int n = 0;
  for (const MeshElement& e : m->vsd) list[n++] = VsdElement{e.offset, e.stream, e.type, e.usage, e.usageIndex};
  for (int i = 0; i < inum; i++) list[n++] = elems[i];
  list[n] = VSD_END_ELEMENT;
  vdecl = create_vdecl(list);
  shader = create_shader(cfg_gfx_quality == 1 ? m->shaderHigh.data() : m->shaderLow.data(), nullptr);
  if (m->textures.size() > 0) texture = load_texture(m->textures[0], true);
}

static void lock_instances() {
  vbptr = static_cast<u8*>(lock_vb(inst_vb, 0, INST_BLOCK_SIZE));
  ASSERT(vbptr);
}

static void draw_instances(const Mesh* m) {
  unlock_vb(inst_vb);
  vbptr = nullptr;
  if (inst_count > 0) {
    set_instancing(inst_count);
    draw_indexed(D3DPT_TRIANGLELIST, 0, 0, m->numVerts, 0, m->numTris);
  }
  inst_count = 0;
}

void InstRender::render() {
  if (batch.empty()) return;
  // init binds every renderer to a mesh of the cache.
  const Mesh* m = static_cast<const Mesh*>(mesh);
  set_vdecl(vdecl);
  set_ib(m->ib);
  set_shader(shader);
  if (texture) set_texture(0, texture);
  const int stride = instStride();
  const int per = INST_BLOCK_SIZE / stride;
  set_vb(0, m->vb, 0, m->vertSize);
  set_vb(1, inst_vb, 0, stride);
  lock_instances();
  for (const ChainBufBlock* b = batch.first(); b; b = b->next) {
    const u8* src = b->data;
    int n = int(b->used) / stride;
    while (n > 0) {
      if (inst_count == per) {
        draw_instances(m);
        lock_instances();
      }
      const int k = n < per - inst_count ? n : per - inst_count;
      memcpy(vbptr + inst_count * stride, src, size_t(k) * stride);
      src += k * stride;
      inst_count += k;
      n -= k;
    }
  }
  draw_instances(m);
  batch.clear();
}

void add_building_tile(const GroundCell* cell, int x, int z) {
  int tile = cell->tileIndex();
  if (tile >= num_building_renderers) tile = 0;
  auto h = [](int cx, int cz) { return hm_render_height[(cz & 255) * 256 + (cx & 255)]; };
  building_renderers[tile]->add(x, z, cell->tileVariant(), h(x, z), h(x + 1, z), h(x, z + 1), h(x + 1, z + 1));
}

// Every object of the list, read anew at each step; killed objects wait for the purge and are not drawn.
template <class T, class Op>
static void walk(DynArray<T*>& list, Op op) {
  for (int i = 0; i < list.size(); i++)
    if (!list[i]->isKilled()) op(list[i]);
}

// Where an object stands for the test against the drawn land: a wyvern by its head.
static float4 drawn_position(const WyvernMonster* w) { return w->points[0]; }
static float4 drawn_position(const PositionedObj* o) { return o->pos; }

// The same walk over the objects above drawn land only: beyond it they would hang in the sky.
template <class T, class Op>
static void walk_over_land(DynArray<T*>& list, Op op) {
  walk(list, [&](T* o) {
    if (hm_over_drawn_land(drawn_position(o))) op(o);
  });
}

void render_objects(float lag) {
  const float t = lag * 20.0f;
  // The meshes are lit by the frame's sun and sky, as the land is.
  const float4 sun = sky_sun_consts();
  set_ps_consts(0, reinterpret_cast<const float*>(&sun), 1);
  set_ps_consts(1, reinterpret_cast<const float*>(sky_params), SKY_PARAMS);
  auto render = [&](GameObj* o) { o->render(lag, t); };
  set_cull(true);  // every mesh but the building tiles shows its front faces only
  walk_over_land(WyvernMonster::instances, render);
  walk_over_land(Stone1StaticObject::instances, render);
  walk_over_land(ManaGatherer::instances, render);
  for (InstRender* r : OBJECT_RENDERERS) r->render();
  set_cull(false);
  for (BuildingInstRender* r : building_renderers) r->render();
  set_cull(true);
  set_instancing(0);
}

void render_object_shadows(float lag) {
  const float t = lag * 20.0f;
  auto shadow = [&](GameObj* o) { o->renderShadow(lag, t); };
  walk_over_land(WyvernMonster::instances, shadow);
  walk_over_land(Stone1StaticObject::instances, shadow);
  walk_over_land(ManaGatherer::instances, shadow);
  walk_over_land(ManaBall::instances, shadow);
  walk_over_land(WorldPortal::instances, shadow);
}

void render_objects_debug(float lag) {
  const float t = lag * 20.0f;
  auto debug = [&](GameObj* o) { o->renderDebug(lag, t); };
  walk(WaterSource::instances, debug);
  walk(Fireball::instances, debug);
  walk(Waterball::instances, debug);
  walk(FaultMissile::instances, debug);
  walk(HouseMissile::instances, debug);
  walk(CraterMissile::instances, debug);
  walk(HillMissile::instances, debug);
  walk(PitMissile::instances, debug);
  walk(WaterSourceMissile::instances, debug);
  walk(WaterSinkMissile::instances, debug);
  walk(WyvernMonster::instances, debug);
  walk(CastleMissile::instances, debug);
}
