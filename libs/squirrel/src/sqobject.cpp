// Objects, the string table and the cycle collector.
#include "sqstate.h"
#include <algorithm>

// Implements the life of interpreter values: reference counts free an object when its last owner
// lets go, and a mark and sweep pass finds the cycles that counting leaves behind. Strings are
// interned in the shared state's hash table, while tables, closures, classes and the like link
// themselves into its collectable list on construction. CollectGarbage marks from the roots,
// finalizes what was not reached and lets the counts free it. New objects start with a count of
// zero, so a caller must put them in an owning reference. FreeAll ends the shared state and has to
// run its steps in order, with strings and their spare blocks last.
SQRefCounted::~SQRefCounted() {
  if (_weakref) {
    _weakref->_obj._type = OT_NULL;
    _weakref->_obj._unVal.pUserPointer = nullptr;
  }
}

// An object has at most one weak reference at a time, created on first request and handed out
// again afterwards. The object does not own it: the count starts at zero and belongs to whoever
// stores the result. The caller supplies the type because the base class does not know it.
SQWeakRef* SQRefCounted::GetWeakRef(SQObjectType type) {
  if (!_weakref) {
    _weakref = new SQWeakRef();
    _weakref->_obj._type = type;
    _weakref->_obj._unVal.pRefCounted = this;
  }
  return _weakref;
}

// A target that is still alive must forget this weak reference, or its next GetWeakRef would
// return freed memory. If the target died first, its destructor already set the type to null, so
// the stale pointer is not followed.
void SQWeakRef::Release() {
  if (ISREFCOUNTED(_obj._type)) _obj._unVal.pRefCounted->_weakref = nullptr;
  delete this;
}

// These constructors are out of line because converting to SQRefCounted* needs the complete type,
// and the header defines these types only after SQObjectPtr.
SQObjectPtr::SQObjectPtr(SQString* s) : SQObjectPtr(OT_STRING, s) {}
SQObjectPtr::SQObjectPtr(SQTable* t) : SQObjectPtr(OT_TABLE, t) {}
SQObjectPtr::SQObjectPtr(SQArray* a) : SQObjectPtr(OT_ARRAY, a) {}
SQObjectPtr::SQObjectPtr(SQClosure* c) : SQObjectPtr(OT_CLOSURE, c) {}
SQObjectPtr::SQObjectPtr(SQNativeClosure* c) : SQObjectPtr(OT_NATIVECLOSURE, c) {}
SQObjectPtr::SQObjectPtr(SQGenerator* g) : SQObjectPtr(OT_GENERATOR, g) {}
SQObjectPtr::SQObjectPtr(SQFunctionProto* f) : SQObjectPtr(OT_FUNCPROTO, f) {}
SQObjectPtr::SQObjectPtr(SQClass* c) : SQObjectPtr(OT_CLASS, c) {}
SQObjectPtr::SQObjectPtr(SQInstance* i) : SQObjectPtr(OT_INSTANCE, i) {}
SQObjectPtr::SQObjectPtr(SQWeakRef* w) : SQObjectPtr(OT_WEAKREF, w) {}
SQObjectPtr::SQObjectPtr(SQOuter* o) : SQObjectPtr(OT_OUTER, o) {}

// Only null, zero numbers and the boolean false count as false; an empty string, table or array is
// true.
bool sq_isfalse(const SQObject& o) {
  switch (o._type) {
    case OT_NULL: return true;
    case OT_INTEGER: case OT_BOOL: return _integer(o) == 0;
    case OT_FLOAT: return _float(o) == 0.0f;
    default: return false;
  }
}

// ---- strings

// Short strings are hashed eight characters at a time. Long strings are hashed from a sample of about 64
// characters, so building a long string piece by piece does not rehash all of it at every step; equal
// hashes still compare in full.
static SQHash hash_string(const char* s, SQInteger len) {
  constexpr uint64_t K = 0x9E3779B97F4A7C15ull;
  uint64_t h = K ^ (uint64_t)len;
  if (len <= 64) {
    SQInteger i = 0;
    for (; i + 8 <= len; i += 8) {
      uint64_t w;
      memcpy(&w, s + i, 8);
      h = (h ^ w) * K;
      h ^= h >> 32;
    }
    // the last 0..7 characters, read as two overlapping halves (the length is already in h)
    const char* p = s + i;
    // For 13 characters the loop takes 0 to 7 and leaves r = 5: lo reads characters 8 to 11 and hi
    // reads 9 to 12. With r = 3 the three bytes are p[0], p[1] and p[2]; with r = 1 the same byte
    // is used three times. No read goes past the end.
    SQInteger r = len - i;
    uint64_t w = 0;
    if (r >= 4) {
      uint32_t lo, hi;
      memcpy(&lo, p, 4);
      memcpy(&hi, p + r - 4, 4);
      w = (uint64_t)hi << 32 | lo;
    } else if (r > 0) {
      w = (uint64_t)(unsigned char)p[0] << 16 | (uint64_t)(unsigned char)p[r >> 1] << 8 | (unsigned char)p[r - 1];
    }
    h = (h ^ w) * K;
  } else {
    // For 1000 characters the step is 15 + 1 = 16, giving 63 samples. The last character is added
    // separately because the stride can miss it, and strings built by appending often differ just
    // there.
    SQInteger step = (len >> 6) + 1;
    for (SQInteger i = 0; i < len; i += step) h = (h ^ (unsigned char)s[i]) * K;
    h = (h ^ (unsigned char)s[len - 1]) * K;
  }
  // Buckets are picked from the low bits of the hash, so the high bits are folded down before the
  // value is narrowed.
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 32;
  return (SQHash)h;
}

// The mask works as a modulo only because the bucket count is a power of two: it starts at 256 and
// intern doubles it. Length is compared before the bytes, so strings with embedded zeros are told
// apart correctly.
static SQString* find_string(SQSharedState* ss, SQHash h, const char* s, SQInteger len) {
  for (SQString* p = ss->_strings[h & (ss->_strings.size() - 1)]; p; p = p->_next)
    if (p->_len == len && memcmp(p->_val, s, (size_t)len) == 0) return p;
  return nullptr;
}

// Short strings come and go in great numbers (pieces of split, keys, numbers turned into text): their
// blocks, all of one size, are kept for reuse instead of going back to malloc each time.
constexpr size_t SHORT_STRING_BLOCK = sizeof(SQString) + 24;
constexpr size_t MAX_SPARE_BLOCKS = 4096;

// The one character declared in _val already leaves room for the terminator, so len is added
// without one more. Lengths 0 to 24 round up to the same block size, which is what lets their
// blocks be interchanged.
static size_t string_block_size(SQInteger len) {
  size_t n = sizeof(SQString) + (size_t)len;
  return n <= SHORT_STRING_BLOCK ? SHORT_STRING_BLOCK : n;
}

// The result is not yet in the string table and has no hash. It must go either to intern or to
// free_string, not to Release, which searches the table for it.
static SQString* allocate_string(SQSharedState* ss, SQInteger len) {
  void* mem;
  if (string_block_size(len) == SHORT_STRING_BLOCK && !ss->_spareblocks.empty()) {
    mem = ss->_spareblocks.back();
    ss->_spareblocks.pop_back();
  } else {
    mem = malloc(string_block_size(len));
  }
  SQString* str = new (mem) SQString();
  str->_ss = ss;
  str->_len = len;
  str->_val[len] = 0;
  return str;
}

static void free_string(SQSharedState* ss, SQString* str) {
  // This is decided before the destructor runs because it reads _len from the string.
  bool spare = string_block_size(str->_len) == SHORT_STRING_BLOCK && ss->_spareblocks.size() < MAX_SPARE_BLOCKS;
  str->~SQString();
  if (spare) ss->_spareblocks.push_back(str);
  else free(str);
}

static SQString* intern(SQSharedState* ss, SQString* str, SQHash h) {
  str->_hash = h;
  size_t bucket = h & (ss->_strings.size() - 1);
  str->_next = ss->_strings[bucket];
  ss->_strings[bucket] = str;
  // The 257th string in 256 buckets doubles the table to 512, keeping the average chain at one
  // string or less.
  if (++ss->_nstrings > (SQInteger)ss->_strings.size()) ss->ResizeStrings(ss->_strings.size() * 2);
  return str;
}

// A negative length means s is zero-terminated and gets measured. The result may be an existing
// string shared with other holders, so its characters must not be changed.
SQString* SQString::Create(SQSharedState* ss, const char* s, SQInteger len) {
  if (len < 0) len = (SQInteger)strlen(s);
  SQHash h = hash_string(s, len);
  if (SQString* p = find_string(ss, h, s, len)) return p;
  SQString* str = allocate_string(ss, len);
  if (len) memcpy(str->_val, s, (size_t)len);
  return intern(ss, str, h);
}

// Joins the pieces straight into a new string's storage, which is dropped again if the text already exists.
SQString* SQString::Concat(SQSharedState* ss, const char* a, SQInteger alen, const char* b, SQInteger blen) {
  SQString* str = allocate_string(ss, alen + blen);
  if (alen) memcpy(str->_val, a, (size_t)alen);
  if (blen) memcpy(str->_val + alen, b, (size_t)blen);
  SQHash h = hash_string(str->_val, str->_len);
  if (SQString* p = find_string(ss, h, str->_val, str->_len)) {
    free_string(ss, str);
    return p;
  }
  return intern(ss, str, h);
}

// The string has to be in the chain its hash selects, since the walk has no end check. Changing
// _hash or the characters of an interned string would break this.
void SQString::Release() {
  SQSharedState* ss = _ss;
  SQString** pp = &ss->_strings[_hash & (ss->_strings.size() - 1)];
  while (*pp != this) pp = &(*pp)->_next;
  *pp = _next;
  --ss->_nstrings;
  free_string(ss, this);
}

// Requires n to be a power of two. Strings are relinked, not copied, so pointers to them stay
// valid; the stored hash spares rehashing the text.
void SQSharedState::ResizeStrings(size_t n) {
  std::vector<SQString*> nb(n, nullptr);
  for (SQString* head : _strings)
    for (SQString* p = head; p;) {
      SQString* next = p->_next;
      size_t b = p->_hash & (n - 1);
      p->_next = nb[b];
      nb[b] = p;
      p = next;
    }
  _strings.swap(nb);
}

// ---- collectable list

SQCollectable::SQCollectable(SQSharedState* ss) : _sharedstate(ss) {
  _gcnext = ss->_gcchain;
  if (_gcnext) _gcnext->_gcprev = this;
  ss->_gcchain = this;
  ++ss->_nobjects;
}

SQCollectable::~SQCollectable() {
  if (_gcprev) _gcprev->_gcnext = _gcnext;
  else _sharedstate->_gcchain = _gcnext;
  if (_gcnext) _gcnext->_gcprev = _gcprev;
  --_sharedstate->_nobjects;
}

// Deleting an object can release its children, so a long chain would recurse deeply. The first 32
// nested releases delete at once and the 33rd is queued. Back at the outermost level the queue is
// drained, and deletions made there may queue more, which the same loop picks up.
void SQCollectable::Release() {
  // Saved first because this object is gone after the delete.
  SQSharedState* ss = _sharedstate;
  if (ss->_releasedepth >= 32) {
    ss->_pendingfree.push_back(this);
    return;
  }
  ++ss->_releasedepth;
  delete this;
  if (ss->_releasedepth == 1) {
    while (!ss->_pendingfree.empty()) {
      SQCollectable* c = ss->_pendingfree.back();
      ss->_pendingfree.pop_back();
      delete c;
    }
  }
  --ss->_releasedepth;
}

// Strings and weak references are passed over: neither keeps a collectable object alive. The mark
// is set when the object is queued, so cycles end and each object enters the list once; using a
// list instead of recursion keeps deep structures off the C++ stack.
void SQGC::MarkObject(const SQObject& o) {
  switch (o._type) {
    case OT_TABLE: case OT_ARRAY: case OT_CLOSURE: case OT_NATIVECLOSURE: case OT_GENERATOR:
    case OT_FUNCPROTO: case OT_CLASS: case OT_INSTANCE: case OT_OUTER: {
      SQCollectable* c = static_cast<SQCollectable*>(o._unVal.pRefCounted);
      if (!c->_marked) {
        c->_marked = true;
        gray.push_back(c);
      }
      break;
    }
    default: break;
  }
}

// ---- tables

SQHash sq_hashobj(const SQObject& key) {
  switch (key._type) {
    case OT_STRING: return _string(key)->_hash;
    case OT_INTEGER: case OT_BOOL: return (SQHash)_integer(key) * 2654435761u;
    case OT_FLOAT: { SQHash h; memcpy(&h, &key._unVal.fFloat, 4); return h * 2654435761u; }
    default: {
      // Allocated addresses share zero low bits through alignment, so these are shifted out before
      // mixing.
      uintptr_t p = (uintptr_t)key._unVal.pUserPointer;
      return (SQHash)((p >> 3) ^ (p >> 19)) * 2654435761u;
    }
  }
}

// Types must match, so 1, 1.0 and true are three different keys. Strings fall to the pointer
// comparison, which is enough because equal strings are one object.
static inline bool same_key(const SQObject& a, const SQObject& b) {
  if (a._type != b._type) return false;
  if (a._type == OT_FLOAT) return _float(a) == _float(b);
  if (a._type == OT_INTEGER || a._type == OT_BOOL) return _integer(a) == _integer(b);
  return a._unVal.pUserPointer == b._unVal.pUserPointer;
}

SQTable::SQTable(SQSharedState* ss, SQInteger cap) : SQCollectable(ss) {
  // Twice the requested capacity, rounded up to a power of two for the masks: 5 keys give 16
  // slots. At least half the slots then stay empty, and the probe loops rely on meeting an empty
  // one to stop.
  SQInteger n = 4;
  while (n < cap * 2) n *= 2;
  _nodes.resize((size_t)n);
}

// The delegate is a raw pointer with a counted reference, so it is given back by hand; the nodes
// release their own values.
SQTable::~SQTable() { SetDelegate(nullptr); }

// Linear probing: the search goes on past removed slots, whose type 0 matches no key, and ends at
// the first empty one. The returned pointer is into the node storage and is invalid after a rehash
// or Clear.
SQObjectPtr* SQTable::Find(const SQObject& key) {
  if (key._type == OT_STRING) return FindString(_string(key));
  size_t mask = _nodes.size() - 1;
  size_t i = sq_hashobj(key) & mask;
  for (;;) {
    Node& n = _nodes[i];
    if (n.key._type == OT_NULL) return nullptr;
    if (same_key(n.key, key)) return &n.val;
    i = (i + 1) & mask;
  }
}

SQObjectPtr* SQTable::FindString(SQString* s) {
  size_t mask = _nodes.size() - 1;
  size_t i = s->_hash & mask;
  for (;;) {
    Node& n = _nodes[i];
    if (n.key._type == OT_STRING) {
      if (_string(n.key) == s) return &n.val;
    } else if (n.key._type == OT_NULL) {
      return nullptr;
    }
    i = (i + 1) & mask;
  }
}

bool SQTable::Set(const SQObject& key, const SQObject& val) {
  SQObjectPtr* p = Find(key);
  if (!p) return false;
  *p = val;
  return true;
}

// The key must not be null, as that type marks an empty slot.
void SQTable::NewSlot(const SQObject& key, const SQObject& val) {
  // Removed slots count as used here because they lengthen probes too. In a table of 4 slots the
  // third key gives 3 * 2 = 6 > 4 and rebuilds it to 16. A key already present is overwritten
  // without growing.
  if ((_used + 1) * 2 > (SQInteger)_nodes.size()) {
    if (SQObjectPtr* p = Find(key)) {
      *p = val;
      return;
    }
    Rehash(_count + 1);
  }
  // one probe: the key's slot when present, else the first removed slot on the way, else the empty end
  size_t mask = _nodes.size() - 1;
  size_t i = sq_hashobj(key) & mask;
  // A removed slot may be taken only after the probe reaches an empty one, since the key could
  // still sit further along. Reusing it leaves _used unchanged, as it was counted already.
  Node* reuse = nullptr;
  for (;;) {
    Node& n = _nodes[i];
    if (n.key._type == OT_NULL) break;
    if (n.key._type == 0) {
      if (!reuse) reuse = &n;
    } else if (same_key(n.key, key)) {
      n.val = val;
      return;
    }
    i = (i + 1) & mask;
  }
  Node& n = reuse ? *reuse : _nodes[i];
  if (!reuse) ++_used;
  n.key = key;
  n.val = val;
  ++_count;
}

// Sizes the table to at least four slots per live key and drops the removed markers, so it can
// also shrink: with 8 used slots but one live key, live is 2 and 16 slots become 8.
void SQTable::Rehash(SQInteger live) {
  SQInteger n = 4;
  while (n < live * 4) n *= 2;
  std::vector<Node> old;
  old.swap(_nodes);
  _nodes.resize((size_t)n);
  _used = _count = 0;
  size_t mask = _nodes.size() - 1;
  for (Node& o : old) {
    if (o.key._type == OT_NULL || o.key._type == 0) continue;
    size_t i = sq_hashobj(o.key) & mask;
    while (_nodes[i].key._type != OT_NULL) i = (i + 1) & mask;
    // Moving hands over the references without touching the counts, so nothing is released halfway
    // through the rebuild.
    _nodes[i].key = std::move(o.key);
    _nodes[i].val = std::move(o.val);
    ++_used;
    ++_count;
  }
}

bool SQTable::Remove(const SQObject& key) {
  SQObjectPtr* p = Find(key);
  if (!p) return false;
  Node* n = reinterpret_cast<Node*>(reinterpret_cast<char*>(p) - offsetof(Node, val));
  // The pair is moved into locals so that it is released only on return, once the slot and count
  // are settled; releasing can run a release hook that looks at this table.
  SQObjectPtr k = std::move(n->key);
  SQObjectPtr v = std::move(n->val);
  n->key._type = (SQObjectType)0;  // removed: keeps probe chains intact
  --_count;
  return true;
}

// Pass 0 to start and the returned index plus one to continue. The order is that of the slots, so
// a rehash during the walk changes it and may skip or repeat keys.
SQInteger SQTable::Next(SQInteger pos, SQObjectPtr& key, SQObjectPtr& val) {
  for (SQInteger i = pos; i < (SQInteger)_nodes.size(); ++i) {
    Node& n = _nodes[(size_t)i];
    if (n.key._type != OT_NULL && n.key._type != 0) {
      key = n.key;
      val = n.val;
      return i;
    }
  }
  return -1;
}

void SQTable::Clear() {
  // The old nodes are released at the end of the function, when the table is already empty and
  // usable, in case a release comes back to it. The delegate is kept.
  std::vector<Node> old;
  old.swap(_nodes);
  _nodes.resize(4);
  _used = _count = 0;
}

// The copy is shallow: values that are objects are shared, and so is the delegate.
SQTable* SQTable::Clone() {
  SQTable* t = new SQTable(_sharedstate, _count);
  for (Node& n : _nodes)
    if (n.key._type != OT_NULL && n.key._type != 0) t->NewSlot(n.key, n.val);
  t->SetDelegate(_delegate);
  return t;
}

void SQTable::SetDelegate(SQTable* d) {
  // The new delegate is counted before the old one is let go, so setting the same one again cannot
  // free it.
  if (d) sq_incref(d);
  SQTable* old = _delegate;
  _delegate = d;
  if (old) sq_decref(old);
}

void SQTable::Mark(SQGC& gc) {
  for (Node& n : _nodes) {
    if (n.key._type == OT_NULL || n.key._type == 0) continue;
    gc.MarkObject(n.key);
    gc.MarkObject(n.val);
  }
  // The temporary raises and lowers the count; the reference owned by this table keeps it from
  // reaching zero.
  if (_delegate) gc.MarkObject(SQObjectPtr(_delegate));
}

void SQTable::Finalize() {
  Clear();
  SetDelegate(nullptr);
}

void SQArray::Mark(SQGC& gc) {
  for (SQObjectPtr& o : _values) gc.MarkObject(o);
}

// ---- functions

SQInteger SQFunctionProto::GetLine(const SQInstruction* ip) const {
  // Without line data the answer is 0. Otherwise the index is clamped, so a pointer before the
  // code gives the first line and one past the end gives the last.
  if (_lines.empty()) return 0;
  ptrdiff_t i = ip - _code.data();
  if (i < 0) i = 0;
  if (i >= (ptrdiff_t)_lines.size()) i = (ptrdiff_t)_lines.size() - 1;
  return _lines[(size_t)i];
}

void SQFunctionProto::Mark(SQGC& gc) {
  for (auto& o : _literals) gc.MarkObject(o);
  for (auto& o : _functions) gc.MarkObject(o);
}

void SQFunctionProto::Finalize() {
  _literals.clear();
  _functions.clear();
}

// While open, the variable lives in a stack slot found by index; once closed, it lives in _value.
// Fetch the reference anew after anything that may close it or move the stack.
SQObjectPtr& SQOuter::Ref() { return _open ? _vm->_stack[(size_t)_idx] : _value; }

// An open variable's value is on the VM stack, which mark_roots covers up to the top.
void SQOuter::Mark(SQGC& gc) { gc.MarkObject(_value); }

void SQClosure::Mark(SQGC& gc) {
  gc.MarkObject(_function);
  for (auto& o : _outers) gc.MarkObject(o);
  for (auto& o : _defaultparams) gc.MarkObject(o);
  gc.MarkObject(_base);
}

void SQNativeClosure::Mark(SQGC& gc) {
  for (auto& o : _outervalues) gc.MarkObject(o);
}

void SQGenerator::Mark(SQGC& gc) {
  gc.MarkObject(_closure);
  for (auto& o : _stack) gc.MarkObject(o);
}

// ---- classes

SQClass::SQClass(SQSharedState* ss, SQClass* base) : SQCollectable(ss) {
  _base = base;
  if (base) {
    sq_incref(base);
    // Inheritance copies the base's tables at creation, so members added to the base later do not
    // appear here. Method closures themselves are shared.
    _members = base->_members->Clone();
    _fields = base->_fields->Clone();
    _typetag = base->_typetag;
    _hook = base->_hook;
    _memberattrs = SQObjectPtr(_table(base->_memberattrs)->Clone());
  } else {
    _members = new SQTable(ss);
    _fields = new SQTable(ss);
    _memberattrs = SQObjectPtr(new SQTable(ss));
  }
  sq_incref(_members);
  sq_incref(_fields);
}

SQClass::~SQClass() { Finalize(); }

bool SQClass::Get(const SQObject& key, SQObjectPtr& val) {
  return _fields->Get(key, val) || _members->Get(key, val);
}

// Functions and statics go to the members, other values to the per-instance fields. Once an
// instance exists the fields are closed to plain values, because instances copied them when
// created.
bool SQClass::NewSlot(const SQObject& key, const SQObject& val, bool bstatic) {
  bool isfunc = val._type == OT_CLOSURE || val._type == OT_NATIVECLOSURE;
  if (_locked && !isfunc && !bstatic) return false;
  // Set only once: if B extends A, a method added to B gets A. A class C extending B shares that
  // closure, which must still refer to A and not to B.
  if (val._type == OT_CLOSURE && _base && _closure(val)->_base._type == OT_NULL)
    _closure(val)->_base = SQObjectPtr(_base);
  if (bstatic || isfunc) {
    // A function stored under an existing field name replaces that field's initial value;
    // instances already made keep their own copy.
    if (_fields->Find(key) && !bstatic) _fields->Set(key, val);
    else _members->NewSlot(key, val);
  } else {
    _fields->NewSlot(key, val);
  }
  return true;
}

void SQClass::Mark(SQGC& gc) {
  if (_base) gc.MarkObject(SQObjectPtr(_base));
  if (_members) gc.MarkObject(SQObjectPtr(_members));
  if (_fields) gc.MarkObject(SQObjectPtr(_fields));
  gc.MarkObject(_attributes);
  gc.MarkObject(_memberattrs);
}

// Runs from the collector and again from the destructor, hence the null checks. Each pointer is
// cleared before its reference is dropped, so code reached by the release does not see a dying
// object.
void SQClass::Finalize() {
  if (_base) { SQClass* b = _base; _base = nullptr; sq_decref(b); }
  if (_members) { SQTable* t = _members; _members = nullptr; sq_decref(t); }
  if (_fields) { SQTable* t = _fields; _fields = nullptr; sq_decref(t); }
  _attributes.Null();
  _memberattrs.Null();
}

SQInstance::SQInstance(SQSharedState* ss, SQClass* c) : SQCollectable(ss), _class{c} {
  sq_incref(c);
  c->_locked = true;
  // Each instance gets its own slots, but an array or table used as an initial value is shared by
  // all instances until a slot is assigned.
  _values = c->_fields->Clone();
  sq_incref(_values);
  _hook = c->_hook;
}

SQInstance::~SQInstance() {
  // The hook has to come before Finalize, while the class and values are still there.
  RunHook();
  Finalize();
}

void SQInstance::RunHook() {
  if (_hook && !_hookdone) {
    // Set before the call, so the hook runs once even if it leads back here, and the destructor
    // does not repeat a call made by the collector.
    _hookdone = true;
    _hook(_userpointer, 0);
  }
}

bool SQInstance::InstanceOf(SQClass* c) const {
  for (SQClass* k = _class; k; k = k->_base)
    if (k == c) return true;
  return false;
}

void SQInstance::Mark(SQGC& gc) {
  if (_class) gc.MarkObject(SQObjectPtr(_class));
  if (_values) gc.MarkObject(SQObjectPtr(_values));
}

void SQInstance::Finalize() {
  if (_values) { SQTable* t = _values; _values = nullptr; sq_decref(t); }
  if (_class) { SQClass* c = _class; _class = nullptr; sq_decref(c); }
}

// ---- shared state and collection

SQSharedState::SQSharedState() { _strings.resize(256, nullptr); }

static void mark_roots(SQSharedState* ss, SQGC& gc) {
  gc.MarkObject(ss->_registry);
  gc.MarkObject(ss->_consts);
  const SQObjectPtr* dds[] = {&ss->_table_default_delegate, &ss->_array_default_delegate,
                              &ss->_string_default_delegate, &ss->_number_default_delegate,
                              &ss->_closure_default_delegate, &ss->_generator_default_delegate,
                              &ss->_class_default_delegate, &ss->_instance_default_delegate,
                              &ss->_weakref_default_delegate};
  for (const SQObjectPtr* d : dds) gc.MarkObject(*d);
  for (auto& r : ss->_refs) gc.MarkObject(r.second.obj);
  for (SQVM* v : ss->_vms) {
    // Slots at or above the top are not roots, so a value left there does not keep its object
    // alive.
    for (SQInteger i = 0; i < v->_top; ++i) gc.MarkObject(v->_stack[(size_t)i]);
    for (auto& ci : v->_callstack) {
      if (ci._closure) gc.MarkObject(SQObjectPtr(ci._closure));
      if (ci._native) gc.MarkObject(SQObjectPtr(ci._native));
      if (ci._generator) gc.MarkObject(SQObjectPtr(ci._generator));
    }
    for (SQOuter* o = v->_openouters; o; o = o->_nextopen) gc.MarkObject(SQObjectPtr(o));
    gc.MarkObject(v->_roottable);
    gc.MarkObject(v->_lasterror);
    gc.MarkObject(v->_errorhandler);
    gc.MarkObject(v->_debughook);
  }
}

// While closing, no roots are marked and so every collectable object is returned. The result holds
// plain pointers without counts; the caller must take references before releasing anything.
std::vector<SQCollectable*> SQSharedState::FindUnreachable() {
  SQGC gc;
  if (!_closing) mark_roots(this, gc);
  while (!gc.gray.empty()) {
    SQCollectable* c = gc.gray.back();
    gc.gray.pop_back();
    c->Mark(gc);
  }
  std::vector<SQCollectable*> dead;
  for (SQCollectable* c = _gcchain; c; c = c->_gcnext) {
    // Marks are cleared during the sweep, so the next collection starts with none set.
    if (c->_marked) c->_marked = false;
    else dead.push_back(c);
  }
  return dead;
}

// Finalizes every object not reached from the roots; dropping their references breaks the cycles, and
// reference counting then frees them.
SQInteger SQSharedState::CollectGarbage() {
  std::vector<SQCollectable*> dead = FindUnreachable();
  // The extra count keeps every listed object allocated while others are finalized. Two arrays
  // holding each other go from 1 to 2 each, back to 1 when finalized, and are freed by the last
  // loop.
  for (SQCollectable* c : dead) sq_incref(c);
  // All hooks run before the first Finalize, so each still finds its instance and the objects
  // around it whole.
  for (SQCollectable* c : dead)
    if (SQInstance* inst = dynamic_cast<SQInstance*>(c)) inst->RunHook();
  for (SQCollectable* c : dead) c->Finalize();
  SQInteger freed = (SQInteger)dead.size();
  for (SQCollectable* c : dead) sq_decref(c);
  return freed;
}

void SQSharedState::FreeAll() {
  _closing = true;
  for (auto& r : _refs) {
    // Takes over the entry's reference without adding a count: the loop gives back n - 1 and this
    // object's destructor the last one, so the target stays allocated throughout the loop.
    SQObjectPtr drop;
    drop._type = r.second.obj._type;
    drop._unVal = r.second.obj._unVal;
    // the sq_addref counts are given back at once
    SQUnsignedInteger n = r.second.count;
    for (SQUnsignedInteger i = 1; i < n; ++i) sq_decref(drop._unVal.pRefCounted);
  }
  _refs.clear();
  _registry.Null();
  _consts.Null();
  _table_default_delegate.Null(); _array_default_delegate.Null(); _string_default_delegate.Null();
  _number_default_delegate.Null(); _closure_default_delegate.Null(); _generator_default_delegate.Null();
  _class_default_delegate.Null(); _instance_default_delegate.Null(); _weakref_default_delegate.Null();
  CollectGarbage();
  // whatever is left is held only by references the host never gave back: finalize all, then free all
  std::vector<SQCollectable*> rest;
  // Copied to a separate list first, because objects unlink themselves from the chain as they are
  // freed.
  for (SQCollectable* c = _gcchain; c; c = c->_gcnext) rest.push_back(c);
  for (SQCollectable* c : rest) sq_incref(c);
  for (SQCollectable* c : rest) c->Finalize();
  for (SQCollectable* c : rest) {
    c->_uiRef = 1;
    sq_decref(c);
  }
  for (auto& m : _metamethods) m.Null();
  _constructoridx.Null();
  // Remaining strings are destroyed whatever their count. Release is bypassed, as the whole table
  // is being emptied and unlinking one by one is not needed.
  for (SQString*& head : _strings)
    while (head) {
      SQString* s = head;
      head = s->_next;
      s->~SQString();
      free(s);
    }
  // These blocks hold no live string, only raw memory. They are freed last because the releases
  // above can still add to the list.
  for (void* block : _spareblocks) free(block);
  _spareblocks.clear();
}
