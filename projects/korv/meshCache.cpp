/*
 * Turns parsed mesh files into device buffers and shares the result between callers. load_mesh
 * resolves the path, searches the cache and reads the file only on a miss; read_mesh_file turns
 * the exceptions of read_mesh into a fatal error or a null. Each load_mesh needs one matching
 * unload_mesh, and the last of them destroys the mesh.
 */
#include "korv/meshCache.h"

#include <strings.h>

#include <cstring>
#include <memory>

#include "korv/d3d_vbuf.h"
#include "korv/log.h"
#include "korv/paths.h"

DynArray<Mesh*> mesh_cache;

Mesh::~Mesh() {
  // Either buffer can still be null when read_mesh threw halfway.
  if (vb) release_vb(vb);
  if (ib) release_ib(ib);
}

Mesh* read_mesh(InputStream& in) {
  // A half-built mesh is destroyed before the exception goes on.
  std::unique_ptr<Mesh> m(new Mesh);
  read_mesh_data(in, *m);
  const int vertexBytes = m->vertices.size();
  m->vb = create_vb(vertexBytes, BUF_STATIC);
  if (!m->vb) throw InputStream::Exception("Can't create vertex buffer", -1);
  void* v = lock_vb(m->vb, 0, 0);
  if (!v) throw InputStream::Exception("Can't lock vertex buffer", -1);
  std::memcpy(v, m->vertices.data(), size_t(vertexBytes));
  unlock_vb(m->vb);

  // Counted in indices, not bytes: 12 triangles ask for 36 indices, which the copy below moves as
  // 72 bytes.
  m->ib = create_ib(m->numTris * 3, BUF_STATIC);
  if (!m->ib) throw InputStream::Exception("Can't create index buffer", -1);
  u16* i = lock_ib(m->ib, 0, 0);
  if (!i) throw InputStream::Exception("Can't lock index buffer", -1);
  std::memcpy(i, m->indices.data(), size_t(m->indices.size()) * 2);
  unlock_ib(m->ib);

  m->vertices.free();
  m->indices.free();
  return m.release();
}

Mesh* read_mesh_file(const char* path, bool required) {
  try {
    FileInputStream in(path, "rb");
    if (!in.file) throw InputStream::Exception("Can't open file", -1);
    Mesh* m = read_mesh(in);
    // The extra character is the NUL, which the strcasecmp in load_mesh relies on.
    m->path.assign(path, int(std::strlen(path)) + 1);
    return m;
  } catch (const InputStream::Exception& e) {
    if (required) fatal_error("Error reading mesh file '%s':\n%s (offset %d)", path, e.message, e.code);
    log_line("Error reading mesh file '%s':\n%s (offset %d)", path, e.message, e.code);
    return nullptr;
  }
}

Mesh* load_mesh(const char* path, bool required) {
  char resolved[260];
  resolve_path(resolved, path);
  for (Mesh* m : mesh_cache) {
    if (strcasecmp(m->path.data(), resolved) == 0) {
      // Only a hit counts up; a newly read mesh already starts with a refcount of 1.
      m->refcount++;
      return m;
    }
  }
  Mesh* m = read_mesh_file(resolved, required);
  ASSERT(m);
  mesh_cache.push(m);
  return m;
}

void unload_mesh(Mesh* m) {
  if (--m->refcount > 0) return;
  // A mesh that came straight from read_mesh_file is not found here and is still deleted.
  for (int i = 0; i < mesh_cache.size(); i++) {
    if (mesh_cache[i] == m) {
      mesh_cache.removeFast(i, 1);
      break;
    }
  }
  delete m;
}

void unload_all_meshes() {
  // Reference counts are ignored, so no holder may use or unload its mesh afterwards.
  for (Mesh* m : mesh_cache) delete m;
  mesh_cache.free();
}

IDirect3DVertexDeclaration9* create_mesh_vdecl(const Mesh* m, const VsdElement* instance) {
  VsdElement list[MAX_VDECL_LEN];
  int n = 0;
  for (const MeshElement& e : m->vsd) {
    // One slot stays reserved for the end element.
    ASSERT(n < MAX_VDECL_LEN - 1);
    list[n++] = VsdElement{e.offset, e.stream, e.type, e.usage, e.usageIndex};
  }
  for (const VsdElement* e = instance; e->stream != VSD_END; e++) {
    ASSERT(n < MAX_VDECL_LEN - 1);
    list[n++] = *e;
  }
  list[n] = VSD_END_ELEMENT;
  return create_vdecl(list);
}
