// The compiled shader "bytecode": the compiler writes it, the device reads it, cache files store it as it is.
//
// Little-endian. Header {u32 magic, u32 version, u32 stage, u32 total size in bytes}, then four sections in
// this order, each a u32 count followed by its records:
//   1. GLSL source: count = byte length including the final NUL, then the text;
//   2. vertex inputs (0 records for a pixel shader): VertexInput;
//   3. samplers: Sampler;
//   4. reserved: 0 records.
//
// Conventions shared by the compiler and the device:
// - Constants: each stage's float4 register file is one std140 uniform block in which byte offset 16*N is
//   register cN: VS_CONSTANT_BLOCK (VS_REGISTERS registers) and PS_CONSTANT_BLOCK (PS_REGISTERS), bound to
//   uniform buffer bindings VS_CONSTANT_BINDING and PS_CONSTANT_BINDING. A shader using no constants may
//   have no block.
// - Vertex stage uniform vec4 FIXUP_UNIFORM = (1/W, 1/H, 0, 0) of the current render target; the compiler
//   ends every vertex shader with
//     gl_Position.x += gl_Position.w * qm_fixup.x;
//     gl_Position.y  = -gl_Position.y + gl_Position.w * qm_fixup.y;
//     gl_Position.z  = 2 * gl_Position.z - gl_Position.w;
//   (targets are stored top row first, so the device inverts the face winding).
// - Pixel stage uniform vec4 ALPHA_TEST_UNIFORM = (D3DCMPFUNC as a float, 0 when alpha test is off;
//   reference / 255; 0; 0), applied by the compiler as a discard on colour output 0.
// - Sampler uniforms: pixel sN -> texture unit N, vertex sN -> VERTEX_SAMPLER_UNIT_BASE + N.
// - Varyings are named qm_v_<SEMANTIC><index> on both sides, so a pair links by semantic; the vertex POSITION
//   output is gl_Position; a pixel VPOS input is gl_FragCoord.xy - 0.5; COLOR0-3 go to draw buffers 0-3.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace shader_blob {

constexpr uint32_t MAGIC = 0x31425351;  // "QSB1"
constexpr uint32_t VERSION = 1;

enum Stage : uint32_t { STAGE_VERTEX = 0, STAGE_PIXEL = 1 };
enum SamplerKind : uint8_t { SAMPLER_2D = 0, SAMPLER_CUBE = 1, SAMPLER_VOLUME = 2 };

constexpr const char* VS_CONSTANT_BLOCK = "QmVSConstants";
constexpr const char* PS_CONSTANT_BLOCK = "QmPSConstants";
constexpr uint32_t VS_REGISTERS = 256;  // 4096 bytes
constexpr uint32_t PS_REGISTERS = 224;  // 3584 bytes
constexpr uint32_t VS_CONSTANT_BINDING = 0;
constexpr uint32_t PS_CONSTANT_BINDING = 1;
constexpr const char* FIXUP_UNIFORM = "qm_fixup";
constexpr const char* ALPHA_TEST_UNIFORM = "qm_alpha_test";
constexpr uint32_t VERTEX_SAMPLER_UNIT_BASE = 16;
constexpr size_t SAMPLER_NAME_SIZE = 28;

struct Header {
    uint32_t magic;
    uint32_t version;
    uint32_t stage;
    uint32_t size;  // the whole blob, header included
};
static_assert(sizeof(Header) == 16, "packed header");

struct VertexInput {
    uint8_t usage;        // D3DDECLUSAGE value
    uint8_t usage_index;  // 0-15
    uint8_t location;     // GLSL attribute location
    uint8_t zero;
};
static_assert(sizeof(VertexInput) == 4, "packed record");

// Records follow the GLSL text at any byte offset, so they hold bytes only (alignment 1).
struct Sampler {
    uint8_t reg;   // sN of its stage
    uint8_t kind;  // SamplerKind
    uint8_t zero[2];
    char name[SAMPLER_NAME_SIZE];  // GLSL uniform name, NUL-padded (always NUL-terminated)
};
static_assert(sizeof(Sampler) == 32 && alignof(Sampler) == 1, "packed record");
static_assert(alignof(VertexInput) == 1, "packed record");

// A parsed blob: pointers into the caller's bytes, valid while they are.
struct View {
    Stage stage;
    uint32_t size;
    const char* glsl;  // NUL-terminated
    size_t glsl_length;  // without the NUL
    const VertexInput* inputs;
    uint32_t input_count;
    const Sampler* samplers;
    uint32_t sampler_count;
};

enum class ParseError {
    NONE,
    TOO_SHORT,      // fewer bytes than the header or a section needs
    BAD_MAGIC,
    BAD_VERSION,
    BAD_STAGE,
    BAD_SIZE,       // total size disagrees with the bytes given or with the sections
    BAD_SOURCE,     // GLSL text empty or not NUL-terminated where its count says
    BAD_RECORD,     // a record out of range (usage index > 15, unknown sampler kind, unterminated name)
    BAD_RESERVED,   // reserved section not empty
};

inline const char* parse_error_text(ParseError e) {
    switch (e) {
    case ParseError::NONE: return "no error";
    case ParseError::TOO_SHORT: return "blob truncated";
    case ParseError::BAD_MAGIC: return "not a shader blob (bad magic)";
    case ParseError::BAD_VERSION: return "unsupported shader blob version";
    case ParseError::BAD_STAGE: return "bad shader stage";
    case ParseError::BAD_SIZE: return "blob size mismatch";
    case ParseError::BAD_SOURCE: return "bad GLSL source section";
    case ParseError::BAD_RECORD: return "bad table record";
    case ParseError::BAD_RESERVED: return "reserved section not empty";
    }
    return "unknown error";
}

// Reads the header only (e.g. to learn the total size from a pointer without a length).
// Returns false when fewer than 16 bytes are available.
inline bool read_header(const void* data, size_t available, Header& out) {
    if (!data || available < sizeof(Header)) return false;
    std::memcpy(&out, data, sizeof(Header));
    return true;
}

// Validates every field and section bound; never reads outside [data, data + available).
inline ParseError parse(const void* data, size_t available, View& out) {
    Header h;
    if (!read_header(data, available, h)) return ParseError::TOO_SHORT;
    if (h.magic != MAGIC) return ParseError::BAD_MAGIC;
    if (h.version != VERSION) return ParseError::BAD_VERSION;
    if (h.stage != STAGE_VERTEX && h.stage != STAGE_PIXEL) return ParseError::BAD_STAGE;
    if (h.size < sizeof(Header) || h.size > available) return ParseError::BAD_SIZE;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    size_t pos = sizeof(Header);
    const size_t end = h.size;
    auto read_count = [&](uint32_t& count) {
        if (end - pos < 4) return false;
        std::memcpy(&count, p + pos, 4);
        pos += 4;
        return true;
    };
    auto take = [&](uint32_t count, size_t record, const uint8_t*& at) {
        if (record != 0 && count > (end - pos) / record) return false;
        at = p + pos;
        pos += size_t(count) * record;
        return true;
    };

    uint32_t glsl_bytes = 0, input_count = 0, sampler_count = 0, reserved = 0;
    const uint8_t *glsl = nullptr, *inputs = nullptr, *samplers = nullptr;
    if (!read_count(glsl_bytes) || !take(glsl_bytes, 1, glsl)) return ParseError::TOO_SHORT;
    if (glsl_bytes < 2 || glsl[glsl_bytes - 1] != 0 || std::memchr(glsl, 0, glsl_bytes - 1))
        return ParseError::BAD_SOURCE;
    if (!read_count(input_count) || !take(input_count, sizeof(VertexInput), inputs)) return ParseError::TOO_SHORT;
    if (!read_count(sampler_count) || !take(sampler_count, sizeof(Sampler), samplers)) return ParseError::TOO_SHORT;
    if (!read_count(reserved)) return ParseError::TOO_SHORT;
    if (reserved != 0) return ParseError::BAD_RESERVED;
    if (pos != end) return ParseError::BAD_SIZE;
    if (h.stage == STAGE_PIXEL && input_count != 0) return ParseError::BAD_RECORD;

    out.stage = Stage(h.stage);
    out.size = h.size;
    out.glsl = reinterpret_cast<const char*>(glsl);
    out.glsl_length = glsl_bytes - 1;
    out.inputs = reinterpret_cast<const VertexInput*>(inputs);
    out.input_count = input_count;
    out.samplers = reinterpret_cast<const Sampler*>(samplers);
    out.sampler_count = sampler_count;
    for (uint32_t i = 0; i < input_count; ++i)
        if (out.inputs[i].usage_index > 15) return ParseError::BAD_RECORD;
    for (uint32_t i = 0; i < sampler_count; ++i) {
        const Sampler& s = out.samplers[i];
        if (s.kind > SAMPLER_VOLUME || s.reg > 15) return ParseError::BAD_RECORD;
        if (!std::memchr(s.name, 0, SAMPLER_NAME_SIZE) || s.name[0] == 0) return ParseError::BAD_RECORD;
    }
    return ParseError::NONE;
}

// Builds a blob; the compiler's single writer (tests use it for hand-made blobs too).
inline std::vector<uint8_t> build(Stage stage, const std::string& glsl, const std::vector<VertexInput>& inputs,
                                  const std::vector<Sampler>& samplers, uint32_t version = VERSION) {
    std::vector<uint8_t> b;
    auto put = [&b](const void* src, size_t n) {
        const uint8_t* s = static_cast<const uint8_t*>(src);
        b.insert(b.end(), s, s + n);
    };
    auto put_u32 = [&put](uint32_t v) { put(&v, 4); };
    Header h{MAGIC, version, uint32_t(stage), 0};
    put(&h, sizeof h);
    put_u32(uint32_t(glsl.size() + 1));
    put(glsl.c_str(), glsl.size() + 1);
    put_u32(uint32_t(inputs.size()));
    if (!inputs.empty()) put(inputs.data(), inputs.size() * sizeof(VertexInput));
    put_u32(uint32_t(samplers.size()));
    if (!samplers.empty()) put(samplers.data(), samplers.size() * sizeof(Sampler));
    put_u32(0);
    uint32_t size = uint32_t(b.size());
    std::memcpy(b.data() + offsetof(Header, size), &size, 4);
    return b;
}

}  // namespace shader_blob
