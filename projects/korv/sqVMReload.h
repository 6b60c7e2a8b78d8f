#pragma once
// A script VM that remembers every file it ran, with the file's time, so changed files can be run again
// while the program keeps running. Scripts load further files with "include", at most once per VM.
#include "cont/qz_dynArray.h"
#include "korv/paths.h"
#include "squirrel.h"

class SqReloadableVM {
 public:
  HSQUIRRELVM vm;
  DynArray<FileStamp> files;  // in the order they were first run

  explicit SqReloadableVM(HSQUIRRELVM vm = nullptr);
  virtual ~SqReloadableVM();
  // A fresh VM with "include" and the math and string libraries. The file list is kept, so files run
  // before are not run again by include in the new VM.
  virtual bool init(int stackSize);
  virtual void close();
  // Runs the file once; true when it is listed already or ran without error. A name whose path cannot be
  // resolved (too long) is refused with a log line and not listed.
  virtual bool include(const char* file);
  virtual bool isChanged();
  virtual bool reload(bool all);
  virtual bool registerFunctions();
  // Runs the changed listed files (every one when all is set) in list order; stops at the first failure.
  virtual bool rerunFiles(bool all);
  int findFile(const char* path);
};

// The native side of the script function "include".
void include_script(const char* file, HSQUIRRELVM vm);
