// Counter, program file name, lexical full paths, stat, message box.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "temp_dir.h"
#include "win32.h"

namespace {

TEST(Base, PerformanceCounterRunsAtTenMegahertzAndNeverGoesBack) {
  LARGE_INTEGER f, a, b;
  ASSERT_TRUE(QueryPerformanceFrequency(&f));
  // At this rate one millisecond is 10,000 counts. The check below sets only a lower bound, since
  // Sleep may take longer than asked.
  EXPECT_EQ(f.QuadPart, 10000000);
  ASSERT_TRUE(QueryPerformanceCounter(&a));
  Sleep(2);
  ASSERT_TRUE(QueryPerformanceCounter(&b));
  EXPECT_GE(b.QuadPart - a.QuadPart, 20000) << "2 ms are at least 20,000 counts";
}

TEST(Base, FullPathIsLexical) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  std::string here = cwd;
  // The paths need not exist, as the result comes from the text alone. Backslashes become slashes,
  // a trailing slash stays, ".." at the root stays at the root, and relative or empty names start
  // from the current directory.
  struct Case {
    const char* name;
    std::string expected;
  } cases[] = {
      {"/a/b/../c", "/a/c"},
      {"\\a\\b\\.\\c", "/a/b/c"},
      {"/a//b/", "/a/b/"},
      {"/../../x", "/x"},
      {"/a/b/../../../..", "/"},
      {"/does/not/exist/shot.png", "/does/not/exist/shot.png"},
      {"rel/../file.txt", here + "/file.txt"},
      {"", here},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char out[260];
    ASSERT_EQ(_fullpath(out, c.name, sizeof out), out);
    EXPECT_EQ(std::string(out), c.expected);
  }
  // A result that does not fit (terminator included) is a failure, never a cut path.
  char small[8];
  // "/abcdefg" needs 8 characters and a terminator, 9 bytes in all. "/abcdef" needs exactly the 8
  // there are.
  EXPECT_EQ(_fullpath(small, "/abcdefg", sizeof small), nullptr);
  EXPECT_EQ(_fullpath(small, "/abcdef", sizeof small), small);
}

TEST(Base, ModuleFileNameIsTheProgramAndIsCutLikeWindows) {
  char full[4096];
  DWORD n = GetModuleFileNameA(nullptr, full, sizeof full);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(n, strlen(full));
  EXPECT_NE(std::string(full).find("win32_test"), std::string::npos);
  char cut[8];
  // A cut name returns the buffer size rather than a length. The text is still terminated, so 7
  // characters of the path remain in 8 bytes.
  EXPECT_EQ(GetModuleFileNameA(nullptr, cut, sizeof cut), sizeof cut);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::string(cut), std::string(full, 7));
}

TEST(Base, Stat64ReadsTheModificationTime) {
  TempDir dir;
  std::string file = dir / "f";
  FILE* f = fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs("abc", f);
  fclose(f);
  // The first entry is the access time and the second the modification time. They differ, so
  // reading the wrong one fails. 4102444800 is above 2147483647, the largest signed 32-bit time.
  timespec times[2] = {{1000, 0}, {4102444800LL, 0}};  // mtime beyond 2038
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  struct __stat64 st;
  ASSERT_EQ(_stat64(file.c_str(), &st), 0);
  EXPECT_EQ((int64_t)st.st_mtime, 4102444800LL);
  EXPECT_EQ(st.st_size, 3);
  EXPECT_EQ(_stat64((dir / "missing").c_str(), &st), -1);
}

TEST(Base, MessageBoxDoesNotBlockWhenNonInteractive) {
  // Checked first, because the call below has nobody to answer it and is expected to return by
  // itself in this mode.
  ASSERT_STREQ(getenv("QUENMOOR_NONINTERACTIVE"), "1");
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBoxA(nullptr, "the text", "the caption", MB_ICONERROR), IDOK);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("the caption"), std::string::npos);
  EXPECT_NE(err.find("the text"), std::string::npos);
}

}  // namespace
