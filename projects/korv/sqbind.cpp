/*
 * Runs script code through the Squirrel C API and lets scripts call back into native code, with
 * the VM stack as the channel between them. A script file is compiled to a closure on the stack
 * and called with the root table as its environment; compile and runtime errors reach handlers
 * that write through the VM's print function. Object handles count references by explicit calls,
 * and SqFunc joins two of them to call a function on an environment that may die first. In the
 * other direction a native pointer is stored inside a closure, where nativeThunk finds it again.
 * Handles and bindings must be released before closeVM, because releasing goes through the VM.
 */
#include "korv/sqbind.h"
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include "korv/log.h"

namespace {

const char* TYPE_ERROR = "sq_get*() failed (type error)";

// Restores the stack top when a helper throws.
struct StackGuard {
  HSQUIRRELVM vm;
  SQInteger top;
  explicit StackGuard(HSQUIRRELVM v) : vm(v), top(sq_gettop(v)) {}
  // There is no destructor, so a path that has to unwind must call this itself. That is what lets
  // pushCall and pushInstance return normally with their values still on the stack.
  void restore() const { sq_settop(vm, top); }
};

}  // namespace

namespace sqbind {

SquirrelError::SquirrelError(const char* fixedMessage) { msg.format("%s", fixedMessage ? fixedMessage : ""); }

SquirrelError::SquirrelError(HSQUIRRELVM vm) {
  // sq_getlasterror pushes the error value; its text is copied into msg before the pop, since the
  // VM may free the string afterwards.
  sq_getlasterror(vm);
  const SQChar* s = nullptr;
  if (SQ_FAILED(sq_getstring(vm, -1, &s))) s = "unknown error";
  msg.format("%s", s);
  sq_poptop(vm);
}

// ---- VM lifetime and script files

HSQUIRRELVM createVM(int stackSize) {
  HSQUIRRELVM vm = sq_open(stackSize);
  if (!vm) return nullptr;
  sq_setprintfunc(vm, printFunc, printFunc);
  setErrorHandlers(vm);
  return vm;
}

// The two handlers are installed differently: the compiler one is a plain C callback, while the
// runtime one must be a closure on the stack, which sq_seterrorhandler pops.
void setErrorHandlers(HSQUIRRELVM vm) {
  sq_setcompilererrorhandler(vm, compilerErrorHandler);
  sq_newclosure(vm, errorHandler, 0);
  sq_seterrorhandler(vm);
}

// Null is accepted, so the result of a failed createVM can be passed on. Nothing may use the VM,
// not even to release a handle, once this returns.
void closeVM(HSQUIRRELVM vm) {
  if (!vm) return;
  sq_collectgarbage(vm);
  sq_close(vm);
}

// On success the compiled closure stays on the stack for the caller to call and pop; on failure
// nothing is left there. The size does not count a terminating zero.
bool compileBuffer(HSQUIRRELVM vm, const char* text, int size, const char* sourceName) {
  return SQ_SUCCEEDED(sq_compilebuffer(vm, text, size, sourceName, SQTrue));
}

bool compileFile(HSQUIRRELVM vm, const char* path) {
  // Binary mode keeps the byte count of fread equal to the length found with ftell; text mode
  // could translate line ends and make the two differ.
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  // a folder opens too, but its "size" is no length to allocate
  struct stat st;
  // Stays -1 when a check before ftell fails, and ftell itself returns -1 on error, so the one
  // test below covers both.
  long size = -1;
  if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && fseek(f, 0, SEEK_END) == 0) size = ftell(f);
  if (size < 0 || fseek(f, 0, SEEK_SET) != 0) {
    fclose(f);
    return false;
  }
  // one byte more, so an empty file still gets a buffer
  char* buf = static_cast<char*>(malloc(size_t(size) + 1));
  if (!buf) {
    fclose(f);
    return false;
  }
  size_t got = fread(buf, 1, size_t(size), f);
  fclose(f);
  bool ok = false;
  // A short read is refused instead of compiling a truncated script. An empty file passes with 0
  // == 0 and compiles to a script that does nothing.
  if (got == size_t(size)) {
    buf[size] = 0;
    ok = SQ_SUCCEEDED(sq_compilebuffer(vm, buf, SQInteger(size), path, SQTrue));
  }
  free(buf);
  return ok;
}

// compileFile leaves the closure, the root table goes on top as "this", and sq_call removes only
// that argument. With no result requested, a single pop restores the stack after success and
// failure alike.
bool runFile(HSQUIRRELVM vm, const char* path) {
  if (!compileFile(vm, path)) return false;
  sq_pushroottable(vm);
  bool ok = SQ_SUCCEEDED(sq_call(vm, 1, SQFalse, SQTrue));
  sq_poptop(vm);  // the compiled closure, whatever the call did
  return ok;
}

// ---- console output

void printFunc(HSQUIRRELVM, const char* format, ...) {
  va_list args;
  va_start(args, format);
  log_vtext(format, args);
  va_end(args);
  fflush(stdout);
}

// Error lines name the source under "bin/"; an absolute path brings its own separator, so the two
// join without a doubled one.
static const char* bin_prefix(const char* source) {
  // For example "/scripts/a.nut" prints as "bin/scripts/a.nut", and "scripts/a.nut" gives the same
  // text.
  return source && (source[0] == '/' || source[0] == '\\') ? "bin" : "bin/";
}

void compilerErrorHandler(HSQUIRRELVM vm, const char* description, const char* source, SQInteger line,
                          SQInteger column) {
  SQPRINTFUNCTION pf = sq_getprintfunc(vm);
  if (pf) pf(vm, "%s%s(%d,%d): error: %s\n", bin_prefix(source), source, int(line), int(column), description);
}

SQInteger errorHandler(HSQUIRRELVM vm) {
  if (!sq_getprintfunc(vm) || sq_gettop(vm) < 1) return 0;
  const SQChar* error = nullptr;
  // The VM calls the handler with the environment in slot 1 and the thrown value in slot 2.
  // Scripts may throw any value, so one that is not a string is reported as "unknown".
  if (SQ_FAILED(sq_getstring(vm, 2, &error))) error = "unknown";
  printCallStack(vm, error);
  return 0;
}

void printCallStack(HSQUIRRELVM vm, const char* error) {
  SQPRINTFUNCTION pf = sq_getprintfunc(vm);
  if (!pf) return;
  pf(vm, "%s", "\nCALLSTACK\n");
  SQStackInfos si;
  // Level 0 is the running native error handler, so the walk starts at 1, the function that raised
  // the error. Only that line carries the message; the callers below it are listed by name.
  for (SQInteger level = 1; SQ_SUCCEEDED(sq_stackinfos(vm, level, &si)); level++) {
    const char* fn = si.funcname ? si.funcname : "unknown";
    const char* src = si.source ? si.source : "unknown";
    if (level == 1) pf(vm, "%s%s(%d): ERROR: %s (in %s())\n", bin_prefix(src), src, int(si.line), error, fn);
    else pf(vm, "%s%s(%d): function %s() (CALLSTACK)\n", bin_prefix(src), src, int(si.line), fn);
  }
  pf(vm, "%s", "\nLOCALS\n");
  for (SQUnsignedInteger level = 0; level < 20; level++) {
    const SQChar* name;
    // sq_getlocal pushes the value and returns its name, so each pass must end with a pop. It
    // returns null without pushing when a level has no further local or does not exist, so a
    // shallow call stack just makes the remaining levels empty.
    for (SQUnsignedInteger seq = 0; (name = sq_getlocal(vm, level, seq)) != nullptr; seq++) {
      SQInteger i = 0;
      SQFloat f = 0;
      const SQChar* s = nullptr;
      switch (sq_gettype(vm, -1)) {
        case OT_NULL: pf(vm, "[%s] NULL\n", name); break;
        case OT_INTEGER: sq_getinteger(vm, -1, &i); pf(vm, "[%s] %d\n", name, int(i)); break;
        case OT_FLOAT: sq_getfloat(vm, -1, &f); pf(vm, "[%s] %.14g\n", name, double(f)); break;
        // sq_getinteger also accepts a bool and yields 0 or 1.
        case OT_BOOL: sq_getinteger(vm, -1, &i); pf(vm, "[%s] %s\n", name, i ? "true" : "false"); break;
        case OT_STRING: sq_getstring(vm, -1, &s); pf(vm, "[%s] \"%s\"\n", name, s); break;
        case OT_USERPOINTER: pf(vm, "[%s] USERPOINTER\n", name); break;
        case OT_TABLE: pf(vm, "[%s] TABLE\n", name); break;
        case OT_ARRAY: pf(vm, "[%s] ARRAY\n", name); break;
        case OT_CLOSURE: pf(vm, "[%s] CLOSURE\n", name); break;
        case OT_NATIVECLOSURE: pf(vm, "[%s] NATIVECLOSURE\n", name); break;
        case OT_GENERATOR: pf(vm, "[%s] GENERATOR\n", name); break;
        case OT_USERDATA: pf(vm, "[%s] USERDATA\n", name); break;
        case OT_THREAD: pf(vm, "[%s] THREAD\n", name); break;
        case OT_CLASS: pf(vm, "[%s] CLASS\n", name); break;
        case OT_INSTANCE: pf(vm, "[%s] INSTANCE\n", name); break;
        case OT_WEAKREF: pf(vm, "[%s] WEAKREF\n", name); break;
        default: ASSERT(0);
      }
      sq_poptop(vm);
    }
  }
}

}  // namespace sqbind

// ---- SqObj

SqObj::SqObj(HSQUIRRELVM vm, SQInteger idx) {
  sq_resetobject(&obj);
  sq_getstackobj(vm, idx, &obj);
}

// Borrows the slot: the handle is good only while something else, such as the stack, keeps the
// object alive.
SQRESULT SqObj::fromStack(HSQUIRRELVM vm, SQInteger idx) { return sq_getstackobj(vm, idx, &obj); }

// Like fromStack, but the handle then owns a reference that must be given back with release or
// clear. The old value is overwritten without being released, so a handle that owns one must be
// cleared first.
SQRESULT SqObj::takeFromStack(HSQUIRRELVM vm, SQInteger idx) {
  SQRESULT r = sq_getstackobj(vm, idx, &obj);
  if (SQ_SUCCEEDED(r)) sq_addref(vm, &obj);
  return r;
}

void SqObj::push(HSQUIRRELVM vm) const { sq_pushobject(vm, obj); }

// A weak reference is replaced by its target: sq_getweakrefval pushes the target above it and the
// reference underneath is removed. When the target is dead the pushed value is null. Exactly one
// value is added either way.
void SqObj::pushTarget(HSQUIRRELVM vm) const {
  sq_pushobject(vm, obj);
  if (obj._type == OT_WEAKREF && SQ_SUCCEEDED(sq_getweakrefval(vm, -1))) sq_remove(vm, -2);
}

void SqObj::addRef(HSQUIRRELVM vm) { sq_addref(vm, &obj); }
void SqObj::release(HSQUIRRELVM vm) { sq_release(vm, &obj); }

// Takes a reference to the new value but does not release the old one, so clear an owning handle
// first.
void SqObj::assign(HSQUIRRELVM vm, const SqObj& other) {
  obj = other.obj;
  sq_addref(vm, &obj);
}

// The handle ends up owning the weak reference object, not the target, which can therefore still
// be freed. A value that already is a weak reference is shared rather than wrapped again. For
// values without a reference count, such as null, sq_weakref yields the value itself, so the
// handle's type need not be OT_WEAKREF.
void SqObj::assignWeak(HSQUIRRELVM vm, const SqObj& other) {
  if (other.obj._type == OT_WEAKREF) {
    assign(vm, other);
    return;
  }
  sq_pushobject(vm, other.obj);
  sq_weakref(vm, -1);
  takeFromStack(vm, -1);
  sq_pop(vm, 2);
}

// Without a VM the handle is only forgotten, not released. The reset makes a second clear
// harmless, as it then releases a null object.
void SqObj::clear(HSQUIRRELVM vm) {
  if (vm) sq_release(vm, &obj);
  reset();
}

// ---- stack helpers

namespace sqbind {

void pushInt(HSQUIRRELVM vm, int value) { sq_pushinteger(vm, value); }
void pushFloat(HSQUIRRELVM vm, float value) { sq_pushfloat(vm, value); }
void pushString(HSQUIRRELVM vm, const char* value) { sq_pushstring(vm, value, -1); }
void pushUserPtr(HSQUIRRELVM vm, void* value) { sq_pushuserpointer(vm, value); }
void pushObject(HSQUIRRELVM vm, const SqObj& value) { sq_pushobject(vm, value.obj); }

// Integer slots are accepted too, as sq_getfloat converts them.
float getFloat(HSQUIRRELVM vm, SQInteger idx) {
  SQFloat f;
  if (SQ_FAILED(sq_getfloat(vm, idx, &f))) throw SquirrelError(TYPE_ERROR);
  return f;
}

// The returned pointer belongs to the script string, so it must be copied if it is to outlive that
// string.
const char* getString(HSQUIRRELVM vm, SQInteger idx) {
  const SQChar* s;
  if (SQ_FAILED(sq_getstring(vm, idx, &s))) throw SquirrelError(TYPE_ERROR);
  return s;
}

void* getUserPtr(HSQUIRRELVM vm, SQInteger idx) {
  SQUserPointer p;
  if (SQ_FAILED(sq_getuserpointer(vm, idx, &p))) throw SquirrelError(TYPE_ERROR);
  return p;
}

// Takes no reference and does not release what out held before. On failure out is null when the
// exception leaves.
void getObj(SqObj* out, HSQUIRRELVM vm, SQInteger idx) {
  out->reset();
  if (SQ_FAILED(out->fromStack(vm, idx))) {
    out->reset();
    throw SquirrelError(TYPE_ERROR);
  }
}

void takeResult(SqObj* out, HSQUIRRELVM vm) {
  out->takeFromStack(vm, -1);
  sq_pop(vm, 2);
}

float takeFloatResult(HSQUIRRELVM vm, SQInteger idx) {
  SQFloat f;
  bool ok = SQ_SUCCEEDED(sq_getfloat(vm, idx, &f));
  // The result and the closure below it are popped before the type check can throw, so a wrong
  // result type still leaves the stack balanced.
  sq_pop(vm, 2);
  if (!ok) throw SquirrelError(TYPE_ERROR);
  return f;
}

void* takeUserPtrResult(HSQUIRRELVM vm, SQInteger idx) {
  SQUserPointer p;
  bool ok = SQ_SUCCEEDED(sq_getuserpointer(vm, idx, &p));
  sq_pop(vm, 2);
  if (!ok) throw SquirrelError(TYPE_ERROR);
  return p;
}

// Pushes container[index]; false (with only the container popped) when the slot is missing.
static bool push_item(HSQUIRRELVM vm, const SqObj& container, int index) {
  sq_pushobject(vm, container.obj);
  sq_pushinteger(vm, index);
  // sq_get replaces the key with the value, or just drops the key on failure. That is why success
  // leaves two slots for the callers to pop and failure only one.
  if (SQ_FAILED(sq_get(vm, -2))) {
    sq_poptop(vm);
    return false;
  }
  return true;
}

void getItem(SqObj* out, HSQUIRRELVM vm, const SqObj& container, int index) {
  if (!push_item(vm, container, index)) throw SquirrelError(vm);
  out->takeFromStack(vm, -1);
  sq_pop(vm, 2);
}

float getItemFloat(HSQUIRRELVM vm, const SqObj& container, int index) {
  if (!push_item(vm, container, index)) throw SquirrelError(vm);
  SQFloat f;
  bool ok = SQ_SUCCEEDED(sq_getfloat(vm, -1, &f));
  sq_pop(vm, 2);
  if (!ok) throw SquirrelError(TYPE_ERROR);
  return f;
}

}  // namespace sqbind

// ---- SqFunc

void SqFunc<SqObj(float)>::release() {
  if (vm) {
    env.clear(vm);
    func.clear(vm);
  }
  env.reset();
  func.reset();
  vm = nullptr;
}

// A missing name is not an error here: func stays null, which isNull reports. The value found is
// not checked to be callable, so a wrong type shows up only when call fails.
void SqFunc<SqObj(float)>::bind(HSQUIRRELVM v, const SqObj& environment, const char* name) {
  release();
  vm = v;
  env.assignWeak(v, environment);
  StackGuard guard(v);
  env.pushTarget(v);
  sq_pushstring(v, name, -1);
  if (SQ_SUCCEEDED(sq_get(v, -2))) func.takeFromStack(v, -1);
  guard.restore();
}

void SqFunc<SqObj(float)>::bindGlobal(HSQUIRRELVM v, const char* name) {
  sq_pushroottable(v);
  // Borrowed without a reference; the root table stays on the stack until bind has made its own
  // weak one.
  SqObj root(v, -1);
  bind(v, root, name);
  sq_poptop(v);
}

// Needs an earlier bind, because the new weak reference is created through vm. The function itself
// is kept.
void SqFunc<SqObj(float)>::setEnv(const SqObj& environment) {
  env.clear(vm);
  env.assignWeak(vm, environment);
}

// Also true when the function was bound but its environment has since been freed. A weak reference
// has to be resolved on the stack to learn that, so the top is restored afterwards.
bool SqFunc<SqObj(float)>::isNull() const {
  if (!vm || func.isNull() || env.isNull()) return true;
  if (env.type() != OT_WEAKREF) return false;
  StackGuard guard(vm);
  sq_pushobject(vm, env.obj);
  bool dead = SQ_FAILED(sq_getweakrefval(vm, -1)) || sq_gettype(vm, -1) == OT_NULL;
  guard.restore();
  return dead;
}

// Leaves the closure and then the live environment on the stack, the order sq_call expects. A dead
// environment throws with both removed, so the function never runs with null in its place.
void SqFunc<SqObj(float)>::pushCall() const {
  StackGuard guard(vm);
  func.push(vm);
  env.push(vm);
  if (env.type() == OT_WEAKREF) {
    if (SQ_FAILED(sq_getweakrefval(vm, -1)) || sq_gettype(vm, -1) == OT_NULL) {
      guard.restore();
      throw sqbind::SquirrelError("SqFunc: can't deref weakptr to object");
    }
    sq_remove(vm, -2);
  }
}

SqObj SqFunc<SqObj(float)>::call(float arg) {
  if (!vm) throw sqbind::SquirrelError("SqFunc: not bound");
  StackGuard guard(vm);
  pushCall();
  sq_pushfloat(vm, arg);
  // Two parameters are passed: the environment and arg. Success leaves closure and result, which
  // takeResult pops after taking the reference that goes to the caller.
  if (SQ_FAILED(sq_call(vm, 2, SQTrue, SQTrue))) {
    guard.restore();  // the closure sq_call leaves behind
    throw sqbind::SquirrelError("SqFunc<> call failed");
  }
  SqObj result;
  sqbind::takeResult(&result, vm);
  return result;
}

// ---- script classes

namespace sqbind {

// The class is stored twice: by name in the root table, where scripts find it, and by type tag in
// the registry, where pushInstance looks it up. The added reference keeps the returned handle
// valid even if a script replaces the global name. A base class must be bound before its
// subclasses.
HSQOBJECT bindClass(HSQUIRRELVM vm, const char* name, const char* baseName, void* typeTag) {
  SQInteger top = sq_gettop(vm);
  if (baseName) {
    sq_pushroottable(vm);
    sq_pushstring(vm, baseName, -1);
    if (SQ_FAILED(sq_get(vm, -2))) fatal_error("no base class '%s' binded for '%s'", baseName, name);
    sq_remove(vm, -2);
  }
  if (SQ_FAILED(sq_newclass(vm, baseName ? SQTrue : SQFalse))) fatal_error("can't create class '%s'", name);
  HSQOBJECT cls;
  sq_getstackobj(vm, -1, &cls);
  sq_addref(vm, &cls);
  if (SQ_FAILED(sq_settypetag(vm, -1, typeTag))) fatal_error("can't set type tag for class '%s'", name);
  sq_pushroottable(vm);
  sq_pushstring(vm, name, -1);
  sq_pushobject(vm, cls);
  if (SQ_FAILED(sq_newslot(vm, -3, SQFalse))) fatal_error("can't register class '%s' in root table", name);
  sq_poptop(vm);
  sq_pushregistrytable(vm);
  sq_pushuserpointer(vm, typeTag);
  sq_pushobject(vm, cls);
  if (SQ_FAILED(sq_newslot(vm, -3, SQFalse))) fatal_error("can't register class '%s' in registry table", name);
  sq_settop(vm, top);
  return cls;
}

// Adds exactly one value on success, null for a null object. sq_createinstance does not run the
// script constructor; the instance is tied to the object by its user pointer alone.
bool pushInstance(HSQUIRRELVM vm, void* object, const InstanceInfo& info) {
  if (!object) {
    sq_pushnull(vm);
    return true;
  }
  StackGuard guard(vm);
  const char* failure = nullptr;
  sq_pushregistrytable(vm);
  sq_pushuserpointer(vm, info.typeTag);
  if (SQ_FAILED(sq_get(vm, -2))) failure = "can't get script class";
  else if (SQ_FAILED(sq_createinstance(vm, -1))) failure = "can't create script instance";
  else if (SQ_FAILED(sq_setinstanceup(vm, -1, object))) failure = "can't set instance user pointer";
  if (failure) {
    guard.restore();
    log_line("failed to create %s", info.className);
    throw SquirrelError(failure);
  }
  // The hook is set only after every step has succeeded, so dropping a half-made instance cannot
  // run it on the object.
  if (info.releaseHook) sq_setreleasehook(vm, -1, info.releaseHook);
  // keep only the instance: drop the registry and the class below it
  sq_remove(vm, -2);
  sq_remove(vm, -2);
  return true;
}

// Meant for a native function running as a method or constructor, where slot 1 is the script's
// "this".
bool setInstancePtr(HSQUIRRELVM vm, void* object, SQRELEASEHOOK releaseHook) {
  if (SQ_FAILED(sq_setinstanceup(vm, 1, object))) {
    sq_poptop(vm);
    log_line("failed to init scripted object %p", object);
    throw SquirrelError("can't set scripted instance user pointer");
  }
  if (releaseHook) sq_setreleasehook(vm, 1, releaseHook);
  return true;
}

// ---- native-function plumbing

void setReg(HSQUIRRELVM vm, const char* name, void* p) {
  sq_pushregistrytable(vm);
  sq_pushstring(vm, name, -1);
  sq_pushuserpointer(vm, p);
  sq_newslot(vm, -3, SQFalse);
  sq_poptop(vm);
}

void* getReg(HSQUIRRELVM vm, const char* name) {
  StackGuard guard(vm);
  sq_pushregistrytable(vm);
  sq_pushstring(vm, name, -1);
  if (SQ_FAILED(sq_get(vm, -2))) {
    guard.restore();
    log_line("getReg '%s' failed", name);
    throw SquirrelError(vm);
  }
  SQUserPointer p;
  bool ok = SQ_SUCCEEDED(sq_getuserpointer(vm, -1, &p));
  guard.restore();
  if (!ok) throw SquirrelError(TYPE_ERROR);
  return p;
}

// Expects the target table on top of the stack and leaves it there. The function pointer becomes
// the closure's one free variable, so a single thunk serves all functions bound this way.
void bindFunction(HSQUIRRELVM vm, NativeFunction fn, const char* name) {
  sq_pushstring(vm, name, -1);
  sq_pushuserpointer(vm, reinterpret_cast<void*>(fn));
  sq_newclosure(vm, nativeThunk, 1);
  sq_setnativeclosurename(vm, -1, name);
  sq_newslot(vm, -3, SQFalse);
}

void bindGlobalFunction(HSQUIRRELVM vm, NativeFunction fn, const char* name) {
  sq_pushroottable(vm);
  bindFunction(vm, fn, name);
  sq_poptop(vm);
}

// C++ exceptions stop here: they become a runtime error of the script call.
SQInteger nativeThunk(HSQUIRRELVM vm) {
  // Free variables are pushed after the arguments, so the stored pointer is on top however many
  // arguments the script passed.
  SQUserPointer p = nullptr;
  if (SQ_FAILED(sq_getuserpointer(vm, -1, &p)) || !p) return sq_throwerror(vm, "no function stored for C++ call");
  return callNative(reinterpret_cast<NativeFunction>(p), vm);
}

SQInteger callNative(NativeFunction fn, HSQUIRRELVM vm) {
  try {
    // Slot 1 is "this" and slot 2 the first argument. If the script passes none, slot 2 holds the
    // stored pointer, which is no string, so the call ends in a type error. A native function
    // reports failure by throwing SquirrelError, the type caught here.
    const char* argument = getString(vm, 2);
    fn(argument, vm);
  } catch (const SquirrelError& e) {
    return sq_throwerror(vm, e.message());
  }
  // Zero tells the VM that no value is returned, so the script sees null.
  return 0;
}

}  // namespace sqbind
