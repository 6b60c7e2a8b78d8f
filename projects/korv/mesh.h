#pragma once
// Meshes in the .r3d format (version 0x12040900): this half parses a file into its parts (shader names,
// texture names, shadow spheres, vertex elements, vertex and index bytes) without a device. Creating the
// buffers and the shared mesh cache live beside it.
//
// File: u32 version, u32 body size N, N body bytes: u8 len + shader for low quality + NUL; the same for high
// quality; u8 count of texture names, each u8 len + chars + NUL (under 64 characters); u8 count of shadow
// spheres, each four floats (x, y, z, radius); u8 count of vertex elements, six bytes each; u32 vertex size,
// u32 vertex count, u32 triangle count; the vertices; three u16 indices per triangle.
#include "cont/qz_dynArray.h"
#include "core/math.h"
#include "core/streams.h"
#include "misc/qz_types.h"
#include "misc/qz_utils.h"

constexpr u32 MESH_FILE_VERSION = 0x12040900;

// One vertex element as the file stores it (stream 0; the file has no end element).
struct MeshElement {
  u16 offset;
  u8 stream;
  u8 type;
  u8 usage;
  u8 usageIndex;
};
static_assert(sizeof(MeshElement) == 6, "six bytes in the file");

struct MeshData {
  DynArray<char> shaderLow;   // with its NUL
  DynArray<char> shaderHigh;  // with its NUL
  DynArray<StaticString<64>> textures;
  DynArray<float4> shadowSpheres;  // (x, y, z, radius) in mesh space
  DynArray<MeshElement> vsd;
  int vertSize = 0;
  int numVerts = 0;
  int numTris = 0;
  DynArray<u8> vertices;
  DynArray<u16> indices;  // three per triangle
};

// Parses one mesh from the stream into out. Failures throw InputStream::Exception with code -1 ("Invalid
// mesh file version", "Mesh file shorter than its body", "Mesh file body too short", a texture name of 64
// characters or more, an index past the vertices) or the stream's own exception; the reader never reads past
// the body, and allocates nothing the file does not hold.
void read_mesh_data(InputStream& in, MeshData& out);

// Reads the file. On failure: with required, fatal "Error reading mesh file '%s':\n%s (offset %d)";
// without it the same text is logged and the answer is false.
[[nodiscard]] bool read_mesh_data_file(const char* path, bool required, MeshData& out);
