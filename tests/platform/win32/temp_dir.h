#pragma once
// A fresh directory in the test program's temporary folder (testing::TempDir()), removed with everything in it
// at the end of the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

struct TempDir {
  std::string path;
  TempDir() {
    std::string name = testing::TempDir() + "qm_win32_XXXXXX";
    path = mkdtemp(name.data());
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};
