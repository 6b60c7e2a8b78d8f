// Lexer: turns a buffer of exactly `size` characters into tokens (no terminator is needed).
#ifndef SQ_LEXER_H
#define SQ_LEXER_H

#include "squirrel.h"
#include <string>

enum SQToken {
  TK_EOF = 0,
  // single characters use their own code (below 256)
  TK_IDENTIFIER = 256, TK_STRING_LITERAL, TK_INTEGER, TK_FLOAT,
  TK_EQ, TK_NE, TK_LE, TK_GE, TK_3WAYSCMP, TK_AND, TK_OR, TK_NEWSLOT, TK_DOUBLE_COLON,
  TK_PLUSPLUS, TK_MINUSMINUS, TK_PLUSEQ, TK_MINUSEQ, TK_MULEQ, TK_DIVEQ, TK_MODEQ,
  TK_SHIFTL, TK_SHIFTR, TK_USHIFTR, TK_VARPARAMS, TK_ATTR_OPEN, TK_ATTR_CLOSE,
  // keywords
  TK_BASE, TK_BREAK, TK_CASE, TK_CATCH, TK_CLASS, TK_CLONE, TK_CONTINUE, TK_CONST, TK_DEFAULT, TK_DELETE,
  TK_ELSE, TK_ENUM, TK_EXTENDS, TK_FOR, TK_FOREACH, TK_FUNCTION, TK_IF, TK_IN, TK_LOCAL, TK_NULL,
  TK_RESUME, TK_RETURN, TK_SWITCH, TK_THIS, TK_THROW, TK_TRY, TK_TYPEOF, TK_WHILE, TK_YIELD, TK_CONSTRUCTOR,
  TK_INSTANCEOF, TK_TRUE, TK_FALSE, TK_STATIC, TK_DO, TK_FILE, TK_LINE
};

struct SQLexer {
  const char* _src;
  SQInteger _size;
  SQInteger _pos = 0;
  SQInteger _line = 1;
  SQInteger _col = 1;
  // current token
  int _token = TK_EOF;
  SQInteger _tokline = 1, _tokcol = 1;
  bool _nlbefore = false;  // a newline came between the previous token and this one
  std::string _svalue;
  SQInteger _nvalue = 0;
  SQFloat _fvalue = 0;
  std::string _error;  // set when a lexical error was found
  SQInteger _errline = 0, _errcol = 0;

  SQLexer(const char* s, SQInteger size);
  int Lex();  // answers the next token; TK_EOF with _error set on a lexical error
  static const char* TokenName(int tok, char* buf);

 private:
  int Peek(SQInteger off = 0) const { return _pos + off < _size ? (unsigned char)_src[_pos + off] : -1; }
  void Next();
  bool Fail(const char* msg);
  int ReadString(int delim, bool verbatim);
  int ReadNumber();
  int ReadIdentifier();
  bool SkipBlockComment();
};

#endif
