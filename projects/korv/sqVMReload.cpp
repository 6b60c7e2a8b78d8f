#include "korv/sqVMReload.h"
#include <strings.h>
#include "korv/log.h"
#include "korv/sqbind.h"
#include "sqstdmath.h"
#include "sqstdstring.h"

SqReloadableVM::SqReloadableVM(HSQUIRRELVM v) : vm(v) {}

SqReloadableVM::~SqReloadableVM() {
  close();
  files.free();
}

bool SqReloadableVM::init(int stackSize) {
  close();
  vm = sqbind::createVM(stackSize);
  if (!vm) return false;
  sqbind::setReg(vm, "SqReloadableVM", this);
  return registerFunctions();
}

void SqReloadableVM::close() {
  sqbind::closeVM(vm);
  vm = nullptr;
}

bool SqReloadableVM::registerFunctions() {
  sq_pushroottable(vm);
  sqbind::bindFunction(vm, include_script, "include");
  sqstd_register_mathlib(vm);
  sqstd_register_stringlib(vm);
  sq_poptop(vm);
  return true;
}

int SqReloadableVM::findFile(const char* path) {
  for (int i = 0; i < files.size(); i++)
    if (strcasecmp(files[i].path, path) == 0) return i;
  return -1;
}

bool SqReloadableVM::include(const char* file) {
  char path[260];
  // An unresolvable name must not be listed: as "" it would stand for every other such name.
  if (!resolve_path(path, file)[0]) {
    log_line("can't include '%s': its path cannot be resolved", file);
    return false;
  }
  if (findFile(path) >= 0) return true;
  // listed before it runs: a file that fails is not run again until it changes
  FileStamp& stamp = files.push();
  memcpy(stamp.path, path, sizeof stamp.path);
  stamp.mtime = get_file_time(path);
  return sqbind::runFile(vm, path);
}

bool SqReloadableVM::isChanged() {
  for (int i = 0; i < files.size(); i++)
    if (get_file_time(files[i].path) != files[i].mtime) return true;
  return false;
}

bool SqReloadableVM::reload(bool all) { return rerunFiles(all); }

bool SqReloadableVM::rerunFiles(bool all) {
  // files.size() is read anew each turn: re-run scripts may include new files, and the array may move,
  // so the path is copied out before the run
  for (int i = 0; i < files.size(); i++) {
    int64_t t = get_file_time(files[i].path);
    if (!all && t == files[i].mtime) continue;
    files[i].mtime = t;
    char path[260];
    memcpy(path, files[i].path, sizeof path);
    if (!sqbind::runFile(vm, path)) return false;
  }
  return true;
}

void include_script(const char* file, HSQUIRRELVM vm) {
  SqReloadableVM* rvm = static_cast<SqReloadableVM*>(sqbind::getReg(vm, "SqReloadableVM"));
  ASSERT(rvm);
  rvm->include(file);
}
