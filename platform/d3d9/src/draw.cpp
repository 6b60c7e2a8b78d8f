// Turning the Direct3D state into GL state at draw time, sending only what changed; draws, clears, shaders.
#include <algorithm>
#include <cstring>
#include <string>

#include "d3d9_gl_local.h"
#include "shader_blob.h"

namespace d3d9gl {

namespace {

// Uploads get a unit of their own so that binding a texture to fill it does not disturb the units
// a draw has set up. The binding is still tracked in cache_.texture like the others.
constexpr UINT UPLOAD_UNIT = 31;  // texture unit for uploads, never read by a shader

// Maps a blend factor for colour or alpha; a value outside the cases comes back as GL_ONE.
GLenum blend_factor(DWORD b) {
    switch (b) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    }
    return GL_ONE;
}

// D3DBLENDOP_ADD has no case of its own and takes the final return, as does an unknown value.
GLenum blend_op(DWORD op) {
    switch (op) {
    case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN: return GL_MIN;
    case D3DBLENDOP_MAX: return GL_MAX;
    }
    return GL_FUNC_ADD;
}

// D3DCMP_ALWAYS is covered by the final return. Depth and stencil tests both use this mapping.
GLenum compare(DWORD f) {
    switch (f) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    }
    return GL_ALWAYS;
}

// The saturating operations map to GL_INCR and GL_DECR, which clamp, while the plain Direct3D ones
// wrap around. D3DSTENCILOP_KEEP is handled by the final return.
GLenum stencil_op(DWORD op) {
    switch (op) {
    case D3DSTENCILOP_ZERO: return GL_ZERO;
    case D3DSTENCILOP_REPLACE: return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT: return GL_INCR;
    case D3DSTENCILOP_DECRSAT: return GL_DECR;
    case D3DSTENCILOP_INVERT: return GL_INVERT;
    case D3DSTENCILOP_INCR: return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR: return GL_DECR_WRAP;
    }
    return GL_KEEP;
}

// Clamping is the fallback, so D3DTADDRESS_CLAMP and modes without a case both repeat the edge
// texel.
GLint address_mode(DWORD a) {
    switch (a) {
    case D3DTADDRESS_WRAP: return GL_REPEAT;
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    }
    return GL_CLAMP_TO_EDGE;
}

// Arguments for glVertexAttribPointer plus the element's size in memory. The byte count is what
// applyVertexLayout uses to work out how far a draw reads into a buffer.
struct AttributeFormat {
    GLint size;
    GLenum type;
    GLboolean normalized;
    UINT bytes;
};

// Integer types that are not normalized reach the shader as floats of the same value: a
// D3DDECLTYPE_UBYTE4 byte of 200 arrives as 200.0, while D3DDECLTYPE_UBYTE4N gives 200/255. A type
// without a case is treated as four floats.
AttributeFormat attribute_format(BYTE type) {
    switch (type) {
    case D3DDECLTYPE_FLOAT1: return {1, GL_FLOAT, GL_FALSE, 4};
    case D3DDECLTYPE_FLOAT2: return {2, GL_FLOAT, GL_FALSE, 8};
    case D3DDECLTYPE_FLOAT3: return {3, GL_FLOAT, GL_FALSE, 12};
    case D3DDECLTYPE_FLOAT4: return {4, GL_FLOAT, GL_FALSE, 16};
    // GL_BGRA stands in for the component count, and GL accepts it only together with normalized
    // data.
    case D3DDECLTYPE_D3DCOLOR: return {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4};  // 0xAARRGGBB arrives as (r,g,b,a)
    case D3DDECLTYPE_UBYTE4: return {4, GL_UNSIGNED_BYTE, GL_FALSE, 4};
    case D3DDECLTYPE_SHORT2: return {2, GL_SHORT, GL_FALSE, 4};
    case D3DDECLTYPE_SHORT4: return {4, GL_SHORT, GL_FALSE, 8};
    case D3DDECLTYPE_UBYTE4N: return {4, GL_UNSIGNED_BYTE, GL_TRUE, 4};
    case D3DDECLTYPE_SHORT2N: return {2, GL_SHORT, GL_TRUE, 4};
    case D3DDECLTYPE_SHORT4N: return {4, GL_SHORT, GL_TRUE, 8};
    }
    return {4, GL_FLOAT, GL_FALSE, 16};
}

// Converts a primitive count into the number of vertices or indices consumed: 10 triangles take 30
// as a list but 12 as a strip or fan. A strip of zero primitives still yields 2, so callers must
// deal with a zero count themselves. On an unknown type it returns false and leaves mode and
// vertices unset.
bool primitive_mode(D3DPRIMITIVETYPE type, UINT count, GLenum& mode, UINT& vertices) {
    switch (type) {
    case D3DPT_POINTLIST: mode = GL_POINTS; vertices = count; return true;
    case D3DPT_LINELIST: mode = GL_LINES; vertices = count * 2; return true;
    case D3DPT_LINESTRIP: mode = GL_LINE_STRIP; vertices = count + 1; return true;
    case D3DPT_TRIANGLELIST: mode = GL_TRIANGLES; vertices = count * 3; return true;
    case D3DPT_TRIANGLESTRIP: mode = GL_TRIANGLE_STRIP; vertices = count + 2; return true;
    case D3DPT_TRIANGLEFAN: mode = GL_TRIANGLE_FAN; vertices = count + 2; return true;
    }
    return false;
}

// Some Direct3D states carry a float's bit pattern in a DWORD. Copying the bytes reinterprets them
// without a numeric conversion or an aliasing violation.
float dword_float(DWORD d) {
    float f;
    std::memcpy(&f, &d, 4);
    return f;
}

// Stores the wanted value and returns true only if it differs from the cached one. A true result
// obliges the caller to issue the matching GL call at once, otherwise the cache no longer
// describes GL's real state.
template <class T>
bool update(T& cached, const T& wanted) {
    if (cached == wanted) return false;
    cached = wanted;
    ++stats.stateChanges;
    return true;
}

}  // namespace

// ---- GL binding helpers

void Device::activateUnit(UINT unit) {
    if (cache_.activeUnit == unit) return;
    gl.glActiveTexture(GL_TEXTURE0 + unit);
    cache_.activeUnit = unit;
}

// Returns before touching the active unit when the texture is already bound, so a caller must not
// assume that unit is active afterwards. Code that goes on to modify the texture needs
// bindTextureForUpload instead.
void Device::bindTexture(UINT unit, GLuint name) {
    if (cache_.texture[unit] == name) return;
    activateUnit(unit);
    gl.glBindTexture(GL_TEXTURE_2D, name);
    cache_.texture[unit] = name;
    ++stats.textureBinds;
}

// GL's texture calls act on the active unit's texture: the upload unit may already hold this one while
// a draw left another unit active.
void Device::bindTextureForUpload(GLuint name) {
    activateUnit(UPLOAD_UNIT);
    bindTexture(UPLOAD_UNIT, name);
}

// GL_COPY_WRITE_BUFFER is used because it plays no part in drawing: the cached array and element
// buffer bindings stay valid, and no vertex attribute picks up the buffer by accident.
void Device::bindBufferForUpload(GLuint name) { gl.glBindBuffer(GL_COPY_WRITE_BUFFER, name); }

// Purges a texture name from the caches. GL may hand a deleted name out again, so a framebuffer or
// binding entry left behind would match a different texture later and its bind would be skipped.
void Device::forgetTexture(GLuint name) {
    for (auto it = framebuffers_.begin(); it != framebuffers_.end();) {
        const FramebufferKey& k = it->first;
        bool uses = k.depth == name;
        for (GLuint c : k.colour) uses = uses || c == name;
        if (uses) {
            // Deleting the bound framebuffer makes GL fall back to its default one. The impossible
            // name ~0u ensures that the next lookup binds again, and the dirty flag makes the next
            // draw or clear do that lookup.
            if (cache_.framebuffer == it->second) cache_.framebuffer = ~0u;
            gl.glDeleteFramebuffers(1, &it->second);
            it = framebuffers_.erase(it);
            framebufferDirty_ = true;
        } else {
            ++it;
        }
    }
    // GL unbinds a deleted texture from the units of the current context, so 0 is what they then
    // hold.
    for (GLuint& t : cache_.texture)
        if (t == name) t = 0;
}

// Drops each linked program that uses this shader as either its vertex or its pixel half, since
// programs are keyed by the pair of shader names and a name can be reused.
void Device::forgetShader(GLuint shader) {
    for (auto it = programs_.begin(); it != programs_.end();) {
        if (it->first.first == shader || it->first.second == shader) {
            if (program_ == &it->second) program_ = nullptr;
            if (cache_.program == it->second.name) cache_.program = 0;
            gl.glDeleteProgram(it->second.name);
            it = programs_.erase(it);
        } else {
            ++it;
        }
    }
    // The cached layout key holds the vertex shader's address. A new shader object could be
    // allocated at the same address and compare equal, so the next draw must set its attributes up
    // again.
    layoutDirty_ = true;
}

// Finds or builds the framebuffer object for a set of attachments and leaves it bound. drawBuffers
// is not part of the key: it takes effect only when the object is first built and is ignored on a
// cache hit.
GLuint Device::framebuffer(const FramebufferKey& key, UINT drawBuffers) {
    auto it = framebuffers_.find(key);
    GLuint fbo;
    if (it != framebuffers_.end()) {
        fbo = it->second;
        if (cache_.framebuffer != fbo) {
            gl.glBindFramebuffer(GL_FRAMEBUFFER, fbo);
            cache_.framebuffer = fbo;
            ++stats.framebufferBinds;
        }
        return fbo;
    }
    gl.glGenFramebuffers(1, &fbo);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    cache_.framebuffer = fbo;
    ++stats.framebufferBinds;
    GLenum buffers[D3D9_MAX_RENDER_TARGETS];
    for (UINT i = 0; i < D3D9_MAX_RENDER_TARGETS; ++i) {
        // Slot i always maps to attachment i, and an empty slot becomes GL_NONE. With targets 0
        // and 2 set, the list is attachment 0, none, attachment 2, none for the remaining slots,
        // so shader output numbers keep their meaning.
        buffers[i] = key.colour[i] && i < drawBuffers ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
        if (key.colour[i])
            gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, GL_TEXTURE_2D, key.colour[i],
                                      key.colourLevel[i]);
    }
    if (key.depth)
        gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, key.depth, 0);
    gl.glDrawBuffers(D3D9_MAX_RENDER_TARGETS, buffers);
    GLenum status = gl.glCheckFramebufferStatus(GL_FRAMEBUFFER);
    // An incomplete framebuffer is logged but still cached, so the message appears when the object
    // is built and not again at each draw that reuses it.
    if (status != GL_FRAMEBUFFER_COMPLETE) log_message("framebuffer incomplete (0x%04X)", status);
    framebuffers_[key] = fbo;
    return fbo;
}

// Builds the key from the current targets. It starts zeroed, so an empty slot has texture 0 and
// level 0 and equal sets of targets give equal keys. Colour targets may be any mip level, while
// depth is attached at level 0.
void Device::applyFramebuffer() {
    if (!framebufferDirty_) return;
    framebufferDirty_ = false;
    FramebufferKey key = {};
    for (UINT i = 0; i < D3D9_MAX_RENDER_TARGETS; ++i) {
        if (!renderTargets_[i]) continue;
        key.colour[i] = renderTargets_[i]->glTexture;
        key.colourLevel[i] = GLint(renderTargets_[i]->level);
    }
    key.depth = depthStencil_ ? depthStencil_->glTexture : 0;
    framebuffer(key, D3D9_MAX_RENDER_TARGETS);
}

// The rectangle and the depth range are compared separately, so changing only MinZ or MaxZ does
// not resend the rectangle. The whole viewport is copied to the cache at the end, after both
// comparisons have used the old values.
void Device::applyViewport() {
    if (!viewportDirty_) return;
    viewportDirty_ = false;
    const D3DVIEWPORT9& v = viewport_;
    D3DVIEWPORT9& c = cache_.viewport;
    if (c.X != v.X || c.Y != v.Y || c.Width != v.Width || c.Height != v.Height) {
        // Rows are stored top first and the vertex fix-up flips y, so Direct3D's top-left origin holds as is.
        gl.glViewport(GLint(v.X), GLint(v.Y), GLsizei(v.Width), GLsizei(v.Height));
        ++stats.stateChanges;
    }
    if (c.MinZ != v.MinZ || c.MaxZ != v.MaxZ) {
        gl.glDepthRange(v.MinZ, v.MaxZ);
        ++stats.stateChanges;
    }
    c = v;
}

// Translates the whole render state array when something in it has changed, and compares each
// group with the cache so that only real differences reach GL. Clear depends on these cached masks
// being exactly what GL holds.
void Device::applyRenderStates() {
    if (!renderStatesDirty_) return;
    renderStatesDirty_ = false;
    const DWORD* rs = renderStates_;
    GLCache& c = cache_;

    bool blend = rs[D3DRS_ALPHABLENDENABLE] != FALSE;
    if (update(c.blend, blend)) blend ? gl.glEnable(GL_BLEND) : gl.glDisable(GL_BLEND);
    // Factors and equations are left alone while blending is off. The cache then still describes
    // GL's older values, and the comparison catches up once blending is enabled.
    if (blend) {
        bool separate = rs[D3DRS_SEPARATEALPHABLENDENABLE] != FALSE;
        GLenum src = blend_factor(rs[D3DRS_SRCBLEND]), dst = blend_factor(rs[D3DRS_DESTBLEND]);
        // Without separate alpha blending the alpha channel follows the colour factors, and the
        // equation below does the same.
        GLenum srcA = separate ? blend_factor(rs[D3DRS_SRCBLENDALPHA]) : src;
        GLenum dstA = separate ? blend_factor(rs[D3DRS_DESTBLENDALPHA]) : dst;
        if (c.blendSrc != src || c.blendDst != dst || c.blendSrcAlpha != srcA || c.blendDstAlpha != dstA) {
            c.blendSrc = src, c.blendDst = dst, c.blendSrcAlpha = srcA, c.blendDstAlpha = dstA;
            gl.glBlendFuncSeparate(src, dst, srcA, dstA);
            ++stats.stateChanges;
        }
        GLenum op = blend_op(rs[D3DRS_BLENDOP]);
        GLenum opA = separate ? blend_op(rs[D3DRS_BLENDOPALPHA]) : op;
        if (c.blendOp != op || c.blendOpAlpha != opA) {
            c.blendOp = op, c.blendOpAlpha = opA;
            gl.glBlendEquationSeparate(op, opA);
            ++stats.stateChanges;
        }
    }

    bool depth = rs[D3DRS_ZENABLE] != D3DZB_FALSE;
    if (update(c.depthTest, depth)) depth ? gl.glEnable(GL_DEPTH_TEST) : gl.glDisable(GL_DEPTH_TEST);
    if (update(c.depthFunc, compare(rs[D3DRS_ZFUNC]))) gl.glDepthFunc(c.depthFunc);
    if (update(c.depthMask, rs[D3DRS_ZWRITEENABLE] != FALSE)) gl.glDepthMask(c.depthMask ? GL_TRUE : GL_FALSE);

    // The cull side is compared only while culling is on. Switching from D3DCULL_CW to none and
    // back to D3DCULL_CW therefore toggles GL_CULL_FACE but sends no new side.
    DWORD cull = rs[D3DRS_CULLMODE];
    if (update(c.cull, cull != D3DCULL_NONE)) c.cull ? gl.glEnable(GL_CULL_FACE) : gl.glDisable(GL_CULL_FACE);
    // Front faces (Direct3D's clockwise) are GL's counter-clockwise here: CCW culls GL's back faces.
    if (c.cull && update(c.cullFace, GLenum(cull == D3DCULL_CW ? GL_FRONT : GL_BACK))) gl.glCullFace(c.cullFace);

    DWORD fill = rs[D3DRS_FILLMODE];
    GLenum mode = fill == D3DFILL_WIREFRAME ? GL_LINE : fill == D3DFILL_POINT ? GL_POINT : GL_FILL;
    if (update(c.polygonMode, mode)) gl.glPolygonMode(GL_FRONT_AND_BACK, mode);

    const DWORD maskStates[D3D9_MAX_RENDER_TARGETS] = {rs[D3DRS_COLORWRITEENABLE], rs[D3DRS_COLORWRITEENABLE1],
                                                       rs[D3DRS_COLORWRITEENABLE2], rs[D3DRS_COLORWRITEENABLE3]};
    // Each target has its own mask with red, green, blue and alpha in bits 0 to 3: a mask of 7
    // writes colour and leaves alpha untouched. Higher bits are cut off so that they cannot cause
    // a false difference.
    for (UINT i = 0; i < D3D9_MAX_RENDER_TARGETS; ++i)
        if (update(c.colorMask[i], maskStates[i] & 0xF))
            gl.glColorMaski(i, (c.colorMask[i] & 1) != 0, (c.colorMask[i] & 2) != 0, (c.colorMask[i] & 4) != 0,
                            (c.colorMask[i] & 8) != 0);

    bool stencil = rs[D3DRS_STENCILENABLE] != FALSE;
    if (update(c.stencil, stencil)) stencil ? gl.glEnable(GL_STENCIL_TEST) : gl.glDisable(GL_STENCIL_TEST);
    // As with blending, the function and operations wait until the stencil test is on. The write
    // mask after this block is sent regardless.
    if (stencil) {
        GLenum func = compare(rs[D3DRS_STENCILFUNC]);
        GLint ref = GLint(rs[D3DRS_STENCILREF] & 0xFF);
        GLuint mask = rs[D3DRS_STENCILMASK];
        if (c.stencilFunc != func || c.stencilRef != ref || c.stencilMask != mask) {
            c.stencilFunc = func, c.stencilRef = ref, c.stencilMask = mask;
            gl.glStencilFunc(func, ref, mask);
            ++stats.stateChanges;
        }
        GLenum fail = stencil_op(rs[D3DRS_STENCILFAIL]), zfail = stencil_op(rs[D3DRS_STENCILZFAIL]),
               pass = stencil_op(rs[D3DRS_STENCILPASS]);
        if (c.stencilFail != fail || c.stencilZFail != zfail || c.stencilPass != pass) {
            c.stencilFail = fail, c.stencilZFail = zfail, c.stencilPass = pass;
            gl.glStencilOp(fail, zfail, pass);
            ++stats.stateChanges;
        }
    }
    if (update(c.stencilWriteMask, GLuint(rs[D3DRS_STENCILWRITEMASK]))) gl.glStencilMask(c.stencilWriteMask);
}

// Rewrites all parameters of one sampler object from its Direct3D states. It does no comparison of
// its own; applySamplers calls it only for slots marked dirty.
void Device::updateSamplerObject(UINT slot) {
    const DWORD* s = samplerStates_[slot];
    GLuint obj = samplerObjects_[slot];
    gl.glSamplerParameteri(obj, GL_TEXTURE_WRAP_S, address_mode(s[D3DSAMP_ADDRESSU]));
    gl.glSamplerParameteri(obj, GL_TEXTURE_WRAP_T, address_mode(s[D3DSAMP_ADDRESSV]));
    gl.glSamplerParameteri(obj, GL_TEXTURE_WRAP_R, address_mode(s[D3DSAMP_ADDRESSW]));
    DWORD b = s[D3DSAMP_BORDERCOLOR];
    // Unpacks 0xAARRGGBB into GL's red, green, blue, alpha order: 0x80FF0000 becomes (1, 0, 0,
    // 0.502).
    const float border[4] = {((b >> 16) & 0xFF) / 255.0f, ((b >> 8) & 0xFF) / 255.0f, (b & 0xFF) / 255.0f,
                             ((b >> 24) & 0xFF) / 255.0f};
    gl.glSamplerParameterfv(obj, GL_TEXTURE_BORDER_COLOR, border);
    // Filter values above D3DTEXF_LINEAR, such as anisotropic, also count as linear.
    bool magLinear = s[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR, minLinear = s[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
    gl.glSamplerParameteri(obj, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
    // GL packs the minification and mip filters into one value. With D3DTEXF_NONE the plain
    // GL_LINEAR or GL_NEAREST is chosen, which samples no other mip levels. Linear mip filtering
    // with a point minification filter becomes GL_NEAREST_MIPMAP_LINEAR.
    GLint minFilter;
    switch (s[D3DSAMP_MIPFILTER]) {
    case D3DTEXF_NONE: minFilter = minLinear ? GL_LINEAR : GL_NEAREST; break;
    case D3DTEXF_POINT: minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST; break;
    default: minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR; break;
    }
    gl.glSamplerParameteri(obj, GL_TEXTURE_MIN_FILTER, minFilter);
    gl.glSamplerParameterf(obj, GL_TEXTURE_LOD_BIAS, dword_float(s[D3DSAMP_MIPMAPLODBIAS]));
    // D3DSAMP_MAXMIPLEVEL names the most detailed level allowed, which is a lower bound on GL's
    // level of detail: a value of 2 keeps mipmapped sampling away from levels 0 and 1.
    gl.glSamplerParameterf(obj, GL_TEXTURE_MIN_LOD, float(s[D3DSAMP_MAXMIPLEVEL]));
    ++stats.stateChanges;
}

// Visits just the texture units that the linked program samples. A dirty slot the program does not
// use keeps its bit and is refreshed when a later program needs it.
void Device::applySamplers(const Program& program) {
    for (UINT unit : program.units) {
        // Vertex samplers sit after the pixel samplers in the slot arrays but start at
        // VERTEX_SAMPLER_UNIT_BASE among the GL units. The unit at that base plus 1 thus maps to
        // slot D3D9_MAX_PIXEL_SAMPLERS + 1.
        UINT slot = unit < D3D9_MAX_PIXEL_SAMPLERS ? unit : D3D9_MAX_PIXEL_SAMPLERS + (unit - shader_blob::VERTEX_SAMPLER_UNIT_BASE);
        if (samplerDirty_ & (1u << slot)) {
            samplerDirty_ &= ~(1u << slot);
            updateSamplerObject(slot);
        }
        Texture* t = textures_[slot];
        // An empty slot binds texture 0, so a texture left by an earlier draw is not sampled in
        // its place.
        bindTexture(unit, t ? t->name : 0);
        if (cache_.sampler[unit] != samplerObjects_[slot]) {
            gl.glBindSampler(unit, samplerObjects_[slot]);
            cache_.sampler[unit] = samplerObjects_[slot];
            ++stats.stateChanges;
        }
    }
}

// Uploads the changed span of registers for each stage, with the end exclusive. A register is four
// floats or 16 bytes: a dirty range of 4 to 7 sends 48 bytes to offset 64, read from float 16 of
// the array. An empty range sends nothing.
void Device::applyConstants() {
    if (vsDirtyEnd_ > vsDirtyBegin_) {
        gl.glBindBuffer(GL_UNIFORM_BUFFER, constantBuffers_[0]);
        gl.glBufferSubData(GL_UNIFORM_BUFFER, vsDirtyBegin_ * 16, (vsDirtyEnd_ - vsDirtyBegin_) * 16,
                           vsConstants_ + vsDirtyBegin_ * 4);
        vsDirtyBegin_ = vsDirtyEnd_ = 0;
        ++stats.constantUploads;
    }
    if (psDirtyEnd_ > psDirtyBegin_) {
        gl.glBindBuffer(GL_UNIFORM_BUFFER, constantBuffers_[1]);
        gl.glBufferSubData(GL_UNIFORM_BUFFER, psDirtyBegin_ * 16, (psDirtyEnd_ - psDirtyBegin_) * 16,
                           psConstants_ + psDirtyBegin_ * 4);
        psDirtyBegin_ = psDirtyEnd_ = 0;
        ++stats.constantUploads;
    }
}

// Finds or links the program for the current shader pair, makes it current and refreshes its two
// small uniforms. A failed link returns null and is not cached, so the next draw with that pair
// tries again. Both shaders must be set, which prepareDraw checks first.
Program* Device::applyProgram() {
    auto key = std::make_pair(vertexShader_->shader, pixelShader_->shader);
    auto it = programs_.find(key);
    if (it == programs_.end()) {
        Program p;
        p.name = gl.glCreateProgram();
        gl.glAttachShader(p.name, key.first);
        gl.glAttachShader(p.name, key.second);
        gl.glLinkProgram(p.name);
        GLint ok = 0;
        gl.glGetProgramiv(p.name, GL_LINK_STATUS, &ok);
        if (!ok) {
            char text[2048] = {};
            gl.glGetProgramInfoLog(p.name, sizeof text, nullptr, text);
            log_message("linking a vertex and pixel shader failed: %s", text);
            gl.glDeleteProgram(p.name);
            return nullptr;
        }
        ++stats.programLinks;
        // glUniform1i writes to the program in use, so the program has to be made current before
        // its sampler units can be assigned.
        gl.glUseProgram(p.name);
        cache_.program = p.name;
        ++stats.programBinds;
        // An absent block is normal, because the linker may drop a constant block that the shader
        // never reads.
        GLuint block = gl.glGetUniformBlockIndex(p.name, shader_blob::VS_CONSTANT_BLOCK);
        if (block != GL_INVALID_INDEX) gl.glUniformBlockBinding(p.name, block, shader_blob::VS_CONSTANT_BINDING);
        block = gl.glGetUniformBlockIndex(p.name, shader_blob::PS_CONSTANT_BLOCK);
        if (block != GL_INVALID_INDEX) gl.glUniformBlockBinding(p.name, block, shader_blob::PS_CONSTANT_BINDING);
        auto bind_samplers = [&](const std::vector<std::pair<UINT, std::string>>& samplers) {
            for (const auto& s : samplers) {
                GLint location = gl.glGetUniformLocation(p.name, s.second.c_str());
                if (location < 0) continue;  // optimised away
                gl.glUniform1i(location, GLint(s.first));
                // Only samplers that survived linking are recorded, which keeps applySamplers from
                // binding textures nobody reads.
                p.units.push_back(s.first);
            }
        };
        bind_samplers(vertexShader_->samplers);
        bind_samplers(pixelShader_->samplers);
        p.fixupLocation = gl.glGetUniformLocation(p.name, shader_blob::FIXUP_UNIFORM);
        p.alphaTestLocation = gl.glGetUniformLocation(p.name, shader_blob::ALPHA_TEST_UNIFORM);
        it = programs_.emplace(key, p).first;
    }
    Program& p = it->second;
    if (cache_.program != p.name) {
        gl.glUseProgram(p.name);
        cache_.program = p.name;
        ++stats.programBinds;
    }
    // Clip space is 2 units wide across the viewport, so 1/width is half a pixel: 1/1280 for a
    // width of 1280. Uniforms belong to the program, so the last value sent is remembered per
    // program and a switch back can skip the call.
    float fixup[2] = {1.0f / float(viewport_.Width), 1.0f / float(viewport_.Height)};
    if (p.fixupLocation >= 0 && (p.fixup[0] != fixup[0] || p.fixup[1] != fixup[1])) {
        p.fixup[0] = fixup[0], p.fixup[1] = fixup[1];
        gl.glUniform4f(p.fixupLocation, fixup[0], fixup[1], 0.0f, 0.0f);
    }
    // Comparison functions are numbered from 1, which leaves 0 free to mean that the alpha test is
    // off. The reference is scaled to the 0 to 1 range, so 128 becomes about 0.502.
    float alpha[2] = {renderStates_[D3DRS_ALPHATESTENABLE] ? float(renderStates_[D3DRS_ALPHAFUNC]) : 0.0f,
                      float(renderStates_[D3DRS_ALPHAREF] & 0xFF) / 255.0f};
    if (p.alphaTestLocation >= 0 && (p.alphaTest[0] != alpha[0] || p.alphaTest[1] != alpha[1])) {
        p.alphaTest[0] = alpha[0], p.alphaTest[1] = alpha[1];
        gl.glUniform4f(p.alphaTestLocation, alpha[0], alpha[1], 0.0f, 0.0f);
    }
    program_ = &p;
    return &p;
}

// Logs and refuses a draw made outside a scene. The caller only has to return the error code.
bool Device::sceneCheck(const char* call) {
    if (inScene_) return true;
    refuse(D3DERR_INVALIDCALL, "%s: outside BeginScene/EndScene", call);
    return false;
}

// The shared first half of the draw calls. It validates shaders, declaration and target sizes
// before any GL state changes, then brings GL up to date. Render target 0 must be set, since the
// sizes are measured against it. Vertex attributes are left to applyVertexLayout, which needs the
// vertex range of the particular draw.
HRESULT Device::prepareDraw(UINT& instances) {
    if (!vertexShader_ || !pixelShader_) return refuse(D3DERR_INVALIDCALL, "draw: needs a vertex and a pixel shader");
    if (!declaration_) return refuse(D3DERR_INVALIDCALL, "draw: no vertex declaration");
    Surface* rt0 = renderTargets_[0];
    for (UINT i = 1; i < D3D9_MAX_RENDER_TARGETS; ++i)
        if (renderTargets_[i] && (renderTargets_[i]->width != rt0->width || renderTargets_[i]->height != rt0->height))
            return refuse(D3DERR_INVALIDCALL, "draw: render target %u differs in size from target 0", i);
    if (depthStencil_ && (depthStencil_->width < rt0->width || depthStencil_->height < rt0->height))
        return refuse(D3DERR_INVALIDCALL, "draw: depth-stencil surface smaller than the render target");
    applyFramebuffer();
    applyViewport();
    applyRenderStates();
    // The program comes before the samplers because its list of units decides which textures and
    // samplers are bound.
    Program* p = applyProgram();
    if (!p) return D3DERR_INVALIDCALL;
    applyConstants();
    applySamplers(*p);
    // Stream 0 carries the instance count in its low 30 bits, below the flag:
    // D3DSTREAMSOURCE_INDEXEDDATA | 100 means 100 instances. Without the flag the draw has one
    // instance.
    UINT freq = streams_[0].frequency;
    instances = (freq & D3DSTREAMSOURCE_INDEXEDDATA) ? (freq & 0x3FFFFFFF) : 1;
    return D3D_OK;
}

// Checks that the draw stays inside its vertex buffers, then points the shader's inputs at them.
// vertexEnd is one past the highest vertex index. The check runs for each draw, even when the
// layout is unchanged, because the range can differ.
HRESULT Device::applyVertexLayout(UINT vertexEnd, UINT instances) {
    GLuint names[D3D9_MAX_STREAMS];
    UINT sizes[D3D9_MAX_STREAMS];
    for (UINT s = 0; s < D3D9_MAX_STREAMS; ++s) {
        VertexBuffer* vb = streams_[s].buffer;
        names[s] = vb ? vb->buffer.name : 0;
        sizes[s] = vb ? UINT(vb->buffer.data.size()) : 0;
    }
    // During DrawPrimitiveUP the streaming buffer replaces stream 0, with its own size and stride
    // and no offset. The other streams keep their bindings.
    if (streamOverride_) {
        names[0] = streamingBuffer_;
        sizes[0] = streamingSize_;
    }
    // Every element the shader reads must lie inside its buffer for every vertex and instance drawn.
    for (const VertexShader::Input& in : vertexShader_->inputs) {
        for (const D3DVERTEXELEMENT9& e : declaration_->elements) {
            // Stream 0xFF marks the end of a declaration. Elements that match no shader input are
            // not checked, so a stream the shader ignores may be unbound.
            if (e.Stream == 0xFF || e.Usage != in.usage || e.UsageIndex != in.usageIndex) continue;
            const Stream& st = streams_[e.Stream];
            if (!names[e.Stream]) return refuse(D3DERR_INVALIDCALL, "draw: stream %u has no vertex buffer", e.Stream);
            bool perInstance = st.frequency & D3DSTREAMSOURCE_INSTANCEDATA;
            // An instanced stream advances once per divisor instances, so the count is rounded up:
            // 10 instances with a divisor of 4 read (10 + 3) / 4 = 3 elements.
            uint64_t count = perInstance ? (instances + (st.frequency & 0x3FFFFFFF) - 1) / (st.frequency & 0x3FFFFFFF)
                                         : vertexEnd;
            uint64_t stride = streamOverride_ && e.Stream == 0 ? streamingStride_ : st.stride;
            uint64_t offset = streamOverride_ && e.Stream == 0 ? 0 : st.offset;
            // The last element needs only its own bytes, not a full stride. For 100 vertices of
            // stride 32 and three floats at offset 12, the end is 99 * 32 + 12 + 12 = 3192. The
            // sums are 64 bits wide so that a large count cannot wrap and pass the check.
            uint64_t end = count ? (count - 1) * stride + offset + e.Offset + attribute_format(e.Type).bytes : 0;
            if (end > sizes[e.Stream])
                return refuse(D3DERR_INVALIDCALL, "draw: stream %u read up to byte %llu of %u", e.Stream,
                              (unsigned long long)end, sizes[e.Stream]);
        }
    }

    // The key gathers what the attribute setup depends on. Anything new that affects the pointers
    // or divisors below must be added here, or a draw could reuse a stale setup.
    LayoutKey key = {};
    key.declaration = declaration_;
    key.shader = vertexShader_;
    for (UINT s = 0; s < D3D9_MAX_STREAMS; ++s) {
        key.buffers[s] = names[s];
        key.offsets[s] = streamOverride_ && s == 0 ? 0 : streams_[s].offset;
        key.strides[s] = streamOverride_ && s == 0 ? streamingStride_ : streams_[s].stride;
        key.frequencies[s] = streams_[s].frequency;
    }
    if (!layoutDirty_ && std::memcmp(&key, &layout_, sizeof key) == 0) return D3D_OK;
    layoutDirty_ = false;
    layout_ = key;
    ++stats.attributeSetups;
    uint32_t enabled = 0;
    // Goes by the shader's inputs and looks up the declaration element with the same usage and
    // index. If several elements match, the last one is used.
    for (const VertexShader::Input& in : vertexShader_->inputs) {
        const D3DVERTEXELEMENT9* found = nullptr;
        for (const D3DVERTEXELEMENT9& e : declaration_->elements)
            if (e.Stream != 0xFF && e.Usage == in.usage && e.UsageIndex == in.usageIndex) found = &e;
        GLuint loc = in.location;
        if (!found) {
            // Direct3D reads a missing element as (0, 0, 0, 1).
            gl.glDisableVertexAttribArray(loc);
            gl.glVertexAttrib4f(loc, 0.0f, 0.0f, 0.0f, 1.0f);
            continue;
        }
        AttributeFormat f = attribute_format(found->Type);
        // glVertexAttribPointer captures whichever buffer is bound to GL_ARRAY_BUFFER at that
        // moment, so the right one must be bound before the call.
        if (cache_.arrayBuffer != names[found->Stream]) {
            gl.glBindBuffer(GL_ARRAY_BUFFER, names[found->Stream]);
            cache_.arrayBuffer = names[found->Stream];
        }
        gl.glVertexAttribPointer(loc, f.size, f.type, f.normalized, GLsizei(key.strides[found->Stream]),
                                 reinterpret_cast<const void*>(uintptr_t(key.offsets[found->Stream] + found->Offset)));
        UINT freq = streams_[found->Stream].frequency;
        // A divisor of 0 advances the attribute for each vertex; an instanced stream advances once
        // per the number in its low 30 bits.
        gl.glVertexAttribDivisor(loc, (freq & D3DSTREAMSOURCE_INSTANCEDATA) ? (freq & 0x3FFFFFFF) : 0);
        gl.glEnableVertexAttribArray(loc);
        enabled |= 1u << loc;
    }
    // Switches off arrays that the previous layout enabled and this one does not. With 1011
    // enabled before and 0011 now, the remainder is 1000 and location 3 is disabled. Left on, it
    // would keep fetching from a buffer that was not checked for this draw.
    uint32_t stale = enabledAttributes_ & ~enabled;
    for (GLuint loc = 0; stale; ++loc, stale >>= 1)
        if (stale & 1) gl.glDisableVertexAttribArray(loc);
    enabledAttributes_ = enabled;
    return D3D_OK;
}

// Follows the order the draw calls share: scene and arguments, prepareDraw, applyVertexLayout,
// then the GL call. Zero primitives succeed without touching GL. This path always draws a single
// instance, whatever stream 0's frequency says.
HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) {
    if (!sceneCheck("DrawPrimitive")) return D3DERR_INVALIDCALL;
    GLenum mode;
    UINT vertices;
    if (!primitive_mode(type, primitiveCount, mode, vertices)) return refuse(D3DERR_INVALIDCALL, "DrawPrimitive: type %u", unsigned(type));
    if (primitiveCount == 0) return D3D_OK;
    if (take_fault(D3D9Fault::DRAW)) return refuse(D3DERR_INVALIDCALL, "DrawPrimitive: injected failure");
    if (simulated_loss() || needsReset_) return D3D_OK;  // a lost device draws nothing
    UINT instances;
    HRESULT hr = prepareDraw(instances);
    if (FAILED(hr)) return hr;
    hr = applyVertexLayout(startVertex + vertices, 1);
    if (FAILED(hr)) return hr;
    gl.glDrawArrays(mode, GLint(startVertex), GLsizei(vertices));
    ++stats.draws;
    stats.primitives += primitiveCount;
    return D3D_OK;
}

// Ignores the caller's vertex range hints and scans the indices instead, reading them from the
// index buffer's copy in memory. The cost therefore grows with the index count of each draw.
HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT, UINT, UINT startIndex,
                                     UINT primitiveCount) {
    if (!sceneCheck("DrawIndexedPrimitive")) return D3DERR_INVALIDCALL;
    GLenum mode;
    UINT count;
    if (!primitive_mode(type, primitiveCount, mode, count)) return refuse(D3DERR_INVALIDCALL, "DrawIndexedPrimitive: type %u", unsigned(type));
    if (primitiveCount == 0) return D3D_OK;
    if (take_fault(D3D9Fault::DRAW)) return refuse(D3DERR_INVALIDCALL, "DrawIndexedPrimitive: injected failure");
    if (simulated_loss() || needsReset_) return D3D_OK;
    if (!indices_) return refuse(D3DERR_INVALIDCALL, "DrawIndexedPrimitive: no index buffer");
    const std::vector<uint8_t>& bytes = indices_->buffer.data;
    // Indices are 16 bits wide, hence the factor 2. The sum is widened first, so a huge startIndex
    // cannot wrap around and look valid.
    if ((uint64_t(startIndex) + count) * 2 > bytes.size())
        return refuse(D3DERR_INVALIDCALL, "DrawIndexedPrimitive: indices %u+%u beyond a buffer of %zu", startIndex, count,
                      bytes.size() / 2);
    const uint16_t* idx = reinterpret_cast<const uint16_t*>(bytes.data()) + startIndex;
    uint16_t highest = *std::max_element(idx, idx + count);
    // With a base of 100 and indices 0 to 3, the lowest vertex is 100 and the end is 104. A base
    // may be negative as long as no index lands below 0. Once that is ruled out, the end fits a
    // UINT, as the largest base plus 65536 stays under 2^32.
    int64_t end = int64_t(baseVertexIndex) + highest + 1;
    int64_t lowest = int64_t(baseVertexIndex) + *std::min_element(idx, idx + count);
    if (lowest < 0) return refuse(D3DERR_INVALIDCALL, "DrawIndexedPrimitive: negative vertex index");
    UINT instances;
    HRESULT hr = prepareDraw(instances);
    if (FAILED(hr)) return hr;
    hr = applyVertexLayout(UINT(end), instances);
    if (FAILED(hr)) return hr;
    if (cache_.elementBuffer != indices_->buffer.name) {
        gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_->buffer.name);
        cache_.elementBuffer = indices_->buffer.name;
    }
    // With an element buffer bound, GL takes this pointer as a byte offset into it, so index 6
    // becomes offset 12.
    const void* offset = reinterpret_cast<const void*>(uintptr_t(startIndex) * 2);
    if (instances > 1)
        gl.glDrawElementsInstancedBaseVertex(mode, GLsizei(count), GL_UNSIGNED_SHORT, offset, GLsizei(instances),
                                             baseVertexIndex);
    else
        gl.glDrawElementsBaseVertex(mode, GLsizei(count), GL_UNSIGNED_SHORT, offset, baseVertexIndex);
    ++stats.draws;
    stats.primitives += uint64_t(primitiveCount) * instances;
    return D3D_OK;
}

// Draws from caller memory by copying it into the streaming buffer and letting that stand in for
// stream 0. The data is handed to glBufferData, which copies it, so the caller may reuse the
// memory on return.
HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* data, UINT stride) {
    if (!sceneCheck("DrawPrimitiveUP")) return D3DERR_INVALIDCALL;
    GLenum mode;
    UINT vertices;
    if (!data || stride == 0 || !primitive_mode(type, primitiveCount, mode, vertices))
        return refuse(D3DERR_INVALIDCALL, "DrawPrimitiveUP: bad arguments");
    HRESULT hr = D3D_OK;
    if (primitiveCount > 0 && !take_fault(D3D9Fault::DRAW) && !simulated_loss() && !needsReset_) {
        UINT instances;
        hr = prepareDraw(instances);
        if (SUCCEEDED(hr)) {
            // applyVertexLayout reads both fields while the override is on, so they must be set
            // before it is called.
            streamingSize_ = vertices * stride;
            streamingStride_ = stride;
            bindBufferForUpload(streamingBuffer_);
            gl.glBufferData(GL_COPY_WRITE_BUFFER, streamingSize_, data, GL_STREAM_DRAW);
            ++stats.bufferUploads;
            streamOverride_ = true;
            layoutDirty_ = true;
            hr = applyVertexLayout(vertices, 1);
            // The override is dropped before the result is examined, so a refused layout cannot
            // leave later draws reading the streaming buffer.
            streamOverride_ = false;
            if (SUCCEEDED(hr)) {
                gl.glDrawArrays(mode, 0, GLsizei(vertices));
                ++stats.draws;
                stats.primitives += primitiveCount;
            }
            // The attributes may now point into the streaming buffer, so the next draw has to set
            // up its own.
            layoutDirty_ = true;
        }
    }
    // Direct3D leaves stream 0 unbound after a draw from memory.
    SetStreamSource(0, nullptr, 0, 0);
    return hr;
}

// Clears the bound targets within the viewport, either whole or in the given rectangles. Pending
// render states are not applied here: the masks come from the cache, which holds GL's actual
// values, so restoring from it leaves both in step. It needs no open scene.
HRESULT Device::Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !depthStencil_)
        return refuse(D3DERR_INVALIDCALL, "Clear: depth or stencil without a depth-stencil surface");
    if (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) return refuse(D3DERR_INVALIDCALL, "Clear: flags 0x%X", flags);
    if (simulated_loss() || needsReset_) return D3D_OK;
    applyFramebuffer();
    applyViewport();
    GLbitfield bits = 0;
    // Direct3D clears whatever the write masks say: open them for the clear and restore GL's cached ones.
    if (flags & D3DCLEAR_TARGET) {
        bits |= GL_COLOR_BUFFER_BIT;
        for (UINT i = 0; i < D3D9_MAX_RENDER_TARGETS; ++i)
            if (cache_.colorMask[i] != 0xF) gl.glColorMaski(i, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl.glClearColor(((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f, (color & 0xFF) / 255.0f,
                        ((color >> 24) & 0xFF) / 255.0f);
    }
    if (flags & D3DCLEAR_ZBUFFER) {
        bits |= GL_DEPTH_BUFFER_BIT;
        if (!cache_.depthMask) gl.glDepthMask(GL_TRUE);
        gl.glClearDepth(z);
    }
    if (flags & D3DCLEAR_STENCIL) {
        bits |= GL_STENCIL_BUFFER_BIT;
        if (cache_.stencilWriteMask != 0xFFFFFFFF) gl.glStencilMask(0xFFFFFFFF);
        gl.glClearStencil(GLint(stencil & 0xFF));
    }
    // glClear ignores the viewport but obeys the scissor box, so the box is what confines the
    // clear.
    gl.glEnable(GL_SCISSOR_TEST);
    const D3DVIEWPORT9& v = viewport_;
    RECT whole = {LONG(v.X), LONG(v.Y), LONG(v.X + v.Width), LONG(v.Y + v.Height)};
    // Without rectangles the loop runs once over the whole viewport, also when only one of rects
    // and count is given.
    UINT n = rects && count ? count : 1;
    for (UINT i = 0; i < n; ++i) {
        RECT r = rects && count ? rects[i] : whole;
        // Each rectangle is cut to the viewport: in a 640 by 480 viewport at the origin, (600,
        // 400, 700, 500) becomes (600, 400, 640, 480). One left empty is skipped, since glScissor
        // rejects negative sizes and the clear would use the previous box.
        r.left = std::max(r.left, whole.left), r.top = std::max(r.top, whole.top);
        r.right = std::min(r.right, whole.right), r.bottom = std::min(r.bottom, whole.bottom);
        if (r.right <= r.left || r.bottom <= r.top) continue;
        gl.glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
        gl.glClear(bits);
    }
    gl.glDisable(GL_SCISSOR_TEST);
    cache_.scissor = false;
    // The restoring calls test the same cached masks as the opening ones, so only what was opened
    // is put back. The cache itself was never changed.
    if (flags & D3DCLEAR_TARGET)
        for (UINT i = 0; i < D3D9_MAX_RENDER_TARGETS; ++i)
            if (cache_.colorMask[i] != 0xF)
                gl.glColorMaski(i, (cache_.colorMask[i] & 1) != 0, (cache_.colorMask[i] & 2) != 0,
                                (cache_.colorMask[i] & 4) != 0, (cache_.colorMask[i] & 8) != 0);
    if ((flags & D3DCLEAR_ZBUFFER) && !cache_.depthMask) gl.glDepthMask(GL_FALSE);
    if ((flags & D3DCLEAR_STENCIL) && cache_.stencilWriteMask != 0xFFFFFFFF) gl.glStencilMask(cache_.stencilWriteMask);
    ++stats.clears;
    return D3D_OK;
}

// ---- shaders

static HRESULT parse_blob(const DWORD* function, shader_blob::Stage stage, shader_blob::View& view, const char* call) {
    shader_blob::Header header;
    if (!function || !shader_blob::read_header(function, sizeof header, header))
        return refuse(D3DERR_INVALIDCALL, "%s: no shader blob", call);
    shader_blob::ParseError e = shader_blob::parse(function, header.size, view);
    if (e != shader_blob::ParseError::NONE) return refuse(D3DERR_INVALIDCALL, "%s: %s", call, shader_blob::parse_error_text(e));
    if (view.stage != stage) return refuse(D3DERR_INVALIDCALL, "%s: blob is for the other stage", call);
    return D3D_OK;
}

// Returns 0 on failure, after logging the compiler's text and deleting the shader, so callers need
// only return an error. No length is passed to glShaderSource, so the source must end in a zero
// byte.
static GLuint compile_glsl(GLenum type, const char* source, const char* call) {
    GLuint shader = gl.glCreateShader(type);
    gl.glShaderSource(shader, 1, &source, nullptr);
    gl.glCompileShader(shader);
    GLint ok = 0;
    gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char text[4096] = {};
        gl.glGetShaderInfoLog(shader, sizeof text, nullptr, text);
        log_message("%s: GLSL does not compile: %s", call, text);
        gl.glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Parses the blob, compiles its GLSL and records what later steps need: applyVertexLayout matches
// the inputs against the declaration, and applyProgram assigns the samplers. *out is null on each
// failure after the first check.
HRESULT Device::CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** out) {
    if (!out) return refuse(D3DERR_INVALIDCALL, "CreateVertexShader: null");
    *out = nullptr;
    shader_blob::View view;
    HRESULT hr = parse_blob(function, shader_blob::STAGE_VERTEX, view, "CreateVertexShader");
    if (FAILED(hr)) return hr;
    if (take_fault(D3D9Fault::CREATE)) return refuse(D3DERR_OUTOFVIDEOMEMORY, "CreateVertexShader: injected failure");
    GLuint shader = compile_glsl(GL_VERTEX_SHADER, view.glsl, "CreateVertexShader");
    if (!shader) return D3DERR_INVALIDCALL;
    VertexShader* vs = new VertexShader(this, shader);
    for (uint32_t i = 0; i < view.input_count; ++i)
        vs->inputs.push_back({view.inputs[i].usage, view.inputs[i].usage_index, view.inputs[i].location});
    // Both stages share GL's texture units, so vertex samplers are shifted by a base: register 1
    // uses the unit at that base plus 1. Names are copied into strings, since they are looked up
    // only when a program is linked.
    for (uint32_t i = 0; i < view.sampler_count; ++i)
        vs->samplers.emplace_back(shader_blob::VERTEX_SAMPLER_UNIT_BASE + view.samplers[i].reg, view.samplers[i].name);
    *out = vs;
    return D3D_OK;
}

// Works like CreateVertexShader but has no inputs to record, because only the vertex stage is
// matched against a declaration.
HRESULT Device::CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** out) {
    if (!out) return refuse(D3DERR_INVALIDCALL, "CreatePixelShader: null");
    *out = nullptr;
    shader_blob::View view;
    HRESULT hr = parse_blob(function, shader_blob::STAGE_PIXEL, view, "CreatePixelShader");
    if (FAILED(hr)) return hr;
    if (take_fault(D3D9Fault::CREATE)) return refuse(D3DERR_OUTOFVIDEOMEMORY, "CreatePixelShader: injected failure");
    GLuint shader = compile_glsl(GL_FRAGMENT_SHADER, view.glsl, "CreatePixelShader");
    if (!shader) return D3DERR_INVALIDCALL;
    PixelShader* ps = new PixelShader(this, shader);
    // Pixel sampler registers serve as texture unit numbers unchanged, which is what applySamplers
    // expects for units below D3D9_MAX_PIXEL_SAMPLERS.
    for (uint32_t i = 0; i < view.sampler_count; ++i) ps->samplers.emplace_back(view.samplers[i].reg, view.samplers[i].name);
    *out = ps;
    return D3D_OK;
}

}  // namespace d3d9gl
