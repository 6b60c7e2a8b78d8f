#pragma once
// Meshes on the device: a parsed .r3d file with its vertices and indices in static buffers, shared by the
// resolved path (compared ignoring letter case) and reference-counted.
#include "cont/qz_dynArray.h"
#include "d3d9.h"
#include "korv/d3d_misc.h"
#include "korv/mesh.h"

struct VertexBuffer;
struct IndexBuffer;

// The parts of the file (its vertex and index bytes are let go once they are in the buffers), the buffers
// and the number of holders.
struct Mesh : MeshData {
  VertexBuffer* vb = nullptr;
  IndexBuffer* ib = nullptr;
  DynArray<char> path;  // resolved, with its NUL
  int refcount = 1;
  Mesh() = default;
  Mesh(const Mesh&) = delete;
  Mesh& operator=(const Mesh&) = delete;
  ~Mesh();  // releases both buffers
};

// Every loaded mesh; the meshes still in it at exit are not deleted.
extern DynArray<Mesh*> mesh_cache;

// The shared mesh of the file with one more reference; never null (a file that cannot be read is fatal
// with required, and fails the assertion "m" without it).
Mesh* load_mesh(const char* path, bool required);
// One reference less; at 0 the mesh leaves the cache and is destroyed.
void unload_mesh(Mesh* m);
void unload_all_meshes();
// Reads the file into a new mesh; failures as read_mesh_data_file (null without required).
Mesh* read_mesh_file(const char* path, bool required);
// Parses one mesh and fills its buffers. Throws InputStream::Exception (code -1 for the buffers: "Can't
// create vertex buffer", "Can't lock vertex buffer", "Can't create index buffer", "Can't lock index buffer").
Mesh* read_mesh(InputStream& in);

// The mesh's declaration: its elements, then the instance elements (ending with VSD_END_ELEMENT); fewer
// than MAX_VDECL_LEN in all, or fatal.
IDirect3DVertexDeclaration9* create_mesh_vdecl(const Mesh* m, const VsdElement* instance);
