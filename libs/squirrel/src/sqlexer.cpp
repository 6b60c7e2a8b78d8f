/*
 * Turns script source text into tokens, one for each call to Lex. Lex skips whitespace and
 * comments, recognises operators itself, and passes strings, numbers and names to ReadString,
 * ReadNumber and ReadIdentifier. The token code goes into _token, and its payload into _svalue,
 * _nvalue or _fvalue, so a caller must use the payload before asking for the next token. Input is
 * consumed through Next, which keeps line and column in step with the position. An error is
 * recorded by Fail and then looks like end of input, so _error has to be checked to tell the two
 * apart.
 */
#include "sqlexer.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
struct Keyword { const char* name; int tok; };
// Searched in both directions: ReadIdentifier maps text to a token, TokenName maps a token back to
// its text. A new keyword therefore needs only one entry here.
const Keyword KEYWORDS[] = {
  {"base", TK_BASE}, {"break", TK_BREAK}, {"case", TK_CASE}, {"catch", TK_CATCH}, {"class", TK_CLASS},
  {"clone", TK_CLONE}, {"continue", TK_CONTINUE}, {"const", TK_CONST}, {"default", TK_DEFAULT},
  {"delete", TK_DELETE}, {"else", TK_ELSE}, {"enum", TK_ENUM}, {"extends", TK_EXTENDS}, {"for", TK_FOR},
  {"foreach", TK_FOREACH}, {"function", TK_FUNCTION}, {"if", TK_IF}, {"in", TK_IN}, {"local", TK_LOCAL},
  {"null", TK_NULL}, {"resume", TK_RESUME}, {"return", TK_RETURN}, {"switch", TK_SWITCH}, {"this", TK_THIS},
  {"throw", TK_THROW}, {"try", TK_TRY}, {"typeof", TK_TYPEOF}, {"while", TK_WHILE}, {"yield", TK_YIELD},
  {"constructor", TK_CONSTRUCTOR}, {"instanceof", TK_INSTANCEOF}, {"true", TK_TRUE}, {"false", TK_FALSE},
  {"static", TK_STATIC}, {"do", TK_DO}, {"__FILE__", TK_FILE}, {"__LINE__", TK_LINE},
};
}  // namespace

// A negative size is treated as empty input. A leading UTF-8 byte order mark is stepped over by
// setting _pos directly, so it does not count towards the column.
SQLexer::SQLexer(const char* s, SQInteger size) : _src(s), _size(size < 0 ? 0 : size) {
  if (_size >= 3 && (unsigned char)s[0] == 0xEF && (unsigned char)s[1] == 0xBB && (unsigned char)s[2] == 0xBF)
    _pos = 3;
}

// Does nothing at the end of input, so callers may advance without checking. Columns count bytes:
// a tab adds one, and a two-byte UTF-8 character adds two.
void SQLexer::Next() {
  if (_pos >= _size) return;
  if (_src[_pos] == '\n') {
    ++_line;
    _col = 1;
  } else {
    ++_col;
  }
  ++_pos;
}

// Only the first error is kept, with the current reading position rather than the start of the
// token; an unfinished string is thus reported where the input ends. The constant false result
// lets a bool method fail and return in one statement.
bool SQLexer::Fail(const char* msg) {
  if (_error.empty()) {
    _error = msg;
    _errline = _line;
    _errcol = _col;
  }
  _token = TK_EOF;
  return false;
}

// buf must hold at least 8 bytes and outlive the use of the result, because single-character
// tokens are written into it. Other results are string constants and leave buf untouched.
const char* SQLexer::TokenName(int tok, char* buf) {
  switch (tok) {
    case TK_EOF: return "end of script";
    case TK_IDENTIFIER: return "identifier";
    case TK_STRING_LITERAL: return "string literal";
    case TK_INTEGER: return "integer";
    case TK_FLOAT: return "float";
    case TK_EQ: return "==";
    case TK_NE: return "!=";
    case TK_LE: return "<=";
    case TK_GE: return ">=";
    case TK_AND: return "&&";
    case TK_OR: return "||";
    case TK_NEWSLOT: return "<-";
    case TK_DOUBLE_COLON: return "::";
    case TK_VARPARAMS: return "...";
    default: break;
  }
  for (const Keyword& k : KEYWORDS)
    if (k.tok == tok) return k.name;
  if (tok < 256) {
    snprintf(buf, 8, "%c", tok);
    return buf;
  }
  return "token";
}

bool SQLexer::SkipBlockComment() {
  Next();
  Next();
  for (;;) {
    if (_pos >= _size) return Fail("missing \"*/\" in comment");
    if (Peek() == '*' && Peek(1) == '/') {
      Next();
      Next();
      return true;
    }
    // A line break inside the comment counts as one before the next token, just as a bare newline
    // does.
    if (Peek() == '\n') _nlbefore = true;
    Next();
  }
}

int SQLexer::Lex() {
  _nlbefore = false;
  for (;;) {
    int c = Peek();
    // Recorded again on every pass, so after skipped blanks and comments these hold the start of
    // the token itself.
    _tokline = _line;
    _tokcol = _col;
    switch (c) {
      case -1: return _token = TK_EOF;
      case '\n': _nlbefore = true; Next(); continue;
      case ' ': case '\t': case '\r': case '\f': case '\v': Next(); continue;
      // Stops in front of the newline, leaving it to the '\n' case, which sets _nlbefore.
      case '#':
        while (_pos < _size && Peek() != '\n') Next();
        continue;
      case '/':
        if (Peek(1) == '/') {
          while (_pos < _size && Peek() != '\n') Next();
          continue;
        }
        if (Peek(1) == '*') {
          if (!SkipBlockComment()) return TK_EOF;
          continue;
        }
        if (Peek(1) == '>') { Next(); Next(); return _token = TK_ATTR_CLOSE; }
        Next();
        if (Peek() == '=') { Next(); return _token = TK_DIVEQ; }
        return _token = '/';
      case '=':
        Next();
        if (Peek() == '=') { Next(); return _token = TK_EQ; }
        return _token = '=';
      case '<':
        Next();
        // Longer operators are tried before their prefixes, so "<=>" is one token. It also means
        // "a<-1" yields TK_NEWSLOT, not a comparison with minus one.
        if (Peek() == '=') {
          Next();
          if (Peek() == '>') { Next(); return _token = TK_3WAYSCMP; }
          return _token = TK_LE;
        }
        if (Peek() == '-') { Next(); return _token = TK_NEWSLOT; }
        if (Peek() == '<') { Next(); return _token = TK_SHIFTL; }
        if (Peek() == '/') { Next(); return _token = TK_ATTR_OPEN; }
        return _token = '<';
      case '>':
        Next();
        if (Peek() == '=') { Next(); return _token = TK_GE; }
        if (Peek() == '>') {
          Next();
          if (Peek() == '>') { Next(); return _token = TK_USHIFTR; }
          return _token = TK_SHIFTR;
        }
        return _token = '>';
      case '!':
        Next();
        if (Peek() == '=') { Next(); return _token = TK_NE; }
        return _token = '!';
      case '@':
        Next();
        if (Peek() != '"') return _token = '@';  // a lambda
        return ReadString('"', true);
      case '"': case '\'': return ReadString(c, false);
      case '{': case '}': case '(': case ')': case '[': case ']': case ';': case ',': case '?': case '^':
      case '~':
        Next();
        return _token = c;
      case '.':
        Next();
        // All three dots must be present; ".." gives two separate '.' tokens.
        if (Peek() == '.' && Peek(1) == '.') { Next(); Next(); return _token = TK_VARPARAMS; }
        return _token = '.';
      case '&':
        Next();
        if (Peek() == '&') { Next(); return _token = TK_AND; }
        return _token = '&';
      case '|':
        Next();
        if (Peek() == '|') { Next(); return _token = TK_OR; }
        return _token = '|';
      case ':':
        Next();
        if (Peek() == ':') { Next(); return _token = TK_DOUBLE_COLON; }
        return _token = ':';
      case '*':
        Next();
        if (Peek() == '=') { Next(); return _token = TK_MULEQ; }
        return _token = '*';
      case '%':
        Next();
        if (Peek() == '=') { Next(); return _token = TK_MODEQ; }
        return _token = '%';
      case '-':
        Next();
        if (Peek() == '=') { Next(); return _token = TK_MINUSEQ; }
        if (Peek() == '-') { Next(); return _token = TK_MINUSMINUS; }
        return _token = '-';
      case '+':
        Next();
        if (Peek() == '=') { Next(); return _token = TK_PLUSEQ; }
        if (Peek() == '+') { Next(); return _token = TK_PLUSPLUS; }
        return _token = '+';
      default:
        // A number must start with a digit: "-5" gives '-' and then 5, and ".5" gives '.' and then
        // 5.
        if (c >= '0' && c <= '9') return ReadNumber();
        if (c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return ReadIdentifier();
        {
          char msg[64];
          // Bytes outside printable ASCII are reported by code to keep the message readable.
          if (c >= 32 && c < 127) snprintf(msg, sizeof msg, "unexpected character '%c'", c);
          else snprintf(msg, sizeof msg, "unexpected character (code %d)", c);
          Fail(msg);
          return TK_EOF;
        }
    }
  }
}

// Returns -1 for anything that is not a hex digit, including the -1 that marks end of input, which
// is what stops the digit loops below.
static int hexval(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Entered with the opening quote still unread. Verbatim strings keep backslashes as they are and
// may span lines; the others decode escapes and must end on the same line.
int SQLexer::ReadString(int delim, bool verbatim) {
  Next();
  _svalue.clear();
  for (;;) {
    int c = Peek();
    if (c == -1) { Fail("unfinished string"); return TK_EOF; }
    if (c == '\n' && !verbatim) { Fail("newline in a constant"); return TK_EOF; }
    if (c == delim) {
      Next();
      // For example, @"a""b" yields a"b.
      if (verbatim && Peek() == '"') {  // "" inside a verbatim string is one quote
        _svalue += '"';
        Next();
        continue;
      }
      break;
    }
    if (c == '\\' && !verbatim) {
      Next();
      int e = Peek();
      switch (e) {
        case 't': _svalue += '\t'; Next(); break;
        case 'a': _svalue += '\a'; Next(); break;
        case 'b': _svalue += '\b'; Next(); break;
        case 'n': _svalue += '\n'; Next(); break;
        case 'r': _svalue += '\r'; Next(); break;
        case 'v': _svalue += '\v'; Next(); break;
        case 'f': _svalue += '\f'; Next(); break;
        // Takes a single digit, so "\012" is a NUL followed by "12". _svalue may hold embedded
        // NULs, and its size gives the true length.
        case '0': _svalue += '\0'; Next(); break;
        case '\\': _svalue += '\\'; Next(); break;
        case '"': _svalue += '"'; Next(); break;
        case '\'': _svalue += '\''; Next(); break;
        case 'x': {
          Next();
          int v = 0, n = 0;
          // Reads at most two digits: "\x41B" becomes 4 * 16 + 1 = 65, 'A', followed by a plain
          // 'B'.
          while (n < 2 && hexval(Peek()) >= 0) { v = v * 16 + hexval(Peek()); Next(); ++n; }
          if (n == 0) { Fail("hexadecimal number expected"); return TK_EOF; }
          _svalue += (char)v;
          break;
        }
        // Input ending right after the backslash lands here too.
        default: Fail("unrecognised escaper char"); return TK_EOF;
      }
      continue;
    }
    _svalue += (char)c;
    Next();
  }
  // Single quotes make an integer from exactly one byte: 'A' is 65, while '' and 'ab' fail. Going
  // through unsigned char makes '\xFF' 255 instead of a possible -1.
  if (delim == '\'') {
    if (_svalue.size() != 1) { Fail("invalid character"); return TK_EOF; }
    _nvalue = (SQInteger)(unsigned char)_svalue[0];
    return _token = TK_INTEGER;
  }
  return _token = TK_STRING_LITERAL;
}

int SQLexer::ReadNumber() {
  std::string text;
  bool isfloat = false;
  if (Peek() == '0' && (Peek(1) == 'x' || Peek(1) == 'X')) {
    Next();
    Next();
    uint32_t v = 0;
    int n = 0;
    while (hexval(Peek()) >= 0) {
      // Eight digits fill the 32 bits of v, so a ninth is refused before it can push out the top
      // ones. Leading zeros count as digits.
      if (++n > 8) { Fail("too many digits for an Hex number"); return TK_EOF; }
      v = v * 16 + (uint32_t)hexval(Peek());
      Next();
    }
    if (n == 0) { Fail("expected hex digits"); return TK_EOF; }
    _nvalue = (SQInteger)v;
    return _token = TK_INTEGER;
  }
  // Octal needs a second digit from 0 to 7: "017" is 1 * 8 + 7 = 15, "018" fails, and "08" falls
  // through to decimal 8.
  if (Peek() == '0' && Peek(1) >= '0' && Peek(1) <= '7') {
    Next();
    uint64_t v = 0;
    while (Peek() >= '0' && Peek() <= '9') {
      if (Peek() > '7') { Fail("invalid octal number"); return TK_EOF; }
      v = v * 8 + (uint64_t)(Peek() - '0');
      if (v > 0xFFFFFFFFull) { Fail("integer constant too large"); return TK_EOF; }
      Next();
    }
    _nvalue = (SQInteger)(uint32_t)v;
    return _token = TK_INTEGER;
  }
  while (Peek() >= '0' && Peek() <= '9') { text += (char)Peek(); Next(); }
  // A dot followed by another dot is left unread, so "1..." gives 1 and then TK_VARPARAMS. A lone
  // trailing dot is enough for a float: "1." is 1.0.
  if (Peek() == '.' && Peek(1) != '.') {
    isfloat = true;
    text += '.';
    Next();
    while (Peek() >= '0' && Peek() <= '9') { text += (char)Peek(); Next(); }
  }
  if (Peek() == 'e' || Peek() == 'E') {
    isfloat = true;
    text += 'e';
    Next();
    if (Peek() == '+' || Peek() == '-') { text += (char)Peek(); Next(); }
    if (!(Peek() >= '0' && Peek() <= '9')) { Fail("exponent expected"); return TK_EOF; }
    while (Peek() >= '0' && Peek() <= '9') { text += (char)Peek(); Next(); }
  }
  if (isfloat) {
    _fvalue = strtof(text.c_str(), nullptr);
    return _token = TK_FLOAT;
  }
  uint64_t v = 0;
  for (char ch : text) {
    v = v * 10 + (uint64_t)(ch - '0');
    // Pinning v just above the limit keeps a very long literal from wrapping the 64-bit value back
    // into range.
    if (v > 0xFFFFFFFFull) v = 0x100000000ull;  // saturates: reported below
  }
  if (v > 0xFFFFFFFFull) { Fail("integer constant too large"); return TK_EOF; }
  _nvalue = (SQInteger)(uint32_t)v;
  return _token = TK_INTEGER;
}

// Keywords match by exact, case-sensitive text, so "While" is an identifier. _svalue holds the
// spelling in either case.
int SQLexer::ReadIdentifier() {
  _svalue.clear();
  for (;;) {
    int c = Peek();
    if (c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      _svalue += (char)c;
      Next();
    } else {
      break;
    }
  }
  for (const Keyword& k : KEYWORDS)
    if (_svalue == k.name) return _token = k.tok;
  return _token = TK_IDENTIFIER;
}
