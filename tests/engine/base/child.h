/*
 * The body runs in a fork, so it may exit or change globals without touching the test runner. Its
 * streams go to temporary files rather than pipes, so the parent can wait first and read
 * afterwards however much was written.
 */
#pragma once
// Runs a body in a child process and collects its exit code and both output streams.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

struct ChildResult {
  int exitCode = -1;  // -1 when the child did not exit normally
  std::string out, err;
};

inline std::string read_whole(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline ChildResult run_child(const std::function<void()>& body) {
  std::string outPath = testing::TempDir() + "qm_child_out_XXXXXX";
  std::string errPath = testing::TempDir() + "qm_child_err_XXXXXX";
  int outFd = mkstemp(outPath.data());
  int errFd = mkstemp(errPath.data());
  // Text still buffered at the fork would be copied into the child and turn up in its captured
  // output.
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(outFd, 1);
    dup2(errFd, 2);
    body();
    fflush(stdout);
    fflush(stderr);
    // _exit skips the exit handlers inherited from the test runner, and also stdio's own flush,
    // hence the two flushes before it.
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ChildResult r;
  if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  r.out = read_whole(outPath);
  r.err = read_whole(errPath);
  close(outFd);
  close(errFd);
  unlink(outPath.c_str());
  unlink(errPath.c_str());
  return r;
}

inline int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}
