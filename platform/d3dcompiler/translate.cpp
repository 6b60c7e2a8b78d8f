// SPIR-V to GLSL with the device's conventions (shader_blob.h): constant blocks named per stage, samplers named
// by register, vertex inputs located by semantic, varyings named by semantic, the Direct3D 9 position fix-up
// and the alpha-test epilogue.
//
// SPIRV-Cross writes the shader with its own main(); every interface variable we convert is renamed first,
// its declaration is then turned into a plain global, and a wrapper main() copies between the globals and the
// real inputs and outputs around the original body (renamed qm_main).
#include <spirv_cross_c.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <regex>
#include <sstream>

#include "d3dcompiler_local.h"

namespace qm_hlsl {

namespace {

// The position in this table is the D3DDECLUSAGE value, so the order is part of the blob format:
// TEXCOORD sits at index 5, and 5 is what parse_semantic returns and VertexInput.usage stores.
const char* const USAGE_NAMES[] = {"POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL",    "PSIZE",
                                   "TEXCOORD", "TANGENT",     "BINORMAL",     "TESSFACTOR", "POSITIONT",
                                   "COLOR",    "FOG",         "DEPTH",        "SAMPLE"};
static_assert(std::size(USAGE_NAMES) == 14, "one name per D3DDECLUSAGE value");

// Locations are handed out from 0, so the highest one written to a blob is 15.
constexpr unsigned MAX_VERTEX_INPUTS = 16;
// Matches shader_blob::parse, which rejects a sampler record whose reg is above 15.
constexpr unsigned MAX_SAMPLER_REGISTER = 15;
constexpr unsigned MAX_COLOR_OUTPUTS = 4;

// An interface variable that becomes a plain global, with the code that feeds or drains it.
struct Converted {
    std::string name;  // the global's name
    std::string type;  // float, vec2, vec3, vec4
};

// Owns the SPIRV-Cross context. The parsed IR, compiler, resource lists and generated source
// belong to that context, so its destructor releases them on each return path of translate_spirv,
// and nothing obtained from them may be kept after that.
struct Context {
    spvc_context ctx = nullptr;
    std::string last_error;
    ~Context() {
        if (ctx) spvc_context_destroy(ctx);
    }
};

// SPIRV-Cross calls this with the Context registered as userdata. The message is copied because
// the text is only lent for the call; a later error replaces an earlier one.
void on_spvc_error(void* userdata, const char* error) { static_cast<Context*>(userdata)->last_error = error; }

// Maps a SPIR-V interface type to its GLSL name, such as a three-component float to vec3. An empty
// result means failure with error filled in, so callers test for empty. Matrices, arrays and
// non-32-bit-float types are refused because widen and narrow only know these four names.
std::string varying_type(spvc_compiler comp, spvc_type_id type_id, std::string& error, const std::string& what) {
    spvc_type type = spvc_compiler_get_type_handle(comp, type_id);
    unsigned size = spvc_type_get_vector_size(type);
    if (spvc_type_get_basetype(type) != SPVC_BASETYPE_FP32 || spvc_type_get_columns(type) != 1 ||
        spvc_type_get_num_array_dimensions(type) != 0 || size < 1 || size > 4) {
        error = what + ": only float, float2, float3 and float4 are supported here";
        return std::string();
    }
    return size == 1 ? "float" : "vec" + std::to_string(size);
}

// value of type `from` widened to a vec4, unwritten components as (0, 0, 0, 1)
std::string widen(const std::string& from, const std::string& value) {
    // Works on GLSL text, not on values: widen("vec2", "qm_io_TEXCOORD0") gives
    // "vec4(qm_io_TEXCOORD0, 0.0, 1.0)". A type other than the three tested is taken to be vec4
    // and passes through unchanged.
    if (from == "float") return "vec4(" + value + ", 0.0, 0.0, 1.0)";
    if (from == "vec2") return "vec4(" + value + ", 0.0, 1.0)";
    if (from == "vec3") return "vec4(" + value + ", 1.0)";
    return value;
}

// Counterpart of widen for reading a vec4 back into a smaller global. The swizzle is appended to
// the text, so value must be a name or a constructor call; with an expression such as "a + b" it
// would bind to the last operand only.
std::string narrow(const std::string& to, const std::string& value) {
    if (to == "float") return value + ".x";
    if (to == "vec2") return value + ".xy";
    if (to == "vec3") return value + ".xyz";
    return value;
}

// Turns "layout(location = 0) in vec2 NAME;" (any qualifiers) into "vec2 NAME;". False when not found once.
bool demote_declaration(std::string& glsl, const std::string& name) {
    // The multiline flag makes ^ and $ match at each line, so a declaration is found anywhere in
    // the source but must fill its whole line. The name goes into the pattern unescaped, which
    // works because the qm_io_ names hold only letters, digits and underscores.
    std::regex decl("^(?:layout\\([^)]*\\)\\s+)?(?:(?:flat|noperspective|centroid|sample|smooth)\\s+)*(?:in|out)\\s+"
                    "(\\w+)\\s+" + name + ";$",
                    std::regex::multiline);
    std::smatch m;
    if (!std::regex_search(glsl, m, decl)) return false;
    // The match refers into glsl by iterator, so the type, position and length are taken out
    // before replace changes the string and invalidates them.
    std::string replacement = m[1].str() + " " + name + ";";
    size_t at = size_t(m.position(0)), length = size_t(m.length(0));
    glsl.replace(at, length, replacement);
    return true;
}

// A global of the constant block. Both stages of a source see every global, and a vertex and a pixel
// constant may share a register number (the stages have register files of their own).
struct BlockMember {
    // Byte offset in the block; register cN starts at 16 * N, so c5 is 80.
    unsigned offset;
    // Declared size in bytes, used for the range and overlap checks in translate_spirv.
    size_t size;
    bool used;  // by this stage
};

// Keeps only the members this stage uses, each with its explicit offset (16 * register), in ascending offset
// order as GLSL requires. The generator writes one line per member, in member order.
bool rewrite_constant_block(std::string& glsl, const std::string& block, const std::vector<BlockMember>& members) {
    // The search depends on the generator's exact layout, with the brace on its own line. A
    // mismatch returns false, and the caller reports an internal error instead of emitting a block
    // with wrong offsets.
    const std::string head = "uniform " + block + "\n{\n";
    size_t begin = glsl.find(head);
    if (begin == std::string::npos) return false;
    begin += head.size();
    // Starting one character back, on the newline after the opening brace, lets a block without
    // members match too. The range from begin to end + 1 then covers the member lines with their
    // final newline, and the closing brace with the instance name stays in place.
    size_t end = glsl.find("\n}", begin - 1);
    if (end == std::string::npos) return false;
    std::vector<std::string> lines;
    std::istringstream in(glsl.substr(begin, end + 1 - begin));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Lines and members are paired by index alone, so a differing count means the pairing can't be
    // relied on.
    if (lines.size() != members.size()) return false;

    // Group 1 is the content of an optional layout(...), group 2 the declaration up to its
    // semicolon.
    static const std::regex member("^\\s*(?:layout\\(([^)]*)\\)\\s+)?(.*;)\\s*$");
    std::vector<std::pair<unsigned, std::string>> kept;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!members[i].used) continue;
        std::smatch m;
        if (!std::regex_match(lines[i], m, member)) return false;
        std::string qualifiers;
        std::istringstream list(m[1].str());
        // Other qualifiers are kept and an old offset is dropped, so that just one remains. For a
        // member at offset 64, "layout(row_major) mat4 m;" becomes "layout(row_major, offset = 64)
        // mat4 m;", and "vec4 v;" at offset 32 becomes "layout(offset = 32) vec4 v;".
        for (std::string q; std::getline(list, q, ',');) {
            q.erase(0, q.find_first_not_of(' '));
            if (!q.empty() && q.rfind("offset", 0) != 0) qualifiers += q + ", ";
        }
        kept.emplace_back(members[i].offset, "    layout(" + qualifiers + "offset = " + std::to_string(members[i].offset) +
                                                  ") " + m[2].str());
    }
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string body;
    for (const auto& k : kept) body += k.second + "\n";
    glsl.replace(begin, end + 1 - begin, body);
    // Member offsets are not part of GLSL 3.30, the version requested in translate_spirv, so the
    // extension is needed. It is inserted after the first line because #version has to stay first
    // and #extension has to precede the declarations.
    const std::string extension = "#extension GL_ARB_enhanced_layouts : require\n";
    if (glsl.find(extension) == std::string::npos) glsl.insert(glsl.find('\n') + 1, extension);
    return true;
}

// Sets count to 0 and returns null if the query fails, so a caller that loops up to count does
// nothing in that case.
const spvc_reflected_resource* resource_list(spvc_resources res, spvc_resource_type type, size_t& count) {
    const spvc_reflected_resource* list = nullptr;
    count = 0;
    spvc_resources_get_resource_list_for_type(res, type, &list, &count);
    return list;
}

}  // namespace

// Values past the table, including the 0xff that parse_semantic uses for VPOS, give "?".
const char* usage_name(unsigned usage) { return usage < std::size(USAGE_NAMES) ? USAGE_NAMES[usage] : "?"; }

// Splits a semantic into name and index, ignoring case: "texcoord3" gives TEXCOORD, usage 5, index
// 3, and a missing number means index 0. The output arguments are written only on success.
bool parse_semantic(const std::string& semantic, std::string& usage_name, uint8_t& usage, uint8_t& index) {
    size_t digits = semantic.size();
    while (digits > 0 && isdigit(static_cast<unsigned char>(semantic[digits - 1]))) --digits;
    std::string name = semantic.substr(0, digits);
    for (char& c : name) c = char(toupper(static_cast<unsigned char>(c)));
    unsigned number = 0;
    if (digits < semantic.size()) {
        // At most two digits are accepted, which also keeps stoul far from overflow. "COLOR12"
        // passes, "COLOR16" fails the range check below, and "COLOR001" fails here.
        if (semantic.size() - digits > 2) return false;
        number = unsigned(std::stoul(semantic.substr(digits)));
    }
    if (number > 15) return false;
    for (size_t u = 0; u < std::size(USAGE_NAMES); ++u)
        if (name == USAGE_NAMES[u]) {
            usage_name = name;
            usage = uint8_t(u);
            index = uint8_t(number);
            return true;
        }
    if (name == "VPOS" && number == 0) {  // pixel position: no declaration usage, only a name
        usage_name = name;
        // 0xff lies outside the D3DDECLUSAGE table; translate_spirv tests for it to accept VPOS as
        // a pixel input and to refuse it as a vertex input or as an output.
        usage = 0xff;
        index = 0;
        return true;
    }
    return false;
}

// Runs in a fixed order: reflect and check the interface, rename variables and change decorations,
// generate GLSL, edit that text, append the wrapper, build the blob. Renaming must come before
// generation, since the text edits find declarations by the new names. On failure it returns false
// with error set and leaves blob as it was.
bool translate_spirv(const std::vector<uint32_t>& spirv, shader_blob::Stage stage, std::vector<uint8_t>& blob,
                     std::string& error) {
    const bool vertex = stage == shader_blob::STAGE_VERTEX;
    Context c;
    if (spvc_context_create(&c.ctx) != SPVC_SUCCESS) {
        error = "out of memory";
        return false;
    }
    // The callback keeps the address of c, so c has to stay in place for the life of the context.
    // Creation itself fails before a callback exists, hence its own message above.
    spvc_context_set_error_callback(c.ctx, on_spvc_error, &c);
    spvc_parsed_ir ir = nullptr;
    spvc_compiler comp = nullptr;
    // The length is in 32-bit words, not bytes. TAKE_OWNERSHIP hands the parsed IR to the
    // compiler, so ir must not be used for a second compiler afterwards.
    if (spvc_context_parse_spirv(c.ctx, spirv.data(), spirv.size(), &ir) != SPVC_SUCCESS ||
        spvc_context_create_compiler(c.ctx, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &comp) !=
            SPVC_SUCCESS) {
        error = "SPIR-V translation failed: " + c.last_error;
        return false;
    }
    spvc_set active = nullptr;
    spvc_resources res = nullptr;
    // Restricts both reflection and output to the variables the entry point uses. Unused samplers
    // and inputs therefore take no register or location and can't cause an error below.
    if (spvc_compiler_get_active_interface_variables(comp, &active) != SPVC_SUCCESS ||
        spvc_compiler_set_enabled_interface_variables(comp, active) != SPVC_SUCCESS ||
        spvc_compiler_create_shader_resources_for_active_variables(comp, &res, active) != SPVC_SUCCESS) {
        error = "SPIR-V reflection failed: " + c.last_error;
        return false;
    }

    // Constants: the one block of globals is the register file of the stage.
    size_t count = 0;
    const spvc_reflected_resource* list = resource_list(res, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, count);
    if (count > 1) {
        error = "constant buffers are not supported: declare constants as globals with register(cN)";
        return false;
    }
    std::vector<BlockMember> block_members;
    // Runs at most once because of the check above, so an index into block_members is also the
    // member number within the block, as the ranges and the name lookup below assume.
    for (size_t i = 0; i < count; ++i) {
        spvc_type block = spvc_compiler_get_type_handle(comp, list[i].base_type_id);
        for (unsigned m = 0; m < spvc_type_get_num_member_types(block); ++m) {
            BlockMember member{0, 0, false};
            spvc_compiler_type_struct_member_offset(comp, block, m, &member.offset);
            spvc_compiler_get_declared_struct_member_size(comp, block, m, &member.size);
            block_members.push_back(member);
        }
        const spvc_buffer_range* ranges = nullptr;
        size_t range_count = 0;
        // Lists the members this stage's code accesses. Only those are checked and kept: a vertex
        // constant and a pixel constant may both sit at c4, and testing unused members would
        // report that as an overlap.
        spvc_compiler_get_active_buffer_ranges(comp, list[i].id, &ranges, &range_count);
        for (size_t r = 0; r < range_count; ++r)
            if (ranges[r].index < block_members.size()) block_members[ranges[r].index].used = true;

        const uint32_t registers = vertex ? shader_blob::VS_REGISTERS : shader_blob::PS_REGISTERS;
        std::vector<unsigned> used;
        for (unsigned m = 0; m < block_members.size(); ++m)
            if (block_members[m].used) used.push_back(m);
        // Sorted by offset, each member needs comparing only with the one before it.
        std::sort(used.begin(), used.end(),
                  [&](unsigned a, unsigned b) { return block_members[a].offset < block_members[b].offset; });
        for (size_t u = 0; u < used.size(); ++u) {
            const BlockMember& m = block_members[used[u]];
            const std::string name = spvc_compiler_get_member_name(comp, list[i].base_type_id, used[u]);
            // For a pixel shader the limit is 224 * 16 = 3584 bytes: a float4 at c223 ends exactly
            // there and passes, one at c224 ends at 3600 and fails. A matrix or array that starts
            // in range but runs past the end is caught as well.
            if (m.offset + m.size > registers * 16u) {
                error = "constant '" + name + "' lies beyond c" + std::to_string(registers - 1);
                return false;
            }
            // A float4x4 at c0 covers bytes 0 to 63, so a constant at c3 (offset 48) is refused,
            // while one at c4 (offset 64) fits.
            if (u > 0 && m.offset < block_members[used[u - 1]].offset + block_members[used[u - 1]].size) {
                error = "constant '" + name + "' overlaps another at register c" + std::to_string(m.offset / 16);
                return false;
            }
        }
        // The type's name becomes the block name, which rewrite_constant_block searches for; the
        // variable's name becomes the instance name, which differs per stage.
        spvc_compiler_set_name(comp, list[i].base_type_id,
                               vertex ? shader_blob::VS_CONSTANT_BLOCK : shader_blob::PS_CONSTANT_BLOCK);
        spvc_compiler_set_name(comp, list[i].id, vertex ? "qm_vs_c" : "qm_ps_c");
        // With binding and set removed, the generator has no slot number to write, and the block
        // is identified by its name.
        spvc_compiler_unset_decoration(comp, list[i].id, SpvDecorationBinding);
        spvc_compiler_unset_decoration(comp, list[i].id, SpvDecorationDescriptorSet);
    }

    // Samplers: named by register so the two stages of one program never share a name.
    std::vector<shader_blob::Sampler> samplers;
    size_t images = 0, sampler_states = 0;
    resource_list(res, SPVC_RESOURCE_TYPE_SEPARATE_IMAGE, images);
    resource_list(res, SPVC_RESOURCE_TYPE_SEPARATE_SAMPLERS, sampler_states);
    if (images != 0 || sampler_states != 0) {
        error = "texture and sampler-state objects are not supported: use sampler2D, samplerCUBE or sampler3D";
        return false;
    }
    list = resource_list(res, SPVC_RESOURCE_TYPE_SAMPLED_IMAGE, count);
    for (size_t i = 0; i < count; ++i) {
        spvc_type type = spvc_compiler_get_type_handle(comp, list[i].type_id);
        std::string what = std::string("sampler '") + list[i].name + "'";
        // The register becomes both the uniform name and the blob's reg field, so it has to be
        // stated in the source; no register is assigned automatically.
        if (!spvc_compiler_has_decoration(comp, list[i].id, SpvDecorationBinding)) {
            error = what + " needs a register(sN)";
            return false;
        }
        unsigned reg = spvc_compiler_get_decoration(comp, list[i].id, SpvDecorationBinding);
        if (reg > MAX_SAMPLER_REGISTER || spvc_type_get_num_array_dimensions(type) != 0) {
            error = what + ": register out of range or array of samplers";
            return false;
        }
        // Zero-initialised so that the padding and the rest of the name are NUL bytes, as the
        // record format asks.
        shader_blob::Sampler s{};
        s.reg = uint8_t(reg);
        switch (spvc_type_get_image_dimension(type)) {
        case SpvDim2D: s.kind = shader_blob::SAMPLER_2D; break;
        case SpvDimCube: s.kind = shader_blob::SAMPLER_CUBE; break;
        case SpvDim3D: s.kind = shader_blob::SAMPLER_VOLUME; break;
        default: error = what + ": only 2D, cube and volume samplers are supported"; return false;
        }
        for (const shader_blob::Sampler& other : samplers)
            if (other.reg == s.reg) {
                error = what + ": register s" + std::to_string(reg) + " is taken by another sampler";
                return false;
            }
        // For s3 this gives qm_vs_s3 or qm_ps_s3. The longest, qm_ps_s15, needs 10 bytes with its
        // NUL and fits the 28-byte field.
        std::snprintf(s.name, sizeof s.name, "%s_s%u", vertex ? "qm_vs" : "qm_ps", reg);
        spvc_compiler_set_name(comp, list[i].id, s.name);
        // The register was read from this decoration above, so it can only be removed now.
        spvc_compiler_unset_decoration(comp, list[i].id, SpvDecorationBinding);
        spvc_compiler_unset_decoration(comp, list[i].id, SpvDecorationDescriptorSet);
        samplers.push_back(s);
    }
    // Ordering by register makes the table independent of the order in which the samplers were
    // reflected.
    std::sort(samplers.begin(), samplers.end(),
              [](const shader_blob::Sampler& a, const shader_blob::Sampler& b) { return a.reg < b.reg; });

    // Inputs and outputs.
    std::vector<shader_blob::VertexInput> inputs;
    std::vector<Converted> demoted;
    std::ostringstream declarations, prologue, epilogue;
    bool position_written = false;
    std::string color0;

    list = resource_list(res, SPVC_RESOURCE_TYPE_STAGE_INPUT, count);
    // Copied because the reflected list is const and has to be sorted.
    std::vector<spvc_reflected_resource> stage_inputs(list, list + count);
    // The incoming locations fix the order in which vertex inputs are renumbered below. Sorting
    // finishes before the loop overwrites those same decorations.
    std::sort(stage_inputs.begin(), stage_inputs.end(), [comp](const auto& a, const auto& b) {
        return spvc_compiler_get_decoration(comp, a.id, SpvDecorationLocation) <
               spvc_compiler_get_decoration(comp, b.id, SpvDecorationLocation);
    });
    for (const spvc_reflected_resource& r : stage_inputs) {
        // Built-ins have no semantic to convert, and the generator writes them as gl_ variables
        // itself.
        if (spvc_compiler_has_decoration(comp, r.id, SpvDecorationBuiltIn)) continue;
        const char* sem = spvc_compiler_get_decoration_string(comp, r.id, SpvDecorationHlslSemanticGOOGLE);
        std::string usage_name, what = std::string("input '") + r.name + "'";
        uint8_t usage = 0, index = 0;
        if (!sem || !*sem || !parse_semantic(sem, usage_name, usage, index)) {
            error = what + ": unknown semantic '" + (sem ? sem : "") + "'";
            return false;
        }
        // Vertex inputs are held to the same float types as varyings, although they keep their own
        // declarations.
        std::string type = varying_type(comp, r.type_id, error, what);
        if (type.empty()) return false;
        const std::string tag = usage_name + std::to_string(index);
        if (vertex) {
            if (usage == 0xff || inputs.size() == MAX_VERTEX_INPUTS) {
                error = what + ": VPOS is a pixel input, or more than 16 vertex inputs";
                return false;
            }
            // The device picks an attribute by usage and index, so a second input with the same
            // pair would be ambiguous.
            for (const shader_blob::VertexInput& in : inputs)
                if (in.usage == usage && in.usage_index == index) {
                    error = what + ": semantic " + tag + " is used twice";
                    return false;
                }
            // Locations are packed: if the active inputs arrive at 0, 2 and 5, they become 0, 1
            // and 2. The same number goes into the blob record and the GLSL, which must agree.
            const uint8_t location = uint8_t(inputs.size());
            inputs.push_back({usage, index, location, 0});
            spvc_compiler_set_decoration(comp, r.id, SpvDecorationLocation, location);
            spvc_compiler_set_name(comp, r.id, ("qm_in_" + tag).c_str());
            continue;
        }
        if (usage_name == "POSITION") {
            error = what + ": POSITION is not a pixel shader input, VPOS is the pixel position";
            return false;
        }
        spvc_compiler_unset_decoration(comp, r.id, SpvDecorationLocation);
        if (usage == 0xff) {
            // Direct3D 9 pixel centres are integers; targets are stored top row first, so no flip.
            demoted.push_back({"qm_io_VPOS", type});
            // The first pixel has gl_FragCoord.xy = (0.5, 0.5) and so yields (0, 0). For a vec2
            // input the generated line ends in ".xy;", and wider types read 0 and 1 for z and w.
            prologue << "    qm_io_VPOS = " << narrow(type, "vec4(gl_FragCoord.xy - vec2(0.5), 0.0, 1.0)") << ";\n";
        } else {
            demoted.push_back({"qm_io_" + tag, type});
            // Varyings are vec4 in both stages whatever the shader declares, because GLSL needs
            // the types to match across the link. A float2 vertex output read as float4 by the
            // pixel shader arrives as (x, y, 0, 1).
            declarations << "in vec4 qm_v_" << tag << ";\n";
            prologue << "    qm_io_" << tag << " = " << narrow(type, "qm_v_" + tag) << ";\n";
        }
        // The global's name must be the one recorded in demoted, since demote_declaration looks
        // for it in the generated text.
        spvc_compiler_set_name(comp, r.id, demoted.back().name.c_str());
    }

    list = resource_list(res, SPVC_RESOURCE_TYPE_STAGE_OUTPUT, count);
    // No sorting is needed here: vertex outputs link by name and pixel colours take their location
    // from the semantic index.
    for (size_t i = 0; i < count; ++i) {
        const spvc_reflected_resource& r = list[i];
        if (spvc_compiler_has_decoration(comp, r.id, SpvDecorationBuiltIn)) continue;
        const char* sem = spvc_compiler_get_decoration_string(comp, r.id, SpvDecorationHlslSemanticGOOGLE);
        std::string usage_name, what = std::string("output '") + r.name + "'";
        uint8_t usage = 0, index = 0;
        if (!sem || !*sem || !parse_semantic(sem, usage_name, usage, index) || usage == 0xff) {
            error = what + ": unknown semantic '" + (sem ? sem : "") + "'";
            return false;
        }
        std::string type = varying_type(comp, r.type_id, error, what);
        if (type.empty()) return false;
        const std::string tag = usage_name + std::to_string(index);
        const std::string global = "qm_io_" + tag;
        if (vertex) {
            spvc_compiler_unset_decoration(comp, r.id, SpvDecorationLocation);
            demoted.push_back({global, type});
            // Only index 0 is the clip position; POSITION1 goes down the other branch and becomes
            // an ordinary varying.
            if (usage_name == "POSITION" && index == 0) {
                epilogue << "    gl_Position = " << widen(type, global) << ";\n";
                position_written = true;
            } else {
                declarations << "out vec4 qm_v_" << tag << ";\n";
                epilogue << "    qm_v_" << tag << " = " << widen(type, global) << ";\n";
            }
        } else if (usage_name == "COLOR" && index < MAX_COLOR_OUTPUTS) {
            // Colour outputs stay real outputs, with the semantic index as location, so COLOR2
            // goes to draw buffer 2 even if COLOR1 is not written.
            spvc_compiler_set_decoration(comp, r.id, SpvDecorationLocation, index);
            spvc_compiler_set_name(comp, r.id, ("qm_o_" + tag).c_str());
            // Expression for the alpha that is tested. A float4 output gives "qm_o_COLOR0.a"; a
            // float3 gives "vec4(qm_o_COLOR0, 1.0).a", so a colour without alpha counts as opaque.
            // It stays empty when COLOR0 is not written, and the wrapper then leaves the test out.
            if (index == 0) color0 = widen(type, "qm_o_COLOR0") + ".a";
            continue;
        } else if (usage_name == "DEPTH" && index == 0 && type == "float") {
            demoted.push_back({global, type});
            epilogue << "    gl_FragDepth = " << global << ";\n";
        } else {
            error = what + ": a pixel shader writes COLOR0-COLOR3 and DEPTH only";
            return false;
        }
        spvc_compiler_set_name(comp, r.id, global.c_str());
    }
    if (vertex) {
        // Built-in usage has to be gathered before has_active_builtin can answer. The check covers
        // shaders that write the position as a built-in, which the loop above skipped.
        spvc_compiler_update_active_builtins(comp);
        if (!position_written && !spvc_compiler_has_active_builtin(comp, SpvBuiltInPosition, SpvStorageClassOutput)) {
            error = "the vertex shader writes no POSITION";
            return false;
        }
    }

    spvc_compiler_options options = nullptr;
    spvc_compiler_create_compiler_options(comp, &options);
    spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, 330);
    spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
    spvc_compiler_install_compiler_options(comp, options);
    const char* source = nullptr;
    if (spvc_compiler_compile(comp, &source) != SPVC_SUCCESS) {
        error = "GLSL generation failed: " + c.last_error;
        return false;
    }

    // Copied into a string of its own, because the text belongs to the context and is edited from
    // here on.
    std::string glsl = source;
    const char* block = vertex ? shader_blob::VS_CONSTANT_BLOCK : shader_blob::PS_CONSTANT_BLOCK;
    if (!block_members.empty() && !rewrite_constant_block(glsl, block, block_members)) {
        error = "internal error: constant block layout not understood";
        return false;
    }
    for (const Converted& d : demoted)
        if (!demote_declaration(glsl, d.name)) {
            error = "internal error: declaration of " + d.name + " not found";
            return false;
        }
    const std::string entry = "\nvoid main()\n";
    size_t at = glsl.find(entry);
    // Exactly one entry point must be found, and the search has to precede appending the wrapper,
    // which contains the same text.
    if (at == std::string::npos || glsl.find(entry, at + 1) != std::string::npos) {
        error = "internal error: entry point not found";
        return false;
    }
    // As an ordinary function, the original body may return early and still come back to the
    // wrapper, so the epilogue runs on that path too.
    glsl.replace(at, entry.size(), "\nvoid qm_main()\n");

    std::ostringstream wrapper;
    wrapper << "\n" << declarations.str();
    if (vertex) {
        // The fix-up follows the epilogue because that may be what sets gl_Position. With W = 800
        // the x shift is w / 800, half a pixel since the target spans 2w. Depth goes from 0..w to
        // -w..w: z = 0.25 with w = 1 becomes -0.5.
        wrapper << "uniform vec4 " << shader_blob::FIXUP_UNIFORM << ";\n\nvoid main()\n{\n" << prologue.str()
                << "    qm_main();\n" << epilogue.str()
                << "    gl_Position.x += gl_Position.w * qm_fixup.x;\n"
                   "    gl_Position.y = -gl_Position.y + gl_Position.w * qm_fixup.y;\n"
                   "    gl_Position.z = 2.0 * gl_Position.z - gl_Position.w;\n}\n";
    } else {
        wrapper << "uniform vec4 " << shader_blob::ALPHA_TEST_UNIFORM << ";\n\n";
        // Both sides are rounded to whole steps so that equality works: alpha 0.5 gives
        // floor(128.0) = 128, and a reference of 128 / 255 also gives 128, so "equal" passes.
        // Function 1, never, matches no term and returns false; 8 passes without comparing.
        if (!color0.empty())
            // (D3DCMPFUNC, reference / 255): alpha is compared as the 8-bit value the target would store.
            wrapper << "bool qm_alpha_pass(float alpha)\n{\n"
                       "    float a = floor(clamp(alpha, 0.0, 1.0) * 255.0 + 0.5);\n"
                       "    float r = floor(qm_alpha_test.y * 255.0 + 0.5);\n"
                       "    int f = int(qm_alpha_test.x);\n"
                       "    return f == 8 || (f == 2 && a < r) || (f == 3 && a == r) || (f == 4 && a <= r) ||\n"
                       "           (f == 5 && a > r) || (f == 6 && a != r) || (f == 7 && a >= r);\n}\n\n";
        wrapper << "void main()\n{\n" << prologue.str() << "    qm_main();\n" << epilogue.str();
        // A zero function means the test is off, so it is checked first; qm_alpha_pass would
        // return false for 0 and discard every pixel.
        if (!color0.empty())
            wrapper << "    if (qm_alpha_test.x != 0.0 && !qm_alpha_pass(" << color0 << "))\n        discard;\n";
        wrapper << "}\n";
    }
    glsl += wrapper.str();
    // For a pixel shader inputs is still empty here, as shader_blob::parse demands.
    blob = shader_blob::build(stage, glsl, inputs, samplers);
    return true;
}

}  // namespace qm_hlsl
