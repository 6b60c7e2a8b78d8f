// Compiler: one pass from tokens to register bytecode, with line numbers and the live ranges of locals.
#include "sqlexer.h"
#include "sqopcodes.h"
#include "sqstate.h"
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <unordered_map>

namespace {

// Expression, Prefixed and Statement each take one level through DepthGuard, so source nested very
// deep ends in a compile error instead of exhausting the C++ stack. A pair of parentheses costs
// two levels, one in Expression and one in Prefixed.
constexpr int MAX_NESTING = 200;
// Register numbers travel in the 16-bit operand a of an instruction, so the limit has to stay
// below 65536. AllocReg enforces it.
constexpr SQInteger MAX_REGS = 60000;

// Carries no data: the message and position are stored in the Compiler before it is thrown, and
// Compile turns it into a false return.
struct CompileFailure {};

// An expression whose code may not be emitted yet. Parsing a.b yields a FIELD with an object
// register and a literal key; ToReg would turn that into OP_GETK, StoreTo into OP_SETK and
// CallArgs into OP_PREPCALLK. Waiting lets one parse serve reads, assignments and calls, and lets
// constants become operands without first taking a register.
struct ExpDesc {
  enum Kind { VOID, REG, LOCAL, OUTER, FIELD, VAR, KINT, KFLOAT, KLIT, KNULL, KBOOL };
  Kind kind = VOID;
  SQInteger reg = 0;   // REG, LOCAL: the register; FIELD: the object's register
  SQInteger key = 0;   // FIELD: key register or literal; VAR: literal; OUTER: index; KLIT: literal
  bool keyk = false;   // FIELD: key is a literal
  bool isbase = false; // FIELD on "base": calls pass the current this
  // The value of a KINT, or 0 or 1 for a KBOOL.
  SQInteger ival = 0;
  SQFloat fval = 0;
};

struct LocalVar {
  std::string name;
  // Locals fill the registers from 0 upward without gaps, so this equals the entry's position in
  // FuncState::locals. IsTemp and CloseScope depend on that.
  SQInteger reg;
  size_t info;  // index into the prototype's local infos
};

struct Loop {
  // A switch accepts break but is passed over when continue looks for its target.
  bool isswitch;
  SQInteger regbase;  // first register of the loop's locals
  // Number of try blocks open when the loop began. A jump out of the loop's body pops the traps
  // opened since then.
  SQInteger ntraps;
  // Positions of jumps already emitted whose targets are unknown until EndLoop.
  std::vector<size_t> breaks, continues;
};

// State of one function being compiled. It lives on the C++ stack of FunctionBody or Compile and
// links to the enclosing function through parent, so names can be searched outward while the inner
// body is being parsed.
struct FuncState {
  FuncState* parent = nullptr;
  // Owns the prototype through its reference count, while proto is a plain pointer to the same
  // object. If an error is thrown midway, unwinding releases it here.
  SQObjectPtr protoobj;
  SQFunctionProto* proto = nullptr;
  std::vector<LocalVar> locals;
  std::vector<bool> captured;  // per register: an inner function refers to it
  // First unused register. Below it lie the active locals, then the temporaries in stack order.
  // Between statements it equals the number of active locals.
  SQInteger freereg = 0;
  SQInteger ntraps = 0;
  std::vector<Loop*> loops;
  // Maps a literal's type and contents to its index, so equal constants within a function share
  // one entry.
  std::unordered_map<std::string, SQInteger> litindex;
};

// Recursive descent with one token of lookahead. Statements call the expression ladder, from
// Expression down to Factor, which fills an ExpDesc; the ToReg family then emits code into the
// prototype of _fs. Forward jumps are emitted with offset 0 and patched once their target is
// reached. Parsing functions expect the current token to be already loaded and leave the first
// token after their construct current. Errors unwind everything by exception.
class Compiler {
 public:
  Compiler(SQVM* v, const char* src, SQInteger size, const char* sourcename)
      : _vm(v), _lex(src, size), _sourcename(sourcename) {}

  bool Compile(SQObjectPtr& out);
  std::string _error;
  SQInteger _errline = 0, _errcol = 0;

 private:
  SQVM* _vm;
  SQLexer _lex;
  const char* _sourcename;
  // The innermost function being compiled, which receives emitted code. FunctionBody switches it
  // back to the parent for a while when it compiles default values.
  FuncState* _fs = nullptr;
  int _depth = 0;
  int _prevtok = 0;
  size_t _lastlabel = 0;  // a jump lands here: the instruction before it cannot be merged

  // Counts a level for as long as the guard is in scope, so the early returns in Prefixed and
  // Statement need no decrement of their own.
  struct DepthGuard {
    Compiler& c;
    explicit DepthGuard(Compiler& cc) : c(cc) {
      if (++c._depth > MAX_NESTING) c.Error("nesting too deep");
    }
    ~DepthGuard() { --c._depth; }
  };

  // Records the message at the current token's position, then throws. A message already present is
  // kept. Since it does not return, callers put no break or return after it. Text beyond 511
  // characters is cut off.
  [[noreturn]] void Error(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    if (_error.empty()) {
      char buf[512];
      va_list ap;
      va_start(ap, fmt);
      vsnprintf(buf, sizeof buf, fmt, ap);
      va_end(ap);
      _error = buf;
      _errline = _lex._tokline;
      _errcol = _lex._tokcol;
    }
    throw CompileFailure();
  }

  // Advances one token. The old token goes into _prevtok first, because OptionalSemicolon needs to
  // know whether the statement just ended in a brace. An error inside the lexer is reported with
  // the lexer's own position, not the token's.
  int Lex() {
    _prevtok = _lex._token;
    int t = _lex.Lex();
    if (!_lex._error.empty()) {
      _error = _lex._error;
      _errline = _lex._errline;
      _errcol = _lex._errcol;
      throw CompileFailure();
    }
    return t;
  }
  int Tok() const { return _lex._token; }
  void Expect(int tok) {
    if (Tok() != tok) {
      // Both names appear in one message, so each call to TokenName gets its own buffer.
      char b1[8], b2[8];
      if (tok == TK_IDENTIFIER) Error("expected 'IDENTIFIER'");
      Error("expected '%s' near '%s'", SQLexer::TokenName(tok, b1), SQLexer::TokenName(Tok(), b2));
    }
    Lex();
  }
  std::string ExpectIdentifier() {
    if (Tok() != TK_IDENTIFIER) Error("expected 'IDENTIFIER'");
    // Copied before advancing, since the next token may replace the lexer's string value.
    std::string s = _lex._svalue;
    Lex();
    return s;
  }
  // A statement may also end at a line break, before a closing brace, at the end of the source, or
  // right after a closing brace. So "x = 1 y = 2" on one line is an error, while a table literal
  // ending in a brace needs no semicolon.
  void OptionalSemicolon() {
    if (Tok() == ';') { Lex(); return; }
    if (Tok() != '}' && Tok() != TK_EOF && !_lex._nlbefore && _prevtok != '}') Error("end of statement expected (; or lf)");
  }

  // ---- emission
  size_t Emit(SQOpcode op, SQInteger a = 0, SQInteger b = 0, SQInteger c = 0) {
    // _code and _lines run in parallel, one line per instruction; code that removes or moves
    // instructions must treat both alike. The line recorded is that of the lookahead token.
    // Operand a is cut to 16 bits, while b and c keep 32.
    SQInstruction i;
    i.op = (uint16_t)op;
    i.a = (uint16_t)a;
    i.b = (int32_t)b;
    i.c = (int32_t)c;
    _fs->proto->_code.push_back(i);
    _fs->proto->_lines.push_back(_lex._tokline);
    return _fs->proto->_code.size() - 1;
  }
  size_t Here() const { return _fs->proto->_code.size(); }
  // Offsets count from the instruction after the jump. A jump at 10 to target 15 gets 15 - 11 = 4;
  // one at 20 back to 12 gets 12 - 21 = -9. Being relative, they stay right when a whole block is
  // moved, which ForStatement uses.
  void PatchTo(size_t at, size_t target) {
    SQInstruction& i = _fs->proto->_code[at];
    i.b = (int32_t)target - (int32_t)(at + 1);
  }
  // Besides setting the offset this marks the current position as a label, which keeps JumpIfFalse
  // and DiscardResult from merging instructions across it. Use it for forward jumps that land
  // here.
  void Patch(size_t at) {
    PatchTo(at, Here());
    _lastlabel = Here();
  }

  // Jumps (offset patched later) when e is false. A comparison just computed into e's temporary becomes
  // one compare-and-branch instruction.
  size_t JumpIfFalse(ExpDesc& e) {
    std::vector<SQInstruction>& code = _fs->proto->_code;
    // The result must be a temporary, because a local would still need the comparison's value
    // afterwards, and the comparison must not lie before a label.
    if (e.kind == ExpDesc::REG && IsTemp(e.reg) && !code.empty() && Here() > _lastlabel) {
      SQInstruction& last = code.back();
      if (last.op >= OP_EQ && last.op <= OP_GE && last.a == e.reg) {
        SQInstruction cmp = last;
        // Relies on the opcodes from OP_EQ to OP_GE being contiguous and the negated jumps from
        // OP_JNEQ following in the same order. The left operand moves to a, which frees b for the
        // jump offset.
        last.op = (uint16_t)(OP_JNEQ + (cmp.op - OP_EQ));
        last.a = (uint16_t)cmp.b;
        last.b = 0;
        last.c = cmp.c;
        FreeExp(e);
        // an ordering test against an integer loaded just before takes the integer as its operand
        size_t n = code.size();
        // The load and the branch must both come at or after the last label, hence one position
        // less than in the test above. A jump landing between them would otherwise skip the load
        // that is being folded away.
        if (cmp.op >= OP_LT && n >= 2 && Here() - 1 > _lastlabel) {
          SQInstruction& load = code[n - 2];
          // The loaded register has to be a temporary used only as the right operand, since it
          // will no longer be written. With i in register 1, "i < 10" gives OP_LOADINT 2,10 and
          // OP_LT 2,1,2; the first step makes a branch on registers 1 and 2, and this one leaves a
          // single branch with a = 1 and c = 10.
          if (load.op == OP_LOADINT && load.a == cmp.c && IsTemp(load.a) && load.a != cmp.b) {
            SQInstruction j = code[n - 1];
            int32_t imm = load.b;
            load.op = (uint16_t)(OP_JNLTI + (cmp.op - OP_LT));
            load.a = j.a;
            load.b = 0;
            load.c = imm;
            code.pop_back();
            _fs->proto->_lines.pop_back();
          }
        }
        return Here() - 1;
      }
    }
    SQInteger r = ToAnyReg(e);
    size_t j = Emit(OP_JZ, r, 0);
    FreeExp(e);
    return j;
  }

  // An expression evaluated for its effect: a postfix ++/-- on a local needs no copy of the old value. A
  // read of a slot or a name still happens, since it raises when the key is missing. The temporaries go back
  // down to level, where they started.
  void DiscardResult(ExpDesc& e, SQInteger level) {
    if (e.kind == ExpDesc::FIELD || e.kind == ExpDesc::VAR) ToAnyReg(e);
    std::vector<SQInstruction>& code = _fs->proto->_code;
    size_t n = code.size();
    // Both instructions must follow the last label, or a jump could land between the copy and the
    // increment. For "i++" with i in register 1 the code is OP_MOVE 2,1 and OP_ADDI 1,1,1;
    // dropping the move leaves just the increment. The pattern matches what IncDec emits for a
    // local.
    if (e.kind == ExpDesc::REG && IsTemp(e.reg) && n >= 2 && _lastlabel + 2 <= n) {
      const SQInstruction& mv = code[n - 2];
      const SQInstruction& inc = code[n - 1];
      if (mv.op == OP_MOVE && mv.a == e.reg && inc.op == OP_ADDI && inc.a == mv.b && inc.b == mv.b) {
        code.erase(code.end() - 2);
        _fs->proto->_lines.erase(_fs->proto->_lines.end() - 2);
      }
    }
    FreeExp(e);
    _fs->freereg = level;
  }

  // Hands out registers in stack order. The frame size recorded in the prototype is kept one above
  // the highest count reached, so three registers in use give a size of at least 4. captured grows
  // along, so it can be indexed by register without a check.
  SQInteger AllocReg() {
    SQInteger r = _fs->freereg++;
    if (_fs->freereg > MAX_REGS) Error("too many locals or temporaries");
    if (_fs->freereg + 1 > _fs->proto->_stacksize) _fs->proto->_stacksize = _fs->freereg + 1;
    if ((SQInteger)_fs->captured.size() < _fs->freereg) _fs->captured.resize((size_t)_fs->freereg, false);
    return r;
  }
  SQInteger NActive() const { return (SQInteger)_fs->locals.size(); }
  // Holds because local number n lives in register n. An initializer's value counts as a temporary
  // until DeclareLocal makes its register a local.
  bool IsTemp(SQInteger r) const { return r >= NActive(); }
  // Releases just the topmost temporary; for a local or a buried register it does nothing.
  // Temporaries therefore have to be freed in the reverse order of allocation, or they stay taken
  // until freereg is reset.
  void FreeReg(SQInteger r) {
    if (IsTemp(r) && r == _fs->freereg - 1) --_fs->freereg;
  }
  void FreeExp(const ExpDesc& e) {
    if (e.kind == ExpDesc::REG) FreeReg(e.reg);
    else if (e.kind == ExpDesc::FIELD) {
      // The key was allocated above the object, so it must go first; the other way round the
      // object's register would not be on top and would stay taken.
      if (!e.keyk) FreeReg(e.key);
      FreeReg(e.reg);
    }
  }

  // Returns the index of o in the current function's literals, adding it if new. The lookup key is
  // the low byte of the type followed by the string's bytes or the raw value, so a string and a
  // number with equal bytes stay apart and strings with embedded zeros work.
  SQInteger Literal(const SQObjectPtr& o) {
    std::string k;
    k += (char)(o._type & 0xff);
    if (o._type == OT_STRING) k.append(_string(o)->_val, (size_t)_string(o)->_len);
    else k.append((const char*)&o._unVal, sizeof(o._unVal));
    auto it = _fs->litindex.find(k);
    if (it != _fs->litindex.end()) return it->second;
    SQInteger idx = (SQInteger)_fs->proto->_literals.size();
    _fs->proto->_literals.push_back(o);
    _fs->litindex.emplace(k, idx);
    return idx;
  }
  SQInteger StringLiteral(const std::string& s) {
    return Literal(SQObjectPtr(_vm->NewString(s.data(), (SQInteger)s.size())));
  }

  // Puts the value of e into register r.
  void ToReg(ExpDesc& e, SQInteger r) {
    switch (e.kind) {
      case ExpDesc::VOID: Error("expression expected");
      case ExpDesc::REG: case ExpDesc::LOCAL:
        if (e.reg != r) Emit(OP_MOVE, r, e.reg);
        break;
      case ExpDesc::OUTER: Emit(OP_GETOUTER, r, e.key); break;
      case ExpDesc::FIELD:
        if (e.keyk) Emit(OP_GETK, r, e.reg, e.key);
        else Emit(OP_GET, r, e.reg, e.key);
        break;
      case ExpDesc::VAR: Emit(OP_GETVAR, r, e.key); break;
      case ExpDesc::KINT:
        Emit(OP_LOADINT, r, e.ival);
        break;
      case ExpDesc::KFLOAT: {
        int32_t bits;
        // The float's bit pattern travels unchanged in the integer operand. A numeric conversion
        // would lose the fraction.
        memcpy(&bits, &e.fval, 4);
        Emit(OP_LOADFLOAT, r, bits);
        break;
      }
      case ExpDesc::KLIT: Emit(OP_LOADK, r, e.key); break;
      case ExpDesc::KNULL: Emit(OP_LOADNULLS, r, 1); break;
      case ExpDesc::KBOOL: Emit(OP_LOADBOOL, r, e.ival); break;
    }
  }
  // Value in some register (a local's own register when it is one).
  SQInteger ToAnyReg(ExpDesc& e) {
    // No copy is made for a local, so the caller may read the returned register but must not use
    // it as scratch space.
    if (e.kind == ExpDesc::LOCAL || e.kind == ExpDesc::REG) return e.reg;
    // Freeing first lets the result reuse the operand's register: a field whose object is in
    // temporary 3 is read with 3 as both source and destination.
    FreeExp(e);
    SQInteger r = AllocReg();
    ToReg(e, r);
    e.kind = ExpDesc::REG;
    e.reg = r;
    return r;
  }
  // Value in a new register at the top.
  SQInteger ToNextReg(ExpDesc& e) {
    if (e.kind == ExpDesc::REG && e.reg == _fs->freereg - 1 && IsTemp(e.reg)) return e.reg;
    FreeExp(e);
    SQInteger r = AllocReg();
    ToReg(e, r);
    e.kind = ExpDesc::REG;
    e.reg = r;
    return r;
  }
  ExpDesc RegExp(SQInteger r) {
    ExpDesc e;
    e.kind = ExpDesc::REG;
    e.reg = r;
    return e;
  }

  // ---- scopes
  void DeclareLocal(const std::string& name, SQInteger reg) {
    SQLocalVarInfo info;
    info.name = SQObjectPtr(_vm->NewString(name.data(), (SQInteger)name.size()));
    info.reg = reg;
    // The live range starts after the initializer's code. The end stays -1 until CloseScope fills
    // it in.
    info.startpc = (SQInteger)Here();
    info.endpc = -1;
    _fs->proto->_localvars.push_back(info);
    _fs->locals.push_back({name, reg, _fs->proto->_localvars.size() - 1});
    if ((SQInteger)_fs->captured.size() <= reg) _fs->captured.resize((size_t)reg + 1, false);
    // The register may have belonged to an earlier, captured local, and a stale mark would cause a
    // needless OP_CLOSE.
    _fs->captured[(size_t)reg] = false;
  }
  SQInteger NewLocal(const std::string& name) {
    SQInteger r = AllocReg();
    DeclareLocal(name, r);
    return r;
  }
  // Ends the scope of the locals above level; closes captured ones.
  void CloseScope(SQInteger level) {
    bool anycaptured = false;
    while ((SQInteger)_fs->locals.size() > level) {
      LocalVar& lv = _fs->locals.back();
      _fs->proto->_localvars[lv.info].endpc = (SQInteger)Here();
      if (_fs->captured[(size_t)lv.reg]) anycaptured = true;
      _fs->locals.pop_back();
    }
    if (anycaptured) Emit(OP_CLOSE, level);
    _fs->freereg = level;
  }

  // Searches from the newest local backward, so an inner declaration hides an outer one of the
  // same name. Returns -1 if there is none.
  SQInteger FindLocal(FuncState* fs, const std::string& name) {
    for (size_t i = fs->locals.size(); i-- > 0;)
      if (fs->locals[i].name == name) return fs->locals[i].reg;
    return -1;
  }
  SQInteger FindOuter(FuncState* fs, const std::string& name) {
    SQFunctionProto* p = fs->proto;
    for (size_t i = 0; i < p->_outers.size(); ++i)
      if (std::string(_string(p->_outers[i].name)->_val) == name) return (SQInteger)i;
    // The outermost function has no parent, which ends the search; -1 then tells the caller to try
    // constants and slots.
    if (!fs->parent) return -1;
    SQOuterVarInfo ov;
    SQInteger r = FindLocal(fs->parent, name);
    if (r >= 0) {
      // Tells the owner's CloseScope to emit OP_CLOSE when this local goes out of scope.
      fs->parent->captured[(size_t)r] = true;
      ov.fromLocal = true;
      ov.index = r;
    } else {
      // The recursion adds an entry to the functions in between as well. If main has x in register
      // 2 and g inside f uses it, f records x as a local of its parent at index 2, and g records
      // it as entry n of f's outers, not as a local.
      SQInteger o = FindOuter(fs->parent, name);
      if (o < 0) return -1;
      ov.fromLocal = false;
      ov.index = o;
    }
    ov.name = SQObjectPtr(_vm->NewString(name.data(), (SQInteger)name.size()));
    p->_outers.push_back(ov);
    return (SQInteger)p->_outers.size() - 1;
  }
  // Constants live in the shared state, not in the Compiler, so they outlast a single compilation.
  // They are resolved while parsing, which means a use must come after the declaration.
  bool FindConst(const std::string& name, SQObjectPtr& val) {
    SQTable* consts = _table(_vm->_ss->_consts);
    return consts->Get(SQObjectPtr(_vm->NewString(name.data(), (SQInteger)name.size())), val);
  }
  // Numbers, booleans and null become constants inside the ExpDesc. Other values, such as strings,
  // are entered in the literals of the function that uses them.
  void ConstExp(const SQObjectPtr& v, ExpDesc& e) {
    switch (v._type) {
      case OT_INTEGER: e.kind = ExpDesc::KINT; e.ival = _integer(v); break;
      case OT_FLOAT: e.kind = ExpDesc::KFLOAT; e.fval = _float(v); break;
      case OT_BOOL: e.kind = ExpDesc::KBOOL; e.ival = _integer(v); break;
      case OT_NULL: e.kind = ExpDesc::KNULL; break;
      default: e.kind = ExpDesc::KLIT; e.key = Literal(v); break;
    }
  }

  // ---- functions
  void OpenFunction(FuncState& fs, const std::string& name, bool anonymous) {
    fs.parent = _fs;
    fs.proto = new SQFunctionProto(_vm->_ss);
    fs.protoobj = SQObjectPtr(fs.proto);
    if (!anonymous) fs.proto->_name = SQObjectPtr(_vm->NewString(name.data(), (SQInteger)name.size()));
    fs.proto->_sourcename = SQObjectPtr(_vm->NewString(_sourcename));
    _fs = &fs;
    // The current object thus gets register 0. Other code relies on this number: CallArgs copies
    // from 0, and CheckAssignable recognizes "this" by it.
    NewLocal("this");
  }
  void CloseFunction() {
    // Emitted even after an explicit return, so a path that runs off the end of the body returns
    // without a value.
    Emit(OP_RETURN, 0, 0);
    CloseScope(0);
    _fs = _fs->parent;
  }
  // funcname? '(' params ')' body: leaves the closure in a register of the current function. The body of a
  // lambda is one expression, whose value the function returns.
  ExpDesc FunctionBody(const std::string& name, bool anonymous, bool lambda = false) {
    // The body is compiled into its own prototype, then OP_CLOSURE is emitted in the enclosing
    // function. Default values belong to the enclosing function, because they are evaluated when
    // the closure is created.
    FuncState* parentfs = _fs;
    SQInteger defbase = parentfs->freereg;
    FuncState fs;
    OpenFunction(fs, name, anonymous);
    Expect('(');
    SQInteger ndefaults = 0;
    while (Tok() != ')') {
      if (Tok() == TK_VARPARAMS) {
        Lex();
        fs.proto->_varparams = true;
        if (Tok() != ')') Error("expected ')'");
        break;
      }
      std::string pname = ExpectIdentifier();
      NewLocal(pname);
      ++fs.proto->_nparams;
      if (Tok() == '=') {
        Lex();
        // The default is compiled with the parent as current function, so it sees the parent's
        // variables, not the earlier parameters. ToNextReg puts the defaults in consecutive
        // registers from defbase upward.
        _fs = parentfs;
        ExpDesc d;
        Expression(d);
        ToNextReg(d);
        _fs = &fs;
        ++ndefaults;
      } else if (ndefaults > 0) {
        // Once one parameter has a default, the later ones need one too, so a count is enough to
        // tell which parameters have them.
        Error("expected '='");
      }
      if (Tok() == ',') Lex();
      else if (Tok() != ')') Error("expected ')' or ','");
    }
    Lex();
    fs.proto->_ndefaults = ndefaults;
    if (fs.proto->_varparams) NewLocal("vargv");
    if (lambda) {
      ExpDesc body;
      Expression(body);
      Emit(OP_RETURN, ToAnyReg(body), 1);
    } else {
      // Statement would accept a body without braces, so the brace is checked here.
      if (Tok() != '{') Error("expected '{'");
      Statement();
    }
    CloseFunction();
    SQInteger idx = (SQInteger)_fs->proto->_functions.size();
    _fs->proto->_functions.push_back(fs.protoobj);
    SQInteger target;
    if (ndefaults > 0) {
      // The closure replaces the first default. With defaults in registers 5 and 6, OP_CLOSURE
      // gets target 5 and count 2, and afterwards freereg is 6.
      target = defbase;
      _fs->freereg = defbase + 1;
    } else {
      target = AllocReg();
    }
    Emit(OP_CLOSURE, target, idx, ndefaults);
    return RegExp(target);
  }

  // ---- expressions
  // exp := exp ',' exp
  // Only where a comma cannot separate list items; everywhere else Expression stops at the comma.
  void CommaExpression(ExpDesc& e) {
    SQInteger level = _fs->freereg;
    Expression(e);
    while (Tok() == ',') {
      Lex();
      DiscardResult(e, level);
      // A fresh descriptor is needed because the parsing functions set just the fields their kind
      // uses.
      e = ExpDesc();
      Expression(e);
    }
  }
  void Expression(ExpDesc& e) {
    DepthGuard g(*this);
    LogicalOr(e);
    switch (Tok()) {
      case '?': {
        Lex();
        // Both branches must leave their value in the same register t, since the code after them
        // cannot know which one ran. JumpIfFalse has already released the condition, so t can take
        // its place. "c ? 1 : 2" becomes a conditional jump, a load of 1 into t, a jump to the
        // end, and a load of 2 into t.
        size_t jf = JumpIfFalse(e);
        SQInteger t = AllocReg();
        ExpDesc a;
        Expression(a);
        ToReg(a, t);
        FreeExp(a);
        size_t jend = Emit(OP_JMP, 0, 0);
        Expect(':');
        Patch(jf);
        ExpDesc b;
        Expression(b);
        ToReg(b, t);
        FreeExp(b);
        Patch(jend);
        _fs->freereg = t + 1;
        e = RegExp(t);
        break;
      }
      // The target was parsed as an ordinary expression, so Assign has to reject things like "a +
      // b = c". Because the right side is parsed by Expression again, "a = b = 1" groups from the
      // right.
      case '=': case TK_NEWSLOT: case TK_PLUSEQ: case TK_MINUSEQ: case TK_MULEQ: case TK_DIVEQ:
      case TK_MODEQ: {
        int op = Tok();
        Lex();
        Assign(e, op);
        break;
      }
      default: break;
    }
  }

  static SQOpcode ArithOf(int tok) {
    switch (tok) {
      case TK_PLUSEQ: case '+': return OP_ADD;
      case TK_MINUSEQ: case '-': return OP_SUB;
      case TK_MULEQ: case '*': return OP_MUL;
      case TK_DIVEQ: case '/': return OP_DIV;
      default: return OP_MOD;
    }
  }

  // The assignment's value is in register vr: releases the target's temporaries and leaves the value in
  // the lowest of them (or names the local that holds it).
  void Finish(ExpDesc& e, SQInteger low, SQInteger vr) {
    // With the target's object in temporary 3 and the value in 4, low is 3, so the value is moved
    // from 4 to 3 and freereg becomes 4. For a plain name there is no object, the value is already
    // at low, and no move is emitted.
    _fs->freereg = low;
    if (!IsTemp(vr)) {
      e.kind = ExpDesc::LOCAL;
      e.reg = vr;
      return;
    }
    SQInteger t = AllocReg();
    if (t != vr) Emit(OP_MOVE, t, vr);
    e = RegExp(t);
  }
  // Must be called before the right side is compiled: without temporaries in the target it returns
  // the current freereg, which is then where the value will land.
  SQInteger LowestTemp(const ExpDesc& e) {
    SQInteger low = _fs->freereg;
    if (e.kind == ExpDesc::FIELD) {
      if (IsTemp(e.reg) && e.reg < low) low = e.reg;
      if (!e.keyk && IsTemp(e.key) && e.key < low) low = e.key;
    }
    return low;
  }
  void StoreTo(ExpDesc& e, SQInteger vr) {
    switch (e.kind) {
      case ExpDesc::LOCAL: if (e.reg != vr) Emit(OP_MOVE, e.reg, vr); break;
      case ExpDesc::OUTER: Emit(OP_SETOUTER, e.key, vr); break;
      case ExpDesc::VAR: Emit(OP_SETVAR, e.key, vr); break;
      case ExpDesc::FIELD:
        if (e.keyk) Emit(OP_SETK, e.reg, e.key, vr);
        else Emit(OP_SET, e.reg, e.key, vr);
        break;
      default: Error("can't assign expression");
    }
  }
  // Register 0 holds the current object, so a LOCAL with that register is "this".
  void CheckAssignable(const ExpDesc& e) {
    if (e.kind != ExpDesc::LOCAL && e.kind != ExpDesc::OUTER && e.kind != ExpDesc::VAR &&
        e.kind != ExpDesc::FIELD)
      Error("can't assign expression");
    if (e.kind == ExpDesc::LOCAL && e.reg == 0) Error("can't assign to 'this'");
  }
  void Assign(ExpDesc& e, int op) {
    CheckAssignable(e);
    SQInteger low = LowestTemp(e);
    if (op == TK_NEWSLOT) {
      if (e.kind == ExpDesc::LOCAL || e.kind == ExpDesc::OUTER) Error("can't 'create' a local slot");
      // A bare name creates the slot in the current object, register 0.
      SQInteger obj = e.kind == ExpDesc::VAR ? 0 : e.reg;
      SQInteger key;
      if (e.kind == ExpDesc::VAR || e.keyk) {
        // OP_NEWSLOT takes its key from a register, so a literal key has to be loaded. This
        // happens before the value is compiled, which keeps the key below the value's temporaries.
        key = AllocReg();
        Emit(OP_LOADK, key, e.key);
      } else {
        key = e.key;
      }
      ExpDesc v;
      Expression(v);
      SQInteger vr = ToAnyReg(v);
      Emit(OP_NEWSLOT, obj, key, vr);
      Finish(e, low, vr);
      return;
    }
    ExpDesc v;
    Expression(v);
    if (op == '=') {
      if (e.kind == ExpDesc::LOCAL) {
        // Constants and reads go straight into the local's register: "x = 5" is one OP_LOADINT.
        // The descriptor stays the local, so it can serve as the value of the whole assignment.
        ToReg(v, e.reg);
        FreeExp(v);
        return;
      }
      SQInteger vr = ToAnyReg(v);
      StoreTo(e, vr);
      Finish(e, low, vr);
      return;
    }
    SQOpcode aop = ArithOf(op);
    SQInteger vr = ToAnyReg(v);
    if (e.kind == ExpDesc::LOCAL) {
      Emit(aop, e.reg, e.reg, vr);
      FreeExp(v);
      return;
    }
    // The old value is read after the right side has been evaluated, so in "o.n += f()" a change
    // that f makes to o.n is included. The sum is built in t because the target's object and key
    // registers are still needed for the store.
    SQInteger t = AllocReg();
    ExpDesc cur = e;
    ToReg(cur, t);
    Emit(aop, t, t, vr);
    StoreTo(e, t);
    Finish(e, low, t);
  }
  void LogicalOr(ExpDesc& e) {
    LogicalAnd(e);
    while (Tok() == TK_OR) {
      Lex();
      // The result is one of the operands, not a boolean. It needs a temporary of its own because
      // the right operand is written to the same register; testing a local in place would
      // overwrite that local.
      SQInteger t = ToNextRegTemp(e);
      size_t j = Emit(OP_JNZ, t, 0);
      ExpDesc r;
      LogicalAnd(r);
      ToReg(r, t);
      FreeExp(r);
      _fs->freereg = t + 1;
      Patch(j);
      e = RegExp(t);
    }
  }
  void LogicalAnd(ExpDesc& e) {
    BitOr(e);
    while (Tok() == TK_AND) {
      Lex();
      SQInteger t = ToNextRegTemp(e);
      size_t j = Emit(OP_JZ, t, 0);
      ExpDesc r;
      BitOr(r);
      ToReg(r, t);
      FreeExp(r);
      _fs->freereg = t + 1;
      Patch(j);
      e = RegExp(t);
    }
  }
  SQInteger ToNextRegTemp(ExpDesc& e) {
    if (e.kind == ExpDesc::REG && IsTemp(e.reg) && e.reg == _fs->freereg - 1) return e.reg;
    return ToNextReg(e);
  }

  // Left-associative: e holds the left operand and next parses the right one at the tighter level.
  // The left operand gets a register before the right one is parsed, so the registers are freed in
  // the order right, left, and the result takes the lowest one available.
  void Binary(ExpDesc& e, SQOpcode op, void (Compiler::*next)(ExpDesc&)) {
    SQInteger a = ToAnyReg(e);
    ExpDesc r;
    (this->*next)(r);
    // A small integer goes into the instruction itself. "x + 1" with x in register 1 and 2 free
    // becomes OP_ADDI 2,1,1, with no load of the constant.
    if ((op == OP_ADD || op == OP_SUB) && r.kind == ExpDesc::KINT && r.ival > -1000000 && r.ival < 1000000) {
      FreeReg(a);
      SQInteger t = AllocReg();
      Emit(op == OP_ADD ? OP_ADDI : OP_SUBI, t, a, r.ival);
      e = RegExp(t);
      return;
    }
    SQInteger b = ToAnyReg(r);
    FreeExp(r);
    FreeReg(a);
    SQInteger t = AllocReg();
    Emit(op, t, a, b);
    e = RegExp(t);
  }
  // From here down the levels bind ever tighter: |, ^, &, equality, comparison, shifts, sums,
  // products, prefixes. As in C, "a & b == c" means "a & (b == c)".
  void BitOr(ExpDesc& e) {
    BitXor(e);
    while (Tok() == '|') { Lex(); Binary(e, OP_BOR, &Compiler::BitXor); }
  }
  void BitXor(ExpDesc& e) {
    BitAnd(e);
    while (Tok() == '^') { Lex(); Binary(e, OP_BXOR, &Compiler::BitAnd); }
  }
  void BitAnd(ExpDesc& e) {
    Equality(e);
    while (Tok() == '&') { Lex(); Binary(e, OP_BAND, &Compiler::Equality); }
  }
  void Equality(ExpDesc& e) {
    Compare(e);
    for (;;) {
      switch (Tok()) {
        case TK_EQ: Lex(); Binary(e, OP_EQ, &Compiler::Compare); break;
        case TK_NE: Lex(); Binary(e, OP_NE, &Compiler::Compare); break;
        case TK_3WAYSCMP: Lex(); Binary(e, OP_CMP3, &Compiler::Compare); break;
        default: return;
      }
    }
  }
  void Compare(ExpDesc& e) {
    Shift(e);
    for (;;) {
      switch (Tok()) {
        case '<': Lex(); Binary(e, OP_LT, &Compiler::Shift); break;
        case '>': Lex(); Binary(e, OP_GT, &Compiler::Shift); break;
        case TK_LE: Lex(); Binary(e, OP_LE, &Compiler::Shift); break;
        case TK_GE: Lex(); Binary(e, OP_GE, &Compiler::Shift); break;
        case TK_IN: Lex(); Binary(e, OP_IN, &Compiler::Shift); break;
        case TK_INSTANCEOF: Lex(); Binary(e, OP_INSTANCEOF, &Compiler::Shift); break;
        default: return;
      }
    }
  }
  void Shift(ExpDesc& e) {
    Plus(e);
    for (;;) {
      switch (Tok()) {
        case TK_SHIFTL: Lex(); Binary(e, OP_SHL, &Compiler::Plus); break;
        case TK_SHIFTR: Lex(); Binary(e, OP_SHR, &Compiler::Plus); break;
        case TK_USHIFTR: Lex(); Binary(e, OP_USHR, &Compiler::Plus); break;
        default: return;
      }
    }
  }
  void Plus(ExpDesc& e) {
    Mult(e);
    while (Tok() == '+' || Tok() == '-') {
      SQOpcode op = Tok() == '+' ? OP_ADD : OP_SUB;
      Lex();
      Binary(e, op, &Compiler::Mult);
    }
  }
  void Mult(ExpDesc& e) {
    Prefixed(e);
    while (Tok() == '*' || Tok() == '/' || Tok() == '%') {
      SQOpcode op = ArithOf(Tok());
      Lex();
      Binary(e, op, &Compiler::Prefixed);
    }
  }
  void Unary(ExpDesc& e, SQOpcode op) {
    Prefixed(e);
    SQInteger a = ToAnyReg(e);
    FreeReg(a);
    SQInteger t = AllocReg();
    Emit(op, t, a);
    e = RegExp(t);
  }
  void IncDec(ExpDesc& e, int delta, bool postfix) {
    CheckAssignable(e);
    if (e.kind == ExpDesc::LOCAL) {
      if (postfix) {
        SQInteger t = AllocReg();
        // The old value is saved before the increment. DiscardResult recognizes this exact pair of
        // instructions, so keep their order and operands in step with it.
        Emit(OP_MOVE, t, e.reg);
        Emit(OP_ADDI, e.reg, e.reg, delta);
        e = RegExp(t);
      } else {
        Emit(OP_ADDI, e.reg, e.reg, delta);
      }
      return;
    }
    SQInteger low = LowestTemp(e);
    SQInteger t = AllocReg();
    ExpDesc cur = e;
    ToReg(cur, t);
    SQInteger result = t;
    // With the object of o.n in temporary 3, the value is read into 4 and copied to 5; 4 is then
    // incremented and stored, and Finish moves the old value from 5 to 3. The prefix form skips
    // the copy and yields 4.
    if (postfix) {
      result = AllocReg();
      Emit(OP_MOVE, result, t);
    }
    Emit(OP_ADDI, t, t, delta);
    StoreTo(e, t);
    Finish(e, low, result);
  }
  void Prefixed(ExpDesc& e) {
    DepthGuard g(*this);
    switch (Tok()) {
      case '-': {
        Lex();
        // The sign becomes part of the literal, so no instruction is needed. The negation is done
        // in unsigned arithmetic because negating the lowest integer as a signed value would
        // overflow.
        if (Tok() == TK_INTEGER) { e.kind = ExpDesc::KINT; e.ival = (SQInteger)(0u - (uint32_t)_lex._nvalue); Lex(); PostFix(e); return; }
        if (Tok() == TK_FLOAT) { e.kind = ExpDesc::KFLOAT; e.fval = -_lex._fvalue; Lex(); PostFix(e); return; }
        Unary(e, OP_UNM);
        return;
      }
      case '!': Lex(); Unary(e, OP_NOT); return;
      case '~': Lex(); Unary(e, OP_BNOT); return;
      case TK_TYPEOF: Lex(); Unary(e, OP_TYPEOF); return;
      case TK_CLONE: Lex(); Unary(e, OP_CLONE); return;
      case TK_RESUME: Lex(); Unary(e, OP_RESUME); return;
      case TK_PLUSPLUS: case TK_MINUSMINUS: {
        int d = Tok() == TK_PLUSPLUS ? 1 : -1;
        Lex();
        Prefixed(e);
        IncDec(e, d, false);
        return;
      }
      case TK_DELETE: {
        Lex();
        Prefixed(e);
        if (e.kind != ExpDesc::FIELD) Error("can't delete an expression");
        SQInteger key = e.key;
        if (e.keyk) {
          key = AllocReg();
          Emit(OP_LOADK, key, e.key);
          // Makes the descriptor match the loaded key, so that FreeExp below releases the key's
          // register and then the object's.
          e.keyk = false;
          e.key = key;
        }
        SQInteger obj = e.reg;
        FreeExp(e);
        SQInteger t = AllocReg();
        Emit(OP_DELETE, t, obj, key);
        e = RegExp(t);
        return;
      }
      default: Factor(e); PostFix(e); return;
    }
  }

  void FieldOf(ExpDesc& e, ExpDesc& key, bool isbase = false) {
    SQInteger obj = ToAnyReg(e);
    ExpDesc f;
    f.kind = ExpDesc::FIELD;
    f.reg = obj;
    f.isbase = isbase;
    if (key.kind == ExpDesc::KLIT) {
      f.keyk = true;
      f.key = key.key;
    } else {
      f.keyk = false;
      f.key = ToAnyReg(key);
    }
    e = f;
  }

  void PostFix(ExpDesc& e) {
    for (;;) {
      switch (Tok()) {
        case '.': {
          Lex();
          std::string name = Tok() == TK_CONSTRUCTOR ? (Lex(), std::string("constructor")) : ExpectIdentifier();
          ExpDesc k;
          k.kind = ExpDesc::KLIT;
          k.key = StringLiteral(name);
          // The mark applies to the member taken directly from base. In "base.a.b()" the
          // descriptor is already a FIELD at the second dot, so b is called on a, not on the
          // current object.
          bool isbase = e.isbase && e.kind == ExpDesc::REG;
          FieldOf(e, k, isbase);
          break;
        }
        case '[': {
          if (_lex._nlbefore) return;  // a new statement beginning with an array literal
          ToAnyReg(e);  // the object's register comes below the key's
          Lex();
          ExpDesc k;
          Expression(k);
          Expect(']');
          if (k.kind != ExpDesc::KLIT) ToAnyReg(k);
          FieldOf(e, k);
          break;
        }
        case '(': {
          if (_lex._nlbefore) return;
          Lex();
          CallArgs(e);
          break;
        }
        case TK_PLUSPLUS: case TK_MINUSMINUS: {
          if (_lex._nlbefore) return;
          int d = Tok() == TK_PLUSPLUS ? 1 : -1;
          Lex();
          IncDec(e, d, true);
          return;
        }
        default: return;
      }
    }
  }

  // Lays out a call as consecutive registers: function at f, its this at f + 1, arguments from f +
  // 2. "o.m(1, 2)" emits OP_PREPCALLK for f and f + 1, loads 1 and 2 into f + 2 and f + 3, and
  // calls with a count of 3, since this is counted. The result replaces the function at f.
  void CallArgs(ExpDesc& e) {
    SQInteger f;
    if (e.kind == ExpDesc::FIELD) {
      SQInteger obj = e.reg, key = e.key;
      bool keyk = e.keyk, isbase = e.isbase;
      FreeExp(e);
      f = AllocReg();
      // Reserves f + 1, which the prepare instruction fills with the object.
      AllocReg();
      Emit(keyk ? OP_PREPCALLK : OP_PREPCALL, f, obj, key);
      if (isbase) Emit(OP_MOVE, f + 1, 0);  // base.method() runs on the current this
    } else {
      f = ToNextReg(e);
      SQInteger th = AllocReg();
      // A function that was not taken from an object runs on the caller's this.
      Emit(OP_MOVE, th, 0);
    }
    SQInteger nargs = 1;
    while (Tok() != ')') {
      ExpDesc a;
      Expression(a);
      // Locals are copied too, because the arguments have to be adjacent.
      ToNextReg(a);
      ++nargs;
      if (Tok() == ',') {
        Lex();
        if (Tok() == ')') Error("expression expected, found ')'");
      } else if (Tok() != ')') {
        Error("expected ')' or ','");
      }
    }
    Lex();
    Emit(OP_CALL, f, nargs);
    _fs->freereg = f + 1;
    e = RegExp(f);
  }

  void Factor(ExpDesc& e) {
    switch (Tok()) {
      case TK_STRING_LITERAL:
        e.kind = ExpDesc::KLIT;
        e.key = StringLiteral(_lex._svalue);
        Lex();
        return;
      case TK_INTEGER: e.kind = ExpDesc::KINT; e.ival = _lex._nvalue; Lex(); return;
      case TK_FLOAT: e.kind = ExpDesc::KFLOAT; e.fval = _lex._fvalue; Lex(); return;
      case TK_NULL: e.kind = ExpDesc::KNULL; Lex(); return;
      case TK_TRUE: e.kind = ExpDesc::KBOOL; e.ival = 1; Lex(); return;
      case TK_FALSE: e.kind = ExpDesc::KBOOL; e.ival = 0; Lex(); return;
      case TK_LINE: e.kind = ExpDesc::KINT; e.ival = _lex._tokline; Lex(); return;
      case TK_FILE: e.kind = ExpDesc::KLIT; e.key = StringLiteral(_sourcename); Lex(); return;
      case TK_THIS: e.kind = ExpDesc::LOCAL; e.reg = 0; Lex(); return;
      case TK_BASE: {
        Lex();
        SQInteger t = AllocReg();
        Emit(OP_GETBASE, t);
        e = RegExp(t);
        // PostFix passes this mark on to the member, so that CallArgs keeps the current this.
        e.isbase = true;
        return;
      }
      case TK_DOUBLE_COLON: {
        Lex();
        SQInteger t = AllocReg();
        Emit(OP_LOADROOT, t);
        e = RegExp(t);
        ExpDesc k;
        k.kind = ExpDesc::KLIT;
        k.key = StringLiteral(ExpectIdentifier());
        FieldOf(e, k);
        return;
      }
      case TK_IDENTIFIER: {
        std::string name = _lex._svalue;
        Lex();
        // Names are resolved in a fixed order: local, variable of an enclosing function, constant,
        // and finally a slot looked up at run time. A local therefore hides a constant of the same
        // name.
        SQInteger r = FindLocal(_fs, name);
        if (r >= 0) { e.kind = ExpDesc::LOCAL; e.reg = r; return; }
        SQInteger o = FindOuter(_fs, name);
        if (o >= 0) { e.kind = ExpDesc::OUTER; e.key = o; return; }
        SQObjectPtr cv;
        if (FindConst(name, cv)) {
          if (cv._type == OT_TABLE) {  // an enum: Name.member is resolved now
            Expect('.');
            std::string m = ExpectIdentifier();
            SQObjectPtr mv;
            if (!_table(cv)->Get(SQObjectPtr(_vm->NewString(m.c_str())), mv))
              Error("invalid enum member '%s'", m.c_str());
            ConstExp(mv, e);
            return;
          }
          ConstExp(cv, e);
          return;
        }
        e.kind = ExpDesc::VAR;
        e.key = StringLiteral(name);
        return;
      }
      case '(': {
        Lex();
        CommaExpression(e);
        Expect(')');
        // Forces the read, so the result is a plain value: "(o.m)()" runs on the current this
        // rather than on o, and "(o.x) = 1" is rejected.
        if (e.kind == ExpDesc::FIELD || e.kind == ExpDesc::VAR || e.kind == ExpDesc::OUTER) ToAnyReg(e);
        return;
      }
      case '[': {
        Lex();
        SQInteger t = AllocReg();
        Emit(OP_NEWARRAY, t, 0);
        // The element count is unknown until the closing bracket, so the instruction's index is
        // kept and its operand filled in later. A pointer would go stale when the code vector
        // grows. Elements are appended one at a time, so a long literal needs few registers.
        size_t at = Here() - 1;
        SQInteger n = 0;
        while (Tok() != ']') {
          ExpDesc v;
          Expression(v);
          SQInteger vr = ToAnyReg(v);
          Emit(OP_APPEND, t, vr);
          FreeExp(v);
          ++n;
          if (Tok() == ',') Lex();
          else if (Tok() != ']') Error("expected ']' or ','");
        }
        Lex();
        _fs->proto->_code[at].b = n;
        e = RegExp(t);
        return;
      }
      case '{': {
        Lex();
        SQInteger t = AllocReg();
        Emit(OP_NEWTABLE, t);
        TableBody(t, '}');
        e = RegExp(t);
        return;
      }
      case TK_FUNCTION: {
        Lex();
        e = FunctionBody("", true);
        return;
      }
      case '@': {
        Lex();
        e = FunctionBody("", true, true);
        return;
      }
      case TK_CLASS: {
        Lex();
        e = ClassExp();
        return;
      }
      default: {
        char b[8];
        Error("expression expected, found '%s'", SQLexer::TokenName(Tok(), b));
      }
    }
  }

  // key = value, ["key"] = value, function name() {} ... until the closing token
  void TableBody(SQInteger t, int close) {
    while (Tok() != close) {
      // Reserved before the value is compiled, so the key stays below the value's temporaries and
      // is freed after them.
      SQInteger key = AllocReg();
      ExpDesc v;
      if (Tok() == TK_FUNCTION) {
        Lex();
        std::string name = ExpectIdentifier();
        Emit(OP_LOADK, key, StringLiteral(name));
        v = FunctionBody(name, false);
      } else {
        if (Tok() == '[') {
          Lex();
          ExpDesc k;
          Expression(k);
          ToReg(k, key);
          FreeExp(k);
          Expect(']');
        } else if (Tok() == TK_STRING_LITERAL) {
          Emit(OP_LOADK, key, StringLiteral(_lex._svalue));
          Lex();
          // A colon is accepted after a string key alone, as in JSON; the other forms need "=".
          // The jump skips the check for "=" because the separator has been consumed.
          if (Tok() != ':' && Tok() != '=') Error("expected '=' or ':'");
          Lex();
          goto value;
        } else {
          Emit(OP_LOADK, key, StringLiteral(ExpectIdentifier()));
        }
        Expect('=');
      value:
        Expression(v);
      }
      SQInteger vr = ToAnyReg(v);
      Emit(OP_NEWSLOT, t, key, vr);
      FreeExp(v);
      FreeReg(key);
      if (Tok() == ',') Lex();
    }
    Lex();
  }

  // class [extends expr] [attributes] { [attributes] [static] member ... }
  ExpDesc ClassExp() {
    SQInteger base = -1;
    if (Tok() == TK_EXTENDS) {
      Lex();
      ExpDesc b;
      Expression(b);
      base = ToNextReg(b);
    }
    SQInteger c;
    if (base >= 0) {
      // The class takes over the register of its base, so the expression leaves one temporary
      // whether or not there is a base. In OP_NEWCLASS, -1 stands for no base and no attributes.
      c = base;
    } else {
      c = AllocReg();
    }
    SQInteger classattrs = -1;
    if (Tok() == TK_ATTR_OPEN) {
      classattrs = AllocReg();
      Attributes(classattrs);
    }
    Emit(OP_NEWCLASS, c, base, classattrs);
    if (classattrs >= 0) FreeReg(classattrs);
    Expect('{');
    while (Tok() != '}') {
      // Reserved and set to null even for a member without attributes, because the instruction
      // finds them by position: the key must be allocated right after.
      SQInteger attrs = AllocReg();  // OP_NEWMEMBER finds them below the key
      if (Tok() == TK_ATTR_OPEN) Attributes(attrs);
      else Emit(OP_LOADNULLS, attrs, 1);
      bool bstatic = false;
      if (Tok() == TK_STATIC) { bstatic = true; Lex(); }
      SQInteger key = AllocReg();
      ExpDesc v;
      if (Tok() == TK_FUNCTION) {
        Lex();
        std::string name = ExpectIdentifier();
        Emit(OP_LOADK, key, StringLiteral(name));
        v = FunctionBody(name, false);
      } else if (Tok() == TK_CONSTRUCTOR) {
        Lex();
        Emit(OP_LOADK, key, StringLiteral("constructor"));
        v = FunctionBody("constructor", false);
      } else {
        if (Tok() == '[') {
          Lex();
          ExpDesc k;
          Expression(k);
          ToReg(k, key);
          FreeExp(k);
          Expect(']');
        } else {
          Emit(OP_LOADK, key, StringLiteral(ExpectIdentifier()));
        }
        Expect('=');
        Expression(v);
      }
      SQInteger vr = ToAnyReg(v);
      // The static flag shares the operand with the value's register number.
      Emit(OP_NEWMEMBER, c, key, vr | (bstatic ? SQ_STATIC_MEMBER : 0));
      FreeExp(v);
      FreeReg(key);
      FreeReg(attrs);
      if (Tok() == ';' || Tok() == ',') Lex();
    }
    Lex();
    return RegExp(c);
  }
  // '</' key = value {, key = value} '/>': a table in register t
  void Attributes(SQInteger t) {
    Lex();
    Emit(OP_NEWTABLE, t);
    TableBody(t, TK_ATTR_CLOSE);
  }

  // ---- statements
  void Statements(int close) {
    while (Tok() != close) {
      // Checked here so an unclosed block is reported as a missing brace rather than as a bad
      // expression.
      if (Tok() == TK_EOF) Error("expected '}'");
      Statement();
    }
  }
  void Block() {
    Expect('{');
    // Locals declared inside the braces lie at or above this count, and CloseScope ends them.
    SQInteger level = NActive();
    Statements('}');
    Lex();
    CloseScope(level);
  }
  void Statement() {
    DepthGuard g(*this);
    switch (Tok()) {
      case ';': Lex(); return;
      case '{': Block(); return;
      case TK_IF: IfStatement(); return;
      case TK_WHILE: WhileStatement(); return;
      case TK_DO: DoWhileStatement(); return;
      case TK_FOR: ForStatement(); return;
      case TK_FOREACH: ForeachStatement(); return;
      case TK_SWITCH: SwitchStatement(); return;
      case TK_LOCAL: LocalStatement(); return;
      case TK_RETURN: case TK_YIELD: {
        bool isyield = Tok() == TK_YIELD;
        Lex();
        // A single yield makes the whole function a generator, wherever it stands in the body.
        if (isyield) _fs->proto->_generator = true;
        // The value has to begin on the same line: "return" followed by a line break returns
        // nothing, and the next line is a separate statement.
        if (Tok() != ';' && Tok() != '}' && Tok() != TK_EOF && !_lex._nlbefore) {
          ExpDesc e;
          CommaExpression(e);
          SQInteger r = ToAnyReg(e);
          Emit(isyield ? OP_YIELD : OP_RETURN, r, 1);
          FreeExp(e);
        } else {
          Emit(isyield ? OP_YIELD : OP_RETURN, 0, 0);
        }
        OptionalSemicolon();
        return;
      }
      case TK_BREAK: case TK_CONTINUE: {
        bool isbreak = Tok() == TK_BREAK;
        Lex();
        Loop* target = nullptr;
        for (size_t i = _fs->loops.size(); i-- > 0;)
          if (isbreak || !_fs->loops[i]->isswitch) { target = _fs->loops[i]; break; }
        if (!target) Error(isbreak ? "'break' has to be in a loop block" : "'continue' has to be in a loop block");
        // The jump leaves try blocks opened inside the loop, so their traps are removed first.
        // With no trap at the loop's start and one open now, one is popped. The compile-time count
        // is unchanged, as the code that follows is still inside the try.
        if (_fs->ntraps > target->ntraps) Emit(OP_POPTRAP, _fs->ntraps - target->ntraps);
        // The last operand is the first register of the loop's locals plus one, so 0, which plain
        // jumps carry, cannot be confused with a register.
        size_t j = Emit(OP_JMP, 0, 0, target->regbase + 1);
        (isbreak ? target->breaks : target->continues).push_back(j);
        OptionalSemicolon();
        return;
      }
      case TK_FUNCTION: FunctionStatement(); return;
      case TK_CLASS: ClassStatement(); return;
      case TK_ENUM: EnumStatement(); return;
      case TK_CONST: ConstStatement(); return;
      case TK_THROW: {
        Lex();
        ExpDesc e;
        CommaExpression(e);
        SQInteger r = ToAnyReg(e);
        Emit(OP_THROW, r);
        FreeExp(e);
        OptionalSemicolon();
        return;
      }
      case TK_TRY: TryStatement(); return;
      default: {
        ExpDesc e;
        CommaExpression(e);
        DiscardResult(e, NActive());
        OptionalSemicolon();
        return;
      }
    }
  }
  void CondJump(std::vector<size_t>& falsejumps) {
    Expect('(');
    ExpDesc c;
    CommaExpression(c);
    Expect(')');
    falsejumps.push_back(JumpIfFalse(c));
  }
  void IfStatement() {  // if '(' expr ')' stmt [else stmt]
    Lex();
    std::vector<size_t> jf;
    CondJump(jf);
    Statement();
    if (Tok() == ';' ) {}
    if (Tok() == TK_ELSE) {
      // Must come before the patch, so the false jump lands after it, at the start of the else
      // branch.
      size_t jend = Emit(OP_JMP, 0, 0);
      Patch(jf[0]);
      Lex();
      Statement();
      Patch(jend);
    } else {
      Patch(jf[0]);
    }
  }
  // Stores a pointer to the caller's Loop, so EndLoop has to run before that object goes out of
  // scope.
  void BeginLoop(Loop& l, bool isswitch) {
    l.isswitch = isswitch;
    l.regbase = NActive();
    l.ntraps = _fs->ntraps;
    _fs->loops.push_back(&l);
  }
  void EndLoop(Loop& l, size_t continuetarget, size_t breaktarget) {
    for (size_t j : l.continues) PatchTo(j, continuetarget);
    for (size_t j : l.breaks) PatchTo(j, breaktarget);
    _fs->loops.pop_back();
  }
  void WhileStatement() {  // while '(' expr ')' stmt
    Lex();
    // The condition is evaluated again on each round, so the back jump and continue go here. With
    // the condition from 10, the body to 15 and the back jump at 16, its offset is 10 - 17 = -7,
    // and the exit lands at 17.
    size_t top = Here();
    std::vector<size_t> jf;
    CondJump(jf);
    Loop l;
    BeginLoop(l, false);
    Statement();
    size_t j = Emit(OP_JMP, 0, 0);
    PatchTo(j, top);
    Patch(jf[0]);
    EndLoop(l, top, Here());
  }
  void DoWhileStatement() {  // do stmt while '(' expr ')'
    Lex();
    size_t top = Here();
    Loop l;
    BeginLoop(l, false);
    Statement();
    Expect(TK_WHILE);
    // continue goes to the condition, not to the top, so it can still end the loop.
    size_t cont = Here();
    Expect('(');
    ExpDesc c;
    CommaExpression(c);
    Expect(')');
    SQInteger r = ToAnyReg(c);
    size_t j = Emit(OP_JNZ, r, 0);
    FreeExp(c);
    PatchTo(j, top);
    EndLoop(l, cont, Here());
  }
  void ForStatement() {  // for '(' [local decl | expr] ';' [expr] ';' [expr] ')' stmt
    Lex();
    SQInteger level = NActive();
    Expect('(');
    if (Tok() == TK_LOCAL) LocalStatementBody();
    else if (Tok() != ';') {
      ExpDesc e;
      CommaExpression(e);
      FreeExp(e);
      _fs->freereg = NActive();
    }
    Expect(';');
    size_t top = Here();
    // Stands for a missing condition; no exit jump is then emitted or patched.
    size_t jf = (size_t)-1;
    if (Tok() != ';') {
      ExpDesc c;
      CommaExpression(c);
      jf = JumpIfFalse(c);
    }
    Expect(';');
    // the step expression is compiled now but placed after the body
    size_t stepstart = Here();
    if (Tok() != ')') {
      ExpDesc s;
      CommaExpression(s);
      DiscardResult(s, NActive());
    }
    Expect(')');
    // The step comes before the body in the source but has to run after it. Its instructions and
    // lines are cut out and appended behind the body; jumps inside it survive because their
    // offsets are relative. continue targets this new position, so the step is not skipped.
    std::vector<SQInstruction> step(_fs->proto->_code.begin() + (ptrdiff_t)stepstart, _fs->proto->_code.end());
    std::vector<SQInteger> steplines(_fs->proto->_lines.begin() + (ptrdiff_t)stepstart, _fs->proto->_lines.end());
    _fs->proto->_code.resize(stepstart);
    _fs->proto->_lines.resize(stepstart);
    Loop l;
    BeginLoop(l, false);
    Statement();
    size_t cont = Here();
    for (size_t i = 0; i < step.size(); ++i) {
      _fs->proto->_code.push_back(step[i]);
      _fs->proto->_lines.push_back(steplines[i]);
    }
    size_t j = Emit(OP_JMP, 0, 0);
    PatchTo(j, top);
    if (jf != (size_t)-1) Patch(jf);
    EndLoop(l, cont, Here());
    CloseScope(level);
  }
  void ForeachStatement() {  // foreach '(' [key ','] value in expr ')' stmt
    Lex();
    Expect('(');
    std::string k, v = ExpectIdentifier();
    if (Tok() == ',') {
      Lex();
      k = v;
      v = ExpectIdentifier();
    }
    Expect(TK_IN);
    SQInteger level = NActive();
    ExpDesc c;
    Expression(c);
    Expect(')');
    // The loop needs four adjacent registers: container at base, iterator at base + 1, key at base
    // + 2, value at base + 3. OP_FOREACH is given base alone. A container held in a local is
    // copied, so assigning to that local inside the body does not disturb the loop.
    SQInteger base = ToNextReg(c);
    // The names starting with @ cannot clash with script variables, since @ begins a lambda.
    // Declaring them as locals keeps the body from reusing their registers.
    DeclareLocal("@container", base);
    SQInteger it = NewLocal("@iterator");
    Emit(OP_LOADNULLS, it, 1);
    NewLocal(k.empty() ? "@index" : k);
    NewLocal(v);
    // Serves as both loop head and exit test: the back jump returns to it, and its own offset is
    // patched to the end of the loop.
    size_t top = Emit(OP_FOREACH, base, 0);
    Loop l;
    BeginLoop(l, false);
    Statement();
    size_t j = Emit(OP_JMP, 0, 0, base + 3);
    PatchTo(j, top);
    Patch(top);
    EndLoop(l, top, Here());
    CloseScope(level);
  }
  void SwitchStatement() {  // switch '(' expr ')' '{' case* [default] '}'
    Lex();
    Expect('(');
    SQInteger level = NActive();
    ExpDesc e;
    CommaExpression(e);
    Expect(')');
    SQInteger v = ToNextReg(e);
    // Declared as a local so the switch value keeps its register while the case bodies run.
    DeclareLocal("@switch", v);
    Expect('{');
    Loop l;
    BeginLoop(l, true);
    size_t nexttest = (size_t)-1, fallthrough = (size_t)-1;
    while (Tok() == TK_CASE) {
      Lex();
      if (nexttest != (size_t)-1) Patch(nexttest);
      ExpDesc ce;
      Expression(ce);
      Expect(':');
      SQInteger cr = ToAnyReg(ce);
      FreeExp(ce);
      SQInteger t = AllocReg();
      Emit(OP_EQ, t, v, cr);
      // A failed test goes on to the next case's test. A body that runs to its end jumps past the
      // next test into the next body, which is why fallthrough is patched after this instruction
      // and nexttest before the next comparison.
      nexttest = Emit(OP_JZ, t, 0);
      FreeReg(t);
      if (fallthrough != (size_t)-1) Patch(fallthrough);
      SQInteger sl = NActive();
      while (Tok() != TK_CASE && Tok() != TK_DEFAULT && Tok() != '}') {
        if (Tok() == TK_EOF) Error("expected '}'");
        Statement();
      }
      CloseScope(sl);
      fallthrough = Emit(OP_JMP, 0, 0);
    }
    if (nexttest != (size_t)-1) Patch(nexttest);
    // Without a default, both pending jumps land at the end of the switch. With one, they enter
    // its body, so default has to come last.
    if (fallthrough != (size_t)-1) Patch(fallthrough);
    if (Tok() == TK_DEFAULT) {
      Lex();
      Expect(':');
      SQInteger sl = NActive();
      Statements('}');
      CloseScope(sl);
    }
    Expect('}');
    EndLoop(l, Here(), Here());
    CloseScope(level);
  }
  void LocalStatementBody() {  // local name [= expr] {, name [= expr]} | local function name ...
    Lex();
    if (Tok() == TK_FUNCTION) {
      Lex();
      std::string name = ExpectIdentifier();
      SQInteger r = NewLocal(name);  // declared first so the function can call itself
      Emit(OP_LOADNULLS, r, 1);
      ExpDesc f = FunctionBody(name, false);
      ToReg(f, r);
      FreeExp(f);
      _fs->freereg = NActive();
      return;
    }
    for (;;) {
      std::string name = ExpectIdentifier();
      if (Tok() == '=') {
        Lex();
        ExpDesc e;
        Expression(e);
        SQInteger r = ToNextReg(e);
        _fs->freereg = r + 1;
        // Declared after the initializer is compiled, so in "local x = x" the right side still
        // means an outer x or a slot.
        DeclareLocal(name, r);
      } else {
        SQInteger r = AllocReg();
        Emit(OP_LOADNULLS, r, 1);
        DeclareLocal(name, r);
      }
      if (Tok() != ',') break;
      Lex();
    }
  }
  void LocalStatement() {
    LocalStatementBody();
    OptionalSemicolon();
  }
  // function name[.name | ::name]* '(' ... ')' body: a new slot in this (or in the named table)
  void FunctionStatement() {
    Lex();
    std::string name = ExpectIdentifier();
    ExpDesc target;
    target.kind = ExpDesc::LOCAL;
    target.reg = 0;
    // name holds the last identifier read, which is not yet part of target. For "function a.b.c()"
    // the loop reads a, then b from it, and leaves c as the key of the new slot. Without a
    // qualifier, target stays at register 0, the current object.
    while (Tok() == '.' || Tok() == TK_DOUBLE_COLON) {
      Lex();
      ExpDesc k;
      k.kind = ExpDesc::KLIT;
      k.key = StringLiteral(name);
      if (target.kind == ExpDesc::LOCAL && target.reg == 0) {
        ExpDesc var;
        var.kind = ExpDesc::VAR;
        var.key = k.key;
        SQInteger lr = FindLocal(_fs, name);
        if (lr >= 0) { var.kind = ExpDesc::LOCAL; var.reg = lr; }
        target = var;
        ToAnyReg(target);
      } else {
        FieldOf(target, k);
        ToAnyReg(target);
      }
      name = ExpectIdentifier();
    }
    SQInteger obj = target.reg;
    SQInteger key = AllocReg();
    Emit(OP_LOADK, key, StringLiteral(name));
    ExpDesc f = FunctionBody(name, false);
    SQInteger fr = ToAnyReg(f);
    Emit(OP_NEWSLOT, obj, key, fr);
    _fs->freereg = NActive();
  }
  void ClassStatement() {  // class name[.name]* [extends expr] { ... }
    Lex();
    ExpDesc target;
    target.kind = ExpDesc::VAR;
    std::string name = ExpectIdentifier();
    // 0 means the current object. A temporary cannot have that number, as register 0 belongs to
    // "this", so the loop can use it to recognize the first name.
    SQInteger obj = 0;
    while (Tok() == '.') {
      Lex();
      ExpDesc cur;
      if (obj == 0) { cur.kind = ExpDesc::VAR; cur.key = StringLiteral(name); }
      else { cur.kind = ExpDesc::FIELD; cur.reg = obj; cur.keyk = true; cur.key = StringLiteral(name); }
      obj = ToAnyReg(cur);
      name = ExpectIdentifier();
    }
    SQInteger key = AllocReg();
    Emit(OP_LOADK, key, StringLiteral(name));
    ExpDesc c = ClassExp();
    SQInteger cr = ToAnyReg(c);
    Emit(OP_NEWSLOT, obj, key, cr);
    _fs->freereg = NActive();
  }
  SQObjectPtr ConstValue() {
    bool neg = false;
    if (Tok() == '-') { neg = true; Lex(); }
    SQObjectPtr v;
    switch (Tok()) {
      case TK_INTEGER: v = SQObjectPtr(neg ? (SQInteger)(0u - (uint32_t)_lex._nvalue) : _lex._nvalue); break;
      case TK_FLOAT: v = SQObjectPtr(neg ? -_lex._fvalue : _lex._fvalue); break;
      case TK_STRING_LITERAL:
        if (neg) Error("scalar expected : integer, float");
        v = SQObjectPtr(_vm->NewString(_lex._svalue.data(), (SQInteger)_lex._svalue.size()));
        break;
      case TK_TRUE: case TK_FALSE:
        if (neg) Error("scalar expected : integer, float");
        v = SQObjectPtr(Tok() == TK_TRUE);
        break;
      default: Error("scalar expected : integer, float or string");
    }
    Lex();
    return v;
  }
  // Takes effect during compilation and emits no code, so the name is known to the source that
  // follows even if this statement sits in a branch that is not executed.
  void ConstStatement() {  // const name = scalar
    Lex();
    std::string name = ExpectIdentifier();
    Expect('=');
    SQObjectPtr v = ConstValue();
    _table(_vm->_ss->_consts)->NewSlot(SQObjectPtr(_vm->NewString(name.c_str())), v);
    OptionalSemicolon();
  }
  // enum name '{' member [= scalar] {, member [= scalar]} '}': members without a value are numbered from 0,
  // whatever values the others have
  void EnumStatement() {
    Lex();
    std::string name = ExpectIdentifier();
    Expect('{');
    SQObjectPtr table(SQTable::Create(_vm->_ss));
    SQInteger next = 0;
    while (Tok() != '}') {
      std::string m = ExpectIdentifier();
      SQObjectPtr v;
      if (Tok() == '=') {
        Lex();
        v = ConstValue();
      } else {
        // Explicit values leave the counter alone: "enum E { A, B = 10, C }" gives 0, 10 and 1.
        v = SQObjectPtr(next);
        next = (SQInteger)((uint32_t)next + 1u);
      }
      _table(table)->NewSlot(SQObjectPtr(_vm->NewString(m.c_str())), v);
      if (Tok() == ',') Lex();
    }
    Lex();
    _table(_vm->_ss->_consts)->NewSlot(SQObjectPtr(_vm->NewString(name.c_str())), table);
  }
  void TryStatement() {  // try stmt catch '(' name ')' stmt
    Lex();
    // The catch variable will take this register. It is allocated once so the frame is large
    // enough, then freed for use by the try body. OP_TRY carries its number and, once patched, the
    // offset of the handler.
    SQInteger catchreg = _fs->freereg;
    AllocReg();
    FreeReg(catchreg);
    size_t trap = Emit(OP_TRY, catchreg, 0);
    // Covers just the protected body, so a break inside it pops the trap, while one in the handler
    // does not.
    ++_fs->ntraps;
    Statement();
    --_fs->ntraps;
    // Normal completion removes the trap and jumps over the handler. The handler's code starts
    // right after that jump.
    Emit(OP_POPTRAP, 1);
    size_t jend = Emit(OP_JMP, 0, 0);
    Patch(trap);
    Expect(TK_CATCH);
    Expect('(');
    std::string name = ExpectIdentifier();
    Expect(')');
    SQInteger level = NActive();
    SQInteger r = AllocReg();
    // The number is already fixed in OP_TRY, so the variable must land in the same register. It
    // does as long as the body restored freereg.
    if (r != catchreg) Error("internal: catch register");
    DeclareLocal(name, r);
    Statement();
    CloseScope(level);
    Patch(jend);
  }

 public:
  // The source is compiled as the body of a function with variable arguments, so top-level locals
  // are ordinary locals that inner functions can capture.
  void MainFunction(FuncState& fs) {
    OpenFunction(fs, "main", false);
    fs.proto->_varparams = true;
    NewLocal("vargv");
    // Loads the first token, which the parsing functions expect to find current.
    Lex();
    while (Tok() != TK_EOF) Statement();
    CloseFunction();
  }
};

// Leaves out untouched on failure. The partly built functions are released as the exception
// unwinds the FuncState objects.
bool Compiler::Compile(SQObjectPtr& out) {
  try {
    FuncState fs;
    MainFunction(fs);
    out = fs.protoobj;
    return true;
  } catch (CompileFailure&) {
    return false;
  }
}

}  // namespace

bool sq_compile(SQVM* v, const char* s, SQInteger size, const char* sourcename, bool raiseerror,
                SQObjectPtr& out) {
  if (!sourcename) sourcename = "unknown";
  std::unique_ptr<Compiler> c(new Compiler(v, s, size, sourcename));
  SQObjectPtr proto;
  if (!c->Compile(proto)) {
    // The error is stored whether or not raiseerror is set; that flag decides only if the handler
    // is called.
    v->_lasterror = SQObjectPtr(v->NewString(c->_error.c_str()));
    if (raiseerror && v->_ss->_compilererrorhandler)
      v->_ss->_compilererrorhandler(v, c->_error.c_str(), sourcename, c->_errline, c->_errcol);
    return false;
  }
  // Wraps the main prototype in a closure, which is what the caller receives to run.
  SQClosure* cl = new SQClosure(v->_ss, _funcproto(proto));
  out = SQObjectPtr(cl);
  return true;
}
