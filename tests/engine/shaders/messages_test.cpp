/*
 * Checks how the shared error message grows, is replaced and is removed, reading it back through
 * get_error_message() and leaving it null at the end of each test, so that no text leaks into a
 * later one.
 */
#include <gtest/gtest.h>

#include <string>

#include "korv/messages.h"
#include "shader_fixture.h"

namespace {

std::string banner() {
  const char* text = get_error_message();
  return text ? text : "<none>";
}

TEST(error_message, appended_texts_are_lines_and_empty_ones_change_nothing) {
  set_error_message(nullptr);
  append_error_message("", -1);
  append_error_message(nullptr, 5);
  append_error_message("abc", 0);
  EXPECT_EQ(banner(), "<none>");
  append_error_message("first", -1);
  // The length cuts the text: 11 characters are "second line", while -1 takes the whole string.
  append_error_message("second line, cut here", 11);
  append_error_message("", -1);
  EXPECT_EQ(banner(), "first\nsecond line");
  set_error_message(nullptr);
}

TEST(error_message, set_replaces_or_removes_and_logs_only_a_text) {
  append_error_message("old", -1);
  {
    LogCapture log;
    set_error_message("new text");
    EXPECT_EQ(log.text(), "ERROR MESSAGE SET: new text\n");
  }
  EXPECT_EQ(banner(), "new text");
  LogCapture log;
  set_error_message("");
  EXPECT_EQ(banner(), "<none>");
  append_error_message("x", -1);
  set_error_message(nullptr);
  EXPECT_EQ(banner(), "<none>");
  EXPECT_EQ(log.text(), "");
}

}  // namespace
