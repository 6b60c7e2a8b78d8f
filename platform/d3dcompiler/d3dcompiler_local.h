// Internals shared by the compiler library's sources; only platform/d3dcompiler/*.cpp include this.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "d3dcompiler.h"
#include "shader_blob.h"

namespace qm_hlsl {

// A new blob holding a copy of the bytes, with one reference.
ID3DBlob* make_blob(const void* data, size_t size);
inline ID3DBlob* make_blob(const std::string& text) { return make_blob(text.c_str(), text.size() + 1); }

// What one compile gives back: the shader blob (empty when the compile failed) and the message text.
struct CompileOutput {
    bool ok = false;
    std::vector<uint8_t> code;
    std::string messages;
};

// Runs `compile` in a child process, so that a crash of the front end leaves the caller unharmed: the child
// reaches `include` (null: no handler) through the caller's process, where alone it is called. A child that
// ends without a result gives a failed compile with `crash_message` as its text.
CompileOutput run_isolated(const std::function<CompileOutput(ID3DInclude*)>& compile, ID3DInclude* include,
                           const std::string& crash_message);

// SPIR-V of one entry point, as the HLSL front end produced it, turned into the shader blob. Returns false
// with a message (no file or line: these are interface errors of the whole shader) when the shader uses
// something the device cannot provide.
bool translate_spirv(const std::vector<uint32_t>& spirv, shader_blob::Stage stage, std::vector<uint8_t>& blob,
                     std::string& error);

// The D3DDECLUSAGE value and index of a semantic such as "TEXCOORD3" or "COLOR"; false when unknown.
bool parse_semantic(const std::string& semantic, std::string& usage_name, uint8_t& usage, uint8_t& index);

// The semantic name of a D3DDECLUSAGE value ("?" when out of range).
const char* usage_name(unsigned usage);

// Reformats the front end's messages ("ERROR: file:line: text") as "file(line): error: text"; sets
// has_errors / has_warnings for what it saw.
std::string format_messages(const std::string& log, bool& has_errors, bool& has_warnings);

// "approximately N instruction slots used": N is the number of statements in the GLSL functions.
unsigned count_instruction_slots(const char* glsl);

}  // namespace qm_hlsl
