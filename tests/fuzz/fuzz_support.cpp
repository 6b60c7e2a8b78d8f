#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "korv/paths.h"

namespace fuzz {

namespace {

std::string work_dir;

void remove_work_dir() {
    std::error_code ignored;
    std::filesystem::remove_all(work_dir, ignored);
}

}  // namespace

void init(const char* target) {
    // QM_FUZZ_WORK_DIR: given by the build's test and fuzz commands; otherwise beside the program.
    const char* base = std::getenv("QM_FUZZ_WORK_DIR");
    std::filesystem::path root = base && *base ? std::filesystem::path(base)
                                               : std::filesystem::canonical("/proc/self/exe").parent_path() / "work";
    work_dir = (root / (std::string(target) + "-" + std::to_string(getpid()))).string() + "/";
    std::filesystem::create_directories(work_dir + "cache");
    std::atexit(remove_work_dir);
    std::snprintf(app_dir, sizeof app_dir, "%s", work_dir.c_str());
    // Every refused input is logged; millions of log lines would only slow the fuzzer down.
    if (!std::freopen("/dev/null", "w", stdout)) fail("init", "can't silence the log");
}

std::string write_input(const char* name, const uint8_t* data, size_t size) {
    const std::string path = work_dir + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) fail("can't write the input", path.c_str());
    return path;
}

void fail(const char* what, const char* detail) {
    std::fprintf(stderr, "fuzz: %s: %s\n", what, detail);
    std::abort();
}

}  // namespace fuzz
