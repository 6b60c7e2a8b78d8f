// String library: format, printf, strip, lstrip, rstrip, split, startswith, endswith and the regexp class,
// into the table on top of the stack.
#ifndef SQSTDSTRING_H
#define SQSTDSTRING_H
#include "squirrel.h"
#ifdef __cplusplus
extern "C" {
#endif
SQRESULT sqstd_register_stringlib(HSQUIRRELVM v);
// Formats like the script function format(): the format string at fmt, its arguments from stack slot nformatstringidx+1.
SQRESULT sqstd_format(HSQUIRRELVM v, SQInteger nformatstringidx, SQInteger* outlen, SQChar** output);
#ifdef __cplusplus
}
#endif
#endif
