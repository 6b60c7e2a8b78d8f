// The object protocol of the VM: indexing, slots, arithmetic, comparison, conversion, cloning, iteration,
// each with the metamethods and default delegates of the language.
#include "sqopcodes.h"
#include "sqstate.h"
#include <cmath>

// Carries out indexing, arithmetic, comparison, conversion, cloning and iteration on script
// values. The built-in behaviour of a type usually comes first, and a metamethod found by
// GetMetaMethod steps in where it has no answer; deletion, _tostring, _typeof and _cmp ask the
// metamethod first. Lookups share get_impl, which tells found, absent and failed apart so that Get
// can raise an index error and GetNoRaise can stay silent. Metamethods run through CallWith
// without the error handler, and their errors stay in _lasterror. Such a call can grow the value
// stack, so ForeachNext finds its registers again by index afterwards.
static int get_impl(SQVM* v, const SQObjectPtr& self, const SQObjectPtr& key, SQObjectPtr& dest, int flags);

// A table's own slots are not searched, only its delegates, so a table that defines _get answers
// for the tables that delegate to it and not for itself. For an instance, the members of its class
// are searched. Other types have none and give false.
bool SQVM::GetMetaMethod(const SQObjectPtr& self, SQMetaMethod mm, SQObjectPtr& closure) {
  const SQObjectPtr& name = _ss->_metamethods[mm];
  if (self._type == OT_TABLE) {
    for (SQTable* t = _table(self)->_delegate; t; t = t->_delegate)
      if (t->Get(name, closure)) return true;
    return false;
  }
  if (self._type == OT_INSTANCE) return _instance(self)->_class->_members->Get(name, closure);
  return false;
}

SQTable* SQVM::GetDefaultDelegate(const SQObject& self) {
  const SQObjectPtr* dd;
  switch (self._type) {
    case OT_TABLE: dd = &_ss->_table_default_delegate; break;
    case OT_ARRAY: dd = &_ss->_array_default_delegate; break;
    case OT_STRING: dd = &_ss->_string_default_delegate; break;
    case OT_INTEGER: case OT_FLOAT: case OT_BOOL: dd = &_ss->_number_default_delegate; break;
    case OT_CLOSURE: case OT_NATIVECLOSURE: dd = &_ss->_closure_default_delegate; break;
    case OT_GENERATOR: dd = &_ss->_generator_default_delegate; break;
    case OT_CLASS: dd = &_ss->_class_default_delegate; break;
    case OT_INSTANCE: dd = &_ss->_instance_default_delegate; break;
    case OT_WEAKREF: dd = &_ss->_weakref_default_delegate; break;
    default: return nullptr;
  }
  return dd->_type == OT_TABLE ? _table(*dd) : nullptr;
}

// Gives 1 for a value, 0 for an absent key and -1 for an error. The 0 lets get_impl go on to the
// default delegate.
static int call_get_mm(SQVM* v, const SQObjectPtr& mm, const SQObjectPtr& self, const SQObjectPtr& key,
                       SQObjectPtr& dest) {
  SQObject args[1] = {key};
  if (v->CallWith(mm, self, args, 1, dest, false)) return 1;
  return v->_lasterror._type == OT_NULL ? 0 : -1;  // "throw null": the key is absent
}

static int get_impl(SQVM* v, const SQObjectPtr& self, const SQObjectPtr& key, SQObjectPtr& dest, int flags) {
  switch (self._type) {
    case OT_TABLE: {
      // The table itself comes first, then its delegates in order, so the nearest slot wins. With
      // GET_RAW the loop ends after the table itself.
      for (SQTable* t = _table(self); t; t = t->_delegate) {
        if (t->Get(key, dest)) return 1;
        if (flags & SQVM::GET_RAW) break;
      }
      if (!(flags & (SQVM::GET_RAW | SQVM::GET_NOMETA))) {
        SQObjectPtr mm;
        if (v->GetMetaMethod(self, MT_GET, mm)) {
          int r = call_get_mm(v, mm, self, key, dest);
          if (r != 0) return r;
        }
      }
      break;
    }
    case OT_ARRAY:
      if (key._type & SQOBJECT_NUMERIC) {
        // A float key loses its fraction towards zero, so 1.9 reads element 1.
        SQInteger n = key._type == OT_INTEGER ? _integer(key) : (SQInteger)_float(key);
        SQArray* a = _array(self);
        if (n >= 0 && n < a->Size()) {
          dest = a->_values[(size_t)n];
          return 1;
        }
        return 0;
      }
      break;
    case OT_STRING:
      if (key._type & SQOBJECT_NUMERIC) {
        SQInteger n = key._type == OT_INTEGER ? _integer(key) : (SQInteger)_float(key);
        SQString* s = _string(self);
        if (n >= 0 && n < s->_len) {
          // The cast through unsigned char gives 0 to 255: the byte E9 reads as 233 and not as a
          // negative number.
          dest = SQObjectPtr((SQInteger)(unsigned char)s->_val[n]);
          return 1;
        }
        return 0;
      }
      break;
    case OT_INSTANCE: {
      SQInstance* inst = _instance(self);
      if (inst->_values->Get(key, dest) || inst->_class->_members->Get(key, dest)) return 1;
      if (!(flags & (SQVM::GET_RAW | SQVM::GET_NOMETA))) {
        SQObjectPtr mm;
        if (inst->_class->_members->Get(v->_ss->_metamethods[MT_GET], mm)) {
          int r = call_get_mm(v, mm, self, key, dest);
          if (r != 0) return r;
        }
      }
      break;
    }
    case OT_CLASS:
      if (_class(self)->Get(key, dest)) return 1;
      break;
    default: break;
  }
  // Default delegates come last, so a slot the script made hides a built-in method of the same
  // name.
  if (!(flags & (SQVM::GET_NODEFAULT | SQVM::GET_RAW)) && key._type == OT_STRING) {
    SQTable* dd = v->GetDefaultDelegate(self);
    if (dd && dd->Get(key, dest)) return 1;
  }
  return 0;
}

bool SQVM::Get(const SQObjectPtr& self, const SQObjectPtr& key, SQObjectPtr& dest, int flags) {
  int r = get_impl(this, self, key, dest, flags);
  if (r > 0) {
    sq_readslot(dest, dest);
    return true;
  }
  // With r at -1 the metamethod's own error is already in _lasterror and must not be replaced by
  // an index error.
  if (r == 0) {
    if (self._type == OT_ARRAY && (key._type & SQOBJECT_NUMERIC)) return RaiseIdxError(key);
    if (!(self._type & (SQOBJECT_DELEGABLE)) && self._type != OT_ARRAY && self._type != OT_STRING &&
        self._type != OT_CLASS && key._type != OT_STRING)
      return Raise("trying to get a %s with a %s key", sq_typename(self._type), sq_typename(key._type));
    RaiseIdxError(key);
  }
  return false;
}

// False covers both an absent key and a failing _get, and the latter leaves its error in
// _lasterror.
bool SQVM::GetNoRaise(const SQObjectPtr& self, const SQObjectPtr& key, SQObjectPtr& dest, int flags) {
  if (get_impl(this, self, key, dest, flags) <= 0) return false;
  sq_readslot(dest, dest);
  return true;
}

// Calls a _set metamethod: a "throw null" from it means the key is absent.
static bool call_set_mm(SQVM* v, const SQObjectPtr& mm, const SQObjectPtr& self, const SQObjectPtr& key,
                        const SQObjectPtr& val) {
  SQObject args[2] = {key, val};
  SQObjectPtr dummy;
  if (v->CallWith(mm, self, args, 2, dummy, false)) return true;
  if (v->_lasterror._type == OT_NULL) v->RaiseIdxError(key);
  return false;
}

// Changes slots that exist and creates none; NewSlot does that. _set is asked only when no slot
// takes the key.
bool SQVM::Set(const SQObjectPtr& self, const SQObjectPtr& key, const SQObjectPtr& val) {
  switch (self._type) {
    case OT_TABLE: {
      // an existing slot of the table or of a delegate takes the value
      for (SQTable* t = _table(self); t; t = t->_delegate)
        if (t->Set(key, val)) return true;
      SQObjectPtr mm;
      if (GetMetaMethod(self, MT_SET, mm)) return call_set_mm(this, mm, self, key, val);
      return RaiseIdxError(key);
    }
    case OT_ARRAY: {
      if (!(key._type & SQOBJECT_NUMERIC)) return Raise("indexing array with %s", sq_typename(key._type));
      SQInteger n = tointeger(key);
      SQArray* a = _array(self);
      if (n < 0 || n >= a->Size()) return RaiseIdxError(key);
      a->_values[(size_t)n] = val;
      return true;
    }
    case OT_INSTANCE: {
      SQInstance* inst = _instance(self);
      if (inst->_values->Set(key, val)) return true;
      SQObjectPtr mm;
      if (GetMetaMethod(self, MT_SET, mm)) return call_set_mm(this, mm, self, key, val);
      return RaiseIdxError(key);
    }
    case OT_CLASS:
      if (_class(self)->_members->Set(key, val) || _class(self)->_fields->Set(key, val)) return true;
      return Raise("trying to set '%s'", sq_typename(self._type));
    case OT_NULL:
      return RaiseIdxError(key);
    default:
      return Raise("trying to set '%s'", sq_typename(self._type));
  }
}

bool SQVM::NewSlot(const SQObjectPtr& self, const SQObjectPtr& key, const SQObjectPtr& val, bool bstatic) {
  if (key._type == OT_NULL) return Raise("null cannot be used as index");
  switch (self._type) {
    case OT_TABLE: {
      SQTable* t = _table(self);
      // _newslot is asked only for a key the table lacks; a key it already has is overwritten
      // without a call. When it is asked, the table stays unchanged unless the metamethod changes
      // it.
      if (t->_delegate && !t->Find(key)) {
        SQObjectPtr mm;
        if (GetMetaMethod(self, MT_NEWSLOT, mm)) {
          SQObject args[2] = {key, val};
          SQObjectPtr dummy;
          return CallWith(mm, self, args, 2, dummy, false);
        }
      }
      t->NewSlot(key, val);
      return true;
    }
    case OT_CLASS:
      if (!_class(self)->NewSlot(key, val, bstatic))
        return Raise("trying to modify a class that has already been instantiated");
      return true;
    case OT_INSTANCE: {
      SQObjectPtr mm;
      if (GetMetaMethod(self, MT_NEWSLOT, mm)) {
        SQObject args[2] = {key, val};
        SQObjectPtr dummy;
        return CallWith(mm, self, args, 2, dummy, false);
      }
      return Raise("class instances do not support the new slot operator");
    }
    default:
      return Raise("trying to create a slot in a %s", sq_typename(self._type));
  }
}

bool SQVM::DeleteSlot(const SQObjectPtr& self, const SQObjectPtr& key, SQObjectPtr& res) {
  if (self._type != OT_TABLE && self._type != OT_INSTANCE)
    return Raise("trying to delete a slot from a %s", sq_typename(self._type));
  SQObjectPtr mm;
  // _delslot takes over the whole deletion: its result becomes res and nothing is removed here.
  // Without it, res receives the value of the removed slot, which is read before Remove.
  if (GetMetaMethod(self, MT_DELSLOT, mm)) {
    SQObject args[1] = {key};
    return CallWith(mm, self, args, 1, res, false);
  }
  if (self._type == OT_INSTANCE) return Raise("cannot delete a slot from instance");
  SQTable* t = _table(self);
  if (!t->Get(key, res)) return RaiseIdxError(key);
  t->Remove(key);
  return true;
}

// The text of one side of a concatenation: numbers and the like are written into text without becoming
// strings of their own; objects that may have _tostring go through ToString into hold.
static bool cat_operand(SQVM* v, const SQObjectPtr& o, SQObjectPtr& hold, std::string& text, const char*& s,
                        SQInteger& len) {
  // s points into the string object, into text or into hold, so it stays valid only while these
  // live; StringCat therefore keeps them as locals until Concat is done.
  switch (o._type) {
    case OT_STRING: s = _string(o)->_val; len = _string(o)->_len; return true;
    case OT_INTEGER: case OT_FLOAT: case OT_BOOL: case OT_NULL:
      sq_tostringbuf(o, text);
      s = text.data();
      len = (SQInteger)text.size();
      return true;
    default:
      if (!v->ToString(o, hold)) return false;
      s = _string(hold)->_val;
      len = _string(hold)->_len;
      return true;
  }
}

bool SQVM::StringCat(const SQObjectPtr& a, const SQObjectPtr& b, SQObjectPtr& dest) {
  SQObjectPtr ha, hb;
  std::string ta, tb;
  const char *x, *y;
  SQInteger xlen, ylen;
  if (!cat_operand(this, a, ha, ta, x, xlen) || !cat_operand(this, b, hb, tb, y, ylen)) return false;
  if ((int64_t)xlen + ylen > (1 << 26)) return Raise("string too long");  // 64 MB: stops runaway doubling
  dest = SQObjectPtr(SQString::Concat(_ss, x, xlen, y, ylen));
  return true;
}

bool SQVM::ArithOp(int op, SQObjectPtr& dest, const SQObjectPtr& a, const SQObjectPtr& b) {
  if ((a._type & SQOBJECT_NUMERIC) && (b._type & SQOBJECT_NUMERIC)) {
    if (a._type == OT_INTEGER && b._type == OT_INTEGER) {
      // Adding, subtracting and multiplying happen in unsigned 32 bits, where overflow is defined
      // and wraps: 2147483647 + 1 gives -2147483648.
      uint32_t x = (uint32_t)_integer(a), y = (uint32_t)_integer(b);
      switch (op) {
        case OP_ADD: dest = SQObjectPtr((SQInteger)(x + y)); return true;
        case OP_SUB: dest = SQObjectPtr((SQInteger)(x - y)); return true;
        case OP_MUL: dest = SQObjectPtr((SQInteger)(x * y)); return true;
        case OP_DIV:
          if (y == 0) return Raise("division by zero");
          if (y == 0xFFFFFFFFu) dest = SQObjectPtr((SQInteger)(0u - x));  // avoids the INT_MIN / -1 trap
          else dest = SQObjectPtr(_integer(a) / _integer(b));
          return true;
        case OP_MOD:
          if (y == 0) return Raise("modulo by zero");
          // The remainder by -1 is 0 for any number, and computing it would trap for INT_MIN in
          // the same way.
          if (y == 0xFFFFFFFFu) dest = SQObjectPtr((SQInteger)0);
          else dest = SQObjectPtr(_integer(a) % _integer(b));
          return true;
      }
    }
    // One float makes the whole operation float. Division by zero raises nothing here and gives
    // inf or nan.
    SQFloat x = tofloat(a), y = tofloat(b);
    switch (op) {
      case OP_ADD: dest = SQObjectPtr(x + y); return true;
      case OP_SUB: dest = SQObjectPtr(x - y); return true;
      case OP_MUL: dest = SQObjectPtr(x * y); return true;
      case OP_DIV: dest = SQObjectPtr(x / y); return true;
      case OP_MOD: dest = SQObjectPtr((SQFloat)fmod((double)x, (double)y)); return true;
    }
  }
  // Strings are joined at once unless the left side could have an _add. A string plus an instance
  // gives text, while an instance plus a string tries _add first and is joined further down if
  // there is none.
  if (op == OP_ADD && (a._type == OT_STRING || b._type == OT_STRING) &&
      a._type != OT_INSTANCE && a._type != OT_TABLE)
    return StringCat(a, b, dest);
  // Indexed by op - OP_ADD, as opchars is below, so the five opcodes must stay consecutive and in
  // this order.
  static const SQMetaMethod mms[] = {MT_ADD, MT_SUB, MT_MUL, MT_DIV, MT_MODULO};
  SQObjectPtr mm;
  // Only the left operand is asked for a metamethod, even when the right one has it.
  if (GetMetaMethod(a, mms[op - OP_ADD], mm)) {
    SQObject args[1] = {b};
    return CallWith(mm, a, args, 1, dest, false);
  }
  if (op == OP_ADD && (a._type == OT_STRING || b._type == OT_STRING)) return StringCat(a, b, dest);
  static const char opchars[] = {'+', '-', '*', '/', '%'};
  return Raise("arith op %c on between '%s' and '%s'", opchars[op - OP_ADD], sq_typename(a._type),
               sq_typename(b._type));
}

bool SQVM::BitOp(int op, SQObjectPtr& dest, const SQObjectPtr& a, const SQObjectPtr& b) {
  if (a._type != OT_INTEGER || b._type != OT_INTEGER)
    return Raise("bitwise op between '%s' and '%s'", sq_typename(a._type), sq_typename(b._type));
  uint32_t x = (uint32_t)_integer(a), y = (uint32_t)_integer(b);
  SQInteger r = 0;
  switch (op) {
    case OP_BAND: r = (SQInteger)(x & y); break;
    case OP_BOR: r = (SQInteger)(x | y); break;
    case OP_BXOR: r = (SQInteger)(x ^ y); break;
    // Shift counts use their low 5 bits, so 1 << 33 is 1 << 1, or 2. The plain right shift keeps
    // the sign and the unsigned one fills with zeros: -8 shifted by 1 gives -4 or 2147483644.
    case OP_SHL: r = (SQInteger)(x << (y & 31)); break;
    case OP_SHR: r = _integer(a) >> (y & 31); break;
    case OP_USHR: r = (SQInteger)(x >> (y & 31)); break;
  }
  dest = SQObjectPtr(r);
  return true;
}

bool SQVM::ObjCmp(const SQObjectPtr& a, const SQObjectPtr& b, SQInteger& res) {
  if ((a._type & SQOBJECT_NUMERIC) && (b._type & SQOBJECT_NUMERIC)) {
    if (a._type == OT_INTEGER && b._type == OT_INTEGER) {
      res = _integer(a) < _integer(b) ? -1 : (_integer(a) > _integer(b) ? 1 : 0);
    } else {
      SQFloat x = tofloat(a), y = tofloat(b);
      res = x < y ? -1 : (x > y ? 1 : 0);
    }
    return true;
  }
  if (a._type == OT_STRING && b._type == OT_STRING) {
    SQString* x = _string(a);
    SQString* y = _string(b);
    SQInteger n = x->_len < y->_len ? x->_len : y->_len;
    // The common length is compared bytewise first; on a tie the shorter string comes first. ab
    // against abc compares 2 bytes, finds them equal and gives -1.
    int c = memcmp(x->_val, y->_val, (size_t)n);
    res = c < 0 ? -1 : (c > 0 ? 1 : (x->_len < y->_len ? -1 : (x->_len > y->_len ? 1 : 0)));
    return true;
  }
  if (a._type == b._type) {
    if (a._type == OT_TABLE || a._type == OT_INSTANCE) {
      SQObjectPtr mm;
      // _cmp is asked only when both sides have the same type, and only on the left one. Without
      // it the values are ordered by address.
      if (GetMetaMethod(a, MT_CMP, mm)) {
        SQObjectPtr r;
        SQObject args[1] = {b};
        if (!CallWith(mm, a, args, 1, r, false)) return false;
        if (r._type != OT_INTEGER) return Raise("_cmp must return an integer");
        res = _integer(r);
        return true;
      }
    }
    // other values of one type are ordered by their raw value: false before true, objects by identity
    uintptr_t x = a._type == OT_BOOL ? (uintptr_t)_integer(a) : (uintptr_t)a._unVal.pUserPointer;
    uintptr_t y = b._type == OT_BOOL ? (uintptr_t)_integer(b) : (uintptr_t)b._unVal.pUserPointer;
    res = x < y ? -1 : (x > y ? 1 : 0);
    return true;
  }
  // null comes before every other value
  if (a._type == OT_NULL) { res = -1; return true; }
  if (b._type == OT_NULL) { res = 1; return true; }
  return RaiseCompareError(a, b);
}

// Runs no metamethods, so _cmp has no say in equality.
bool SQVM::IsEqual(const SQObjectPtr& a, const SQObjectPtr& b) {
  if (a._type == b._type) {
    if (a._type == OT_FLOAT) return _float(a) == _float(b);
    if (a._type == OT_INTEGER || a._type == OT_BOOL) return _integer(a) == _integer(b);
    // Strings are compared by address too, which relies on equal strings being one shared object.
    return a._unVal.pUserPointer == b._unVal.pUserPointer;
  }
  if ((a._type & SQOBJECT_NUMERIC) && (b._type & SQOBJECT_NUMERIC)) return tofloat(a) == tofloat(b);
  return false;
}

bool SQVM::ToString(const SQObjectPtr& o, SQObjectPtr& res) {
  if (o._type == OT_STRING) { res = o; return true; }
  if (o._type == OT_INSTANCE || o._type == OT_TABLE) {
    SQObjectPtr mm;
    if (GetMetaMethod(o, MT_TOSTRING, mm)) {
      if (!CallWith(mm, o, nullptr, 0, res, false)) return false;
      if (res._type == OT_STRING) return true;
      // any other answer: the default text
    }
  }
  std::string s;
  sq_tostringbuf(o, s);
  res = SQObjectPtr(NewString(s.data(), (SQInteger)s.size()));
  return true;
}

bool SQVM::TypeOf(const SQObjectPtr& o, SQObjectPtr& res) {
  if (o._type == OT_INSTANCE || o._type == OT_TABLE) {
    SQObjectPtr mm;
    // The metamethod's result is handed on whatever its type is, unlike in ToString.
    if (GetMetaMethod(o, MT_TYPEOF, mm)) return CallWith(mm, o, nullptr, 0, res, false);
  }
  res = SQObjectPtr(NewString(sq_typename(o._type)));
  return true;
}

bool SQVM::Clone(const SQObjectPtr& o, SQObjectPtr& res) {
  switch (o._type) {
    case OT_TABLE: {
      // The copy goes into res before _cloned runs, so it is held during the call. _cloned runs on
      // the copy and gets the original as its argument.
      res = SQObjectPtr(_table(o)->Clone());
      SQObjectPtr mm;
      if (GetMetaMethod(res, MT_CLONED, mm)) {
        SQObjectPtr dummy;
        SQObject args[1] = {o};
        return CallWith(mm, res, args, 1, dummy, false);
      }
      return true;
    }
    case OT_ARRAY: {
      SQArray* a = SQArray::Create(_ss, 0);
      // The copy is shallow: a table in the array is shared by both arrays.
      a->_values = _array(o)->_values;
      res = SQObjectPtr(a);
      return true;
    }
    case OT_INSTANCE: {
      SQInstance* src = _instance(o);
      SQInstance* inst = new SQInstance(_ss, src->_class);
      res = SQObjectPtr(inst);
      SQTable* vals = src->_values->Clone();
      // The reference is taken before the old table is let go. The table made by the SQInstance
      // constructor is replaced, so field values come from the source; no script constructor runs.
      sq_incref(vals);
      sq_decref(inst->_values);
      inst->_values = vals;
      inst->_userpointer = src->_userpointer;
      SQObjectPtr mm;
      if (GetMetaMethod(res, MT_CLONED, mm)) {
        SQObjectPtr dummy;
        SQObject args[1] = {o};
        return CallWith(mm, res, args, 1, dummy, false);
      }
      return true;
    }
    default:
      return Raise("cloning a %s", sq_typename(o._type));
  }
}

// nargs counts this, whose slot is base, and the slot below holds the callee. With callctor false
// neither slot is touched.
bool SQVM::CreateClassInstance(SQClass* c, SQObjectPtr& inst, bool callctor, SQInteger nargs, SQInteger base) {
  SQObjectPtr hold(c);
  inst = SQObjectPtr(new SQInstance(_ss, c));
  if (!callctor) return true;
  SQObjectPtr ctor;
  if (c->_members->Get(_ss->_constructoridx, ctor)) {
    _stack[(size_t)base] = inst;
    SQObjectPtr fn = ctor;
    // A call has its callee in the slot below its base, so the constructor takes that slot for the
    // call; the old value is put back whether or not the call works.
    SQObjectPtr saved = _stack[(size_t)(base - 1)];
    _stack[(size_t)(base - 1)] = fn;
    SQObjectPtr dummy;
    bool ok = Call(fn, nargs, base, dummy, false);
    _stack[(size_t)(base - 1)] = saved;
    return ok;
  }
  // Without a constructor only this may be passed, which is nargs 1.
  if (nargs > 1) return Raise("wrong number of parameters");
  return true;
}

// Takes one step of a foreach. r[0] holds the container, r[1] the state of the loop, and r[2] and
// r[3] receive key and value. The end is reported by done with a true return; false means an
// error. Where the state is a position, an r[1] that is not an integer starts at 0.
bool SQVM::ForeachNext(SQObjectPtr* r, bool& done) {
  SQObjectPtr& container = r[0];
  SQObjectPtr& iter = r[1];
  done = false;
  switch (container._type) {
    case OT_TABLE: {
      SQInteger pos = iter._type == OT_INTEGER ? _integer(iter) : 0;
      SQObjectPtr k, v;
      // Next gives the place of the entry it found, and the loop goes on one after it: with
      // entries at 0 and 3, r[1] becomes 1 and then 4.
      SQInteger at = _table(container)->Next(pos, k, v);
      if (at < 0) { done = true; return true; }
      r[2] = std::move(k);
      sq_readslot(r[3], v);
      r[1] = SQObjectPtr(at + 1);
      return true;
    }
    case OT_ARRAY: case OT_STRING: {
      SQInteger pos = iter._type == OT_INTEGER ? _integer(iter) : 0;
      // The size is read again at each step, so elements added in the loop body are visited and a
      // shortened array is not read past its end.
      SQInteger n = container._type == OT_ARRAY ? _array(container)->Size() : _string(container)->_len;
      if (pos >= n) { done = true; return true; }
      r[2] = SQObjectPtr(pos);
      if (container._type == OT_ARRAY) sq_readslot(r[3], _array(container)->_values[(size_t)pos]);
      else r[3] = SQObjectPtr((SQInteger)(unsigned char)_string(container)->_val[pos]);
      r[1] = SQObjectPtr(pos + 1);
      return true;
    }
    case OT_GENERATOR: {
      SQObjectPtr g = container;
      SQInteger pos = iter._type == OT_INTEGER ? _integer(iter) : 0;
      if (_generator(g)->_state == SQGenerator::DEAD) { done = true; return true; }
      SQObjectPtr v;
      // container refers to a slot of _stack, and Resume may move the stack, so the index is kept
      // and the registers are found again through it; g keeps the generator itself alive.
      SQInteger base = (SQInteger)(&container - _stack.data());
      if (!Resume(_generator(g), v)) return false;
      SQObjectPtr* rr = _stack.data() + base;
      if (_generator(g)->_state == SQGenerator::DEAD) { done = true; return true; }
      rr[2] = SQObjectPtr(pos);
      rr[3] = std::move(v);
      rr[1] = SQObjectPtr(pos + 1);
      return true;
    }
    case OT_CLASS: {
      // the fields, then the methods and static members
      SQClass* c = _class(container);
      SQInteger pos = iter._type == OT_INTEGER ? _integer(iter) : 0;
      // One number walks two tables: below nfields it is a place in _fields, from there on a place
      // in _members. With nfields 4, a member found at place 0 gives at 4 and r[1] 5, and the next
      // step searches _members from 1.
      SQInteger nfields = (SQInteger)c->_fields->_nodes.size();
      SQObjectPtr k, v;
      SQInteger at = pos < nfields ? c->_fields->Next(pos, k, v) : -1;
      if (at < 0) {
        at = c->_members->Next(pos < nfields ? 0 : pos - nfields, k, v);
        if (at < 0) { done = true; return true; }
        at += nfields;
      }
      r[2] = std::move(k);
      sq_readslot(r[3], v);
      r[1] = SQObjectPtr(at + 1);
      return true;
    }
    case OT_INSTANCE: {
      SQObjectPtr mm;
      SQInteger base = (SQInteger)(&container - _stack.data());
      // Copies, because the metamethod call can move the stack. _nexti gets the key of the step
      // before and answers with the next one, or null to end; the value is then looked up through
      // Get, which may run _get.
      SQObjectPtr obj = container, prev = iter, next, val;
      SQObject args[1] = {prev};
      if (!GetMetaMethod(obj, MT_NEXTI, mm)) return Raise("_nexti failed");
      if (!CallWith(mm, obj, args, 1, next, false)) return false;
      if (next._type == OT_NULL) { done = true; return true; }
      if (!Get(obj, next, val)) return false;
      SQObjectPtr* rr = _stack.data() + base;
      rr[1] = next;
      rr[2] = next;
      rr[3] = std::move(val);
      return true;
    }
    default: break;
  }
  return Raise("cannot iterate %s", sq_typename(container._type));
}
