/*
 * Checks what a fatal error writes, in which order the process winds down, and what the plain log
 * calls print. A fatal error ends its process, so those tests set their globals and fail inside
 * run_child, and the parent judges the exit code, standard output as the log, and standard error
 * as the place for the message and the error box. Only the format256 check runs in the test
 * process itself.
 */
#include <gtest/gtest.h>
#include <string>
#include "child.h"
#include "korv/log.h"

namespace {

void shutdown_marker() { log_line("shutdown ran"); }

// Fails a second time while the first failure is still being handled; the log line before it
// counts how often the routine was entered.
void shutdown_that_fails() {
  log_line("shutdown ran");
  fatal_error("failed again during shutdown");
}

TEST(fatal_error, reports_everywhere_runs_shutdown_and_exits_100) {
  // 5006 characters, well past the 4095 that the log and the box show.
  const std::string message = "boom: " + std::string(5000, 'q');
  ChildResult r = run_child([&] {
    app_title = "Test Program";
    set_shutdown_routine(shutdown_marker);
    log_line("before");
    fatal_error("%s", message.c_str());
  });
  EXPECT_EQ(r.exitCode, 100);
  EXPECT_EQ(r.err.rfind("\n\n" + message + "\n", 0), 0u);  // the whole message first
  const std::string shown = message.substr(0, 4095);
  EXPECT_EQ(r.out, "before\nERROR: " + shown + "\nshutdown ran\n");
  EXPECT_NE(r.err.find("[Test Program - FATAL ERROR] " + shown + "\n"), std::string::npos);
  // The full copy starts at offset 2, after the two newlines, so a search from 10 can only find a
  // second one.
  EXPECT_EQ(r.err.find(message, 10), std::string::npos);  // the box got the cut text
}

TEST(fatal_error, reentry_from_the_shutdown_routine_ends_once) {
  ChildResult r = run_child([] {
    set_shutdown_routine(shutdown_that_fails);
    fatal_error("first %d", 1);
  });
  EXPECT_EQ(r.exitCode, 100);
  // The nested failure must not start the routine again, or the two would call each other without
  // end.
  EXPECT_EQ(count_of(r.out, "shutdown ran"), 1);
  EXPECT_EQ(count_of(r.out, "ERROR: "), 1);
  EXPECT_NE(r.err.find("\n\nfirst 1\n"), std::string::npos);
  // The second message still reaches standard error, although only the first gets an ERROR line in
  // the log.
  EXPECT_NE(r.err.find("\n\nfailed again during shutdown\n"), std::string::npos);
}

TEST(fatal_error, reentry_from_an_exit_handler_ends_once) {
  ChildResult r = run_child([] {
    // Registered in the child only. It runs while the first failure is already exiting, and the
    // code must still be 100.
    atexit([] { fatal_error("from an exit handler"); });
    fatal_error("first");
  });
  EXPECT_EQ(r.exitCode, 100);
  EXPECT_EQ(count_of(r.out, "ERROR: "), 1);
  EXPECT_NE(r.err.find("from an exit handler"), std::string::npos);
}

// The fuzzing hook: the message comes back as an exception and nothing is reported; off again, the process
// ends as before.
TEST(fatal_error, throws_its_message_while_the_test_hook_is_set) {
  ChildResult r = run_child([] {
    set_fatal_error_throws(true);
    try {
      fatal_error("refused %d", 7);
    } catch (const FatalError& e) {
      log_line("caught '%s'", e.message);
    }
    set_fatal_error_throws(false);
    fatal_error("final");
  });
  EXPECT_EQ(r.exitCode, 100);
  EXPECT_EQ(r.out, "caught 'refused 7'\nERROR: final\n");
  EXPECT_EQ(r.err.find("refused"), std::string::npos);
}

TEST(fatal_error, failed_assertion_names_file_line_and_expression) {
  ChildResult r = run_child([] {
    int n = 0;
    ASSERT(n>0);
  });
  EXPECT_EQ(r.exitCode, 100);
  // The ASSERT stands three lines above this one, so the distance must be kept when editing. Its
  // expression is compared as spelled, without spaces.
  const std::string expected = "tests/engine/base/fatal_test.cpp(" + std::to_string(__LINE__ - 3) + "): failed ASSERT(n>0)";
  EXPECT_NE(r.err.find("\n\n" + expected + "\n"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("ERROR: " + expected), std::string::npos);
}

TEST(fatal_error, passing_assertion_and_no_title_or_routine) {
  ChildResult r = run_child([] {
    ASSERT(1 + 1 == 2);
    fatal_error("plain");
  });
  EXPECT_EQ(r.exitCode, 100);
  // Titles set by other tests stay in their own children, so the title is still empty here and
  // nothing precedes the dash.
  EXPECT_NE(r.err.find("[ - FATAL ERROR] plain"), std::string::npos);
}

TEST(log, lines_and_text_go_to_standard_output) {
  ChildResult r = run_child([] {
    log_text("a=%d ", 1);
    log_line("b=%s", "two");
    show_error_box("not fatal");
    log_line("after");
  });
  EXPECT_EQ(r.exitCode, 0);
  // log_text adds no line end, so the first two calls share a line. The error box logs its text
  // and returns, and the body goes on to exit with 0.
  EXPECT_EQ(r.out, "a=1 b=two\nERROR: not fatal\nafter\n");
  EXPECT_EQ(r.err, "[ - FATAL ERROR] not fatal\n");
}

TEST(log, format256_cuts_at_255_characters) {
  char out[256];
  std::string big(400, 'w');
  // 401 characters go in; 255 and the terminator fill the buffer, and the exclamation mark is
  // lost.
  EXPECT_EQ(std::string(format256(out, "%s!", big.c_str())), std::string(255, 'w'));
  EXPECT_STREQ(format256(out, "%s - FATAL ERROR", "T"), "T - FATAL ERROR");
}

}  // namespace
