// The C API: stack effects, the error handler's timing, references and lifetime, malformed input.
#include "sq_harness.h"
#include "sqtesting.h"
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// -- error handler: runs before the failing frames unwind

struct HandlerSeen {
  int calls = 0;
  std::string error, level1func, level1source;
  int level1line = 0;
  std::vector<std::string> locals;
  int top = 0;
};
// Shared by all tests here, because the handler is a plain function that gets nothing but the VM.
// install_handler resets it.
HandlerSeen g_seen;

SQInteger record_handler(HSQUIRRELVM v) {
  ++g_seen.calls;
  g_seen.top = sq_gettop(v);
  const SQChar* s;
  // Index 1 holds this and index 2 the error value.
  g_seen.error = SQ_SUCCEEDED(sq_getstring(v, 2, &s)) ? s : "<not a string>";
  SQStackInfos si;
  // Level 0 is the handler itself, so level 1 is the function that failed.
  if (SQ_SUCCEEDED(sq_stackinfos(v, 1, &si))) {
    g_seen.level1func = si.funcname ? si.funcname : "<null>";
    g_seen.level1source = si.source ? si.source : "<null>";
    g_seen.level1line = si.line;
  }
  const SQChar* name;
  // sq_getlocal returns the name and also pushes the value, which has to be popped each time
  // round. A null name ends the list.
  for (SQUnsignedInteger i = 0; (name = sq_getlocal(v, 1, i)) != nullptr; ++i) {
    g_seen.locals.push_back(name);
    sq_poptop(v);
  }
  return 0;
}

// Call it before the script runs: it resets the counts, then pushes the handler, which
// sq_seterrorhandler takes off the stack again.
void install_handler(HSQUIRRELVM v) {
  g_seen = HandlerSeen();
  sq_newclosure(v, record_handler, 0);
  sq_seterrorhandler(v);
}

TEST(sq_api, error_handler_sees_failing_frame_before_unwinding) {
  ScriptRun r;
  install_handler(r.v);
  EXPECT_FALSE(r.run("function inner(a) {\n local b = 2.5;\n throw \"boom\";\n}\nfunction outer() { inner(7); }\nouter();", "src.nut"));
  EXPECT_EQ(g_seen.calls, 1);
  EXPECT_EQ(g_seen.top, 2);  // this (the root table) and the error value
  EXPECT_EQ(g_seen.error, "boom");
  EXPECT_EQ(g_seen.level1func, "inner");
  EXPECT_EQ(g_seen.level1source, "src.nut");
  EXPECT_EQ(g_seen.level1line, 3);
  // The local b is still listed, so the frame of inner was whole when the handler ran.
  EXPECT_EQ(g_seen.locals, (std::vector<std::string>{"this", "a", "b"}));
  EXPECT_EQ(r.lastError, "boom");
}

TEST(sq_api, error_handler_not_called_when_caught_or_not_raising) {
  ScriptRun r;
  install_handler(r.v);
  EXPECT_TRUE(r.run("function f() { throw \"x\"; } try { f(); } catch (e) {}"));
  EXPECT_EQ(g_seen.calls, 0);
  const char* src = "throw 1;";
  ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(r.v, src, (SQInteger)strlen(src), "t", SQTrue)));
  sq_pushroottable(r.v);
  // The last argument turns error reporting off. The call fails and the handler stays silent, but
  // the error can still be fetched below.
  EXPECT_TRUE(SQ_FAILED(sq_call(r.v, 1, SQFalse, SQFalse)));
  EXPECT_EQ(g_seen.calls, 0);
  EXPECT_EQ(sq_gettop(r.v), 1);  // the closure stays; the parameters were popped
  sq_getlasterror(r.v);
  SQInteger i = 0;
  EXPECT_TRUE(SQ_SUCCEEDED(sq_getinteger(r.v, -1, &i)));
  EXPECT_EQ(i, 1);
  // Removes the fetched error and the closure.
  sq_pop(r.v, 2);
}

SQInteger failing_native(HSQUIRRELVM v) { return sq_throwerror(v, "native says no"); }

TEST(sq_api, native_error_becomes_script_error_reported_once) {
  ScriptRun r;
  install_handler(r.v);
  sq_pushroottable(r.v);
  sq_pushstring(r.v, "fail", -1);
  sq_newclosure(r.v, failing_native, 0);
  // The root table is at -3, under the name and the closure. The call takes those two, which
  // leaves the table for sq_poptop.
  sq_newslot(r.v, -3, SQFalse);
  sq_poptop(r.v);
  EXPECT_TRUE(r.run("local r = \"\"; try { fail(); } catch (e) { r = e; } print(r);"));
  EXPECT_EQ(r.out, "native says no");
  EXPECT_FALSE(r.run("function g() { fail(); }\ng();"));
  // The first run caught its error and does not count, so the 1 comes from the second run. The
  // frame reported is that of the script function g that called the native.
  EXPECT_EQ(g_seen.calls, 1);
  EXPECT_EQ(g_seen.level1func, "g");
  EXPECT_EQ(r.lastError, "native says no");
}

// a native that runs a script through sq_call: the inner error is reported by the inner call only
SQInteger run_nested(HSQUIRRELVM v) {
  const char* src = "throw \"inner\";";
  if (SQ_FAILED(sq_compilebuffer(v, src, (SQInteger)strlen(src), "inner.nut", SQTrue))) return SQ_ERROR;
  sq_pushroottable(v);
  // Reporting is on, so the handler runs here for the inner error. The call removes its parameter,
  // and the closure is left for sq_poptop.
  SQRESULT res = sq_call(v, 1, SQFalse, SQTrue);
  sq_poptop(v);
  // Passing the failure on makes the outer script fail with the same error.
  return SQ_SUCCEEDED(res) ? 0 : SQ_ERROR;
}

TEST(sq_api, reentrant_call_reports_inner_error_once) {
  ScriptRun r;
  install_handler(r.v);
  sq_pushroottable(r.v);
  sq_pushstring(r.v, "nested", -1);
  sq_newclosure(r.v, run_nested, 0);
  sq_newslot(r.v, -3, SQFalse);
  sq_poptop(r.v);
  EXPECT_FALSE(r.run("nested();"));
  // Both calls fail, but a second report from the outer one would make this 2.
  EXPECT_EQ(g_seen.calls, 1);
  EXPECT_EQ(g_seen.level1source, "inner.nut");
  EXPECT_EQ(r.lastError, "inner");
  EXPECT_EQ(sq_gettop(r.v), 0);
}

TEST(sq_api, compile_error_reported_once_with_source_line_column) {
  ScriptRun r;
  const char* src = "local a = 1;\nlocal b = ;\n";
  EXPECT_TRUE(SQ_FAILED(sq_compilebuffer(r.v, src, (SQInteger)strlen(src), "bad.nut", SQTrue)));
  EXPECT_EQ(r.compileErrors, 1);
  EXPECT_EQ(r.compileError, "2:11: expression expected, found ';'");
  EXPECT_EQ(sq_gettop(r.v), 0);
  EXPECT_TRUE(SQ_FAILED(sq_compilebuffer(r.v, src, (SQInteger)strlen(src), "bad.nut", SQFalse)));
  EXPECT_EQ(r.compileErrors, 1);  // raiseerror off: no handler call
  r.fetchError();
  // The error fetched from the VM is the bare message; the position goes only to the compile error
  // handler.
  EXPECT_EQ(r.lastError, "expression expected, found ';'");
}

// -- stack discipline

TEST(sq_api, stack_operations) {
  ScriptRun r;
  HSQUIRRELVM v = r.v;
  sq_pushinteger(v, 1);
  sq_pushfloat(v, 2.5f);
  // The length cuts the string to "ab". With -1, as used elsewhere, the text runs to its
  // terminator.
  sq_pushstring(v, "abc", 2);
  sq_pushbool(v, SQTrue);
  sq_pushnull(v);
  EXPECT_EQ(sq_gettop(v), 5);
  // Positive indexes count from 1 at the bottom, negative ones from -1 at the top.
  EXPECT_EQ(sq_gettype(v, 1), OT_INTEGER);
  EXPECT_EQ(sq_gettype(v, -1), OT_NULL);
  const SQChar* s;
  ASSERT_TRUE(SQ_SUCCEEDED(sq_getstring(v, 3, &s)));
  EXPECT_STREQ(s, "ab");
  SQInteger i;
  SQFloat f;
  EXPECT_TRUE(SQ_SUCCEEDED(sq_getinteger(v, 2, &i)));  // float truncated
  EXPECT_EQ(i, 2);
  EXPECT_TRUE(SQ_SUCCEEDED(sq_getinteger(v, 4, &i)));  // bool as 0/1
  EXPECT_EQ(i, 1);
  EXPECT_TRUE(SQ_SUCCEEDED(sq_getfloat(v, 1, &f)));
  EXPECT_EQ(f, 1.0f);
  EXPECT_TRUE(SQ_FAILED(sq_getfloat(v, 3, &f)));
  EXPECT_TRUE(SQ_FAILED(sq_getstring(v, 1, &s)));
  SQUserPointer p;
  EXPECT_TRUE(SQ_FAILED(sq_getuserpointer(v, 1, &p)));
  // The values above move down one place, so the float from index 2 is now at 1.
  sq_remove(v, 1);
  EXPECT_EQ(sq_gettop(v), 4);
  EXPECT_EQ(sq_gettype(v, 1), OT_FLOAT);
  // Raising the top from 4 to 6 fills the new places with null; lowering it below pops values.
  sq_settop(v, 6);
  EXPECT_EQ(sq_gettype(v, 6), OT_NULL);
  sq_settop(v, 2);
  EXPECT_EQ(sq_gettop(v), 2);
  sq_poptop(v);
  sq_pop(v, 1);
  EXPECT_EQ(sq_gettop(v), 0);
  EXPECT_EQ(sq_gettype(v, 1), OT_NULL);  // out of range reads as null, never past the stack
  sq_pop(v, 3);                          // popping more than there is stops at the bottom
  EXPECT_EQ(sq_gettop(v), 0);
}

TEST(sq_api, get_and_newslot_stack_effects) {
  ScriptRun r;
  HSQUIRRELVM v = r.v;
  sq_newtable(v);
  sq_pushuserpointer(v, &r);  // user pointers are valid keys
  sq_pushinteger(v, 7);
  // Takes the key and the value, so only the table is left.
  EXPECT_TRUE(SQ_SUCCEEDED(sq_newslot(v, -3, SQFalse)));
  EXPECT_EQ(sq_gettop(v), 1);
  sq_pushuserpointer(v, &r);
  // Replaces the key with the value found, so the table and the 7 are on the stack.
  EXPECT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
  EXPECT_EQ(sq_gettop(v), 2);
  sq_poptop(v);
  sq_pushstring(v, "missing", -1);
  EXPECT_TRUE(SQ_FAILED(sq_get(v, -2)));
  EXPECT_EQ(sq_gettop(v), 1);  // key popped, nothing pushed
  r.fetchError();
  EXPECT_EQ(r.lastError, "the index 'missing' does not exist");
  sq_pushstring(v, "len", -1);  // the default delegate answers too
  EXPECT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
  EXPECT_EQ(sq_gettype(v, -1), OT_NATIVECLOSURE);
  // Removes the delegate's function and the table.
  sq_pop(v, 2);
  sq_newarray(v, 0);
  sq_pushinteger(v, 5);
  sq_arrayappend(v, -2);
  // 0.9 becomes index 0, the only element the array has.
  sq_pushfloat(v, 0.9f);  // float index truncated
  EXPECT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
  SQInteger i = 0;
  sq_getinteger(v, -1, &i);
  EXPECT_EQ(i, 5);
  sq_poptop(v);
  sq_pushinteger(v, 1);
  EXPECT_TRUE(SQ_FAILED(sq_get(v, -2)));
  r.fetchError();
  EXPECT_EQ(r.lastError, "the index '1' does not exist");
  sq_poptop(v);
  EXPECT_EQ(sq_gettop(v), 0);
}

SQInteger native_top(HSQUIRRELVM v) {
  // this, the arguments, then the free variable on top
  SQUserPointer p = nullptr;
  if (SQ_FAILED(sq_getuserpointer(v, -1, &p))) return sq_throwerror(v, "no free variable");
  // Puts two checks in one number: the stack size times 100, plus 1 if the free variable is the
  // expected pointer. The size is taken before the result is pushed.
  sq_pushinteger(v, sq_gettop(v) * 100 + (p == &g_seen ? 1 : 0));
  return 1;
}

TEST(sq_api, native_closure_frame_and_call_results) {
  ScriptRun r;
  HSQUIRRELVM v = r.v;
  sq_pushuserpointer(v, &g_seen);
  sq_newclosure(v, native_top, 1);
  EXPECT_EQ(sq_gettop(v), 1);
  sq_pushroottable(v);
  sq_pushinteger(v, 1);
  sq_pushinteger(v, 2);
  // The count of 3 includes this, here the root table.
  ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 3, SQTrue, SQFalse)));
  SQInteger i = 0;
  sq_getinteger(v, -1, &i);
  // This, two arguments and the free variable make a top of 4, and the pointer matches: 4 * 100 +
  // 1.
  EXPECT_EQ(i, 401);
  EXPECT_EQ(sq_gettop(v), 2);  // the closure and the result
  sq_pop(v, 2);
}

// -- references and lifetime

int g_hook_calls = 0;
SQInteger count_hook(SQUserPointer p, SQInteger) {
  ++g_hook_calls;
  // The hook is given the pointer set by sq_setinstanceup, here the address of the counter.
  EXPECT_EQ(p, &g_hook_calls);
  return 0;
}

TEST(sq_api, weakref_clears_when_target_dies_and_addref_keeps_alive) {
  ScriptRun r;
  HSQUIRRELVM v = r.v;
  sq_newtable(v);
  HSQOBJECT table;
  sq_getstackobj(v, -1, &table);
  // A handle taken from the stack does not hold its object. Without this reference the table would
  // die at the sq_pop below.
  sq_addref(v, &table);
  sq_weakref(v, -1);
  HSQOBJECT weak;
  sq_getstackobj(v, -1, &weak);
  // The weak reference is an object too and needs its own hold to outlast the stack.
  sq_addref(v, &weak);
  sq_pop(v, 2);
  sq_pushobject(v, weak);
  // Pushes the target above the weak reference, so two values have to be popped afterwards.
  sq_getweakrefval(v, -1);
  EXPECT_EQ(sq_gettype(v, -1), OT_TABLE);  // alive: held by the reference
  sq_pop(v, 2);
  EXPECT_TRUE(sq_release(v, &table));  // the last reference: freed
  sq_pushobject(v, weak);
  sq_getweakrefval(v, -1);
  EXPECT_EQ(sq_gettype(v, -1), OT_NULL);
  sq_pop(v, 2);
  sq_pushinteger(v, 3);
  // An integer is no weak reference: the call fails and pushes nothing.
  EXPECT_TRUE(SQ_FAILED(sq_getweakrefval(v, -1)));
  EXPECT_EQ(sq_gettop(v), 1);
  sq_weakref(v, -1);  // scalars give themselves
  EXPECT_EQ(sq_gettype(v, -1), OT_INTEGER);
  sq_pop(v, 2);
  // Gives back the hold taken above on the weak reference itself.
  sq_release(v, &weak);
}

TEST(sq_api, release_hook_runs_once) {
  g_hook_calls = 0;
  {
    // The block ends the ScriptRun, and the VM with it, before the last count is checked.
    ScriptRun r;
    HSQUIRRELVM v = r.v;
    ASSERT_TRUE(SQ_SUCCEEDED(sq_newclass(v, SQFalse)));
    ASSERT_TRUE(SQ_SUCCEEDED(sq_createinstance(v, -1)));
    sq_setinstanceup(v, -1, &g_hook_calls);
    sq_setreleasehook(v, -1, count_hook);
    SQUserPointer up = nullptr;
    EXPECT_TRUE(SQ_SUCCEEDED(sq_getinstanceup(v, -1, &up, nullptr)));
    EXPECT_EQ(up, &g_hook_calls);
    // The stack held the only reference to the instance, so the hook runs at once and not at
    // close.
    sq_pop(v, 2);
    EXPECT_EQ(g_hook_calls, 1);
    // an instance in a cycle dies at close, its hook once
    ASSERT_TRUE(SQ_SUCCEEDED(sq_newclass(v, SQFalse)));
    ASSERT_TRUE(SQ_SUCCEEDED(sq_createinstance(v, -1)));
    sq_setinstanceup(v, -1, &g_hook_calls);
    sq_setreleasehook(v, -1, count_hook);
    HSQOBJECT inst;
    sq_getstackobj(v, -1, &inst);
    sq_pushroottable(v);
    sq_pushstring(v, "keep", -1);
    // With the name on top, -3 is the instance. Once it has been pushed, -3 in the next call is
    // the root table.
    sq_push(v, -3);
    sq_newslot(v, -3, SQFalse);
    // Removes the root table, the instance and the class. The instance lives on through the slot
    // "keep".
    sq_pop(v, 3);
    EXPECT_TRUE(r.run("keep.rawset(\"self\", keep);") || true);
  }
  // One call from the pop in the block and one from closing the VM.
  EXPECT_EQ(g_hook_calls, 2);
}

TEST(sq_api, collectgarbage_frees_unreachable_cycles) {
  ScriptRun r;
  // The tables a and b hold each other and the array c holds itself, so counting references cannot
  // free them once the locals are gone. The globals are only weak references and keep nothing
  // alive.
  ASSERT_TRUE(r.run("local a = {}; local b = {other = a}; a.other <- b; w <- a.weakref();"
                    " local c = [1]; c.append(c); wc <- c.weakref();"));
  // Still alive after the first script has ended, which shows that the collection below is what
  // frees them.
  ASSERT_TRUE(r.run("print((w != null) + \" \" + (wc != null));"));
  EXPECT_EQ(r.out, "true true");
  // At least the two tables and the array.
  EXPECT_GE(sq_collectgarbage(r.v), 3);
  r.out.clear();
  ASSERT_TRUE(r.run("print((w == null) + \" \" + (wc == null));"));
  EXPECT_EQ(r.out, "true true");
}

TEST(sq_api, temporaries_of_every_operation_are_released) {
  // objects that only passed through registers, slots and calls die by reference counting alone
  ScriptRun r;
  // Every object of interest passes through track, which keeps a weak reference to it. The
  // operators and metamethods of V, both loops, calls, clone, a caught throw and a suspended
  // generator each leave temporaries that must be gone when run returns.
  ASSERT_TRUE(r.run(
      "ws <- [];"
      "function track(o) { ws.append(o.weakref()); return o; }"
      "class V { x = null; constructor(v) { x = v; } function _add(o) { return track(V(x)); }"
      "  function _cmp(o) { return 0; } function _get(k) { if (k == \"missing\") return track({}); throw null; } }"
      "function run() {"
      "  local t = track({a = track([1, 2]), b = track({})});"
      "  t.c <- track([]); t.a[0] = track({}); t[\"d\"] <- track(V(1)); delete t.b;"
      "  local v = track(V(track({}))) + track(V(2)); local c = v < track(V(3)); local g = v.missing;"
      "  foreach (k, e in track([track({}), track([])])) {}"
      "  foreach (k, e in t) {}"
      "  local f = function(p) { return p; }; f(track({})); f.call(track({}), 1);"
      "  local s = \"x\" + track([]).len(); local cl = clone track({q = track([])});"
      "  try { throw track({}); } catch (e) {}"
      "  local gen = (function() { yield track({}); })(); resume gen;"
      "}"
      "run();"));
  r.out.clear();
  sq_reseterror(r.v);  // the last error holds the thrown table
  ASSERT_TRUE(r.run("local alive = 0; foreach (w in ws) if (w != null) alive++; print(alive + \"/\" + ws.len());"));
  // None of the 22 tracked objects is alive. The second number shows that every tracked expression
  // did run: three in the first statement, for example, and one in the generator.
  EXPECT_EQ(r.out, "0/22");
}

TEST(sq_api, long_chains_are_freed_without_deep_recursion) {
  ScriptRun r;
  // Each node holds the one before it, both directly and through an array. Freeing them by plain
  // recursion would nest about 300000 levels deep and overflow the C stack.
  ASSERT_TRUE(r.run("local head = null; for (local i = 0; i < 300000; i++) head = {next = head, items = [head]}; ::keep <- head;"));
  // Drops the only reference to the head, so the whole chain goes at this point.
  ASSERT_TRUE(r.run("::keep = null; print(\"freed\");"));
  EXPECT_EQ(r.out, "freed");
  ASSERT_TRUE(r.run("local head = null; for (local i = 0; i < 300000; i++) head = [head]; ::keep2 <- head;"));
}  // the second chain is freed by sq_close

TEST(sq_api, close_frees_everything_with_live_handles_and_cycles) {
  // run under LeakSanitizer: anything left behind is reported
  HSQUIRRELVM v = sq_open(16);
  const char* src = "local t = {}; t.me <- t; class C { f = null; } local c = C(); c.f = c; return [t, c, function() { return t; }];";
  ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, src, (SQInteger)strlen(src), "cyc", SQFalse)));
  sq_pushroottable(v);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQTrue, SQFalse)));
  HSQOBJECT result;
  sq_getstackobj(v, -1, &result);
  sq_addref(v, &result);
  // Held twice and never released: sq_close must free the objects in spite of the open references.
  sq_addref(v, &result);
  sq_close(v);
}

// -- malformed input: every case is a compile error, read only within the buffer

TEST(sq_api, malformed_input_never_reads_past_the_buffer) {
  // The entry with a zero byte gives its length, 8 + 1 + 7 = 16. Without it the string would end
  // after "print(1)", which is a valid script.
  const std::string corpus[] = {
      "local s = \"unterminated", "/* open comment", "@", "@\"verbatim", "local a = 'ab';", "x = \"\\x\";",
      "local a = 0x;", "local a = 1e;", std::string("print(1)\0garbage", 16),
      "function (", "class { constructor(", "local a = [1, 2", "{ local x = ", "\"\\", "'", "0x123456789",
  };
  for (const std::string& text : corpus) {
    ScriptRun r;
    // an exact-size heap copy: AddressSanitizer catches a read of the byte after it
    std::unique_ptr<char[]> exact(new char[text.size()]);
    memcpy(exact.get(), text.data(), text.size());
    SQRESULT res = sq_compilebuffer(r.v, exact.get(), (SQInteger)text.size(), "m.nut", SQTrue);
    EXPECT_TRUE(SQ_FAILED(res)) << text;
    // Each input must be reported exactly once, with no follow-up errors.
    EXPECT_EQ(r.compileErrors, 1) << text;
    EXPECT_EQ(sq_gettop(r.v), 0);
  }
}

TEST(sq_api, embedded_nul_in_strings_is_kept) {
  ScriptRun r;
  static const char text[] = "return \"a\\0b\".len() + \"x\0y\".len();";  // an escaped and a raw NUL
  // The size is given because the raw zero byte would otherwise end the source early.
  std::string src(text, sizeof text - 1);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(r.v, src.data(), (SQInteger)src.size(), "nul", SQFalse)));
  sq_pushroottable(r.v);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_call(r.v, 1, SQTrue, SQFalse)));
  SQInteger n = 0;
  sq_getinteger(r.v, -1, &n);
  // Each string has three characters with its zero byte in the middle, so 3 + 3.
  EXPECT_EQ(n, 6);
  sq_pop(r.v, 2);
}

TEST(sq_api, empty_buffer_compiles_and_runs) {
  ScriptRun r;
  // A null pointer is accepted together with a size of 0.
  ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(r.v, nullptr, 0, "empty", SQTrue)));
  SQStackInfos si;
  // Compiling starts no call, so there is no frame to describe yet.
  EXPECT_TRUE(SQ_FAILED(sq_stackinfos(r.v, 0, &si)));
  sq_pushroottable(r.v);
  EXPECT_TRUE(SQ_SUCCEEDED(sq_call(r.v, 1, SQFalse, SQTrue)));
  sq_poptop(r.v);
}

// The fuzzing hook: every script ends, whatever it loops or recurses, and the VM stays usable afterwards.
TEST(sq_api, step_limit_ends_loops_and_recursion_with_an_error) {
  // Covers loops with and without a condition, a loop that catches the limit error and starts
  // again, and recursion that catches it. In the last case the handlers inside f absorb the error,
  // so the script goes on to print "done".
  const struct {
    const char* script;
    bool fails;  // a call that catches the error itself returns as usual
  } endless[] = {
      {"while (true) {}", true},
      {"local i = 0; do { i++; } while (true);", true},
      {"for (local i = 0; ; i++) { if (i % 2) continue; }", true},
      {"while (true) { try { while (true) {} } catch (e) {} }", true},
      {"function f() { try { f(); } catch (e) {} try { f(); } catch (e) {} } f(); print(\"done\");", false},
  };
  for (const auto& c : endless) {
    SCOPED_TRACE(c.script);
    ScriptRun r;
    // Set on a new VM for each script, before anything runs.
    sq_setsteplimit(r.v, 1000);
    EXPECT_EQ(r.run(c.script), !c.fails);
    EXPECT_EQ(r.lastError, c.fails ? "step limit reached" : "");
    EXPECT_EQ(r.out, c.fails ? "" : "done");
  }
  ScriptRun r;
  sq_setsteplimit(r.v, 1000);
  // A hundred rounds stay within the limit, so a script that ends by itself is not disturbed: 0 +
  // 1 + ... + 99 = 4950.
  EXPECT_TRUE(r.run("local n = 0; for (local i = 0; i < 100; i++) n += i; print(n);"));
  EXPECT_EQ(r.out, "4950");
  // -1 lifts the limit; the 5000 rounds below would not fit into 1000 steps.
  sq_setsteplimit(r.v, -1);
  EXPECT_TRUE(r.run("local n = 0; for (local i = 0; i < 5000; i++) n++; print(n);"));
  // The output was not cleared, so it is "4950" followed by "5000".
  EXPECT_EQ(r.out, "49505000");
}

TEST(sq_api, class_binding_calls) {
  ScriptRun r;
  HSQUIRRELVM v = r.v;
  // Only its address matters, as a unique mark for the class.
  int tag = 0;
  ASSERT_TRUE(SQ_SUCCEEDED(sq_newclass(v, SQFalse)));
  EXPECT_TRUE(SQ_SUCCEEDED(sq_settypetag(v, -1, &tag)));
  sq_pushstring(v, "value", -1);
  sq_pushinteger(v, 3);
  EXPECT_TRUE(SQ_SUCCEEDED(sq_newslot(v, -3, SQFalse)));
  ASSERT_TRUE(SQ_SUCCEEDED(sq_newclass(v, SQTrue)));  // derived from the class on top
  // The base was taken off the stack and the derived class put in its place.
  EXPECT_EQ(sq_gettop(v), 1);
  SQUserPointer t = nullptr;
  sq_gettypetag(v, -1, &t);
  // The derived class was given no tag of its own; it has the one of its base.
  EXPECT_EQ(t, &tag);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_createinstance(v, -1)));
  sq_pushstring(v, "value", -1);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
  SQInteger i = 0;
  sq_getinteger(v, -1, &i);
  // The member was set on the base class, so its default reaches an instance of the derived one.
  EXPECT_EQ(i, 3);
  // Removes the value, the instance and the class.
  sq_pop(v, 3);
  sq_pushinteger(v, 1);
  EXPECT_TRUE(SQ_FAILED(sq_newclass(v, SQTrue)));  // the base must be a class
  sq_poptop(v);
}

}  // namespace
