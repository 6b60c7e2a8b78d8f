// Run-time libraries, starting programs, text conversion.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "temp_dir.h"
#include "win32.h"
#include "win32_hooks.h"

namespace {

int answer() { return 42; }

// The comparison is exact, so "answer" gives the function's address and any other spelling gives
// null.
void* resolve_answer(const char* function) {
  return strcmp(function, "answer") == 0 ? (void*)&answer : nullptr;
}

// libatiadlxx.so sits in the program directory the test is told about; it loads only on a machine
// with a card that reports its activity, which this fake DRM tree provides.
struct CardWithActivity {
  // The destructor body clears the variable before this member is destroyed, so the variable never
  // names a directory that has already been removed.
  TempDir drm;
  CardWithActivity() {
    std::filesystem::create_directories(drm / "card0/device");
    // The stream is a temporary, so the file is written and closed by the end of this statement,
    // before a library can look for it.
    std::ofstream(drm / "card0/device/gpu_busy_percent") << "3\n";
    setenv("QUENMOOR_DRM_DIR", drm.path.c_str(), 1);
  }
  ~CardWithActivity() { unsetenv("QUENMOOR_DRM_DIR"); }
};

TEST(Modules, DllNamesLoadSharedObjectsFromTheProgramDirectory) {
  CardWithActivity card;
  HMODULE m = LoadLibraryA("ATIADLXX.DLL");
  ASSERT_NE(m, nullptr);
  EXPECT_NE(GetProcAddress(m, "ADL_Main_Control_Create"), nullptr);
  EXPECT_EQ(GetProcAddress(m, "no_such_function"), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_PROC_NOT_FOUND);
  EXPECT_EQ(LoadLibraryA("atiadlxx.dll"), m) << "a second load shares the module";
  // Two loads give a count of 2, and each needs its own FreeLibrary before the count is back at 0.
  EXPECT_EQ(win32_module_refs("atiadlxx.dll"), 2);
  EXPECT_TRUE(FreeLibrary(m));
  EXPECT_TRUE(FreeLibrary(m));
  EXPECT_EQ(win32_module_refs("atiadlxx.dll"), 0);
  EXPECT_EQ(LoadLibraryA("no_such_library.dll"), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_MOD_NOT_FOUND);
}

TEST(Modules, ALibraryWhoseEntryRefusesDoesNotLoad) {
  // The variable names an existing but empty directory. The library is found and its entry then
  // refuses, which must give a different error from a missing library and leave no reference
  // behind.
  TempDir drm;  // no card at all
  setenv("QUENMOOR_DRM_DIR", drm.path.c_str(), 1);
  // Clears any code left by an earlier call, so the one read below comes from this load.
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(LoadLibraryA("atiadlxx.dll"), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_DLL_INIT_FAILED);
  EXPECT_EQ(win32_module_refs("atiadlxx.dll"), 0);
  unsetenv("QUENMOOR_DRM_DIR");
}

TEST(Modules, TestsCanRegisterOrWithholdModules) {
  CardWithActivity card;
  // Registered in lower case and loaded as "Fake.dll", so the name must match whatever its case.
  win32_register_module("fake.dll", resolve_answer);
  HMODULE m = LoadLibraryA("Fake.dll");
  ASSERT_NE(m, nullptr);
  auto fn = (int (*)())GetProcAddress(m, "answer");
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn(), 42);
  FreeLibrary(m);
  // A null resolver takes the registration back, and the next load of the name fails.
  win32_register_module("fake.dll", nullptr);
  EXPECT_EQ(LoadLibraryA("fake.dll"), nullptr);

  win32_withhold_module("atiadlxx.dll", true);
  EXPECT_EQ(LoadLibraryA("atiadlxx.dll"), nullptr);
  // The withheld state outlives a load, so it has to be lifted by hand; the same library then
  // loads again.
  win32_withhold_module("atiadlxx.dll", false);
  m = LoadLibraryA("atiadlxx.dll");
  EXPECT_NE(m, nullptr);
  FreeLibrary(m);
}

class Spawn : public ::testing::Test {
 protected:
  TempDir dir;
  // A program "prog" (no .exe) that writes its arguments, one a line, to "args".
  std::string make_program() {
    std::string prog = dir / "prog";
    // The quoted "$@" keeps an argument with spaces in one piece. The output path is absolute, so
    // the working directory does not matter, and exit code 3 is what a waiting caller must get
    // back.
    std::ofstream(prog) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"" << dir.path << "/args\"\nexit 3\n";
    // A file written by a stream has no execute permission, and without it the program could not
    // be started.
    chmod(prog.c_str(), 0755);
    return prog;
  }
  std::string args() {
    std::stringstream s;
    s << std::ifstream(dir / "args").rdbuf();
    return s.str();
  }
};

TEST_F(Spawn, ExeNamesStartThePlainProgramWithoutAShell) {
  std::string prog = make_program();
  std::string exe = prog + ".exe";
  // A shell would split this at the spaces and the semicolon and replace both substitutions, and
  // it would expand the "*" passed after it.
  const char* hostile = "a b; touch pwned $(id) `id`";
  // The second argument is the program's own name, so the script sees the odd string as its first
  // argument and "*" as its second.
  EXPECT_EQ(_spawnl(_P_WAIT, exe.c_str(), exe.c_str(), hostile, "*", nullptr), 3);
  EXPECT_EQ(args(), std::string(hostile) + "\n*\n") << "each argument reaches the program as it is";
  struct stat st;
  EXPECT_NE(stat((dir / "pwned").c_str(), &st), 0);
}

TEST_F(Spawn, NoWaitReturnsAtOnceAndTheChildIsReaped) {
  std::string prog = make_program();
  intptr_t pid = _spawnl(_P_NOWAIT, (prog + ".exe").c_str(), "prog.exe", nullptr);
  ASSERT_GT(pid, 0);
  // Once reaped, the process id is gone (a zombie would still answer kill 0).
  bool gone = false;
  // At most 500 tries of 10 ms, so about 5 seconds. Signal 0 delivers nothing and only asks
  // whether the process exists.
  for (int i = 0; i < 500 && !gone; ++i) {
    gone = kill((pid_t)pid, 0) != 0 && errno == ESRCH;
    if (!gone) usleep(10000);
  }
  EXPECT_TRUE(gone);
  // A program that cannot be started is reported to the caller even when nobody waits for it.
  EXPECT_EQ(_spawnl(_P_NOWAIT, (dir / "missing.exe").c_str(), "missing.exe", nullptr), -1);
}

TEST(Shell, OnlyOpensAndNeverTakesAnOption) {
  // ShellExecute reports success with a value above 32, so 32 or less means that the call was
  // refused.
  EXPECT_LE((intptr_t)ShellExecuteA(nullptr, "open", "--help", nullptr, nullptr, SW_SHOWNORMAL), 32);
  EXPECT_LE((intptr_t)ShellExecuteA(nullptr, "print", "https://example.org/", nullptr, nullptr, SW_SHOWNORMAL), 32);
}

TEST(Text, WideCharToMultiByteConvertsUtf16) {
  struct Case {
    std::u16string in;
    std::string out;
  } cases[] = {
      {u"cache/x.bin", "cache/x.bin"},
      {u"\u00e9t\u00e9", "\xc3\xa9t\xc3\xa9"},
      {u"\U0001F600", "\xf0\x9f\x98\x80"},                       // a surrogate pair
      {std::u16string(1, (char16_t)0xD800), "\xef\xbf\xbd"},  // a lone surrogate becomes U+FFFD
  };
  for (const Case& c : cases) {
    char buf[32];
    // The length is passed explicitly, so no terminator is converted or counted: the three units
    // of the second case give n = 5.
    int n = WideCharToMultiByte(CP_UTF8, 0, c.in.data(), (int)c.in.size(), buf, sizeof buf, nullptr, nullptr);
    EXPECT_EQ(std::string(buf, n > 0 ? n : 0), c.out);
  }
  char tiny[3];
  // "abcd" needs 4 bytes and only 3 are offered, so the call fails.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"abcd", 4, tiny, sizeof tiny, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
  // A buffer size of 0 asks only for the length needed.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"abcd", 4, nullptr, 0, nullptr, nullptr), 4);
}

}  // namespace
