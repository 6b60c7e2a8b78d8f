// Scripts as the sky's VM runs them: compiled and run through the reloadable VM (with "include" and the
// standard libraries), then run again by a forced reload. A script may loop for ever: the VM's step limit
// ends it with a script error.
#include "fuzz_support.h"
#include "korv/sqVMReload.h"
#include "sqtesting.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::init("squirrel");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::write_input("main.nut", data, size);
    fuzz::refusing_fatal_errors([] {
        SqReloadableVM vm;
        if (!vm.init(1024)) fuzz::fail("squirrel", "can't create the VM");
        sq_setsteplimit(vm.vm, 100000);
        if (vm.include("main.nut")) (void)vm.reload(true);
    });
    return 0;
}
