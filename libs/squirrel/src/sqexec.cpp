// The interpreter loop. Script-to-script calls push frames here without recursing in C++; native code,
// metamethods, constructors and generators re-enter through Execute.
#include "sqopcodes.h"
#include "sqstate.h"
#include <cmath>

namespace {
constexpr SQInteger MAX_NESTED_RUNS = 100;
constexpr int32_t STATIC_FLAG = 0x40000000;

inline void set_int(SQObjectPtr& d, SQInteger v) {
  if (ISREFCOUNTED(d._type)) d.Null();
  d._type = OT_INTEGER;
  d._unVal.nInteger = v;
}
inline void set_float(SQObjectPtr& d, SQFloat v) {
  if (ISREFCOUNTED(d._type)) d.Null();
  d._type = OT_FLOAT;
  d._unVal.nInteger = 0;
  d._unVal.fFloat = v;
}
inline void set_bool(SQObjectPtr& d, bool v) {
  if (ISREFCOUNTED(d._type)) d.Null();
  d._type = OT_BOOL;
  d._unVal.nInteger = v ? 1 : 0;
}
inline SQInteger wrap_add(SQInteger a, SQInteger b) { return (SQInteger)((uint32_t)a + (uint32_t)b); }
}  // namespace

// nargs >= 0: call the closure at stackbase-1 with nargs values from stackbase. nargs < 0: run the frame
// that is already on top of the call stack (a resumed generator).
bool SQVM::Execute(SQInteger nargs, SQInteger stackbase, SQObjectPtr& outres, bool raiseerror) {
  if (_nnativecalls >= MAX_NESTED_RUNS) {
    Raise("stack overflow");
    if (raiseerror) CallErrorHandler(_lasterror);
    return false;
  }
  SQInteger entrydepth;
  if (nargs >= 0) {
    entrydepth = (SQInteger)_callstack.size();
    SQObjectPtr fn = _stack[(size_t)(stackbase - 1)];
    bool pushed;
    extern bool sq_start_call(SQVM*, SQClosure*, SQInteger, SQInteger, SQInteger, bool, bool&);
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
    entrydepth = (SQInteger)_callstack.size() - 1;
  }
  ++_nnativecalls;

  CallInfo* ci;
  SQObjectPtr* R;
  const SQObjectPtr* K;
  const SQInstruction* ip;
  auto reload = [&]() {
    ci = &_callstack.back();
    R = _stack.data() + ci->_base;
    K = ci->_closure->Proto()->_literals.data();
  };
  reload();
  ip = ci->_ip;

  for (;;) {
    const SQInstruction& i = *ip++;
    ci->_ip = ip;
    switch ((SQOpcode)i.op) {
      case OP_LOADK: R[i.a] = K[i.b]; continue;
      case OP_LOADINT: set_int(R[i.a], i.b); continue;
      case OP_LOADFLOAT: {
        SQFloat f;
        memcpy(&f, &i.b, 4);
        set_float(R[i.a], f);
        continue;
      }
      case OP_LOADNULLS:
        for (int32_t n = 0; n < i.b; ++n) R[i.a + n].Null();
        continue;
      case OP_LOADBOOL: set_bool(R[i.a], i.b != 0); continue;
      case OP_LOADROOT: R[i.a] = _roottable; continue;
      case OP_MOVE: R[i.a] = R[i.b]; continue;
      case OP_GETOUTER: R[i.a] = _outer(ci->_closure->_outers[(size_t)i.b])->Ref(); continue;
      case OP_SETOUTER: {
        SQObjectPtr v = R[i.b];
        _outer(ci->_closure->_outers[(size_t)i.a])->Ref() = std::move(v);
        continue;
      }
      case OP_GETVAR: {
        const SQObjectPtr& key = K[i.b];
        SQObjectPtr& self = R[0];
        if (self._type == OT_TABLE) {
          SQObjectPtr* p = nullptr;
          for (SQTable* t = _table(self); t && !p; t = t->_delegate) p = t->FindString(_string(key));
          if (p) { R[i.a] = *p; continue; }
        } else if (self._type == OT_INSTANCE || self._type == OT_CLASS) {
          SQObjectPtr tmp;
          if (GetNoRaise(self, key, tmp, GET_NODEFAULT | GET_NOMETA)) { reload(); R[i.a] = std::move(tmp); continue; }
          reload();
        }
        SQObjectPtr* p = nullptr;
        for (SQTable* t = _table(_roottable); t && !p; t = t->_delegate) p = t->FindString(_string(key));
        if (p) { R[i.a] = *p; continue; }
        RaiseIdxError(key);
        goto exception;
      }
      case OP_SETVAR: {
        const SQObjectPtr& key = K[i.a];
        SQObjectPtr& self = R[0];
        if (self._type == OT_TABLE) {
          if (SQObjectPtr* p = _table(self)->FindString(_string(key))) { *p = R[i.b]; continue; }
        } else if (self._type == OT_INSTANCE) {
          SQObjectPtr* p = _instance(self)->_values->FindString(_string(key));
          if (p) { *p = R[i.b]; continue; }
        }
        if (SQObjectPtr* p = _table(_roottable)->FindString(_string(key))) { *p = R[i.b]; continue; }
        RaiseIdxError(key);
        goto exception;
      }
      case OP_PREPCALL: case OP_PREPCALLK: {
        SQObjectPtr obj = R[i.b];
        SQObjectPtr key = i.op == OP_PREPCALLK ? K[i.c] : R[i.c];
        SQObjectPtr tmp;
        if (obj._type == OT_TABLE && key._type == OT_STRING) {
          if (SQObjectPtr* p = _table(obj)->FindString(_string(key))) {
            R[i.a + 1] = std::move(obj);
            R[i.a] = *p;
            continue;
          }
        }
        if (!Get(obj, key, tmp)) goto exception;
        reload();
        R[i.a + 1] = std::move(obj);
        R[i.a] = std::move(tmp);
        continue;
      }
      case OP_GET: case OP_GETK: {
        const SQObjectPtr& obj = R[i.b];
        const SQObjectPtr& key = i.op == OP_GETK ? K[i.c] : R[i.c];
        if (obj._type == OT_ARRAY && key._type == OT_INTEGER) {
          SQArray* a = _array(obj);
          SQInteger n = _integer(key);
          if (n >= 0 && n < a->Size()) { SQObjectPtr v = a->_values[(size_t)n]; R[i.a] = std::move(v); continue; }
        } else if (obj._type == OT_TABLE && key._type == OT_STRING) {
          if (SQObjectPtr* p = _table(obj)->FindString(_string(key))) { SQObjectPtr v = *p; R[i.a] = std::move(v); continue; }
        }
        SQObjectPtr tmp;
        SQObjectPtr o = obj, k = key;
        if (!Get(o, k, tmp)) goto exception;
        reload();
        R[i.a] = std::move(tmp);
        continue;
      }
      case OP_SET: case OP_SETK: {
        SQObjectPtr& obj = R[i.a];
        const SQObjectPtr& key = i.op == OP_SETK ? K[i.b] : R[i.b];
        if (obj._type == OT_ARRAY && key._type == OT_INTEGER) {
          SQArray* a = _array(obj);
          SQInteger n = _integer(key);
          if (n >= 0 && n < a->Size()) { a->_values[(size_t)n] = R[i.c]; continue; }
        } else if (obj._type == OT_TABLE && key._type == OT_STRING) {
          if (SQObjectPtr* p = _table(obj)->FindString(_string(key))) { *p = R[i.c]; continue; }
        }
        SQObjectPtr o = obj, k = key, v = R[i.c];
        if (!Set(o, k, v)) goto exception;
        reload();
        continue;
      }
      case OP_NEWSLOT: {
        SQObjectPtr o = R[i.a], k = R[i.b], v = R[i.c];
        if (!NewSlot(o, k, v, false)) goto exception;
        reload();
        continue;
      }
      case OP_NEWMEMBER: {
        SQObjectPtr& o = R[i.a];
        if (o._type != OT_CLASS) { Raise("new member on a non-class"); goto exception; }
        bool bstatic = (i.c & STATIC_FLAG) != 0;
        const SQObjectPtr& k = R[i.b];
        if (k._type == OT_NULL) { Raise("null cannot be used as index"); goto exception; }
        _class(o)->NewSlot(_ss, k, R[i.c & ~STATIC_FLAG], bstatic);
        continue;
      }
      case OP_DELETE: {
        SQObjectPtr o = R[i.b], k = R[i.c], res;
        if (!DeleteSlot(o, k, res)) goto exception;
        reload();
        R[i.a] = std::move(res);
        continue;
      }
      case OP_ADD: {
        const SQObjectPtr& a = R[i.b];
        const SQObjectPtr& b = R[i.c];
        if (a._type == OT_INTEGER && b._type == OT_INTEGER) { set_int(R[i.a], wrap_add(_integer(a), _integer(b))); continue; }
        if (a._type == OT_FLOAT && b._type == OT_FLOAT) { set_float(R[i.a], _float(a) + _float(b)); continue; }
        goto arith;
      }
      case OP_SUB: {
        const SQObjectPtr& a = R[i.b];
        const SQObjectPtr& b = R[i.c];
        if (a._type == OT_INTEGER && b._type == OT_INTEGER) { set_int(R[i.a], (SQInteger)((uint32_t)_integer(a) - (uint32_t)_integer(b))); continue; }
        if (a._type == OT_FLOAT && b._type == OT_FLOAT) { set_float(R[i.a], _float(a) - _float(b)); continue; }
        goto arith;
      }
      case OP_MUL: {
        const SQObjectPtr& a = R[i.b];
        const SQObjectPtr& b = R[i.c];
        if (a._type == OT_INTEGER && b._type == OT_INTEGER) { set_int(R[i.a], (SQInteger)((uint32_t)_integer(a) * (uint32_t)_integer(b))); continue; }
        if (a._type == OT_FLOAT && b._type == OT_FLOAT) { set_float(R[i.a], _float(a) * _float(b)); continue; }
        goto arith;
      }
      case OP_DIV: case OP_MOD:
      arith: {
        SQObjectPtr tmp, x = R[i.b], y = R[i.c];
        if (!ArithOp(i.op, tmp, x, y)) goto exception;
        reload();
        R[i.a] = std::move(tmp);
        continue;
      }
      case OP_ADDI: {
        SQObjectPtr& a = R[i.b];
        if (a._type == OT_INTEGER) { set_int(R[i.a], wrap_add(_integer(a), i.c)); continue; }
        if (a._type == OT_FLOAT) { set_float(R[i.a], _float(a) + (SQFloat)i.c); continue; }
        SQObjectPtr tmp, x = a;
        if (!ArithOp(OP_ADD, tmp, x, SQObjectPtr((SQInteger)i.c))) goto exception;
        reload();
        R[i.a] = std::move(tmp);
        continue;
      }
      case OP_SUBI: {
        SQObjectPtr& a = R[i.b];
        if (a._type == OT_INTEGER) { set_int(R[i.a], (SQInteger)((uint32_t)_integer(a) - (uint32_t)i.c)); continue; }
        if (a._type == OT_FLOAT) { set_float(R[i.a], _float(a) - (SQFloat)i.c); continue; }
        SQObjectPtr tmp, x = a;
        if (!ArithOp(OP_SUB, tmp, x, SQObjectPtr((SQInteger)i.c))) goto exception;
        reload();
        R[i.a] = std::move(tmp);
        continue;
      }
      case OP_BAND: case OP_BOR: case OP_BXOR: case OP_SHL: case OP_SHR: case OP_USHR: {
        SQObjectPtr tmp;
        if (!BitOp(i.op, tmp, R[i.b], R[i.c])) goto exception;
        R[i.a] = std::move(tmp);
        continue;
      }
      case OP_UNM: {
        const SQObjectPtr& a = R[i.b];
        if (a._type == OT_INTEGER) { set_int(R[i.a], (SQInteger)(0u - (uint32_t)_integer(a))); continue; }
        if (a._type == OT_FLOAT) { set_float(R[i.a], -_float(a)); continue; }
        SQObjectPtr mm, x = a;
        if (GetMetaMethod(x, MT_UNM, mm)) {
          SQObjectPtr tmp;
          if (!CallWith(mm, x, nullptr, 0, tmp, false)) goto exception;
          reload();
          R[i.a] = std::move(tmp);
          continue;
        }
        Raise("attempt to negate a %s", sq_typename(a._type));
        goto exception;
      }
      case OP_NOT: set_bool(R[i.a], sq_isfalse(R[i.b])); continue;
      case OP_BNOT: {
        if (R[i.b]._type != OT_INTEGER) { Raise("attempt to perform a bitwise op on a %s", sq_typename(R[i.b]._type)); goto exception; }
        set_int(R[i.a], ~_integer(R[i.b]));
        continue;
      }
      case OP_EQ: case OP_NE: {
        bool eq = IsEqual(R[i.b], R[i.c]);
        set_bool(R[i.a], i.op == OP_EQ ? eq : !eq);
        continue;
      }
      case OP_LT: case OP_LE: case OP_GT: case OP_GE: case OP_CMP3: {
        const SQObjectPtr& a = R[i.b];
        const SQObjectPtr& b = R[i.c];
        SQInteger r;
        if (a._type == OT_INTEGER && b._type == OT_INTEGER) {
          r = _integer(a) < _integer(b) ? -1 : (_integer(a) > _integer(b) ? 1 : 0);
        } else {
          SQObjectPtr x = a, y = b;
          if (!ObjCmp(x, y, r)) goto exception;
          reload();
        }
        switch (i.op) {
          case OP_LT: set_bool(R[i.a], r < 0); break;
          case OP_LE: set_bool(R[i.a], r <= 0); break;
          case OP_GT: set_bool(R[i.a], r > 0); break;
          case OP_GE: set_bool(R[i.a], r >= 0); break;
          default: set_int(R[i.a], r); break;
        }
        continue;
      }
      case OP_JNEQ: case OP_JNNE: {
        bool eq = IsEqual(R[i.a], R[i.c]);
        if (eq != (i.op == OP_JNEQ)) ip += i.b;
        continue;
      }
      case OP_JNLT: case OP_JNLE: case OP_JNGT: case OP_JNGE: {
        const SQObjectPtr& a = R[i.a];
        const SQObjectPtr& b = R[i.c];
        SQInteger r;
        if (a._type == OT_INTEGER && b._type == OT_INTEGER) {
          r = _integer(a) < _integer(b) ? -1 : (_integer(a) > _integer(b) ? 1 : 0);
        } else {
          SQObjectPtr x = a, y = b;
          if (!ObjCmp(x, y, r)) goto exception;
          reload();
        }
        bool holds = i.op == OP_JNLT ? r < 0 : i.op == OP_JNLE ? r <= 0 : i.op == OP_JNGT ? r > 0 : r >= 0;
        if (!holds) ip += i.b;
        continue;
      }
      case OP_JNLTI: case OP_JNLEI: case OP_JNGTI: case OP_JNGEI: {
        const SQObjectPtr& a = R[i.a];
        SQInteger r;
        if (a._type == OT_INTEGER) {
          r = _integer(a) < i.c ? -1 : (_integer(a) > i.c ? 1 : 0);
        } else {
          SQObjectPtr x = a;
          if (!ObjCmp(x, SQObjectPtr((SQInteger)i.c), r)) goto exception;
          reload();
        }
        bool holds = i.op == OP_JNLTI ? r < 0 : i.op == OP_JNLEI ? r <= 0 : i.op == OP_JNGTI ? r > 0 : r >= 0;
        if (!holds) ip += i.b;
        continue;
      }
      case OP_IN: {
        SQObjectPtr tmp, k = R[i.b], o = R[i.c];
        bool found = GetNoRaise(o, k, tmp, GET_NODEFAULT | GET_NOMETA);
        reload();
        set_bool(R[i.a], found);
        continue;
      }
      case OP_INSTANCEOF: {
        const SQObjectPtr& c = R[i.c];
        if (c._type != OT_CLASS) {
          Raise("cannot apply instanceof between a %s and a %s", sq_typename(R[i.b]._type), sq_typename(c._type));
          goto exception;
        }
        bool r = R[i.b]._type == OT_INSTANCE && _instance(R[i.b])->InstanceOf(_class(c));
        set_bool(R[i.a], r);
        continue;
      }
      case OP_TYPEOF: {
        SQObjectPtr tmp, o = R[i.b];
        if (!TypeOf(o, tmp)) goto exception;
        reload();
        R[i.a] = std::move(tmp);
        continue;
      }
      case OP_CLONE: {
        SQObjectPtr tmp, o = R[i.b];
        if (!Clone(o, tmp)) goto exception;
        reload();
        R[i.a] = std::move(tmp);
        continue;
      }
      case OP_JMP:
        if (i.c > 0) CloseOuters(ci->_base + i.c - 1);
        ip += i.b;
        continue;
      case OP_JZ: if (sq_isfalse(R[i.a])) ip += i.b; continue;
      case OP_JNZ: if (!sq_isfalse(R[i.a])) ip += i.b; continue;
      case OP_CALL: {
        SQObjectPtr& fn = R[i.a];
        SQInteger newbase = ci->_base + i.a + 1;
        switch (fn._type) {
          case OT_CLOSURE: {
            bool pushed;
            extern bool sq_start_call(SQVM*, SQClosure*, SQInteger, SQInteger, SQInteger, bool, bool&);
            if (!sq_start_call(this, _closure(fn), newbase - 1, i.b, newbase, false, pushed)) goto exception;
            reload();
            if (pushed) ip = ci->_ip;
            continue;
          }
          case OT_NATIVECLOSURE: {
            SQObjectPtr ret;
            if (!CallNative(_nativeclosure(fn), i.b, newbase, ret)) goto exception;
            reload();
            R[i.a] = std::move(ret);
            continue;
          }
          case OT_CLASS: {
            SQObjectPtr inst, cls = fn;
            if (!CreateClassInstance(_class(cls), inst, true, i.b, newbase)) goto exception;
            reload();
            for (int32_t n = 1; n <= i.b; ++n) R[i.a + n].Null();
            R[i.a] = std::move(inst);
            continue;
          }
          case OT_TABLE: case OT_INSTANCE: {
            SQObjectPtr mm, obj = fn;
            if (GetMetaMethod(obj, MT_CALL, mm)) {
              SQObjectPtr ret;
              // _call(other, args...): the called object is "this", the caller's this comes first
              if (!GrowTo(ci->_base + i.a + i.b + 2)) { Raise("stack overflow"); goto exception; }
              reload();
              for (int32_t n = i.b; n >= 1; --n) R[i.a + n + 1] = std::move(R[i.a + n]);
              R[i.a + 1] = obj;
              R[i.a] = mm;
              if (!Call(mm, i.b + 1, newbase, ret, false)) goto exception;
              reload();
              for (int32_t n = 1; n <= i.b + 1; ++n) R[i.a + n].Null();
              R[i.a] = std::move(ret);
              continue;
            }
            Raise("attempt to call '%s'", sq_typename(fn._type));
            goto exception;
          }
          default:
            Raise("attempt to call '%s'", sq_typename(fn._type));
            goto exception;
        }
      }
      case OP_RETURN: {
        SQObjectPtr ret;
        if (i.b) ret = R[i.a];
        bool root = ci->_root;
        SQInteger target = ci->_target;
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
        ip = ci->_ip;
        continue;
      }
      case OP_NEWTABLE: R[i.a] = SQObjectPtr(SQTable::Create(_ss)); continue;
      case OP_NEWARRAY: {
        SQArray* a = SQArray::Create(_ss, 0);
        a->_values.reserve((size_t)i.b);
        R[i.a] = SQObjectPtr(a);
        continue;
      }
      case OP_APPEND: _array(R[i.a])->_values.push_back(R[i.b]); continue;
      case OP_CLOSURE: {
        SQFunctionProto* p = _funcproto(ci->_closure->Proto()->_functions[(size_t)i.b]);
        SQClosure* c = new SQClosure(_ss, p);
        SQObjectPtr cl(c);
        c->_outers.reserve(p->_outers.size());
        for (const SQOuterVarInfo& ov : p->_outers) {
          if (ov.fromLocal) c->_outers.push_back(SQObjectPtr(FindOuter(ci->_base + ov.index)));
          else c->_outers.push_back(ci->_closure->_outers[(size_t)ov.index]);
        }
        for (int32_t n = 0; n < i.c; ++n) c->_defaultparams.push_back(R[i.a + n]);
        R[i.a] = std::move(cl);
        continue;
      }
      case OP_NEWCLASS: {
        SQClass* base = nullptr;
        if (i.b >= 0) {
          if (R[i.b]._type != OT_CLASS) { Raise("trying to inherit from a %s", sq_typename(R[i.b]._type)); goto exception; }
          base = _class(R[i.b]);
        }
        SQObjectPtr cls(new SQClass(_ss, base));
        R[i.a] = std::move(cls);
        continue;
      }
      case OP_GETBASE: R[i.a] = ci->_closure->_base; continue;
      case OP_FOREACH: {
        bool done;
        if (!ForeachNext(&R[i.a], done)) goto exception;
        reload();
        if (done) ip += i.b;
        continue;
      }
      case OP_TRY: {
        Trap t;
        t._cidepth = (SQInteger)_callstack.size();
        t._target = ci->_base + i.a;
        t._ip = ip + i.b;
        _traps.push_back(t);
        ++ci->_ntraps;
        continue;
      }
      case OP_POPTRAP:
        _traps.resize(_traps.size() - (size_t)i.a);
        ci->_ntraps -= i.a;
        continue;
      case OP_THROW:
        RaiseObj(R[i.a]);
        goto exception;
      case OP_YIELD: {
        SQGenerator* g = ci->_generator;
        if (!g) { Raise("yield outside a generator"); goto exception; }
        if (ci->_ntraps) { Raise("cannot yield inside a try block"); goto exception; }
        SQObjectPtr val;
        if (i.b) val = R[i.a];
        CloseOuters(ci->_base);
        SQInteger n = ci->_closure->Proto()->_stacksize;
        g->_stack.resize((size_t)n);
        for (SQInteger k = 0; k < n; ++k) g->_stack[(size_t)k] = std::move(R[k]);
        g->_ip = (SQInteger)(ip - ci->_closure->Proto()->_code.data());
        g->_state = SQGenerator::SUSPENDED;
        LeaveFrame();
        --_nnativecalls;
        outres = std::move(val);
        return true;
      }
      case OP_RESUME: {
        SQObjectPtr g = R[i.b];
        if (g._type != OT_GENERATOR) { Raise("trying to resume a '%s', only generators can be resumed", sq_typename(g._type)); goto exception; }
        SQObjectPtr v;
        if (!Resume(_generator(g), v)) goto exception;
        reload();
        R[i.a] = std::move(v);
        continue;
      }
      case OP_CLOSE: CloseOuters(ci->_base + i.a); continue;
    }
    continue;

  exception: {
      SQObjectPtr err = _lasterror;
      if (!_traps.empty() && _traps.back()._cidepth > entrydepth) {
        Trap t = _traps.back();
        while ((SQInteger)_callstack.size() > t._cidepth) {
          if (_callstack.back()._generator) _callstack.back()._generator->_state = SQGenerator::DEAD;
          LeaveFrame();
        }
        _traps.pop_back();
        reload();
        --ci->_ntraps;
        _top = ci->_base + ci->_closure->Proto()->_stacksize;
        _stack[(size_t)t._target] = err;
        ip = t._ip;
        continue;
      }
      if (raiseerror && !_errorhandled) CallErrorHandler(err);
      while ((SQInteger)_callstack.size() > entrydepth) {
        if (_callstack.back()._generator) _callstack.back()._generator->_state = SQGenerator::DEAD;
        LeaveFrame();
      }
      _lasterror = err;
      --_nnativecalls;
      return false;
    }
  }
}
