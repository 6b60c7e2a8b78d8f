// The DDS header reader, the level copy through the lock pitch, and the shared texture cache.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gfx_fixture.h"
#include "korv/d3d_render.h"
#include "korv/dds.h"
#include "korv/paths.h"

namespace {

// Builds a DDS file in memory: a 128-byte header, then pixel data. The defaults describe a valid 4
// x 4 DXT1 texture with one level, which is a single block of 8 bytes; tests change single fields
// to get other variants or broken files.
struct DdsFile {
  u32 flags = 0x1 | 0x2 | 0x4 | 0x1000;
  u32 width = 4, height = 4, mips = 1;
  u32 caps = 0x1000, caps2 = 0;
  u32 pfFlags = 0x4, fourcc = D3DFMT_DXT1, bits = 0;
  u32 masks[4] = {};
  // Set apart from width, height and mips, so a file can hold less or more data than its header
  // promises.
  size_t dataBytes = 8;

  std::vector<u8> bytes() const {
    // Everything starts as zero, so header fields that are not put below read as 0.
    std::vector<u8> b(128 + dataBytes, 0);
    // Offsets count from the start of the file, magic number included.
    auto put = [&b](size_t at, u32 v) { std::memcpy(b.data() + at, &v, 4); };
    put(0, 0x20534444);
    // The header's own size leaves out the 4-byte magic: 4 + 124 = 128, where the data begins.
    put(4, 124);
    put(8, flags);
    put(12, height);
    put(16, width);
    put(28, mips);
    put(76, 32);
    put(80, pfFlags);
    put(84, fourcc);
    put(88, bits);
    for (int i = 0; i < 4; i++) put(92 + 4 * i, masks[i]);
    put(108, caps);
    put(112, caps2);
    // The step of 7 makes the bytes repeat only after 256, so in a small image a row copied from
    // the wrong place doesn't match.
    for (size_t i = 0; i < dataBytes; i++) b[128 + i] = u8(i * 7 + 1);
    return b;
  }
};

// An uncompressed 32-bit image. The alpha flag and the alpha mask change together, and they are
// all that separates A8R8G8B8 from X8R8G8B8 here.
DdsFile rgb(bool alpha, u32 w, u32 h) {
  DdsFile f;
  f.width = w, f.height = h;
  f.pfFlags = 0x40 | (alpha ? 0x1 : 0);
  f.fourcc = 0;
  f.bits = 32;
  f.masks[0] = 0x00FF0000, f.masks[1] = 0x0000FF00, f.masks[2] = 0x000000FF, f.masks[3] = alpha ? 0xFF000000 : 0;
  f.dataBytes = size_t(w) * h * 4;
  return f;
}

bool parse(const DdsFile& f, DdsInfo* info) {
  std::vector<u8> b = f.bytes();
  return read_dds_header(b.data(), b.size(), info);
}

// The folder of the running test, removed at exit as well: the child of a death test ends through exit()
// and never reaches the destructor.
std::string current_folder;
void remove_current_folder() {
  // The destructor clears the name, so after a normal end there is nothing left to remove.
  if (!current_folder.empty()) std::filesystem::remove_all(current_folder);
}

// A fresh folder that becomes the program directory for the test, removed afterwards.
struct TempAppDir {
  std::string path;
  TempAppDir() {
    std::string tmpl = testing::TempDir() + "qm_dds_XXXXXX";
    // mkdtemp writes the final name into the template, which is why it gets a writable string. The
    // slash at the end lets tests append a file name directly.
    path = std::string(mkdtemp(tmpl.data())) + "/";
    std::snprintf(app_dir, sizeof app_dir, "%s", path.c_str());
    current_folder = path;
    // A static local is initialised once, so the handler is registered a single time however many
    // folders the process makes.
    static const int registered = std::atexit(remove_current_folder);
    (void)registered;
  }
  ~TempAppDir() {
    std::filesystem::remove_all(path);
    current_folder.clear();
    app_dir[0] = 0;
  }
};

void write_file(const std::string& path, const std::vector<u8>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  // A failed ASSERT leaves only this function; the calling test is marked as failed but carries
  // on.
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace

TEST(gfx_dds, header_reader_accepts_the_listed_variants) {
  DdsInfo info;
  DdsFile dxt1;
  dxt1.width = 256, dxt1.height = 64, dxt1.mips = 9, dxt1.caps |= 0x400000;
  // DXT1 stores 8 bytes for each 4 x 4 block, and a side shorter than 4 still takes a whole block.
  // Level 0 is 64 * 16 * 8 = 8192, level 5 (8 x 2) is two blocks, and the last three, 4 x 1, 2 x 1
  // and 1 x 1, are one block each.
  const size_t levels[9] = {8192, 2048, 512, 128, 32, 16, 8, 8, 8};
  dxt1.dataBytes = 0;
  for (int i = 0; i < 9; i++) {
    EXPECT_EQ(dds_level_size(D3DFMT_DXT1, 256, 64, i), levels[i]) << i;
    dxt1.dataBytes += levels[i];
  }
  ASSERT_TRUE(parse(dxt1, &info));
  EXPECT_EQ(info.format, D3DFMT_DXT1);
  EXPECT_EQ(info.mipCount, 9);
  // The size of the first level alone; all nine together are 10952 bytes.
  EXPECT_EQ(info.dataSize, 8192u);

  ASSERT_TRUE(parse(rgb(false, 3, 2), &info));
  EXPECT_EQ(info.format, D3DFMT_X8R8G8B8);
  ASSERT_TRUE(parse(rgb(true, 3, 2), &info));
  EXPECT_EQ(info.format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(info.mipCount, 1);

  DdsFile dxt5;
  dxt5.fourcc = D3DFMT_DXT5, dxt5.dataBytes = 16, dxt5.caps |= 0x400000, dxt5.mips = 0;
  ASSERT_TRUE(parse(dxt5, &info));
  EXPECT_EQ(info.mipCount, 1);  // a count of 0 is one level
}

TEST(gfx_dds, header_reader_refuses_other_and_broken_files) {
  DdsInfo info;
  // Still carries the 64 bytes of a 32-bit image, so it can't be refused for being too short.
  DdsFile bits24 = rgb(false, 4, 4);
  bits24.bits = 24;
  DdsFile cube;
  cube.caps2 = 0x200 | 0xFC00;
  DdsFile both;
  both.flags |= 0x8 | 0x80000;
  DdsFile truncated;
  // One byte less than the single block needs.
  truncated.dataBytes = 7;
  DdsFile lyingMips;  // says 4 levels, holds data for 3
  lyingMips.width = lyingMips.height = 4;
  lyingMips.caps |= 0x400000;
  lyingMips.mips = 4;
  // A 4 x 4 texture ends after 4, 2 and 1, three levels of 8 bytes. A fourth would need 32.
  lyingMips.dataBytes = 24;
  DdsFile tooManyMips = lyingMips;
  // With data to spare, only the impossible number of levels is left to refuse.
  tooManyMips.dataBytes = 64;
  DdsFile huge;
  // The level would take 2^18 * 2^18 * 8 = 2^39 bytes. Kept in 32 bits that is 0, which would seem
  // to fit in the 8 bytes present.
  huge.width = 1u << 20, huge.height = 1u << 20, huge.dataBytes = 8;
  DdsFile dx10;
  dx10.fourcc = MAKEFOURCC('D', 'X', '1', '0');
  DdsFile noTexture;
  noTexture.caps = 0;
  DdsFile zero;
  zero.width = 0;
  const DdsFile* refused[] = {&bits24, &cube, &both, &truncated, &lyingMips, &tooManyMips, &huge, &dx10, &noTexture, &zero};
  for (const DdsFile* f : refused) EXPECT_FALSE(parse(*f, &info)) << (f - refused[0]);
  std::vector<u8> b = DdsFile().bytes();
  // Every shorter length of a good file is refused, from 0 to 135. The buffer itself stays whole,
  // so the reader has to go by the length it is given.
  for (size_t n = 0; n < b.size(); n++) EXPECT_FALSE(read_dds_header(b.data(), n, &info)) << n;
}

TEST_F(GfxTest, dds_levels_are_copied_through_the_lock_pitch_and_shared_by_path) {
  TempAppDir temp;
  const std::string& dir = temp.path;
  std::vector<u8> file = rgb(true, 3, 2).bytes();
  write_file(dir + "effects.dds", file);
  Texture* t = load_texture("effects.dds", true);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(load_texture("EFFECTS.DDS", true), t);
  EXPECT_EQ(load_texture((dir + "effects.dds").c_str(), true), t);
  ASSERT_EQ(texture_cache.size(), 1);
  // Three spellings of one path, three references to one texture.
  EXPECT_EQ(texture_cache[0].refcount, 3);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(t->texture->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  // A row is 3 * 4 = 12 bytes. The comparison below proves something only if the locked rows lie
  // further apart than that; otherwise copying the level in one piece would pass too.
  EXPECT_GT(lr.Pitch, 12);
  for (int y = 0; y < 2; y++)
    EXPECT_EQ(std::memcmp(static_cast<u8*>(lr.pBits) + y * lr.Pitch, file.data() + 128 + y * 12, 12), 0) << y;
  t->texture->UnlockRect(0);
  unload_texture(t);
  unload_texture(t);
  EXPECT_EQ(texture_cache[0].refcount, 1);
  // One reference is still held, and the entry goes all the same.
  unload_all_textures();
  EXPECT_EQ(texture_cache.size(), 0);

  // Closing the device frees every slot, so the cache must not remember them.
  load_texture("effects.dds", true);
  close_d3d();
  EXPECT_EQ(texture_cache.size(), 0);
  ASSERT_TRUE(init_d3d(window, 0, 0));
  Texture* again = load_texture("effects.dds", true);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again->texture, nullptr);
  EXPECT_EQ(texture_cache[0].refcount, 1);
}

namespace {

// The text as a death-test pattern that matches it literally.
std::string literally(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::strchr(".()[]{}*+?^$|\\", c)) out += '\\';
    out += c;
  }
  return out;
}

int textures_in_use() {
  int n = 0;
  for (const Texture& t : texture_pool) n += t.inUse;
  return n;
}

}  // namespace

TEST_F(GfxTest, a_texture_that_cannot_be_loaded_is_fatal_when_required_and_null_with_its_reason_otherwise) {
  TempAppDir temp;
  const std::string& dir = temp.path;
  std::vector<u8> file = rgb(true, 64, 64).bytes();
  write_file(dir + "good.dds", file);
  // One byte short of the 64 * 64 * 4 the header asks for.
  file.resize(file.size() - 1);
  write_file(dir + "short.dds", file);
  struct Case {
    const char* file;
    // How many of the next create or lock calls fail; 0 leaves the device working.
    int createFaults, lockFaults;
    const char* before;  // the reason is before, the resolved path, after
    const char* after;
  };
  const Case cases[] = {
      {"missing.dds", 0, 0, "Error loading file '", "'"},
      {"short.dds", 0, 0, "Texture '", "' is not a DDS"},
      {"good.dds", 1, 0, "Error creating texture from '", "'"},
      {"good.dds", 0, 1, "error loading texture '", "' (code 0x8876086C)"},
  };
  LogCapture log;
  const int held = textures_in_use();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string reason = c.before + dir + c.file + c.after;
    if (c.createFaults) d3d9_fail_next(D3D9Fault::CREATE, c.createFaults);
    if (c.lockFaults) d3d9_fail_next(D3D9Fault::LOCK, c.lockFaults);
    log.start();
    Texture* t = load_texture(c.file, false);
    const std::string text = log.stop();
    d3d9_clear_faults();
    EXPECT_EQ(t, nullptr);
    EXPECT_NE(text.find(reason + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Can't load texture from '" + dir + c.file + "'\n"), std::string::npos) << text;
    EXPECT_EQ(texture_cache.size(), 0);
    // In the lock case the texture already exists when loading fails, so its slot has to be given
    // back.
    EXPECT_EQ(textures_in_use(), held) << "a half-made texture is released";

    // A death test runs in a fresh process, with a program directory of its own.
    const std::string fatal = literally(c.before) + "[^']*/qm_dds_[^/]*/" + literally(c.file + std::string(c.after));
    // Armed again because the faults were cleared above. Once is enough for both death tests, as
    // the statements run in the child and use up nothing here.
    if (c.createFaults) d3d9_fail_next(D3D9Fault::CREATE, c.createFaults);
    if (c.lockFaults) d3d9_fail_next(D3D9Fault::LOCK, c.lockFaults);
    EXPECT_EXIT(load_texture(c.file, true), testing::ExitedWithCode(100), fatal);
    EXPECT_EXIT(load_dds_texture(c.file), testing::ExitedWithCode(100), fatal);
    d3d9_clear_faults();
  }
  // The same file that failed twice now loads, so a failure isn't remembered.
  EXPECT_NE(load_texture("good.dds", false), nullptr);
}
