// Counter, sleep, last error, program file name, lexical full paths and stat.
#include "win32.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

// Small Win32 runtime calls answered through POSIX ones: clock, sleep, the program's path, path
// normalising and file status. GetModuleFileNameA reports its outcome through the last-error value
// kept here, while _fullpath and _stat64 signal failure by a null or -1 result and leave that
// value alone. It is held per thread, so one thread never overwrites the code another is about to
// read.
static thread_local DWORD last_error = ERROR_SUCCESS;

DWORD GetLastError() { return last_error; }
void SetLastError(DWORD code) { last_error = code; }

static const LONGLONG COUNTER_HZ = 10000000;  // 100 ns units

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Rounds down to whole ticks: 2 s and 550 ns give 20000005.
  count->QuadPart = (LONGLONG)ts.tv_sec * COUNTER_HZ + ts.tv_nsec / 100;
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  frequency->QuadPart = COUNTER_HZ;
  return TRUE;
}

void Sleep(DWORD milliseconds) {
  timespec ts;
  ts.tv_sec = milliseconds / 1000;
  ts.tv_nsec = (long)(milliseconds % 1000) * 1000000L;
  // An interrupted nanosleep writes the time left into ts, so the loop finishes the rest instead
  // of starting over.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR filename, DWORD size) {
  if (module) {
    SetLastError(ERROR_INVALID_HANDLE);  // only the program's own module is known by name
    return 0;
  }
  std::vector<char> buf(4096);
  ssize_t len = readlink("/proc/self/exe", buf.data(), buf.size());
  // readlink cuts silently, so a completely full buffer counts as a failure.
  if (len < 0 || (size_t)len >= buf.size()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  if (size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if ((DWORD)len < size) {
    memcpy(filename, buf.data(), (size_t)len);
    filename[len] = 0;
    SetLastError(ERROR_SUCCESS);
    return (DWORD)len;
  }
  // A 10-character path needs size 11; with size 10 the caller gets 9 characters, a terminator and
  // the return value 10.
  memcpy(filename, buf.data(), size - 1);
  filename[size - 1] = 0;
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return size;
}

char* _fullpath(char* out, const char* name, size_t maxlen) {
  if (!name || !*name) {
    // Windows answers the current directory for an empty name.
    name = ".";
  }
  std::string full;
  if (name[0] == '/' || name[0] == '\\') {
    full = name;
  } else {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return nullptr;
    full = cwd;
    full += '/';
    full += name;
  }
  // Works on the text alone, so links are not followed and nothing need exist: with /home/u
  // current, a/../b/ becomes /home/u/b/. A .. at the root is dropped.
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < full.size()) {
    size_t j = i;
    while (j < full.size() && full[j] != '/' && full[j] != '\\') ++j;
    std::string part = full.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string result;
  for (const std::string& p : parts) result += '/' + p;
  char last = full.back();
  if (result.empty() || last == '/' || last == '\\') result += '/';
  if (!out) {
    maxlen = _MAX_PATH;
    if (result.size() + 1 > maxlen) return nullptr;
    // This buffer belongs to the caller, who releases it with free.
    out = (char*)malloc(maxlen);
    if (!out) return nullptr;
  } else if (result.size() + 1 > maxlen) {
    return nullptr;
  }
  memcpy(out, result.c_str(), result.size() + 1);
  return out;
}

int _stat64(const char* path, struct __stat64* out) {
  struct stat st;
  if (!path || stat(path, &st) != 0) return -1;
  memset(out, 0, sizeof *out);
  out->st_dev = (uint32_t)st.st_dev;
  out->st_ino = st.st_ino;
  out->st_mode = (unsigned short)st.st_mode;
  out->st_nlink = (short)st.st_nlink;
  out->st_uid = (short)st.st_uid;
  out->st_gid = (short)st.st_gid;
  out->st_rdev = (uint32_t)st.st_rdev;
  out->st_size = st.st_size;
  out->st_atim = st.st_atim;
  out->st_mtim = st.st_mtim;
  out->st_ctim = st.st_ctim;
  return 0;
}

// Both keep these defaults until main stores its arguments, before it calls WinMain.
int __argc = 0;
char** __argv = nullptr;
