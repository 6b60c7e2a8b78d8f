/*
 * Reads and writes values under one per-user key. The dword and string functions go through
 * reg_write_value and reg_read_value, which build the path, open the key, make one call and close
 * it, so no handle outlives a call. The typed readers check the value's type only after the read
 * has succeeded.
 */
#include "korv/registry.h"

#include <cstring>

#include "korv/log.h"
#include "win32.h"

static const char* const SETTINGS_SUBKEY = "Ostrevane Games\\Quenmoor";

static void settings_key(char* out) { format256(out, "%s\\%s", "SOFTWARE", SETTINGS_SUBKEY); }

bool reg_write_value(const char* name, int type, const void* data, int size) {
  char path[256];
  settings_key(path);
  HKEY key = nullptr;
  // Creation is tried after any failure to open, and its error is the one that gets logged.
  if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_WRITE, &key) != ERROR_SUCCESS) {
    // The class parameter is a non-const char pointer, so a literal cannot be passed directly.
    char keyClass[] = "Key";
    LONG created = RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, keyClass, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                   nullptr, &key, nullptr);
    if (created != ERROR_SUCCESS) {
      log_line("registry: cannot open or create key '%s' (error %ld)", path, (long)created);
      return false;
    }
  }
  // The store itself can fail (disk full, read-only home): that is a failed write, not a success.
  LONG stored = RegSetValueExA(key, name, 0, (DWORD)type, (const BYTE*)data, (DWORD)size);
  // Closed before the result is checked, so a failed store releases the key too.
  RegCloseKey(key);
  if (stored != ERROR_SUCCESS) {
    log_line("registry: cannot store value '%s' (error %ld)", name, (long)stored);
    return false;
  }
  return true;
}

bool reg_write_dword(const char* name, uint32_t value) { return reg_write_value(name, REG_DWORD, &value, 4); }

bool reg_write_string(const char* name, const char* text, int len) {
  // strlen leaves out the NUL: "high" is stored as 4 bytes.
  if (len < 0) len = (int)strlen(text);
  return reg_write_value(name, REG_SZ, text, len);
}

bool reg_read_value(const char* name, uint32_t* type, void* data, uint32_t* size) {
  char path[256];
  settings_key(path);
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  LONG result = RegQueryValueExA(key, name, nullptr, type, (BYTE*)data, size);
  RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

bool reg_read_dword(const char* name, int* out) {
  // size goes in as the room: a longer value fails in the query itself, and a shorter one is
  // caught by the size check.
  uint32_t type = 0, size = 4;
  int value;
  // A REG_DWORD of another length would leave part of value unread.
  if (!reg_read_value(name, &type, &value, &size) || type != REG_DWORD || size != 4) return false;
  *out = value;
  return true;
}

bool reg_read_string(const char* name, char* buf, int bufSize) {
  // Room for bufSize - 1 bytes: with less than two bytes there is no room at all.
  if (bufSize < 2) return false;
  // The byte held back keeps the zero of the caller's cleared buffer as terminator: with a bufSize
  // of 16, at most 15 bytes are written.
  uint32_t type = 0, size = (uint32_t)(bufSize - 1);
  return reg_read_value(name, &type, buf, &size) && type == REG_SZ;
}
