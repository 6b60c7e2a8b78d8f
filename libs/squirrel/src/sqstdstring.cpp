// String library: format (printf-like, bounded), strip, lstrip, rstrip, split, startswith, endswith.
#include "sqstdstring.h"
#include "sqstdregexp.h"
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int MAX_WIDTH = 100;  // width and precision of one conversion

SQInteger fail(HSQUIRRELVM v, const char* msg) { return sq_throwerror(v, msg); }

}  // namespace

SQRESULT sqstd_format(HSQUIRRELVM v, SQInteger nformatstringidx, SQInteger* outlen, SQChar** output) {
  const SQChar* fmt;
  SQInteger fmtlen;
  if (SQ_FAILED(sq_getstringandsize(v, nformatstringidx, &fmt, &fmtlen))) return fail(v, "string expected");
  static thread_local std::string out;
  out.clear();
  SQInteger nparam = nformatstringidx + 1;
  SQInteger top = sq_gettop(v);
  for (SQInteger i = 0; i < fmtlen;) {
    if (fmt[i] != '%') {
      out += fmt[i++];
      continue;
    }
    if (i + 1 < fmtlen && fmt[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    std::string directive = "%";
    ++i;
    while (i < fmtlen && strchr("-+ #0", fmt[i])) directive += fmt[i++];
    int width = 0, prec = 0, digits = 0;
    while (i < fmtlen && isdigit((unsigned char)fmt[i])) {
      width = width * 10 + (fmt[i] - '0');
      directive += fmt[i++];
      if (++digits > 3 || width > MAX_WIDTH) return fail(v, "width is too long");
    }
    if (i < fmtlen && fmt[i] == '.') {
      directive += fmt[i++];
      digits = 0;
      while (i < fmtlen && isdigit((unsigned char)fmt[i])) {
        prec = prec * 10 + (fmt[i] - '0');
        directive += fmt[i++];
        if (++digits > 3 || prec > MAX_WIDTH) return fail(v, "precision is too long");
      }
    }
    if (i >= fmtlen) return fail(v, "incomplete format directive");
    char conv = fmt[i++];
    if (nparam > top) return fail(v, "not enough parameters for the given format string");
    char buf[512];
    switch (conv) {
      case 'd': case 'i': case 'x': case 'X': case 'o': case 'c': case 'u': {
        SQInteger n;
        if (SQ_FAILED(sq_getinteger(v, nparam, &n)) || sq_gettype(v, nparam) == OT_BOOL)
          return fail(v, "integer expected for the specified format");
        directive += conv == 'i' ? 'd' : conv;
        snprintf(buf, sizeof buf, directive.c_str(), (int)n);
        out += buf;
        break;
      }
      case 'f': case 'F': case 'g': case 'G': case 'e': case 'E': {
        SQFloat f;
        if (SQ_FAILED(sq_getfloat(v, nparam, &f))) return fail(v, "float expected for the specified format");
        directive += conv;
        snprintf(buf, sizeof buf, directive.c_str(), (double)f);
        out += buf;
        break;
      }
      case 's': {
        const SQChar* s;
        SQInteger len;
        if (SQ_FAILED(sq_getstringandsize(v, nparam, &s, &len))) return fail(v, "string expected for the specified format");
        directive += 's';
        // the string is passed as an argument, never as the format
        if (width == 0 && prec == 0 && directive == "%s") {
          out.append(s, (size_t)len);
        } else {
          std::string piece(s, (size_t)len);
          std::vector<char> big((size_t)len + MAX_WIDTH + 8);
          snprintf(big.data(), big.size(), directive.c_str(), piece.c_str());
          out += big.data();
        }
        break;
      }
      default: return fail(v, "invalid format");
    }
    ++nparam;
  }
  *outlen = (SQInteger)out.size();
  *output = &out[0];
  return SQ_OK;
}

namespace {

SQInteger str_format(HSQUIRRELVM v) {
  SQChar* s;
  SQInteger len;
  if (SQ_FAILED(sqstd_format(v, 2, &len, &s))) return SQ_ERROR;
  sq_pushstring(v, s, len);
  return 1;
}
SQInteger str_printf(HSQUIRRELVM v) {
  SQChar* s;
  SQInteger len;
  if (SQ_FAILED(sqstd_format(v, 2, &len, &s))) return SQ_ERROR;
  SQPRINTFUNCTION pf = sq_getprintfunc(v);
  if (pf) pf(v, "%s", s);
  return 0;
}
SQInteger strip_common(HSQUIRRELVM v, bool left, bool right) {
  const SQChar* s;
  SQInteger len;
  sq_getstringandsize(v, 2, &s, &len);
  SQInteger a = 0, b = len;
  if (left) while (a < b && isspace((unsigned char)s[a])) ++a;
  if (right) while (b > a && isspace((unsigned char)s[b - 1])) --b;
  sq_pushstring(v, s + a, b - a);
  return 1;
}
SQInteger str_strip(HSQUIRRELVM v) { return strip_common(v, true, true); }
SQInteger str_lstrip(HSQUIRRELVM v) { return strip_common(v, true, false); }
SQInteger str_rstrip(HSQUIRRELVM v) { return strip_common(v, false, true); }
SQInteger str_split(HSQUIRRELVM v) {
  const SQChar *s, *sep;
  SQInteger len, seplen;
  sq_getstringandsize(v, 2, &s, &len);
  sq_getstringandsize(v, 3, &sep, &seplen);
  if (seplen == 0) return fail(v, "empty separators string");
  SQBool skipempty = SQFalse;
  if (sq_gettop(v) > 3) sq_getbool(v, 4, &skipempty);
  bool issep[256] = {};
  for (SQInteger i = 0; i < seplen; ++i) issep[(unsigned char)sep[i]] = true;
  sq_newarray(v, 0);
  SQInteger start = 0;
  for (SQInteger i = 0; i <= len; ++i) {
    if (i == len || issep[(unsigned char)s[i]]) {
      // a piece ends at each separator, empty or not; the text after the last one only when there is some
      bool empty = i == start;
      if (!(empty && (skipempty || i == len))) {
        sq_pushstring(v, s + start, i - start);
        sq_arrayappend(v, -2);
      }
      start = i + 1;
    }
  }
  return 1;
}
SQInteger str_startswith(HSQUIRRELVM v) {
  const SQChar *s, *p;
  SQInteger len, plen;
  sq_getstringandsize(v, 2, &s, &len);
  sq_getstringandsize(v, 3, &p, &plen);
  sq_pushbool(v, plen <= len && memcmp(s, p, (size_t)plen) == 0);
  return 1;
}
SQInteger str_endswith(HSQUIRRELVM v) {
  const SQChar *s, *p;
  SQInteger len, plen;
  sq_getstringandsize(v, 2, &s, &len);
  sq_getstringandsize(v, 3, &p, &plen);
  sq_pushbool(v, plen <= len && memcmp(s + len - plen, p, (size_t)plen) == 0);
  return 1;
}

struct StrReg {
  const char* name;
  SQFUNCTION f;
  SQInteger nparams;
  const char* mask;
};
const StrReg STRING_FUNCS[] = {
    {"format", str_format, -2, ".s"},   {"printf", str_printf, -2, ".s"},
    {"strip", str_strip, 2, ".s"},      {"lstrip", str_lstrip, 2, ".s"},
    {"rstrip", str_rstrip, 2, ".s"},    {"split", str_split, -3, ".ssb"},
    {"startswith", str_startswith, 3, ".ss"}, {"endswith", str_endswith, 3, ".ss"},
};

}  // namespace

SQRESULT sqstd_register_stringlib(HSQUIRRELVM v) {
  for (const StrReg& r : STRING_FUNCS) {
    sq_pushstring(v, r.name, -1);
    sq_newclosure(v, r.f, 0);
    sq_setparamscheck(v, r.nparams, r.mask);
    sq_setnativeclosurename(v, -1, r.name);
    sq_newslot(v, -3, SQFalse);
  }
  return sqstd_register_regexp(v);
}
