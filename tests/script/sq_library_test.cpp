// The base, string and regexp libraries, one script per row with the output it prints and the error it
// raises (none when the script must succeed).
#include "sq_harness.h"
#include <gtest/gtest.h>

namespace {

// One table row. The fields point at string literals, so the copies of the struct that gtest makes
// stay valid without any ownership.
struct LibraryCase {
  // Becomes the last part of the gtest name, so it has to be unique in CASES and hold nothing but
  // letters, digits and underscores; gtest refuses to register anything else.
  const char* name;
  const char* script;
  // Compared in full, trailing spaces included. A row that raises still lists what was printed
  // before the end: the seterrorhandler row expects "handled boom" here and "boom" as its error.
  const char* out;
  const char* error;  // nullptr: the script runs to its end
};

// A 65,536-character subject for the matcher, built before each regexp row that needs it.
#define LONG_A "local s = \"a\"; while (s.len() < 40000) s += s; "

// Some expected values need working out. Splitting "1.2-3;;4/5" gives six pieces because the two
// semicolons enclose an empty one, while ",x," gives two: the leading empty piece stays and the
// trailing one goes. Searching "x" plus the long subject for a* ends at 0, since the empty match
// before the x is found first. Group 1 of (a)+ begins at 65535 because a repeated group keeps its
// last round. In the error handler row "H:" appears for call and acall, while "C:" appears for all
// four ways of calling.
const LibraryCase CASES[] = {
  // ---- base library
  {"compilestring_runs_and_names_its_buffer",
   "local f = compilestring(\"return 1 + 2;\"); local g = compilestring(\"return getstackinfos(1).src;\", \"chunk.nut\");"
   " print(f() + \" \" + g() + \" \" + compilestring(\"return 1;\")());",
   "3 chunk.nut 1", nullptr},
  {"compilestring_raises_the_compile_error", "compilestring(\"1 = 2;\");", "", "can't assign expression"},
  {"bindenv_fixes_this", "local t = {v = 1}; function f() { return this.v; } local g = f.bindenv(t); print(g() + \"\" + g.call({v = 2}) + f.call({v = 3}));",
   "113", nullptr},
  {"bindenv_holds_its_environment_weakly", "function f() { return this; } local g = f.bindenv({}); print(g() == null);", "true", nullptr},
  {"pcall_and_pacall_call_like_call", "function f(a) { return this.k + a; } print(f.pcall({k = 1}, 2) + \"\" + f.pacall([{k = 3}, 4]));",
   "37", nullptr},
  {"only_pcall_and_pacall_keep_the_error_handler_out",
   "seterrorhandler(function(e) { print(\"H:\" + e + \" \"); }); function bad() { throw \"x\"; }"
   " foreach (c in [\"call\", \"pcall\"]) try { bad[c](this); } catch (e) { print(\"C:\" + e + \" \"); }"
   " foreach (c in [\"acall\", \"pacall\"]) try { bad[c]([this]); } catch (e) { print(\"C:\" + e + \" \"); }",
   "H:x C:x C:x H:x C:x C:x ", nullptr},
  {"getinfos_of_a_script_function",
   "function f(a, b = 1, ...) {} local i = f.getinfos(); local p = \"\"; foreach (n in i.parameters) p += n + \",\";"
   " print(i.native + \" \" + i.name + \" \" + i.src + \" \" + p + \" \" + i.defparams.len() + i.defparams[0] + \" \" + i.varargs + \" \" + function() {}.getinfos().varargs);",
   "false f test.nut this,a,b,vargv, 11 1 0", nullptr},
  {"getinfos_of_a_native_function",
   "local i = print.getinfos(); local j = split.getinfos(); print(i.native + \" \" + i.name + \" \" + i.paramscheck + \" \" + i.typecheck.len() + \" \" + j.paramscheck + \" \" + j.typecheck[1]);",
   "true print 2 0 -3 16", nullptr},
  {"getstackinfos_levels",
   "function f() {\n  local x = 5;\n  local s = getstackinfos(1), c = getstackinfos(2.0), n = getstackinfos(0);\n"
   "  return s.func + \" \" + s.src + \" \" + s.line + \" \" + s.locals.x + \" \" + c.func + \" \" + c.line + \" \" + n.func + \" \" + n.src + \" \" + n.line + \" \" + getstackinfos(99);\n}\nprint(f());",
   "f test.nut 3 5 main 6 getstackinfos NATIVE -1 null", nullptr},
  {"callee_is_the_running_closure", "function f() { return callee(); } print((f() == f) + \" \" + (callee() != f));", "true true", nullptr},
  {"setroottable_swaps_and_answers_the_previous",
   "local old = getroottable(), srt = setroottable; local t = {}; local prev = srt(t); ::x <- 1; srt(old);"
   " print((prev == old) + \" \" + (\"x\" in t) + \" \" + (\"x\" in old) + \" \" + (getroottable() == old));",
   "true true false true", nullptr},
  {"setconsttable_is_what_the_compiler_reads",
   "local prev = setconsttable({K = 7}); local k = compilestring(\"return K;\")(); local now = setconsttable(prev);"
   " print(k + \" \" + now.K + \" \" + (getconsttable() == prev));",
   "7 7 true", nullptr},
  {"seterrorhandler_sees_an_uncaught_error", "seterrorhandler(function(e) { print(\"handled \" + e); }); throw \"boom\";",
   "handled boom", "boom"},
  {"debughook_reports_calls_returns_and_lines_with_debug_info",
   "local ev = \"\"; function hook(t, src, line, fn) { if (src == \"dbg\") ev += t.tochar() + line + \" \"; }"
   " enabledebuginfo(true); local a = compilestring(\"local a = 1;\\nlocal b = 2;\", \"dbg\");"
   " enabledebuginfo(null); local b = compilestring(\"local a = 1;\\nlocal b = 2;\", \"dbg\");"
   " setdebughook(hook); a(); ev += \"| \"; b(); setdebughook(null); a(); print(ev);",
   "c1 l1 l2 r2 | c1 r2 ", nullptr},
  {"debughook_still_set_when_the_vm_closes", "setdebughook(function(t, src, line, fn) {}); print(\"set\");", "set", nullptr},
  {"resurrectunreachable_answers_the_lost_cycles",
   "collectgarbage(); local a = {}; local b = {x = a}; a.y <- b; a = null; b = null; local r = resurrectunreachable();"
   " print(r.len() + \" \" + typeof r[0] + \" \" + (resurrectunreachable() == null));",
   "2 table true", nullptr},
  {"build_constants", "print(_versionnumber_ + \" \" + _charsize_ + \" \" + _intsize_ + \" \" + _floatsize_);", "300 1 4 4", nullptr},

  // ---- string library
  {"split_keeps_inner_empty_pieces_and_drops_a_trailing_one",
   "local r = \"\"; foreach (s in [\"1.2-3;;4/5\", \",x,\", \"\", \"a\"]) { local p = split(s, \".-/;,\"); r += p.len() + \"[\"; foreach (x in p) r += x + \"|\"; r += \"] \"; }"
   " print(r + split(\",a,,b,\", \",\", true).len());",
   "6[1|2|3||4|5|] 2[|x|] 0[] 1[a|] 2", nullptr},
  {"split_with_empty_separators", "split(\"abc\", \"\");", "", "empty separators string"},
  {"format_percent_s_wants_a_string", "format(\"%s\", 5);", "", "string expected for the specified format"},
  {"format_integer_expected", "format(\"%d\", \"x\");", "", "integer expected for the specified format"},
  {"format_float_expected", "format(\"%f\", \"x\");", "", "float expected for the specified format"},
  {"format_too_few_arguments", "format(\"%d %d\", 1);", "", "not enough parameters for the given format string"},
  {"format_overlong_width", "format(\"%999999d\", 1);", "", "width is too long"},
  {"format_invalid_conversion", "format(\"%q\", 1);", "", "invalid format"},

  // ---- regexp
  {"regexp_quantifier_without_operand_is_a_literal",
   "print(regexp(\"*\").match(\"*\") + \" \" + regexp(\"+a\").match(\"+a\") + \" \" + regexp(\"a+?\").match(\"aa?\") + \" \" + regexp(\"a+?\").match(\"aa\"));",
   "true true true false", nullptr},
  {"regexp_match_backtracks_to_the_whole_subject", "print(regexp(\"a|ab\").match(\"ab\") + \" \" + regexp(\"(a|ab)(c|bcd)\").match(\"abcd\"));",
   "true true", nullptr},
  {"regexp_missing_paren", "regexp(\"(a\");", "", "expected paren"},
  {"regexp_missing_letter_after_backslash", "regexp(\"a\\\\\");", "", "letter expected"},
  {"regexp_reversed_range", "regexp(\"[z-a]\");", "", "invalid range"},
  {"regexp_stray_paren", "regexp(\"a)\");", "", "unexpected character"},
  {"regexp_greedy_loops_on_long_subjects",
   LONG_A "print(regexp(\"a*\").match(s) + \" \" + regexp(\"[ab]*$\").match(s) + \" \" + regexp(\".*b\").match(s + \"b\")"
   " + \" \" + regexp(\"(a|b)*c\").match(s + \"c\") + \" \" + regexp(\"a*\").search(\"x\" + s).end + \" \" + regexp(\"(a)+\").capture(s)[1].begin);",
   "true true true true 0 65535", nullptr},
  {"regexp_runaway_backtracking",
   "local s = \"\"; for (local i = 0; i < 30; i++) s += \"a\"; regexp(\"(a*)*(a*)*b\").match(s);", "", "regexp: the match is too complex"},
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of LibraryCase.
// Without it a failing row would be shown as the raw bytes of its pointers.
void PrintTo(const LibraryCase& c, std::ostream* os) { *os << c.name; }

class Library : public ::testing::TestWithParam<LibraryCase> {};

// Runs one row in a ScriptRun of its own. The checks are EXPECT rather than ASSERT, so one failing
// row shows its result, error, output and stack height together.
TEST_P(Library, prints_and_raises_as_expected) {
  const LibraryCase& c = GetParam();
  ScriptRun r;
  bool ok = r.run(c.script);
  // The null test decides which outcome is demanded; a row with an error fails if its script runs
  // to the end, even when the output matches.
  if (c.error) {
    EXPECT_FALSE(ok);
    EXPECT_EQ(r.lastError, c.error);
  } else {
    // Both messages are shown because a script that was meant to succeed may have stopped while
    // compiling or while running.
    EXPECT_TRUE(ok) << r.lastError << " / " << r.compileError;
  }
  // Outside the branch on purpose, so output is also checked for rows that raise.
  EXPECT_EQ(r.out, c.out);
  // The row's own script must compile, so a typo in it cannot pass as the expected failure. The
  // row whose compilestring call fails also expects 0: that error has to arrive as a runtime error
  // instead.
  EXPECT_EQ(r.compileErrors, 0);
  // Neither a finished nor an aborted script may leave a value on the VM stack.
  EXPECT_EQ(sq_gettop(r.v), 0);
}

// The lambda turns the row name into the test name, giving for example
// sq_library/Library.prints_and_raises_as_expected/split_with_empty_separators, which can be used
// in a filter. Without it rows would be numbered and renamed by each insertion.
INSTANTIATE_TEST_SUITE_P(sq_library, Library, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<LibraryCase>& i) { return std::string(i.param.name); });

}  // namespace
