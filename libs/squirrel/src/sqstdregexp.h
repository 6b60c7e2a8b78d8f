// The regexp class of the string library (registered by sqstd_register_stringlib).
#ifndef SQSTD_REGEXP_H
#define SQSTD_REGEXP_H
#include "squirrel.h"
SQRESULT sqstd_register_regexp(HSQUIRRELVM v);
#endif
