// The directory watcher on a temporary program directory, with real inotify and the log captured.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "korv/dirWatch.h"
#include "korv/paths.h"
#include "temp_dir.h"
#include "win32_hooks.h"

namespace {

// Runs the watcher on a fresh directory for each test. app_dir has to be set before
// dir_watch_open(), and it is cleared only after the watcher is closed.
class DirWatch : public ::testing::Test {

 public:  // the steps of a table use them
  TempDir app;
  TempDir outside;
  void SetUp() override {
    // Made before the watcher opens, so the folder counts as already there and the first poll
    // reports nothing.
    ASSERT_EQ(mkdir((app / "cache").c_str(), 0700), 0);
    snprintf(app_dir, sizeof app_dir, "%s/", app.path.c_str());
    dir_watch_open();
  }
  void TearDown() override {
    dir_watch_close();
    app_dir[0] = 0;
  }
  // Creating a file this way gives two log lines, one for the new name and one for the written
  // content; saving over an existing file gives just the second.
  void write(const std::string& name, const char* text = "x") {
    FILE* f = fopen((app / name).c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(text, f);
    fclose(f);
  }
  // Returns what a single poll printed. Changes made between two polls wait for the next one.
  std::string poll() {
    testing::internal::CaptureStdout();
    dir_watch_poll();
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(DirWatch, ReportsChangesInTheTreeByRelativeName) {
  EXPECT_EQ(poll(), "");
  // The steps build on one another: "a.txt" becomes "b.txt", which is touched and then deleted,
  // and "sub" becomes "sub2" before it leaves the tree. Their order cannot be changed freely.
  struct Step {
    const char* what;
    std::function<void(DirWatch*)> act;
    const char* log;
  } steps[] = {
      {"a new file", [](DirWatch* t) { t->write("a.txt"); }, "file added 'a.txt'\nfile changed 'a.txt'\n"},
      {"a save, reported once however it was written",
       [](DirWatch* t) {
         FILE* f = fopen((t->app / "a.txt").c_str(), "w");
         for (int i = 0; i < 10; ++i) {
           fputs("0123456789", f);
           // Each flush is a separate write to the file, so ten writes and a close have to be
           // merged into one line.
           fflush(f);
         }
         fclose(f);
       },
       "file changed 'a.txt'\n"},
      {"a rename", [](DirWatch* t) { rename((t->app / "a.txt").c_str(), (t->app / "b.txt").c_str()); },
       "file removed 'a.txt'\nfile added 'b.txt'\n"},
      {"a file in a folder that was there", [](DirWatch* t) { t->write("cache/c.bin"); },
       "file added 'cache/c.bin'\nfile changed 'cache/c.bin'\n"},
      {"a folder made later, and a file in it",
       [](DirWatch* t) {
         mkdir((t->app / "sub").c_str(), 0700);
         t->write("sub/x.txt");  // written before the new folder is watched: found, reported added
       },
       "file added 'sub'\nfile added 'sub/x.txt'\n"},
      {"a file saved in the new folder", [](DirWatch* t) { t->write("sub/x.txt", "y"); }, "file changed 'sub/x.txt'\n"},
      {"a folder renamed inside the tree keeps reporting under its new name",
       [](DirWatch* t) {
         // The write follows the rename without a poll between them, so the watcher must report
         // the file under the new folder name even though it learns of both at once.
         rename((t->app / "sub").c_str(), (t->app / "sub2").c_str());
         t->write("sub2/y.txt");
       },
       "file removed 'sub'\nfile added 'sub2'\nfile added 'sub2/y.txt'\nfile changed 'sub2/y.txt'\n"},
      {"a new modification time alone (touch)",
       [](DirWatch* t) { utimensat(AT_FDCWD, (t->app / "b.txt").c_str(), nullptr, 0); }, "file changed 'b.txt'\n"},
      {"a deletion", [](DirWatch* t) { unlink((t->app / "b.txt").c_str()); }, "file removed 'b.txt'\n"},
      {"a folder moved out of the tree is no longer watched",
       [](DirWatch* t) {
         // The target is a second temporary directory outside the watched one. The file written
         // there afterwards must not show up in the log.
         rename((t->app / "sub2").c_str(), (t->outside / "gone").c_str());
         FILE* f = fopen((t->outside / "gone/z.txt").c_str(), "w");
         fclose(f);
       },
       "file removed 'sub2'\n"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act(this);
    EXPECT_EQ(poll(), s.log);
    EXPECT_EQ(poll(), "") << "each change is reported once";
  }
}

// A log that a program keeps open and appends to changes without ever being closed.
TEST_F(DirWatch, AppendsToAFileThatStaysOpenAreReported) {
  write("log.txt");
  EXPECT_EQ(poll(), "file added 'log.txt'\nfile changed 'log.txt'\n");
  FILE* f = fopen((app / "log.txt").c_str(), "a");
  ASSERT_NE(f, nullptr);
  for (int i = 0; i < 2; ++i) {
    fputs("line\n", f);
    // Without the flush the line would stay in the stdio buffer and the watcher would have nothing
    // to see. It also leaves nothing for fclose() to write later.
    fflush(f);
    EXPECT_EQ(poll(), "file changed 'log.txt'\n") << "append " << i;
  }
  fclose(f);
  EXPECT_EQ(poll(), "") << "closing writes nothing new";
}

TEST_F(DirWatch, AFailedReadDoesNotSilenceTheWatcher) {
  // The next read fails once, so the first poll comes back empty. The change it missed must still
  // appear in the following poll, together with the new one.
  win32_fail_next_directory_read();
  write("first.txt");
  EXPECT_EQ(poll(), "");
  write("second.txt");
  std::string log = poll();
  // Searches for the two lines instead of comparing the whole log, so other lines and their order
  // do not matter.
  EXPECT_NE(log.find("file added 'first.txt'"), std::string::npos) << log;
  EXPECT_NE(log.find("file added 'second.txt'"), std::string::npos) << log;
}

TEST(DirWatchIdle, AMissingProgramDirectoryLeavesTheWatcherIdle) {
  snprintf(app_dir, sizeof app_dir, "/nonexistent/quenmoor/");
  // Opening on a folder that does not exist must not stop the program, and polling and closing
  // must still be possible afterwards.
  dir_watch_open();
  testing::internal::CaptureStdout();
  dir_watch_poll();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  dir_watch_close();
  app_dir[0] = 0;
}

}  // namespace
