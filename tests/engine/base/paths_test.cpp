/*
 * Checks how names become absolute paths under app_dir, and the small queries for the program's
 * own path, a file's time and the main window. The path tests write app_dir directly and call
 * resolve_path through the fixture, which puts the global back afterwards. Refusals are provoked
 * in a child process so that their log lines can be counted.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include "child.h"
#include "korv/paths.h"

namespace {

// Gives an empty string when getcwd fails.
std::string cwd() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

// app_dir is shared by the whole process, so each test works on it between a save and a restore.
class ResolvePath : public testing::Test {
 protected:
  void SetUp() override { saved = app_dir; }
  void TearDown() override { snprintf(app_dir, sizeof app_dir, "%s", saved.c_str()); }
  std::string resolve(const char* name) {
    char out[260];
    // Filling the buffer with a visible character makes a missing terminator or leftover bytes
    // show up in the comparison.
    memset(out, 'X', sizeof out);
    return resolve_path(out, name);
  }
  std::string saved;
};

TEST_F(ResolvePath, names_resolve_against_the_program_directory) {
  snprintf(app_dir, sizeof app_dir, "%s", "/opt/quen/run/");
  struct Case {
    const char* name;
    std::string expected;
  };
  // Both kinds of slash separate, and dot parts are folded away. Five steps up from the three
  // directories of /opt/quen/run/ stop at the root, which leaves /x.
  const Case cases[] = {
      {nullptr, "/opt/quen/run/"},
      {"shots/shot.png", "/opt/quen/run/shots/shot.png"},
      {"shots\\shot.png", "/opt/quen/run/shots/shot.png"},
      {"./a/../b", "/opt/quen/run/b"},
      {"../../../../../x", "/x"},
      {"btiles\\t1.r3d", "/opt/quen/run/btiles/t1.r3d"},
      {"/abs/./x", "/abs/x"},
      {"\\abs\\y", "/abs/y"},
      {"c:x", cwd() + "/c:x"},  // taken as absolute: no program directory in front
  };
  for (const Case& c : cases) EXPECT_EQ(resolve(c.name), c.expected) << (c.name ? c.name : "(null)");
}

TEST_F(ResolvePath, null_name_gives_the_directory_as_it_stands) {
  snprintf(app_dir, sizeof app_dir, "%s", "/opt\\quen/./run/");
  EXPECT_EQ(resolve(nullptr), "/opt/quen/./run/");  // separators only, nothing resolved
}

TEST_F(ResolvePath, empty_directory_resolves_against_the_current_one) {
  app_dir[0] = 0;
  EXPECT_EQ(resolve("data/sky.nut"), cwd() + "/data/sky.nut");
}

TEST_F(ResolvePath, too_long_results_are_refused_not_cut) {
  // 202 characters: 200 letters and a slash on each side.
  snprintf(app_dir, sizeof app_dir, "/%s/", std::string(200, 'd').c_str());
  std::string fits(56, 'f');  // 202 + 56 = 258 characters with the leading parts
  EXPECT_EQ(resolve(fits.c_str()), std::string(app_dir) + fits);

  // With the directory in front this makes 302 characters, too many for the 260-byte buffer.
  std::string name(100, 'n');
  ChildResult r = run_child([&] {
    char out[260];
    printf("[%s]\n", resolve_path(out, name.c_str()));
    std::string huge(600, 'h');
    printf("[%s]\n", resolve_path(out, huge.c_str()));
    printf("[%s]\n", resolve_path(out, ("/" + huge).c_str()));
  });
  // One refusal each for 302 characters, 802 characters and an absolute name of 601. Each gives an
  // empty string and one log line, never a shortened path that could name another file.
  EXPECT_EQ(count_of(r.out, "[]\n"), 3) << r.out;
  EXPECT_EQ(count_of(r.out, "path too long: '"), 3) << r.out;
  // A name that shrinks back under the limit through ".." is fine.
  std::string back = name + "/../x";
  // The joined text is 307 characters long before folding and 203 after it, so the limit applies
  // to the resolved path.
  EXPECT_EQ(resolve(back.c_str()), std::string(app_dir) + "x");
}

TEST(paths, module_directory_names_the_running_program) {
  char dir[260];
  ASSERT_TRUE(get_module_dir(dir, sizeof dir));
  std::string d = dir;
  ASSERT_FALSE(d.empty());
  EXPECT_EQ(d.back(), '/');
  char exe[260];
  ASSERT_TRUE(module_path_fits(exe, sizeof exe));
  // The directory, with its slash, must be an exact prefix of the program's path; what remains is
  // the bare file name.
  EXPECT_EQ(std::string(exe).rfind(d, 0), 0u);
  EXPECT_EQ(std::string(exe).substr(d.size()), "engine_base_tests");
  EXPECT_FALSE(get_module_dir(dir, 5));  // does not fit
  // A size equal to the length leaves no room for the terminator, so it is refused.
  EXPECT_FALSE(module_path_fits(exe, int(strlen(exe))));
}

TEST(paths, file_times_come_from_the_file) {
  std::string tmpl = testing::TempDir() + "qm_time_XXXXXX";
  int fd = mkstemp(tmpl.data());
  ASSERT_GE(fd, 0);
  // Access time first, modification time second. They differ so that the check can tell which one
  // is returned; the 500 nanoseconds are dropped.
  struct timespec times[2] = {{1600000000, 0}, {1700000123, 500}};
  ASSERT_EQ(futimens(fd, times), 0);
  close(fd);
  EXPECT_EQ(get_file_time(tmpl.c_str()), 1700000123);
  unlink(tmpl.c_str());
  EXPECT_EQ(get_file_time(tmpl.c_str()), 0);
}

TEST(paths, main_window_is_stored) {
  EXPECT_EQ(get_main_window(), nullptr);
  HWND w = reinterpret_cast<HWND>(0x1234);
  set_main_window(w);
  EXPECT_EQ(get_main_window(), w);
  // Back to null, which the first check needs if the tests are repeated in one process.
  set_main_window(nullptr);
}

}  // namespace
