#pragma once
// The shader table: every vertex/pixel shader pair of the game, asked for by .sh file name and define block,
// shared and reference-counted, made from its cache file in cache/ when that is fresh, otherwise compiled
// with d3dcompiler_43.dll (loaded at run time; may be missing). Compiling records every file read, so the
// cache files list their sources and the hot reload recompiles shaders whose sources changed.
#include <cstddef>
#include <vector>

#include "cont/qz_dynArray.h"
#include "win32.h"
#include "d3dcompiler.h"
#include "korv/paths.h"
#include "misc/qz_utils.h"

class IDirect3DVertexShader9;
class IDirect3DPixelShader9;

constexpr int MAX_SHADERS = 64;
constexpr int SHADER_DEFINES_SIZE = 512;
constexpr unsigned SHADER_CACHE_MAGIC = 0x20100715;
// Files a cache file may list for one shader (the main file and its includes); the game's shaders read a few.
constexpr int MAX_SHADER_DEPS = 256;

// A define block: NUL-terminated strings, alternately a name and its value, ended by an empty string
// ("QUALITY\0 1\0" as a literal, whose own NUL ends it). Null means the empty block.
struct Shader {
  IDirect3DVertexShader9* vs;  // null = record free
  IDirect3DPixelShader9* ps;
  StaticString<260> name;                // the .sh file name as requested
  char defines[SHADER_DEFINES_SIZE];     // the define block as requested, up to its final empty string
  DynArray<FileStamp> deps;              // main file first, then every include in the order opened
  int refcount;
};

extern Shader shader_table[MAX_SHADERS];

// The compiler library and its entry points; all null when no compiler is available.
extern HMODULE shader_compiler;
extern pD3DCompile d3d_compile;
extern pD3DDisassemble d3d_disassemble;

// While set, compile errors also go to the on-screen error message (only the hot reload sets it).
extern bool shader_errors_to_banner;

// Loads "d3dcompiler_43.dll" and both entry points, or none of them; logs which.
void load_shader_compiler();

// The shared shader for the file and define block, with one more reference. Fatal when neither the cache
// nor the compiler can make it, and when the table is full.
Shader* create_shader(const char* file, const char* defines);
// Drops one reference (null is ignored); the last one frees the record.
void release_shader(Shader* s);
// Makes the pair current; null unbinds both stages.
void set_shader(Shader* s);
void set_vs_consts(int reg, const float* data, int count);
void set_ps_consts(int reg, const float* data, int count);
// Clears every record whatever its references, then unloads the compiler.
void free_all_shaders();

Shader* find_shader(const char* file, const char* defines);
void clear_shader(Shader* s);
// Compiled code of one entry point of the file, or null (logged). The record, when given, collects the
// files read as its dependencies.
ID3DBlob* compile_hlsl(const char* profile, const char* file, const char* entry, Shader* s);
void add_shader_dep(Shader* s, const char* path);
bool shader_deps_changed(Shader* s);

// Both stages compiled into the record and its cache file written.
bool compile_shader(Shader* s);
bool load_shader_from_cache(Shader* s);
// "cache/<name><suffix>.cache" resolved against the program directory; the empty string (no cache file)
// when the name would not fit in 260 characters or would lead out of cache/ ("..", an absolute path).
char* cache_file_name(char out[260], const char* name, const char* defines);
// Recompiles in place every shader whose sources changed (all when forced); errors go to the banner.
void reload_shaders(bool force);

// Helpers with no state, shared with the tests.
// Bytes of the block up to and including its final empty string (1 for null).
size_t define_block_length(const char* defines);
// The compiler's macro list: the block's (name, value) pairs up to its end or the first empty value, then
// "PSH" for the entry "psh" and "VSH" otherwise with the value " 1", then the null pair.
std::vector<D3D_SHADER_MACRO> build_macro_list(const char* defines, const char* entry);
// The first line of a listing that starts with "//", is at least 19 characters long and holds
// " instruction slot" after the "//"; returns the text after "//" and its length, or null.
const char* find_instruction_slot_line(const char* listing, size_t size, int* length);

// The include handler given to the compiler: files are read whole, resolved against the program directory.
class MyShaderInclude : public ID3DInclude {
 public:
  explicit MyShaderInclude(Shader* s) : shader(s) {}
  HRESULT Open(D3D_INCLUDE_TYPE type, LPCSTR name, LPCVOID parent, LPCVOID* data, UINT* size) override;
  HRESULT Close(LPCVOID data) override;

  Shader* shader;  // collects the dependencies; may be null
};
