// sqrun: runs one script file in a VM with the base, math and string libraries.
// print() goes to standard output; compile and runtime errors (with the call stack and the locals) go to
// standard error. Exit code 0 on success, 1 on any error.
#include "sqstdmath.h"
#include "sqstdstring.h"
#include "squirrel.h"
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

void print_out(HSQUIRRELVM, const SQChar* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vfprintf(stdout, fmt, ap);
  va_end(ap);
}

void print_err(HSQUIRRELVM, const SQChar* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vfprintf(stderr, fmt, ap);
  va_end(ap);
}

void compiler_error(HSQUIRRELVM, const SQChar* desc, const SQChar* source, SQInteger line, SQInteger column) {
  fprintf(stderr, "%s(%d,%d): error: %s\n", source, (int)line, (int)column, desc);
}

// Reads the value on top of the stack and leaves it there for the caller to pop. The string
// pointer belongs to the VM, so it is used before that pop. Integers are cast to int to match %d,
// since SQInteger can be wider.
void print_value(HSQUIRRELVM v, const char* name) {
  switch (sq_gettype(v, -1)) {
    case OT_NULL: fprintf(stderr, "  [%s] NULL\n", name); break;
    case OT_INTEGER: { SQInteger i; sq_getinteger(v, -1, &i); fprintf(stderr, "  [%s] %d\n", name, (int)i); break; }
    case OT_FLOAT: { SQFloat f; sq_getfloat(v, -1, &f); fprintf(stderr, "  [%s] %.14g\n", name, (double)f); break; }
    case OT_BOOL: { SQInteger i; sq_getinteger(v, -1, &i); fprintf(stderr, "  [%s] %s\n", name, i ? "true" : "false"); break; }
    case OT_STRING: { const SQChar* s; sq_getstring(v, -1, &s); fprintf(stderr, "  [%s] \"%s\"\n", name, s); break; }
    case OT_TABLE: fprintf(stderr, "  [%s] TABLE\n", name); break;
    case OT_ARRAY: fprintf(stderr, "  [%s] ARRAY\n", name); break;
    case OT_CLOSURE: fprintf(stderr, "  [%s] CLOSURE\n", name); break;
    case OT_NATIVECLOSURE: fprintf(stderr, "  [%s] NATIVECLOSURE\n", name); break;
    case OT_GENERATOR: fprintf(stderr, "  [%s] GENERATOR\n", name); break;
    case OT_CLASS: fprintf(stderr, "  [%s] CLASS\n", name); break;
    case OT_INSTANCE: fprintf(stderr, "  [%s] INSTANCE\n", name); break;
    case OT_WEAKREF: fprintf(stderr, "  [%s] WEAKREF\n", name); break;
    default: fprintf(stderr, "  [%s] %s\n", name, "OTHER"); break;
  }
}

// Runs while the failing frames are still on the call stack: level 0 is this handler.
SQInteger runtime_error(HSQUIRRELVM v) {
  const SQChar* msg = "unknown";
  // Slot 1 holds the "this" object and slot 2 the thrown value. A script may throw something other
  // than a string; the read then fails and msg is set back to "unknown".
  if (sq_gettop(v) >= 2 && SQ_FAILED(sq_getstring(v, 2, &msg))) msg = "unknown";
  fprintf(stderr, "error: %s\nCALLSTACK\n", msg);
  SQStackInfos si;
  for (SQInteger level = 1; SQ_SUCCEEDED(sq_stackinfos(v, level, &si)); ++level)
    fprintf(stderr, "  %s(%d): %s()\n", si.source ? si.source : "unknown", (int)si.line,
            si.funcname ? si.funcname : "unknown");
  fprintf(stderr, "LOCALS\n");
  for (SQInteger level = 1; SQ_SUCCEEDED(sq_stackinfos(v, level, &si)); ++level) {
    const SQChar* name;
    // sq_getlocal pushes the local's value when it returns a name and nothing when it returns
    // null, so one pop per turn keeps the stack level.
    for (SQUnsignedInteger seq = 0; (name = sq_getlocal(v, (SQUnsignedInteger)level, seq)) != nullptr; ++seq) {
      print_value(v, name);
      sq_poptop(v);
    }
  }
  return 0;
}

// Appends the file to out in chunks of up to 64 KB. fread returns 0 both at the end and on an
// error, so ferror tells them apart; after a failure out may hold part of the file.
bool read_file(const char* path, std::vector<char>& out) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: sqrun <script.nut>\n");
    return 1;
  }
  std::vector<char> text;
  if (!read_file(argv[1], text)) {
    fprintf(stderr, "sqrun: cannot read '%s'\n", argv[1]);
    return 1;
  }
  HSQUIRRELVM v = sq_open(1024);
  sq_setprintfunc(v, print_out, print_err);
  sq_setcompilererrorhandler(v, compiler_error);
  sq_newclosure(v, runtime_error, 0);
  sq_seterrorhandler(v);
  // The libraries register their functions in the table on top of the stack, here the root table.
  sq_pushroottable(v);
  sqstd_register_mathlib(v);
  sqstd_register_stringlib(v);
  sq_poptop(v);
  // Stays 1 unless both the compile and the call succeed.
  int rc = 1;
  // A successful compile leaves the script's closure on the stack. The root table pushed next is
  // its "this", the single argument sq_call counts; the call removes that argument but not the
  // closure, hence the pop.
  if (SQ_SUCCEEDED(sq_compilebuffer(v, text.data(), (SQInteger)text.size(), argv[1], SQTrue))) {
    sq_pushroottable(v);
    if (SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue))) rc = 0;
    sq_poptop(v);
  }
  fflush(stdout);
  sq_close(v);
  return rc;
}
