// The string library's regexp class: the pattern is parsed into a tree, compiled into a small program and
// run by a backtracking matcher whose choice points live on a heap stack, so long subjects cost no C stack.
// A step budget and a bound on that stack make a pattern that backtracks without end fail with an error.
#include "sqstdregexp.h"
#include <algorithm>
#include <bitset>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr long MAX_STEPS = 10000000;        // per call of match, search or capture
constexpr size_t MAX_BACKTRACK = 1 << 21;  // choice points and undo records held at once
constexpr int MAX_REPEAT = 65535;
constexpr int MAX_NESTING = 100;

struct Node {
  enum Type { CLASS, BOL, EOL, WORDB, NWORDB, GROUP, REPEAT } type;
  std::bitset<256> set;                      // CLASS: the characters that match
  int group = -1;                            // GROUP: capture index, -1 for (?:...)
  std::vector<std::vector<Node>> alts;       // GROUP: alternatives; REPEAT: alts[0] is the repeated node
  int min = 0, max = 0;                      // REPEAT: max < 0 is unbounded
};

// One instruction of the matcher. CLASS a: one character of sets[a]. RUN a,b,c: between b and c (c < 0:
// no bound) characters of sets[a], as many as possible first. SAVE a: capture slot a takes the position.
// SPLIT a,b: try a, then b. LOOP a,b,c,d: loop register a chooses between one more iteration (the next
// instruction) and the exit d, with b and c the bounds of its count.
struct Inst {
  enum Op { CLASS, RUN, BOL, EOL, WORDB, NWORDB, SAVE, SPLIT, JMP, LOOP_INIT, LOOP, MATCH } op;
  int a = 0, b = 0, c = 0, d = 0;
};

struct Regex {
  std::vector<Node> seq;
  int ngroups = 1;  // group 0 is the whole match
  std::vector<Inst> prog;
  std::vector<std::bitset<256>> sets;
  int nloops = 0;
};

class Parser {
 public:
  Parser(const char* p, size_t n, Regex& r) : _p(p), _n(n), _r(r) {}
  bool parse(std::string& error) {
    Node top;
    top.type = Node::GROUP;
    top.group = 0;
    if (!alternatives(top, 0) || _i != _n) {
      error = _error.empty() ? "unexpected character" : _error;
      return false;
    }
    _r.seq.push_back(std::move(top));
    return true;
  }

 private:
  const char* _p;
  size_t _n, _i = 0;
  Regex& _r;
  std::string _error;

  bool fail(const char* msg) {
    if (_error.empty()) _error = msg;
    return false;
  }
  bool alternatives(Node& group, int depth) {
    if (depth > MAX_NESTING) return fail("expression too deep");
    for (;;) {
      group.alts.emplace_back();
      if (!sequence(group.alts.back(), depth)) return false;
      if (_i < _n && _p[_i] == '|') {
        ++_i;
        continue;
      }
      return true;
    }
  }
  static void predefined(char c, std::bitset<256>& set) {
    for (int ch = 0; ch < 256; ++ch) {
      bool in;
      switch (tolower(c)) {
        case 'a': in = isalpha(ch); break;
        case 'w': in = isalnum(ch) || ch == '_'; break;
        case 's': in = isspace(ch); break;
        case 'd': in = isdigit(ch); break;
        case 'x': in = isxdigit(ch); break;
        case 'c': in = iscntrl(ch); break;
        case 'p': in = ispunct(ch); break;
        case 'l': in = islower(ch); break;
        case 'u': in = isupper(ch); break;
        default: in = false; break;
      }
      if (ch >= 128) in = false;
      if (isupper((unsigned char)c) && c != 'L' && c != 'U') in = !in;
      if (in) set.set((size_t)ch);
    }
  }
  static int escape(char c) {
    switch (c) {
      case 't': return '\t';
      case 'n': return '\n';
      case 'r': return '\r';
      case 'f': return '\f';
      default: return (unsigned char)c;
    }
  }
  static bool isclass(char c) { return strchr("aAwWsSdDxXcCpPlu", c) != nullptr; }
  bool charclass(Node& n) {
    // after '['
    bool neg = false;
    if (_i < _n && _p[_i] == '^') { neg = true; ++_i; }
    bool first = true;
    while (_i < _n && (_p[_i] != ']' || first)) {
      first = false;
      int lo;
      if (_p[_i] == '\\') {
        if (_i + 1 >= _n) return fail("letter expected");
        char e = _p[_i + 1];
        _i += 2;
        if (isclass(e)) { predefined(e, n.set); continue; }
        lo = escape(e);
      } else {
        lo = (unsigned char)_p[_i++];
      }
      if (_i + 1 < _n && _p[_i] == '-' && _p[_i + 1] != ']') {
        ++_i;
        int hi = _p[_i] == '\\' && _i + 1 < _n ? escape(_p[++_i]) : (unsigned char)_p[_i];
        ++_i;
        if (hi < lo) return fail("invalid range");
        for (int c = lo; c <= hi; ++c) n.set.set((size_t)c);
      } else {
        n.set.set((size_t)lo);
      }
    }
    if (_i >= _n) return fail("expected paren");
    ++_i;
    if (neg) n.set.flip();
    return true;
  }
  bool number(int& v) {
    if (_i >= _n || !isdigit((unsigned char)_p[_i])) return fail("number expected");
    v = 0;
    while (_i < _n && isdigit((unsigned char)_p[_i])) {
      v = v * 10 + (_p[_i++] - '0');
      if (v > MAX_REPEAT) return fail("repeat count too large");
    }
    return true;
  }
  bool sequence(std::vector<Node>& seq, int depth) {
    while (_i < _n && _p[_i] != '|' && _p[_i] != ')') {
      Node n;
      char c = _p[_i++];
      switch (c) {
        case '^': n.type = Node::BOL; break;
        case '$': n.type = Node::EOL; break;
        case '.': n.type = Node::CLASS; n.set.set(); break;
        case '[': n.type = Node::CLASS; if (!charclass(n)) return false; break;
        case '(': {
          n.type = Node::GROUP;
          if (_i + 1 < _n && _p[_i] == '?' && _p[_i + 1] == ':') _i += 2;
          else n.group = _r.ngroups++;
          if (!alternatives(n, depth + 1)) return false;
          if (_i >= _n || _p[_i] != ')') return fail("expected paren");
          ++_i;
          break;
        }
        case '\\': {
          if (_i >= _n) return fail("letter expected");
          char e = _p[_i++];
          if (e == 'b' || e == 'B') { n.type = e == 'b' ? Node::WORDB : Node::NWORDB; break; }
          n.type = Node::CLASS;
          if (isclass(e)) predefined(e, n.set);
          else n.set.set((size_t)escape(e));
          break;
        }
        // a repeat with nothing before it to repeat stands for itself
        default: n.type = Node::CLASS; n.set.set((size_t)(unsigned char)c); break;
      }
      if (_i < _n && strchr("*+?{", _p[_i])) {
        Node rep;
        rep.type = Node::REPEAT;
        char q = _p[_i++];
        if (q == '*') { rep.min = 0; rep.max = -1; }
        else if (q == '+') { rep.min = 1; rep.max = -1; }
        else if (q == '?') { rep.min = 0; rep.max = 1; }
        else {
          if (!number(rep.min)) return false;
          rep.max = rep.min;
          if (_i < _n && _p[_i] == ',') {
            ++_i;
            rep.max = -1;
            if (_i < _n && _p[_i] != '}' && !number(rep.max)) return false;
          }
          if (_i >= _n || _p[_i] != '}') return fail("expected paren");
          ++_i;
          if (rep.max >= 0 && rep.max < rep.min) return fail("invalid repeat range");
        }
        rep.alts.emplace_back();
        rep.alts[0].push_back(std::move(n));
        seq.push_back(std::move(rep));
      } else {
        seq.push_back(std::move(n));
      }
    }
    return true;
  }
};

// Turns the parsed tree into the matcher's program.
class Compiler {
 public:
  explicit Compiler(Regex& r) : _r(r) {}
  void compile() {
    sequence(_r.seq);
    emit(Inst::MATCH);
  }

 private:
  Regex& _r;

  int emit(Inst::Op op, int a = 0, int b = 0, int c = 0) {
    Inst in;
    in.op = op;
    in.a = a;
    in.b = b;
    in.c = c;
    _r.prog.push_back(in);
    return (int)_r.prog.size() - 1;
  }
  int here() const { return (int)_r.prog.size(); }
  int set(const std::bitset<256>& s) {
    _r.sets.push_back(s);
    return (int)_r.sets.size() - 1;
  }
  void sequence(const std::vector<Node>& seq) {
    for (const Node& n : seq) node(n);
  }
  void node(const Node& n) {
    switch (n.type) {
      case Node::CLASS: emit(Inst::CLASS, set(n.set)); break;
      case Node::BOL: emit(Inst::BOL); break;
      case Node::EOL: emit(Inst::EOL); break;
      case Node::WORDB: emit(Inst::WORDB); break;
      case Node::NWORDB: emit(Inst::NWORDB); break;
      case Node::GROUP: group(n); break;
      case Node::REPEAT: repeat(n); break;
    }
  }
  void group(const Node& n) {
    if (n.group >= 0) emit(Inst::SAVE, 2 * n.group);
    std::vector<int> ends;
    for (size_t k = 0; k < n.alts.size(); ++k) {
      bool last = k + 1 == n.alts.size();
      int split = last ? -1 : emit(Inst::SPLIT, here() + 1);
      sequence(n.alts[k]);
      if (!last) {
        ends.push_back(emit(Inst::JMP));
        _r.prog[(size_t)split].b = here();
      }
    }
    for (int e : ends) _r.prog[(size_t)e].a = here();
    if (n.group >= 0) emit(Inst::SAVE, 2 * n.group + 1);
  }
  void repeat(const Node& n) {
    const Node& body = n.alts[0][0];
    // a repeated character class runs as one instruction, with no choice point per character
    if (body.type == Node::CLASS) {
      emit(Inst::RUN, set(body.set), n.min, n.max);
      return;
    }
    int reg = _r.nloops++;
    emit(Inst::LOOP_INIT, reg);
    int loop = emit(Inst::LOOP, reg, n.min, n.max);
    node(body);
    emit(Inst::JMP, loop);
    _r.prog[(size_t)loop].d = here();
  }
};

struct Capture { int begin = -1, end = -1; };

class Matcher {
 public:
  Matcher(const Regex& r, const char* s, int len)
      : _r(r), _s(s), _len(len), _caps((size_t)(2 * r.ngroups), -1), _count((size_t)r.nloops), _start((size_t)r.nloops) {}
  bool overflow = false;

  // Runs the program from pos; anchored: the match must reach the end of the subject.
  bool run(int pos, bool anchored) {
    _stack.clear();
    std::fill(_caps.begin(), _caps.end(), -1);
    int pc = 0;
    for (;;) {
      if (++_steps > MAX_STEPS || _stack.size() > MAX_BACKTRACK) {
        overflow = true;
        return false;
      }
      const Inst& in = _r.prog[(size_t)pc];
      bool ok = true;
      switch (in.op) {
        case Inst::CLASS:
          ok = pos < _len && _r.sets[(size_t)in.a].test((unsigned char)_s[pos]);
          ++pos;
          ++pc;
          break;
        case Inst::RUN: {
          const std::bitset<256>& set = _r.sets[(size_t)in.a];
          int n = 0;
          while (pos + n < _len && (in.c < 0 || n < in.c) && set.test((unsigned char)_s[pos + n])) ++n;
          ok = n >= in.b;
          if (n > in.b) push(Frame::RUN_BACK, pc + 1, pos + n, pos + in.b);
          pos += n;
          ++pc;
          break;
        }
        case Inst::BOL: ok = pos == 0; ++pc; break;
        case Inst::EOL: ok = pos == _len; ++pc; break;
        case Inst::WORDB: case Inst::NWORDB:
          ok = (word(pos - 1) != word(pos)) == (in.op == Inst::WORDB);
          ++pc;
          break;
        case Inst::SAVE:
          push(Frame::UNDO_CAPTURE, in.a, _caps[(size_t)in.a]);
          _caps[(size_t)in.a] = pos;
          ++pc;
          break;
        case Inst::SPLIT:
          push(Frame::BRANCH, in.b, pos);
          pc = in.a;
          break;
        case Inst::JMP: pc = in.a; break;
        case Inst::LOOP_INIT:
          push(Frame::UNDO_LOOP, in.a, _count[(size_t)in.a], _start[(size_t)in.a]);
          _count[(size_t)in.a] = 0;
          _start[(size_t)in.a] = -1;
          ++pc;
          break;
        case Inst::LOOP: {
          int count = _count[(size_t)in.a];
          // an iteration that matched nothing would match nothing for ever: the loop ends there
          if ((count > 0 && pos == _start[(size_t)in.a]) || (in.c >= 0 && count >= in.c)) {
            pc = in.d;
            break;
          }
          // the exit is tried with the count as it stands, so its choice point goes below the undo record
          if (count >= in.b) push(Frame::BRANCH, in.d, pos);
          push(Frame::UNDO_LOOP, in.a, count, _start[(size_t)in.a]);
          _count[(size_t)in.a] = count + 1;
          _start[(size_t)in.a] = pos;
          ++pc;
          break;
        }
        case Inst::MATCH:
          if (!anchored || pos == _len) return true;
          ok = false;
          break;
      }
      if (!ok && !backtrack(pc, pos)) return false;
    }
  }
  Capture capture(int group) const { return {_caps[(size_t)(2 * group)], _caps[(size_t)(2 * group + 1)]}; }

 private:
  struct Frame {
    enum Kind { BRANCH, RUN_BACK, UNDO_CAPTURE, UNDO_LOOP } kind;
    int a, b, c;
  };
  const Regex& _r;
  const char* _s;
  int _len;
  std::vector<int> _caps;           // begin and end of each group
  std::vector<int> _count, _start;  // per loop: iterations so far, where the current one began
  std::vector<Frame> _stack;
  long _steps = 0;

  void push(Frame::Kind kind, int a, int b, int c = 0) { _stack.push_back({kind, a, b, c}); }
  bool word(int pos) const { return pos >= 0 && pos < _len && (isalnum((unsigned char)_s[pos]) || _s[pos] == '_'); }

  // Undoes the records above the latest choice point and resumes there; false when none is left.
  bool backtrack(int& pc, int& pos) {
    while (!_stack.empty()) {
      Frame f = _stack.back();
      _stack.pop_back();
      switch (f.kind) {
        case Frame::UNDO_CAPTURE: _caps[(size_t)f.a] = f.b; break;
        case Frame::UNDO_LOOP: _count[(size_t)f.a] = f.b; _start[(size_t)f.a] = f.c; break;
        case Frame::BRANCH: pc = f.a; pos = f.b; return true;
        case Frame::RUN_BACK:
          // the run gives back one character, and keeps its choice point while above its minimum
          pos = f.b - 1;
          if (pos > f.c) push(Frame::RUN_BACK, f.a, pos, f.c);
          pc = f.a;
          return true;
      }
    }
    return false;
  }
};

Regex* self_regex(HSQUIRRELVM v) {
  SQUserPointer p = nullptr;
  if (SQ_FAILED(sq_getinstanceup(v, 1, &p, nullptr))) return nullptr;
  return static_cast<Regex*>(p);
}

SQInteger release_regex(SQUserPointer p, SQInteger) {
  delete static_cast<Regex*>(p);
  return 0;
}

SQInteger rex_constructor(HSQUIRRELVM v) {
  const SQChar* pat;
  SQInteger len;
  if (SQ_FAILED(sq_getstringandsize(v, 2, &pat, &len))) return sq_throwerror(v, "regexp: string expected");
  std::unique_ptr<Regex> r(new Regex());
  std::string error;
  if (!Parser(pat, (size_t)len, *r).parse(error)) return sq_throwerror(v, error.c_str());
  Compiler(*r).compile();
  sq_setinstanceup(v, 1, r.release());
  sq_setreleasehook(v, 1, release_regex);
  return 0;
}

// Finds the first match at or after start; answers false with the error raised on overflow.
bool find(HSQUIRRELVM v, int len, int start, bool anchored, Matcher& m, bool& error) {
  error = false;
  for (int from = start; from <= len; ++from) {
    if (m.run(from, anchored)) return true;
    if (m.overflow) {
      error = true;
      sq_throwerror(v, "regexp: the match is too complex");
      return false;
    }
    if (anchored) return false;
  }
  return false;
}

bool args(HSQUIRRELVM v, Regex*& r, const SQChar*& s, int& len, int& start) {
  r = self_regex(v);
  SQInteger n;
  if (!r || SQ_FAILED(sq_getstringandsize(v, 2, &s, &n))) return false;
  len = (int)n;
  SQInteger st = 0;
  if (sq_gettop(v) > 2) sq_getinteger(v, 3, &st);
  start = (int)st;
  return start >= 0 && start <= len;
}

void push_range(HSQUIRRELVM v, int begin, int end) {
  sq_newtable(v);
  sq_pushstring(v, "begin", -1);
  sq_pushinteger(v, begin);
  sq_newslot(v, -3, SQFalse);
  sq_pushstring(v, "end", -1);
  sq_pushinteger(v, end);
  sq_newslot(v, -3, SQFalse);
}

SQInteger rex_match(HSQUIRRELVM v) {
  Regex* r;
  const SQChar* s;
  int len, start;
  if (!args(v, r, s, len, start)) return sq_throwerror(v, "regexp.match: invalid arguments");
  Matcher m(*r, s, len);
  bool error;
  bool found = find(v, len, 0, true, m, error);
  if (error) return SQ_ERROR;
  sq_pushbool(v, found);
  return 1;
}

SQInteger rex_search(HSQUIRRELVM v) {
  Regex* r;
  const SQChar* s;
  int len, start;
  if (!args(v, r, s, len, start)) return sq_throwerror(v, "regexp.search: invalid arguments");
  Matcher m(*r, s, len);
  bool error;
  if (!find(v, len, start, false, m, error)) return error ? SQ_ERROR : 0;
  push_range(v, m.capture(0).begin, m.capture(0).end);
  return 1;
}

SQInteger rex_capture(HSQUIRRELVM v) {
  Regex* r;
  const SQChar* s;
  int len, start;
  if (!args(v, r, s, len, start)) return sq_throwerror(v, "regexp.capture: invalid arguments");
  Matcher m(*r, s, len);
  bool error;
  if (!find(v, len, start, false, m, error)) return error ? SQ_ERROR : 0;
  sq_newarray(v, 0);
  for (int g = 0; g < r->ngroups; ++g) {
    Capture c = m.capture(g);
    push_range(v, c.begin < 0 ? 0 : c.begin, c.end < 0 ? 0 : c.end);
    sq_arrayappend(v, -2);
  }
  return 1;
}

SQInteger rex_subexpcount(HSQUIRRELVM v) {
  Regex* r = self_regex(v);
  if (!r) return sq_throwerror(v, "regexp: not constructed");
  sq_pushinteger(v, r->ngroups);
  return 1;
}

}  // namespace

SQRESULT sqstd_register_regexp(HSQUIRRELVM v) {
  sq_pushstring(v, "regexp", -1);
  if (SQ_FAILED(sq_newclass(v, SQFalse))) return SQ_ERROR;
  const struct { const char* name; SQFUNCTION f; SQInteger nparams; const char* mask; } methods[] = {
      {"constructor", rex_constructor, 2, "xs"}, {"match", rex_match, 2, "xs"},
      {"search", rex_search, -2, "xsn"},        {"capture", rex_capture, -2, "xsn"},
      {"subexpcount", rex_subexpcount, 1, "x"},
  };
  for (const auto& m : methods) {
    sq_pushstring(v, m.name, -1);
    sq_newclosure(v, m.f, 0);
    sq_setparamscheck(v, m.nparams, m.mask);
    sq_setnativeclosurename(v, -1, m.name);
    sq_newslot(v, -3, SQFalse);
  }
  return sq_newslot(v, -3, SQFalse);
}
