// The base library (print, error, type, assert, ...) and the default delegates of the built-in types.
#include "sqstate.h"
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

// Slots are 1-based from the frame's base: with _stackbase 10, argument 2 is _stack[11]. Slot 1
// holds "this", so a script function's own arguments start at 2. The result is a reference into
// the VM stack, not a copy, so functions that call back into script first copy what they still
// need into an SQObjectPtr of their own.
SQObjectPtr& arg(HSQUIRRELVM v, SQInteger n) { return v->_stack[(size_t)(v->_stackbase + n - 1)]; }
// "this" is counted too: print(x) gives 2, and "nargs(v) > 2" means that a second script argument
// was passed.
SQInteger nargs(HSQUIRRELVM v) { return v->_top - v->_stackbase; }
// Follows the convention for native functions: a return of 1 tells the VM that the value on top of
// the stack is the result, 0 means no result (the script sees null), and SQ_ERROR means that an
// error has been raised.
SQInteger ret(HSQUIRRELVM v, const SQObjectPtr& o) {
  v->Push(o);
  return 1;
}
// Pass len where the text isn't NUL-terminated at the wanted end, as num_tochar and str_slice do;
// the default serves plain C strings.
SQInteger ret_str(HSQUIRRELVM v, const char* s, SQInteger len = -1) { return ret(v, SQObjectPtr(v->NewString(s, len))); }

SQInteger base_print(HSQUIRRELVM v) {
  SQObjectPtr s;
  // ToString can fail, for instance when a script's _tostring raises; the error is then already
  // set and just has to be passed on.
  if (!v->ToString(arg(v, 2), s)) return SQ_ERROR;
  // The text goes in as an argument of "%s", never as the format itself, so a percent sign in a
  // script's string prints as it is.
  if (v->_printfunc) v->_printfunc(v, "%s", _string(s)->_val);
  return 0;
}
SQInteger base_error(HSQUIRRELVM v) {
  SQObjectPtr s;
  if (!v->ToString(arg(v, 2), s)) return SQ_ERROR;
  if (v->_errorfunc) v->_errorfunc(v, "%s", _string(s)->_val);
  return 0;
}
SQInteger base_type(HSQUIRRELVM v) { return ret_str(v, sq_typename(arg(v, 2)._type)); }
SQInteger base_assert(HSQUIRRELVM v) {
  if (sq_isfalse(arg(v, 2))) return sq_throwerror(v, "assertion failed");
  return 0;
}
SQInteger base_getroottable(HSQUIRRELVM v) { return ret(v, v->_roottable); }
SQInteger base_getconsttable(HSQUIRRELVM v) { return ret(v, v->_ss->_consts); }
// array(size, fill): without fill the elements stay as Create leaves them. The fill value isn't
// cloned, so array(3, []) holds one inner array three times, and a change through one element
// shows in the others.
SQInteger base_array(HSQUIRRELVM v) {
  SQObjectPtr& n = arg(v, 2);
  if (n._type != OT_INTEGER || _integer(n) < 0) return sq_throwerror(v, "array(size): size must be a non-negative integer");
  // The limit is 16777216 elements, the same as in arr_resize, so a wrong size ends in a script
  // error instead of a huge allocation.
  if (_integer(n) > (1 << 24)) return sq_throwerror(v, "array(size): size too large");
  SQArray* a = SQArray::Create(v->_ss, _integer(n));
  if (nargs(v) > 2)
    for (auto& e : a->_values) e = arg(v, 3);
  return ret(v, SQObjectPtr(a));
}
SQInteger base_collectgarbage(HSQUIRRELVM v) { return ret(v, SQObjectPtr(v->_ss->CollectGarbage())); }
SQInteger base_setroottable(HSQUIRRELVM v) {
  // The old table must be copied out before the assignment, which drops the reference that the VM
  // held to it.
  SQObjectPtr prev = v->_roottable;
  v->_roottable = arg(v, 2);
  return ret(v, prev);
}
SQInteger base_setconsttable(HSQUIRRELVM v) {
  SQObjectPtr prev = v->_ss->_consts;
  v->_ss->_consts = arg(v, 2);
  return ret(v, prev);
}
// The API takes the handler from the top of the stack, hence the push of argument 2. The mask
// given at registration lets through a function or null, and null removes the handler.
// base_setdebughook works the same way.
SQInteger base_seterrorhandler(HSQUIRRELVM v) {
  sq_push(v, 2);
  sq_seterrorhandler(v);
  return 0;
}
SQInteger base_setdebughook(HSQUIRRELVM v) {
  sq_push(v, 2);
  sq_setdebughook(v);
  return 0;
}
SQInteger base_enabledebuginfo(HSQUIRRELVM v) {
  // The test is for null, not for truth: enabledebuginfo(false) switches debug info on, and
  // enabledebuginfo(null) switches it off.
  sq_enabledebuginfo(v, arg(v, 2)._type != OT_NULL);
  return 0;
}
// sq_compilebuffer leaves the compiled function on the stack, so returning 1 hands it to the
// script, which still has to call it. SQFalse keeps compile errors away from the error handler;
// the script gets them as an ordinary exception.
SQInteger base_compilestring(HSQUIRRELVM v) {
  const SQChar* name = "unnamedbuffer";
  if (nargs(v) > 2) sq_getstring(v, 3, &name);
  SQString* src = _string(arg(v, 2));
  return SQ_SUCCEEDED(sq_compilebuffer(v, src->_val, src->_len, name, SQFalse)) ? 1 : SQ_ERROR;
}
// The top entry of the call stack is callee() itself, so the function that called it sits at n -
// 2. With fewer than two entries there is no caller and the answer is null.
SQInteger base_callee(HSQUIRRELVM v) {
  size_t n = v->_callstack.size();
  if (n < 2) return ret(v, SQObjectPtr());
  const SQVM::CallInfo& ci = v->_callstack[n - 2];
  // A frame runs either a script closure or a native one; _native is used when _closure is null.
  return ret(v, ci._closure ? SQObjectPtr(ci._closure) : SQObjectPtr(ci._native));
}
// Builds a table with func, src, line and locals for one level of the call stack. A level that
// doesn't exist answers null instead of raising an error, so a script can walk upwards until it
// gets null.
SQInteger base_getstackinfos(HSQUIRRELVM v) {
  SQInteger level = tointeger(arg(v, 2));
  SQStackInfos si;
  if (SQ_FAILED(sq_stackinfos(v, level, &si))) return ret(v, SQObjectPtr());
  SQTable* t = SQTable::Create(v->_ss);
  // The table needs an owner from here on; every later allocation happens while res holds it.
  SQObjectPtr res(t);
  auto slot = [&](const char* key, const SQObjectPtr& val) { t->NewSlot(SQObjectPtr(v->NewString(key)), val); };
  slot("func", si.funcname ? SQObjectPtr(v->NewString(si.funcname)) : SQObjectPtr());
  slot("src", si.source ? SQObjectPtr(v->NewString(si.source)) : SQObjectPtr());
  slot("line", SQObjectPtr(si.line));
  SQTable* locals = SQTable::Create(v->_ss);
  // The locals table is attached to the result before it is filled, which gives it an owner during
  // the loop.
  slot("locals", SQObjectPtr(locals));
  for (SQUnsignedInteger i = 0;; ++i) {
    // sq_getlocal pushes the variable's value and returns its name, or returns null and pushes
    // nothing once i is past the last local. So Pop must run once per name found, or the stack
    // would grow with each local.
    const SQChar* name = sq_getlocal(v, (SQUnsignedInteger)level, i);
    if (!name) break;
    locals->NewSlot(SQObjectPtr(v->NewString(name)), v->Top());
    v->Pop();
  }
  return ret(v, res);
}
// Only the kinds of object a script can hold are handed back; the others live on inside them.
SQObjectType visible_type(SQCollectable* c) {
  if (dynamic_cast<SQTable*>(c)) return OT_TABLE;
  if (dynamic_cast<SQArray*>(c)) return OT_ARRAY;
  if (dynamic_cast<SQClosure*>(c)) return OT_CLOSURE;
  if (dynamic_cast<SQNativeClosure*>(c)) return OT_NATIVECLOSURE;
  if (dynamic_cast<SQGenerator*>(c)) return OT_GENERATOR;
  if (dynamic_cast<SQClass*>(c)) return OT_CLASS;
  if (dynamic_cast<SQInstance*>(c)) return OT_INSTANCE;
  return OT_NULL;
}
// Hands the script an array of the objects that can no longer be reached, or null if there are
// none. Being in the array gives them a reference again.
SQInteger base_resurrectunreachable(HSQUIRRELVM v) {
  // The search runs before the result array is created, so that array can't turn up in its own
  // list.
  std::vector<SQCollectable*> dead = v->_ss->FindUnreachable();
  SQArray* a = SQArray::Create(v->_ss, 0);
  SQObjectPtr res(a);
  for (SQCollectable* c : dead) {
    SQObjectType t = visible_type(c);
    if (t != OT_NULL) a->_values.push_back(SQObjectPtr(t, c));
  }
  return ret(v, a->_values.empty() ? SQObjectPtr() : res);
}

// ---- shared by several delegates
SQInteger dd_len(HSQUIRRELVM v) { return ret(v, SQObjectPtr(sq_getsize(v, 1))); }
SQInteger dd_tostring(HSQUIRRELVM v) {
  SQObjectPtr s;
  if (!v->ToString(arg(v, 1), s)) return SQ_ERROR;
  return ret(v, s);
}
// sq_weakref pushes the weak reference itself, so there is nothing left to push before returning
// 1.
SQInteger dd_weakref(HSQUIRRELVM v) {
  sq_weakref(v, 1);
  return 1;
}

// ---- numbers
SQInteger num_tofloat(HSQUIRRELVM v) {
  SQObjectPtr& o = arg(v, 1);
  // The mask "n|b" also admits bools, which take the integer branch: true becomes 1.0.
  return ret(v, SQObjectPtr(o._type == OT_FLOAT ? _float(o) : (SQFloat)_integer(o)));
}
SQInteger num_tointeger(HSQUIRRELVM v) {
  SQObjectPtr& o = arg(v, 1);
  // The cast cuts towards zero, so 2.7 gives 2 and -2.7 gives -2.
  return ret(v, SQObjectPtr(o._type == OT_FLOAT ? (SQInteger)_float(o) : _integer(o)));
}
// Keeps the low byte: 65 and 321 (256 + 65) both give "A". The length is passed because c has no
// terminator, which also makes 0 a string of one NUL byte.
SQInteger num_tochar(HSQUIRRELVM v) {
  char c = (char)tointeger(arg(v, 1));
  return ret_str(v, &c, 1);
}

// ---- strings
SQString* self_str(HSQUIRRELVM v) { return _string(arg(v, 1)); }
// The number the string begins with (the rest is ignored): a float when the string holds a '.', else a
// decimal integer.
bool str_leading_number(SQString* s, SQObjectPtr& out) {
  char* end;
  if (strchr(s->_val, '.')) {
    SQFloat f = strtof(s->_val, &end);
    out = SQObjectPtr(f);
  } else {
    long long n = strtoll(s->_val, &end, 10);
    // The 64-bit result is reduced to its low 32 bits, so "4294967297" (2^32 + 1) gives 1 rather
    // than the largest integer.
    out = SQObjectPtr((SQInteger)(uint32_t)(unsigned long long)n);
  }
  return end != s->_val;
}
SQInteger str_tofloat(HSQUIRRELVM v) {
  SQObjectPtr n;
  if (!str_leading_number(self_str(v), n)) return sq_throwerror(v, "cannot convert the string");
  // A string without '.' was read as an integer, so it is converted here: "7" gives 7.0.
  return ret(v, SQObjectPtr(tofloat(n)));
}
// tointeger(base): with no base, or with 10, the lenient parse of str_leading_number is used.
// Another base demands that the whole string be digits of that base: "ff" with 16 gives 255, while
// "fg" raises an error.
SQInteger str_tointeger(HSQUIRRELVM v) {
  SQString* s = self_str(v);
  SQObjectPtr n;
  if (nargs(v) > 1 && arg(v, 2)._type == OT_INTEGER && _integer(arg(v, 2)) != 10) {
    char* end;
    long long i = strtoll(s->_val, &end, (int)_integer(arg(v, 2)));
    if (end == s->_val || *end != 0) return sq_throwerror(v, "cannot convert the string");
    n = SQObjectPtr((SQInteger)(uint32_t)(unsigned long long)i);
  } else if (!str_leading_number(s, n)) {
    return sq_throwerror(v, "cannot convert the string");
  }
  return ret(v, SQObjectPtr(tointeger(n)));
}
// Works out the half-open range [start, end) for the slice methods of strings and arrays. Negative
// values count from the end, and a missing or null end means len. With len 5, slice(1, -1) gives 1
// to 4 and slice(-3) gives 2 to 5, while slice(-7) leaves start at -2 and is refused.
bool slice_range(HSQUIRRELVM v, SQInteger len, SQInteger& start, SQInteger& end) {
  start = nargs(v) > 1 ? tointeger(arg(v, 2)) : 0;
  end = nargs(v) > 2 && arg(v, 3)._type != OT_NULL ? tointeger(arg(v, 3)) : len;
  if (start < 0) start += len;
  if (end < 0) end += len;
  // These three tests together put both ends within 0 to len. start == end is allowed and gives an
  // empty slice.
  return start >= 0 && end <= len && start <= end;
}
SQInteger str_slice(HSQUIRRELVM v) {
  SQString* s = self_str(v);
  SQInteger a, b;
  if (!slice_range(v, s->_len, a, b)) return sq_throwerror(v, "wrong indexes");
  return ret_str(v, s->_val + a, b - a);
}
// Answers the byte index of the first match at or after start, or null if there is none, so a
// script must compare with null: a match at the beginning is index 0. An empty substring matches
// at start itself, even when start equals the length.
SQInteger str_find(HSQUIRRELVM v) {
  SQString* s = self_str(v);
  if (nargs(v) < 2 || arg(v, 2)._type != OT_STRING) return sq_throwerror(v, "find: string expected");
  SQString* sub = _string(arg(v, 2));
  SQInteger start = nargs(v) > 2 ? tointeger(arg(v, 3)) : 0;
  if (start < 0 || start > s->_len) return sq_throwerror(v, "find: start out of range");
  // The bound keeps memcmp inside the string; a substring longer than what remains never enters
  // the loop.
  for (SQInteger i = start; i + sub->_len <= s->_len; ++i)
    if (memcmp(s->_val + i, sub->_val, (size_t)sub->_len) == 0) return ret(v, SQObjectPtr(i));
  return 0;
}
// Maps each byte through f and makes a new string. It works on a copy because script strings are
// shared and must not change in place.
SQInteger str_case(HSQUIRRELVM v, int (*f)(int)) {
  SQString* s = self_str(v);
  std::string out(s->_val, (size_t)s->_len);
  // The cast to unsigned char is needed: tolower and toupper have undefined behaviour for negative
  // values, which a plain char above 127 can be.
  for (char& c : out) c = (char)f((unsigned char)c);
  return ret_str(v, out.data(), (SQInteger)out.size());
}
SQInteger str_tolower(HSQUIRRELVM v) { return str_case(v, tolower); }
SQInteger str_toupper(HSQUIRRELVM v) { return str_case(v, toupper); }

// ---- arrays
SQArray* self_arr(HSQUIRRELVM v) { return _array(arg(v, 1)); }
SQInteger arr_append(HSQUIRRELVM v) {
  self_arr(v)->_values.push_back(arg(v, 2));
  return 0;
}
SQInteger arr_extend(HSQUIRRELVM v) {
  if (arg(v, 2)._type != OT_ARRAY) return sq_throwerror(v, "extend: array expected");
  // The source is copied first so that a.extend(a) works: appending to the vector being iterated
  // would invalidate the loop's iterators. [1, 2] extended by itself becomes [1, 2, 1, 2].
  std::vector<SQObjectPtr> add = _array(arg(v, 2))->_values;
  for (auto& e : add) self_arr(v)->_values.push_back(e);
  return 0;
}
SQInteger arr_pop(HSQUIRRELVM v) {
  SQArray* a = self_arr(v);
  if (a->_values.empty()) return sq_throwerror(v, "empty array");
  // Copied before pop_back, which destroys the element and with it the array's reference to the
  // object.
  SQObjectPtr o = a->_values.back();
  a->_values.pop_back();
  return ret(v, o);
}
SQInteger arr_top(HSQUIRRELVM v) {
  SQArray* a = self_arr(v);
  if (a->_values.empty()) return sq_throwerror(v, "top() on a empty array");
  return ret(v, a->_values.back());
}
SQInteger arr_insert(HSQUIRRELVM v) {
  SQArray* a = self_arr(v);
  SQInteger i = tointeger(arg(v, 2));
  // An index equal to the size is allowed and appends, unlike in arr_remove, where the index must
  // name an existing element.
  if (i < 0 || i > a->Size()) return sq_throwerror(v, "idx out of range");
  a->_values.insert(a->_values.begin() + i, arg(v, 3));
  return 0;
}
SQInteger arr_remove(HSQUIRRELVM v) {
  SQArray* a = self_arr(v);
  SQInteger i = tointeger(arg(v, 2));
  if (i < 0 || i >= a->Size()) return sq_throwerror(v, "idx out of range");
  SQObjectPtr o = a->_values[(size_t)i];
  a->_values.erase(a->_values.begin() + i);
  return ret(v, o);
}
// Shrinking drops the tail; growing adds copies of the fill value, or null without one. As in
// base_array, an object used as fill is shared by the new elements.
SQInteger arr_resize(HSQUIRRELVM v) {
  SQInteger n = tointeger(arg(v, 2));
  if (n < 0) return sq_throwerror(v, "resizing to negative length");
  if (n > (1 << 24)) return sq_throwerror(v, "resizing to an invalid size");
  SQObjectPtr fill = nargs(v) > 2 ? arg(v, 3) : SQObjectPtr();
  self_arr(v)->_values.resize((size_t)n, fill);
  return 0;
}
SQInteger arr_clear(HSQUIRRELVM v) {
  self_arr(v)->_values.clear();
  return 0;
}
SQInteger arr_slice(HSQUIRRELVM v) {
  SQArray* a = self_arr(v);
  SQInteger s, e;
  if (!slice_range(v, a->Size(), s, e)) return sq_throwerror(v, "wrong indexes");
  SQArray* r = SQArray::Create(v->_ss, 0);
  // The copy is shallow: the new array has its own element list, but tables or arrays inside are
  // the same objects as in the source.
  r->_values.assign(a->_values.begin() + s, a->_values.begin() + e);
  return ret(v, SQObjectPtr(r));
}
SQInteger arr_reverse(HSQUIRRELVM v) {
  std::vector<SQObjectPtr>& a = self_arr(v)->_values;
  // j stands one past the right-hand element, so an empty array needs no special case: 1 < 0 is
  // false and nothing is subtracted from zero. With 5 elements it swaps 0 with 4 and 1 with 3,
  // then stops at i = 2, j = 3.
  for (size_t i = 0, j = a.size(); i + 1 < j; ++i, --j) std::swap(a[i], a[j - 1]);
  return 0;
}
// Answers the index of the first equal element, or null if there is none.
SQInteger arr_find(HSQUIRRELVM v) {
  std::vector<SQObjectPtr> a = self_arr(v)->_values;
  for (size_t i = 0; i < a.size(); ++i)
    if (v->IsEqual(a[i], arg(v, 2))) return ret(v, SQObjectPtr((SQInteger)i));
  return 0;
}
// Calls f(this = root, args) and answers the result.
bool call_fn(HSQUIRRELVM v, const SQObjectPtr& fn, std::initializer_list<SQObjectPtr> args, SQObjectPtr& out) {
  std::vector<SQObject> a(args.begin(), args.end());
  return v->CallWith(fn, v->_roottable, a.data(), (SQInteger)a.size(), out, false);
}
// Sorts a copy and writes it back only at the end, so the script's array keeps its order when a
// comparison fails. Without a function the elements are compared by ObjCmp; otherwise the function
// answers a negative number, zero or a positive one.
SQInteger arr_sort(HSQUIRRELVM v) {
  // merge sort: stays in bounds whatever the comparison answers
  std::vector<SQObjectPtr> a = self_arr(v)->_values;
  size_t size = a.size();
  SQObjectPtr fn = nargs(v) > 1 ? arg(v, 2) : SQObjectPtr();
  bool failed = false;
  auto less_eq = [&](const SQObjectPtr& x, const SQObjectPtr& y) {
    // After a failure no more script code runs: each further comparison answers true, the current
    // pass runs out, and the outer loop stops.
    if (failed) return true;
    SQInteger r = 0;
    if (fn._type == OT_NULL) {
      if (!v->ObjCmp(x, y, r)) failed = true;
    } else {
      SQObjectPtr out;
      // The size of the script's own array is checked after every call, because the final
      // write-back would silently undo elements that the function added or removed.
      if (!call_fn(v, fn, {x, y}, out)) failed = true;
      else if (self_arr(v)->_values.size() != size) { failed = true; v->Raise("array resized during sort operation"); }
      else if (!(out._type & SQOBJECT_NUMERIC)) { failed = true; v->Raise("numeric value expected as return value of the compare function"); }
      else r = tointeger(out);
    }
    // Counting a tie as "left first" keeps equal elements in their original order, so the sort is
    // stable.
    return r <= 0;
  };
  std::vector<SQObjectPtr> tmp(a.size());
  // Bottom-up: sorted runs of w elements are merged in pairs and w doubles. With 5 elements, w = 1
  // merges 0 with 1 and 2 with 3 and copies 4; w = 2 merges the first two pairs; w = 4 merges the
  // last element in.
  for (size_t w = 1; w < a.size() && !failed; w *= 2) {
    for (size_t lo = 0; lo < a.size(); lo += 2 * w) {
      // Both ends are clamped to the size, so a last run without a partner has mid == hi and is
      // just copied to tmp.
      size_t mid = std::min(lo + w, a.size()), hi = std::min(lo + 2 * w, a.size());
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) tmp[k++] = less_eq(a[i], a[j]) ? a[i++] : a[j++];
      while (i < mid) tmp[k++] = a[i++];
      while (j < hi) tmp[k++] = a[j++];
    }
    // The merged pass becomes the input of the next one, and the old buffer is reused as scratch
    // space.
    a.swap(tmp);
  }
  if (failed) return SQ_ERROR;
  self_arr(v)->_values = a;
  return 0;
}
// Calls the function with each value and collects the answers. map returns them as a new array;
// apply puts them into the original. The loop runs over a copy, so a callback that changes the
// array doesn't disturb it.
SQInteger arr_map_apply(HSQUIRRELVM v, bool inplace) {
  std::vector<SQObjectPtr> a = self_arr(v)->_values;
  // Both are copied off the stack because the calls that follow use that stack.
  SQObjectPtr fn = arg(v, 2), self = arg(v, 1);
  SQArray* r = SQArray::Create(v->_ss, 0);
  SQObjectPtr result(r);
  for (auto& e : a) {
    SQObjectPtr out;
    if (!call_fn(v, fn, {e}, out)) return SQ_ERROR;
    r->_values.push_back(out);
  }
  if (inplace) {
    // Reached only when all calls succeeded, so a failing callback leaves apply's array without
    // partial results. Changes that the callback itself made to the array are overwritten here.
    _array(self)->_values = r->_values;
    return 0;
  }
  return ret(v, result);
}
SQInteger arr_map(HSQUIRRELVM v) { return arr_map_apply(v, false); }
SQInteger arr_apply(HSQUIRRELVM v) { return arr_map_apply(v, true); }
// Folds from the left with the first element as the start value: [1, 2, 3] with a sum function
// goes 1, 3, 6. An empty array gives null, and a single element is returned without calling the
// function.
SQInteger arr_reduce(HSQUIRRELVM v) {
  std::vector<SQObjectPtr> a = self_arr(v)->_values;
  if (a.empty()) return 0;
  SQObjectPtr fn = arg(v, 2), acc = a[0];
  for (size_t i = 1; i < a.size(); ++i) {
    SQObjectPtr out;
    if (!call_fn(v, fn, {acc, a[i]}, out)) return SQ_ERROR;
    acc = out;
  }
  return ret(v, acc);
}
SQInteger arr_filter(HSQUIRRELVM v) {
  std::vector<SQObjectPtr> a = self_arr(v)->_values;
  SQObjectPtr fn = arg(v, 2);
  SQArray* r = SQArray::Create(v->_ss, 0);
  SQObjectPtr result(r);
  for (size_t i = 0; i < a.size(); ++i) {
    SQObjectPtr out;
    // The function gets the index first and the value second, unlike those of map and apply, which
    // get the value alone.
    if (!call_fn(v, fn, {SQObjectPtr((SQInteger)i), a[i]}, out)) return SQ_ERROR;
    // The original element is kept, not the function's answer, which is just tested for truth.
    if (!sq_isfalse(out)) r->_values.push_back(a[i]);
  }
  return ret(v, result);
}

// ---- tables (rawget and friends also serve classes and instances)
SQInteger obj_rawget(HSQUIRRELVM v) {
  SQObjectPtr out;
  if (!v->GetNoRaise(arg(v, 1), arg(v, 2), out, SQVM::GET_RAW)) return sq_throwerror(v, "the index doesn't exist");
  return ret(v, out);
}
SQInteger obj_rawset(HSQUIRRELVM v) {
  // sq_rawset expects the key pushed first and the value on top, and takes both off. Index 1
  // counts from the frame's base, so it still means "this" after the pushes.
  sq_push(v, 2);
  sq_push(v, 3);
  if (SQ_FAILED(sq_rawset(v, 1))) return SQ_ERROR;
  return 0;
}
SQInteger obj_rawin(HSQUIRRELVM v) {
  SQObjectPtr out;
  return ret(v, SQObjectPtr(v->GetNoRaise(arg(v, 1), arg(v, 2), out, SQVM::GET_RAW)));
}
SQInteger tab_rawdelete(HSQUIRRELVM v) {
  SQTable* t = _table(arg(v, 1));
  SQObjectPtr out;
  // Get must come before Remove, as it saves the value to be returned. If the key is missing, out
  // stays null and the script gets null.
  if (t->Get(arg(v, 2), out)) t->Remove(arg(v, 2));
  return ret(v, out);
}
SQInteger tab_clear(HSQUIRRELVM v) {
  _table(arg(v, 1))->Clear();
  return 0;
}
// The delegate is passed by way of the stack top; null removes the current one. The table itself
// is returned, so the call can be chained or used in an assignment.
SQInteger tab_setdelegate(HSQUIRRELVM v) {
  sq_push(v, 2);
  if (SQ_FAILED(sq_setdelegate(v, 1))) return SQ_ERROR;
  return ret(v, arg(v, 1));
}
SQInteger tab_getdelegate(HSQUIRRELVM v) {
  sq_getdelegate(v, 1);
  return 1;
}

// ---- functions
// f.call(this, args...); the protected form keeps the error handler out of the call's failure
SQInteger fn_call_common(HSQUIRRELVM v, bool raiseerror) {
  SQInteger n = nargs(v);
  if (n < 2) return sq_throwerror(v, "call: this expected");
  std::vector<SQObject> args;
  for (SQInteger i = 3; i <= n; ++i) args.push_back(arg(v, i));
  // args holds plain SQObjects without references; hold keeps the arguments alive until the call
  // is over.
  std::vector<SQObjectPtr> hold(args.begin(), args.end());
  SQObjectPtr out, fn = arg(v, 1), self = arg(v, 2);
  if (!v->CallWith(fn, self, args.data(), (SQInteger)args.size(), out, raiseerror)) return SQ_ERROR;
  return ret(v, out);
}
SQInteger fn_call(HSQUIRRELVM v) { return fn_call_common(v, true); }
SQInteger fn_pcall(HSQUIRRELVM v) { return fn_call_common(v, false); }
// f.acall([this, args...])
SQInteger fn_acall_common(HSQUIRRELVM v, bool raiseerror) {
  if (arg(v, 2)._type != OT_ARRAY || _array(arg(v, 2))->Size() < 1) return sq_throwerror(v, "acall: array with this expected");
  // The copy keeps "this" and the arguments alive even if the called function changes the array it
  // was called with. Element 0 is "this", so acall([env, 1, 2]) passes two arguments.
  std::vector<SQObjectPtr> a = _array(arg(v, 2))->_values;
  std::vector<SQObject> args(a.begin() + 1, a.end());
  SQObjectPtr out, fn = arg(v, 1);
  if (!v->CallWith(fn, a[0], args.data(), (SQInteger)args.size(), out, raiseerror)) return SQ_ERROR;
  return ret(v, out);
}
SQInteger fn_acall(HSQUIRRELVM v) { return fn_acall_common(v, true); }
SQInteger fn_pacall(HSQUIRRELVM v) { return fn_acall_common(v, false); }
// Makes a new function with the same code and a fixed "this"; the original stays unbound. The
// environment is kept as a weak reference, so the bound function doesn't keep it alive, and
// storing the function in its own environment makes no reference cycle.
SQInteger fn_bindenv(HSQUIRRELVM v) {
  SQObjectPtr& f = arg(v, 1);
  sq_weakref(v, 2);
  SQObjectPtr env = v->Top();
  v->Pop();
  if (f._type == OT_CLOSURE) {
    SQClosure* src = _closure(f);
    SQClosure* c = new SQClosure(v->_ss, src->Proto());
    // res takes ownership right after the allocation, before the fields are copied. The native
    // branch below does the same.
    SQObjectPtr res(c);
    c->_outers = src->_outers;
    c->_defaultparams = src->_defaultparams;
    c->_base = src->_base;
    c->_env = env;
    return ret(v, res);
  }
  SQNativeClosure* src = _nativeclosure(f);
  SQNativeClosure* c = new SQNativeClosure(v->_ss, src->_function);
  SQObjectPtr res(c);
  c->_outervalues = src->_outervalues;
  c->_name = src->_name;
  // The parameter checks must be carried over, or the bound function would accept arguments that
  // the original refuses.
  c->_nparamscheck = src->_nparamscheck;
  c->_typecheck = src->_typecheck;
  c->_env = env;
  return ret(v, res);
}
// Returns a pointer that nobody owns yet; the callers wrap it in an SQObjectPtr at once.
SQArray* array_of(SQVM* v, const std::vector<SQObjectPtr>& values) {
  SQArray* a = SQArray::Create(v->_ss, 0);
  a->_values = values;
  return a;
}
// Describes a function as a table. "native" tells which other keys to expect: script functions
// give src, parameters, defparams and varargs, native ones give paramscheck and typecheck.
SQInteger fn_getinfos(HSQUIRRELVM v) {
  SQTable* t = SQTable::Create(v->_ss);
  SQObjectPtr res(t);
  auto slot = [&](const char* key, const SQObjectPtr& val) { t->NewSlot(SQObjectPtr(v->NewString(key)), val); };
  SQObjectPtr& f = arg(v, 1);
  if (f._type == OT_CLOSURE) {
    SQClosure* c = _closure(f);
    SQFunctionProto* p = c->Proto();
    // the compiler declares "this", the parameters and vargv first
    std::vector<SQObjectPtr> params;
    SQInteger n = p->_nparams + (p->_varparams ? 1 : 0);
    // The parameter names are the first n local variables; the second bound guards against a
    // prototype that lists fewer locals than parameters.
    for (SQInteger i = 0; i < n && i < (SQInteger)p->_localvars.size(); ++i) params.push_back(p->_localvars[(size_t)i].name);
    slot("native", SQObjectPtr(false));
    slot("name", p->_name);
    slot("src", p->_sourcename);
    slot("parameters", SQObjectPtr(array_of(v, params)));
    slot("defparams", SQObjectPtr(array_of(v, c->_defaultparams)));
    slot("varargs", SQObjectPtr((SQInteger)(p->_varparams ? 1 : 0)));
  } else {
    SQNativeClosure* c = _nativeclosure(f);
    std::vector<SQObjectPtr> masks(c->_typecheck.begin(), c->_typecheck.end());
    slot("native", SQObjectPtr(true));
    slot("name", c->_name);
    slot("paramscheck", SQObjectPtr(c->_nparamscheck));
    slot("typecheck", SQObjectPtr(array_of(v, masks)));
  }
  return ret(v, res);
}

// ---- generators, classes, instances, weak references
SQInteger gen_getstatus(HSQUIRRELVM v) {
  // Indexed by _state, so the order must match the numeric values of the generator states.
  static const char* names[] = {"suspended", "running", "dead"};
  return ret_str(v, names[_generator(arg(v, 1))->_state]);
}
// sq_createinstance makes the instance without running the class's constructor.
SQInteger class_instance(HSQUIRRELVM v) { return SQ_SUCCEEDED(sq_createinstance(v, 1)) ? 1 : SQ_ERROR; }
SQInteger class_getbase(HSQUIRRELVM v) {
  SQClass* b = _class(arg(v, 1))->_base;
  return ret(v, b ? SQObjectPtr(b) : SQObjectPtr());
}
// The attributes of the class (member null) or of one of its members.
SQInteger class_getattributes(HSQUIRRELVM v) {
  SQClass* c = _class(arg(v, 1));
  const SQObjectPtr& member = arg(v, 2);
  if (member._type == OT_NULL) return ret(v, c->_attributes);
  if (!c->HasMember(member)) return sq_throwerror(v, "wrong index");
  SQObjectPtr attrs;
  // A member that has no attributes leaves attrs null, so null is the answer; an error is reserved
  // for a name that isn't a member at all.
  _table(c->_memberattrs)->Get(member, attrs);
  return ret(v, attrs);
}
// Replaces them and answers the previous ones.
SQInteger class_setattributes(HSQUIRRELVM v) {
  SQClass* c = _class(arg(v, 1));
  const SQObjectPtr& member = arg(v, 2);
  SQObjectPtr old;
  if (member._type == OT_NULL) {
    old = c->_attributes;
    c->_attributes = arg(v, 3);
    return ret(v, old);
  }
  if (!c->HasMember(member)) return sq_throwerror(v, "wrong index");
  // The old value is read first because NewSlot overwrites it. For a member without attributes the
  // answer is null.
  _table(c->_memberattrs)->Get(member, old);
  _table(c->_memberattrs)->NewSlot(member, arg(v, 3));
  return ret(v, old);
}
SQInteger inst_getclass(HSQUIRRELVM v) { return ret(v, SQObjectPtr(_instance(arg(v, 1))->_class)); }
// Answers the referenced object, or null once it is gone.
SQInteger weak_ref(HSQUIRRELVM v) { return ret(v, SQObjectPtr(_weakref(arg(v, 1))->_obj)); }

// One function to register. nparams counts "this": a positive number is exact, a negative one a
// minimum, so 2 means exactly two and -2 two or more. mask has one group of type letters per
// parameter, starting with "this"; '|' joins alternatives, '.' admits any type, and a null mask
// checks nothing.
struct Reg {
  const char* name;
  SQFUNCTION f;
  SQInteger nparams;
  const char* mask;
};

// Builds a table of native functions from the list, used both for the default delegates and for
// the base library.
SQObjectPtr make_table(SQVM* v, std::initializer_list<Reg> regs) {
  SQTable* t = SQTable::Create(v->_ss);
  SQObjectPtr o(t);
  for (const Reg& r : regs) {
    SQNativeClosure* nc = new SQNativeClosure(v->_ss, r.f);
    SQObjectPtr c(nc);
    nc->_name = SQObjectPtr(v->NewString(r.name));
    // sq_setparamscheck works on the closure at the top of the stack, so it is pushed for that
    // call alone; c keeps it alive after the Pop.
    v->Push(c);
    sq_setparamscheck(v, r.nparams, r.mask);
    v->Pop();
    t->NewSlot(SQObjectPtr(v->NewString(r.name)), c);
  }
  return o;
}

}  // namespace

// Creates the default delegate for each built-in type. The first mask group matters for more than
// error messages: the functions cast slot 1 without a check of their own, as self_arr does, and a
// script can call them with another "this". A mask shorter than nparams leaves the rest unchecked,
// so append (2, "a") takes a value of any type.
void sq_registerdelegates(SQVM* v) {
  SQSharedState* ss = v->_ss;
  ss->_number_default_delegate = make_table(v, {{"tofloat", num_tofloat, 1, "n|b"}, {"tointeger", num_tointeger, 1, "n|b"},
                                                {"tostring", dd_tostring, 1, "."}, {"tochar", num_tochar, 1, "n|b"},
                                                {"weakref", dd_weakref, 1, "."}});
  ss->_string_default_delegate = make_table(v, {{"len", dd_len, 1, "s"}, {"tofloat", str_tofloat, 1, "s"},
                                                {"tointeger", str_tointeger, -1, "si"}, {"tostring", dd_tostring, 1, "."},
                                                {"slice", str_slice, -2, "s n n|o"}, {"find", str_find, -2, "s s n"},
                                                {"tolower", str_tolower, 1, "s"}, {"toupper", str_toupper, 1, "s"},
                                                {"weakref", dd_weakref, 1, "."}});
  ss->_array_default_delegate = make_table(v, {{"len", dd_len, 1, "a"}, {"append", arr_append, 2, "a"},
                                               {"push", arr_append, 2, "a"}, {"extend", arr_extend, 2, "aa"},
                                               {"pop", arr_pop, 1, "a"}, {"top", arr_top, 1, "a"},
                                               {"insert", arr_insert, 3, "an"}, {"remove", arr_remove, 2, "an"},
                                               {"resize", arr_resize, -2, "an"}, {"clear", arr_clear, 1, "a"},
                                               {"slice", arr_slice, -1, "a n n|o"}, {"reverse", arr_reverse, 1, "a"},
                                               {"sort", arr_sort, -1, "a c"}, {"map", arr_map, 2, "ac"},
                                               {"apply", arr_apply, 2, "ac"}, {"reduce", arr_reduce, 2, "ac"},
                                               {"filter", arr_filter, 2, "ac"}, {"find", arr_find, 2, "a."},
                                               {"tostring", dd_tostring, 1, "."}, {"weakref", dd_weakref, 1, "."}});
  ss->_table_default_delegate = make_table(v, {{"len", dd_len, 1, "t"}, {"rawget", obj_rawget, 2, "t"},
                                               {"rawset", obj_rawset, 3, "t"}, {"rawin", obj_rawin, 2, "t"},
                                               {"rawdelete", tab_rawdelete, 2, "t"}, {"clear", tab_clear, 1, "t"},
                                               {"setdelegate", tab_setdelegate, 2, "t t|o"},
                                               {"getdelegate", tab_getdelegate, 1, "t"},
                                               {"tostring", dd_tostring, 1, "."}, {"weakref", dd_weakref, 1, "."}});
  ss->_closure_default_delegate = make_table(v, {{"call", fn_call, -2, "c"}, {"acall", fn_acall, 2, "ca"},
                                                 {"pcall", fn_pcall, -2, "c"}, {"pacall", fn_pacall, 2, "ca"},
                                                 {"bindenv", fn_bindenv, 2, "c t|y|x"},
                                                 {"getinfos", fn_getinfos, 1, "c"},
                                                 {"tostring", dd_tostring, 1, "."}, {"weakref", dd_weakref, 1, "."}});
  ss->_generator_default_delegate = make_table(v, {{"getstatus", gen_getstatus, 1, "g"},
                                                   {"tostring", dd_tostring, 1, "."}, {"weakref", dd_weakref, 1, "."}});
  ss->_class_default_delegate = make_table(v, {{"instance", class_instance, 1, "y"}, {"getbase", class_getbase, 1, "y"},
                                               {"rawget", obj_rawget, 2, "y"}, {"rawset", obj_rawset, 3, "y"},
                                               {"rawin", obj_rawin, 2, "y"}, {"getattributes", class_getattributes, 2, "y"},
                                               {"setattributes", class_setattributes, 3, "y"}, {"tostring", dd_tostring, 1, "."},
                                               {"weakref", dd_weakref, 1, "."}});
  ss->_instance_default_delegate = make_table(v, {{"getclass", inst_getclass, 1, "x"}, {"rawget", obj_rawget, 2, "x"},
                                                  {"rawset", obj_rawset, 3, "x"}, {"rawin", obj_rawin, 2, "x"},
                                                  {"tostring", dd_tostring, 1, "."}, {"weakref", dd_weakref, 1, "."}});
  ss->_weakref_default_delegate = make_table(v, {{"ref", weak_ref, 1, "r"}, {"tostring", dd_tostring, 1, "."},
                                                 {"weakref", dd_weakref, 1, "."}});
}

// Builds the functions in a temporary table and copies them into the root table, so entries
// already there under other names remain. The root table must exist before this runs.
SQRESULT sq_registerbaselib(HSQUIRRELVM v) {
  SQObjectPtr lib = make_table(v, {{"print", base_print, 2, nullptr}, {"error", base_error, 2, nullptr},
                                   {"type", base_type, 2, nullptr}, {"assert", base_assert, 2, nullptr},
                                   {"getroottable", base_getroottable, 1, nullptr},
                                   {"getconsttable", base_getconsttable, 1, nullptr},
                                   {"array", base_array, -2, nullptr},
                                   {"collectgarbage", base_collectgarbage, 1, nullptr},
                                   {"resurrectunreachable", base_resurrectunreachable, 1, nullptr},
                                   {"setroottable", base_setroottable, 2, ". t"},
                                   {"setconsttable", base_setconsttable, 2, ". t"},
                                   {"seterrorhandler", base_seterrorhandler, 2, ". c|o"},
                                   {"setdebughook", base_setdebughook, 2, ". c|o"},
                                   {"enabledebuginfo", base_enabledebuginfo, 2, nullptr},
                                   {"compilestring", base_compilestring, -2, ". s s"},
                                   {"callee", base_callee, 1, nullptr},
                                   {"getstackinfos", base_getstackinfos, 2, ". n"}});
  SQTable* root = _table(v->_roottable);
  SQObjectPtr k, val;
  // Next answers the position of the slot it found, or a negative number at the end; ++pos moves
  // past that slot, and without it the same entry would come up again.
  for (SQInteger pos = 0; (pos = _table(lib)->Next(pos, k, val)) >= 0; ++pos) root->NewSlot(k, val);
  auto constant = [&](const char* name, const SQObjectPtr& val) { root->NewSlot(SQObjectPtr(v->NewString(name)), val); };
  constant("_version_", SQObjectPtr(v->NewString("Squirrel 3.0 (Quenmoor)")));
  constant("_versionnumber_", SQObjectPtr(sq_getversion()));
  // These sizes are in bytes and let a script adapt to the build, for example to how wide its
  // integers are.
  constant("_charsize_", SQObjectPtr((SQInteger)sizeof(SQChar)));
  constant("_intsize_", SQObjectPtr((SQInteger)sizeof(SQInteger)));
  constant("_floatsize_", SQObjectPtr((SQInteger)sizeof(SQFloat)));
  return SQ_OK;
}

// Sets up the shared state in a fixed order: the name strings and tables first, then the root
// table, and last the delegates and the base library, which writes into that root table.
void SQSharedState::Init(SQVM* v) {
  // The position of a name is its metamethod number, so the list must follow the order of the MT_
  // constants. A constant added before MT_LAST needs its name here too, or the last entry would be
  // a null pointer passed to SQString::Create.
  static const char* names[MT_LAST] = {"_add", "_sub", "_mul", "_div", "_unm", "_modulo", "_set", "_get",
                                       "_typeof", "_nexti", "_cmp", "_call", "_cloned", "_newslot", "_delslot",
                                       "_tostring", "_newmember", "_inherited"};
  for (int i = 0; i < MT_LAST; ++i) _metamethods[i] = SQObjectPtr(SQString::Create(this, names[i]));
  _constructoridx = SQObjectPtr(SQString::Create(this, "constructor"));
  _registry = SQObjectPtr(SQTable::Create(this));
  _consts = SQObjectPtr(SQTable::Create(this));
  v->_roottable = SQObjectPtr(SQTable::Create(this));
  sq_registerdelegates(v);
  sq_registerbaselib(v);
}
