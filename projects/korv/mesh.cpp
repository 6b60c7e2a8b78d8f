#include "korv/mesh.h"
#include <cstring>
#include "korv/log.h"

namespace {

// Reads the body in memory; every read is checked against the body's end.
struct BodyReader {
  const u8* p;
  const u8* end;

  void take(void* dst, size_t n) {
    if (size_t(end - p) < n) throw InputStream::Exception("Mesh file body too short", -1);
    if (n == 0) return;  // an empty array has no block to copy into
    memcpy(dst, p, n);
    p += n;
  }
  u8 byte() {
    u8 v;
    take(&v, 1);
    return v;
  }
  u32 word() {
    u32 v;
    take(&v, 4);
    return v;
  }
  // u8 length, the characters and a NUL, copied with the NUL.
  void string(DynArray<char>& out) {
    const int len = byte();
    out.resize(len + 1);
    take(out.data(), size_t(len) + 1);
    out[len] = 0;
  }
};

// The exception for a broken file, its text formatted; code -1 like every error found in the body.
InputStream::Exception mesh_error(const char* fmt, ...) QZ_PRINTF(1, 2);
InputStream::Exception mesh_error(const char* fmt, ...) {
  char text[256];
  va_list args;
  va_start(args, fmt);
  vformat256(text, fmt, args);
  va_end(args);
  return InputStream::Exception(text, -1);
}

}  // namespace

void read_mesh_data(InputStream& in, MeshData& m) {
  if (u32(in.readInt()) != MESH_FILE_VERSION) throw InputStream::Exception("Invalid mesh file version", -1);
  const int size = in.readInt();
  // The size comes from the file: a body the file cannot hold is refused before it is allocated.
  if (size < 0 || size > in.bytesLeft()) throw InputStream::Exception("Mesh file shorter than its body", -1);
  DynArray<u8> body;
  body.resize(size);
  in.read(body.data(), size);

  BodyReader r{body.data(), body.data() + size};
  r.string(m.shaderLow);
  r.string(m.shaderHigh);
  const int numNames = r.byte();
  DynArray<char> name;
  for (int i = 0; i < numNames; i++) {
    r.string(name);
    const int length = name.size() - 1;
    if (length >= 64) throw mesh_error("Mesh texture name of %d characters, longer than 63", length);
    m.textures.push(StaticString<64>(name.data()));
  }
  const int numSpheres = r.byte();
  for (int i = 0; i < numSpheres; i++) {
    float s[4];
    r.take(s, sizeof s);
    m.shadowSpheres.push(float4(s[0], s[1], s[2], s[3]));
  }
  const int numElements = r.byte();
  m.vsd.resize(numElements);
  r.take(m.vsd.data(), size_t(numElements) * sizeof(MeshElement));
  m.vertSize = int(r.word());
  m.numVerts = int(r.word());
  m.numTris = int(r.word());
  // The counts come from the file: sizes that do not fit the body are refused before anything is allocated.
  const u64 vertexBytes = u64(u32(m.vertSize)) * u32(m.numVerts);
  const u64 indexCount = u64(u32(m.numTris)) * 3;
  if (m.vertSize < 0 || m.numVerts < 0 || m.numTris < 0 || vertexBytes + indexCount * 2 > u64(r.end - r.p))
    throw InputStream::Exception("Mesh file body too short", -1);
  m.vertices.resize(int(vertexBytes));
  r.take(m.vertices.data(), size_t(vertexBytes));
  m.indices.resize(int(indexCount));
  r.take(m.indices.data(), size_t(indexCount) * 2);
  // An index past the vertices would only fail at the first draw, naming no file.
  for (int i = 0; i < m.indices.size(); i++)
    if (m.indices[i] >= m.numVerts)
      throw mesh_error("Mesh index %d of triangle %d is past the %d vertices", m.indices[i], i / 3, m.numVerts);
}

bool read_mesh_data_file(const char* path, bool required, MeshData& out) {
  try {
    FileInputStream in(path, "rb");
    if (!in.file) throw InputStream::Exception("Can't open file", -1);
    read_mesh_data(in, out);
    return true;
  } catch (const InputStream::Exception& e) {
    if (required) fatal_error("Error reading mesh file '%s':\n%s (offset %d)", path, e.message, e.code);
    log_line("Error reading mesh file '%s':\n%s (offset %d)", path, e.message, e.code);
    return false;
  }
}
