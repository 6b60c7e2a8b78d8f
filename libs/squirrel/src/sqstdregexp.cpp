// The string library's regexp class: a backtracking matcher over a parsed pattern, with a bound on its
// recursion so a hostile pattern fails with an error instead of exhausting the C stack.
#include "sqstdregexp.h"
#include <bitset>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int MAX_DEPTH = 10000;
constexpr long MAX_STEPS = 5000000;  // per search: a pattern that backtracks without end fails instead
constexpr int MAX_REPEAT = 65535;

struct Node {
  enum Type { CLASS, BOL, EOL, WORDB, NWORDB, GROUP, REPEAT } type;
  std::bitset<256> set;                      // CLASS: the characters that match
  int group = -1;                            // GROUP: capture index, -1 for (?:...)
  std::vector<std::vector<Node>> alts;       // GROUP: alternatives; REPEAT: alts[0] is the repeated node
  int min = 0, max = 0;                      // REPEAT: max < 0 is unbounded
};

struct Regex {
  std::vector<Node> seq;
  int ngroups = 1;  // group 0 is the whole match
};

class Parser {
 public:
  Parser(const char* p, size_t n, Regex& r) : _p(p), _n(n), _r(r) {}
  bool parse(std::string& error) {
    Node top;
    top.type = Node::GROUP;
    top.group = 0;
    if (!alternatives(top, 0) || _i != _n) {
      error = _error.empty() ? "unexpected ')'" : _error;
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
    if (depth > 100) return fail("expression too deep");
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
      if (_p[_i] == '\\' && _i + 1 < _n) {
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
    if (_i >= _n) return fail("expected ']'");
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
          if (_i >= _n || _p[_i] != ')') return fail("expected ')'");
          ++_i;
          break;
        }
        case '\\': {
          if (_i >= _n) return fail("trailing '\\'");
          char e = _p[_i++];
          if (e == 'b' || e == 'B') { n.type = e == 'b' ? Node::WORDB : Node::NWORDB; break; }
          n.type = Node::CLASS;
          if (isclass(e)) predefined(e, n.set);
          else n.set.set((size_t)escape(e));
          break;
        }
        case '*': case '+': case '?': case '{': return fail("nothing to repeat");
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
          if (_i >= _n || _p[_i] != '}') return fail("expected '}'");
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

struct Capture { int begin = -1, end = -1; };

class Matcher {
 public:
  Matcher(const Regex& r, const char* s, int len) : _s(s), _len(len), caps((size_t)r.ngroups) {}
  const char* _s;
  int _len;
  std::vector<Capture> caps;
  bool overflow = false;
  long steps = 0;
  int matchEnd = -1;

  struct Cont {
    const std::vector<Node>* seq;
    size_t idx;
    const Cont* next;
    int closeGroup;       // a group that ends here, or -1
    const Node* repeat;   // set: one more iteration of this repeat was matched
    int count, start;
  };

  bool run(const std::vector<Node>& seq, size_t idx, int pos, const Cont* k, int depth) {
    if (depth > MAX_DEPTH || ++steps > MAX_STEPS) { overflow = true; return false; }
    if (idx == seq.size()) return resume(pos, k, depth);
    const Node& n = seq[idx];
    switch (n.type) {
      case Node::CLASS:
        return pos < _len && n.set.test((unsigned char)_s[pos]) && run(seq, idx + 1, pos + 1, k, depth + 1);
      case Node::BOL: return pos == 0 && run(seq, idx + 1, pos, k, depth + 1);
      case Node::EOL: return pos == _len && run(seq, idx + 1, pos, k, depth + 1);
      case Node::WORDB: case Node::NWORDB: {
        bool at = word(pos - 1) != word(pos);
        return at == (n.type == Node::WORDB) && run(seq, idx + 1, pos, k, depth + 1);
      }
      case Node::GROUP: {
        Cont after{&seq, idx + 1, k, n.group, nullptr, 0, 0};
        Capture saved = n.group >= 0 ? caps[(size_t)n.group] : Capture();
        for (const std::vector<Node>& alt : n.alts) {
          if (n.group >= 0) caps[(size_t)n.group].begin = pos;
          if (run(alt, 0, pos, &after, depth + 1)) return true;
          if (overflow) return false;
        }
        if (n.group >= 0) caps[(size_t)n.group] = saved;
        return false;
      }
      case Node::REPEAT: return repeat(n, 0, pos, seq, idx, k, depth + 1);
    }
    return false;
  }

 private:
  bool word(int pos) const { return pos >= 0 && pos < _len && (isalnum((unsigned char)_s[pos]) || _s[pos] == '_'); }

  // greedy: one more iteration first, then the rest of the sequence
  bool repeat(const Node& r, int count, int pos, const std::vector<Node>& seq, size_t idx, const Cont* k, int depth) {
    if (r.max < 0 || count < r.max) {
      Cont again{&seq, idx, k, -1, &r, count + 1, pos};
      if (run(r.alts[0], 0, pos, &again, depth + 1)) return true;
      if (overflow) return false;
    }
    return count >= r.min && run(seq, idx + 1, pos, k, depth + 1);
  }

  bool resume(int pos, const Cont* k, int depth) {
    if (!k) {
      matchEnd = pos;
      return true;
    }
    if (k->repeat) {
      if (pos == k->start)  // an empty iteration: do not loop on it
        return k->count >= k->repeat->min && run(*k->seq, k->idx + 1, pos, k->next, depth + 1);
      return repeat(*k->repeat, k->count, pos, *k->seq, k->idx, k->next, depth + 1);
    }
    if (k->closeGroup >= 0) {
      Capture& c = caps[(size_t)k->closeGroup];
      int old = c.end;
      c.end = pos;
      if (run(*k->seq, k->idx, pos, k->next, depth + 1)) return true;
      c.end = old;
      return false;
    }
    return run(*k->seq, k->idx, pos, k->next, depth + 1);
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
  if (!Parser(pat, (size_t)len, *r).parse(error)) return sq_throwerror(v, ("regexp: " + error).c_str());
  sq_setinstanceup(v, 1, r.release());
  sq_setreleasehook(v, 1, release_regex);
  return 0;
}

// Finds the first match at or after start; answers false with the error raised on overflow.
bool find(HSQUIRRELVM v, Regex* r, int len, int start, bool anchored, Matcher& m, bool& error) {
  error = false;
  for (int from = start; from <= len; ++from) {
    for (Capture& c : m.caps) c = Capture();
    if (m.run(r->seq, 0, from, nullptr, 0)) {
      if (!anchored || m.matchEnd == len) return true;
    }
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
  bool found = find(v, r, len, 0, true, m, error);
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
  if (!find(v, r, len, start, false, m, error)) return error ? SQ_ERROR : 0;
  push_range(v, m.caps[0].begin, m.caps[0].end);
  return 1;
}

SQInteger rex_capture(HSQUIRRELVM v) {
  Regex* r;
  const SQChar* s;
  int len, start;
  if (!args(v, r, s, len, start)) return sq_throwerror(v, "regexp.capture: invalid arguments");
  Matcher m(*r, s, len);
  bool error;
  if (!find(v, r, len, start, false, m, error)) return error ? SQ_ERROR : 0;
  sq_newarray(v, 0);
  for (const Capture& c : m.caps) {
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
