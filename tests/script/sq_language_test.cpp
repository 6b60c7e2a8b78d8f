// The language, one script per row with the output it must print or the error it must raise.
#include "sq_harness.h"
#include <gtest/gtest.h>

namespace {

// One row of the output table. The members are plain pointers to string literals, which live for
// the whole program, so copying a row into a test parameter copies three pointers and leaves no
// text to own or free.
struct OutputCase {
  // Becomes the last part of the test's name, so it has to be non-empty, unique within the table
  // and made of letters, digits and underscores only. Google Test refuses to register a duplicate
  // or a name with spaces or dashes.
  const char* name;
  // Read as a C string when it is turned into the std::string that run() takes, so a script ends
  // at its first zero byte. Backslashes meant for the script are doubled here: "\\t" reaches the
  // script as \t and is decoded there, while "\n" is already a line break when the script is
  // compiled. The byte order mark row can run its hex escapes straight into "print" because p is
  // not a hex digit.
  const char* script;
  // The output of all print calls joined together, since the harness appends each piece to out
  // with no newline or separator. In locals_and_scopes the calls print 2, then 1, then null3,
  // which gives "21null3". The harness formats each call into a 4096-byte buffer, so a single
  // print can contribute at most 4095 characters. Text sent to the VM's error function lands in
  // the same string.
  const char* expected;
};

// Many rows pack several checks into one print, so the expected text has to be worked out piece by
// piece. In arrays_delegates the sorted array is 1 2 3 5 9: length 5, a[0] 1, top() 9, pop() 9 and
// remove(0) 1 give "5:1991", and slice(1) of the remaining 2 3 5 has length 2. This depends on
// operands being evaluated left to right, because pop() and remove() change the array in
// mid-expression. In generators_resume_and_foreach, resume also hands back the returned 99, but
// foreach sums just the yields: 10 + 20 + 30 = 60.
const OutputCase OUTPUT_CASES[] = {
  {"integer_arithmetic", "print(7/2 + \" \" + 7%3 + \" \" + -7/2 + \" \" + -7%3 + \" \" + (2+3*4));", "3 1 -3 -1 14"},
  {"integer_wraps_at_32_bits", "print((2147483647 + 1) + \" \" + (0x7fffffff * 2) + \" \" + (-2147483647 - 2));",
   "-2147483648 -2 2147483647"},
  {"int_min_divided_by_minus_one", "local m = -2147483647 - 1; print(m / -1 + \" \" + m % -1);", "-2147483648 0"},
  {"float_is_single_precision", "print((0.1 + 0.2) + \" \" + (16777216.0 + 1.0) + \" \" + 1.0/3);",
   "0.3 1.67772e+07 0.333333"},
  {"mixed_arithmetic_gives_float", "print(typeof(1 + 1.0) + \" \" + (3 / 2.0) + \" \" + (5 % 2.5));", "float 1.5 0"},
  {"bitwise_ops", "print((6 & 3) + \" \" + (6 | 3) + \" \" + (6 ^ 3) + \" \" + ~0 + \" \" + (1 << 4) + \" \" + (-16 >> 2) + \" \" + (-16 >>> 28));",
   "2 7 5 -1 16 -4 15"},
  {"string_concat_and_compare", "print(\"a\" + 1 + 2.5 + null + true + \" \" + (\"abc\" < \"abd\") + (\"b\" > \"abc\"));",
   "a12.5nulltrue truetrue"},
  {"comparisons_across_numbers", "print((1 == 1.0) + \" \" + (2 < 2.5) + \" \" + (\"1\" == 1) + \" \" + (null == false) + \" \" + (3 <=> 2));",
   "true true false false 1"},
  {"truthiness", "foreach (x in [null, false, 0, 0.0, \"\", [], 1]) print(x ? \"T\" : \"F\");", "FFFFTTT"},
  {"logical_short_circuit", "local n = 0; function f() { n++; return true; } local r = false && f(); r = true || f(); print(n + \" \" + (null || \"x\") + \" \" + (1 && 2));",
   "0 x 2"},
  {"escapes_and_verbatim", "print(\"a\\tb\\x41\\\\\" + @\"c\\d\"\"e\" + 'A');", "a\tbA\\c\\d\"e65"},
  {"locals_and_scopes", "local a = 1; { local a = 2; print(a); } print(a); local b, c = 3; print(b + \"\" + c);", "21null3"},
  {"while_do_for_break_continue",
   "local s = \"\"; local i = 0; while (i < 5) { i++; if (i == 2) continue; if (i == 4) break; s += i; }"
   " do { s += \"d\"; } while (false); for (local j = 0; j < 3; j += 1) s += j; print(s);", "13d012"},
  {"foreach_array_table_string",
   "local s = 0; foreach (i, v in [10, 20]) s += i * v; local t = {a = 1}; foreach (k, v in t) print(k + v); foreach (c in \"AB\") s += c; print(s);",
   "a1151"},
  {"switch_fallthrough_default",
   "foreach (x in [1, 2, 5]) switch (x) { case 1: print(\"one\"); break; case 2: print(\"two\"); case 3: print(\"three\"); break; default: print(\"def\"); }",
   "onetwothreedef"},
  {"tables_slots_and_delete",
   "local t = {a = 1, [\"b c\"] = 2, [3] = \"x\"}; t.d <- 4; t.a = 5; print(t.a + t[\"b c\"] + t[3] + t.d + (\"d\" in t)); delete t.d; print(\" \" + (\"d\" in t) + t.len());",
   "7x4true false3"},
  {"arrays_delegates",
   "local a = [3, 1, 2]; a.push(5); a.insert(0, 9); a.sort(); print(a.len() + \":\" + a[0] + a.top() + a.pop() + a.remove(0) + \" \" + a.slice(1).len());"
   " a.reverse(); print(\" \" + a[0] + a.map(function(x) { return x * 2; })[0] + a.reduce(function(x, y) { return x + y; }) + a.filter(function(i, x) { return x > 2; }).len()); a.resize(5, 7); print(\" \" + a[4]);",
   "5:1991 2 510102 7"},
  {"sort_with_compare", "local a = [1, 3, 2]; a.sort(function(x, y) { return y <=> x; }); print(a[0] + \"\" + a[1] + a[2]);", "321"},
  {"string_delegates",
   "local s = \"Hello\"; print(s.len() + s.slice(1, 3) + s.slice(-2) + s.find(\"l\") + s.tolower() + s.toupper() + \"12\".tointeger() + \"1.5\".tofloat() + (65).tochar());",
   "5ello2helloHELLO121.5A"},
  {"number_delegates", "print(3.7.tointeger() + \" \" + (2).tofloat() + \" \" + (5).tostring().len() + \" \" + true.tointeger());", "3 2 1 1"},
  {"closures_share_outer_locals",
   "function counter() { local n = 0; return { inc = function() { n++; return n; }, get = function() { return n; } }; }"
   " local c = counter(); c.inc(); c.inc(); print(c.get());"
   " local fs = []; for (local i = 0; i < 3; i++) { local j = i; fs.append(function() { return j; }); } print(fs[0]() + \"\" + fs[2]());",
   "202"},
  {"nested_closures", "local x = 1; function a() { return function() { return function() { x += 1; return x; }; }; } print(a()()() + \"\" + x);", "22"},
  {"default_params_and_varargs",
   "function f(a, b = 10, c = \"z\") { return a + b + c; } function g(a, ...) { local s = a; foreach (v in vargv) s += v; return s + vargv.len(); }"
   " print(f(1) + \" \" + f(1, 2) + \" \" + f(1, 2, 3) + \" \" + g(1) + \" \" + g(1, 2, 3));",
   "11z 3z 6 1 8"},
  {"recursion_and_local_function", "local function fact(n) { return n <= 1 ? 1 : n * fact(n - 1); } print(fact(10));", "3628800"},
  {"call_and_acall", "function f(a) { return this.k + a; } print(f.call({k = 1}, 2) + \"\" + f.acall([{k = 3}, 4]));", "37"},
  {"try_catch_values",
   "try { throw {code = 7}; } catch (e) { print(e.code); } try { local x = null; x.y = 1; } catch (e) { print(\" \" + e); }"
   " function t() { try { return 1; } catch (e) {} } print(\" \" + t());",
   "7 the index 'y' does not exist 1"},
  {"nested_try_rethrow", "try { try { throw \"a\"; } catch (e) { throw e + \"b\"; } } catch (e2) { print(e2); }", "ab"},
  {"error_in_called_function_caught",
   "function bad() { local t = []; return t[3]; } local r = \"\"; for (local i = 0; i < 2; i++) { try { bad(); } catch (e) { r += \"c\"; } } print(r);",
   "cc"},
  {"break_out_of_try_in_loop", "local n = 0; while (true) { try { n++; if (n == 3) break; } catch (e) {} } try { throw 1; } catch (e) { print(n + e); }", "4"},
  {"classes_members_and_constructor",
   "class Vec { x = 0; y = 0; static count = 5; constructor(a, b) { x = a; y = b; } function len2() { return x * x + y * y; } }"
   " local v = Vec(3, 4); print(v.len2() + \" \" + v.x + \" \" + Vec.count + \" \" + typeof v + \" \" + (v instanceof Vec));",
   "25 3 5 instance true"},
  {"inheritance_and_base_calls",
   "class A { n = \"a\"; constructor() { n = \"A\"; } function who() { return \"A\" + n; } }"
   " class B extends A { constructor() { base.constructor(); n += \"B\"; } function who() { return \"B\" + base.who(); } }"
   " local b = B(); print(b.who() + \" \" + (b instanceof A) + \" \" + (A() instanceof B));",
   "BAAB true false"},
  {"instances_have_own_fields", "class C { v = 1; } local a = C(), b = C(); a.v = 2; print(a.v + \"\" + b.v + (clone a).v);", "212"},
  {"class_method_added_later", "class C {} function C::hello() { return \"hi\"; } print(C().hello());", "hi"},
  {"metamethods_on_instances",
   "class V { x = 0; constructor(a) { x = a; } function _add(o) { return V(x + o.x); } function _sub(o) { return V(x - o.x); }"
   " function _mul(o) { return V(x * o); } function _unm() { return V(-x); } function _cmp(o) { return x <=> o.x; }"
   " function _tostring() { return \"V\" + x; } function _typeof() { return \"vec\"; } function _get(k) { return k + \"?\"; } }"
   " local a = V(1), b = V(2); print((a + b).x + \" \" + (a - b).x + \" \" + (b * 3).x + \" \" + (-b).x + \" \" + (a < b) + \" \" + (\"\" + a) + \" \" + typeof a + \" \" + a.missing);",
   "3 -1 6 -2 true V1 vec missing?"},
  {"metamethod_set_and_call",
   "class P { log = null; constructor() { log = []; } function _set(k, v) { log.append(k); } function _call(self, a) { return a * 2; } }"
   " local p = P(); p.q = 1; print(p.log[0] + p(21));",
   "q42"},
  {"metamethod_nexti",
   "class R { function _nexti(prev) { if (prev == null) return 0; return prev < 2 ? prev + 1 : null; } function _get(i) { return i * 10; } }"
   " foreach (k, v in R()) print(k + \":\" + v + \" \");",
   "0:0 1:10 2:20 "},
  {"table_delegation", "local proto = {greet = function() { return \"hi \" + name; }}; local t = {name = \"bob\"}.setdelegate(proto); print(t.greet() + (t.getdelegate() == proto));",
   "hi bobtrue"},
  {"delegate_get_metamethod", "local d = {_get = function(k) { return k.len(); }}; local t = {}.setdelegate(d); print(t.abcd);", "4"},
  {"table_raw_access", "local t = {a = 1}; t.rawset(\"b\", 2); print(t.rawget(\"b\") + \"\" + t.rawin(\"a\") + t.rawdelete(\"a\") + t.len()); t.clear(); print(t.len());", "2true110"},
  {"clone_is_shallow", "local a = {x = [1]}; local b = clone a; b.x.append(2); b.y <- 1; print(a.x.len() + \"\" + (\"y\" in a));", "2false"},
  {"const_and_enum", "const LIMIT = 3; const NAME = \"n\"; enum Color { Red, Green = 10, Blue } print(LIMIT + NAME + Color.Red + Color.Blue);", "3n01"},
  {"enum_counter_ignores_explicit_values", "enum E { A = 5, B, C, D = 20, F } print(E.A + \" \" + E.B + \" \" + E.C + \" \" + E.D + \" \" + E.F);", "5 0 1 20 2"},
  {"octal_literals", "print(017 + \" \" + 0 + \" \" + 00 + \" \" + 0.5 + \" \" + 0777 + \" \" + 08 + \" \" + 09.5);", "15 0 0 0.5 511 8 9.5"},
  {"lambdas",
   "local add = @(a, b) a + b; local a = [3, 1, 2]; a.sort(@(x, y) y <=> x); local k = @(x = 4, ...) x + vargv.len();"
   " print(add(2, 3) + \" \" + a.map(@(x) x * 10)[0] + \" \" + (@() \"k\")() + \" \" + k() + \" \" + k(1, 2, 3));",
   "5 30 k 4 3"},
  {"ordering_of_same_and_null_types",
   "local a = {}, b = {}; print((null < 1) + \" \" + (1 > null) + \" \" + (null <=> null) + \" \" + (null < \"s\") + \" \" + (false < true) + \" \" + (true <=> true)"
   " + \" \" + ((a < b) != (b < a)) + \" \" + (a <= a) + \" \" + ([] <=> []) * 0);",
   "true true 0 true true 0 true true 0"},
  {"string_to_number_reads_the_leading_number",
   "print(\"3.9\".tointeger() + \" \" + \"12abc\".tointeger() + \" \" + \"5 \".tointeger() + \" \" + \"0x1F\".tofloat() + \" \" + \"2.5e1\".tofloat() + \" \" + \"-7\".tointeger());",
   "3 12 5 0 25 -7"},
  {"weakref_in_a_slot_is_read_through",
   "local a = [1]; local t = {}; t.w <- a.weakref(); local arr = [a.weakref()]; class C { w = null; } local c = C(); c.w = a.weakref();"
   " print(typeof t.w + \" \" + t.w.len() + \" \" + typeof arr[0] + \" \" + typeof t.rawget(\"w\") + \" \" + typeof c.w); a = null; print(\" \" + t.w);",
   "array 1 array array array null"},
  {"default_delegate_through_this",
   "local t = {a = 1, b = 2, f = function() { rawset(\"c\", 3); return len(); }}; print(t.f() + \" \" + t.c);"
   " local d = {_newslot = function(k, v) { rawset(k, v * 2); }}; local u = {}.setdelegate(d); u.x <- 5; print(\" \" + u.x);",
   "4 3 10"},
  {"set_writes_through_to_the_delegate",
   "local d = {s = 0, n = 0}; local o = {f = function() { n = 2; }}; o.setdelegate(d); o.s = 1; o.f(); print(d.s + \" \" + d.n + \" \" + o.rawin(\"s\") + o.rawin(\"n\"));",
   "1 2 falsefalse"},
  {"instance_newslot_metamethod",
   "class K { log = null; constructor() { log = []; } function _newslot(k, v) { log.append(k + \"=\" + v); } } local k = K(); k.z <- 1; print(k.log[0]);", "z=1"},
  {"class_rawset_and_foreach",
   "class A { x = 1; function f() {} } A.rawset(\"y\", 2); local n = []; foreach (k, v in A) n.append(k); n.sort(); print(A.y + \" \" + n.len() + \" \" + n[0] + n[1] + n[2]);"
   " class B { function _newmember(k, v, attrs, isstatic) { this.rawset(k, v); } } class C extends B { z = 7; function g() { return 1; } } print(\" \" + (C().z + C().g()));",
   "2 3 fxy 8"},
  {"class_attributes",
   "class A </ v = 1 /> { </ m = \"hi\", n = 2 /> x = 0; function f() {} } print(A.getattributes(null).v + \" \" + A.getattributes(\"x\").m + \" \" + A.getattributes(\"f\"));"
   " print(\" \" + A.setattributes(\"f\", {q = 3}) + \" \" + A.getattributes(\"f\").q);"
   " class M { function _inherited(attrs) { ::inh <- attrs.w; } function _newmember(k, v, attrs, isstatic) { ::seen <- attrs.tag; } }"
   " class N extends M </ w = 4 /> { </ tag = \"t\" /> z = 1; } print(\" \" + seen + inh);",
   "1 hi null null 3 t4"},
  {"methods_added_after_instantiation", "class A {} A(); A.f <- function() { return 1; }; print(A().f());", "1"},
  {"tostring_returning_a_non_string", "class T { function _tostring() { return 5; } } print((\"\" + T()).slice(0, 10));", "(instance "},
  {"setdelegate_refuses_a_cycle",
   "local a = {}, b = {}; a.setdelegate(b); try { b.setdelegate(a); } catch (e) { print(e); } print(\" \" + (\"x\" in a) + \" \" + (b.getdelegate() == null));",
   "delegate cycle false true"},
  {"sort_compare_may_return_any_number", "local a = [1, 3, 2]; a.sort(@(x, y) (y - x) * 2.0); print(a[0] + \"\" + a[1] + a[2]);", "321"},
  {"typeof_values",
   "print(typeof null + typeof 1 + typeof 1.0 + typeof true + typeof \"\" + typeof {} + typeof [] + typeof print + typeof function(){} + typeof (class {}));",
   "nullintegerfloatboolstringtablearrayfunctionfunctionclass"},
  {"generators_resume_and_foreach",
   "function g(n) { for (local i = 1; i <= n; i++) yield i * 10; return 99; } local x = g(2); print(resume x); print(resume x); print(resume x);"
   " print(\" \" + x.getstatus()); local s = 0; foreach (v in g(3)) s += v; print(\" \" + s);",
   "102099 dead 60"},
  {"generator_keeps_locals", "function fibs() { local a = 0, b = 1; while (true) { yield a; local t = a + b; a = b; b = t; } } local g = fibs(); local r = \"\"; for (local i = 0; i < 8; i++) r += resume g + \",\"; print(r);",
   "0,1,1,2,3,5,8,13,"},
  {"generator_yields_inside_try",
   "function g() { try { yield 1; throw \"in gen\"; } catch (e) { yield e; } yield 3; } local x = g(); print(resume x); print(resume x); print(resume x);",
   "1in gen3"},
  {"class_inherited_and_newmember_metamethods",
   "class Base { static log = []; function _inherited(attrs) { Base.log.append(\"inh\"); } }"
   " class D extends Base {} print(Base.log[0]);"
   " class M { function _newmember(k, v, attrs, isstatic) { ::seen <- k; } } ::seen <- \"\"; class N extends M { z = 1; } print(seen);",
   "inhz"},
  {"root_and_this_lookup", "x <- 5; function f() { return ::x + x; } local t = {x = 1, f = function() { return x; }}; print(f() + \"\" + t.f());", "101"},
  {"postfix_and_prefix", "local a = 1; local b = a++; local c = ++a; local t = {n = 1}; t.n++; ++t.n; local arr = [5]; arr[0]--; print(a + \"\" + b + c + t.n + arr[0]);",
   "31334"},
  {"compound_assignment", "local t = {v = 10}; t.v += 5; t.v -= 1; t.v *= 2; t.v /= 4; t.v %= 4; local s = \"a\"; s += \"b\"; print(t.v + s);", "3ab"},
  {"math_library",
   "print(sqrt(16) + \" \" + floor(-1.5) + \" \" + ceil(1.2) + \" \" + abs(-4) + \" \" + fabs(-2.5) + \" \" + pow(2, 10) + \" \" + (PI > 3.14) + \" \" + format(\"%.3f\", atan2(1, 1)) + \" \" + (rand() <= RAND_MAX));",
   "4 -2 2 4 2.5 1024 true 0.785 true"},
  {"format_conversions",
   "print(format(\"[%5d|%-4s|%04x|%X|%c|%.2e|%g|%%|%s|%i]\", 42, \"ab\", 255, 255, 65, 1234.5, 0.5, \"1\", -3));",
   "[   42|ab  |00ff|FF|A|1.23e+03|0.5|%|1|-3]"},
  {"string_library",
   "local p = split(\"a,b;;c\", \",;\"); local q = split(\"a,b;;c\", \",;\", true); print(p.len() + \"\" + q.len() + \"[\" + strip(\" x \") + lstrip(\" y \") + rstrip(\" z \") + \"]\" + startswith(\"abc\", \"ab\") + endswith(\"abc\", \"bc\"));",
   "43[xy  z]truetrue"},
  {"regexp_capture_search_match",
   "local ex = regexp(@\"(\\d+) ([a-zA-Z]+)(\\p)\"); local str = \"stuff 123 Test;\"; foreach (c in ex.capture(str)) print(str.slice(c.begin, c.end) + \"|\");"
   " print(regexp(\"a+b\").match(\"aaab\") + \" \" + regexp(\"a+b\").match(\"aaabc\") + \" \" + regexp(\"^x|y$\").search(\"zzy\").begin + \" \" + ex.subexpcount()"
   " + \" \" + (regexp(\"q\").search(\"abc\") == null) + \" \" + regexp(@\"\\bfoo\\b\").search(\"a foo b\").begin + regexp(\"[^a-c]+\").search(\"abcxyz\").begin"
   " + regexp(\"a{2,3}\").search(\"caaaa\").end + regexp(\"(?:ab)+\").search(\"xababa\").end + regexp(\"b\").search(\"abab\", 2).begin);",
   "123 Test;|123|Test|;|true false 2 4 true 23453"},
  {"array_constructor_and_base_functions", "local a = array(3, 0); a[1] = 5; print(a.len() + \"\" + a[1] + type(a) + getroottable().rawin(\"print\"));", "35arraytrue"},
  {"comments_and_newlines", "# hash\n// line\n/* block\n*/ local a = 1\nlocal b = 2\r\nprint(a + b)", "3"},
  {"utf8_bom_is_skipped", "\xEF\xBB\xBFprint(\"ok\");", "ok"},
  {"weakref_delegate", "local t = {}; local w = t.weakref(); print(typeof w + (w.ref() == t));", "weakreftrue"},
  {"comma_operator_manual_examples",
   "local j = 0, k = 0; for (local i = 0; i < 10; i++, j++) { k = i + j; } print(j + \" \" + k); local a, k; a = (k = 1, k + 2); print(\" \" + a + k);",
   "10 18 31"},
  {"comma_operator_in_statements_and_conditions",
   "local x = 0, y = 0; x = 1, y = 2; local i, n; for (i = 0, n = 10; i < n; i += 2, n--) {} function g(a) { return a++, a * 10; }"
   " local c = 0; while (c++, c < 3) {} if (c = 0, c) print(\"?\"); print(x + \"\" + y + \" \" + i + n + \" \" + g(4) + \" \" + c);",
   "12 86 50 0"},
  {"comma_in_parentheses_and_as_separator",
   "function f(...) { local s = vargv.len() + \":\"; foreach (v in vargv) s += v; return s; } local t = {v = 7}; local a = 1, b = 2;"
   " function h(p, q = (3, 4), r = 5) { return p + q + r; }"
   " print(f((1, 2)) + \" \" + f(1, 2) + \" \" + f(t.v, (t.v, t.v + 1), 3) + \" \" + [1, 2].len() + [(1, 2)].len() + [@(x) x, 5].len() + \" \" + a + b + \" \" + h(0));",
   "1:2 2:12 3:783 212 12 9"},
  {"in_operator_on_arrays_and_instances", "class C { f = 1; } print((1 in [5, 6]) + \"\" + (2 in [5, 6]) + (\"f\" in C()));", "truefalsetrue"},
};

// Has no members because the VM belongs to the test body. It exists to tie the OutputCase
// parameter to the test below and to give INSTANTIATE_TEST_SUITE_P a suite to fill.
class ScriptOutput : public ::testing::TestWithParam<OutputCase> {};

// Runs once per row of OUTPUT_CASES. A row passes when its script compiles, finishes without an
// uncaught error, prints exactly the expected text and leaves the VM stack as it was. An error
// that the script catches itself still counts as success, which the try/catch rows depend on.
TEST_P(ScriptOutput, prints_expected_text) {
  // Refers to the copy of the row that Google Test keeps, which outlives the test body.
  const OutputCase& c = GetParam();
  // A new VM for each row keeps root table changes apart. Rows store globals such as x, seen and
  // inh, and define functions named f and g again and again, so with a shared VM the result of a
  // row could depend on which rows ran before it. The destructor closes the VM even when the
  // assertion below leaves the test early.
  ScriptRun r;
  // ASSERT rather than EXPECT, because after a failure out holds just what was printed before the
  // error and comparing it would add noise. Both texts go into the message since compileError
  // alone carries the line and column, while for a runtime error it stays empty and lastError has
  // the reason.
  ASSERT_TRUE(r.run(c.script)) << r.lastError << " / " << r.compileError;
  // Compares the contents, not the pointers, because the left side is a std::string. The match is
  // exact, so trailing spaces count, as in "0:0 1:10 2:20 " from metamethod_nexti.
  EXPECT_EQ(r.out, c.expected);
  // Checks that run() balances its pushes and pops. The stack starts at 0, the compiled closure
  // makes it 1 and the root table 2; sq_call takes off its one argument and, with no return value
  // requested, leaves 1; the final sq_poptop removes the closure and brings it back to 0.
  EXPECT_EQ(sq_gettop(r.v), 0);
}

// ValuesIn makes one test from each array element, so a new row needs no other code. The lambda
// replaces the default numeric suffix with the row's name, giving for example
// sq_language/ScriptOutput.prints_expected_text/lambdas, which can be used in a test filter and
// stays the same when rows are moved.
INSTANTIATE_TEST_SUITE_P(sq_language, ScriptOutput, ::testing::ValuesIn(OUTPUT_CASES),
                         [](const ::testing::TestParamInfo<OutputCase>& i) { return std::string(i.param.name); });

// One row of the error table. The flag decides which of the harness's two error strings the text
// is compared with, so error and compile have to be changed together.
struct ErrorCase {
  // Follows the same naming rules as in OutputCase, but has to be unique only within this table,
  // because the two tables fill different suites.
  const char* name;
  const char* script;
  // Compared in full, including quotes and odd wording, so changing a message in the VM or the
  // compiler means changing the row here. A thrown value that is not a string would arrive as
  // "<not a string>", because fetchError() replaces it.
  const char* error;  // the last error
  // True when the script has to be rejected before any of it runs, false when it has to compile
  // and then fail while running.
  bool compile;       // a compile error: error holds "line:column: desc"
};

// Compile positions can be checked by counting characters. In unterminated_string the text has 14
// characters and the error is at 1:15, one past the end; in missing_expression the semicolon is
// the 11th character, hence 1:11. The runaway rows have no exit of their own and finish only
// because the VM stops them with an error. In resume_dead_generator the first resume yields 1, the
// second runs the body to its end and the third fails. A _set metamethod that throws null is
// expected to be reported as a missing index, not as a null error.
const ErrorCase ERROR_CASES[] = {
  {"missing_global", "local a = 1;\nprint(nothere);", "the index 'nothere' does not exist", false},
  {"missing_field", "local t = {};\nlocal x = t.nope;", "the index 'nope' does not exist", false},
  {"array_index_out_of_range", "local a = [1];\na[5] = 2;", "the index '5' does not exist", false},
  {"division_by_zero", "local a = 1 / 0;", "division by zero", false},
  {"modulo_by_zero", "local a = 1 % 0;", "modulo by zero", false},
  {"call_non_callable", "local a = 5;\na();", "attempt to call 'integer'", false},
  {"wrong_argument_count", "function f(a, b) {}\nf(1);", "wrong number of parameters", false},
  {"too_many_arguments", "function f(a) {}\nf(1, 2);", "wrong number of parameters", false},
  {"arith_on_wrong_types", "local a = {} - 1;", "arith op - on between 'table' and 'integer'", false},
  {"compare_wrong_types", "local a = [] < 1;", "comparison between 'array' and '1'", false},
  {"compare_number_and_string", "local a = 1 < \"a\";", "comparison between '1' and 'a'", false},
  {"statement_reading_a_missing_field", "local t = {};\nt.b;", "the index 'b' does not exist", false},
  {"statement_reading_a_missing_global", "undefined_name;", "the index 'undefined_name' does not exist", false},
  {"comma_operand_reading_a_missing_field", "local t = {};\nlocal v = (t.q, 1);", "the index 'q' does not exist", false},
  {"string_not_a_number", "\"abc\".tointeger();", "cannot convert the string", false},
  {"set_metamethod_throws_null", "local d = {_set = function(k, v) { throw null; }}; local o = {}.setdelegate(d);\no.x = 1;", "the index 'x' does not exist", false},
  {"instance_set_metamethod_throws_null", "class C { function _set(k, v) { throw null; } }\nC().x = 1;", "the index 'x' does not exist", false},
  {"newslot_on_instantiated_class", "class A { x = 0; } A();\nA.y <- 1;", "trying to modify a class that has already been instantiated", false},
  {"set_missing_class_member", "class A {}\nA.s = 5;", "trying to set 'class'", false},
  {"set_into_a_string", "local s = \"abc\";\ns[0] = 1;", "trying to set 'string'", false},
  {"clone_a_number", "local a = clone 5;", "cloning a integer", false},
  {"delegate_cycle_on_itself", "local c = {};\nc.setdelegate(c);", "delegate cycle", false},
  {"sort_compare_resizes_the_array", "local a = [3, 1, 2];\na.sort(function(x, y) { a.push(0); return x <=> y; });", "array resized during sort operation", false},
  {"getattributes_of_a_missing_member", "class A {}\nA.getattributes(\"q\");", "wrong index", false},
  {"parameter_type", "\"abc\".slice(\"x\");", "parameter 1 has an invalid type 'string' ; expected: 'integer|float'", false},
  {"slice_wrong_indexes", "[1, 2].slice(3);", "wrong indexes", false},
  {"string_slice_wrong_indexes", "\"ab\".slice(1, 5);", "wrong indexes", false},
  {"rawget_missing_key", "({}).rawget(\"q\");", "the index doesn't exist", false},
  {"array_insert_out_of_range", "[1].insert(5, 0);", "idx out of range", false},
  {"array_remove_out_of_range", "[1].remove(3);", "idx out of range", false},
  {"array_top_when_empty", "[].top();", "top() on a empty array", false},
  {"array_resize_negative", "[].resize(-1);", "resizing to negative length", false},
  {"array_indexed_with_string", "local a = [];\na[\"x\"] = 1;", "indexing array with string", false},
  {"delete_from_instance", "class C { x = 1; }\ndelete C().x;", "cannot delete a slot from instance", false},
  {"foreach_over_instance_without_nexti", "class R {}\nforeach (k in R()) {}", "_nexti failed", false},
  {"nexti_throws", "class R { function _nexti(p) { throw \"no\"; } }\nforeach (k in R()) {}", "no", false},
  {"throw_string", "throw \"custom\";", "custom", false},
  {"runaway_recursion", "function f(n) { return f(n + 1); }\nf(0);", "stack overflow", false},
  {"runaway_constructor_recursion", "class C { constructor() { C(); } }\nC();", "stack overflow", false},
  {"resume_dead_generator", "function g() { yield 1; }\nlocal x = g(); resume x; resume x; resume x;", "resuming dead generator", false},
  {"newslot_on_instance", "class C {}\nC().x <- 1;", "class instances do not support the new slot operator", false},
  {"runaway_string_doubling", "local s = \"x\"; while (true) s += s;", "string too long", false},
  {"assert_fails", "assert(1 == 2);", "assertion failed", false},
  {"unterminated_string", "local s = \"abc", "1:15: unfinished string", true},
  {"newline_in_string", "local s = \"ab\ncd\";", "1:14: newline in a constant", true},
  {"unterminated_comment", "local a = 1; /* never closed", "1:29: missing \"*/\" in comment", true},
  {"lone_at_sign", "local a = @;", "1:12: expected '(' near ';'", true},
  {"invalid_octal_digit", "local a = 019;", "1:13: invalid octal number", true},
  {"missing_expression", "local a = ;", "1:11: expression expected, found ';'", true},
  {"missing_paren", "if (1 { }", "1:7: expected ')' near '{'", true},
  {"bad_assignment", "1 = 2;", "1:5: can't assign expression", true},
  {"statement_end", "local a = 1 local b = 2", "1:13: end of statement expected (; or lf)", true},
  {"break_outside_loop", "\n\nbreak;", "3:6: 'break' has to be in a loop block", true},
  {"bad_character", "local a = 1 $ 2;", "1:13: unexpected character '$'", true},
  {"integer_too_large", "local a = 99999999999;", "1:22: integer constant too large", true},
};

// A separate fixture is needed because a parameterized suite has a single parameter type, and this
// one takes ErrorCase.
class ScriptError : public ::testing::TestWithParam<ErrorCase> {};

// Checks three things for each row: that the script fails in the expected phase, that the message
// is the expected one, and that the failure leaves a VM which can run another script. The order
// matters, because the last step runs a second script on the same VM and the error fields have to
// be read before that.
TEST_P(ScriptError, raises_expected_error) {
  const ErrorCase& c = GetParam();
  // run() never resets compileError, compileErrors or lastError, so the counts checked below are
  // right only for a VM that has not run anything yet.
  ScriptRun r;
  // EXPECT lets the test go on, so that a script which wrongly succeeds also shows which error
  // text and count were left behind.
  EXPECT_FALSE(r.run(c.script));
  // The two phases report through different channels. The compiler calls the handler, which stores
  // the position and description in compileError; a runtime error does not go through that handler
  // and is fetched from the VM into lastError.
  if (c.compile) {
    EXPECT_EQ(r.compileError, c.error);
    // Each handler call overwrites compileError but adds to the count, so a count of 1 shows that
    // the message compared above was the first and sole one, and that the compiler stopped there
    // instead of reporting follow-on errors.
    EXPECT_EQ(r.compileErrors, 1);
  } else {
    // The harness reads this straight after the failed call, before it pops the closure. It is the
    // bare message, without line or column.
    EXPECT_EQ(r.lastError, c.error);
    // Zero handler calls prove that the script compiled, so the failure came from running it.
    // Without this check, a typing mistake in a runtime row would be harder to tell from a wrong
    // message.
    EXPECT_EQ(r.compileErrors, 0);
  }
  // Covers both failure paths of run(). When compiling fails no closure is pushed, and
  // fetchError() pushes the error and pops it again. When the call fails its argument is removed,
  // fetchError() is again neutral, and the closure is popped as on success. A leftover value would
  // pile up with each failed script run on the same VM.
  EXPECT_EQ(sq_gettop(r.v), 0);
  // the VM stays usable after the error
  EXPECT_TRUE(r.run("print(\"after\");"));
}

// Shares the sq_language prefix with the output suite without a clash, because the fixture name is
// part of the full test name, as in sq_language/ScriptError.raises_expected_error/throw_string.
INSTANTIATE_TEST_SUITE_P(sq_language, ScriptError, ::testing::ValuesIn(ERROR_CASES),
                         [](const ::testing::TestParamInfo<ErrorCase>& i) { return std::string(i.param.name); });

// Builds its scripts in code because the depth needed is far too long for a table row. Each form
// nests one construct 1000 times and has to end in an ordinary compile error, reported through the
// handler, rather than being accepted or exhausting the native stack.
TEST(sq_language, deep_nesting_is_a_compile_error) {
  // The generated text is prefix once, open 1000 times, the digit 1, then close 1000 times. An
  // empty close suits forms that nest without an end mark, such as a chain of if statements.
  struct Nest { const char* prefix; const char* open; const char* close; };
  // The forms cover different constructs, since a depth limit that works for one of them says
  // nothing about the others. The last one repeats "(0, " so that each level is a comma expression
  // inside parentheses: (0, (0, (0, 1))) for a depth of three.
  for (const Nest& n : {Nest{"local a = ", "(", ")"}, Nest{"local a = ", "[", "]"}, Nest{"", "{", "}"},
                        Nest{"local a = ", "-", ""}, Nest{"", "if (1) ", ""},
                        Nest{"local a = ", "(0, ", ")"}}) {
    // The prefix decides how the first opening is read. After "local a = " an expression has to
    // follow, while the brace form starts with nothing so that { opens a block and not a table.
    std::string s = n.prefix;
    // Appends the openings to one line. The plain parenthesis script ends up with 10 + 1000 + 1 +
    // 1000 = 2011 characters and the if script with 7 * 1000 + 1 = 7001, so the length stays small
    // and the depth is what is being tested.
    for (int i = 0; i < 1000; ++i) s += n.open;
    // Gives the innermost level an operand, or a statement in the block and if forms, so that it
    // is not left empty.
    s += "1";
    // The count has to equal that of the loop above, otherwise the bracketed forms would also be
    // unbalanced and could fail for that reason. Appending an empty close does nothing.
    for (int i = 0; i < 1000; ++i) s += n.close;
    // Created inside the loop so that compileError starts empty for each form. With one shared VM,
    // the "nesting too deep" left by an earlier form could make a later one pass without having
    // reported it.
    ScriptRun r;
    // Not an ASSERT, so one form that is accepted does not keep the remaining forms from being
    // tried.
    EXPECT_FALSE(r.run(s));
    // Searches for a part of the message because the line and column in front of it differ from
    // form to form. If the handler was never called the string is empty, find() returns npos and
    // the check fails. The opening text in the failure message tells which form it was.
    EXPECT_NE(r.compileError.find("nesting too deep"), std::string::npos) << n.open << " " << r.compileError;
  }
}

}  // namespace
