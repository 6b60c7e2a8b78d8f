// Interpreter speed on the shapes of work the game's scripts do.
#include <benchmark/benchmark.h>
#include <cstring>
#include "sqstdmath.h"
#include "sqstdstring.h"
#include "squirrel.h"

namespace {

// Compiles text once; each iteration calls its function "run" with no arguments.
class ScriptBench {
 public:
  // Runs the script's top level once, which defines run and builds any global data outside the
  // timed loop. Any failure ends the process.
  explicit ScriptBench(const char* text) {
    v = sq_open(1024);
    sq_pushroottable(v);
    // The library functions go into the table on top of the stack, here the root table; the
    // scripts need format and split from it.
    sqstd_register_mathlib(v);
    sqstd_register_stringlib(v);
    sq_poptop(v);
    if (SQ_FAILED(sq_compilebuffer(v, text, SQInteger(strlen(text)), "bench", SQFalse))) abort();
    // The root table is the call's hidden "this", which is why the parameter count is 1 for a
    // function without arguments.
    sq_pushroottable(v);
    if (SQ_FAILED(sq_call(v, 1, SQFalse, SQFalse))) abort();
    // sq_call takes its arguments off the stack but leaves the closure.
    sq_poptop(v);
  }
  ~ScriptBench() { sq_close(v); }
  // Looks run up by name each time, a cost that is tiny beside the work inside.
  void call() {
    sq_pushroottable(v);
    sq_pushstring(v, "run", -1);
    sq_get(v, -2);
    sq_pushroottable(v);
    if (SQ_FAILED(sq_call(v, 1, SQTrue, SQFalse))) abort();
    // Root table, closure and return value: three slots. Popping fewer would grow the stack with
    // each iteration.
    sq_pop(v, 3);
  }
  HSQUIRRELVM v;
};

// Measures calls and returns: fib(27) makes 635,621 calls.
void BM_fib27(benchmark::State& state) {
  ScriptBench b("function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); } function run() { return fib(27); }");
  for (auto _ : state) b.call();
}
BENCHMARK(BM_fib27)->Unit(benchmark::kMillisecond);

// Both variables are locals, so the loop does no table lookups.
void BM_integer_loop_10M(benchmark::State& state) {
  ScriptBench b("function run() { local s = 0; for (local i = 0; i < 10000000; i++) s += i; return s; }");
  for (auto _ : state) b.call();
}
BENCHMARK(BM_integer_loop_10M)->Unit(benchmark::kMillisecond);

// The keys are built once at load; each run grows a new table from empty, then reads every key
// back.
void BM_table_100k_string_keys(benchmark::State& state) {
  ScriptBench b(
      "keys <- []; for (local i = 0; i < 100000; i++) keys.append(\"key\" + i);"
      "function run() { local t = {}; foreach (k in keys) t[k] <- 1; local s = 0; foreach (k in keys) s += t[k]; return s; }");
  for (auto _ : state) b.call();
}
BENCHMARK(BM_table_100k_string_keys)->Unit(benchmark::kMillisecond);

// Each appended character makes a new string, up to 10,000 characters long.
void BM_string_building(benchmark::State& state) {
  ScriptBench b(
      "function run() { local parts = []; for (local i = 0; i < 10000; i++) parts.append(format(\"%d:%.2f\", i, i * 0.5));"
      " local s = \"\"; foreach (p in parts) s += p.slice(0, 1); return s.len(); }");
  for (auto _ : state) b.call();
}
BENCHMARK(BM_string_building)->Unit(benchmark::kMillisecond);

// Contrasts many short-lived strings with one that grows to 8,890 characters.
void BM_string_concat(benchmark::State& state) {
  ScriptBench b(
      "function run() { local n = 0; for (local i = 0; i < 50000; i++) { local s = \"item \" + i + \": \" + (i * 2) + \";\"; n += s.len(); }"
      " local acc = \"\"; for (local i = 0; i < 2000; i++) acc += \"x\" + i; return n + acc.len(); }");
  for (auto _ : state) b.call();
}
BENCHMARK(BM_string_concat)->Unit(benchmark::kMillisecond);

// Each character of ",;" is a separator by itself, not the pair.
void BM_string_split(benchmark::State& state) {
  ScriptBench b(
      "line <- \"\"; for (local i = 0; i < 40; i++) line += \"field\" + i + \",\";"
      "function run() { local n = 0; for (local i = 0; i < 5000; i++) n += split(line, \",;\").len(); return n; }");
  for (auto _ : state) b.call();
}
BENCHMARK(BM_string_split)->Unit(benchmark::kMillisecond);

// Mixes string, integer, float and padded hexadecimal conversions; only the lengths are kept.
void BM_string_format(benchmark::State& state) {
  ScriptBench b(
      "function run() { local n = 0; for (local i = 0; i < 50000; i++) n += format(\"%s=%d (%.2f) %5x\", \"name\", i, i * 0.5, i).len();"
      " return n; }");
  for (auto _ : state) b.call();
}
BENCHMARK(BM_string_format)->Unit(benchmark::kMillisecond);

}  // namespace
