/*
 * Keeps a table of reference-counted vertex and pixel shader pairs, each identified by file name
 * and define block. create_shader shares a matching record, or else fills a free one from its
 * cache file, or by compiling when the compiler DLL is loaded; a successful compile writes the
 * cache file for next time. While compiling, MyShaderInclude records each file it opens, and these
 * dependencies decide whether a cache file is stale and which shaders reload_shaders rebuilds.
 * load_shader_compiler has to run before the first create_shader if compiling is wanted.
 */
#include "korv/d3d_shaders.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/streams.h"
#include "d3d9.h"
#include "korv/d3d_device.h"
#include "korv/log.h"
#include "korv/messages.h"
#include "shader_blob.h"

// A record counts as free while its vs is null; the name, defines and reference count are not
// consulted for that.
Shader shader_table[MAX_SHADERS];
// Null means no compiler: shaders then come from cache files only, file times are not checked and
// reload_shaders does nothing. The two entry points are set and cleared together with it.
HMODULE shader_compiler;
pD3DCompile d3d_compile;
pD3DDisassemble d3d_disassemble;
// True only while reload_shaders is rebuilding something; compile_hlsl then sends its errors to
// the on-screen message as well as to the log.
bool shader_errors_to_banner;

namespace {

constexpr UINT COMPILE_FLAGS =
    D3DCOMPILE_DEBUG | D3DCOMPILE_OPTIMIZATION_LEVEL3 | D3DCOMPILE_WARNINGS_ARE_ERRORS;  // 0x48001

// Compiled code handed to the device must be complete: the device takes a bare pointer and reads as far
// as the code's own header says.
bool code_is_whole(const void* code, size_t size) {
  shader_blob::View view;
  // The parsed size must equal the buffer's, so code followed by extra bytes is refused too.
  return shader_blob::parse(code, size, view) == shader_blob::ParseError::NONE && view.size == size;
}

bool create_vertex_shader(Shader* s, const void* code, size_t size) {
  return d3d && code_is_whole(code, size) &&
         SUCCEEDED(d3d->CreateVertexShader(static_cast<const DWORD*>(code), &s->vs));
}

bool create_pixel_shader(Shader* s, const void* code, size_t size) {
  return d3d && code_is_whole(code, size) &&
         SUCCEEDED(d3d->CreatePixelShader(static_cast<const DWORD*>(code), &s->ps));
}

// Takes the pointers by reference to null them, so it serves both a record's own pair and the old
// pair set aside during a reload.
void release_shaders(IDirect3DVertexShader9*& vs, IDirect3DPixelShader9*& ps) {
  if (vs) vs->Release();
  if (ps) ps->Release();
  vs = nullptr;
  ps = nullptr;
}

// Finding a slot doesn't reserve it: it becomes taken only when its vertex shader is created.
Shader* alloc_shader() {
  for (Shader& s : shader_table)
    if (!s.vs) return &s;
  fatal_error("reached maximum shader count!");
}

// A name that leads out of cache/ must not name a cache file: it could write or remove any file.
bool stays_in_folder(const char* name) {
  if (name[0] == '/' || name[0] == '\\' || (name[0] && name[1] == ':')) return false;
  for (const char* p = name; *p;) {
    size_t n = strcspn(p, "/\\");
    // Only a component that is exactly two dots is refused: "fx/../a" fails, while "fx/..a" and
    // "fx/a..b" pass.
    if (n == 2 && p[0] == '.' && p[1] == '.') return false;
    p += n;
    if (*p) ++p;
  }
  return true;
}

// Writes the cache file of a compiled record; a failed write removes the partial file.
void write_cache_file(const char* path, const Shader* s, ID3DBlob* vs_code, ID3DBlob* ps_code) {
  try {
    FileOutputStream out(path, "wb");
    if (!out.file) throw OutputStream::Exception("can't open file", -1);
    // Starts at 1 for the empty string that closes the list. With "a.fx" and "b.h" it is 1 + 5 + 4
    // = 10, and the file is the 16-byte header plus 10 plus both code sizes, the sum
    // load_shader_from_cache checks.
    int names_size = 1;
    for (const FileStamp& d : s->deps) names_size += int(strlen(d.path)) + 1;
    out.writeInt(int(SHADER_CACHE_MAGIC));
    out.writeInt(names_size);
    out.writeInt(int(vs_code->GetBufferSize()));
    out.writeInt(int(ps_code->GetBufferSize()));
    for (const FileStamp& d : s->deps) out.write(d.path, int(strlen(d.path)) + 1);
    out.writeByte(0);
    out.write(vs_code->GetBufferPointer(), int(vs_code->GetBufferSize()));
    out.write(ps_code->GetBufferPointer(), int(ps_code->GetBufferSize()));
    out.close();
  } catch (const OutputStream::Exception&) {
    remove(path);
  }
}

// The message text of a compiler blob without its NUL and trailing line ends.
int message_length(ID3DBlob* messages) {
  const char* text = static_cast<const char*>(messages->GetBufferPointer());
  // The length is bounded by the buffer, so text without a NUL is not read past its end.
  size_t n = text ? strnlen(text, messages->GetBufferSize()) : 0;
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) --n;
  return int(n);
}

}  // namespace

// A define block is a run of NUL-terminated strings, name then value, closed by an empty string.
// The length counts that last NUL: "FOG", "1" and the end make 4 + 2 + 1 = 7. Null counts as an
// empty block, length 1.
size_t define_block_length(const char* defines) {
  if (!defines) return 1;
  const char* p = defines;
  while (*p) p += strlen(p) + 1;
  return size_t(p - defines) + 1;
}

// The entries point into the define block, which must therefore outlive the returned list. PSH or
// VSH is added so that one source file can tell which stage it is compiled for.
std::vector<D3D_SHADER_MACRO> build_macro_list(const char* defines, const char* entry) {
  std::vector<D3D_SHADER_MACRO> macros;
  for (const char* p = defines; p && *p;) {
    const char* name = p;
    const char* value = name + strlen(name) + 1;
    // An empty value looks the same as the end of the block, so the list stops here and the name
    // without a value is dropped.
    if (!*value) break;
    macros.push_back({name, value});
    p = value + strlen(value) + 1;
  }
  macros.push_back({strcmp(entry, "psh") == 0 ? "PSH" : "VSH", " 1"});
  macros.push_back({nullptr, nullptr});
  return macros;
}

const char* find_instruction_slot_line(const char* listing, size_t size, int* length) {
  const char* end = listing + size;
  for (const char* line = listing; line < end;) {
    const char* stop = line;
    while (stop < end && *stop && *stop != '\n' && *stop != '\r') ++stop;
    const size_t n = size_t(stop - line);
    // 19 is the two slashes plus the 17 characters of the key, the shortest line that could match.
    if (n >= 19 && line[0] == '/' && line[1] == '/') {
      static const char key[] = " instruction slot";
      for (const char* p = line + 2; p + (sizeof key - 1) <= stop; ++p)
        if (memcmp(p, key, sizeof key - 1) == 0) {
          *length = int(n - 2);
          // Points into the listing and has no NUL of its own: print it with the length, before
          // the listing is released. The slashes are left off, so "// about 12 instruction slots
          // used" gives " about 12 instruction slots used".
          return line + 2;
        }
    }
    if (stop >= end || !*stop) break;
    line = stop + ((stop[0] == '\r' && stop + 1 < end && stop[1] == '\n') ? 2 : 1);
  }
  *length = 0;
  return nullptr;
}

// Serves the main source as well as its includes. The including file is ignored: a name is
// resolved the same way wherever it appears.
HRESULT MyShaderInclude::Open(D3D_INCLUDE_TYPE, LPCSTR name, LPCVOID, LPCVOID* data, UINT* size) {
  ASSERT(data);
  ASSERT(size);
  *data = nullptr;
  *size = 0;
  char path[260];
  resolve_path(path, name);
  FILE* f = fopen(path, "rb");
  if (!f) return D3DERR_INVALIDCALL;
  long length = -1;
  if (fseek(f, 0, SEEK_END) == 0) length = ftell(f);
  if (length < 0 || length > 0x7fffffff || fseek(f, 0, SEEK_SET) != 0) {
    fclose(f);
    return D3DERR_INVALIDCALL;
  }
  void* bytes = malloc(size_t(length) + 1);  // never a zero-byte request
  if (!bytes) {
    fclose(f);
    return E_OUTOFMEMORY;
  }
  const bool whole = fread(bytes, 1, size_t(length), f) == size_t(length);
  fclose(f);
  if (!whole) {
    free(bytes);
    return D3DERR_INVALIDCALL;
  }
  *data = bytes;
  *size = UINT(length);
  // Recorded only after a complete read, and under the unresolved name, which is also what goes
  // into the cache file.
  if (shader) add_shader_dep(shader, name);
  return S_OK;
}

HRESULT MyShaderInclude::Close(LPCVOID data) {
  free(const_cast<void*>(data));
  return S_OK;
}

void load_shader_compiler() {
  // Loading again replaces the earlier handle rather than leaking it.
  if (shader_compiler) FreeLibrary(shader_compiler);
  shader_compiler = LoadLibraryA("d3dcompiler_43.dll");
  if (shader_compiler) {
    // FARPROC stands for any function type; the entry points have their own.
    d3d_compile = reinterpret_cast<pD3DCompile>(
        reinterpret_cast<void*>(GetProcAddress(shader_compiler, "D3DCompile")));
    d3d_disassemble = reinterpret_cast<pD3DDisassemble>(
        reinterpret_cast<void*>(GetProcAddress(shader_compiler, "D3DDisassemble")));
    // Half a compiler counts as none, so code that has checked shader_compiler may call both entry
    // points.
    if (!d3d_compile || !d3d_disassemble) {
      FreeLibrary(shader_compiler);
      shader_compiler = nullptr;
      d3d_compile = nullptr;
      d3d_disassemble = nullptr;
    }
  }
  log_line(shader_compiler ? "shader compiler available" : "no shader compiler");
}

// Lengths are compared first, which keeps memcmp inside both blocks. The order of the defines
// matters: the same pairs in another order make a different shader.
Shader* find_shader(const char* file, const char* defines) {
  const size_t length = define_block_length(defines);
  static const char empty_block = 0;
  const char* block = defines ? defines : &empty_block;
  for (Shader& s : shader_table)
    if (s.vs && strcmp(s.name, file) == 0 && define_block_length(s.defines) == length &&
        memcmp(s.defines, block, length) == 0)
      return &s;
  return nullptr;
}

Shader* create_shader(const char* file, const char* defines) {
  if (Shader* s = find_shader(file, defines)) {
    ++s->refcount;
    return s;
  }
  Shader* s = alloc_shader();
  // Name and defines go in before loading, because the cache path, the macros and the main source
  // are all taken from the record.
  s->name.assign(file);
  constexpr size_t BS = SHADER_DEFINES_SIZE;
  const size_t l = define_block_length(defines);
  ASSERT(l<BS);
  if (defines)
    memcpy(s->defines, defines, l);
  else
    s->defines[0] = 0;
  // The cache is tried first, and a stale or damaged file falls through to the compiler if there
  // is one. Without a compiler, a missing cache file is fatal.
  if (!load_shader_from_cache(s) && !(shader_compiler && compile_shader(s))) {
    clear_shader(s);
    fatal_error("can't create shader from %s'%s'", shader_compiler ? "" : "cache for ", file);
  }
  // Every successful call adds one reference, for new and shared records alike, and each needs its
  // own release_shader.
  ++s->refcount;
  return s;
}

// Name and defines stay behind, but with vs null find_shader skips the record and alloc_shader can
// hand it out again.
void clear_shader(Shader* s) {
  s->deps.free();
  release_shaders(s->vs, s->ps);
  s->refcount = 0;
}

void release_shader(Shader* s) {
  if (!s) return;
  ASSERT(s->refcount>0);
  if (--s->refcount == 0) clear_shader(s);
}

void set_shader(Shader* s) {
  d3d->SetVertexShader(s ? s->vs : nullptr);
  d3d->SetPixelShader(s ? s->ps : nullptr);
}

// The count is in registers of four floats: a 4x4 matrix is count 4 and reads 16 floats.
void set_vs_consts(int reg, const float* data, int count) { d3d->SetVertexShaderConstantF(UINT(reg), data, UINT(count)); }

void set_ps_consts(int reg, const float* data, int count) { d3d->SetPixelShaderConstantF(UINT(reg), data, UINT(count)); }

// Ignores reference counts, so handles still held elsewhere are invalid afterwards.
void free_all_shaders() {
  for (Shader& s : shader_table) clear_shader(&s);
  if (shader_compiler) FreeLibrary(shader_compiler);
  shader_compiler = nullptr;
  d3d_compile = nullptr;
  d3d_disassemble = nullptr;
}

namespace {

// Appends the file with its current time (0 without a compiler); the caller has made sure it is not listed.
void push_shader_dep(Shader* s, const char* path) {
  constexpr size_t BS = sizeof(FileStamp::path);
  const size_t l = strlen(path);
  ASSERT(l<BS);
  FileStamp& stamp = s->deps.push();
  memcpy(stamp.path, path, l + 1);
  char resolved[260];
  stamp.mtime = shader_compiler ? get_file_time(resolve_path(resolved, path)) : 0;
}

}  // namespace

void add_shader_dep(Shader* s, const char* path) {
  // Both stages read the same files: each is listed once, in the order first opened.
  for (const FileStamp& d : s->deps)
    if (strcmp(d.path, path) == 0) return;
  push_shader_dep(s, path);
}

bool shader_deps_changed(Shader* s) {
  if (!shader_compiler) return false;
  // Happens after a reload that could not even read the main source: the shader is then tried
  // again on each call until the file is back.
  if (s->deps.empty()) return true;
  for (const FileStamp& d : s->deps) {
    char resolved[260];
    // Any difference counts, not only a later time, so putting an older copy of a file back also
    // triggers a reload.
    if (get_file_time(resolve_path(resolved, d.path)) != d.mtime) return true;
  }
  return false;
}

// Returns code the caller must release, or null after logging the reason. The caller has to make
// sure the compiler is loaded. With a null record there are no defines and no dependencies are
// recorded.
ID3DBlob* compile_hlsl(const char* profile, const char* file, const char* entry, Shader* s) {
  std::vector<D3D_SHADER_MACRO> macros = build_macro_list(s ? s->defines : nullptr, entry);
  MyShaderInclude include(s);
  LPCVOID source = nullptr;
  UINT source_size = 0;
  // The main source goes through the include handler so that it becomes the first dependency of
  // the record.
  if (include.Open(D3D_INCLUDE_LOCAL, file, nullptr, &source, &source_size) != S_OK) {
    // Compiling no text at all would blame a missing entry point instead of the file.
    char resolved[260], text[600];
    resolve_path(resolved, file);
    snprintf(text, sizeof text, "HLSL '%s', func '%s': source file '%s' %s", file, entry, resolved,
             get_file_time(resolved) ? "can't be read" : "is missing");
    log_line("%s", text);
    if (shader_errors_to_banner) append_error_message(text, -1);
    log_line("FAILED to compile HLSL shader '%s', func '%s'", file, entry);
    return nullptr;
  }
  ID3DBlob* code = nullptr;
  ID3DBlob* messages = nullptr;
  HRESULT hr = d3d_compile(source, source_size, file, macros.data(), &include, entry, profile, COMPILE_FLAGS, 0,
                           &code, &messages);
  include.Close(source);

  if (messages) {
    const int length = message_length(messages);
    if (length > 0) {
      const char* text = static_cast<const char*>(messages->GetBufferPointer());
      log_line("HLSL '%s', func '%s':", file, entry);
      log_line("%.*s", length, text);
      if (shader_errors_to_banner) {
        char header[600];
        snprintf(header, sizeof header, "HLSL '%s', func '%s':", file, entry);
        append_error_message(header, -1);
        append_error_message(text, length);
      }
    }
    messages->Release();
  }
  if (code) {
    ID3DBlob* listing = nullptr;
    // The disassembly serves only to log the instruction count; if it fails, the compiled code is
    // still returned.
    if (SUCCEEDED(d3d_disassemble(code->GetBufferPointer(), code->GetBufferSize(), 0, nullptr, &listing)) &&
        listing) {
      int length = 0;
      const char* line = find_instruction_slot_line(static_cast<const char*>(listing->GetBufferPointer()),
                                                    listing->GetBufferSize(), &length);
      if (line) log_line("%s (%s): %.*s", file, entry, length, line);
      listing->Release();
    }
  }
  if (FAILED(hr) || !code) {
    log_line("FAILED to compile HLSL shader '%s', func '%s'", file, entry);
    if (code) code->Release();
    return nullptr;
  }
  return code;
}

char* cache_file_name(char out[260], const char* name, const char* defines) {
  // Every string of the block, names and values alike: '@', then the string with anything but ASCII
  // letters and digits as '_'. Its length never exceeds the block's.
  char suffix[SHADER_DEFINES_SIZE + 1];
  size_t n = 0;
  bool fits = true;
  auto put = [&](char ch) {
    // Leaves one byte for the closing NUL.
    if (n + 1 < sizeof suffix)
      suffix[n++] = ch;
    else
      fits = false;
  };
  for (const char* p = defines; p && *p; p += strlen(p) + 1) {
    put('@');
    for (const char* c = p; *c; ++c) {
      const bool alnum = (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9');
      put(alnum ? *c : '_');
    }
  }
  suffix[n] = 0;
  // A shortened name could be another shader's cache file: a name that does not fit gets none.
  char relative[260];
  const int length = snprintf(relative, sizeof relative, "cache/%s%s.cache", name, suffix);
  out[0] = 0;
  // snprintf returns the length the full text would have had, so 260 or more means it was cut.
  if (!fits || length < 0 || length >= int(sizeof relative)) {
    log_line("shader '%s': cache file name too long, no cache file used", name);
  } else if (!stays_in_folder(name)) {
    log_line("shader '%s': name leads out of the cache folder, no cache file used", name);
  } else if (!resolve_path(out, relative)[0]) {
    log_line("shader '%s': cache file path too long, no cache file used", name);
  }
  return out;
}

bool load_shader_from_cache(Shader* s) {
  ASSERT(s);
  char path[260];
  cache_file_name(path, s->name, s->defines);
  s->deps.clear();
  if (!path[0]) return false;
  std::vector<char> names;
  std::vector<uint8_t> vs_code, ps_code;
  try {
    FileInputStream in(path, "rb");
    if (!in.file) return false;  // no cache file: nothing to report
    const int64_t file_size = in.bytesLeft();
    // 16 bytes are the four integers of the header: magic, names size, vertex code size and pixel
    // code size.
    if (file_size < 16) {
      log_line("shader cache '%s' is damaged: %d bytes, shorter than its header", path, int(file_size));
      return false;
    }
    // A different magic is treated like a missing file, without a message.
    if (unsigned(in.readInt()) != SHADER_CACHE_MAGIC) return false;
    // Read as unsigned and summed in 64 bits, so a negative or huge size can't wrap round to a
    // matching total. The names size must not be 0, because the check of the last name byte needs
    // one.
    const uint32_t names_size = uint32_t(in.readInt());
    const uint32_t vs_size = uint32_t(in.readInt());
    const uint32_t ps_size = uint32_t(in.readInt());
    // Sizes come from the file: they must add up to its length before anything is allocated.
    if (uint64_t(16) + names_size + vs_size + ps_size != uint64_t(file_size) || names_size == 0) {
      log_line("shader cache '%s' is damaged: its sizes do not match its length", path);
      return false;
    }
    names.resize(names_size);
    vs_code.resize(vs_size);
    ps_code.resize(ps_size);
    in.read(names.data(), int(names_size));
    in.read(vs_code.data(), int(vs_size));
    in.read(ps_code.data(), int(ps_size));
  } catch (const InputStream::Exception& e) {
    log_line("shader cache '%s' could not be read: %s", path, e.message);
    return false;
  }
  // With a zero as the last byte, the strlen calls below stay inside the buffer.
  if (names.back() != 0) {
    log_line("shader cache '%s' is damaged: its names are not terminated", path);
    return false;
  }
  // The names come from the file: their number is bounded, and a name listed twice is found through a set,
  // so that no file makes the load slow.
  std::unordered_set<std::string_view> listed;
  int count = 0;
  for (size_t at = 0; at < names.size() && names[at]; ++count) {
    if (count == MAX_SHADER_DEPS) {
      log_line("shader cache '%s' is damaged: it lists more than %d file names", path, MAX_SHADER_DEPS);
      s->deps.clear();
      return false;
    }
    const size_t l = strlen(&names[at]);
    // push_shader_dep asserts the same limit; testing it here turns a bad file into a failed load
    // instead.
    if (l >= sizeof(FileStamp::path)) {
      log_line("shader cache '%s' is damaged: a file name is too long", path);
      s->deps.clear();
      return false;
    }
    // The set's keys point into names, which must not be resized while the set is in use.
    if (listed.insert(std::string_view(&names[at], l)).second) push_shader_dep(s, &names[at]);
    at += l + 1;
  }

  // A source file newer than the cache makes the load fail quietly so that the caller compiles; an
  // equal time still counts as current. Without a compiler the cache is taken whatever its age.
  if (shader_compiler) {
    const int64_t cache_time = get_file_time(path);
    for (const FileStamp& d : s->deps)
      if (d.mtime > cache_time) return false;
  }
  if (!create_vertex_shader(s, vs_code.data(), vs_code.size())) return false;
  if (!create_pixel_shader(s, ps_code.data(), ps_code.size())) {
    // A record left with only its vertex shader would look like a loaded one.
    release_shaders(s->vs, s->ps);
    return false;
  }
  log_line("loaded shader '%s' from cache", s->name.c_str());
  return true;
}

// On failure the vertex shader may already be in the record. Both callers release it:
// create_shader through clear_shader, reload_shaders before it restores the old pair.
bool compile_shader(Shader* s) {
  ASSERT(s);
  s->deps.clear();
  ID3DBlob* vs_code = compile_hlsl("vs_3_0", s->name, "vsh", s);
  if (!vs_code) return false;
  if (!create_vertex_shader(s, vs_code->GetBufferPointer(), vs_code->GetBufferSize())) {
    log_line("can't create vertex shader from '%s'", s->name.c_str());
    vs_code->Release();
    return false;
  }
  ID3DBlob* ps_code = compile_hlsl("ps_3_0", s->name, "psh", s);
  if (!ps_code) {
    vs_code->Release();
    return false;
  }
  if (!create_pixel_shader(s, ps_code->GetBufferPointer(), ps_code->GetBufferSize())) {
    log_line("can't create pixel shader from '%s'", s->name.c_str());
    vs_code->Release();
    ps_code->Release();
    return false;
  }
  char path[260];
  // Written only after the device has accepted both stages, so rejected code does not reach the
  // cache. A failed write does not fail the compile.
  if (cache_file_name(path, s->name, s->defines)[0]) write_cache_file(path, s, vs_code, ps_code);
  vs_code->Release();
  ps_code->Release();
  return true;
}

void reload_shaders(bool force) {
  if (!shader_compiler) return;
  bool first = true;
  for (Shader& s : shader_table) {
    if (!s.vs || !(force || shader_deps_changed(&s))) continue;
    // The old message is cleared only when something is really rebuilt, so earlier errors stay
    // visible through calls that find no change.
    if (first) {
      shader_errors_to_banner = true;
      set_error_message(nullptr);
      first = false;
    }
    IDirect3DVertexShader9* old_vs = s.vs;
    IDirect3DPixelShader9* old_ps = s.ps;
    // The old pair is set aside so that creating the new shaders can't overwrite it, and a failed
    // compile can put it back with the shader still usable.
    s.vs = nullptr;
    s.ps = nullptr;
    if (compile_shader(&s)) {
      log_line("reloaded shader '%s'", s.name.c_str());
      release_shaders(old_vs, old_ps);
    } else {
      char line[300];
      snprintf(line, sizeof line, "FAILED to reload shader '%s'", s.name.c_str());
      append_error_message(line, -1);
      // Frees a vertex shader made before the pixel stage failed. The dependencies keep the times
      // from this attempt, so a source that didn't compile is tried again only after one of its
      // files changes or a reload is forced.
      release_shaders(s.vs, s.ps);
      s.vs = old_vs;
      s.ps = old_ps;
    }
  }
  shader_errors_to_banner = false;
}
