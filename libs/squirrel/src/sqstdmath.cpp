// Math library: computed in double, answered as the VM's single-precision floats.
#include "sqstdmath.h"
#include <cmath>
#include <cstdlib>

namespace {

// Index 1 holds "this", so script arguments start at 2. A failed read leaves the result at 0.
SQFloat farg(HSQUIRRELVM v, SQInteger i) {
  SQFloat f = 0;
  sq_getfloat(v, i, &f);
  return f;
}

// The C function is a template argument, so each instantiation is a plain function pointer that
// fits SQFUNCTION; the double signature also selects the right std overload.
template <double (*F)(double)>
SQInteger unary(HSQUIRRELVM v) {
  sq_pushfloat(v, (SQFloat)F((double)farg(v, 2)));
  return 1;
}
template <double (*F)(double, double)>
SQInteger binary(HSQUIRRELVM v) {
  sq_pushfloat(v, (SQFloat)F((double)farg(v, 2), (double)farg(v, 3)));
  return 1;
}
SQInteger math_abs(HSQUIRRELVM v) {
  SQInteger i = 0;
  sq_getinteger(v, 2, &i);
  // Negating as unsigned avoids signed overflow at the minimum 32-bit integer; -5 gives 5.
  sq_pushinteger(v, i < 0 ? (SQInteger)(0u - (uint32_t)i) : i);
  return 1;
}
SQInteger math_rand(HSQUIRRELVM v) {
  sq_pushinteger(v, (SQInteger)rand());
  return 1;
}
// Reseeds the C library's process-wide generator, so every VM calling rand is affected. Returning
// 0 means no result was pushed.
SQInteger math_srand(HSQUIRRELVM v) {
  SQInteger i = 0;
  sq_getinteger(v, 2, &i);
  srand((unsigned)i);
  return 0;
}

struct MathReg {
  const char* name;
  SQFUNCTION f;
  // Counts "this", so pow has 3; the mask has one character per parameter.
  SQInteger nparams;
  const char* mask;
};

const MathReg MATH_FUNCS[] = {
    {"sqrt", unary<std::sqrt>, 2, ".n"},    {"sin", unary<std::sin>, 2, ".n"},
    {"cos", unary<std::cos>, 2, ".n"},      {"tan", unary<std::tan>, 2, ".n"},
    {"asin", unary<std::asin>, 2, ".n"},    {"acos", unary<std::acos>, 2, ".n"},
    {"atan", unary<std::atan>, 2, ".n"},    {"atan2", binary<std::atan2>, 3, ".nn"},
    {"pow", binary<std::pow>, 3, ".nn"},    {"exp", unary<std::exp>, 2, ".n"},
    {"log", unary<std::log>, 2, ".n"},      {"log10", unary<std::log10>, 2, ".n"},
    {"floor", unary<std::floor>, 2, ".n"},  {"ceil", unary<std::ceil>, 2, ".n"},
    {"fabs", unary<std::fabs>, 2, ".n"},    {"abs", math_abs, 2, ".n"},
    {"rand", math_rand, 1, nullptr},        {"srand", math_srand, 2, ".n"},
};

}  // namespace

// Expects the target table on top of the stack. Key and value go above it, putting it at -3, and
// sq_newslot pops both.
SQRESULT sqstd_register_mathlib(HSQUIRRELVM v) {
  for (const MathReg& r : MATH_FUNCS) {
    sq_pushstring(v, r.name, -1);
    sq_newclosure(v, r.f, 0);
    // Must precede sq_newslot, which pops the closure being configured.
    sq_setparamscheck(v, r.nparams, r.mask);
    sq_setnativeclosurename(v, -1, r.name);
    sq_newslot(v, -3, SQFalse);
  }
  sq_pushstring(v, "RAND_MAX", -1);
  sq_pushinteger(v, RAND_MAX);
  sq_newslot(v, -3, SQFalse);
  sq_pushstring(v, "PI", -1);
  sq_pushfloat(v, (SQFloat)3.14159265358979323846);
  sq_newslot(v, -3, SQFalse);
  return SQ_OK;
}
