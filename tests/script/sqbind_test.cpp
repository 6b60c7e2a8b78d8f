// The script binding and the reloadable VM, on files in a temporary folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include "korv/paths.h"
#include "korv/sqVMReload.h"
#include "korv/sqbind.h"

using sqbind::SquirrelError;

namespace {

// Holds a copy of the text, so it can be compared after the call has taken the script string off
// the VM stack.
std::string g_marks_native;

// Gives each test an empty folder of its own and points the global app_dir at it, so that names
// passed to include are looked up there. The old app_dir comes back in TearDown because the array
// is shared by the whole process.
class ScriptFiles : public ::testing::Test {
 protected:
  // Ends with a slash, so file names are simply appended.
  std::string dir;
  // Must be no smaller than app_dir, since SetUp and TearDown copy sizeof app_dir bytes.
  char savedAppDir[260];

  void SetUp() override {
    std::string tmpl = testing::TempDir() + "qm_sqbind_XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs the writable buffer of tmpl, and
    // tmpl holds the real name afterwards.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = std::string(tmpl) + "/";
    // Has to come before the snprintf below, which overwrites the array.
    memcpy(savedAppDir, app_dir, sizeof app_dir);
    snprintf(app_dir, sizeof app_dir, "%s", dir.c_str());
    // A real folder for the include test, which reaches a.nut by way of sub/.. with both kinds of
    // slash.
    mkdir((dir + "sub").c_str(), 0755);
  }
  void TearDown() override {
    // Restored before the assertion below, which leaves the function if the folder cannot be
    // removed.
    memcpy(app_dir, savedAppDir, sizeof app_dir);
    std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  // Creates or replaces a file in the test folder and returns its full path. The modification time
  // is fixed at 1000000 unless given, so change detection depends on the times a test chooses and
  // not on how fast it runs.
  std::string write(const std::string& name, const std::string& text, time_t mtime = 1000000) {
    std::string path = dir + name;
    FILE* f = fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    // Must follow fclose: the buffered bytes are written there, and that would set the time to now
    // again.
    setTime(name, mtime);
    return path;
  }
  void setTime(const std::string& name, time_t mtime) {
    // The first entry is the access time and the second the modification time, both in whole
    // seconds.
    struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir + name).c_str(), times, 0), 0);
  }
};

// Runs fn with standard output captured.
template <class F>
std::string captured(F fn) {
  // Capturing redirects the file descriptor, so text still waiting in the stdio buffer would
  // otherwise end up in the captured output.
  fflush(stdout);
  ::testing::internal::CaptureStdout();
  // fn has to return normally. An exception leaving it would skip the end of the capture, and
  // gtest allows one capture of standard output at a time.
  fn();
  fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

// ---- VM, files and error reports

TEST_F(ScriptFiles, runtime_error_report_names_frames_and_locals) {
  std::string p = write("err.nut",
                        "function inner(a) { local b = 2.5; throw \"boom\"; }\n"
                        "function outer() { inner(7); }\n"
                        "outer();\n");
  HSQUIRRELVM vm = sqbind::createVM(1024);
  // Starts as true so that the check below proves runFile returned false.
  bool ok = true;
  std::string out = captured([&] { ok = sqbind::runFile(vm, p.c_str()); });
  EXPECT_FALSE(ok);
  // The path is absolute: it follows "bin" with its own separator, not a second one.
  ASSERT_EQ(p[0], '/');
  // Frames run from the innermost outwards, and the locals follow in the same order without a
  // separator: this, a and b belong to inner, the next this to outer, and the last this with vargv
  // to the main chunk.
  EXPECT_EQ(out, "\nCALLSTACK\n"
                 "bin" + p + "(1): ERROR: boom (in inner())\n"
                 "bin" + p + "(2): function outer() (CALLSTACK)\n"
                 "bin" + p + "(3): function main() (CALLSTACK)\n"
                 "\nLOCALS\n"
                 "[this] TABLE\n[a] 7\n[b] 2.5\n"
                 "[this] TABLE\n"
                 "[this] TABLE\n[vargv] ARRAY\n");
  EXPECT_EQ(sq_gettop(vm), 0);
  sqbind::closeVM(vm);
}

// One local of each kind, listed in the order of declaration. The thrown value is the integer 5,
// which the report shows as "unknown" because it is not a string.
TEST_F(ScriptFiles, error_report_formats_of_values) {
  std::string p = write("types.nut",
                        "class C {}\n"
                        "function f() { local n = null, t = true, s = \"str\", tb = {}, ar = [], cl = function() {},"
                        " nc = print, c = C, i = C(), w = tb.weakref(), fl = 0.25; throw 5; }\nf();\n");
  HSQUIRRELVM vm = sqbind::createVM(1024);
  std::string out = captured([&] { EXPECT_FALSE(sqbind::runFile(vm, p.c_str())); });
  EXPECT_NE(out.find("ERROR: unknown (in f())"), std::string::npos) << out;
  EXPECT_NE(out.find("[n] NULL\n[t] true\n[s] \"str\"\n[tb] TABLE\n[ar] ARRAY\n[cl] CLOSURE\n[nc] NATIVECLOSURE\n"
                     "[c] CLASS\n[i] INSTANCE\n[w] WEAKREF\n[fl] 0.25\n"),
            std::string::npos)
      << out;
  sqbind::closeVM(vm);
}

TEST_F(ScriptFiles, compile_error_prints_one_line) {
  std::string p = write("bad.nut", "local a = 1;\nlocal b = ;\n");
  HSQUIRRELVM vm = sqbind::createVM(1024);
  std::string out = captured([&] { EXPECT_FALSE(sqbind::runFile(vm, p.c_str())); });
  // Line and column count from 1: in "local b = ;" the semicolon is the eleventh character.
  EXPECT_EQ(out, "bin" + p + "(2,11): error: expression expected, found ';'\n");
  EXPECT_EQ(sq_gettop(vm), 0);
  const char text[] = "local b = ;";
  out = captured([&] { EXPECT_FALSE(sqbind::compileBuffer(vm, text, int(sizeof text - 1), "sky.nut")); });
  // A relative name is joined to "bin" with a slash, whereas the absolute path above brings its
  // own.
  EXPECT_EQ(out, "bin/sky.nut(1,11): error: expression expected, found ';'\n");
  // Empties the stack whatever the failed compileBuffer left on it, as this test makes no claim
  // about that.
  sq_settop(vm, 0);
  sqbind::closeVM(vm);
}

// An empty file is a script that does nothing and succeeds. A missing file and a folder fail, and
// none of the three prints anything.
TEST_F(ScriptFiles, empty_and_missing_files) {
  std::string p = write("empty.nut", "");
  HSQUIRRELVM vm = sqbind::createVM(1024);
  std::string out = captured([&] {
    EXPECT_TRUE(sqbind::runFile(vm, p.c_str()));
    EXPECT_FALSE(sqbind::runFile(vm, (dir + "nothere.nut").c_str()));
    EXPECT_FALSE(sqbind::compileFile(vm, dir.c_str()));  // a folder cannot be read as a script
  });
  EXPECT_EQ(out, "");
  EXPECT_EQ(sq_gettop(vm), 0);
  sqbind::closeVM(vm);
}

TEST_F(ScriptFiles, compile_buffer_reads_only_size_bytes) {
  HSQUIRRELVM vm = sqbind::createVM(1024);
  const char text[] = "x <- 1;GARBAGE";
  // The size 7 covers exactly "x <- 1;". Were the rest read too, GARBAGE would be looked up as a
  // variable and the call below would fail.
  ASSERT_TRUE(sqbind::compileBuffer(vm, text, 7, "buf"));
  sq_pushroottable(vm);
  EXPECT_TRUE(SQ_SUCCEEDED(sq_call(vm, 1, SQFalse, SQTrue)));
  // sq_call removes its arguments but leaves the closure, which is still to be popped.
  sq_pop(vm, 1);
  EXPECT_EQ(sq_gettop(vm), 0);
  sqbind::closeVM(vm);
}

// ---- SqFunc and the stack helpers

class Bound : public ::testing::Test {
 protected:
  HSQUIRRELVM vm = nullptr;
  void SetUp() override { vm = sqbind::createVM(1024); }
  void TearDown() override { sqbind::closeVM(vm); }
  // Compiles and runs a chunk with the root table as its this, so functions it declares become
  // globals that bindGlobal can find. A failed ASSERT returns from this helper, not from the test
  // that called it.
  void run(const char* text) {
    ASSERT_TRUE(sqbind::compileBuffer(vm, text, int(strlen(text)), "fixture"));
    sq_pushroottable(vm);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_call(vm, 1, SQFalse, SQTrue)));
    sq_poptop(vm);
  }
};

TEST_F(Bound, call_returns_referenced_result_read_through_items) {
  run("function colors(x) { return [[1, 0, 0], [0.5, x, 3]]; }");
  SqFunc<SqObj(float)> f;
  f.bindGlobal(vm, "colors");
  ASSERT_FALSE(f.isNull());
  SQInteger top = sq_gettop(vm);
  // The result comes back as a handle instead of a stack slot, so the height is unchanged and the
  // caller must clear the handle.
  SqObj res = f.call(2.25f);
  EXPECT_EQ(sq_gettop(vm), top);
  SqObj row;
  sqbind::getItem(&row, vm, res, 1);
  EXPECT_EQ(sqbind::getItemFloat(vm, row, 0), 0.5f);
  EXPECT_EQ(sqbind::getItemFloat(vm, row, 1), 2.25f);
  EXPECT_EQ(sqbind::getItemFloat(vm, row, 2), 3.0f);  // integers converted
  EXPECT_EQ(sq_gettop(vm), top);
  // the result lives while referenced and dies when released
  sq_pushobject(vm, res.obj);
  sq_weakref(vm, -1);
  SqObj weak;
  weak.takeFromStack(vm, -1);
  // Both slots have to go before the liveness check, because the array in the lower one would
  // otherwise keep itself alive.
  sq_pop(vm, 2);
  row.clear(vm);
  res.clear(vm);
  // Pushes the object the weak reference points to, or null once that object is gone.
  weak.pushTarget(vm);
  EXPECT_EQ(sq_gettype(vm, -1), OT_NULL);
  sq_poptop(vm);
  weak.clear(vm);
  f.release();
}

TEST_F(Bound, missing_items_and_wrong_types_throw_and_keep_the_stack) {
  run("function f(x) { return [1, \"s\"]; }");
  SqFunc<SqObj(float)> f;
  f.bindGlobal(vm, "f");
  SqObj res = f.call(0);
  SQInteger top = sq_gettop(vm);
  try {
    sqbind::getItemFloat(vm, res, 5);
    // Reached if nothing was thrown; without it a missing exception would pass unnoticed.
    FAIL();
  } catch (const SquirrelError& e) {
    EXPECT_STREQ(e.message(), "the index '5' does not exist");
  }
  EXPECT_EQ(sq_gettop(vm), top);
  try {
    // Index 1 exists but holds the string "s", so the failure comes from the conversion and not
    // from the lookup.
    sqbind::getItemFloat(vm, res, 1);
    FAIL();
  } catch (const SquirrelError& e) {
    EXPECT_STREQ(e.message(), "sq_get*() failed (type error)");
  }
  EXPECT_EQ(sq_gettop(vm), top);
  SqObj item;
  EXPECT_THROW(sqbind::getItem(&item, vm, res, -1), SquirrelError);
  EXPECT_EQ(sq_gettop(vm), top);
  res.clear(vm);
}

// Binding a name that does not exist is no error: it neither throws nor leaves anything on the
// stack, and callers find out through isNull.
TEST_F(Bound, missing_name_gives_null_function) {
  SqFunc<SqObj(float)> f;
  SQInteger top = sq_gettop(vm);
  f.bindGlobal(vm, "nothere");
  EXPECT_TRUE(f.isNull());
  EXPECT_EQ(sq_gettop(vm), top);
}

TEST_F(Bound, dropped_environment_makes_function_null) {
  run("env <- { fn = function(x) { return x; } };");
  sq_pushroottable(vm);
  sq_pushstring(vm, "env", -1);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_get(vm, -2)));
  // This handle is never cleared, yet deleting the global below must free the table. The test
  // therefore relies on the constructor not adding a reference.
  SqObj env(vm, -1);
  SqFunc<SqObj(float)> f;
  f.bind(vm, env, "fn");
  sq_pop(vm, 2);
  ASSERT_FALSE(f.isNull());
  run("delete ::env;");
  // The function notices the loss by itself: isNull changes although f was not touched since bind.
  EXPECT_TRUE(f.isNull());
  SQInteger top = sq_gettop(vm);
  try {
    f.call(1);
    FAIL();
  } catch (const SquirrelError& e) {
    EXPECT_STREQ(e.message(), "SqFunc: can't deref weakptr to object");
  }
  EXPECT_EQ(sq_gettop(vm), top);
}

TEST_F(Bound, failing_call_throws_after_report_and_keeps_the_stack) {
  run("function f(x) { throw \"bad\"; }");
  SqFunc<SqObj(float)> f;
  f.bindGlobal(vm, "f");
  SQInteger top = sq_gettop(vm);
  std::string msg;
  std::string out = captured([&] {
    // Three rounds, so that a slot leaked by each failure would add up to a height of top + 3.
    for (int i = 0; i < 3; i++) {
      try {
        f.call(1);
      } catch (const SquirrelError& e) {
        msg = e.message();
      }
    }
  });
  // The exception carries a general message; the script's own text, "bad", goes to the printed
  // report.
  EXPECT_EQ(msg, "SqFunc<> call failed");
  EXPECT_NE(out.find("ERROR: bad (in f())"), std::string::npos);
  EXPECT_EQ(sq_gettop(vm), top);  // no slot left behind per failed call
}

TEST_F(Bound, error_message_is_copied_out_of_the_vm) {
  run("function f(x) { return []; }");
  SqFunc<SqObj(float)> f;
  f.bindGlobal(vm, "f");
  SqObj res = f.call(0);
  // Declared outside the try block so that the copy outlives both the exception and the script
  // objects it came from.
  SquirrelError saved("");
  try {
    sqbind::getItemFloat(vm, res, 3);
  } catch (const SquirrelError& e) {
    saved = e;
  }
  res.clear(vm);
  run("try { local t = {}; t.zzz; } catch (e) {}");  // a new last error replaces the old string
  // Drops the VM's own hold on the last error before collecting, so a message that merely pointed
  // into a script string would now dangle.
  sq_reseterror(vm);
  sq_collectgarbage(vm);
  EXPECT_STREQ(saved.message(), "the index '3' does not exist");
}

// Each round creates three arrays and has to free them through the two clear calls alone. Values
// up to 9999 are exact in a float, so comparing with equality is sound.
TEST_F(Bound, repeated_evaluations_release_their_results) {
  run("function f(x) { return [[x, 0, 0], [0, x, 0]]; }");
  SqFunc<SqObj(float)> f;
  f.bindGlobal(vm, "f");
  SQInteger top = sq_gettop(vm);
  for (int i = 0; i < 10000; i++) {
    SqObj res = f.call(float(i));
    SqObj row;
    sqbind::getItem(&row, vm, res, 1);
    ASSERT_EQ(sqbind::getItemFloat(vm, row, 1), float(i));
    row.clear(vm);
    res.clear(vm);
  }
  EXPECT_EQ(sq_gettop(vm), top);
  EXPECT_EQ(sq_collectgarbage(vm), 0);  // nothing was left for the collector
}

TEST_F(Bound, stack_helpers_throw_type_errors) {
  sq_pushinteger(vm, 3);
  EXPECT_EQ(sqbind::getFloat(vm, -1), 3.0f);
  EXPECT_THROW(sqbind::getString(vm, -1), SquirrelError);
  EXPECT_THROW(sqbind::getUserPtr(vm, -1), SquirrelError);
  SqObj o;
  sqbind::getObj(&o, vm, -1);
  EXPECT_EQ(o.type(), OT_INTEGER);
  // The stack has one slot, so index 5 does not exist. The next check shows that a failed getObj
  // resets the target and does not leave the earlier integer in it.
  EXPECT_THROW(sqbind::getObj(&o, vm, 5), SquirrelError);
  EXPECT_TRUE(o.isNull());
  sq_poptop(vm);
  EXPECT_EQ(sq_gettop(vm), 0);
}

// The take functions pop two slots, the result and the closure beneath it. The second round passes
// a string as a float result to show that both slots also go when the conversion throws.
TEST_F(Bound, take_results_consume_result_and_closure) {
  SQInteger top = sq_gettop(vm);
  for (int bad = 0; bad < 2; bad++) {
    sq_pushnull(vm);  // stands for the called closure
    if (bad) sq_pushstring(vm, "x", -1);
    else sq_pushfloat(vm, 1.5f);
    if (bad) EXPECT_THROW(sqbind::takeFloatResult(vm, -1), SquirrelError);
    else EXPECT_EQ(sqbind::takeFloatResult(vm, -1), 1.5f);
    EXPECT_EQ(sq_gettop(vm), top);
  }
  sq_pushnull(vm);
  sq_pushuserpointer(vm, this);
  EXPECT_EQ(sqbind::takeUserPtrResult(vm, -1), this);
  EXPECT_EQ(sq_gettop(vm), top);
}

TEST_F(Bound, environment_can_be_rebound_and_weak_handles_copied) {
  run("a <- { f = function(x) { return tag; }, tag = \"A\" }; b <- { tag = \"B\" };");
  SqObj ta, tb;
  // Fetches the globals a and b into ta and tb. The handles keep their own references, so the
  // stack slots can be popped at once and the handles must be cleared at the end.
  for (auto [name, obj] : {std::pair<const char*, SqObj*>{"a", &ta}, {"b", &tb}}) {
    sq_pushroottable(vm);
    sq_pushstring(vm, name, -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_get(vm, -2)));
    obj->takeFromStack(vm, -1);
    sq_pop(vm, 2);
  }
  SqFunc<SqObj(float)> f;
  f.bind(vm, ta, "f");
  SqObj weakCopy;
  weakCopy.assignWeak(vm, f.env);  // already weak: copied with a reference
  EXPECT_EQ(weakCopy.type(), OT_WEAKREF);
  // Changes the this of later calls but not the function. Table b has a tag and no f, so the
  // answer "B" needs the closure found in a together with the new environment.
  f.setEnv(tb);
  SqObj r = f.call(0);
  // The comma expression pushes r first and then yields -1. The string has to be read before the
  // pop below.
  EXPECT_STREQ(sqbind::getString(vm, (r.push(vm), -1)), "B");
  sq_poptop(vm);
  r.clear(vm);
  weakCopy.clear(vm);
  ta.clear(vm);
  tb.clear(vm);
}

// arg points to text held by the VM; the assignment copies it.
void remember(const char* arg, HSQUIRRELVM) { g_marks_native = arg; }

TEST_F(Bound, bound_functions_receive_their_argument) {
  sq_newtable(vm);
  sqbind::bindFunction(vm, remember, "rem");
  // bindFunction adds to the table on top of the stack and leaves that table there.
  EXPECT_EQ(sq_gettop(vm), 1);
  sq_pushstring(vm, "rem", -1);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_get(vm, -2)));
  sq_pushroottable(vm);
  sq_pushstring(vm, "hello", -1);
  // The two arguments are the this object and "hello".
  ASSERT_TRUE(SQ_SUCCEEDED(sq_call(vm, 2, SQFalse, SQFalse)));
  EXPECT_EQ(g_marks_native, "hello");
  sq_pop(vm, 2);
  sq_pushroottable(vm);
  sq_pushstring(vm, "direct", -1);
  // Calls the function on the current stack without any closure; 0 tells Squirrel that there is no
  // return value.
  EXPECT_EQ(sqbind::callNative(remember, vm), 0);
  EXPECT_EQ(g_marks_native, "direct");
  sq_pop(vm, 2);
  // a native closure without a stored function fails the call
  sq_pushnull(vm);
  sq_pushuserpointer(vm, nullptr);
  // Takes the null user pointer off the stack as the closure's one free variable, the place where
  // the thunk looks for its function.
  sq_newclosure(vm, sqbind::nativeThunk, 1);
  sq_pushroottable(vm);
  sq_pushstring(vm, "x", -1);
  EXPECT_TRUE(SQ_FAILED(sq_call(vm, 2, SQFalse, SQFalse)));
  // Constructed from the VM, the exception takes its text from the VM's last error.
  EXPECT_STREQ(SquirrelError(vm).message(), "no function stored for C++ call");
  sq_pop(vm, 2);
  EXPECT_EQ(sq_gettop(vm), 0);
}

int g_released = 0;
SQInteger release_hook(SQUserPointer, SQInteger) {
  ++g_released;
  return 0;
}

TEST_F(Bound, class_binding_creates_instances_of_native_objects) {
  // The addresses of these integers serve as type tags and as the native object; their values play
  // no part.
  int tag = 0, object = 0;
  HSQOBJECT base = sqbind::bindClass(vm, "Base", nullptr, &tag);
  EXPECT_EQ(base._type, OT_CLASS);
  int tag2 = 0;
  sqbind::bindClass(vm, "Derived", "Base", &tag2);
  g_released = 0;
  SQInteger top = sq_gettop(vm);
  ASSERT_TRUE(sqbind::pushInstance(vm, &object, {&tag2, "Derived", release_hook}));
  EXPECT_EQ(sq_gettop(vm), top + 1);
  SQUserPointer up = nullptr;
  // Succeeds because Squirrel compares the tag with the class and then with its bases, here
  // Derived and then Base.
  EXPECT_TRUE(SQ_SUCCEEDED(sq_getinstanceup(vm, -1, &up, &tag)));  // tagged as its base too
  EXPECT_EQ(up, &object);
  sq_poptop(vm);
  // Squirrel counts references, so popping the last one runs the release hook at once, without a
  // collection.
  EXPECT_EQ(g_released, 1);
  int missing = 0;
  std::string out = captured([&] { EXPECT_THROW(sqbind::pushInstance(vm, &object, {&missing, "Nope", nullptr}), SquirrelError); });
  EXPECT_EQ(out, "failed to create Nope\n");
  EXPECT_EQ(sq_gettop(vm), top);
  // A null object is not a failure: the call returns true and pushes null instead of an instance.
  ASSERT_TRUE(sqbind::pushInstance(vm, nullptr, {&tag, "Base", nullptr}));
  EXPECT_EQ(sq_gettype(vm, -1), OT_NULL);
  sq_poptop(vm);
  HSQOBJECT b = base;
  sq_release(vm, &b);
}

// ---- the reloadable VM

std::string g_marks;
// Appends to g_marks, so the string shows which scripts ran and in what order.
void mark(const char* name, HSQUIRRELVM) { g_marks += name; }

// Adds a reloadable VM to the temporary folder. The folder is set up first, since names are
// resolved against app_dir, and the VM is closed before the folder is deleted.
class Reload : public ScriptFiles {
 protected:
  SqReloadableVM rvm;
  void SetUp() override {
    ScriptFiles::SetUp();
    g_marks.clear();
    ASSERT_TRUE(rvm.init(1024));
    sqbind::bindGlobalFunction(rvm.vm, mark, "mark");
  }
  void TearDown() override {
    rvm.close();
    ScriptFiles::TearDown();
  }
};

// Upper case, a detour through sub and backslashes all lead to the same list entry. main.nut is
// listed before it runs, so including itself returns without recursion.
TEST_F(Reload, include_runs_each_file_once) {
  write("a.nut", "mark(\"a\");");
  write("main.nut", "mark(\"m\"); include(\"a.nut\"); include(\"A.NUT\"); include(\"sub/../a.nut\");"
                    " include(\"sub\\\\..\\\\a.nut\"); include(\"main.nut\");");
  EXPECT_TRUE(rvm.include("main.nut"));
  EXPECT_EQ(g_marks, "ma");
  EXPECT_EQ(rvm.files.size(), 2);
  // A file that is already listed counts as success even though it is not run again.
  EXPECT_TRUE(rvm.include("a.nut"));
  EXPECT_EQ(g_marks, "ma");
  EXPECT_EQ(sq_gettop(rvm.vm), 0);
}

TEST_F(Reload, failed_file_waits_for_a_change) {
  write("main.nut", "mark(\"m\"); include(\"a.nut\"); include(\"b.nut\");");
  write("a.nut", "mark(\"a\"); throw \"a fails\";");
  write("b.nut", "mark(\"b\");");
  std::string out = captured([&] { EXPECT_TRUE(rvm.include("main.nut")); });  // include returns null: main goes on
  EXPECT_EQ(g_marks, "mab");
  EXPECT_NE(out.find("ERROR: a fails"), std::string::npos);
  // A failed file keeps the time at which it was tried, so it is not run again until it is
  // touched.
  EXPECT_FALSE(rvm.isChanged());
  captured([&] { EXPECT_TRUE(rvm.reload(false)); });
  EXPECT_EQ(g_marks, "mab");
  setTime("a.nut", 2000000);
  setTime("b.nut", 2000000);
  EXPECT_TRUE(rvm.isChanged());
  g_marks.clear();
  // Reload stops at a.nut, and b.nut keeps its pending change. The new time of a.nut counts as
  // seen despite the failure, so the next reload runs b.nut alone.
  captured([&] { EXPECT_FALSE(rvm.reload(false)); });
  EXPECT_EQ(g_marks, "a");  // b is not visited after the failure
  g_marks.clear();
  captured([&] { EXPECT_TRUE(rvm.reload(false)); });
  EXPECT_EQ(g_marks, "b");
}

TEST_F(Reload, reload_scope) {
  write("main.nut", "mark(\"m\"); include(\"a.nut\");");
  write("a.nut", "mark(\"a\"); include(\"b.nut\");");
  write("b.nut", "mark(\"b\");");
  ASSERT_TRUE(rvm.include("main.nut"));
  g_marks.clear();
  // With true, all listed files run regardless of their times. The includes inside them find
  // listed files and do nothing, hence "mab" and no repeats.
  EXPECT_TRUE(rvm.reload(true));
  EXPECT_EQ(g_marks, "mab");
  g_marks.clear();
  setTime("b.nut", 3000000);
  EXPECT_TRUE(rvm.reload(false));
  EXPECT_EQ(g_marks, "b");  // only the touched file, not its includer
  g_marks.clear();
  ASSERT_EQ(unlink((dir + "b.nut").c_str()), 0);
  // A file that has disappeared counts as changed.
  EXPECT_TRUE(rvm.isChanged());
  std::string out = captured([&] { EXPECT_FALSE(rvm.reload(false)); });
  EXPECT_EQ(out, "");  // a missing file fails without a message
  write("b.nut", "mark(\"B\");", 4000000);
  EXPECT_TRUE(rvm.reload(false));
  EXPECT_EQ(g_marks, "B");
}

TEST_F(Reload, reload_visits_files_added_during_the_loop) {
  // The first run finds no again in the root table, skips late.nut and then sets it; the rerun
  // takes the include branch.
  write("main.nut", "mark(\"m\"); if (::rawin(\"again\")) include(\"late.nut\"); ::again <- true;");
  write("late.nut", "mark(\"l\");");
  ASSERT_TRUE(rvm.include("main.nut"));
  g_marks.clear();
  setTime("main.nut", 2000000);
  EXPECT_TRUE(rvm.reload(false));
  EXPECT_EQ(g_marks, "ml");  // the new file ran once, through include
  EXPECT_EQ(rvm.files.size(), 2);
}

// A missing argument and one of the wrong type give the same catchable error. Uncaught, it ends
// the script like any other error, and the VM can go on to run ok.nut.
TEST_F(Reload, include_with_a_bad_argument_is_a_script_error) {
  write("main.nut", "local r = \"\"; try { include(5); } catch (e) { r += e; } try { include(); } catch (e) { r += \"|\" + e; } mark(r);");
  EXPECT_TRUE(rvm.include("main.nut"));
  EXPECT_EQ(g_marks, "sq_get*() failed (type error)|sq_get*() failed (type error)");
  write("bad.nut", "include(5);");
  std::string out = captured([&] { EXPECT_FALSE(rvm.include("bad.nut")); });
  EXPECT_NE(out.find("ERROR: sq_get*() failed (type error) (in main())"), std::string::npos) << out;
  EXPECT_EQ(sq_gettop(rvm.vm), 0);
  write("ok.nut", "mark(\"ok\");");
  EXPECT_TRUE(rvm.include("ok.nut"));  // still usable
}

TEST_F(Reload, a_name_too_long_to_resolve_is_refused_and_not_listed) {
  const std::string longA(300, 'a'), longB(300, 'b');
  std::string out = captured([&] {
    EXPECT_FALSE(rvm.include(longA.c_str()));
    // If the list were searched after a failed resolution, two different bad names could look like
    // the same entry; the message must therefore name the second one.
    EXPECT_FALSE(rvm.include(longB.c_str()));  // not taken for the first one
  });
  EXPECT_EQ(rvm.files.size(), 0);
  EXPECT_NE(out.find("can't include '" + longB + "': its path cannot be resolved"), std::string::npos) << out;
  write("main.nut", "mark(\"m\");");
  EXPECT_TRUE(rvm.include("main.nut"));
  EXPECT_EQ(g_marks, "m");
  EXPECT_EQ(rvm.files.size(), 1);
}

TEST_F(ScriptFiles, include_without_registry_entry_fails_with_log) {
  HSQUIRRELVM vm = sqbind::createVM(1024);
  // Binds include in a plain VM, where no SqReloadableVM was put into the registry for it to find.
  sqbind::bindGlobalFunction(vm, include_script, "include");
  std::string p = write("x.nut", "include(\"y.nut\");");
  std::string out = captured([&] { EXPECT_FALSE(sqbind::runFile(vm, p.c_str())); });
  // Position 0 means that the log line is printed before the error report.
  EXPECT_EQ(out.find("getReg 'SqReloadableVM' failed\n"), 0u) << out;
  EXPECT_NE(out.find("ERROR: the index 'SqReloadableVM' does not exist"), std::string::npos) << out;
  EXPECT_EQ(sq_gettop(vm), 0);
  sqbind::closeVM(vm);
}

TEST_F(Reload, init_again_keeps_the_file_list) {
  write("main.nut", "mark(\"m\");");
  ASSERT_TRUE(rvm.include("main.nut"));
  ASSERT_TRUE(rvm.init(1024));
  // The new VM has a new root table, so the binding made in SetUp has to be repeated.
  sqbind::bindGlobalFunction(rvm.vm, mark, "mark");
  EXPECT_TRUE(rvm.include("main.nut"));  // listed already: not run in the new VM
  EXPECT_EQ(g_marks, "m");
  // A full reload is what brings listed files into the new VM; include alone skips them.
  EXPECT_TRUE(rvm.reload(true));
  EXPECT_EQ(g_marks, "mm");
}

}  // namespace
