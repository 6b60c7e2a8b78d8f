// The interpreter loop. Script-to-script calls push frames here without recursing in C++; native code,
// metamethods, constructors and generators re-enter through Execute.
#include "sqopcodes.h"
#include "sqstate.h"
#include <array>
#include <cmath>
#include <iterator>

namespace {

// Writing _type and _unVal directly bypasses the assignment operator, so a refcounted old value
// must be released first. The number arrives by value, so d may be one of the registers it was
// computed from.
inline void set_int(SQObjectPtr& d, SQInteger v) {
  if (ISREFCOUNTED(d._type)) d.Null();
  d._type = OT_INTEGER;
  d._unVal.nInteger = v;
}
inline void set_float(SQObjectPtr& d, SQFloat v) {
  if (ISREFCOUNTED(d._type)) d.Null();
  d._type = OT_FLOAT;
  // Clears the whole integer member first, so no bits of the old payload remain beside the float
  // if the union is wider than SQFloat.
  d._unVal.nInteger = 0;
  d._unVal.fFloat = v;
}
inline void set_bool(SQObjectPtr& d, bool v) {
  if (ISREFCOUNTED(d._type)) d.Null();
  d._type = OT_BOOL;
  d._unVal.nInteger = v ? 1 : 0;
}
// Adds as unsigned 32-bit numbers because signed overflow is undefined in C++. With a 32-bit
// SQInteger, 2147483647 + 1 wraps to -2147483648.
inline SQInteger wrap_add(SQInteger a, SQInteger b) { return (SQInteger)((uint32_t)a + (uint32_t)b); }
template <size_t N>
std::array<const void*, N> filled(const void* label) {
  std::array<const void*, N> a;
  a.fill(label);
  return a;
}
}  // namespace

// Sets up a script frame for closure c whose arguments are already at newbase. A generator function gives
// a suspended generator in the target slot instead, and no frame (pushed answers which).
static inline __attribute__((always_inline)) bool sq_start_call(SQVM* v, SQClosure* c, SQInteger target, SQInteger nargs, SQInteger newbase, bool root,
                       bool& pushed) {
  pushed = false;
  SQFunctionProto* p = c->Proto();
  SQInteger nparams = p->_nparams;
  // Parameters with defaults are the last ones. With 3 parameters and 1 default, 2 or 3 arguments
  // pass, and a fourth is accepted only if the function takes variable arguments.
  SQInteger minargs = nparams - p->_ndefaults;
  if (nargs < minargs || (!p->_varparams && nargs > nparams)) return v->Raise("wrong number of parameters");
  if ((SQInteger)v->_callstack.size() >= SQ_MAX_CALL_DEPTH) return v->Raise("stack overflow");
  if (!v->TakeStep()) return false;
  SQInteger need = newbase + p->_stacksize + SQ_NATIVE_STACK_RESERVE;
  // Growing may move the stack, so the reference st is taken only afterwards, and callers must
  // recompute their register pointers when this function returns.
  if (need > (SQInteger)v->_stack.size() && !v->GrowTo(need)) return v->Raise("stack overflow");
  std::vector<SQObjectPtr>& st = v->_stack;
  // A bound environment is held through a weak reference and replaces whatever the caller passed
  // as this in the first slot.
  if (c->_env._type == OT_WEAKREF) st[(size_t)newbase] = _weakref(c->_env)->_obj;
  // Defaults are indexed from the first optional parameter. With 4 parameters, 2 defaults and 3
  // arguments, minargs is 2, so slot 3 receives _defaultparams[1].
  for (SQInteger i = nargs; i < nparams; ++i)
    st[(size_t)(newbase + i)] = c->_defaultparams[(size_t)(i - minargs)];
  SQInteger used = nargs > nparams ? nargs : nparams;
  // Surplus arguments move into one array placed just after the named parameters. With 3
  // parameters and 5 arguments, slots 3 and 4 become its elements, the array then takes slot 3,
  // and used is 4. Without surplus arguments the function still gets an empty array.
  if (p->_varparams) {
    SQInteger nvar = nargs > nparams ? nargs - nparams : 0;
    SQArray* va = SQArray::Create(v->_ss, nvar);
    for (SQInteger i = 0; i < nvar; ++i) va->_values[(size_t)i] = std::move(st[(size_t)(newbase + nparams + i)]);
    st[(size_t)(newbase + nparams)] = SQObjectPtr(va);
    used = nparams + 1;
  }
  // Registers above the arguments may still hold the caller's dead temporaries: compiled code writes every
  // register before reading it, and LeaveFrame clears the frame, so they need no clearing here.
  if (p->_generator) {
    // Unlike an ordinary frame, this one is moved whole into the generator, so stale registers are
    // nulled first. Otherwise the caller's dead temporaries would be handed to the generator and
    // stay alive with it.
    for (SQInteger i = used; i < p->_stacksize; ++i) st[(size_t)(newbase + i)].Null();
    SQGenerator* g = new SQGenerator(v->_ss, c);
    g->_stack.resize((size_t)p->_stacksize);
    for (SQInteger i = 0; i < p->_stacksize; ++i) g->_stack[(size_t)i] = std::move(st[(size_t)(newbase + i)]);
    st[(size_t)target] = SQObjectPtr(g);
    return true;
  }
  SQVM::CallInfo ci;
  ci._ip = p->_code.data();
  ci._closure = c;
  ci._native = nullptr;
  ci._base = newbase;
  // The target is an absolute stack index, not a pointer, so it stays valid if the stack moves
  // while the callee runs.
  ci._target = target;
  ci._prevtop = v->_top;
  ci._prevstackbase = v->_stackbase;
  ci._ntraps = 0;
  ci._generator = nullptr;
  // Tells OP_RETURN whether to leave Execute or to carry on in the same loop with the calling
  // frame.
  ci._root = root;
  // The entry is pushed only after every check has passed, so a failed start leaves no frame to
  // unwind. The push can move the call stack, which makes older CallInfo pointers stale.
  v->_callstack.push_back(ci);
  v->_top = newbase + p->_stacksize;
  pushed = true;
  return true;
}


// nargs >= 0: call the closure at stackbase-1 with nargs values from stackbase. nargs < 0: run the frame
// that is already on top of the call stack (a resumed generator).
bool SQVM::Execute(SQInteger nargs, SQInteger stackbase, SQObjectPtr& outres, bool raiseerror) {
  // Bounds the nesting of Execute itself, which uses the C++ stack, apart from the script call
  // depth checked in sq_start_call. The counter has not been raised yet, so this exit must not
  // lower it.
  if (_nnativecalls >= SQ_MAX_NESTED_RUNS) {
    Raise("stack overflow");
    if (raiseerror) CallErrorHandler(_lasterror);
    return false;
  }
  SQInteger entrydepth;
  if (nargs >= 0) {
    entrydepth = (SQInteger)_callstack.size();
    // This copy keeps the closure alive and allows its slot to be restored, because a generator
    // function overwrites that slot with the new generator.
    SQObjectPtr fn = _stack[(size_t)(stackbase - 1)];
    bool pushed;
    if (!sq_start_call(this, _closure(fn), stackbase - 1, nargs, stackbase, true, pushed)) {
      if (raiseerror && !_errorhandled) CallErrorHandler(_lasterror);
      return false;
    }
    if (!pushed) {  // a generator function: the result is the new generator
      outres = _stack[(size_t)(stackbase - 1)];
      _stack[(size_t)(stackbase - 1)] = fn;
      return true;
    }
  } else {
    // The generator's frame is already counted, so the entry depth is one less. With 5 frames on
    // the stack it is 4, and unwinding to that depth removes the generator's frame too.
    entrydepth = (SQInteger)_callstack.size() - 1;
  }
  // From here on, each way out (return, yield or an uncaught error) must lower this counter
  // exactly once.
  ++_nnativecalls;

  CallInfo* ci;
  SQObjectPtr* R;
  const SQObjectPtr* K;
  const SQInstruction* ip;
  const void* const* dispatch;

  // Threaded dispatch: each handler jumps straight to the next one, which the processor predicts far
  // better than one shared switch.
  static const void* const DISPATCH[] = {
      &&L_OP_LOADK,
      &&L_OP_LOADINT,
      &&L_OP_LOADFLOAT,
      &&L_OP_LOADNULLS,
      &&L_OP_LOADBOOL,
      &&L_OP_LOADROOT,
      &&L_OP_MOVE,
      &&L_OP_GETOUTER,
      &&L_OP_SETOUTER,
      &&L_OP_GETVAR,
      &&L_OP_SETVAR,
      &&L_OP_PREPCALL,
      &&L_OP_PREPCALLK,
      &&L_OP_GET,
      &&L_OP_GETK,
      &&L_OP_SET,
      &&L_OP_SETK,
      &&L_OP_NEWSLOT,
      &&L_OP_NEWMEMBER,
      &&L_OP_DELETE,
      &&L_OP_ADD,
      &&L_OP_SUB,
      &&L_OP_MUL,
      &&L_OP_DIV,
      &&L_OP_MOD,
      &&L_OP_ADDI,
      &&L_OP_SUBI,
      &&L_OP_BAND,
      &&L_OP_BOR,
      &&L_OP_BXOR,
      &&L_OP_SHL,
      &&L_OP_SHR,
      &&L_OP_USHR,
      &&L_OP_UNM,
      &&L_OP_NOT,
      &&L_OP_BNOT,
      &&L_OP_EQ,
      &&L_OP_NE,
      &&L_OP_LT,
      &&L_OP_LE,
      &&L_OP_GT,
      &&L_OP_GE,
      &&L_OP_CMP3,
      &&L_OP_JNEQ,
      &&L_OP_JNNE,
      &&L_OP_JNLT,
      &&L_OP_JNLE,
      &&L_OP_JNGT,
      &&L_OP_JNGE,
      &&L_OP_JNLTI,
      &&L_OP_JNLEI,
      &&L_OP_JNGTI,
      &&L_OP_JNGEI,
      &&L_OP_IN,
      &&L_OP_INSTANCEOF,
      &&L_OP_TYPEOF,
      &&L_OP_CLONE,
      &&L_OP_JMP,
      &&L_OP_JZ,
      &&L_OP_JNZ,
      &&L_OP_CALL,
      &&L_OP_RETURN,
      &&L_OP_NEWTABLE,
      &&L_OP_NEWARRAY,
      &&L_OP_APPEND,
      &&L_OP_CLOSURE,
      &&L_OP_NEWCLASS,
      &&L_OP_GETBASE,
      &&L_OP_FOREACH,
      &&L_OP_TRY,
      &&L_OP_POPTRAP,
      &&L_OP_THROW,
      &&L_OP_YIELD,
      &&L_OP_RESUME,
      &&L_OP_CLOSE,
  };
  // With a debug hook set, every instruction passes through L_HOOK first; without one the loop pays nothing.
  // Only native code can set the hook, and every return from native code reloads the table.
  static const std::array<const void*, std::size(DISPATCH)> HOOKED = filled<std::size(DISPATCH)>(&&L_HOOK);
  // Recomputes the cached pointers from the top frame. It must run after anything that may move
  // the stack, change the top frame or change the hook, and before R, K or ci is used again. It
  // leaves ip alone: a handler that switches frames sets ip itself.
  auto reload = [&]() __attribute__((always_inline)) {
    ci = &_callstack.back();
    R = _stack.data() + ci->_base;
    K = ci->_closure->Proto()->_literals.data();
    dispatch = _debughook._type == OT_NULL ? DISPATCH : HOOKED.data();
  };
  reload();
  ip = ci->_ip;
  const SQInstruction* i;
// A computed goto leaves scopes without running destructors: handlers that hold values dispatch
// through `next` (an ordinary goto) instead, and only handlers without such locals jump directly.
#define SQ_NEXT() do { i = ip++; ci->_ip = ip; goto *dispatch[i->op]; } while (0)
  SQ_NEXT();
next:
  SQ_NEXT();
  for (;;) {
    {
      L_OP_LOADK: R[i->a] = K[i->b]; SQ_NEXT();
      L_OP_LOADINT: set_int(R[i->a], i->b); SQ_NEXT();
      L_OP_LOADFLOAT: {
        SQFloat f;
        // The operand carries the bit pattern of the float, not a number to convert: 0x3F800000
        // loads 1.0. Copying the bytes avoids an aliasing violation.
        memcpy(&f, &i->b, 4);
        set_float(R[i->a], f);
        goto next;
      }
      L_OP_LOADNULLS:
        for (int32_t n = 0; n < i->b; ++n) R[i->a + n].Null();
        goto next;
      L_OP_LOADBOOL: set_bool(R[i->a], i->b != 0); SQ_NEXT();
      L_OP_LOADROOT: R[i->a] = _roottable; goto next;
      L_OP_MOVE: R[i->a] = R[i->b]; SQ_NEXT();
      L_OP_GETOUTER: R[i->a] = _outer(ci->_closure->_outers[(size_t)i->b])->Ref(); SQ_NEXT();
      L_OP_SETOUTER: {
        SQObjectPtr v = R[i->b];
        _outer(ci->_closure->_outers[(size_t)i->a])->Ref() = std::move(v);
        goto next;
      }
      // Resolves a bare name, first in this (with a table's delegates), then in the fallbacks
      // below. The first match wins, so a member of this hides a root variable of the same name.
      L_OP_GETVAR: {
        const SQObjectPtr& key = K[i->b];
        SQObjectPtr& self = R[0];
        if (self._type == OT_TABLE) {
          SQObjectPtr* p = nullptr;
          for (SQTable* t = _table(self); t && !p; t = t->_delegate) p = t->FindString(_string(key));
          if (p) { sq_readslot(R[i->a], *p); SQ_NEXT(); }
        } else if (self._type == OT_INSTANCE || self._type == OT_CLASS) {
          SQObjectPtr tmp;
          if (GetNoRaise(self, key, tmp, GET_NODEFAULT | GET_NOMETA)) { reload(); R[i->a] = std::move(tmp); goto next; }
          reload();
        }
        // then the default delegate of this (a table's len, rawset, ...), then the root table
        SQObjectPtr* p = nullptr;
        // Reads R[0] again instead of using self, since self may refer to a stack that has moved
        // during the lookup above.
        if (SQTable* dd = GetDefaultDelegate(R[0])) p = dd->FindString(_string(key));
        for (SQTable* t = _table(_roottable); t && !p; t = t->_delegate) p = t->FindString(_string(key));
        if (p) { sq_readslot(R[i->a], *p); SQ_NEXT(); }
        RaiseIdxError(key);
        goto exception;
      }
      // Assignment never creates a slot. It searches a table and its delegates, or an instance's
      // own values, and then the root table alone, without the root's delegates that GETVAR also
      // visits. If nothing matches, it is an index error.
      L_OP_SETVAR: {
        const SQObjectPtr& key = K[i->a];
        SQObjectPtr& self = R[0];
        if (self._type == OT_TABLE) {  // an existing slot of this or of a delegate
          for (SQTable* t = _table(self); t; t = t->_delegate)
            if (SQObjectPtr* p = t->FindString(_string(key))) { *p = R[i->b]; SQ_NEXT(); }
        } else if (self._type == OT_INSTANCE) {
          SQObjectPtr* p = _instance(self)->_values->FindString(_string(key));
          if (p) { *p = R[i->b]; SQ_NEXT(); }
        }
        if (SQObjectPtr* p = _table(_roottable)->FindString(_string(key))) { *p = R[i->b]; SQ_NEXT(); }
        RaiseIdxError(key);
        goto exception;
      }
      // Puts the function in register a and the object in a+1, the layout CALL expects, with the
      // object as this. Object and key are copied first because either may sit in a register that
      // is about to be overwritten.
      L_OP_PREPCALL: L_OP_PREPCALLK: {
        SQObjectPtr obj = R[i->b];
        SQObjectPtr key = i->op == OP_PREPCALLK ? K[i->c] : R[i->c];
        SQObjectPtr tmp;
        if (obj._type == OT_TABLE && key._type == OT_STRING) {
          if (SQObjectPtr* p = _table(obj)->FindString(_string(key))) {
            sq_readslot(tmp, *p);
            R[i->a + 1] = std::move(obj);
            R[i->a] = std::move(tmp);
            goto next;
          }
        }
        if (!Get(obj, key, tmp)) goto exception;
        reload();
        R[i->a + 1] = std::move(obj);
        R[i->a] = std::move(tmp);
        goto next;
      }
      // Array elements in range and string keys found directly in a table are answered in place.
      // Everything else, including a negative or too large array index, goes to Get.
      L_OP_GET: L_OP_GETK: {
        const SQObjectPtr& obj = R[i->b];
        const SQObjectPtr& key = i->op == OP_GETK ? K[i->c] : R[i->c];
        if (obj._type == OT_ARRAY && key._type == OT_INTEGER) {
          SQArray* a = _array(obj);
          SQInteger n = _integer(key);
          if (n >= 0 && n < a->Size()) { sq_readslot(R[i->a], a->_values[(size_t)n]); SQ_NEXT(); }  // assignment copies before it releases
        } else if (obj._type == OT_TABLE && key._type == OT_STRING) {
          if (SQObjectPtr* p = _table(obj)->FindString(_string(key))) { sq_readslot(R[i->a], *p); SQ_NEXT(); }
        }
        SQObjectPtr tmp;
        // Get receives copies because obj and key may refer to registers, and those references
        // would dangle if the stack moved during the call.
        SQObjectPtr o = obj, k = key;
        if (!Get(o, k, tmp)) goto exception;
        reload();
        R[i->a] = std::move(tmp);
        goto next;
      }
      L_OP_SET: L_OP_SETK: {
        SQObjectPtr& obj = R[i->a];
        const SQObjectPtr& key = i->op == OP_SETK ? K[i->b] : R[i->b];
        if (obj._type == OT_ARRAY && key._type == OT_INTEGER) {
          SQArray* a = _array(obj);
          SQInteger n = _integer(key);
          if (n >= 0 && n < a->Size()) { a->_values[(size_t)n] = R[i->c]; goto next; }
        } else if (obj._type == OT_TABLE && key._type == OT_STRING) {
          // Only a slot that already exists in the table itself is overwritten here; a missing key
          // is left for Set to decide.
          if (SQObjectPtr* p = _table(obj)->FindString(_string(key))) { *p = R[i->c]; goto next; }
        }
        SQObjectPtr o = obj, k = key, v = R[i->c];
        if (!Set(o, k, v)) goto exception;
        reload();
        goto next;
      }
      L_OP_NEWSLOT: {
        SQObjectPtr o = R[i->a], k = R[i->b], v = R[i->c];
        if (!NewSlot(o, k, v, false)) goto exception;
        reload();
        goto next;
      }
      L_OP_NEWMEMBER: {
        SQObjectPtr& o = R[i->a];
        if (o._type != OT_CLASS) { Raise("new member on a non-class"); goto exception; }
        // Operand c holds both the value's register and the static flag, so the flag must be
        // masked off wherever c is used as a register number.
        bool bstatic = (i->c & SQ_STATIC_MEMBER) != 0;
        const SQObjectPtr& k = R[i->b];
        if (k._type == OT_NULL) { Raise("null cannot be used as index"); goto exception; }
        // The attributes sit in the register just before the key, so b must be at least 1; null
        // there means the member has none.
        const SQObjectPtr& attrs = R[i->b - 1];
        SQObjectPtr mm;
        // A class with this metamethod takes over the whole operation: it receives key, value,
        // attributes and the static flag, and neither the member nor its attributes are stored
        // here.
        if (_class(o)->_members->Get(_ss->_metamethods[MT_NEWMEMBER], mm)) {
          SQObjectPtr dummy, cls = o;
          SQObject args[4] = {k, R[i->c & ~SQ_STATIC_MEMBER], attrs, SQObjectPtr(bstatic)};
          if (!CallWith(mm, cls, args, 4, dummy, false)) goto exception;
          reload();
          goto next;
        }
        if (!_class(o)->NewSlot(k, R[i->c & ~SQ_STATIC_MEMBER], bstatic)) {
          Raise("trying to modify a class that has already been instantiated");
          goto exception;
        }
        // Attributes are recorded only once the member has been accepted, so a refused member
        // leaves none behind.
        if (attrs._type != OT_NULL) _table(_class(o)->_memberattrs)->NewSlot(k, attrs);
        goto next;
      }
      L_OP_DELETE: {
        SQObjectPtr o = R[i->b], k = R[i->c], res;
        if (!DeleteSlot(o, k, res)) goto exception;
        reload();
        R[i->a] = std::move(res);
        goto next;
      }
      L_OP_ADD: {
        const SQObjectPtr& a = R[i->b];
        const SQObjectPtr& b = R[i->c];
        // The sum is computed before set_int touches the destination, so a may be the same
        // register as b or c.
        if (a._type == OT_INTEGER && b._type == OT_INTEGER) { set_int(R[i->a], wrap_add(_integer(a), _integer(b))); SQ_NEXT(); }
        if (a._type == OT_FLOAT && b._type == OT_FLOAT) { set_float(R[i->a], _float(a) + _float(b)); SQ_NEXT(); }
        goto arith;
      }
      L_OP_SUB: {
        const SQObjectPtr& a = R[i->b];
        const SQObjectPtr& b = R[i->c];
        if (a._type == OT_INTEGER && b._type == OT_INTEGER) { set_int(R[i->a], (SQInteger)((uint32_t)_integer(a) - (uint32_t)_integer(b))); SQ_NEXT(); }
        if (a._type == OT_FLOAT && b._type == OT_FLOAT) { set_float(R[i->a], _float(a) - _float(b)); SQ_NEXT(); }
        goto arith;
      }
      L_OP_MUL: {
        const SQObjectPtr& a = R[i->b];
        const SQObjectPtr& b = R[i->c];
        if (a._type == OT_INTEGER && b._type == OT_INTEGER) { set_int(R[i->a], (SQInteger)((uint32_t)_integer(a) * (uint32_t)_integer(b))); SQ_NEXT(); }
        if (a._type == OT_FLOAT && b._type == OT_FLOAT) { set_float(R[i->a], _float(a) * _float(b)); SQ_NEXT(); }
        goto arith;
      }
      L_OP_DIV: L_OP_MOD:
      arith: {
        SQObjectPtr tmp, x = R[i->b], y = R[i->c];
        if (!ArithOp(i->op, tmp, x, y)) goto exception;
        reload();
        R[i->a] = std::move(tmp);
        goto next;
      }
      L_OP_ADDI: {
        SQObjectPtr& a = R[i->b];
        if (a._type == OT_INTEGER) { set_int(R[i->a], wrap_add(_integer(a), i->c)); SQ_NEXT(); }
        if (a._type == OT_FLOAT) { set_float(R[i->a], _float(a) + (SQFloat)i->c); SQ_NEXT(); }
        SQObjectPtr tmp, x = a;
        // The immediate becomes an ordinary integer and the opcode is given as plain OP_ADD, so x
        // + 1 behaves like an addition of two registers.
        if (!ArithOp(OP_ADD, tmp, x, SQObjectPtr((SQInteger)i->c))) goto exception;
        reload();
        R[i->a] = std::move(tmp);
        goto next;
      }
      L_OP_SUBI: {
        SQObjectPtr& a = R[i->b];
        if (a._type == OT_INTEGER) { set_int(R[i->a], (SQInteger)((uint32_t)_integer(a) - (uint32_t)i->c)); SQ_NEXT(); }
        if (a._type == OT_FLOAT) { set_float(R[i->a], _float(a) - (SQFloat)i->c); SQ_NEXT(); }
        SQObjectPtr tmp, x = a;
        if (!ArithOp(OP_SUB, tmp, x, SQObjectPtr((SQInteger)i->c))) goto exception;
        reload();
        R[i->a] = std::move(tmp);
        goto next;
      }
      L_OP_BAND: L_OP_BOR: L_OP_BXOR: L_OP_SHL: L_OP_SHR: L_OP_USHR: {
        SQObjectPtr tmp;
        // BitOp receives references into the registers and no reload follows, so this relies on
        // BitOp leaving the stack where it is.
        if (!BitOp(i->op, tmp, R[i->b], R[i->c])) goto exception;
        R[i->a] = std::move(tmp);
        goto next;
      }
      L_OP_UNM: {
        const SQObjectPtr& a = R[i->b];
        // Subtracting from unsigned zero avoids signed overflow: with a 32-bit SQInteger, negating
        // -2147483648 gives the same value back.
        if (a._type == OT_INTEGER) { set_int(R[i->a], (SQInteger)(0u - (uint32_t)_integer(a))); goto next; }
        if (a._type == OT_FLOAT) { set_float(R[i->a], -_float(a)); goto next; }
        SQObjectPtr mm, x = a;
        if (GetMetaMethod(x, MT_UNM, mm)) {
          SQObjectPtr tmp;
          if (!CallWith(mm, x, nullptr, 0, tmp, false)) goto exception;
          reload();
          R[i->a] = std::move(tmp);
          goto next;
        }
        Raise("attempt to negate a %s", sq_typename(a._type));
        goto exception;
      }
      L_OP_NOT: set_bool(R[i->a], sq_isfalse(R[i->b])); goto next;
      L_OP_BNOT: {
        if (R[i->b]._type != OT_INTEGER) { Raise("attempt to perform a bitwise op on a %s", sq_typename(R[i->b]._type)); goto exception; }
        set_int(R[i->a], ~_integer(R[i->b]));
        goto next;
      }
      L_OP_EQ: L_OP_NE: {
        bool eq = IsEqual(R[i->b], R[i->c]);
        set_bool(R[i->a], i->op == OP_EQ ? eq : !eq);
        goto next;
      }
      // All five operators reduce to one three-way result r. Comparing 3 with 5 gives r = -1, so
      // LT and LE are true, GT and GE are false, and CMP3 stores -1 itself.
      L_OP_LT: L_OP_LE: L_OP_GT: L_OP_GE: L_OP_CMP3: {
        const SQObjectPtr& a = R[i->b];
        const SQObjectPtr& b = R[i->c];
        SQInteger r;
        if (a._type == OT_INTEGER && b._type == OT_INTEGER) {
          r = _integer(a) < _integer(b) ? -1 : (_integer(a) > _integer(b) ? 1 : 0);
        } else {
          SQObjectPtr x = a, y = b;
          if (!ObjCmp(x, y, r)) goto exception;
          reload();
        }
        switch (i->op) {
          case OP_LT: set_bool(R[i->a], r < 0); break;
          case OP_LE: set_bool(R[i->a], r <= 0); break;
          case OP_GT: set_bool(R[i->a], r > 0); break;
          case OP_GE: set_bool(R[i->a], r >= 0); break;
          default: set_int(R[i->a], r); break;
        }
        goto next;
      }
      L_OP_JNEQ: L_OP_JNNE: {
        bool eq = IsEqual(R[i->a], R[i->c]);
        // The opcode names the condition for falling through, and the jump is taken when it fails.
        // JNEQ with unequal operands has eq false against true and jumps; JNNE jumps when they are
        // equal.
        if (eq != (i->op == OP_JNEQ)) ip += i->b;
        SQ_NEXT();
      }
      L_OP_JNLT: L_OP_JNLE: L_OP_JNGT: L_OP_JNGE: {
        const SQObjectPtr& a = R[i->a];
        const SQObjectPtr& b = R[i->c];
        SQInteger r;
        if (a._type == OT_INTEGER && b._type == OT_INTEGER) {
          r = _integer(a) < _integer(b) ? -1 : (_integer(a) > _integer(b) ? 1 : 0);
        } else {
          SQObjectPtr x = a, y = b;
          if (!ObjCmp(x, y, r)) goto exception;
          reload();
        }
        bool holds = i->op == OP_JNLT ? r < 0 : i->op == OP_JNLE ? r <= 0 : i->op == OP_JNGT ? r > 0 : r >= 0;
        if (!holds) ip += i->b;
        SQ_NEXT();
      }
      L_OP_JNLTI: L_OP_JNLEI: L_OP_JNGTI: L_OP_JNGEI: {
        const SQObjectPtr& a = R[i->a];
        SQInteger r;
        // Same scheme with the right operand stored in the instruction, so testing a loop counter
        // against a small constant needs no extra register.
        if (a._type == OT_INTEGER) {
          r = _integer(a) < i->c ? -1 : (_integer(a) > i->c ? 1 : 0);
        } else {
          SQObjectPtr x = a;
          if (!ObjCmp(x, SQObjectPtr((SQInteger)i->c), r)) goto exception;
          reload();
        }
        bool holds = i->op == OP_JNLTI ? r < 0 : i->op == OP_JNLEI ? r <= 0 : i->op == OP_JNGTI ? r > 0 : r >= 0;
        if (!holds) ip += i->b;
        SQ_NEXT();
      }
      L_OP_IN: {
        SQObjectPtr tmp, k = R[i->b], o = R[i->c];
        // A missing key gives false instead of an error; the value found is dropped, as only its
        // presence matters.
        bool found = GetNoRaise(o, k, tmp, GET_NODEFAULT | GET_NOMETA);
        reload();
        set_bool(R[i->a], found);
        goto next;
      }
      L_OP_INSTANCEOF: {
        const SQObjectPtr& c = R[i->c];
        if (c._type != OT_CLASS) {
          Raise("cannot apply instanceof between a %s and a %s", sq_typename(R[i->b]._type), sq_typename(c._type));
          goto exception;
        }
        // A left operand that is not an instance gives false, whereas a right operand that is not
        // a class has already raised an error above.
        bool r = R[i->b]._type == OT_INSTANCE && _instance(R[i->b])->InstanceOf(_class(c));
        set_bool(R[i->a], r);
        goto next;
      }
      L_OP_TYPEOF: {
        SQObjectPtr tmp, o = R[i->b];
        if (!TypeOf(o, tmp)) goto exception;
        reload();
        R[i->a] = std::move(tmp);
        goto next;
      }
      L_OP_CLONE: {
        SQObjectPtr tmp, o = R[i->b];
        if (!Clone(o, tmp)) goto exception;
        reload();
        R[i->a] = std::move(tmp);
        goto next;
      }
      // Loops jump back only through JMP and JNZ (do-while): those jumps are the steps of a loop.
      L_OP_JMP:
        // Operand c is a register number plus one, so that 0 can mean nothing to close. A value of
        // 3 closes the outers from register 2 up, so closures made in the block keep their
        // variables when those registers are reused.
        if (i->c > 0) CloseOuters(ci->_base + i->c - 1);
        if (i->b < 0 && !TakeStep()) goto exception;
        ip += i->b;
        SQ_NEXT();
      L_OP_JZ: if (sq_isfalse(R[i->a])) ip += i->b; SQ_NEXT();
      L_OP_JNZ:
        if (!sq_isfalse(R[i->a])) {
          if (i->b < 0 && !TakeStep()) goto exception;
          ip += i->b;
        }
        SQ_NEXT();
      L_OP_CALL: {
        SQObjectPtr& fn = R[i->a];
        // Kept as an index because the stack may move during the call. The i->b values starting
        // here include this, which is the first of them.
        SQInteger newbase = ci->_base + i->a + 1;
        switch (fn._type) {
          case OT_CLOSURE: {
            bool pushed;
                    // The target is the register holding the function, so the result replaces it
                    // there.
                    if (!sq_start_call(this, _closure(fn), newbase - 1, i->b, newbase, false, pushed)) goto exception;
            reload();
            // With a frame pushed, execution continues at the callee's first instruction. A
            // generator function pushed none, so ip stays in the caller and the generator is
            // already in the register.
            if (pushed) ip = ci->_ip;
            goto next;
          }
          case OT_NATIVECLOSURE: {
            SQObjectPtr ret;
            if (!CallNative(_nativeclosure(fn), i->b, newbase, ret)) goto exception;
            reload();
            R[i->a] = std::move(ret);
            goto next;
          }
          case OT_CLASS: {
            SQObjectPtr inst, cls = fn;
            if (!CreateClassInstance(_class(cls), inst, true, i->b, newbase)) goto exception;
            reload();
            // Clears this and the arguments, so objects passed to the constructor are not kept
            // alive by registers that are no longer in use.
            for (int32_t n = 1; n <= i->b; ++n) R[i->a + n].Null();
            R[i->a] = std::move(inst);
            goto next;
          }
          case OT_TABLE: case OT_INSTANCE: {
            SQObjectPtr mm, obj = fn;
            if (GetMetaMethod(obj, MT_CALL, mm)) {
              SQObjectPtr ret;
              // _call(other, args...): the called object is "this", the caller's this comes first
              if (!GrowTo(ci->_base + i->a + i->b + 2)) { Raise("stack overflow"); goto exception; }
              reload();
              // Moves from the top down so that no value is overwritten before it has moved. With
              // a = 4 and b = 2, registers 5 and 6 go to 6 and 7, the object goes to 5, and three
              // values are passed.
              for (int32_t n = i->b; n >= 1; --n) R[i->a + n + 1] = std::move(R[i->a + n]);
              R[i->a + 1] = obj;
              R[i->a] = mm;
              if (!Call(mm, i->b + 1, newbase, ret, false)) goto exception;
              reload();
              for (int32_t n = 1; n <= i->b + 1; ++n) R[i->a + n].Null();
              R[i->a] = std::move(ret);
              goto next;
            }
            Raise("attempt to call '%s'", sq_typename(fn._type));
            goto exception;
          }
          default:
            Raise("attempt to call '%s'", sq_typename(fn._type));
            goto exception;
        }
      }
      L_OP_RETURN: {
        SQObjectPtr ret;
        if (i->b) ret = R[i->a];
        // The result, the root flag and the target must be taken before LeaveFrame, which clears
        // the registers and removes the frame ci points to.
        bool root = ci->_root;
        SQInteger target = ci->_target;
        // A generator that returns is finished for good, so its saved registers are released at
        // once.
        if (ci->_generator) {
          ci->_generator->_state = SQGenerator::DEAD;
          ci->_generator->_stack.clear();
        }
        LeaveFrame();
        if (root) {
          --_nnativecalls;
          outres = std::move(ret);
          return true;
        }
        _stack[(size_t)target] = std::move(ret);
        reload();
        // The caller's saved ip already points past its CALL instruction, so it continues with the
        // one that follows.
        ip = ci->_ip;
        goto next;
      }
      L_OP_NEWTABLE: R[i->a] = SQObjectPtr(SQTable::Create(_ss)); goto next;
      L_OP_NEWARRAY: {
        SQArray* a = SQArray::Create(_ss, 0);
        // Operand b is only a capacity hint. The array starts empty and APPEND adds the elements,
        // which relies on register a holding an array because it does no type check.
        a->_values.reserve((size_t)i->b);
        R[i->a] = SQObjectPtr(a);
        goto next;
      }
      L_OP_APPEND: _array(R[i->a])->_values.push_back(R[i->b]); goto next;
      L_OP_CLOSURE: {
        SQFunctionProto* p = _funcproto(ci->_closure->Proto()->_functions[(size_t)i->b]);
        SQClosure* c = new SQClosure(_ss, p);
        SQObjectPtr cl(c);
        c->_outers.reserve(p->_outers.size());
        // Outers are pushed in prototype order because GETOUTER and SETOUTER address them by
        // position. A local of this frame is found by its absolute stack index; any other is taken
        // from the running closure, so both closures share the same variable.
        for (const SQOuterVarInfo& ov : p->_outers) {
          if (ov.fromLocal) c->_outers.push_back(SQObjectPtr(FindOuter(ci->_base + ov.index)));
          else c->_outers.push_back(ci->_closure->_outers[(size_t)ov.index]);
        }
        // Default values are read from registers a onwards when the closure is created, not at
        // each call. This must happen before register a is overwritten with the closure itself.
        for (int32_t n = 0; n < i->c; ++n) c->_defaultparams.push_back(R[i->a + n]);
        R[i->a] = std::move(cl);
        goto next;
      }
      L_OP_NEWCLASS: {
        SQClass* base = nullptr;
        // A negative b means no base class, and a negative c means no class attributes.
        if (i->b >= 0) {
          if (R[i->b]._type != OT_CLASS) { Raise("trying to inherit from a %s", sq_typename(R[i->b]._type)); goto exception; }
          base = _class(R[i->b]);
        }
        SQObjectPtr cls(new SQClass(_ss, base));
        if (i->c >= 0) _class(cls)->_attributes = R[i->c];
        R[i->a] = cls;
        SQObjectPtr mm;
        // The base class is told about the new class, which is passed as this with its attributes
        // as the argument. The class is complete and stored in its register by then.
        if (base && base->_members->Get(_ss->_metamethods[MT_INHERITED], mm)) {
          SQObjectPtr dummy, attrs = _class(cls)->_attributes;
          SQObject args[1] = {attrs};
          if (!CallWith(mm, cls, args, 1, dummy, false)) goto exception;
          reload();
        }
        goto next;
      }
      L_OP_GETBASE: R[i->a] = ci->_closure->_base; goto next;
      L_OP_FOREACH: {
        bool done;
        // ForeachNext works on a block of registers starting at a, and that pointer is valid only
        // until the stack moves, hence the reload before anything else.
        if (!ForeachNext(&R[i->a], done)) goto exception;
        reload();
        if (done) ip += i->b;
        goto next;
      }
      L_OP_TRY: {
        Trap t;
        // The depth identifies the frame that owns the trap, so an error in a deeper call knows
        // how far to unwind. The target is absolute: base 10 with a = 2 gives stack slot 12.
        t._cidepth = (SQInteger)_callstack.size();
        t._target = ci->_base + i->a;
        t._ip = ip + i->b;
        _traps.push_back(t);
        ++ci->_ntraps;
        goto next;
      }
      L_OP_POPTRAP:
        // Several traps can be dropped at once. The shared list and the frame's own count must
        // change together, because YIELD uses the count to find this frame's traps at the end of
        // the list.
        _traps.resize(_traps.size() - (size_t)i->a);
        ci->_ntraps -= i->a;
        goto next;
      L_OP_THROW:
        RaiseObj(R[i->a]);
        goto exception;
      L_OP_YIELD: {
        SQGenerator* g = ci->_generator;
        if (!g) { Raise("yield outside a generator"); goto exception; }
        SQObjectPtr val;
        if (i->b) val = R[i->a];
        // Must come before the registers are moved out, so that closures which captured them keep
        // their variables once the frame leaves the stack.
        CloseOuters(ci->_base);
        SQInteger n = ci->_closure->Proto()->_stacksize;
        g->_stack.resize((size_t)n);
        for (SQInteger k = 0; k < n; ++k) g->_stack[(size_t)k] = std::move(R[k]);
        // The position is stored as an offset into the code, and the traps below are made relative
        // in the same way, so the frame can be resumed at another base. A trap target of 12 with
        // base 10 is saved as 2.
        g->_ip = (SQInteger)(ip - ci->_closure->Proto()->_code.data());
        g->_state = SQGenerator::SUSPENDED;
        g->_traps.clear();
        for (size_t t = _traps.size() - (size_t)ci->_ntraps; t < _traps.size(); ++t)
          g->_traps.push_back({_traps[t]._target - ci->_base, (SQInteger)(_traps[t]._ip - ci->_closure->Proto()->_code.data())});
        LeaveFrame();
        --_nnativecalls;
        outres = std::move(val);
        // Yielding leaves this run of the loop altogether, handing the value to whoever resumed
        // the generator.
        return true;
      }
      L_OP_RESUME: {
        // The local copy keeps the generator alive while it runs, even if its register is
        // overwritten meanwhile.
        SQObjectPtr g = R[i->b];
        if (g._type != OT_GENERATOR) { Raise("trying to resume a '%s', only generators can be resumed", sq_typename(g._type)); goto exception; }
        SQObjectPtr v;
        if (!Resume(_generator(g), v)) goto exception;
        reload();
        R[i->a] = std::move(v);
        goto next;
      }
      L_OP_CLOSE: CloseOuters(ci->_base + i->a); goto next;
      L_HOOK: {
        // Script run by the hook itself passes straight through; otherwise the hook would trigger
        // itself again without end.
        if (!_indebughook) {
          const SQFunctionProto* p = ci->_closure->Proto();
          size_t pc = (size_t)(i - p->_code.data());
          SQInteger line = p->_lines[pc];
          if (pc == 0) CallDebugHook('c', p, line);
          if (p->_lineinfo && (pc == 0 || p->_lines[pc - 1] != line)) CallDebugHook('l', p, line);
          if (i->op == OP_RETURN) CallDebugHook('r', p, line);
          reload();
        }
        // Goes through the plain table on purpose: dispatch may still point at the hooked one,
        // which would lead back here forever.
        goto *DISPATCH[i->op];
      }
    }
    goto next;

  exception: {
      SQObjectPtr err = _lasterror;
      // Only traps set by frames of this run may be used here. With an entry depth of 2, a trap at
      // depth 3 is ours, while one at depth 2 belongs to an outer Execute, which sees the error
      // when this one returns false.
      if (!_traps.empty() && _traps.back()._cidepth > entrydepth) {
        Trap t = _traps.back();
        while ((SQInteger)_callstack.size() > t._cidepth) {
          // A generator whose frame is abandoned by an error cannot be resumed, as its registers
          // are lost.
          if (_callstack.back()._generator) _callstack.back()._generator->_state = SQGenerator::DEAD;
          LeaveFrame();
        }
        _traps.pop_back();
        // Must precede the count below: until now ci may point at a frame that has just been
        // removed.
        reload();
        --ci->_ntraps;
        // Gives the catching frame its full register range again, whatever the abandoned calls had
        // set.
        _top = ci->_base + ci->_closure->Proto()->_stacksize;
        _stack[(size_t)t._target] = err;
        ip = t._ip;
        goto next;
      }
      // The handler runs before the frames are removed, so it can still inspect the call stack at
      // the point of the error. The flag prevents a second report of an error already handled.
      if (raiseerror && !_errorhandled) CallErrorHandler(err);
      while ((SQInteger)_callstack.size() > entrydepth) {
        if (_callstack.back()._generator) _callstack.back()._generator->_state = SQGenerator::DEAD;
        LeaveFrame();
      }
      // Restores the error for the caller, since the handler or the unwinding may have replaced
      // it.
      _lasterror = err;
      --_nnativecalls;
      return false;
    }
  }
}
#undef SQ_NEXT
