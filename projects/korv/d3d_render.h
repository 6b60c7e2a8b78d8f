#pragma once
// The texture pool (a handle is a pointer to its slot; default-pool textures are re-created after a device
// reset, screen-sized ones at the new size), render targets, stage binding with filter and address modes, and
// the transfers between system memory and render targets.
#include "d3d9.h"

constexpr int MAX_TEXTURES = 1000;

struct Texture {
  IDirect3DTexture9* texture;  // null while free, and for a reserved default-pool slot around a reset
  int width, height;           // both 0: the screen's size
  int levels;                  // as passed to Direct3D (0 = full chain)
  int usage;
  int format;
  int pool;
  bool inUse;
};

extern Texture texture_pool[MAX_TEXTURES];

enum TexFormat {
  TF_A8R8G8B8 = 1,
  TF_G16R16 = 2,
  TF_R16F = 3,
  TF_G16R16F = 4,
  TF_A16B16G16R16F = 5,
  TF_R32F = 6,
  TF_G32R32F = 7,
  TF_A32B32G32R32F = 8,
};

enum TexAddress { TA_WRAP = 0, TA_CLAMP = 1, TA_BORDER = 2 };

Texture* create_texture(int width, int height, int levels, int usage, int format, int pool);
Texture* create_rt(int width, int height, int format);
Texture* create_screen_rt();
Texture* create_managed_texture(int width, int height);
Texture* create_dynamic_texture(int width, int height);
Texture* register_texture(IDirect3DTexture9* texture);
void release_texture(Texture* t);
IDirect3DTexture9* get_d3d_texture(Texture* t);

void* lock_texture(Texture* t, int* pitch, bool discard);
void unlock_texture(Texture* t);
void set_texture(int stage, Texture* t);
void set_tex_filter(int stage, bool linear);
void set_tex_address(int stage, int u, int v, int w);
D3DTEXTUREADDRESS tex_address_to_d3d(int code);
D3DFORMAT tex_format_to_d3d(int format);

void set_render_target(Texture* t, int index, bool useDepth);
void set_back_buffer_target();
void set_scene_target();
void copy_scene_to_texture(Texture* t);

void* load_rt_data_begin(Texture* t, int* pitch);
bool load_rt_data_end(Texture* t);
const void* get_rt_data_begin(Texture* t, int* pitch);
bool get_rt_data_end(Texture* t);

void release_default_textures();
void recreate_default_textures();
void release_all_textures();
