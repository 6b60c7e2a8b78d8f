// The DDS header reader, DDS files into managed textures, and the shared texture cache.
#include "korv/dds.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "korv/d3d_render.h"
#include "korv/log.h"
#include "korv/paths.h"

DynArray<TexCacheEntry> texture_cache;

namespace {

constexpr u32 DDS_MAGIC = 0x20534444;  // "DDS "
constexpr size_t DDS_HEADER_END = 128;  // magic + 124-byte header
constexpr u32 DDSD_CAPS = 0x1, DDSD_HEIGHT = 0x2, DDSD_WIDTH = 0x4, DDSD_PITCH = 0x8, DDSD_PIXELFORMAT = 0x1000,
              DDSD_LINEARSIZE = 0x80000;
constexpr u32 DDPF_ALPHAPIXELS = 0x1, DDPF_FOURCC = 0x4, DDPF_RGB = 0x40;
constexpr u32 DDSCAPS_MIPMAP = 0x400000, DDSCAPS_TEXTURE = 0x1000;
// This limit also keeps the size sums within 32 bits: the largest level is 16384 * 16384 * 4 = 1
// GiB, and a full chain adds about a third to that.
constexpr int MAX_DDS_SIZE = 16384;

// Copying avoids an unaligned read. There is no bounds check here, so the caller must already know
// that offset + 4 lies inside the data.
u32 read_u32(const u8* p, size_t offset) {
  u32 v;
  std::memcpy(&v, p + offset, 4);
  return v;
}

bool compressed(D3DFORMAT f) { return f == D3DFMT_DXT1 || f == D3DFMT_DXT3 || f == D3DFMT_DXT5; }

}  // namespace

// Sides are halved per level but never fall below 1, and compressed levels are rounded up to whole
// 4x4 blocks. A 10x6 DXT1 image has 3 * 2 = 6 blocks, 48 bytes, at level 0; its level 3 is 1x1 and
// still takes one block of 8 bytes.
size_t dds_level_size(D3DFORMAT format, int width, int height, int level) {
  size_t w = size_t(width >> level > 0 ? width >> level : 1);
  size_t h = size_t(height >> level > 0 ? height >> level : 1);
  if (compressed(format)) {
    size_t blocks = (w + 3) / 4 * ((h + 3) / 4);
    return blocks * (format == D3DFMT_DXT1 ? 8 : 16);
  }
  return w * h * 4;
}

bool read_dds_header(const void* file, size_t size, DdsInfo* out) {
  const u8* p = static_cast<const u8*>(file);
  // The size test must come before the reads: once 128 bytes are known to exist, every fixed
  // offset used below is in range.
  if (!p || size < DDS_HEADER_END || read_u32(p, 0) != DDS_MAGIC || read_u32(p, 4) != 124 || read_u32(p, 76) != 32)
    return false;
  u32 flags = read_u32(p, 8);
  u32 required = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
  // Pitch and linear size exclude each other. Neither value is read, because row and level sizes
  // are computed from the format and dimensions instead.
  if ((flags & required) != required || ((flags & DDSD_PITCH) && (flags & DDSD_LINEARSIZE))) return false;
  u32 caps = read_u32(p, 108), caps2 = read_u32(p, 112);
  // A nonzero second caps word marks cube maps and volume textures, which are refused.
  if (!(caps & DDSCAPS_TEXTURE) || caps2 != 0) return false;
  u32 height = read_u32(p, 12), width = read_u32(p, 16);
  if (width == 0 || height == 0 || width > MAX_DDS_SIZE || height > MAX_DDS_SIZE) return false;

  u32 pfFlags = read_u32(p, 80);
  D3DFORMAT format;
  if (pfFlags & DDPF_FOURCC) {
    u32 fourcc = read_u32(p, 84);
    if (fourcc != D3DFMT_DXT1 && fourcc != D3DFMT_DXT3 && fourcc != D3DFMT_DXT5) return false;
    format = D3DFORMAT(fourcc);
  } else if (pfFlags & DDPF_RGB) {
    bool alpha = pfFlags & DDPF_ALPHAPIXELS;
    // With exactly these masks the texels already lie in memory as the Direct3D format expects, so
    // loading can copy them without conversion.
    if (read_u32(p, 88) != 32 || read_u32(p, 92) != 0x00FF0000 || read_u32(p, 96) != 0x0000FF00 ||
        read_u32(p, 100) != 0x000000FF || (alpha && read_u32(p, 104) != 0xFF000000))
      return false;
    format = alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
  } else {
    return false;
  }

  // A count of 0 means one level; more levels than the chain has is a broken file.
  int mips = (caps & DDSCAPS_MIPMAP) ? int(read_u32(p, 28)) : 1;
  if (mips == 0) mips = 1;
  // Counts levels until both sides shift down to zero: 256x64 stops at 9, the levels running from
  // 256x64 to 1x1. A huge count in the file turns negative as an int and is refused as well.
  int chain = 1;
  while ((width >> chain) || (height >> chain)) chain++;
  if (mips < 0 || mips > chain) return false;

  // Every level must lie inside the file: a short or lying file is refused, never read past its end.
  size_t total = 0;
  for (int level = 0; level < mips; level++) total += dds_level_size(format, int(width), int(height), level);
  // The subtraction cannot wrap because the size was checked against the header length at the top.
  // Extra bytes after the last level are accepted.
  if (total > size - DDS_HEADER_END) return false;

  // The result is written only on success. Its data pointer refers into the caller's memory, so it
  // is valid only as long as that buffer is.
  out->format = format;
  out->width = int(width);
  out->height = int(height);
  out->mipCount = mips;
  out->data = p + DDS_HEADER_END;
  out->dataSize = dds_level_size(format, int(width), int(height), 0);
  return true;
}

// An empty file counts as a successful read of 0 bytes. After a failed read the output may already
// be resized, so its contents must be ignored.
bool read_whole_file(const char* path, DynArray<u8>* out) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  long size = ok ? std::ftell(f) : -1;
  ok = size >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    out->resize(int(size));
    ok = std::fread(out->data(), 1, size_t(size), f) == size_t(size);
  }
  std::fclose(f);
  return ok;
}

namespace {

// A texture that cannot be made: fatal when the caller requires it, otherwise the reason is logged and the
// answer is null.
Texture* texture_failure(bool required, const char* fmt, ...) QZ_PRINTF(2, 3);
Texture* texture_failure(bool required, const char* fmt, ...) {
  char text[1024];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  if (required) fatal_error("%s", text);
  log_line("%s", text);
  return nullptr;
}

}  // namespace

Texture* load_dds_texture(const char* name, bool required) {
  char path[260];
  resolve_path(path, name);
  DynArray<u8> file;
  if (!read_whole_file(path, &file)) return texture_failure(required, "Error loading file '%s'", path);
  DdsInfo info;
  if (!read_dds_header(file.data(), size_t(file.size()), &info)) {
    log_line("'%s': unsupported, truncated or damaged DDS header", path);
    return texture_failure(required, "Texture '%s' is not a DDS", path);
  }
  Texture* t = create_texture(info.width, info.height, info.mipCount, 0, info.format, D3DPOOL_MANAGED);
  if (!t) return texture_failure(required, "Error creating texture from '%s'", path);
  const u8* src = info.data;
  for (int level = 0; level < info.mipCount; level++) {
    D3DLOCKED_RECT lr;
    // The texture is released before the failure is reported, since a required texture ends in
    // fatal_error.
    HRESULT hr = t->texture->LockRect(UINT(level), &lr, nullptr, 0);
    if (FAILED(hr)) {
      release_texture(t);
      return texture_failure(required, "error loading texture '%s' (code 0x%08X)", path, unsigned(hr));
    }
    int w = info.width >> level > 0 ? info.width >> level : 1;
    int h = info.height >> level > 0 ? info.height >> level : 1;
    // Row by row (of blocks, when compressed) through the locked pitch.
    size_t rowBytes = compressed(info.format) ? size_t((w + 3) / 4) * (info.format == D3DFMT_DXT1 ? 8 : 16) : size_t(w) * 4;
    // The locked pitch can be wider than the packed row, so one copy of the whole level could skew
    // the image. A 10x6 DXT5 level is 2 rows of 48 bytes.
    int rows = compressed(info.format) ? (h + 3) / 4 : h;
    for (int row = 0; row < rows; row++)
      std::memcpy(static_cast<u8*>(lr.pBits) + size_t(row) * size_t(lr.Pitch), src + size_t(row) * rowBytes, rowBytes);
    t->texture->UnlockRect(UINT(level));
    // Advances by the same formula the header check summed, so the source never passes the end of
    // the file data.
    src += dds_level_size(info.format, info.width, info.height, level);
  }
  log_line("loaded DDS texture '%s'", path);
  return t;
}

// The key is the resolved path compared without case, as Windows treats file names, so different
// spellings of case share one texture.
Texture* load_texture(const char* name, bool required) {
  char path[260];
  resolve_path(path, name);
  for (TexCacheEntry& e : texture_cache)
    if (strcasecmp(e.path, path) == 0) {
      e.refcount++;
      return e.texture;
    }
  Texture* t = load_dds_texture(path, required);
  if (!t) {
    log_line("Can't load texture from '%s'", path);
    return nullptr;
  }
  // Added only after a successful load, so the cache never holds a null texture and a failed file
  // is tried again on the next request.
  TexCacheEntry& e = texture_cache.push();
  e.texture = t;
  e.refcount = 1;
  std::snprintf(e.path, sizeof e.path, "%s", path);
  return t;
}

// A texture that is not in the cache, such as one made directly by load_dds_texture, is left
// alone. The loop returns straight after the removal, as the array has then changed under the
// index.
void unload_texture(Texture* t) {
  for (int i = 0; i < texture_cache.size(); i++) {
    TexCacheEntry& e = texture_cache[i];
    if (e.texture != t) continue;
    if (--e.refcount == 0) {
      release_texture(e.texture);
      texture_cache.removeFast(i, 1);
    }
    return;
  }
}

// Reference counts are ignored here, so pointers obtained from load_texture must not be used
// afterwards.
void unload_all_textures() {
  for (TexCacheEntry& e : texture_cache) release_texture(e.texture);
  texture_cache.clear();
}
