// D3DDisassemble: the blob's header and tables as "//" comment lines, then its GLSL text.
#include <cstdio>
#include <cstring>
#include <string>

#include "d3dcompiler_local.h"

namespace {

// Indexed by the sampler's kind, so the order has to follow the values of that field.
const char* const SAMPLER_KINDS[] = {"2d", "cube", "volume"};

// Tells a function's header from other lines that come before a "{". The parenthesis alone is not
// enough: "layout(std140) uniform Block" has one too.
bool starts_block_of_code(const std::string& header) {
    return header.find('(') != std::string::npos && header.find("struct") == std::string::npos &&
           header.find("uniform") == std::string::npos;
}

}  // namespace

namespace qm_hlsl {

// Counts semicolons inside function bodies, line by line. Braces are recognised only at the start
// of their own line, so the count relies on GLSL laid out that way. "void main()", "{", "a = b;",
// "c = d;", "}" on separate lines gives 2.
unsigned count_instruction_slots(const char* glsl) {
    unsigned slots = 0;
    int depth = 0;
    bool in_function = false;
    std::string line, previous;
    for (const char* p = glsl;; ++p) {
        if (*p && *p != '\n') {
            line += *p;
            continue;
        }
        size_t first = line.find_first_not_of(" \t");
        std::string trimmed = first == std::string::npos ? std::string() : line.substr(first);
        if (trimmed == "{") {
            // Decided only at the outermost brace; nested blocks keep the answer of the function
            // around them.
            if (depth == 0) in_function = starts_block_of_code(previous);
            ++depth;
        } else if (trimmed == "}" || trimmed == "};" || trimmed.rfind("} ", 0) == 0) {
            // Also reached by "} name;", which closes a block with an instance name; that
            // semicolon is not counted.
            if (depth > 0) --depth;
        } else if (in_function && depth > 0) {
            for (char ch : trimmed) slots += ch == ';';
        }
        if (!trimmed.empty()) previous = trimmed;
        line.clear();
        // The terminating zero ends a line as well, so a last line without a newline is counted
        // before the loop stops.
        if (!*p) break;
    }
    return slots;
}

}  // namespace qm_hlsl

extern "C" HRESULT D3DDisassemble(LPCVOID src, SIZE_T src_size, UINT /*flags*/, LPCSTR comments,
                                  ID3DBlob** disassembly) {
    if (!disassembly) return E_INVALIDARG;
    *disassembly = nullptr;
    shader_blob::View view;
    // A null or unparsable blob gives E_FAIL, with *disassembly already set to null.
    if (!src || shader_blob::parse(src, src_size, view) != shader_blob::ParseError::NONE) return E_FAIL;
    const bool vertex = view.stage == shader_blob::STAGE_VERTEX;
    std::string out;
    char line[160];
    if (comments && *comments) out += std::string("// ") + comments + "\n";
    std::snprintf(line, sizeof line, "// %s shader, blob version %u, %u bytes\n", vertex ? "vs_3_0" : "ps_3_0",
                  shader_blob::VERSION, view.size);
    out += line;
    if (view.input_count) out += "//\n// vertex inputs:\n";
    for (uint32_t i = 0; i < view.input_count; ++i) {
        const shader_blob::VertexInput& in = view.inputs[i];
        std::snprintf(line, sizeof line, "//   %s%u -> location %u\n",
                      qm_hlsl::usage_name(in.usage), in.usage_index, in.location);
        out += line;
    }
    if (view.sampler_count) out += "//\n// samplers:\n";
    for (uint32_t i = 0; i < view.sampler_count; ++i) {
        const shader_blob::Sampler& s = view.samplers[i];
        std::snprintf(line, sizeof line, "//   s%u %s %s\n", s.reg, SAMPLER_KINDS[s.kind], s.name);
        out += line;
    }
    const char* block = vertex ? shader_blob::VS_CONSTANT_BLOCK : shader_blob::PS_CONSTANT_BLOCK;
    // The constant block is listed only when its name occurs in the GLSL text.
    if (std::strstr(view.glsl, block)) out += std::string("//\n// constants: uniform block ") + block + "\n";
    std::snprintf(line, sizeof line, "//\n// approximately %u instruction slots used\n//\n",
                  qm_hlsl::count_instruction_slots(view.glsl));
    out += line;
    out.append(view.glsl, view.glsl_length);
    *disassembly = qm_hlsl::make_blob(out);
    // The string overload of make_blob includes the terminating zero, so the buffer is one byte
    // longer than the text.
    return S_OK;
}
