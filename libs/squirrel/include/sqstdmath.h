// Math library: sqrt, sin, cos, ... rand, srand, PI, RAND_MAX into the table on top of the stack.
#ifndef SQSTDMATH_H
#define SQSTDMATH_H
#include "squirrel.h"
#ifdef __cplusplus
extern "C" {
#endif
SQRESULT sqstd_register_mathlib(HSQUIRRELVM v);
#ifdef __cplusplus
}
#endif
#endif
