// String library: format (printf-like, bounded), strip, lstrip, rstrip, split, startswith, endswith.
#include "sqstdstring.h"
#include "sqstdregexp.h"
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds the string functions that scripts call and puts them into a table of the VM. Formatting
// walks the format text once, copies plain runs, and parses each directive into a Directive that
// append_integer or append_float write directly, with snprintf taking the forms they decline. The
// result sits in a per-thread buffer that the next sqstd_format call on the thread overwrites, so
// str_format and str_printf use it at once. The other functions read their strings unchecked,
// since the type masks set at registration make CallNative turn away wrong types first.
constexpr int MAX_WIDTH = 100;  // width and precision of one conversion

SQInteger fail(HSQUIRRELVM v, const char* msg) { return sq_throwerror(v, msg); }

// The flags, width and precision of one directive.
struct Directive {
  // hasprec is kept apart from prec because an explicit precision of 0 differs from none: %.0f
  // writes no decimals, while %f falls back to 6.
  bool left = false, plus = false, space = false, alt = false, zero = false, hasprec = false;
  int width = 0, prec = 0;
};

// Appends a number written by to_chars (its digits after any '-') padded the way printf pads it.
void append_padded(std::string& out, const char* first, const char* last, const Directive& d, bool withsign) {
  // The sign is split from the digits so that zeros can go between them. With width 6, the number
  // -42 has len 3 and pad 3, and comes out as three spaces and -42, as -00042 with the zero flag,
  // or as -42 and three spaces with the left flag, which also cancels zero padding.
  bool neg = first < last && *first == '-';
  if (neg) ++first;
  char sign = neg ? '-' : withsign && d.plus ? '+' : withsign && d.space ? ' ' : 0;
  size_t len = (size_t)(last - first) + (sign ? 1 : 0);
  size_t pad = (size_t)d.width > len ? (size_t)d.width - len : 0;
  bool zeros = d.zero && !d.left && first < last && *first != 'i' && *first != 'n';  // inf and nan take spaces
  if (!d.left && !zeros) out.append(pad, ' ');
  if (sign) out += sign;
  if (zeros) out.append(pad, '0');
  out.append(first, last);
  if (d.left) out.append(pad, ' ');
}

void append_upper(std::string& out, size_t from) {
  for (size_t k = from; k < out.size(); ++k) out[k] = (char)toupper((unsigned char)out[k]);
}

// Integers without '#' or a precision, and floats without '#', are written here; the other forms, rare in
// scripts, go through snprintf.
bool append_integer(std::string& out, SQInteger n, char conv, const Directive& d) {
  // Declines before anything is written to out, so the caller can fall back to snprintf without
  // doubling output.
  if (d.alt || d.hasprec || conv == 'c') return false;
  char buf[40];
  std::to_chars_result r;
  switch (conv) {
    case 'd': case 'i': r = std::to_chars(buf, buf + sizeof buf, n); break;
    // The unsigned conversions read the 32 bits as they are: -1 with %x gives ffffffff and no
    // sign.
    case 'u': r = std::to_chars(buf, buf + sizeof buf, (uint32_t)n); break;
    case 'o': r = std::to_chars(buf, buf + sizeof buf, (uint32_t)n, 8); break;
    default: r = std::to_chars(buf, buf + sizeof buf, (uint32_t)n, 16); break;
  }
  size_t from = out.size();
  append_padded(out, buf, r.ptr, d, conv == 'd' || conv == 'i');
  if (conv == 'X') append_upper(out, from);
  return true;
}

bool append_float(std::string& out, SQFloat f, char conv, const Directive& d) {
  if (d.alt) return false;
  char buf[512];
  char lower = (char)tolower((unsigned char)conv);
  std::chars_format form = lower == 'f' ? std::chars_format::fixed
                           : lower == 'e' ? std::chars_format::scientific : std::chars_format::general;
  std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, (double)f, form, d.hasprec ? d.prec : 6);
  if (r.ec != std::errc()) return false;
  size_t from = out.size();
  append_padded(out, buf, r.ptr, d, true);
  if (conv != lower) append_upper(out, from);
  return true;
}

}  // namespace

SQRESULT sqstd_format(HSQUIRRELVM v, SQInteger nformatstringidx, SQInteger* outlen, SQChar** output) {
  const SQChar* fmt;
  SQInteger fmtlen;
  if (SQ_FAILED(sq_getstringandsize(v, nformatstringidx, &fmt, &fmtlen))) return fail(v, "string expected");
  static thread_local std::string out;
  out.clear();
  // Parameters are taken in order from the slot after the format string; extra ones are ignored.
  SQInteger nparam = nformatstringidx + 1;
  SQInteger top = sq_gettop(v);
  for (SQInteger i = 0; i < fmtlen;) {
    const char* pct = (const char*)memchr(fmt + i, '%', (size_t)(fmtlen - i));
    SQInteger run = pct ? (SQInteger)(pct - fmt) - i : fmtlen - i;
    out.append(fmt + i, (size_t)run);
    i += run;
    if (i >= fmtlen) break;
    if (i + 1 < fmtlen && fmt[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    SQInteger start = i++;
    Directive d;
    for (; i < fmtlen && strchr("-+ #0", fmt[i]); ++i) {
      switch (fmt[i]) {
        case '-': d.left = true; break;
        case '+': d.plus = true; break;
        case ' ': d.space = true; break;
        case '#': d.alt = true; break;
        default: d.zero = true; break;
      }
    }
    int digits = 0;
    while (i < fmtlen && isdigit((unsigned char)fmt[i])) {
      d.width = d.width * 10 + (fmt[i++] - '0');
      // Tested after each digit, so the product above cannot overflow: 100 passes and 101 fails.
      if (++digits > 3 || d.width > MAX_WIDTH) return fail(v, "width is too long");
    }
    if (i < fmtlen && fmt[i] == '.') {
      ++i;
      d.hasprec = true;
      digits = 0;
      while (i < fmtlen && isdigit((unsigned char)fmt[i])) {
        d.prec = d.prec * 10 + (fmt[i++] - '0');
        // Leading zeros keep the value small, so the digit count ends them: .005 passes and .0005
        // fails.
        if (++digits > 3 || d.prec > MAX_WIDTH) return fail(v, "precision is too long");
      }
    }
    if (i >= fmtlen) return fail(v, "incomplete format directive");
    std::string directive(fmt + start, (size_t)(i - start));
    char conv = fmt[i++];
    if (nparam > top) return fail(v, "not enough parameters for the given format string");
    char buf[512];
    switch (conv) {
      case 'd': case 'i': case 'x': case 'X': case 'o': case 'c': case 'u': {
        SQInteger n;
        if (SQ_FAILED(sq_getinteger(v, nparam, &n)) || sq_gettype(v, nparam) == OT_BOOL)
          return fail(v, "integer expected for the specified format");
        if (append_integer(out, n, conv, d)) break;
        directive += conv == 'i' ? 'd' : conv;
        snprintf(buf, sizeof buf, directive.c_str(), (int)n);
        out += buf;
        break;
      }
      case 'f': case 'F': case 'g': case 'G': case 'e': case 'E': {
        SQFloat f;
        if (SQ_FAILED(sq_getfloat(v, nparam, &f))) return fail(v, "float expected for the specified format");
        if (append_float(out, f, conv, d)) break;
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
        if (directive == "%s") {
          out.append(s, (size_t)len);
        } else {
          std::string piece(s, (size_t)len);
          // Padding can add at most MAX_WIDTH characters, so the string, the padding and the final
          // zero fit.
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

// Slot 1 is the call's this, so the format string is at index 2. On failure the error set by
// sqstd_format is passed on.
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
// Moves two bounds inward and pushes what lies between. The right bound stops at the left one, so
// a string of blanks gives an empty string.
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
  // The end of the text counts as one more separator, and i == len is tested first so that no byte
  // past it is looked up. Splitting a,,b, on a comma gives a, an empty string and b; with
  // skipempty it gives a and b.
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
  // The length test comes first, so memcmp stays inside both strings. An empty prefix matches
  // every string.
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
  // Counts this as a parameter: a positive number must match exactly, a negative one is the
  // minimum. So split, with -3, needs text and separators and may take a flag as well, and its
  // mask has a letter for each of the four.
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

// Expects the target table on top of the stack. With the name and the closure pushed it lies at
// -3, and sq_newslot takes both off again, so the table is back on top for the next entry and for
// the regexp class.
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
