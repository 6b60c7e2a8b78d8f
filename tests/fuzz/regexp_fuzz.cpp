// The string library's regexp class: the input's first line is the pattern, the rest the subject, and the
// compiled pattern is tried with match, search and capture.
#include <cstring>

#include "fuzz_support.h"
#include "sqstdstring.h"
#include "squirrel.h"

namespace {

// Both are made once and reused for each input, so compiling the driver script is not paid for on
// every run.
HSQUIRRELVM vm;
HSQOBJECT try_pattern;

const char TRY_PATTERN[] = R"(
return function(pattern, subject) {
  local r = regexp(pattern);
  r.match(subject);
  r.search(subject);
  r.search(subject, subject.len() / 2);
  r.capture(subject);
  r.subexpcount();
})";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::init("regexp");
    vm = sq_open(1024);
    sq_pushroottable(vm);
    sqstd_register_stringlib(vm);
    if (SQ_FAILED(sq_compilebuffer(vm, TRY_PATTERN, SQInteger(std::strlen(TRY_PATTERN)), "try_pattern", SQTrue)))
        fuzz::fail("regexp", "the driver script does not compile");
    sq_pushroottable(vm);
    // Running the script returns its inner function, which is left on top of the stack for the
    // next line.
    if (SQ_FAILED(sq_call(vm, 1, SQTrue, SQTrue))) fuzz::fail("regexp", "the driver script does not run");
    sq_getstackobj(vm, -1, &try_pattern);
    // Without this reference the function would be freed when the stack is cleared below.
    sq_addref(vm, &try_pattern);
    sq_settop(vm, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    const void* newline = std::memchr(text, '\n', size);
    const size_t pattern_size = newline ? size_t(static_cast<const char*>(newline) - text) : size;
    // For "a+\nbaa" the pattern is the first 2 bytes and the subject starts at 3. Without a
    // newline the whole input is the pattern and the subject is empty.
    const size_t subject_at = newline ? pattern_size + 1 : size;
    sq_pushobject(vm, try_pattern);
    sq_pushroottable(vm);
    sq_pushstring(vm, text, SQInteger(pattern_size));
    sq_pushstring(vm, text + subject_at, SQInteger(size - subject_at));
    (void)sq_call(vm, 3, SQFalse, SQFalse);
    // Drops the function and whatever a failed call left, so the stack doesn't grow from input to
    // input. A script error, such as a malformed pattern, is an ordinary outcome.
    sq_settop(vm, 0);
    return 0;
}
