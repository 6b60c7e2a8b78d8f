/*
 * Keeps the banner as one NUL-terminated array, in which empty means no banner.
 */
#include "korv/messages.h"

#include <cstring>

#include "korv/log.h"

DynArray<char> error_message;

void set_error_message(const char* text) {
  // Freed before text is read, so text must not point into error_message.
  error_message.free();
  if (!text || !*text) return;
  error_message.assign(text, int(strlen(text)) + 1);
  log_line("ERROR MESSAGE SET: %s", text);
}

void append_error_message(const char* text, int len) {
  if (!text) return;
  if (len < 0) len = int(strlen(text));
  if (len == 0) return;
  if (!error_message.empty()) error_message.last() = '\n';  // the old text's NUL becomes the line break
  // With "ab" held, appending "c" gives "ab\nc" and a new NUL.
  error_message.append(len, text);
  error_message.push(0);
}

const char* get_error_message() { return error_message.empty() ? nullptr : error_message.data(); }
