// Internal object model of the interpreter: values with reference counting, strings, tables, arrays,
// closures, classes, instances, weak references and the list of collectable objects.
#ifndef SQ_OBJECT_H
#define SQ_OBJECT_H

#include "squirrel.h"
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

struct SQSharedState;
struct SQGC;

struct SQRefCounted {
  SQUnsignedInteger _uiRef = 0;
  SQWeakRef* _weakref = nullptr;
  virtual ~SQRefCounted();
  // Called when the count reaches zero: frees the object.
  virtual void Release() = 0;
  SQWeakRef* GetWeakRef(SQObjectType type);
};

inline void sq_incref(SQRefCounted* p) { ++p->_uiRef; }
inline void sq_decref(SQRefCounted* p) {
  if (--p->_uiRef == 0) p->Release();
}

// A value that owns a reference to its object.
struct SQObjectPtr : public SQObject {
  SQObjectPtr() { _type = OT_NULL; _unVal.pUserPointer = nullptr; }
  SQObjectPtr(const SQObjectPtr& o) { _type = o._type; _unVal = o._unVal; if (ISREFCOUNTED(_type)) sq_incref(_unVal.pRefCounted); }
  SQObjectPtr(SQObjectPtr&& o) noexcept { _type = o._type; _unVal = o._unVal; o._type = OT_NULL; o._unVal.pUserPointer = nullptr; }
  explicit SQObjectPtr(const SQObject& o) { _type = o._type; _unVal = o._unVal; if (ISREFCOUNTED(_type)) sq_incref(_unVal.pRefCounted); }
  SQObjectPtr(SQObjectType t, SQRefCounted* p) { _type = t; _unVal.pRefCounted = p; sq_incref(p); }
  SQObjectPtr(SQInteger i) { _type = OT_INTEGER; _unVal.pUserPointer = nullptr; _unVal.nInteger = i; }
  SQObjectPtr(SQFloat f) { _type = OT_FLOAT; _unVal.pUserPointer = nullptr; _unVal.fFloat = f; }
  SQObjectPtr(bool b) { _type = OT_BOOL; _unVal.pUserPointer = nullptr; _unVal.nInteger = b ? 1 : 0; }
  SQObjectPtr(SQUserPointer p) { _type = OT_USERPOINTER; _unVal.pUserPointer = p; }
  SQObjectPtr(SQString* s);
  SQObjectPtr(SQTable* t);
  SQObjectPtr(SQArray* a);
  SQObjectPtr(SQClosure* c);
  SQObjectPtr(SQNativeClosure* c);
  SQObjectPtr(SQGenerator* g);
  SQObjectPtr(SQFunctionProto* f);
  SQObjectPtr(SQClass* c);
  SQObjectPtr(SQInstance* i);
  SQObjectPtr(SQWeakRef* w);
  SQObjectPtr(SQOuter* o);
  ~SQObjectPtr() { if (ISREFCOUNTED(_type)) sq_decref(_unVal.pRefCounted); }
  SQObjectPtr& operator=(const SQObjectPtr& o) {
    SQObjectType tOld = _type; SQObjectValue vOld = _unVal;
    _type = o._type; _unVal = o._unVal;
    if (ISREFCOUNTED(_type)) sq_incref(_unVal.pRefCounted);
    if (ISREFCOUNTED(tOld)) sq_decref(vOld.pRefCounted);
    return *this;
  }
  SQObjectPtr& operator=(SQObjectPtr&& o) noexcept {
    if (this != &o) {
      SQObjectType tOld = _type; SQObjectValue vOld = _unVal;
      _type = o._type; _unVal = o._unVal; o._type = OT_NULL; o._unVal.pUserPointer = nullptr;
      if (ISREFCOUNTED(tOld)) sq_decref(vOld.pRefCounted);
    }
    return *this;
  }
  SQObjectPtr& operator=(const SQObject& o) { SQObjectPtr t(o); return *this = std::move(t); }
  SQObjectPtr& operator=(SQInteger i) { Null(); _type = OT_INTEGER; _unVal.nInteger = i; return *this; }
  SQObjectPtr& operator=(SQFloat f) { Null(); _type = OT_FLOAT; _unVal.fFloat = f; return *this; }
  void Null() {
    SQObjectType tOld = _type; SQObjectValue vOld = _unVal;
    _type = OT_NULL; _unVal.pUserPointer = nullptr;
    if (ISREFCOUNTED(tOld)) sq_decref(vOld.pRefCounted);
  }
};

inline SQObjectType sqtype(const SQObject& o) { return o._type; }
#define _integer(o) ((o)._unVal.nInteger)
#define _float(o) ((o)._unVal.fFloat)
#define _string(o) ((o)._unVal.pString)
#define _table(o) ((o)._unVal.pTable)
#define _array(o) ((o)._unVal.pArray)
#define _closure(o) ((o)._unVal.pClosure)
#define _nativeclosure(o) ((o)._unVal.pNativeClosure)
#define _generator(o) ((o)._unVal.pGenerator)
#define _funcproto(o) ((o)._unVal.pFunctionProto)
#define _class(o) ((o)._unVal.pClass)
#define _instance(o) ((o)._unVal.pInstance)
#define _weakref(o) ((o)._unVal.pWeakRef)
#define _outer(o) ((o)._unVal.pOuter)
#define _userpointer(o) ((o)._unVal.pUserPointer)
#define _refcounted(o) ((o)._unVal.pRefCounted)

inline SQFloat tofloat(const SQObject& o) { return o._type == OT_INTEGER ? (SQFloat)_integer(o) : _float(o); }
inline SQInteger tointeger(const SQObject& o) { return o._type == OT_FLOAT ? (SQInteger)o._unVal.fFloat : o._unVal.nInteger; }
bool sq_isfalse(const SQObject& o);

// Interned string: equal strings are one object, so string keys compare by pointer.
struct SQString : public SQRefCounted {
  SQSharedState* _ss;
  SQString* _next;  // chain in the string table
  SQInteger _len;
  SQHash _hash;
  char _val[1];
  static SQString* Create(SQSharedState* ss, const char* s, SQInteger len = -1);
  static SQString* Concat(SQSharedState* ss, const char* a, SQInteger alen, const char* b, SQInteger blen);
  void Release() override;
};

// Objects that can take part in reference cycles are linked into the shared state's list, so the collector
// can find unreachable cycles and sq_close can free everything.
struct SQCollectable : public SQRefCounted {
  SQSharedState* _sharedstate;
  SQCollectable* _gcprev = nullptr;
  SQCollectable* _gcnext = nullptr;
  bool _marked = false;
  explicit SQCollectable(SQSharedState* ss);
  ~SQCollectable() override;
  virtual void Mark(SQGC& gc) = 0;
  virtual void Finalize() = 0;  // drops every reference the object holds
  void Release() override;
};

struct SQGC {
  std::vector<SQCollectable*> gray;
  void MarkObject(const SQObject& o);
};

SQHash sq_hashobj(const SQObject& key);

struct SQTable : public SQCollectable {
  struct Node {
    SQObjectPtr key;  // OT_NULL: empty; type 0: removed
    SQObjectPtr val;
  };
  std::vector<Node> _nodes;
  SQInteger _count = 0;  // live keys
  SQInteger _used = 0;   // live + removed
  SQTable* _delegate = nullptr;  // owned reference
  explicit SQTable(SQSharedState* ss, SQInteger cap = 0);
  ~SQTable() override;
  static SQTable* Create(SQSharedState* ss, SQInteger cap = 0) { return new SQTable(ss, cap); }
  SQObjectPtr* Find(const SQObject& key);
  SQObjectPtr* FindString(SQString* s);
  bool Get(const SQObject& key, SQObjectPtr& val) {
    SQObjectPtr* p = Find(key);
    if (!p) return false;
    val = *p;
    return true;
  }
  bool Set(const SQObject& key, const SQObject& val);  // existing key only
  void NewSlot(const SQObject& key, const SQObject& val);
  bool Remove(const SQObject& key);
  // Iteration: answers the next slot index at or after pos holding a key, or -1.
  SQInteger Next(SQInteger pos, SQObjectPtr& key, SQObjectPtr& val);
  void Clear();
  SQTable* Clone();
  void SetDelegate(SQTable* d);
  SQInteger CountUsed() const { return _count; }
  void Mark(SQGC& gc) override;
  void Finalize() override;

 private:
  void Rehash(SQInteger newcap);
};

struct SQArray : public SQCollectable {
  std::vector<SQObjectPtr> _values;
  SQArray(SQSharedState* ss, SQInteger n) : SQCollectable(ss), _values((size_t)n) {}
  static SQArray* Create(SQSharedState* ss, SQInteger n) { return new SQArray(ss, n); }
  SQInteger Size() const { return (SQInteger)_values.size(); }
  void Mark(SQGC& gc) override;
  void Finalize() override { std::vector<SQObjectPtr> tmp; tmp.swap(_values); }
};

struct SQInstruction {
  uint16_t op;
  uint16_t a;
  int32_t b;
  int32_t c;
};

struct SQLocalVarInfo {
  SQObjectPtr name;
  SQInteger reg;
  SQInteger startpc;  // first instruction where the local is live
  SQInteger endpc;    // first instruction where it is no longer live
};

struct SQOuterVarInfo {
  SQObjectPtr name;
  bool fromLocal;  // true: a register of the enclosing function; false: an outer of the enclosing closure
  SQInteger index;
};

struct SQFunctionProto : public SQCollectable {
  SQObjectPtr _name;        // null when anonymous
  SQObjectPtr _sourcename;
  std::vector<SQInstruction> _code;
  std::vector<SQInteger> _lines;  // one per instruction
  std::vector<SQObjectPtr> _literals;
  std::vector<SQObjectPtr> _functions;  // nested prototypes
  std::vector<SQOuterVarInfo> _outers;
  std::vector<SQLocalVarInfo> _localvars;
  SQInteger _nparams = 1;    // including this
  SQInteger _ndefaults = 0;  // trailing parameters with defaults
  SQInteger _stacksize = 1;
  bool _varparams = false;
  bool _generator = false;
  bool _lineinfo = false;  // compiled with debug info: the debug hook sees its lines
  explicit SQFunctionProto(SQSharedState* ss) : SQCollectable(ss) {}
  SQInteger GetLine(const SQInstruction* ip) const;
  void Mark(SQGC& gc) override;
  void Finalize() override;
};

struct SQOuter : public SQCollectable {
  SQVM* _vm;
  SQInteger _idx;  // stack slot while open
  bool _open = true;
  SQObjectPtr _value;  // the value once closed
  SQOuter* _nextopen = nullptr;
  SQOuter(SQSharedState* ss, SQVM* vm, SQInteger idx) : SQCollectable(ss), _vm(vm), _idx(idx) {}
  SQObjectPtr& Ref();
  void Mark(SQGC& gc) override;
  void Finalize() override { _value.Null(); }
};

struct SQClosure : public SQCollectable {
  SQObjectPtr _function;  // SQFunctionProto
  std::vector<SQObjectPtr> _outers;
  std::vector<SQObjectPtr> _defaultparams;
  SQObjectPtr _base;  // the base class of the class the closure is a method of
  SQObjectPtr _env;   // weak reference set by bindenv: "this" of every call
  SQClosure(SQSharedState* ss, SQFunctionProto* f) : SQCollectable(ss), _function(f) {}
  SQFunctionProto* Proto() const { return _funcproto(_function); }
  void Mark(SQGC& gc) override;
  void Finalize() override { _outers.clear(); _defaultparams.clear(); _base.Null(); }
};

struct SQNativeClosure : public SQCollectable {
  SQFUNCTION _function;
  std::vector<SQObjectPtr> _outervalues;
  SQObjectPtr _name;
  SQInteger _nparamscheck = 0;
  std::vector<SQInteger> _typecheck;
  SQObjectPtr _env;  // weak reference set by bindenv: "this" of every call
  SQNativeClosure(SQSharedState* ss, SQFUNCTION f) : SQCollectable(ss), _function(f) {}
  void Mark(SQGC& gc) override;
  void Finalize() override { _outervalues.clear(); }
};

struct SQGenerator : public SQCollectable {
  enum State { SUSPENDED, RUNNING, DEAD };
  SQObjectPtr _closure;
  std::vector<SQObjectPtr> _stack;  // the frame's registers while suspended
  SQInteger _ip = 0;
  State _state = SUSPENDED;
  struct SavedTrap { SQInteger target, ip; };  // relative to the frame and the code
  std::vector<SavedTrap> _traps;  // try blocks open at the yield
  SQGenerator(SQSharedState* ss, SQClosure* c) : SQCollectable(ss), _closure{c} {}
  void Mark(SQGC& gc) override;
  void Finalize() override { _stack.clear(); _closure.Null(); _state = DEAD; }
};

struct SQClass : public SQCollectable {
  SQClass* _base = nullptr;  // owned reference
  SQTable* _members;         // methods and static members
  SQTable* _fields;          // per-instance members with their initial values
  SQUserPointer _typetag = nullptr;
  SQRELEASEHOOK _hook = nullptr;
  bool _locked = false;  // true once instantiated: fields can no longer be added
  SQObjectPtr _attributes;   // of the class itself
  SQObjectPtr _memberattrs;  // table: member name -> its attributes
  SQClass(SQSharedState* ss, SQClass* base);
  ~SQClass() override;
  bool Get(const SQObject& key, SQObjectPtr& val);
  // Adds or replaces a member; false when that would add a field to a class that has instances.
  bool NewSlot(const SQObject& key, const SQObject& val, bool bstatic);
  bool HasMember(const SQObject& key) { return _fields->Find(key) || _members->Find(key); }
  void Mark(SQGC& gc) override;
  void Finalize() override;
};

struct SQInstance : public SQCollectable {
  SQClass* _class;  // owned reference
  SQTable* _values;
  SQUserPointer _userpointer = nullptr;
  SQRELEASEHOOK _hook = nullptr;
  bool _hookdone = false;
  SQInstance(SQSharedState* ss, SQClass* c);
  ~SQInstance() override;
  void RunHook();
  bool InstanceOf(SQClass* c) const;
  void Mark(SQGC& gc) override;
  void Finalize() override;
};

struct SQWeakRef : public SQRefCounted {
  SQObject _obj;  // no reference held; OT_NULL once the target died
  void Release() override;
};

// A weak reference read from a slot of a container stands for its target (null once the target died).
inline void sq_readslot(SQObjectPtr& dest, const SQObjectPtr& slot) {
  if (slot._type == OT_WEAKREF) dest = _weakref(slot)->_obj;
  else dest = slot;
}

#endif
