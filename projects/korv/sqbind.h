#pragma once
// The program's layer over the Squirrel C API: VMs, script files, console error reports, object handles,
// stack helpers, calls of script functions and script classes for native objects. Every helper leaves
// the VM stack as it found it (the take*Result helpers consume a call's result and the called closure),
// on success and when it throws.
#include "squirrel.h"
#include "misc/qz_utils.h"

namespace sqbind {

// The layer's exception. The message is copied: it stays valid whatever the VM does afterwards.
struct SquirrelError {
  StaticString<1024> msg;
  explicit SquirrelError(const char* fixedMessage);
  // The VM's last error as a string, "unknown error" when it is not one.
  explicit SquirrelError(HSQUIRRELVM vm);
  const char* message() const { return msg.c_str(); }
};

// A native function bound to a script name: called with the script's first argument.
typedef void (*NativeFunction)(const char* argument, HSQUIRRELVM vm);

// VM lifetime and script files
HSQUIRRELVM createVM(int stackSize);
void setErrorHandlers(HSQUIRRELVM vm);
void closeVM(HSQUIRRELVM vm);
bool compileBuffer(HSQUIRRELVM vm, const char* text, int size, const char* sourceName);
bool compileFile(HSQUIRRELVM vm, const char* path);
bool runFile(HSQUIRRELVM vm, const char* path);

// console output of every VM
void printFunc(HSQUIRRELVM vm, const char* format, ...) QZ_PRINTF(2, 3);
void compilerErrorHandler(HSQUIRRELVM vm, const char* description, const char* source, SQInteger line,
                          SQInteger column);
SQInteger errorHandler(HSQUIRRELVM vm);
void printCallStack(HSQUIRRELVM vm, const char* error);

}  // namespace sqbind

// One script object held by the program. It does not know its VM and takes or drops references only
// through the explicit calls.
struct SqObj {
  HSQOBJECT obj;

  SqObj() { sq_resetobject(&obj); }
  // A copy of a stack slot without a reference.
  SqObj(HSQUIRRELVM vm, SQInteger idx);
  ~SqObj() { sq_resetobject(&obj); }
  void reset() { sq_resetobject(&obj); }
  bool isNull() const { return obj._type == OT_NULL; }
  SQObjectType type() const { return obj._type; }

  SQRESULT fromStack(HSQUIRRELVM vm, SQInteger idx);
  SQRESULT takeFromStack(HSQUIRRELVM vm, SQInteger idx);
  void push(HSQUIRRELVM vm) const;
  void pushTarget(HSQUIRRELVM vm) const;
  void addRef(HSQUIRRELVM vm);
  void release(HSQUIRRELVM vm);
  void assign(HSQUIRRELVM vm, const SqObj& other);
  void assignWeak(HSQUIRRELVM vm, const SqObj& other);
  void clear(HSQUIRRELVM vm);
};

namespace sqbind {

// stack helpers; the readers throw "sq_get*() failed (type error)" for a slot of the wrong type
void pushInt(HSQUIRRELVM vm, int value);
void pushFloat(HSQUIRRELVM vm, float value);
void pushString(HSQUIRRELVM vm, const char* value);
void pushUserPtr(HSQUIRRELVM vm, void* value);
void pushObject(HSQUIRRELVM vm, const SqObj& value);
float getFloat(HSQUIRRELVM vm, SQInteger idx);
const char* getString(HSQUIRRELVM vm, SQInteger idx);
void* getUserPtr(HSQUIRRELVM vm, SQInteger idx);
void getObj(SqObj* out, HSQUIRRELVM vm, SQInteger idx);
// out = the top slot with a reference; then the call's result and the called closure are popped.
void takeResult(SqObj* out, HSQUIRRELVM vm);
float takeFloatResult(HSQUIRRELVM vm, SQInteger idx);
void* takeUserPtrResult(HSQUIRRELVM vm, SQInteger idx);
// container[index] with a reference taken; a missing slot throws the VM's error.
void getItem(SqObj* out, HSQUIRRELVM vm, const SqObj& container, int index);
float getItemFloat(HSQUIRRELVM vm, const SqObj& container, int index);

}  // namespace sqbind

// Calls one script function with a fixed signature; the environment ("this") is held weakly.
template <class Signature>
class SqFunc;

template <>
class SqFunc<SqObj(float)> {
 public:
  HSQUIRRELVM vm = nullptr;
  SqObj env;   // weak reference to the environment
  SqObj func;  // the function, referenced

  SqFunc() = default;
  ~SqFunc() { release(); }
  SqFunc(const SqFunc&) = delete;
  SqFunc& operator=(const SqFunc&) = delete;

  void release();
  void bind(HSQUIRRELVM vm, const SqObj& env, const char* name);
  void bindGlobal(HSQUIRRELVM vm, const char* name);
  void setEnv(const SqObj& env);
  bool isNull() const;
  void pushCall() const;
  // The result holds a reference, which the caller releases (SqObj::clear).
  SqObj call(float arg);
};

namespace sqbind {

// script classes for native objects
struct InstanceInfo {
  void* typeTag;
  const char* className;
  SQRELEASEHOOK releaseHook;
};
HSQOBJECT bindClass(HSQUIRRELVM vm, const char* name, const char* baseName, void* typeTag);
bool pushInstance(HSQUIRRELVM vm, void* object, const InstanceInfo& info);
bool setInstancePtr(HSQUIRRELVM vm, void* object, SQRELEASEHOOK releaseHook);

// native-function plumbing
void setReg(HSQUIRRELVM vm, const char* name, void* p);
void* getReg(HSQUIRRELVM vm, const char* name);
void bindFunction(HSQUIRRELVM vm, NativeFunction fn, const char* name);
void bindGlobalFunction(HSQUIRRELVM vm, NativeFunction fn, const char* name);
SQInteger nativeThunk(HSQUIRRELVM vm);
SQInteger callNative(NativeFunction fn, HSQUIRRELVM vm);

}  // namespace sqbind
