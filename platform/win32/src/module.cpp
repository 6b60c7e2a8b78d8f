// LoadLibraryA / GetProcAddress / FreeLibrary over dlopen and an in-process module table.
#include <dlfcn.h>
#include <cctype>
#include <algorithm>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <vector>

#include "internal.h"
#include "win32_hooks.h"

// Loads libraries under their Windows names and counts references to them. LoadLibraryA works in a
// fixed order: a withheld name fails, a loaded module gains a reference, a registered resolver
// makes an in-process module, and only then is a shared object sought on disk. A module therefore
// has either a resolver or a dlopen handle, and GetProcAddress chooses its source by that. Names
// are compared without directory or case. The loaded list owns the modules, and FreeLibrary
// deletes one when its last reference goes.
struct HINSTANCE__ {
  std::string name;  // as LoadLibraryA was given it, without directory
  void* handle = nullptr;
  Win32ModuleResolver resolver = nullptr;
  int refs = 0;
};

namespace {

struct Registered {
  std::string name;
  Win32ModuleResolver resolver;
};

// At most one entry per name and no null resolver, since win32_register_module erases before it
// adds.
std::vector<Registered> registered;
std::vector<std::string> withheld;
std::vector<HMODULE> loaded;

bool same(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

std::string base_name(const char* name) {
  std::string s = name;
  size_t cut = s.find_last_of("/\\");
  return cut == std::string::npos ? s : s.substr(cut + 1);
}

std::string program_dir() {
  char buf[4096];
  // readlink adds no terminator, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  std::string path(buf, (size_t)n);
  size_t cut = path.rfind('/');
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// "d3dcompiler_43.dll" -> "libd3dcompiler_43.so".
std::string shared_object_name(const std::string& dll) {
  std::string stem = dll;
  // The extension goes whatever its case; a name that is nothing but .dll keeps it.
  if (stem.size() > 4 && same(stem.substr(stem.size() - 4), ".dll")) stem.resize(stem.size() - 4);
  return "lib" + stem + ".so";
}

// The library's own entry, when it exports one (the in-process modules of tests have none).
BOOL call_dll_main(HMODULE m, DWORD reason) {
  auto entry = m->handle ? (DLLMAIN_PROC)dlsym(m->handle, "DllMain") : nullptr;
  // A module without an entry point counts as started successfully.
  return entry ? entry(m, reason, nullptr) : TRUE;
}

HMODULE find_loaded(const std::string& name) {
  for (HMODULE m : loaded) {
    if (same(m->name, name)) return m;
  }
  return nullptr;
}

}  // namespace

// Affects later loads only: a module already loaded keeps the resolver it was created with.
void win32_register_module(const char* name, Win32ModuleResolver resolver) {
  std::string n = base_name(name);
  registered.erase(std::remove_if(registered.begin(), registered.end(),
                                  [&](const Registered& r) { return same(r.name, n); }),
                   registered.end());
  if (resolver) registered.push_back({n, resolver});
}

void win32_withhold_module(const char* name, bool hold) {
  std::string n = base_name(name);
  withheld.erase(std::remove_if(withheld.begin(), withheld.end(), [&](const std::string& w) { return same(w, n); }),
                 withheld.end());
  if (hold) withheld.push_back(n);
}

int win32_module_refs(const char* name) {
  HMODULE m = find_loaded(base_name(name));
  return m ? m->refs : 0;
}

HMODULE LoadLibraryA(LPCSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string n = base_name(name);
  // Checked before the loaded modules, so a withheld name fails even while earlier references to
  // it are held.
  for (const std::string& w : withheld) {
    if (same(w, n)) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
  }
  if (HMODULE m = find_loaded(n)) {
    // DllMain does not run again for a further reference.
    ++m->refs;
    return m;
  }
  Win32ModuleResolver resolver = nullptr;
  for (const Registered& r : registered) {
    if (same(r.name, n)) resolver = r.resolver;
  }
  void* handle = nullptr;
  if (!resolver) {
    // Windows names ignore case; the libraries here are named in lower case.
    std::string file = shared_object_name(n), lower = file;
    for (char& c : lower) c = (char)tolower((unsigned char)c);
    // The program's own directory is tried before QM_RUN_DIR.
    std::vector<std::string> dirs = {program_dir()};
    if (const char* runDir = getenv("QM_RUN_DIR")) dirs.push_back(std::string(runDir) + "/");
    for (const std::string& dir : dirs) {
      if (dir.empty()) continue;
      std::string path = dir + file;
      // The spelling as given comes first, the lower-case one second.
      if (access(path.c_str(), F_OK) != 0) path = dir + lower;
      if (access(path.c_str(), F_OK) != 0) continue;
      // RTLD_NOW makes a missing function show up here and not at some later call.
      handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle) break;
      win32_report("%s could not be loaded: %s", path.c_str(), dlerror());
    }
    if (!handle) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
  }
  HMODULE m = new HINSTANCE__;
  m->name = n;
  m->handle = handle;
  m->resolver = resolver;
  m->refs = 1;
  // Only a library from disk can fail here, so handle is not null below. The module joins the
  // loaded list only after this succeeds.
  if (!call_dll_main(m, DLL_PROCESS_ATTACH)) {
    dlclose(handle);
    delete m;
    SetLastError(ERROR_DLL_INIT_FAILED);
    return nullptr;
  }
  loaded.push_back(m);
  return m;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  // The pointer is looked up before it is used, so an unknown handle gives an error instead of
  // being dereferenced.
  auto it = std::find(loaded.begin(), loaded.end(), module);
  if (it == loaded.end() || !name) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  void* fn = module->resolver ? module->resolver(name) : dlsym(module->handle, name);
  if (!fn) SetLastError(ERROR_PROC_NOT_FOUND);
  return (FARPROC)fn;
}

BOOL FreeLibrary(HMODULE module) {
  auto it = std::find(loaded.begin(), loaded.end(), module);
  if (it == loaded.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (--module->refs > 0) return TRUE;
  // DllMain is code inside the library, so it has to run before dlclose may unmap it.
  call_dll_main(module, DLL_PROCESS_DETACH);
  if (module->handle) dlclose(module->handle);
  loaded.erase(it);
  delete module;
  return TRUE;
}
