// The runner: output, error reports and exit codes of whole scripts.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct RunResult {
  int code;
  std::string out, err;
};

// A file that cannot be opened reads as an empty string, the same result as an empty file.
std::string slurp(const std::string& path) {
  std::string s;
  if (FILE* f = fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
  }
  return s;
}

RunResult run_script(const std::string& text) {
  // one file per test: ctest runs the tests in parallel
  std::string base = ::testing::TempDir() + "sqrun_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  FILE* f = fopen((base + ".nut").c_str(), "wb");
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
  std::string cmd = std::string(SQRUN_PATH) + " " + base + ".nut > " + base + ".out 2> " + base + ".err";
  // The shell waits for the runner, so both redirected files are complete when this returns. The
  // result is a wait status, not an exit code: WEXITSTATUS extracts the code, and a shell ended by
  // a signal gives -1.
  int status = system(cmd.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(base + ".out"), slurp(base + ".err")};
}

TEST(sqrun, prints_and_succeeds) {
  RunResult r = run_script("print(format(\"%d-%s\\n\", 6 * 7, \"ok\"));");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "42-ok\n");
  EXPECT_EQ(r.err, "");
}

TEST(sqrun, compile_error_has_line_and_column) {
  RunResult r = run_script("print(1);\nlocal = 2;\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(".nut(2,7): error: expected 'IDENTIFIER'"), std::string::npos) << r.err;
}

TEST(sqrun, runtime_error_has_call_stack_and_locals) {
  RunResult r = run_script("function f(x) {\n  local y = x * 2;\n  return y + nothere;\n}\nprint(\"before\");\nf(4);\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "before");
  EXPECT_NE(r.err.find("error: the index 'nothere' does not exist"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(".nut(3): f()"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(".nut(6): main()"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("[x] 4\n  [y] 8\n"), std::string::npos) << r.err;
}

}  // namespace
