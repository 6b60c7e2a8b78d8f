#pragma once
// DDS texture files (DXT1, DXT3, DXT5, A8R8G8B8, X8R8G8B8 with their mip chains) into managed textures, and
// the cache that shares one texture among all who ask for the same file.
#include <cstddef>

#include "cont/qz_dynArray.h"
#include "d3d9.h"
#include "misc/qz_types.h"

struct Texture;

// What the header reader answers for an accepted file: the first level's data (the others follow it,
// tightly packed, largest first) and its size.
struct DdsInfo {
  D3DFORMAT format;
  int width, height;
  int mipCount;
  const u8* data;     // level 0
  size_t dataSize;    // bytes of level 0
};

// Bytes of one level of the format.
size_t dds_level_size(D3DFORMAT format, int width, int height, int level);
// Reads the header of a DDS file in memory. False (not a DDS for this loader) for any other variant, and for
// a file whose level data would run past its end.
bool read_dds_header(const void* file, size_t size, DdsInfo* out);

struct TexCacheEntry {
  Texture* texture;
  int refcount;
  char path[260];  // the resolved full path
};
extern DynArray<TexCacheEntry> texture_cache;

// A new, unshared managed texture from the file. A file that cannot be read, is not an accepted DDS or cannot
// be made into a texture is fatal when required; otherwise the reason is logged and the answer is null.
Texture* load_dds_texture(const char* path, bool required = true);
// The shared texture of the file with one more reference; failures as load_dds_texture.
Texture* load_texture(const char* path, bool required);
void unload_texture(Texture* t);
void unload_all_textures();
bool read_whole_file(const char* path, DynArray<u8>* out);
