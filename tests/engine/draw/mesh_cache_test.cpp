// Meshes on the device: sharing by resolved path whatever the letter case, references, the static buffers,
// and each way a file or the device can fail.
#include <cstring>
#include <filesystem>
#include <fstream>

#include "d3d9_testing.h"
#include "draw_fixture.h"
#include "korv/d3d_device.h"
#include "korv/d3d_vbuf.h"
#include "korv/meshCache.h"
#include "korv/paths.h"

namespace {

// Builds a mesh file in memory from fields that a test changes one at a time, so each broken file
// differs from a loadable one in a known way. The defaults give one triangle over three vertices
// of 12 bytes each: 36 bytes of vertices and 6 of indices.
struct MeshFile {
  u32 version = MESH_FILE_VERSION;
  std::vector<std::string> names = {"stone.dds"};
  int spheres = 2;
  int elements = 1;  // FLOAT3 POSITION, then more TEXCOORDs of four floats
  int verts = 3, tris = 1;
  // When set, it needs tris * 3 entries, since bytes() reads that many without checking.
  std::vector<u16> indices;  // empty: i % verts for index i
  u32 bodySize = 0;          // 0: the body's own size

  // The body is put together first because the header in front of it holds its length: version,
  // body size, then the body.
  std::string bytes() const {
    std::string body;
    auto u8_ = [&](int v) { body.push_back(char(v)); };
    auto u32_ = [&](u32 v) { body.append(reinterpret_cast<const char*>(&v), 4); };
    auto str = [&](const std::string& s) {
      // The length byte leaves out the closing zero, so "stone.dds" is stored as 9, its nine
      // characters and a 0. One byte limits a name to 255 characters.
      u8_(int(s.size()));
      body += s;
      u8_(0);
    };
    str("mesh_low.sh");
    str("mesh_high.sh");
    u8_(int(names.size()));
    for (const std::string& n : names) str(n);
    u8_(spheres);
    for (int i = 0; i < spheres; i++) {
      const float s[4] = {float(i), 1.0f, 2.0f, 0.5f};
      body.append(reinterpret_cast<const char*>(s), sizeof s);
    }
    u8_(elements);
    int size = 0;
    for (int i = 0; i < elements; i++) {
      // Each element's offset is the size of those before it: the position at 0, the first
      // TEXCOORD at 12, the next at 28. The final sum is then written as the vertex size.
      const MeshElement e{u16(size), 0, u8(i == 0 ? VT_FLOAT3 : VT_FLOAT4), u8(i == 0 ? VU_POSITION : VU_TEXCOORD),
                          u8(i == 0 ? 0 : i - 1)};
      body.append(reinterpret_cast<const char*>(&e), sizeof e);
      size += i == 0 ? 12 : 16;
    }
    u32_(u32(size));
    u32_(u32(verts));
    u32_(u32(tris));
    for (int i = 0; i < verts * size; i++) u8_(i & 0x7F);
    for (int i = 0; i < tris * 3; i++) {
      const u16 index = indices.empty() ? u16(i % verts) : indices[size_t(i)];
      body.append(reinterpret_cast<const char*>(&index), 2);
    }
    std::string file;
    file.append(reinterpret_cast<const char*>(&version), 4);
    // A nonzero bodySize is written as it stands, which lets the header claim more than the body
    // holds.
    const u32 n = bodySize ? bodySize : u32(body.size());
    file.append(reinterpret_cast<const char*>(&n), 4);
    return file + body;
  }
};

class MeshCacheTest : public DrawTest {
 protected:
  void write(const std::string& name, const std::string& bytes) {
    // The stream is a temporary, so the file is flushed and closed when this statement ends and
    // can be loaded on the next line.
    std::ofstream(dir + name, std::ios::binary) << bytes;
  }
  void TearDown() override {
    // Tests may end with meshes still loaded; they are released here, before the base fixture is
    // torn down.
    unload_all_meshes();
    DrawTest::TearDown();
  }
};

// Counts the taken slots of both pools. Tests mostly compare it with an earlier count, as other
// code may hold buffers too.
int buffers_in_use() {
  int n = 0;
  for (const VertexBuffer& b : vb_pool) n += b.inUse;
  for (const IndexBuffer& b : ib_pool) n += b.inUse;
  return n;
}

TEST_F(MeshCacheTest, one_file_is_one_mesh_whatever_the_letter_case_of_its_path) {
  write("rock.r3d", MeshFile{}.bytes());
  Mesh* a = load_mesh("rock.r3d", true);
  Mesh* b = load_mesh("ROCK.R3D", true);
  ASSERT_EQ(a, b);
  EXPECT_EQ(a->refcount, 2);
  EXPECT_EQ(mesh_cache.size(), 1);
  EXPECT_STREQ(a->path.data(), (dir + "rock.r3d").c_str());
  EXPECT_STREQ(a->shaderLow.data(), "mesh_low.sh");
  EXPECT_STREQ(a->shaderHigh.data(), "mesh_high.sh");
  ASSERT_EQ(a->textures.size(), 1);
  EXPECT_STREQ(a->textures[0], "stone.dds");
  EXPECT_EQ(a->shadowSpheres.size(), 2);
  ASSERT_NE(a->vb, nullptr);
  ASSERT_NE(a->ib, nullptr);
  // 3 vertices of 12 bytes, and 3 indices of 2 bytes.
  EXPECT_EQ(a->vb->size, 36);
  EXPECT_EQ(a->ib->size, 6);
  EXPECT_EQ(a->vb->flags, BUF_STATIC);
  EXPECT_EQ(a->vertices.size(), 0);  // the bytes live in the buffers
  EXPECT_EQ(a->vertSize, 12);
  EXPECT_EQ(a->numVerts, 3);
  EXPECT_EQ(a->numTris, 1);

  // Two references share one vertex and one index buffer, so the first unload frees nothing and
  // the second gives back exactly two slots.
  const int held = buffers_in_use();
  unload_mesh(a);
  EXPECT_EQ(mesh_cache.size(), 1);
  unload_mesh(b);
  EXPECT_EQ(mesh_cache.size(), 0);
  EXPECT_EQ(buffers_in_use(), held - 2);
}

TEST_F(MeshCacheTest, a_mesh_without_names_or_spheres_loads_and_the_last_entry_fills_a_gap) {
  MeshFile bare;
  bare.names.clear();
  bare.spheres = 0;
  write("bare.r3d", bare.bytes());
  write("rock.r3d", MeshFile{}.bytes());
  Mesh* m = load_mesh("bare.r3d", true);
  Mesh* rock = load_mesh("rock.r3d", true);
  EXPECT_EQ(m->textures.size(), 0);
  EXPECT_EQ(m->shadowSpheres.size(), 0);
  unload_mesh(m);
  ASSERT_EQ(mesh_cache.size(), 1);
  // The surviving mesh is found at index 0 once its neighbour is gone: a Mesh pointer stays good
  // across an unload, an index into the cache may not.
  EXPECT_EQ(mesh_cache[0], rock);
}

TEST_F(MeshCacheTest, failures_name_the_file_the_reason_and_the_offset_and_leave_no_buffers) {
  MeshFile badVersion;
  badVersion.version = 0x12040901;
  write("version.r3d", badVersion.bytes());
  // The length is passed explicitly because the data starts with a zero byte, where a plain C
  // string would end. Four bytes of version and one of the size leave the second read three bytes
  // short, at offset 5.
  write("short.r3d", std::string("\x00\x09\x04\x12\x10", 5));
  write("rock.r3d", MeshFile{}.bytes());
  // The size of the body is far beyond what the file holds: refused before anything is allocated.
  write("huge.r3d", std::string("\x00\x09\x04\x12\xff\xff\xff\x7f", 8));
  MeshFile longBody;
  // The real body is well under 200 bytes.
  longBody.bodySize = 200;
  write("long_body.r3d", longBody.bytes());
  MeshFile longName;
  // The first name is fine, so the check has to reach the second one. 64 is one past the limit.
  longName.names = {"stone.dds", std::string(64, 'n')};
  write("long_name.r3d", longName.bytes());
  MeshFile longerName;
  // The largest length a byte can hold; read as a signed char it would come out as -1 and pass a
  // plain upper limit.
  longerName.names = {std::string(255, 'n')};
  write("longer_name.r3d", longerName.bytes());
  MeshFile pastVertices;
  pastVertices.tris = 2;
  // Vertices run from 0 to 2. The bad index 3 is the sixth entry, position 5, and 5 / 3 puts it in
  // triangle 1.
  pastVertices.indices = {0, 1, 2, 2, 1, 3};
  write("past_vertices.r3d", pastVertices.bytes());
  struct Case {
    const char* file;
    D3D9Fault fault;
    // 0 arms nothing, and the fault beside it is then ignored.
    int faults;
    const char* reason;
  };
  const Case cases[] = {
      {"missing.r3d", D3D9Fault::CREATE, 0, "Can't open file (offset -1)"},
      {"version.r3d", D3D9Fault::CREATE, 0, "Invalid mesh file version (offset -1)"},
      {"short.r3d", D3D9Fault::CREATE, 0, "error reading file (offset 5)"},  // the stream's own error
      {"huge.r3d", D3D9Fault::CREATE, 0, "Mesh file shorter than its body (offset -1)"},
      {"long_body.r3d", D3D9Fault::CREATE, 0, "Mesh file shorter than its body (offset -1)"},
      {"long_name.r3d", D3D9Fault::CREATE, 0, "Mesh texture name of 64 characters, longer than 63 (offset -1)"},
      {"longer_name.r3d", D3D9Fault::CREATE, 0, "Mesh texture name of 255 characters, longer than 63 (offset -1)"},
      {"past_vertices.r3d", D3D9Fault::CREATE, 0, "Mesh index 3 of triangle 1 is past the 3 vertices (offset -1)"},
      {"rock.r3d", D3D9Fault::CREATE, 1, "Can't create vertex buffer (offset -1)"},
      {"rock.r3d", D3D9Fault::LOCK, 1, "Can't lock vertex buffer (offset -1)"},
  };
  const int held = buffers_in_use();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    if (c.faults) d3d9_fail_next(c.fault, c.faults);
    const std::string path = dir + c.file;
    log_start();
    // Called directly with false, a failure comes back as null, so the log and the pools can be
    // examined in this process.
    Mesh* m = read_mesh_file(path.c_str(), false);
    const std::string log = log_stop();
    // Cleared in every round so that a fault left unused can't hit a later case.
    d3d9_clear_faults();
    EXPECT_EQ(m, nullptr);
    EXPECT_NE(log.find("Error reading mesh file '" + path + "':\n"), std::string::npos) << log;
    EXPECT_NE(log.find(c.reason), std::string::npos) << log;
    // Matters most for the lock fault, which strikes when a vertex buffer already has its slot.
    EXPECT_EQ(buffers_in_use(), held);
  }
  MeshFile longestName;
  longestName.names = {std::string(63, 'n')};
  write("longest_name.r3d", longestName.bytes());
  Mesh* m = read_mesh_file((dir + "longest_name.r3d").c_str(), false);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(std::string(m->textures[0]), std::string(63, 'n'));
  // This mesh came straight from the reader and not through the cache, so the test owns it and
  // TearDown won't release it.
  delete m;
  EXPECT_EXIT(load_mesh("missing.r3d", true), testing::ExitedWithCode(100), "Error reading mesh file");
  // Passing false doesn't make load_mesh return null: a missing file still ends the process with
  // code 100.
  EXPECT_EXIT(load_mesh("missing.r3d", false), testing::ExitedWithCode(100), "m\\)");
}

// The meshes' buffers are slots of the device's pools: a mesh kept past close_d3d would hand the next device
// slots that other buffers have taken since.
TEST_F(MeshCacheTest, closing_the_device_closes_the_cache) {
  write("rock.r3d", MeshFile{}.bytes());
  // The reference is deliberately never given back, so closing the device has to drop a mesh that
  // is still in use.
  load_mesh("rock.r3d", true);
  close_d3d();
  EXPECT_EQ(mesh_cache.size(), 0);
  ASSERT_TRUE(init_d3d(get_main_window(), 0, 0));
  Mesh* m = load_mesh("rock.r3d", true);
  // A count of 2 would mean that the old entry had outlived the device.
  EXPECT_EQ(m->refcount, 1);
  ASSERT_NE(m->vb, nullptr);
  ASSERT_NE(m->ib, nullptr);
  EXPECT_TRUE(m->vb->inUse);
  EXPECT_TRUE(m->ib->inUse);
  // An exact count works here because the device has just been opened and only this mesh has taken
  // buffers.
  EXPECT_EQ(buffers_in_use(), 2);
}

TEST_F(MeshCacheTest, the_declaration_adds_the_instance_elements_up_to_the_limit) {
  MeshFile wide;
  // One position and 30 TEXCOORDs, a vertex of 12 + 30 * 16 = 492 bytes.
  wide.elements = 31;
  write("wide.r3d", wide.bytes());
  write("rock.r3d", MeshFile{}.bytes());
  Mesh* m = load_mesh("rock.r3d", true);
  const VsdElement instance[] = {{0, 1, VT_FLOAT4, VU_TEXCOORD, 10}, VSD_END_ELEMENT};
  EXPECT_NE(create_mesh_vdecl(m, instance), nullptr);
  Mesh* w = load_mesh("wide.r3d", true);  // loads, but cannot take an instance stream
  EXPECT_EQ(w->vsd.size(), 31);
  EXPECT_DEATH(create_mesh_vdecl(w, instance), "MAX_VDECL_LEN");
}

}  // namespace

namespace {

// Every mesh the asset tool makes loads onto the device, its buffers sized by its counts.
TEST_F(MeshCacheTest, the_games_meshes_load) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(QM_TEST_RUN_DIR))
    if (e.path().extension() == ".r3d") files.push_back(e.path());
  if (files.empty()) GTEST_SKIP() << "no meshes made yet";
  for (const fs::path& f : files) {
    SCOPED_TRACE(f.string());
    Mesh* m = load_mesh(f.c_str(), true);
    EXPECT_EQ(m->vb->size, m->vertSize * m->numVerts);
    // Three indices of two bytes for each triangle.
    EXPECT_EQ(m->ib->size, m->numTris * 6);
    EXPECT_GT(m->vsd.size(), 0);
    EXPECT_GT(m->shaderLow.size(), 1);
    EXPECT_GT(m->shaderHigh.size(), 1);
  }
  // Nothing is unloaded in the loop, so each file must have its own entry by now; two paths taken
  // for the same mesh would make the count fall short.
  EXPECT_EQ(mesh_cache.size(), int(files.size()));
}

}  // namespace
