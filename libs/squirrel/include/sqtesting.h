// Test hook of this implementation, not part of the Squirrel API: a budget of steps (backward jumps and
// calls) for a VM, so that a fuzz target can run any script to an end. Once it is spent, every further step
// raises the script error "step limit reached". Negative: no limit, the default.
#ifndef SQTESTING_H
#define SQTESTING_H
#include "squirrel.h"
#ifdef __cplusplus
extern "C" {
#endif
void sq_setsteplimit(HSQUIRRELVM v, SQInteger steps);
#ifdef __cplusplus
}
#endif
#endif
