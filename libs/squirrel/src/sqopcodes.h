// Bytecode of the VM: register machine, operands are frame slots (a, b, c) unless noted.
#ifndef SQ_OPCODES_H
#define SQ_OPCODES_H

#include <cstdint>

enum SQOpcode {
  OP_LOADK,       // R[a] = K[b]
  OP_LOADINT,     // R[a] = b
  OP_LOADFLOAT,   // R[a] = float with the bits of b
  OP_LOADNULLS,   // R[a .. a+b-1] = null
  OP_LOADBOOL,    // R[a] = b != 0
  OP_LOADROOT,    // R[a] = root table
  OP_MOVE,        // R[a] = R[b]
  OP_GETOUTER,    // R[a] = outer b
  OP_SETOUTER,    // outer a = R[b]
  OP_GETVAR,      // R[a] = lookup of name K[b] in this, then in the root table
  OP_SETVAR,      // existing slot K[a] of this (or the root table) = R[b]
  OP_PREPCALL,    // R[a+1] = R[b]; R[a] = R[b][R[c]] (both read before either is written)
  OP_PREPCALLK,   // the same with the key K[c]
  OP_GET,         // R[a] = R[b][R[c]]
  OP_GETK,        // R[a] = R[b][K[c]]
  OP_SET,         // R[a][R[b]] = R[c]
  OP_SETK,        // R[a][K[b]] = R[c]
  OP_NEWSLOT,     // R[a][R[b]] <- R[c]
  OP_NEWMEMBER,   // class R[a]: member R[b] = R[c] with attributes R[b-1]; static when a flag in the high bit of c
  OP_DELETE,      // R[a] = delete R[b][R[c]]
  OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_MOD,  // R[a] = R[b] op R[c]
  OP_ADDI,        // R[a] = R[b] + c
  OP_SUBI,        // R[a] = R[b] - c
  OP_BAND, OP_BOR, OP_BXOR, OP_SHL, OP_SHR, OP_USHR,
  OP_UNM, OP_NOT, OP_BNOT,  // R[a] = op R[b]
  OP_EQ, OP_NE, OP_LT, OP_LE, OP_GT, OP_GE, OP_CMP3,  // R[a] = R[b] op R[c]
  OP_JNEQ, OP_JNNE, OP_JNLT, OP_JNLE, OP_JNGT, OP_JNGE,  // unless R[a] op R[c]: jump b (a test and its branch in one)
  OP_JNLTI, OP_JNLEI, OP_JNGTI, OP_JNGEI,               // unless R[a] op the integer c: jump b
  OP_IN,          // R[a] = R[b] in R[c]
  OP_INSTANCEOF,  // R[a] = R[b] instanceof R[c]
  OP_TYPEOF,      // R[a] = typeof R[b]
  OP_CLONE,       // R[a] = clone R[b]
  OP_JMP,         // jump b; close outers from slot c-1 when c > 0
  OP_JZ,          // if R[a] is false jump b
  OP_JNZ,         // if R[a] is true jump b
  OP_CALL,        // R[a] = R[a](this = R[a+1], args R[a+2 ..]), b values including this
  OP_RETURN,      // return R[a] (b = 1) or null (b = 0)
  OP_NEWTABLE,    // R[a] = {}
  OP_NEWARRAY,    // R[a] = [] with capacity b
  OP_APPEND,      // R[a].append(R[b])
  OP_CLOSURE,     // R[a] = closure of prototype b; defaults in R[a .. a+c-1]
  OP_NEWCLASS,    // R[a] = class with base R[b] and attributes R[c] (b, c < 0: none)
  OP_GETBASE,     // R[a] = base class of the running method
  OP_FOREACH,     // container R[a], iterator R[a+1], key R[a+2], value R[a+3]; done: jump b
  OP_TRY,         // catch into R[a], handler at jump b
  OP_POPTRAP,     // drop a traps
  OP_THROW,       // throw R[a]
  OP_YIELD,       // yield R[a] (b = 1) or null
  OP_RESUME,      // R[a] = resume R[b]
  OP_CLOSE,       // close outers of slots >= a
};

// OP_NEWMEMBER: this bit in operand c marks a static member
constexpr int32_t SQ_STATIC_MEMBER = 0x40000000;

#endif
