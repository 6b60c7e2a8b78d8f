// The texture pool, render targets, stage binding and the transfer surface.
#include "korv/d3d_render.h"

#include "korv/d3d_device.h"
#include "korv/log.h"

// Hands out textures as pointers into a fixed pool and moves pixels between them, the scene
// surface and system memory. Each slot keeps its creation parameters, so that
// release_default_textures can drop the device objects before a reset and
// recreate_default_textures can rebuild them in the same slots, leaving callers' handles valid.
// Render targets and stage bindings go straight to the device. The begin and end transfer calls
// share a single staging surface, so they must be paired and can't be nested.
Texture texture_pool[MAX_TEXTURES];

// Non-null exactly while a transfer is open, that is, between a successful begin call and its end
// call.
static IDirect3DSurface9* transfer_surface;

D3DFORMAT tex_format_to_d3d(int format) {
  switch (format) {
  case TF_A8R8G8B8: return D3DFMT_A8R8G8B8;
  case TF_G16R16: return D3DFMT_G16R16;
  case TF_R16F: return D3DFMT_R16F;
  case TF_G16R16F: return D3DFMT_G16R16F;
  case TF_A16B16G16R16F: return D3DFMT_A16B16G16R16F;
  case TF_R32F: return D3DFMT_R32F;
  case TF_G32R32F: return D3DFMT_G32R32F;
  case TF_A32B32G32R32F: return D3DFMT_A32B32G32R32F;
  }
  return D3DFMT_UNKNOWN;
}

D3DTEXTUREADDRESS tex_address_to_d3d(int code) {
  switch (code) {
  case TA_WRAP: return D3DTADDRESS_WRAP;
  case TA_BORDER: return D3DTADDRESS_BORDER;
  }
  return D3DTADDRESS_CLAMP;
}

static HRESULT create_d3d_texture(Texture* t) {
  UINT w = t->width, h = t->height;
  // The slot itself keeps 0 x 0, so a re-creation after a reset picks up the new screen size
  // instead of the old one.
  if (w == 0 && h == 0) w = UINT(screen_width), h = UINT(screen_height);
  return d3d->CreateTexture(w, h, UINT(t->levels), DWORD(t->usage), D3DFORMAT(t->format), D3DPOOL(t->pool),
                            &t->texture, nullptr);
}

// Goes by inUse and not by a null texture: around a reset a default-pool slot has no texture but
// still belongs to its holder.
static Texture* free_slot() {
  for (Texture& t : texture_pool)
    if (!t.inUse) return &t;
  log_line("reached MAX_TEXTURES");
  return nullptr;
}

Texture* create_texture(int width, int height, int levels, int usage, int format, int pool) {
  ASSERT(d3d);
  Texture* t = free_slot();
  if (!t) return nullptr;
  *t = Texture{nullptr, width, height, levels, usage, format, pool, false};
  HRESULT hr = create_d3d_texture(t);
  if (FAILED(hr)) {
    t->texture = nullptr;
    log_line("error creating texture (code 0x%08X)", unsigned(hr));
    return nullptr;
  }
  // Set only once the device object exists, so a failed creation leaves the slot free.
  t->inUse = true;
  return t;
}

Texture* create_rt(int width, int height, int format) {
  return create_texture(width, height, 1, D3DUSAGE_RENDERTARGET, tex_format_to_d3d(format), D3DPOOL_DEFAULT);
}

Texture* create_screen_rt() { return create_rt(0, 0, TF_A8R8G8B8); }

Texture* create_managed_texture(int width, int height) {
  return create_texture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
}

Texture* create_dynamic_texture(int width, int height) {
  return create_texture(width, height, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
}

// Takes over the caller's reference without adding one; release_texture gives it up. On a null
// return the caller still owns it. The slot is marked managed, so the reset functions pass it by,
// and its zero sizes do not mean the screen's size.
Texture* register_texture(IDirect3DTexture9* texture) {
  if (!texture) return nullptr;
  Texture* t = free_slot();
  if (!t) return nullptr;
  *t = Texture{texture, 0, 0, 0, 0, 0, D3DPOOL_MANAGED, true};
  return t;
}

void release_texture(Texture* t) {
  if (!t || !t->inUse) return;
  if (t->texture) t->texture->Release();
  t->texture = nullptr;
  t->inUse = false;
}

IDirect3DTexture9* get_d3d_texture(Texture* t) { return t ? t->texture : nullptr; }

// The pitch is written only on success and can be larger than a row of pixels, so step rows by it.
// Discard is for dynamic textures, and the old contents are then lost.
void* lock_texture(Texture* t, int* pitch, bool discard) {
  if (!t || !t->texture) return nullptr;
  D3DLOCKED_RECT lr;
  HRESULT hr = t->texture->LockRect(0, &lr, nullptr, D3DLOCK_NOSYSLOCK | (discard ? D3DLOCK_DISCARD : 0));
  if (FAILED(hr)) {
    log_line("error locking texture (code 0x%08X)", unsigned(hr));
    return nullptr;
  }
  *pitch = lr.Pitch;
  return lr.pBits;
}

void unlock_texture(Texture* t) {
  if (t && t->texture) t->texture->UnlockRect(0);
}

void set_texture(int stage, Texture* t) { d3d->SetTexture(DWORD(stage), t ? t->texture : nullptr); }

void set_tex_filter(int stage, bool linear) {
  DWORD f = linear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
  d3d->SetSamplerState(DWORD(stage), D3DSAMP_MAGFILTER, f);
  d3d->SetSamplerState(DWORD(stage), D3DSAMP_MINFILTER, f);
  d3d->SetSamplerState(DWORD(stage), D3DSAMP_MIPFILTER, f);
}

void set_tex_address(int stage, int u, int v, int w) {
  // Negative means the same as the axis before. The order matters: (TA_CLAMP, TA_WRAP, -1) gives w
  // the wrap of v, and (TA_WRAP, -1, -1) wraps all three.
  if (v < 0) v = u;
  if (w < 0) w = v;
  d3d->SetSamplerState(DWORD(stage), D3DSAMP_ADDRESSU, tex_address_to_d3d(u));
  d3d->SetSamplerState(DWORD(stage), D3DSAMP_ADDRESSV, tex_address_to_d3d(v));
  d3d->SetSamplerState(DWORD(stage), D3DSAMP_ADDRESSW, tex_address_to_d3d(w));
}

void set_render_target(Texture* t, int index, bool useDepth) {
  if (!t || !t->texture) {
    // Direct3D 9 accepts no null target at index 0, so there a null texture leaves the current
    // target in place.
    if (index > 0) d3d->SetRenderTarget(DWORD(index), nullptr);
    return;
  }
  IDirect3DSurface9* s = nullptr;
  if (FAILED(t->texture->GetSurfaceLevel(0, &s))) return;
  d3d->SetRenderTarget(DWORD(index), s);
  // The device holds its own reference to a bound target, so the one from GetSurfaceLevel can go
  // at once.
  s->Release();
  if (index == 0) d3d->SetDepthStencilSurface(useDepth ? scene_zbuffer : nullptr);
}

void set_back_buffer_target() {
  IDirect3DSurface9* s = nullptr;
  if (FAILED(d3d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &s))) return;
  d3d->SetRenderTarget(0, s);
  s->Release();
  d3d->SetDepthStencilSurface(nullptr);
}

void set_scene_target() {
  d3d->SetRenderTarget(0, scene_rt);
  d3d->SetDepthStencilSurface(scene_zbuffer);
}

void copy_scene_to_texture(Texture* t) {
  ASSERT(t && t->texture);
  IDirect3DSurface9* s = nullptr;
  if (FAILED(t->texture->GetSurfaceLevel(0, &s))) return;
  // With no rectangles given the whole scene is copied, scaled if the sizes differ. The
  // destination has to be a render-target texture.
  d3d->StretchRect(scene_rt, nullptr, s, nullptr, D3DTEXF_POINT);
  s->Release();
}

// The transfer surface: system memory of level 0's size and format, locked whole.
static void* open_transfer(Texture* t, int* pitch, bool readBack) {
  // An open transfer is refused, since a second one would overwrite the only pointer to its
  // surface.
  if (!t || !t->texture || transfer_surface) return nullptr;
  D3DSURFACE_DESC desc;
  if (FAILED(t->texture->GetLevelDesc(0, &desc))) return nullptr;
  if (FAILED(d3d->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                              &transfer_surface, nullptr)))
    return transfer_surface = nullptr;
  bool ok = true;
  if (readBack) {
    IDirect3DSurface9* level = nullptr;
    ok = SUCCEEDED(t->texture->GetSurfaceLevel(0, &level));
    if (ok) {
      // Needs equal size and format on both sides, hence the surface built from the level's
      // description. It waits until the GPU has finished drawing to the target.
      ok = SUCCEEDED(d3d->GetRenderTargetData(level, transfer_surface));
      level->Release();
    }
  }
  D3DLOCKED_RECT lr;
  if (!ok || FAILED(transfer_surface->LockRect(&lr, nullptr, 0))) {
    transfer_surface->Release();
    transfer_surface = nullptr;
    return nullptr;
  }
  *pitch = lr.Pitch;
  return lr.pBits;
}

void* load_rt_data_begin(Texture* t, int* pitch) { return open_transfer(t, pitch, false); }

bool load_rt_data_end(Texture* t) {
  if (!transfer_surface) return false;
  // UpdateSurface can't read a locked surface, so the unlock comes first.
  transfer_surface->UnlockRect();
  bool ok = false;
  if (t && t->texture) {
    IDirect3DSurface9* level = nullptr;
    if (SUCCEEDED(t->texture->GetSurfaceLevel(0, &level))) {
      HRESULT hr = d3d->UpdateSurface(transfer_surface, nullptr, level, nullptr);
      level->Release();
      ok = SUCCEEDED(hr);
      if (!ok) log_line("UpdateSurface failed, code 0x%08X", unsigned(hr));
    }
  }
  transfer_surface->Release();
  transfer_surface = nullptr;
  return ok;
}

const void* get_rt_data_begin(Texture* t, int* pitch) { return open_transfer(t, pitch, true); }

bool get_rt_data_end(Texture* t) {
  if (!t || !transfer_surface) return false;
  bool ok = SUCCEEDED(transfer_surface->UnlockRect());
  transfer_surface->Release();
  transfer_surface = nullptr;
  return ok;
}

void release_default_textures() {
  // A bound texture is kept alive by the device, and a reset fails while any default-pool resource
  // is left.
  for (DWORD stage = 0; stage < 32; stage++) d3d->SetTexture(stage, nullptr);
  for (Texture& t : texture_pool)
    if (t.inUse && t.pool == D3DPOOL_DEFAULT && t.texture) {
      t.texture->Release();
      t.texture = nullptr;
    }
}

// Runs after the reset, with the new screen size set. Contents are not restored, so owners must
// fill the textures again. A slot that fails here stays reserved with a null texture and is tried
// again at the next call.
void recreate_default_textures() {
  for (Texture& t : texture_pool)
    if (t.inUse && t.pool == D3DPOOL_DEFAULT && !t.texture) {
      HRESULT hr = create_d3d_texture(&t);
      if (FAILED(hr)) {
        t.texture = nullptr;
        log_line("error recreating texture (code 0x%08X)", unsigned(hr));
      }
    }
}

void release_all_textures() {
  for (Texture& t : texture_pool) release_texture(&t);
}
