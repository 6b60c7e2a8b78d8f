#pragma once
// The programs' settings key in the registry, HKEY_CURRENT_USER\SOFTWARE\Ostrevane Games\Quenmoor:
// the launcher writes "flags" (REG_DWORD), "land_shadows" (REG_DWORD) and "gfx_quality" (REG_SZ,
// stored without terminator); the game and the launcher read them.
#include <cstdint>

// Opens the key for writing, creating it when missing. False (with a logged reason) when the key can
// be neither opened nor created, or the value could not be stored.
bool reg_write_value(const char* name, int type, const void* data, int size);
bool reg_write_dword(const char* name, uint32_t value);
// len < 0: the text's length. The terminating NUL is not stored.
bool reg_write_string(const char* name, const char* text, int len);

// True when the key exists and the value was read into data (size in: room, out: bytes).
bool reg_read_value(const char* name, uint32_t* type, void* data, uint32_t* size);
// True, and *out set, only for a REG_DWORD value; otherwise *out is untouched.
bool reg_read_dword(const char* name, int* out);
// Reads at most bufSize - 1 bytes and adds no terminator (callers pass a zero-filled buffer). True
// only for a REG_SZ value; a value of another type that fits still leaves its bytes in buf.
bool reg_read_string(const char* name, char* buf, int bufSize);
