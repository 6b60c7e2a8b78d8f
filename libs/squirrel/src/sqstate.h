// The shared state (strings, collectable objects, registry, default delegates) and the virtual machine.
#ifndef SQ_STATE_H
#define SQ_STATE_H

#include "sqobject.h"
#include <string>
#include <unordered_map>

// Limits of the VM: script frames, re-entries through native code (each costs C stack) and the free slots
// a native function may push without asking.
constexpr SQInteger SQ_MAX_CALL_DEPTH = 10000;
constexpr SQInteger SQ_MAX_NESTED_RUNS = 100;
constexpr SQInteger SQ_NATIVE_STACK_RESERVE = 32;

enum SQMetaMethod {
  MT_ADD, MT_SUB, MT_MUL, MT_DIV, MT_UNM, MT_MODULO, MT_SET, MT_GET, MT_TYPEOF, MT_NEXTI, MT_CMP, MT_CALL,
  MT_CLONED, MT_NEWSLOT, MT_DELSLOT, MT_TOSTRING, MT_NEWMEMBER, MT_INHERITED, MT_LAST
};

struct SQSharedState {
  std::vector<SQString*> _strings;  // buckets of the string table
  SQInteger _nstrings = 0;
  std::vector<void*> _spareblocks;  // freed short-string blocks kept for reuse
  SQCollectable* _gcchain = nullptr;
  SQInteger _nobjects = 0;
  struct RefEntry { SQObject obj; SQUnsignedInteger count; };
  std::unordered_map<SQRefCounted*, RefEntry> _refs;  // references taken through sq_addref
  SQObjectPtr _registry;
  SQObjectPtr _consts;
  SQObjectPtr _table_default_delegate, _array_default_delegate, _string_default_delegate,
      _number_default_delegate, _closure_default_delegate, _generator_default_delegate,
      _class_default_delegate, _instance_default_delegate, _weakref_default_delegate;
  SQObjectPtr _metamethods[MT_LAST];
  SQObjectPtr _constructoridx;
  SQCOMPILERERROR _compilererrorhandler = nullptr;
  bool _debuginfo = false;  // scripts compiled now report their lines to the debug hook
  std::vector<SQVM*> _vms;
  bool _closing = false;
  // Freeing a long chain of objects would recurse once per link: past a small depth the frees are
  // queued and the outermost one works through the queue.
  int _releasedepth = 0;
  std::vector<SQCollectable*> _pendingfree;

  SQSharedState();
  void Init(SQVM* v);
  void ResizeStrings(size_t n);
  SQInteger CollectGarbage();
  std::vector<SQCollectable*> FindUnreachable();  // objects no root reaches, left alive
  void FreeAll();
};

struct SQVM {
  struct CallInfo {
    const SQInstruction* _ip;
    SQClosure* _closure;              // null for a native call
    SQNativeClosure* _native;
    SQInteger _base;                  // stack index of "this"
    SQInteger _target;                // stack index receiving the result
    SQInteger _prevtop;
    SQInteger _prevstackbase;
    SQInteger _ntraps;
    SQGenerator* _generator;          // set when the frame runs a generator
    bool _root;                       // entry frame of one Execute invocation
  };
  struct Trap {
    SQInteger _cidepth;   // call stack size when the try was entered
    SQInteger _target;    // absolute stack index of the catch variable
    const SQInstruction* _ip;
  };

  SQSharedState* _ss;
  std::vector<SQObjectPtr> _stack;
  SQInteger _top = 0;        // first free slot
  SQInteger _stackbase = 0;  // slot of index 1 for the C API
  std::vector<CallInfo> _callstack;
  std::vector<Trap> _traps;
  SQObjectPtr _roottable;
  SQObjectPtr _lasterror;
  SQObjectPtr _errorhandler;
  SQObjectPtr _debughook;
  SQPRINTFUNCTION _printfunc = nullptr;
  SQPRINTFUNCTION _errorfunc = nullptr;
  SQUserPointer _foreignptr = nullptr;
  SQOuter* _openouters = nullptr;
  SQInteger _nnativecalls = 0;
  bool _errorhandled = false;  // the handler already saw the error now travelling up
  bool _inerrorhandler = false;
  bool _indebughook = false;
  SQInteger _stepsleft = -1;  // sq_setsteplimit: backward jumps and calls left; negative: no limit

  explicit SQVM(SQSharedState* ss);
  ~SQVM();

  // stack helpers for the C API
  void Push(const SQObject& o) {
    if (_top >= (SQInteger)_stack.size()) GrowTo(_top + 1);
    _stack[(size_t)_top++] = o;
  }
  void Pop() { _stack[--_top].Null(); }
  void Pop(SQInteger n) { for (SQInteger i = 0; i < n; ++i) Pop(); }
  SQObjectPtr& Top() { return _stack[_top - 1]; }
  SQObjectPtr& GetUp(SQInteger n) { return _stack[_top + n]; }
  SQObjectPtr& GetAt(SQInteger n) { return _stack[n]; }
  bool GrowTo(SQInteger size);

  // One backward jump or call against the step limit; false, with the error raised, once it is spent.
  bool TakeStep() {
    if (_stepsleft < 0) return true;
    if (_stepsleft == 0) return Raise("step limit reached");
    --_stepsleft;
    return true;
  }

  // errors
  bool Raise(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  bool RaiseObj(const SQObject& o);
  bool RaiseIdxError(const SQObject& key);
  bool RaiseCompareError(const SQObject& a, const SQObject& b);
  bool RaiseParamTypeError(SQInteger n, SQInteger mask, SQObjectType t);

  // calls: the function at stackbase-1, "this" at stackbase, nargs values including "this"
  bool Call(const SQObject& closure, SQInteger nargs, SQInteger stackbase, SQObjectPtr& outres, bool raiseerror);
  bool Execute(SQInteger nargs, SQInteger stackbase, SQObjectPtr& outres, bool raiseerror);
  bool CallNative(SQNativeClosure* nc, SQInteger nargs, SQInteger newbase, SQObjectPtr& retval);
  bool Resume(SQGenerator* g, SQObjectPtr& dest);
  bool CallWith(const SQObjectPtr& func, const SQObjectPtr& self, const SQObject* args, SQInteger nargs,
                SQObjectPtr& outres, bool raiseerror);
  void CallErrorHandler(const SQObjectPtr& error);
  void CallDebugHook(char event, const SQFunctionProto* p, SQInteger line);
  void CloseOuters(SQInteger level);
  SQOuter* FindOuter(SQInteger idx);
  inline void LeaveFrame();

  // object protocol
  enum { GET_RAW = 1, GET_NODEFAULT = 2, GET_NOMETA = 4 };
  bool Get(const SQObjectPtr& self, const SQObjectPtr& key, SQObjectPtr& dest, int flags = 0);
  bool GetNoRaise(const SQObjectPtr& self, const SQObjectPtr& key, SQObjectPtr& dest, int flags = 0);
  bool Set(const SQObjectPtr& self, const SQObjectPtr& key, const SQObjectPtr& val);
  bool NewSlot(const SQObjectPtr& self, const SQObjectPtr& key, const SQObjectPtr& val, bool bstatic);
  bool DeleteSlot(const SQObjectPtr& self, const SQObjectPtr& key, SQObjectPtr& res);
  SQTable* GetDefaultDelegate(const SQObject& self);  // null for types without one
  bool GetMetaMethod(const SQObjectPtr& self, SQMetaMethod mm, SQObjectPtr& closure);
  bool ArithOp(int op, SQObjectPtr& dest, const SQObjectPtr& a, const SQObjectPtr& b);
  bool BitOp(int op, SQObjectPtr& dest, const SQObjectPtr& a, const SQObjectPtr& b);
  bool ObjCmp(const SQObjectPtr& a, const SQObjectPtr& b, SQInteger& res);
  bool IsEqual(const SQObjectPtr& a, const SQObjectPtr& b);
  bool ToString(const SQObjectPtr& o, SQObjectPtr& res);
  bool TypeOf(const SQObjectPtr& o, SQObjectPtr& res);
  bool Clone(const SQObjectPtr& o, SQObjectPtr& res);
  bool StringCat(const SQObjectPtr& a, const SQObjectPtr& b, SQObjectPtr& dest);
  bool CreateClassInstance(SQClass* c, SQObjectPtr& inst, bool callctor, SQInteger nargs, SQInteger base);
  bool ForeachNext(SQObjectPtr* regs, bool& done);
  SQString* NewString(const char* s, SQInteger len = -1) { return SQString::Create(_ss, s, len); }
  void PrintError(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
};

// Pops the innermost frame: closes its outers, drops its traps and clears its registers.
inline void SQVM::LeaveFrame() {
  CallInfo& ci = _callstack.back();
  if (_openouters && _openouters->_idx >= ci._base) CloseOuters(ci._base);
  if (ci._ntraps) _traps.resize(_traps.size() - (size_t)ci._ntraps);
  SQInteger end = ci._closure ? ci._base + ci._closure->Proto()->_stacksize : _top;
  if (end > (SQInteger)_stack.size()) end = (SQInteger)_stack.size();
  for (SQInteger i = ci._base; i < end; ++i) _stack[(size_t)i].Null();
  _top = ci._prevtop;
  _stackbase = ci._prevstackbase;
  _callstack.pop_back();
}

const char* sq_typename(SQObjectType t);
const char* sq_getsourcename(const SQFunctionProto* p);
void sq_tostringbuf(const SQObject& o, std::string& out);  // integers "%d", floats "%g"
bool sq_compile(SQVM* v, const char* s, SQInteger size, const char* sourcename, bool raiseerror,
                SQObjectPtr& out);
void sq_registerdelegates(SQVM* v);

#endif
