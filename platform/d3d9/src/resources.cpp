// Buffers, textures, surfaces, declarations and queries: CPU staging memory plus their GL objects.
#include <algorithm>

#include "d3d9_gl_local.h"

namespace d3d9gl {

// Gives Direct3D resources their lock and unlock behaviour on top of OpenGL objects: a lock hands
// out a pointer into CPU memory, and the matching unlock copies buffers and texture levels to GL.
// Buffers send the locked byte range, or everything after a discard, while textures send the whole
// level. Each object registers with its device on construction and unregisters on destruction, as
// long as device_ is still set. Two endings exist: orphan drops GL names without deleting them,
// and destroy deletes them through the device and then frees the object. Texture levels are
// surfaces that forward locking and reference counting to their texture.
template <class Interface>
Resource<Interface>::Resource(Device* device, D3DPOOL pool) : Object<Interface>(device), pool_(pool) {
    // The derived part of the object does not exist yet at this point, so the device may store the
    // pointer but must not expect a virtual call on it to reach the derived class. The device must
    // not be null.
    device->track(this);
}

template <class Interface>
Resource<Interface>::~Resource() {
    // With device_ null there is no list left to be removed from. This runs after the derived
    // destructor and its members are finished.
    if (this->device_) this->device_->untrack(this);
}

template <class Interface>
HRESULT Resource<Interface>::GetDevice(IDirect3DDevice9** device) {
    if (!device || !this->device_) return D3DERR_INVALIDCALL;
    // The reference is taken on the caller's behalf, who has to release it. On failure the output
    // pointer is left untouched.
    this->device_->AddRef();
    *device = this->device_;
    return D3D_OK;
}

template <class Interface>
Untracked<Interface>::Untracked(Device* device) : Object<Interface>(device) {
    // Registration works as in Resource; what this base lacks is the pool, which declarations,
    // shaders and queries do not have.
    device->track(this);
}

template <class Interface>
Untracked<Interface>::~Untracked() {
    // Same condition as in ~Resource: the device is told only while the object still points at it.
    if (this->device_) this->device_->untrack(this);
}

// The template bodies above live in this source file, so other files can link only against the
// instantiations listed here. A class built on a further interface needs its own line, or its
// constructor and destructor stay unresolved.
template class Untracked<IDirect3DVertexDeclaration9>;
template class Untracked<IDirect3DVertexShader9>;
template class Untracked<IDirect3DPixelShader9>;
template class Untracked<IDirect3DQuery9>;
template class Resource<IDirect3DVertexBuffer9>;
template class Resource<IDirect3DIndexBuffer9>;
template class Resource<IDirect3DSurface9>;
template class Resource<IDirect3DTexture9>;

// ---- buffers

void Buffer::create(UINT size) {
    // Sizes the CPU copy, whose length is from here on the buffer's size for range checks, uploads
    // and GetDesc.
    data.assign(size, 0);
    // This only reserves a name; the GL storage comes from glBufferData in allocate_gl_buffer.
    gl.glGenBuffers(1, &name);
}

void Buffer::free(Device* device) {
    // Without a device the name is dropped and not deleted. Clearing it afterwards makes a second
    // call harmless.
    if (device && name) gl.glDeleteBuffers(1, &name);
    name = 0;
}

// Hands out a pointer into the CPU copy and records what unlock has to send. Only one lock may be
// open at a time, because there is a single dirty range. Every refusal happens before the state
// changes, so a failed lock leaves contents, range and lock flag as they were, with *out null when
// out was given.
HRESULT Buffer::lock(Device* device, UINT offset, UINT size, void** out, DWORD flags) {
    if (!out) return refuse(D3DERR_INVALIDCALL, "Lock: null pointer");
    *out = nullptr;
    if (!device) return refuse(D3DERR_INVALIDCALL, "Lock: the device is gone");
    if (take_fault(D3D9Fault::LOCK)) return refuse(D3DERR_INVALIDCALL, "Lock: injected failure");
    if (locked) return refuse(D3DERR_INVALIDCALL, "Lock: buffer already locked");
    UINT total = UINT(data.size());
    // Size 0 means up to the end: offset 64 in a 256-byte buffer gives 192. An offset past the end
    // yields 0 here instead of a wrapped difference and is refused by the next check.
    if (size == 0) size = offset <= total ? total - offset : 0;
    // Comparing size with total - offset avoids overflow: for offset 16 and size 0xFFFFFFF8 the
    // sum would wrap to 8 and pass. The first test keeps the subtraction itself from wrapping. An
    // offset equal to the total is accepted with an empty range.
    if (offset > total || size > total - offset)
        return refuse(D3DERR_INVALIDCALL, "Lock: range %u+%u outside a buffer of %u bytes", offset, size, total);
    // DISCARD counts only on a buffer created with DYNAMIC; otherwise the lock behaves as a plain
    // one and keeps the contents. The result is stored because unlock chooses its upload path by
    // it.
    discard = (flags & D3DLOCK_DISCARD) && (usage & D3DUSAGE_DYNAMIC);
    // A discarded buffer's old contents are gone; a pattern makes code that reads them show.
    if (discard) std::fill(data.begin(), data.end(), uint8_t(0xCD));
    locked = true;
    // The range is half-open, so offset 64 with size 32 gives 64 to 96, and equal ends mean
    // nothing to upload.
    dirtyBegin = offset;
    dirtyEnd = offset + size;
    *out = data.data() + offset;
    return D3D_OK;
}

// Ends the lock and brings the GL buffer up to date with the CPU copy.
HRESULT Buffer::unlock(Device* device) {
    if (!locked) return refuse(D3DERR_INVALIDCALL, "Unlock: buffer not locked");
    locked = false;
    // The CPU side is already unlocked here, so a caller that still holds a lock when the device
    // goes away gets a normal result and no GL call is made.
    if (!device) return D3D_OK;
    // Uploads go through GL_COPY_WRITE_BUFFER, which draws do not read from, so they need not
    // disturb the vertex buffer binding or the index binding stored in a vertex array.
    device->bindBufferForUpload(name);
    if (discard) {
        // Respecifying with a null pointer lets the driver supply new storage while earlier draws
        // still read the old one, instead of waiting for them. The new storage has undefined
        // contents, so the whole buffer has to follow and not just the locked range.
        gl.glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(data.size()), nullptr, GL_DYNAMIC_DRAW);
        gl.glBufferSubData(GL_COPY_WRITE_BUFFER, 0, GLsizeiptr(data.size()), data.data());
    } else if (dirtyEnd > dirtyBegin) {
        // Only the locked bytes are sent; the rest of the GL buffer still matches the CPU copy
        // from earlier uploads.
        gl.glBufferSubData(GL_COPY_WRITE_BUFFER, dirtyBegin, dirtyEnd - dirtyBegin, data.data() + dirtyBegin);
    }
    ++stats.bufferUploads;
    return D3D_OK;
}

// Shared by both buffer classes. The usage is stored as well as passed to GL because lock later
// tests it for DYNAMIC. create must come before the upload, since it supplies both the name to
// bind and the zeroed bytes that glBufferData reads.
static void allocate_gl_buffer(Device* device, Buffer& buffer, UINT length, DWORD usage) {
    buffer.usage = usage;
    buffer.create(length);
    device->bindBufferForUpload(buffer.name);
    gl.glBufferData(GL_COPY_WRITE_BUFFER, length, buffer.data.data(),
                    (usage & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
}

VertexBuffer::VertexBuffer(Device* device, UINT length, DWORD usage, D3DPOOL pool) : Resource(device, pool) {
    allocate_gl_buffer(device, buffer, length, usage);
}
HRESULT VertexBuffer::Lock(UINT offset, UINT size, void** data, DWORD flags) {
    return buffer.lock(device_, offset, size, data, flags);
}
HRESULT VertexBuffer::Unlock() { return buffer.unlock(device_); }
HRESULT VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = {D3DFMT_UNKNOWN, D3DRTYPE_VERTEXBUFFER, buffer.usage, pool_, UINT(buffer.data.size()), 0};
    return D3D_OK;
}
// Clearing the name first means a later destroy has nothing to delete in GL. The CPU bytes stay,
// so GetDesc keeps reporting the right size.
void VertexBuffer::orphan() {
    buffer.name = 0;
    Resource::orphan();
}
// The GL buffer is freed while device_ is still readable; deleting the object then runs ~Resource,
// which unregisters it. The object must have been created with new, and nothing may touch it
// afterwards.
void VertexBuffer::destroy() {
    buffer.free(device_);
    delete this;
}

// The index format is reported by GetDesc, but locking and uploading treat the buffer as plain
// bytes, so offsets and sizes are byte counts and not index counts.
IndexBuffer::IndexBuffer(Device* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : Resource(device, pool), format(format) {
    allocate_gl_buffer(device, buffer, length, usage);
}
HRESULT IndexBuffer::Lock(UINT offset, UINT size, void** data, DWORD flags) {
    return buffer.lock(device_, offset, size, data, flags);
}
HRESULT IndexBuffer::Unlock() { return buffer.unlock(device_); }
HRESULT IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = {format, D3DRTYPE_INDEXBUFFER, buffer.usage, pool_, UINT(buffer.data.size())};
    return D3D_OK;
}
// As for vertex buffers, the name is forgotten and not deleted.
void IndexBuffer::orphan() {
    buffer.name = 0;
    Resource::orphan();
}
// The order matters as in VertexBuffer::destroy: GL first, then the object.
void IndexBuffer::destroy() {
    buffer.free(device_);
    delete this;
}

// ---- textures and surfaces

static void set_texture_storage(const FormatInfo& f, UINT width, UINT height, UINT levels) {
    // These calls act on whatever texture is bound to GL_TEXTURE_2D, so the caller binds first. At
    // least one level is required, since the highest level is computed as levels - 1.
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    // Without it a texture with fewer levels than a full chain is incomplete and samples black.
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(levels - 1));
    // The swizzle is applied when a shader samples, so channels the format lacks read as 1 without
    // touching the stored data: G16R16 reads as (r, g, 1, 1).
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, f.swizzle[0]);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, f.swizzle[1]);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, f.swizzle[2]);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, f.swizzle[3]);
    // Each level halves both sides but stops at 1, so an 8x2 texture with four levels gets 8x2,
    // 4x1, 2x1 and 1x1.
    for (UINT level = 0; level < levels; ++level) {
        UINT w = level_size(width, level), h = level_size(height, level);
        if (f.blockBytes) {
            // The size must be exactly what GL computes for the level, counted in whole 4x4
            // blocks. A 5x5 DXT1 level takes 2 blocks of 8 bytes per row and 2 rows, so 32 bytes.
            std::vector<uint8_t> zero(row_bytes(f, w) * row_count(f, h));
            gl.glCompressedTexImage2D(GL_TEXTURE_2D, GLint(level), f.internalFormat, GLsizei(w), GLsizei(h), 0,
                                      GLsizei(zero.size()), zero.data());
        } else {
            gl.glTexImage2D(GL_TEXTURE_2D, GLint(level), GLint(f.internalFormat), GLsizei(w), GLsizei(h), 0,
                            f.pixelFormat, f.pixelType, nullptr);
        }
    }
}

static GLuint create_gl_texture(Device* device, const FormatInfo& f, UINT width, UINT height, UINT levels) {
    GLuint name = 0;
    gl.glGenTextures(1, &name);
    // The new name has to be bound before its storage is set, because the GL calls that follow
    // address the binding and not the name. The texture stays bound on return, and the caller owns
    // the name.
    device->bindTextureForUpload(name);
    set_texture_storage(f, width, height, levels);
    return name;
}

Texture::Texture(Device* device, UINT width, UINT height, UINT levels, DWORD usage, const FormatInfo* format,
                 D3DPOOL pool)
    : Resource(device, pool), width(width), height(height), levelCount(levels), usage(usage), format(format) {
    name = create_gl_texture(device, *format, width, height, levels);
    // Level 0's contents are defined (zero) as a fresh Direct3D texture's memory would be cleared.
    for (UINT level = 0; level < levels; ++level) {
        // A surface of kind LEVEL allocates neither pixels nor a GL texture of its own; it gets
        // the texture as container and forwards to it.
        surfaces.emplace_back(new Surface(device, Surface::LEVEL, format, level_size(width, level),
                                          level_size(height, level), pool, this, level));
        // All levels carry the one name the texture owns, which is why orphan has to clear it in
        // each of them.
        surfaces.back()->glTexture = name;
    }
    // One CPU copy per level, left empty until the level is first locked, so a texture that is
    // never locked costs no staging memory.
    shadow.resize(levels);
    levelLocked.assign(levels, false);
}

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    // The level is checked before it indexes the vector; a null desc is caught by the surface's
    // own GetDesc.
    if (level >= levelCount) return refuse(D3DERR_INVALIDCALL, "GetLevelDesc: level %u of %u", level, levelCount);
    return surfaces[level]->GetDesc(desc);
}

HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) {
    if (!surface || level >= levelCount)
        return refuse(D3DERR_INVALIDCALL, "GetSurfaceLevel: level %u of %u", level, levelCount);
    // The reference goes to the texture, because a level has no count of its own. The caller's
    // Release on the surface arrives at the same counter.
    AddRef();
    *surface = surfaces[level].get();
    return D3D_OK;
}

// Hands out a pointer into the level's CPU copy. Render targets are refused, and so are
// default-pool textures without DYNAMIC. Levels lock independently of each other, but each only
// once at a time.
HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    if (!locked) return refuse(D3DERR_INVALIDCALL, "LockRect: null");
    // Cleared before the remaining checks, so a refused lock does not leave a stale pointer with
    // the caller.
    locked->pBits = nullptr;
    if (!device_) return refuse(D3DERR_INVALIDCALL, "LockRect: the device is gone");
    if (level >= levelCount) return refuse(D3DERR_INVALIDCALL, "LockRect: level %u of %u", level, levelCount);
    if (usage & D3DUSAGE_RENDERTARGET) return refuse(D3DERR_INVALIDCALL, "LockRect: render targets are not lockable");
    if (pool_ == D3DPOOL_DEFAULT && !(usage & D3DUSAGE_DYNAMIC))
        return refuse(D3DERR_INVALIDCALL, "LockRect: default-pool texture without DYNAMIC");
    if (levelLocked[level]) return refuse(D3DERR_INVALIDCALL, "LockRect: level %u already locked", level);
    if (take_fault(D3D9Fault::LOCK)) return refuse(D3DERR_INVALIDCALL, "LockRect: injected failure");
    const Surface& s = *surfaces[level];
    UINT pitch = lock_pitch(*format, s.width);
    std::vector<uint8_t>& bytes = shadow[level];
    // Allocated on the first lock and kept afterwards, so later locks see what was written before.
    // A 64-pixel A8R8G8B8 row takes 64 * 4 + 16 = 272 bytes.
    if (bytes.empty()) bytes.assign(size_t(pitch) * row_count(*format, s.height), 0);
    size_t offset = 0;
    if (rect) {
        // Right and bottom are exclusive and may equal the level's size. A negative right or
        // bottom turns into a huge unsigned value and is refused too, as are empty rectangles.
        if (rect->left < 0 || rect->top < 0 || UINT(rect->right) > s.width || UINT(rect->bottom) > s.height ||
            rect->left >= rect->right || rect->top >= rect->bottom)
            return refuse(D3DERR_INVALIDCALL, "LockRect: rectangle outside the level");
        UINT unit = format->blockBytes ? 4 : 1;
        // Block formats count in 4x4 blocks, rounding down to the block that holds the corner. In
        // a 16-pixel-wide DXT1 level the pitch is 32, so left 8, top 4 gives 1 * 32 + 2 * 8 = 48.
        // For 64-pixel A8R8G8B8, left 2, top 3 gives 3 * 272 + 2 * 4 = 824.
        offset = size_t(rect->top / unit) * pitch + size_t(rect->left / unit) * (format->blockBytes ? format->blockBytes : format->bytesPerPixel);
    }
    (void)flags;  // DISCARD is accepted on managed textures as a plain lock
    // Set only after the rectangle has passed, so a refused one leaves the level unlocked.
    levelLocked[level] = true;
    locked->Pitch = INT(pitch);
    locked->pBits = bytes.data() + offset;
    return D3D_OK;
}

HRESULT Texture::UnlockRect(UINT level) {
    if (level >= levelCount || !levelLocked[level]) return refuse(D3DERR_INVALIDCALL, "UnlockRect: level %u not locked", level);
    levelLocked[level] = false;
    // The whole level is sent even if only a rectangle was locked, which works because the CPU
    // copy keeps the earlier contents around it. Without a device only the lock flag is cleared.
    if (device_) upload(level, shadow[level].data(), lock_pitch(*format, surfaces[level]->width));
    return D3D_OK;
}

// Expects pixels to hold the full level, with rows pitch bytes apart.
void Texture::upload(UINT level, const uint8_t* pixels, UINT pitch) {
    UINT w = level_size(width, level), h = level_size(height, level);
    device_->bindTextureForUpload(name);
    if (format->blockBytes) {
        // Compressed rows carry no padding: lock_pitch equals row_bytes for block formats, so
        // pitch times the number of block rows is the exact size GL demands.
        gl.glCompressedTexSubImage2D(GL_TEXTURE_2D, GLint(level), 0, 0, GLsizei(w), GLsizei(h),
                                     format->internalFormat, GLsizei(pitch * row_count(*format, h)), pixels);
    } else {
        // With alignment 1 GL adds no rounding of its own to a row. A 5-pixel R16F row has a pitch
        // of 26 bytes, which the default alignment of 4 would stretch to 28 and skew the image.
        gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // GL wants the row length in pixels, so the pitch must divide evenly: 272 bytes of
        // A8R8G8B8 are 68 pixels, of which 64 are used.
        gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(pitch / format->bytesPerPixel));
        gl.glTexSubImage2D(GL_TEXTURE_2D, GLint(level), 0, 0, GLsizei(w), GLsizei(h), format->pixelFormat,
                           format->pixelType, pixels);
        // Row length is context-wide state; left set, it would make later uploads with tightly
        // packed rows read from the wrong places.
        gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }
    ++stats.textureUploads;
}

void Texture::orphan() {
    name = 0;
    // The levels hold copies of the name, so each is cleared before it is orphaned in turn.
    for (auto& s : surfaces) s->glTexture = 0, s->orphan();
    Resource::orphan();
}

void Texture::destroy() {
    if (device_ && name) {
        // GL may give a deleted name to a new texture, so the device drops what it remembers about
        // this one first.
        device_->forgetTexture(name);
        gl.glDeleteTextures(1, &name);
    }
    // The level surfaces go with the texture as its members; none of them deletes the shared GL
    // name.
    delete this;
}

Surface::Surface(Device* device, Kind kind, const FormatInfo* format, UINT width, UINT height, D3DPOOL pool,
                 Texture* container, UINT level)
    : Resource(device, pool), kind(kind), format(format), width(width), height(height), container(container),
      level(level) {
    // Only a PLAIN surface gets CPU memory, and only render targets and depth-stencils create a GL
    // texture, with a single level. A LEVEL is given its name by Texture, and a BACK_BUFFER gets
    // no storage here.
    if (kind == PLAIN) {
        pitch = lock_pitch(*format, width);
        bytes.assign(size_t(pitch) * row_count(*format, height), 0);
    } else if (kind == RENDER_TARGET || kind == DEPTH_STENCIL) {
        glTexture = create_gl_texture(device, *format, width, height, 1);
    }
}

// A level shares its texture's reference count, as in Direct3D.
ULONG Surface::AddRef() { return container ? container->AddRef() : Resource::AddRef(); }
// For a level this may drop the texture's last reference and take the surface with it, so a caller
// must not use the surface after giving up its reference.
ULONG Surface::Release() { return container ? container->Release() : Resource::Release(); }
// Follows the same choice as AddRef, so a bound level is counted on the texture that owns the GL
// name.
void Surface::bindSurface() {
    if (container) container->bind();
    else bind();
}
// Tests container exactly as bindSurface does, so a matched pair reaches the same object.
void Surface::unbindSurface() {
    if (container) container->unbind();
    else unbind();
}

bool Surface::blocksReset() const {
    // Only references held by the application count, so a target that is merely bound does not
    // stand in the way. Other kinds return false here.
    return (kind == RENDER_TARGET || kind == DEPTH_STENCIL) && appRefs() > 0;
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    // A level reports the usage its texture was created with; for the other kinds it follows from
    // the kind, and plain surfaces report 0.
    DWORD usage = kind == LEVEL ? container->usage
                : kind == DEPTH_STENCIL ? D3DUSAGE_DEPTHSTENCIL
                : (kind == RENDER_TARGET || kind == BACK_BUFFER) ? D3DUSAGE_RENDERTARGET : 0;
    *desc = {format->format, D3DRTYPE_SURFACE, usage, pool_, D3DMULTISAMPLE_NONE, 0, width, height};
    return D3D_OK;
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    // Forwarded before any check, because the texture makes its own and keeps the lock state per
    // level.
    if (kind == LEVEL) return container->LockRect(level, locked, rect, flags);
    if (!locked) return refuse(D3DERR_INVALIDCALL, "LockRect: null");
    locked->pBits = nullptr;
    if (kind != PLAIN) return refuse(D3DERR_INVALIDCALL, "LockRect: surface is not lockable");
    // The parameter hides the member of the same name, so the lock flag is reached through this.
    if (this->locked) return refuse(D3DERR_INVALIDCALL, "LockRect: surface already locked");
    if (take_fault(D3D9Fault::LOCK)) return refuse(D3DERR_INVALIDCALL, "LockRect: injected failure");
    size_t offset = 0;
    if (rect) {
        if (rect->left < 0 || rect->top < 0 || UINT(rect->right) > width || UINT(rect->bottom) > height ||
            rect->left >= rect->right || rect->top >= rect->bottom)
            return refuse(D3DERR_INVALIDCALL, "LockRect: rectangle outside the surface");
        offset = size_t(rect->top) * pitch + size_t(rect->left) * format->bytesPerPixel;
    }
    this->locked = true;
    locked->Pitch = INT(pitch);
    locked->pBits = bytes.data() + offset;
    return D3D_OK;
}

HRESULT Surface::UnlockRect() {
    if (kind == LEVEL) return container->UnlockRect(level);
    if (!locked) return refuse(D3DERR_INVALIDCALL, "UnlockRect: surface not locked");
    // Nothing is uploaded: a plain surface exists only in CPU memory.
    locked = false;
    return D3D_OK;
}

void Surface::orphan() {
    // A level's name is left to Texture::orphan, which clears it before calling this.
    if (kind != LEVEL) glTexture = 0;
    Resource::orphan();
}

void Surface::destroy() {
    // A level must not delete the name, since its texture and sibling levels share it. The device
    // is told before deletion, as in Texture::destroy.
    if (device_ && glTexture && kind != LEVEL) {
        device_->forgetTexture(glTexture);
        gl.glDeleteTextures(1, &glTexture);
    }
    delete this;
}

// ---- declarations, shaders, queries

VertexDeclaration::VertexDeclaration(Device* device, std::vector<D3DVERTEXELEMENT9> elements)
    : Untracked(device), elements(std::move(elements)) {}

// Meant for two calls: one with a null array to learn the count, then one with room for that many
// elements. The incoming count is not read, so a smaller array would be overrun.
HRESULT VertexDeclaration::GetDeclaration(D3DVERTEXELEMENT9* out, UINT* count) {
    if (!count) return refuse(D3DERR_INVALIDCALL, "GetDeclaration: null count");
    if (out) std::copy(elements.begin(), elements.end(), out);
    *count = UINT(elements.size());
    return D3D_OK;
}

// The device forgets the shader before GL frees the name, as the name can be reused for a new
// shader. Once device_ is null, only the object itself is deleted.
void VertexShader::destroy() {
    if (device_) {
        device_->forgetShader(shader);
        gl.glDeleteShader(shader);
    }
    delete this;
}

void PixelShader::destroy() {
    if (device_) {
        // Same order as for vertex shaders: forget first, then delete.
        device_->forgetShader(shader);
        gl.glDeleteShader(shader);
    }
    delete this;
}

// Runs before ~Untracked, so device_ can still tell whether the fence may be deleted.
Query::~Query() {
    if (device_ && fence) gl.glDeleteSync(fence);
}

void Query::orphan() {
    // Dropped without a GL call, which also keeps the destructor from deleting it later.
    fence = nullptr;
    Untracked::orphan();
}

HRESULT Query::Issue(DWORD flags) {
    if (!device_) return D3DERR_INVALIDCALL;
    if (flags != D3DISSUE_END) return refuse(D3DERR_INVALIDCALL, "Issue: event queries take D3DISSUE_END only");
    // A query holds one fence at a time; issuing again replaces it, and without this delete the
    // old one would leak.
    if (fence) gl.glDeleteSync(fence);
    fence = gl.glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    return D3D_OK;
}

// Polls without blocking: S_OK when the GPU has passed the fence, S_FALSE when not yet. A query
// that was never issued counts as done.
HRESULT Query::GetData(void* data, DWORD size, DWORD flags) {
    if (!device_) return D3DERR_INVALIDCALL;
    // Loss is reported ahead of the fence state, so a caller polling in a loop gets an error to
    // leave on.
    if (simulated_loss() || device_->needsReset()) return D3DERR_DEVICELOST;
    // The size matters only when there is a buffer to fill; a null data pointer just asks for the
    // status.
    if (data && size < sizeof(BOOL)) return refuse(D3DERR_INVALIDCALL, "GetData: %u bytes for a BOOL", size);
    bool done = true;
    if (queries_busy()) {
        done = false;
    } else if (fence) {
        // A timeout of 0 makes this a pure test. The flush bit pushes the fence to the GPU;
        // without any flush it could sit in the command queue and a polling loop might never see
        // it signal.
        GLenum r = gl.glClientWaitSync(fence, (flags & D3DGETDATA_FLUSH) ? GL_SYNC_FLUSH_COMMANDS_BIT : 0, 0);
        done = r == GL_ALREADY_SIGNALED || r == GL_CONDITION_SATISFIED;
    }
    // The caller's buffer is not written in this case.
    if (!done) return S_FALSE;
    if (data) *static_cast<BOOL*>(data) = TRUE;
    return S_OK;
}

}  // namespace d3d9gl
