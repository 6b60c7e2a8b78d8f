// What the fuzz targets share: a program directory of their own under the build tree (removed at exit), the
// input written into it as a file, and the fatal-error hook that turns a refused input into a return.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "korv/log.h"

namespace fuzz {

// Makes the target's program directory (app_dir) and silences the log; call once, first.
void init(const char* target);

// The input as the file `name` of the program directory; answers its full path.
std::string write_input(const char* name, const uint8_t* data, size_t size);

// Ends the run as a crash: the fuzzer saves the input.
[[noreturn]] void fail(const char* what, const char* detail);

// Runs `load`; a fatal error it raises refuses the input. A failed assertion is a fault of the loader,
// never a way to refuse outside data: it ends the run as a crash.
template <class Load>
void refusing_fatal_errors(Load&& load) {
    std::string refused;
    set_fatal_error_throws(true);
    try {
        load();
    } catch (const FatalError& e) {
        refused = e.message;
    }
    set_fatal_error_throws(false);
    if (refused.find("failed ASSERT(") != std::string::npos) fail("assertion", refused.c_str());
}

}  // namespace fuzz
