// The program entry for programs written against WinMain: fills the runtime's argument list.
#include <string>

#include "win32.h"

int main(int argc, char** argv) {
  __argc = argc;
  __argv = argv;
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  return WinMain(GetModuleHandleA(nullptr), nullptr, &commandLine[0], SW_SHOWDEFAULT);
}
