// The C API: every entry point checks its stack indices and types and answers SQ_ERROR with the last
// error set instead of touching invalid slots.
#include "sqstate.h"
#include "sqtesting.h"
#include <cstdio>

namespace {
// Carries out the host's calls by turning frame-relative indices into slots of the VM's stack and
// handing the work to the VM, the shared state or the object found there. Operations with operands
// copy their target first, then take key and value off the top, because a negative index counts
// from a top that popping moves. Several of them consume their operands even when they fail, so a
// caller has to know the stack effect of each call. g_null is the slot handed out for an invalid
// index, one for all VMs in the process.
SQObjectPtr g_null;

// Index 0 is invalid and both directions stop at the current frame. With _stackbase 10 and _top
// 13, the valid indices are 1 to 3 and -1 to -3: index 4 gives slot 13, which is not below _top,
// and -4 gives slot 9, which lies under the base.
bool valid_index(HSQUIRRELVM v, SQInteger idx) {
  if (idx > 0) return v->_stackbase + idx - 1 < v->_top;
  if (idx < 0) return v->_top + idx >= v->_stackbase;
  return false;
}
SQObjectPtr& stack_get(HSQUIRRELVM v, SQInteger idx) {
  if (!valid_index(v, idx)) {
    // Callers receive a writable reference, so the shared null is emptied again each time in case
    // something was stored in it.
    g_null.Null();
    return g_null;
  }
  return idx > 0 ? v->_stack[(size_t)(v->_stackbase + idx - 1)] : v->_stack[(size_t)(v->_top + idx)];
}
SQRESULT api_error(HSQUIRRELVM v, const char* msg) {
  // The message goes through "%s" so that a percent sign in it is not read as a format directive.
  v->Raise("%s", msg);
  return SQ_ERROR;
}
void mark_lineinfo(SQFunctionProto* p) {
  p->_lineinfo = true;
  // Nested functions are separate prototypes, so line tracking has to be switched on in each of
  // them too.
  for (SQObjectPtr& f : p->_functions) mark_lineinfo(_funcproto(f));
}
}  // namespace


HSQUIRRELVM sq_open(SQInteger initialstacksize) {
  SQSharedState* ss = new SQSharedState();
  SQVM* v = new SQVM(ss);
  ss->_vms.push_back(v);
  // The stack gets at least 64 slots: a request for 10 yields 64, one for 1024 is kept. It is
  // sized before Init runs on the VM.
  v->_stack.resize((size_t)(initialstacksize > 64 ? initialstacksize : 64));
  ss->Init(v);
  return v;
}

void sq_close(HSQUIRRELVM v) {
  SQSharedState* ss = v->_ss;
  // Variables captured by closures can still refer to stack slots, so they are closed before the
  // slots are emptied below.
  v->CloseOuters(0);
  v->_callstack.clear();
  v->_traps.clear();
  for (SQObjectPtr& o : v->_stack) o.Null();
  v->_top = v->_stackbase = 0;
  v->_roottable.Null();
  v->_lasterror.Null();
  v->_errorhandler.Null();
  v->_debughook.Null();
  // Runs after the VM has let go of its stack, root table, error and handlers. The shared state is
  // deleted last; object handles the host still holds are dangling from then on.
  ss->FreeAll();
  ss->_vms.clear();
  delete v;
  delete ss;
}

void sq_setprintfunc(HSQUIRRELVM v, SQPRINTFUNCTION printfunc, SQPRINTFUNCTION errfunc) {
  v->_printfunc = printfunc;
  v->_errorfunc = errfunc;
}
SQPRINTFUNCTION sq_getprintfunc(HSQUIRRELVM v) { return v->_printfunc; }
SQPRINTFUNCTION sq_geterrorfunc(HSQUIRRELVM v) { return v->_errorfunc; }

void sq_setdebughook(HSQUIRRELVM v) {
  if (v->_top <= v->_stackbase) return;
  SQObjectPtr& o = v->Top();
  // Anything but a closure or null leaves the current hook in place, yet the value is popped
  // either way. The assignment precedes the pop because o refers to the stack slot.
  if (o._type == OT_CLOSURE || o._type == OT_NATIVECLOSURE || o._type == OT_NULL) v->_debughook = o;
  v->Pop();
}
void sq_seterrorhandler(HSQUIRRELVM v) {
  if (v->_top <= v->_stackbase) return;
  SQObjectPtr& o = v->Top();
  if (o._type == OT_CLOSURE || o._type == OT_NATIVECLOSURE || o._type == OT_NULL) v->_errorhandler = o;
  v->Pop();
}
// Kept in the shared state, not in the VM, so it applies to whatever VM compiles with that state.
void sq_setcompilererrorhandler(HSQUIRRELVM v, SQCOMPILERERROR f) { v->_ss->_compilererrorhandler = f; }
void sq_pushroottable(HSQUIRRELVM v) { v->Push(v->_roottable); }
void sq_pushregistrytable(HSQUIRRELVM v) { v->Push(v->_ss->_registry); }
void sq_pushconsttable(HSQUIRRELVM v) { v->Push(v->_ss->_consts); }
void sq_setforeignptr(HSQUIRRELVM v, SQUserPointer p) { v->_foreignptr = p; }
// Every negative value is stored as -1, the mark for no limit, while 0 is a real budget that is
// already spent.
void sq_setsteplimit(HSQUIRRELVM v, SQInteger steps) { v->_stepsleft = steps < 0 ? -1 : steps; }
SQUserPointer sq_getforeignptr(HSQUIRRELVM v) { return v->_foreignptr; }
SQInteger sq_getversion(void) { return 300; }

SQRESULT sq_compilebuffer(HSQUIRRELVM v, const SQChar* s, SQInteger size, const SQChar* sourcename,
                          SQBool raiseerror) {
  // A null source compiles as zero characters, whatever size was passed.
  if (!s || size < 0) size = 0;
  SQObjectPtr closure;
  if (!sq_compile(v, s ? s : "", size, sourcename, raiseerror != 0, closure)) return SQ_ERROR;
  // Line tracking is applied at compile time from the current flag; toggling the flag later does
  // not change closures that already exist.
  if (v->_ss->_debuginfo) mark_lineinfo(_closure(closure)->Proto());
  v->Push(closure);
  return SQ_OK;
}
void sq_enabledebuginfo(HSQUIRRELVM v, SQBool enable) { v->_ss->_debuginfo = enable != 0; }

SQInteger sq_gettop(HSQUIRRELVM v) { return v->_top - v->_stackbase; }
void sq_settop(HSQUIRRELVM v, SQInteger newtop) {
  SQInteger top = sq_gettop(v);
  if (newtop < 0) newtop = 0;
  // Shrinking pops and growing pads with nulls: from 5 to 3 pops two values, from 3 to 5 pushes
  // two nulls.
  if (newtop < top) v->Pop(top - newtop);
  else
    while (top++ < newtop) v->Push(SQObjectPtr());
}
void sq_pop(HSQUIRRELVM v, SQInteger n) {
  SQInteger top = sq_gettop(v);
  // Clamped to the current frame, so a count that is too large cannot eat into the slots of the
  // calling function.
  if (n > top) n = top;
  if (n > 0) v->Pop(n);
}
void sq_poptop(HSQUIRRELVM v) { sq_pop(v, 1); }
void sq_push(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr o = stack_get(v, idx);
  v->Push(o);
}
void sq_remove(HSQUIRRELVM v, SQInteger idx) {
  if (!valid_index(v, idx)) return;
  // The index is made absolute before anything moves. Values above it slide down by one and the
  // vacated top slot is popped: removing index 2 from a, b, c leaves a, c.
  SQInteger abs = idx > 0 ? v->_stackbase + idx - 1 : v->_top + idx;
  for (SQInteger i = abs; i < v->_top - 1; ++i) v->_stack[(size_t)i] = std::move(v->_stack[(size_t)(i + 1)]);
  v->Pop();
}
SQRESULT sq_reservestack(HSQUIRRELVM v, SQInteger nsize) {
  // Asks for 32 slots beyond the request as headroom. The number of values on the stack does not
  // change.
  return v->GrowTo(v->_top + nsize + 32) ? SQ_OK : api_error(v, "stack overflow");
}
SQInteger sq_cmp(HSQUIRRELVM v) {
  SQInteger r = 0;
  v->ObjCmp(stack_get(v, -2), stack_get(v, -1), r);
  return r;
}

void sq_newtable(HSQUIRRELVM v) { v->Push(SQObjectPtr(SQTable::Create(v->_ss))); }
void sq_newarray(HSQUIRRELVM v, SQInteger size) {
  v->Push(SQObjectPtr(SQArray::Create(v->_ss, size < 0 ? 0 : size)));
}
void sq_newclosure(HSQUIRRELVM v, SQFUNCTION func, SQUnsignedInteger nfreevars) {
  SQNativeClosure* nc = new SQNativeClosure(v->_ss, func);
  // The new closure gets an owner at once, before the free variables are handled.
  SQObjectPtr o(nc);
  SQInteger n = (SQInteger)nfreevars;
  if (n > sq_gettop(v)) n = sq_gettop(v);
  // Free variables are copied in the order they were pushed and then popped: with a and b on top
  // and n = 2, _outervalues holds a, b. A count above the frame's size is cut to it.
  for (SQInteger i = 0; i < n; ++i) nc->_outervalues.push_back(v->_stack[(size_t)(v->_top - n + i)]);
  v->Pop(n);
  v->Push(o);
}
SQRESULT sq_setnativeclosurename(HSQUIRRELVM v, SQInteger idx, const SQChar* name) {
  SQObjectPtr& o = stack_get(v, idx);
  if (o._type != OT_NATIVECLOSURE) return api_error(v, "the object is not a nativeclosure");
  _nativeclosure(o)->_name = SQObjectPtr(v->NewString(name));
  return SQ_OK;
}
SQRESULT sq_setparamscheck(HSQUIRRELVM v, SQInteger nparamscheck, const SQChar* typemask) {
  // Works on the closure at the top of the stack and leaves it there, so this call can follow
  // sq_newclosure directly.
  SQObjectPtr& o = stack_get(v, -1);
  if (o._type != OT_NATIVECLOSURE) return api_error(v, "native closure expected");
  SQNativeClosure* nc = _nativeclosure(o);
  nc->_nparamscheck = nparamscheck;
  // Clearing first means that a null typemask removes an earlier type check.
  nc->_typecheck.clear();
  if (typemask) {
    SQInteger mask = 0;
    // Builds one mask per parameter, with '|' joining letters into one mask. "tn|s" gives two
    // entries: 't' is stored as 0x20, then 'n' sets 0x6, is held open by the '|' after it, and 's'
    // completes it to 0x16.
    for (const char* p = typemask;; ++p) {
      switch (*p) {
        case 'o': mask |= _RT_NULL; break;
        case 'i': mask |= _RT_INTEGER; break;
        case 'f': mask |= _RT_FLOAT; break;
        case 'n': mask |= _RT_FLOAT | _RT_INTEGER; break;
        case 's': mask |= _RT_STRING; break;
        case 't': mask |= _RT_TABLE; break;
        case 'a': mask |= _RT_ARRAY; break;
        case 'u': mask |= _RT_USERDATA; break;
        case 'c': mask |= _RT_CLOSURE | _RT_NATIVECLOSURE; break;
        case 'b': mask |= _RT_BOOL; break;
        case 'g': mask |= _RT_GENERATOR; break;
        case 'p': mask |= _RT_USERPOINTER; break;
        case 'v': mask |= _RT_THREAD; break;
        case 'x': mask |= _RT_INSTANCE; break;
        case 'y': mask |= _RT_CLASS; break;
        case 'r': mask |= _RT_WEAKREF; break;
        // All bits set, so every type matches this parameter.
        case '.': mask = -1; break;
        case '|': continue;
        case ' ': continue;
        case 0: break;
        default: return api_error(v, "invalid param type mask");
      }
      if (*p == 0) {
        // A mask is still open here only when the text ends in '|', as in "n|"; it is stored as if
        // the bar were absent.
        if (mask) nc->_typecheck.push_back(mask);
        break;
      }
      // Only a bar directly behind the letter keeps the mask open; a blank there closes it.
      if (p[1] != '|') {
        nc->_typecheck.push_back(mask);
        mask = 0;
      }
    }
  }
  return SQ_OK;
}

void sq_pushstring(HSQUIRRELVM v, const SQChar* s, SQInteger len) {
  // A null pointer becomes the script value null, not a string.
  if (!s) {
    v->Push(SQObjectPtr());
    return;
  }
  v->Push(SQObjectPtr(v->NewString(s, len)));
}
void sq_pushfloat(HSQUIRRELVM v, SQFloat f) { v->Push(SQObjectPtr(f)); }
void sq_pushinteger(HSQUIRRELVM v, SQInteger n) { v->Push(SQObjectPtr(n)); }
// SQBool is an unsigned integer, so the comparison supplies a real bool and the value is stored as
// a boolean rather than a number.
void sq_pushbool(HSQUIRRELVM v, SQBool b) { v->Push(SQObjectPtr(b != 0)); }
void sq_pushuserpointer(HSQUIRRELVM v, SQUserPointer p) { v->Push(SQObjectPtr(p)); }
void sq_pushnull(HSQUIRRELVM v) { v->Push(SQObjectPtr()); }

// An invalid index also reports OT_NULL; use sq_getstackobj where the two cases must be told
// apart.
SQObjectType sq_gettype(HSQUIRRELVM v, SQInteger idx) { return stack_get(v, idx)._type; }
SQInteger sq_getsize(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr& o = stack_get(v, idx);
  switch (o._type) {
    case OT_STRING: return _string(o)->_len;
    case OT_TABLE: return _table(o)->CountUsed();
    case OT_ARRAY: return _array(o)->Size();
    // -1 marks a type without a size, which keeps it distinct from 0 for an empty container.
    default: api_error(v, "type not supported"); return -1;
  }
}
SQRESULT sq_getstring(HSQUIRRELVM v, SQInteger idx, const SQChar** c) {
  SQObjectPtr& o = stack_get(v, idx);
  // On a type mismatch this getter and the ones after it, up to sq_getuserpointer, leave the
  // output untouched and do not raise an error, so a host can probe several types in turn.
  if (o._type != OT_STRING) return SQ_ERROR;
  *c = _string(o)->_val;
  return SQ_OK;
}
SQRESULT sq_getstringandsize(HSQUIRRELVM v, SQInteger idx, const SQChar** c, SQInteger* size) {
  SQObjectPtr& o = stack_get(v, idx);
  if (o._type != OT_STRING) return SQ_ERROR;
  *c = _string(o)->_val;
  *size = _string(o)->_len;
  return SQ_OK;
}
SQRESULT sq_getinteger(HSQUIRRELVM v, SQInteger idx, SQInteger* i) {
  SQObjectPtr& o = stack_get(v, idx);
  switch (o._type) {
    case OT_INTEGER: case OT_BOOL: *i = _integer(o); return SQ_OK;
    // The cast drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
    case OT_FLOAT: *i = (SQInteger)_float(o); return SQ_OK;
    default: return SQ_ERROR;
  }
}
SQRESULT sq_getfloat(HSQUIRRELVM v, SQInteger idx, SQFloat* f) {
  SQObjectPtr& o = stack_get(v, idx);
  // Booleans lack the numeric flag and are refused here, although sq_getinteger accepts them as 0
  // or 1.
  if (!(o._type & SQOBJECT_NUMERIC)) return SQ_ERROR;
  *f = tofloat(o);
  return SQ_OK;
}
SQRESULT sq_getbool(HSQUIRRELVM v, SQInteger idx, SQBool* b) {
  SQObjectPtr& o = stack_get(v, idx);
  if (o._type != OT_BOOL) return SQ_ERROR;
  *b = _integer(o) ? SQTrue : SQFalse;
  return SQ_OK;
}
SQRESULT sq_getuserpointer(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p) {
  SQObjectPtr& o = stack_get(v, idx);
  if (o._type != OT_USERPOINTER) return SQ_ERROR;
  *p = _userpointer(o);
  return SQ_OK;
}
// Applies the script's truth test to a value of any type, whereas sq_getbool accepts booleans
// only.
void sq_tobool(HSQUIRRELVM v, SQInteger idx, SQBool* b) { *b = sq_isfalse(stack_get(v, idx)) ? SQFalse : SQTrue; }
void sq_tostring(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr o = stack_get(v, idx), res;
  // A failed conversion still pushes a string, so the caller can pop one value in either case.
  if (!v->ToString(o, res)) res = SQObjectPtr(v->NewString("(error)"));
  v->Push(res);
}

SQRESULT sq_newclass(HSQUIRRELVM v, SQBool hasbase) {
  SQClass* base = nullptr;
  SQObjectPtr b;
  if (hasbase) {
    if (sq_gettop(v) < 1) return api_error(v, "invalid base type");
    // b keeps the base class alive after the pop, while base is only a raw pointer to it.
    b = v->Top();
    if (b._type != OT_CLASS) return api_error(v, "invalid base type");
    base = _class(b);
    v->Pop();
  }
  v->Push(SQObjectPtr(new SQClass(v->_ss, base)));
  return SQ_OK;
}
SQRESULT sq_createinstance(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr o = stack_get(v, idx);
  if (o._type != OT_CLASS) return api_error(v, "the object is not a class");
  // Creates the bare instance; the script constructor is not called.
  v->Push(SQObjectPtr(new SQInstance(v->_ss, _class(o))));
  return SQ_OK;
}
SQRESULT sq_setinstanceup(HSQUIRRELVM v, SQInteger idx, SQUserPointer p) {
  SQObjectPtr& o = stack_get(v, idx);
  if (o._type != OT_INSTANCE) return api_error(v, "the object is not a class instance");
  _instance(o)->_userpointer = p;
  return SQ_OK;
}
SQRESULT sq_getinstanceup(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p, SQUserPointer typetag) {
  SQObjectPtr& o = stack_get(v, idx);
  if (o._type != OT_INSTANCE) return api_error(v, "the object is not a class instance");
  // The tag may belong to the instance's class or to any class it derives from: an instance of B,
  // where B extends A, passes with A's tag. A null typetag skips the check.
  if (typetag) {
    SQClass* c = _instance(o)->_class;
    while (c && c->_typetag != typetag) c = c->_base;
    if (!c) return api_error(v, "invalid type tag");
  }
  *p = _instance(o)->_userpointer;
  return SQ_OK;
}
SQRESULT sq_settypetag(HSQUIRRELVM v, SQInteger idx, SQUserPointer typetag) {
  SQObjectPtr& o = stack_get(v, idx);
  if (o._type != OT_CLASS) return api_error(v, "invalid object type");
  _class(o)->_typetag = typetag;
  return SQ_OK;
}
SQRESULT sq_gettypetag(HSQUIRRELVM v, SQInteger idx, SQUserPointer* typetag) {
  SQObjectPtr& o = stack_get(v, idx);
  if (o._type == OT_CLASS) { *typetag = _class(o)->_typetag; return SQ_OK; }
  if (o._type == OT_INSTANCE) { *typetag = _instance(o)->_class->_typetag; return SQ_OK; }
  return api_error(v, "invalid object type");
}
void sq_setreleasehook(HSQUIRRELVM v, SQInteger idx, SQRELEASEHOOK hook) {
  SQObjectPtr& o = stack_get(v, idx);
  if (o._type == OT_INSTANCE) _instance(o)->_hook = hook;
  else if (o._type == OT_CLASS) _class(o)->_hook = hook;
}
SQBool sq_instanceof(HSQUIRRELVM v) {
  SQObjectPtr& inst = stack_get(v, -2);
  SQObjectPtr& cl = stack_get(v, -1);
  // Expects the instance at -2 and the class at -1 and pops neither. Operands of other types
  // answer false without an error.
  if (inst._type != OT_INSTANCE || cl._type != OT_CLASS) return SQFalse;
  return _instance(inst)->InstanceOf(_class(cl)) ? SQTrue : SQFalse;
}

SQRESULT sq_newslot(HSQUIRRELVM v, SQInteger idx, SQBool bstatic) {
  if (sq_gettop(v) < 3) return api_error(v, "not enough params in the stack");
  // Resolved while key and value are still on the stack, so a table directly below them is index
  // -3.
  SQObjectPtr self = stack_get(v, idx);
  SQObjectPtr key = v->GetUp(-2), val = v->GetUp(-1);
  v->Pop(2);
  if (self._type != OT_TABLE && self._type != OT_CLASS) return api_error(v, "invalid type");
  return v->NewSlot(self, key, val, bstatic != 0) ? SQ_OK : SQ_ERROR;
}
SQRESULT sq_deleteslot(HSQUIRRELVM v, SQInteger idx, SQBool pushval) {
  if (sq_gettop(v) < 2) return api_error(v, "not enough params in the stack");
  SQObjectPtr self = stack_get(v, idx);
  SQObjectPtr key = v->Top(), res;
  v->Pop();
  if (!v->DeleteSlot(self, key, res)) return SQ_ERROR;
  // The key has been consumed by now, also on the failing path above; the removed value is pushed
  // only on request.
  if (pushval) v->Push(res);
  return SQ_OK;
}
SQRESULT sq_set(HSQUIRRELVM v, SQInteger idx) {
  if (sq_gettop(v) < 3) return api_error(v, "not enough params in the stack");
  SQObjectPtr self = stack_get(v, idx);
  SQObjectPtr key = v->GetUp(-2), val = v->GetUp(-1);
  v->Pop(2);
  return v->Set(self, key, val) ? SQ_OK : SQ_ERROR;
}
static SQRESULT get_common(HSQUIRRELVM v, SQInteger idx, int flags) {
  if (sq_gettop(v) < 2) return api_error(v, "not enough params in the stack");
  SQObjectPtr self = stack_get(v, idx);
  SQObjectPtr key = v->Top(), val;
  v->Pop();
  // A failed lookup has already popped the key and pushes nothing, so the stack is one shorter
  // than before the call. On success the value takes the key's place.
  if (!v->Get(self, key, val, flags)) return SQ_ERROR;
  v->Push(val);
  return SQ_OK;
}
SQRESULT sq_get(HSQUIRRELVM v, SQInteger idx) { return get_common(v, idx, 0); }
SQRESULT sq_rawget(HSQUIRRELVM v, SQInteger idx) { return get_common(v, idx, SQVM::GET_RAW); }
SQRESULT sq_rawset(HSQUIRRELVM v, SQInteger idx) {
  if (sq_gettop(v) < 3) return api_error(v, "not enough params in the stack");
  SQObjectPtr self = stack_get(v, idx);
  SQObjectPtr key = v->GetUp(-2), val = v->GetUp(-1);
  v->Pop(2);
  if (self._type == OT_TABLE) {
    // The write below goes straight to the table and not through the VM's NewSlot or Set, so a
    // null key is turned away here.
    if (key._type == OT_NULL) return api_error(v, "null key");
    _table(self)->NewSlot(key, val);
    return SQ_OK;
  }
  if (self._type == OT_CLASS) return v->NewSlot(self, key, val, false) ? SQ_OK : SQ_ERROR;
  // Types other than tables and classes take the same path as sq_set.
  return v->Set(self, key, val) ? SQ_OK : SQ_ERROR;
}
SQRESULT sq_arrayappend(HSQUIRRELVM v, SQInteger idx) {
  if (sq_gettop(v) < 2) return api_error(v, "not enough params in the stack");
  SQObjectPtr& self = stack_get(v, idx);
  if (self._type != OT_ARRAY) return api_error(v, "the object is not an array");
  _array(self)->_values.push_back(std::move(v->Top()));
  // The value has been moved into the array, so lowering _top is enough to drop its slot.
  --v->_top;
  return SQ_OK;
}
SQRESULT sq_next(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr self = stack_get(v, idx);
  if (sq_gettop(v) < 1) return SQ_ERROR;
  SQObjectPtr& iter = v->Top();
  // Anything but an integer, such as the initial null, starts at position 0. For an array of two,
  // successive calls answer keys 0 and 1 and leave 1 and 2 in the iterator; the third finds 2 >= 2
  // and fails.
  SQInteger pos = iter._type == OT_INTEGER ? _integer(iter) : 0;
  SQObjectPtr key, val;
  if (self._type == OT_TABLE) {
    SQInteger at = _table(self)->Next(pos, key, val);
    if (at < 0) return SQ_ERROR;
    // The next search resumes just behind the slot that was found; empty slots can make that more
    // than one step on.
    v->Top() = SQObjectPtr(at + 1);
  } else if (self._type == OT_ARRAY) {
    if (pos >= _array(self)->Size()) return SQ_ERROR;
    key = SQObjectPtr(pos);
    val = _array(self)->_values[(size_t)pos];
    v->Top() = SQObjectPtr(pos + 1);
  } else {
    return api_error(v, "cannot iterate a type");
  }
  v->Push(key);
  v->Push(val);
  return SQ_OK;
}
SQRESULT sq_clone(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr o = stack_get(v, idx), res;
  if (!v->Clone(o, res)) return SQ_ERROR;
  v->Push(res);
  return SQ_OK;
}
SQRESULT sq_setdelegate(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr self = stack_get(v, idx);
  if (sq_gettop(v) < 2 || self._type != OT_TABLE) return api_error(v, "wrong type");
  SQObjectPtr d = v->Top();
  if (d._type != OT_TABLE && d._type != OT_NULL) return api_error(v, "wrong type");
  // Walks up from the new delegate; meeting the table itself would close a loop in which a
  // delegate lookup could run forever. This also catches a table set as its own delegate.
  if (d._type == OT_TABLE)
    for (SQTable* t = _table(d); t; t = t->_delegate)
      if (t == _table(self)) return api_error(v, "delegate cycle");
  _table(self)->SetDelegate(d._type == OT_TABLE ? _table(d) : nullptr);
  // The delegate is popped on success only; the failures above leave it on the stack.
  v->Pop();
  return SQ_OK;
}
SQRESULT sq_getdelegate(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr self = stack_get(v, idx);
  if (self._type != OT_TABLE) return api_error(v, "wrong type");
  SQTable* d = _table(self)->_delegate;
  v->Push(d ? SQObjectPtr(d) : SQObjectPtr());
  return SQ_OK;
}
void sq_weakref(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr o = stack_get(v, idx);
  // Plain values have no object to refer to weakly and are pushed unchanged, as is a value that is
  // already a weak reference.
  if (ISREFCOUNTED(o._type) && o._type != OT_WEAKREF) v->Push(SQObjectPtr(o._unVal.pRefCounted->GetWeakRef(o._type)));
  else v->Push(o);
}
SQRESULT sq_getweakrefval(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr& o = stack_get(v, idx);
  if (o._type != OT_WEAKREF) return api_error(v, "the object must be a weakref");
  // Takes a strong reference to the target before the push; the weak reference stays where it was.
  SQObjectPtr target(_weakref(o)->_obj);
  v->Push(target);
  return SQ_OK;
}

SQRESULT sq_call(HSQUIRRELVM v, SQInteger params, SQBool retval, SQBool raiseerror) {
  // params includes the this object, so it is at least 1, and the function itself needs one more
  // slot below the arguments.
  if (params < 1 || sq_gettop(v) < params + 1) return api_error(v, "not enough params in the stack");
  // With _top 10 and 3 params, the arguments fill slots 7 to 9 and the function is in slot 6.
  // Afterwards the arguments are gone, the function is still in slot 6, and a requested result
  // lands in slot 7.
  SQInteger base = v->_top - params;
  // A copy of its own keeps the function alive during the call, whatever happens to its slot.
  SQObjectPtr fn = v->_stack[(size_t)(base - 1)];
  SQObjectPtr res;
  bool ok = v->Call(fn, params, base, res, raiseerror != 0);
  while (v->_top > base) v->Pop();
  if (!ok) return SQ_ERROR;
  if (retval) v->Push(res);
  return SQ_OK;
}
SQRESULT sq_getlasterror(HSQUIRRELVM v) {
  v->Push(v->_lasterror);
  return SQ_OK;
}
void sq_reseterror(HSQUIRRELVM v) { v->_lasterror.Null(); }
SQRESULT sq_throwerror(HSQUIRRELVM v, const SQChar* err) {
  v->Raise("%s", err ? err : "");
  return SQ_ERROR;
}
SQRESULT sq_throwobject(HSQUIRRELVM v) {
  if (sq_gettop(v) < 1) return SQ_ERROR;
  // The value is raised as it is, not turned into text, so a handler can receive a table or an
  // instance.
  v->RaiseObj(v->Top());
  v->Pop();
  return SQ_ERROR;
}

SQRESULT sq_getstackobj(HSQUIRRELVM v, SQInteger idx, HSQOBJECT* po) {
  if (!valid_index(v, idx)) return SQ_ERROR;
  SQObjectPtr& o = stack_get(v, idx);
  // A bare copy without a reference: call sq_addref before the value is popped if the handle is to
  // be kept.
  po->_type = o._type;
  po->_unVal = o._unVal;
  return SQ_OK;
}
void sq_pushobject(HSQUIRRELVM v, HSQOBJECT obj) { v->Push(obj); }
void sq_addref(HSQUIRRELVM v, HSQOBJECT* po) {
  if (!ISREFCOUNTED(po->_type)) return;
  // Host references are counted per object in _refs as well as in the object itself, which lets
  // sq_release recognise a handle that was never registered.
  auto& e = v->_ss->_refs[po->_unVal.pRefCounted];
  e.obj = *po;
  ++e.count;
  sq_incref(po->_unVal.pRefCounted);
}
SQBool sq_release(HSQUIRRELVM v, HSQOBJECT* po) {
  if (!ISREFCOUNTED(po->_type)) return SQFalse;
  auto it = v->_ss->_refs.find(po->_unVal.pRefCounted);
  // Without a matching sq_addref nothing is decremented, so a surplus release cannot take away a
  // reference that belongs to a script.
  if (it == v->_ss->_refs.end()) return SQFalse;
  if (--it->second.count == 0) v->_ss->_refs.erase(it);
  SQRefCounted* p = po->_unVal.pRefCounted;
  // Read before the decrement, because the object may no longer exist after it.
  bool freed = p->_uiRef == 1;
  sq_decref(p);
  return freed ? SQTrue : SQFalse;
}
SQUnsignedInteger sq_getrefcount(HSQUIRRELVM v, HSQOBJECT* po) {
  if (!ISREFCOUNTED(po->_type)) return 0;
  auto it = v->_ss->_refs.find(po->_unVal.pRefCounted);
  return it == v->_ss->_refs.end() ? 0 : it->second.count;
}
void sq_resetobject(HSQOBJECT* po) {
  // Clears the handle only. A reference taken with sq_addref has to be released first, since the
  // pointer is lost here.
  po->_type = OT_NULL;
  po->_unVal.pUserPointer = nullptr;
}
const SQChar* sq_objtostring(const HSQOBJECT* o) { return o->_type == OT_STRING ? _string(*o)->_val : nullptr; }
SQBool sq_objtobool(const HSQOBJECT* o) { return sq_isfalse(*o) ? SQFalse : SQTrue; }
SQInteger sq_objtointeger(const HSQOBJECT* o) {
  if (o->_type == OT_INTEGER || o->_type == OT_BOOL) return _integer(*o);
  if (o->_type == OT_FLOAT) return (SQInteger)_float(*o);
  // Other types give 0 without an error, so check the type first where 0 is a meaningful value.
  return 0;
}
SQFloat sq_objtofloat(const HSQOBJECT* o) {
  if (o->_type == OT_INTEGER) return (SQFloat)_integer(*o);
  if (o->_type == OT_FLOAT) return _float(*o);
  return 0;
}

SQRESULT sq_stackinfos(HSQUIRRELVM v, SQInteger level, SQStackInfos* si) {
  SQInteger n = (SQInteger)v->_callstack.size();
  if (level < 0 || level >= n) return SQ_ERROR;
  // Level 0 is the innermost call: with three entries it is index 2, and level 2 is the outermost,
  // index 0.
  SQVM::CallInfo& ci = v->_callstack[(size_t)(n - 1 - level)];
  if (ci._closure) {
    SQFunctionProto* p = ci._closure->Proto();
    si->funcname = p->_name._type == OT_STRING ? _string(p->_name)->_val : nullptr;
    si->source = p->_sourcename._type == OT_STRING ? _string(p->_sourcename)->_val : nullptr;
    // _ip already points past the instruction being executed, so the line is looked up one
    // instruction back.
    si->line = p->GetLine(ci._ip - 1);
  } else {
    si->funcname = ci._native && ci._native->_name._type == OT_STRING ? _string(ci._native->_name)->_val : nullptr;
    si->source = "NATIVE";
    si->line = -1;
  }
  return SQ_OK;
}

const SQChar* sq_getlocal(HSQUIRRELVM v, SQUnsignedInteger level, SQUnsignedInteger idx) {
  SQUnsignedInteger n = (SQUnsignedInteger)v->_callstack.size();
  if (level >= n) return nullptr;
  SQVM::CallInfo& ci = v->_callstack[(size_t)(n - 1 - level)];
  if (!ci._closure) return nullptr;
  SQFunctionProto* p = ci._closure->Proto();
  // Same step back as in sq_stackinfos; a function that has not executed anything yet would give
  // -1 and is treated as being at instruction 0.
  SQInteger pc = (SQInteger)(ci._ip - p->_code.data()) - 1;
  if (pc < 0) pc = 0;
  SQUnsignedInteger seq = 0;
  for (const SQLocalVarInfo& lv : p->_localvars) {
    const char* name = _string(lv.name)->_val;
    if (name[0] == '@') continue;  // compiler-made slots (loop state)
    // A variable is visible from startpc up to but not including endpc, and a negative endpc means
    // no end: with 4 and 9 it shows at instructions 4 to 8.
    if (lv.startpc > pc || (lv.endpc >= 0 && pc >= lv.endpc)) continue;
    // idx counts visible variables only, so the same number can name another variable once
    // execution moves on. To list them, ask for 0, 1, 2 and so on until null, popping the pushed
    // value after each hit.
    if (seq++ == idx) {
      v->Push(v->_stack[(size_t)(ci._base + lv.reg)]);
      return name;
    }
  }
  return nullptr;
}

SQInteger sq_collectgarbage(HSQUIRRELVM v) { return v->_ss->CollectGarbage(); }
