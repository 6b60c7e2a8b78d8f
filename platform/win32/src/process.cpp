// Starting programs: posix_spawn, never a shell, so no text given here is interpreted as a command.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>
#include <strings.h>
#include <thread>
#include <vector>

#include "internal.h"

extern char** environ;

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// "game.exe" names the program "game" here.
std::string program_file(const char* path) {
  std::string p = path;
  if (!exists(p) && p.size() > 4 && strcasecmp(p.c_str() + p.size() - 4, ".exe") == 0) p.resize(p.size() - 4);
  return p;
}

// Reaps a child started without waiting, so that it does not linger as a zombie while we run on.
void reap_later(pid_t pid) {
  std::thread([pid] {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

int spawn(const std::string& file, bool searchPath, const std::vector<std::string>& args, pid_t* pid) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with no signal blocked and default handling, whatever this process set up.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  int err = searchPath ? posix_spawnp(pid, file.c_str(), nullptr, &attr, argv.data(), environ)
                       : posix_spawn(pid, file.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  return err;
}

}  // namespace

intptr_t _spawnl(int mode, const char* path, const char* arg0, ...) {
  if (!path || (mode != _P_WAIT && mode != _P_NOWAIT)) {
    errno = EINVAL;
    return -1;
  }
  std::vector<std::string> args;
  va_list list;
  va_start(list, arg0);
  for (const char* a = arg0; a; a = va_arg(list, const char*)) args.push_back(a);
  va_end(list);
  std::string file = program_file(path);
  if (args.empty()) args.push_back(file);
  pid_t pid;
  int err = spawn(file, false, args, &pid);
  if (err != 0) {
    win32_report("cannot start '%s': %s", file.c_str(), strerror(err));
    errno = err;
    return -1;
  }
  if (mode == _P_NOWAIT) {
    reap_later(pid);
    return (intptr_t)pid;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

HINSTANCE ShellExecuteA(HWND, LPCSTR verb, LPCSTR file, LPCSTR, LPCSTR, INT) {
  if (verb && strcasecmp(verb, "open") != 0) return (HINSTANCE)(intptr_t)SE_ERR_NOASSOC;
  // A leading '-' would reach xdg-open as an option rather than as the thing to open.
  if (!file || !*file || file[0] == '-') return (HINSTANCE)(intptr_t)SE_ERR_FNF;
  pid_t pid;
  int err = spawn("xdg-open", true, {"xdg-open", file}, &pid);
  if (err != 0) {
    win32_report("cannot open '%s' with xdg-open: %s", file, strerror(err));
    return (HINSTANCE)(intptr_t)SE_ERR_NOASSOC;
  }
  reap_later(pid);
  return (HINSTANCE)(intptr_t)33;
}
