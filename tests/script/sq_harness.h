// Test helper: one VM with the standard libraries whose print output and errors are collected.
#pragma once
#include "sqstdmath.h"
#include "sqstdstring.h"
#include "squirrel.h"
#include <cstdarg>
#include <cstdio>
#include <string>

struct ScriptRun {
  HSQUIRRELVM v = nullptr;
  std::string out;           // print() output
  std::string compileError;  // "line:column: desc" from the compiler handler
  int compileErrors = 0;
  std::string lastError;

  ScriptRun() {
    v = sq_open(1024);
    sq_setforeignptr(v, this);
    sq_setprintfunc(v, &ScriptRun::print, &ScriptRun::print);
    sq_setcompilererrorhandler(v, &ScriptRun::compilerError);
    sq_pushroottable(v);
    sqstd_register_mathlib(v);
    sqstd_register_stringlib(v);
    sq_poptop(v);
  }
  ~ScriptRun() { if (v) sq_close(v); }
  ScriptRun(const ScriptRun&) = delete;
  ScriptRun& operator=(const ScriptRun&) = delete;

  static ScriptRun& of(HSQUIRRELVM v) { return *static_cast<ScriptRun*>(sq_getforeignptr(v)); }
  static void print(HSQUIRRELVM v, const SQChar* fmt, ...) {
    char buf[4096];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    of(v).out += buf;
  }
  static void compilerError(HSQUIRRELVM v, const SQChar* desc, const SQChar*, SQInteger line, SQInteger col) {
    of(v).compileError = std::to_string(line) + ":" + std::to_string(col) + ": " + desc;
    ++of(v).compileErrors;
  }

  // Compiles and runs text; answers true on success, else lastError holds the error's text.
  bool run(const std::string& text, const char* name = "test.nut") {
    SQInteger top = sq_gettop(v);
    if (SQ_FAILED(sq_compilebuffer(v, text.data(), (SQInteger)text.size(), name, SQTrue))) {
      fetchError();
      return sq_gettop(v) == top && false;
    }
    sq_pushroottable(v);
    bool ok = SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue));
    if (!ok) fetchError();
    sq_poptop(v);
    return ok;
  }
  void fetchError() {
    sq_getlasterror(v);
    const SQChar* s;
    lastError = SQ_SUCCEEDED(sq_getstring(v, -1, &s)) ? s : "<not a string>";
    sq_poptop(v);
  }
};
