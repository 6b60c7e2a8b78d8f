// The virtual machine: frames on its own call stack, registers on its own value stack.
#include "sqopcodes.h"
#include "sqstate.h"
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace {
// Runs calls and keeps the VM's error state. Call picks the way by the callee's type; CallWith
// lays out callee, this and arguments on the value stack for code that has no frame prepared, and
// Resume puts a generator's saved frame back before Execute runs it. Failures travel as a false
// return with the value in _lasterror, and _errorhandled keeps the error handler from running
// twice for one error. Positions on the stack are kept as indexes, since GrowTo may move its
// storage. Variables shared with closures stay in their slot until CloseOuters copies them out.
constexpr SQInteger MAX_STACK = 1 << 22;        // value slots
}  // namespace

SQVM::SQVM(SQSharedState* ss) : _ss(ss) {}
SQVM::~SQVM() {}

// Doubles the size, or takes the wanted size if that is more: from 1000 slots, a need of 1500
// gives 2000 and one of 5000 gives 5000. Resizing may move the storage, which ends pointers and
// references into _stack. A refusal sets no error; the caller raises it.
bool SQVM::GrowTo(SQInteger size) {
  if (size <= (SQInteger)_stack.size()) return true;
  if (size > MAX_STACK) return false;
  SQInteger n = (SQInteger)_stack.size() * 2;
  if (n < size) n = size;
  if (n > MAX_STACK) n = MAX_STACK;
  _stack.resize((size_t)n);
  return true;
}

// Returns false so that a caller can record an error and fail in one statement. Text beyond 511
// characters is cut.
bool SQVM::Raise(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  _lasterror = SQObjectPtr(NewString(buf));
  _errorhandled = false;
  return false;
}

bool SQVM::RaiseObj(const SQObject& o) {
  _lasterror = o;
  _errorhandled = false;
  return false;
}

bool SQVM::RaiseIdxError(const SQObject& key) {
  if (key._type == OT_STRING) return Raise("the index '%s' does not exist", _string(key)->_val);
  if (key._type == OT_INTEGER) return Raise("the index '%d' does not exist", (int)_integer(key));
  if (key._type == OT_FLOAT) return Raise("the index '%g' does not exist", (double)_float(key));
  return Raise("the index '%s' does not exist", sq_typename(key._type));
}

// Strings and numbers are shown by value, other objects by their type.
static std::string value_text(const SQObject& o) {
  char buf[64];
  switch (o._type) {
    case OT_STRING: return std::string(_string(o)->_val, (size_t)_string(o)->_len);
    case OT_INTEGER: snprintf(buf, sizeof buf, "%d", (int)_integer(o)); return buf;
    // Fourteen digits keep values apart that the %g of sq_tostringbuf would round: 1234567 stays
    // as it is instead of becoming 1.23457e+06.
    case OT_FLOAT: snprintf(buf, sizeof buf, "%.14g", (double)_float(o)); return buf;
    default: return sq_typename(o._type);
  }
}

bool SQVM::RaiseCompareError(const SQObject& a, const SQObject& b) {
  return Raise("comparison between '%.50s' and '%.50s'", value_text(a).c_str(), value_text(b).c_str());
}

bool SQVM::RaiseParamTypeError(SQInteger n, SQInteger mask, SQObjectType t) {
  static const SQObjectType TYPES[] = {OT_NULL, OT_INTEGER, OT_FLOAT, OT_BOOL, OT_STRING, OT_TABLE, OT_ARRAY,
                                       OT_USERDATA, OT_CLOSURE, OT_NATIVECLOSURE, OT_GENERATOR, OT_USERPOINTER,
                                       OT_THREAD, OT_FUNCPROTO, OT_CLASS, OT_INSTANCE, OT_WEAKREF};
  std::string expected;
  for (SQObjectType type : TYPES) {
    if (!(mask & (SQInteger)type & 0xFFFFF)) continue;
    if (!expected.empty()) expected += '|';
    expected += sq_typename(type);
  }
  return Raise("parameter %d has an invalid type '%s' ; expected: '%s'", (int)n, sq_typename(t), expected.c_str());
}

void SQVM::PrintError(const char* fmt, ...) {
  if (!_errorfunc) return;
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  _errorfunc(this, "%s", buf);
}

const char* sq_typename(SQObjectType t) {
  switch (t) {
    case OT_NULL: return "null";
    case OT_INTEGER: return "integer";
    case OT_FLOAT: return "float";
    case OT_BOOL: return "bool";
    case OT_STRING: return "string";
    case OT_TABLE: return "table";
    case OT_ARRAY: return "array";
    case OT_USERDATA: return "userdata";
    case OT_CLOSURE: case OT_NATIVECLOSURE: case OT_FUNCPROTO: return "function";
    case OT_GENERATOR: return "generator";
    case OT_USERPOINTER: return "userpointer";
    case OT_THREAD: return "thread";
    case OT_CLASS: return "class";
    case OT_INSTANCE: return "instance";
    case OT_WEAKREF: return "weakref";
    case OT_OUTER: return "outer";
  }
  return "unknown";
}

void sq_tostringbuf(const SQObject& o, std::string& out) {
  char buf[64];
  switch (o._type) {
    case OT_STRING: out.assign(_string(o)->_val, (size_t)_string(o)->_len); return;
    case OT_INTEGER: out.assign(buf, std::to_chars(buf, buf + sizeof buf, _integer(o)).ptr); return;
    case OT_FLOAT: snprintf(buf, sizeof buf, "%g", (double)_float(o)); break;
    case OT_BOOL: snprintf(buf, sizeof buf, "%s", _integer(o) ? "true" : "false"); break;
    case OT_NULL: snprintf(buf, sizeof buf, "null"); break;
    default: snprintf(buf, sizeof buf, "(%s : %p)", sq_typename(o._type), o._unVal.pUserPointer); break;
  }
  out = buf;
}


// ---- outers

SQOuter* SQVM::FindOuter(SQInteger idx) {
  // The list runs from the highest slot to the lowest and has one entry per slot, so closures that
  // capture the same variable share it. With 9 and 5 open, a search for 7 passes 9, stops at 5 and
  // links the new entry between them.
  SQOuter** pp = &_openouters;
  while (*pp && (*pp)->_idx >= idx) {
    if ((*pp)->_idx == idx) return *pp;
    pp = &(*pp)->_nextopen;
  }
  SQOuter* o = new SQOuter(_ss, this, idx);
  sq_incref(o);  // the open list holds it until its slot leaves the stack
  o->_nextopen = *pp;
  *pp = o;
  return o;
}

void SQVM::CloseOuters(SQInteger level) {
  while (_openouters && _openouters->_idx >= level) {
    SQOuter* o = _openouters;
    _openouters = o->_nextopen;
    o->_nextopen = nullptr;
    // The value is copied while its slot still holds it. The list's reference goes last, because
    // it may be the only one left.
    o->_value = _stack[(size_t)o->_idx];
    o->_open = false;
    sq_decref(o);
  }
}

// ---- calls

bool SQVM::CallNative(SQNativeClosure* nc, SQInteger nargs, SQInteger newbase, SQObjectPtr& retval) {
  // the error handler may run at the depth limit that it is reporting
  if (!_inerrorhandler && (_nnativecalls >= SQ_MAX_NESTED_RUNS || (SQInteger)_callstack.size() >= SQ_MAX_CALL_DEPTH))
    return Raise("stack overflow");
  if (nc->_nparamscheck > 0 ? nargs != nc->_nparamscheck : nargs < -nc->_nparamscheck)
    return Raise("wrong number of parameters");
  for (size_t i = 0; i < nc->_typecheck.size() && (SQInteger)i < nargs; ++i) {
    SQInteger mask = nc->_typecheck[i];
    if (mask != -1 && !(mask & (SQInteger)_stack[(size_t)(newbase + (SQInteger)i)]._type & 0xFFFFF))
      return RaiseParamTypeError((SQInteger)i, mask, _stack[(size_t)(newbase + (SQInteger)i)]._type);
  }
  // A bound environment replaces this only after the type checks, which see the this given by the
  // caller.
  if (nc->_env._type == OT_WEAKREF) _stack[(size_t)newbase] = _weakref(nc->_env)->_obj;
  SQInteger nouters = (SQInteger)nc->_outervalues.size();
  if (!GrowTo(newbase + nargs + nouters + SQ_NATIVE_STACK_RESERVE)) return Raise("stack overflow");
  for (SQInteger i = 0; i < nouters; ++i) _stack[(size_t)(newbase + nargs + i)] = nc->_outervalues[(size_t)i];
  CallInfo ci;
  ci._ip = nullptr;
  ci._closure = nullptr;
  ci._native = nc;
  ci._base = newbase;
  ci._target = newbase - 1;
  ci._prevtop = _top;
  ci._prevstackbase = _stackbase;
  ci._ntraps = 0;
  ci._generator = nullptr;
  ci._root = false;
  _callstack.push_back(ci);
  // The function may drop the last other reference to its own closure while it runs.
  SQObjectPtr keepalive(nc);
  _top = newbase + nargs + nouters;
  _stackbase = newbase;
  ++_nnativecalls;
  SQInteger ret;
  // An exception let through would skip the count below and LeaveFrame, and leave a dead frame on
  // the call stack.
  try {
    ret = nc->_function(this);
  } catch (...) {
    ret = -1;
    Raise("a native function failed with an exception");
  }
  --_nnativecalls;
  bool ok = ret >= 0;
  if (ok) {
    // Read before LeaveFrame, while _top still marks the function's own top.
    if (ret > 0 && _top > _stackbase) retval = _stack[(size_t)(_top - 1)];
    else retval.Null();
  }
  LeaveFrame();
  return ok;
}

bool SQVM::Call(const SQObject& closure, SQInteger nargs, SQInteger stackbase, SQObjectPtr& outres,
                bool raiseerror) {
  switch (closure._type) {
    case OT_CLOSURE: return Execute(nargs, stackbase, outres, raiseerror);
    case OT_NATIVECLOSURE: {
      SQObjectPtr hold(closure);
      bool ok = CallNative(_nativeclosure(closure), nargs, stackbase, outres);
      // An inner call may have shown this error to the handler already; then it is not shown
      // again.
      if (!ok && raiseerror && !_errorhandled) CallErrorHandler(_lasterror);
      return ok;
    }
    case OT_CLASS: {
      SQObjectPtr hold(closure);
      bool ok = CreateClassInstance(_class(closure), outres, true, nargs, stackbase);
      if (!ok && raiseerror && !_errorhandled) CallErrorHandler(_lasterror);
      return ok;
    }
    default:
      Raise("attempt to call '%s'", sq_typename(closure._type));
      if (raiseerror) CallErrorHandler(_lasterror);
      return false;
  }
}

// With _top at 10 and two arguments, func goes to 10, self to 11 and the arguments to 12 and 13,
// so Call gets base 11 and nargs 3, counting self. The loop at the end brings _top back on failure
// too.
bool SQVM::CallWith(const SQObjectPtr& func, const SQObjectPtr& self, const SQObject* args, SQInteger nargs,
                    SQObjectPtr& outres, bool raiseerror) {
  SQInteger oldtop = _top;
  if (!GrowTo(_top + nargs + 2 + SQ_NATIVE_STACK_RESERVE)) return Raise("stack overflow");
  Push(func);
  Push(self);
  for (SQInteger i = 0; i < nargs; ++i) Push(args[i]);
  SQObjectPtr f = func;
  bool ok = Call(f, nargs + 1, oldtop + 1, outres, raiseerror);
  while (_top > oldtop) Pop();
  return ok;
}

void SQVM::CallErrorHandler(const SQObjectPtr& error) {
  if (_errorhandler._type == OT_NULL || _inerrorhandler) return;
  // error may refer to _lasterror, which a failing handler overwrites, so a copy is kept and put
  // back afterwards.
  SQObjectPtr err = error;
  SQObjectPtr handler = _errorhandler;
  _inerrorhandler = true;
  SQObjectPtr dummy;
  SQObject args[1] = {err};
  CallWith(handler, _roottable, args, 1, dummy, false);
  _inerrorhandler = false;
  _lasterror = err;
  _errorhandled = true;
}

// Arguments reach the hook as event, source name, line and function name; what it returns is
// dropped.
void SQVM::CallDebugHook(char event, const SQFunctionProto* p, SQInteger line) {
  SQObjectPtr hook = _debughook, err = _lasterror, dummy;
  SQObject args[4] = {SQObjectPtr((SQInteger)event), p->_sourcename, SQObjectPtr(line), p->_name};
  _indebughook = true;
  CallWith(hook, _roottable, args, 4, dummy, false);
  _indebughook = false;
  _lasterror = err;  // a failing hook leaves the script's own error state alone
}

bool SQVM::Resume(SQGenerator* g, SQObjectPtr& dest) {
  if (g->_state == SQGenerator::DEAD) return Raise("resuming dead generator");
  if (g->_state == SQGenerator::RUNNING) return Raise("resuming active generator");
  SQClosure* c = _closure(g->_closure);
  SQFunctionProto* p = c->Proto();
  if ((SQInteger)_callstack.size() >= SQ_MAX_CALL_DEPTH || _nnativecalls >= SQ_MAX_NESTED_RUNS) return Raise("stack overflow");
  SQInteger target = _top;
  SQInteger newbase = _top + 1;
  if (!GrowTo(newbase + p->_stacksize + SQ_NATIVE_STACK_RESERVE)) return Raise("stack overflow");
  // The checks above come before any change, so a refused resume leaves the generator as it was.
  // From here its registers live on the VM's stack, at a base that can differ from one resume to
  // the next.
  for (SQInteger i = 0; i < p->_stacksize; ++i) _stack[(size_t)(newbase + i)] = std::move(g->_stack[(size_t)i]);
  CallInfo ci;
  ci._ip = p->_code.data() + g->_ip;
  ci._closure = c;
  ci._native = nullptr;
  ci._base = newbase;
  ci._target = target;
  ci._prevtop = _top;
  ci._prevstackbase = _stackbase;
  ci._ntraps = (SQInteger)g->_traps.size();
  ci._generator = g;
  ci._root = true;
  SQObjectPtr hold(g);
  _callstack.push_back(ci);
  // Traps are saved relative to the frame: target 3 with newbase 21 becomes slot 24. The frame
  // must be pushed first, as the depth of the call stack is stored with each trap.
  for (const SQGenerator::SavedTrap& t : g->_traps)
    _traps.push_back({(SQInteger)_callstack.size(), newbase + t.target, p->_code.data() + t.ip});
  g->_traps.clear();
  _top = newbase + p->_stacksize;
  g->_state = SQGenerator::RUNNING;
  // Execute with nargs < 0 runs the frame already pushed
  return Execute(-1, newbase, dest, false);
}
