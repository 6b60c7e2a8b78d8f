/*
 * Saves the window's picture as a PNG and draws two kinds of text over the frame. take_screenshot
 * captures the picture, names the file by local time, lets save_capture_png convert and write it,
 * then releases the capture. The banner fetches its text anew at each draw, while message lines
 * stay in screen_messages, oldest first.
 */
#include "korv/screenshot.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

// Private to this file, so that other users of the library in one program do not collide with it.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "korv/d3d_device.h"
#include "korv/font.h"
#include "korv/log.h"
#include "korv/messages.h"
#include "korv/paths.h"
#include "korv/timer.h"

DynArray<StaticString<128>> screen_messages;

const char* screenshot_name(char out[260], const std::tm* t) {
  if (!t) {
    std::snprintf(out, 260, "shots/shot.png");
  } else {
    // tm_year counts from 1900 and tm_mon from 0: 124 and 0 become "2024_01".
    std::snprintf(out, 260, "shots/shot%4u_%02u_%02u_%02u_%02u_%02u.png", unsigned(t->tm_year + 1900),
                  unsigned(t->tm_mon + 1), unsigned(t->tm_mday), unsigned(t->tm_hour), unsigned(t->tm_min),
                  unsigned(t->tm_sec));
  }
  return out;
}

// The capture is locked read-only: it is converted into a buffer of our own (blue and red exchanged,
// alpha opaque) rather than changed in place.
bool save_capture_png(const char* path, const void* pixels, int width, int height, int pitch) {
  DynArray<u32> rgba;
  rgba.resize(width * height);
  for (int y = 0; y < height; y++) {
    // pitch is in bytes and can exceed width * 4, so the row start is computed on a byte pointer.
    const u32* src = reinterpret_cast<const u32*>(static_cast<const u8*>(pixels) + size_t(y) * pitch);
    u32* dst = rgba.data() + size_t(y) * width;
    for (int x = 0; x < width; x++) {
      const u32 p = src[x];
      // For example, 0x00112233 becomes 0xff332211, which lies in little-endian memory as red 11,
      // green 22, blue 33, alpha ff.
      dst[x] = 0xff000000u | ((p & 0xff) << 16) | (p & 0xff00) | ((p >> 16) & 0xff);
    }
  }
  char resolved[260];
  resolve_path(resolved, path);
  return stbi_write_png(resolved, width, height, 4, rgba.data(), width * 4) != 0;
}

void take_screenshot() {
  const int64_t start = get_ticks();
  log_line("screenshot...");
  int width = 0, height = 0, pitch = 0;
  const void* pixels = capture_front_buffer(&width, &height, &pitch);
  if (!pixels) return;
  std::time_t now = std::time(nullptr);
  std::tm local;
  char name[260];
  // localtime_r returns null when it fails, which selects the fixed name.
  screenshot_name(name, localtime_r(&now, &local));
  const bool saved = save_capture_png(name, pixels, width, height, pitch);
  // pixels points into the capture, so it may be released only after the file is written.
  release_front_buffer_capture();
  if (saved)
    log_line("screenshot captured to '%s' in %d ms", name, int(ticks_to_ms(get_ticks() - start)));
  else
    log_line("failed to save screenshot to '%s'", name);
}

void draw_error_message() {
  const char* text = get_error_message();
  if (!text || !text[0]) return;
  const int w = screen_width, h = screen_height, fh = font_height;
  push_text_state();
  text_scale = 2;
  // Twelve cells, or one cell below the text when a long compiler report needs more.
  int tw, th;
  measure_text(text, -1, &tw, &th);
  // The smaller value wins: with h 720 and fh 10 the edge is 600 until th exceeds 100, and a th of
  // 300 moves it to 400.
  fill_rect(0, std::min(h - 12 * fh, h - 2 * fh - th), w, h, 0xcc660000);
  draw_text(text, -1, w / 2, h - fh, 0, 1, 0xffffee00);
  pop_text_state();
}

void add_screen_message(const char* format, ...) {
  va_list args;
  va_start(args, format);
  screen_messages.push().vformat(format, args);
  va_end(args);
  // With 100 lines held, the next one makes 101 and the line at index 0 goes.
  if (screen_messages.size() > MAX_SCREEN_MESSAGES)
    screen_messages.remove(0, screen_messages.size() - MAX_SCREEN_MESSAGES);
}

void draw_screen_messages() {
  const int fh = font_height, n = screen_messages.size();
  push_text_state();
  text_scale = 2;
  // The newest line sits at 2 * fh: with fh 10, three messages get the y values 60, 40 and 20,
  // oldest first.
  for (int i = 0; i < n; i++) draw_text(screen_messages[i], -1, 2 * fh, (n - i) * 2 * fh, -1, -1, 0xffffffff);
  pop_text_state();
}

void clear_screen_messages() { screen_messages.free(); }
