// A program directory of its own for each test (with cache/), the device on an offscreen window, and
// helpers for files, their times and the log.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "korv/d3d_shaders.h"

class ShaderTest : public ::testing::Test {
 protected:
  void SetUp() override;     // fresh program directory, compiler loaded
  void TearDown() override;  // every shader freed, compiler unloaded, directory removed

  // Unloads the compiler and loads it again with the library withheld: only cache files can be used.
  void without_compiler();

  std::string dir;  // the program directory, with its trailing '/'
  std::string path(const std::string& name) const { return dir + name; }
  void write(const std::string& name, const std::string& text) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;
  void set_time(const std::string& name, int64_t seconds) const;  // modification time, absolute
  int64_t time_of(const std::string& name) const;
};

// Captures standard output (the log) between construction and text().
class LogCapture {
 public:
  LogCapture();
  ~LogCapture() { text(); }
  std::string text();

 private:
  bool done = false;
  std::string captured;
};

// A vertex/pixel pair that compiles, drawing with one constant and one texture; `extra` goes in first
// (an #include, say).
std::string simple_shader(const std::string& extra = "");
