// The registry's HKEY_CURRENT_USER as a tree of directories with one text file of values per key.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "internal.h"

// Turns registry calls into file system work: opening or creating a key walks its components down
// from a root directory and hands back a heap object holding the directory reached and the access
// asked for. No values are cached in it, so a query parses the key's text file afresh, while a set
// reads the whole list under a lock, changes one entry and writes the list back. The new file
// takes the old one's place by rename, which is what lets queries go unlocked. A handle lives from
// a successful open until RegCloseKey deletes it.
struct HKEY__ {
  std::string dir;  // the key's directory, with trailing '/'
  // Kept as the caller asked for it; the set and query calls test it, not the open.
  REGSAM access;
};

namespace {

const char* const VALUES_FILE = "values.reg";

struct Value {
  // Empty for the key's unnamed value, which callers ask for with a null or empty name.
  std::string name;
  DWORD type;
  // The raw data as the caller gave it; it may hold zero bytes, so its length is size(), not
  // strlen.
  std::string bytes;
};

// The first variable that is set and not empty wins. The result ends in '/', since callers append
// names to it directly.
std::string registry_root() {
  if (const char* dir = getenv("QUENMOOR_REGISTRY_DIR"); dir && *dir) return std::string(dir) + "/";
  if (const char* dir = getenv("XDG_CONFIG_HOME"); dir && *dir) return std::string(dir) + "/";
  const char* home = getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.config/";
}

bool is_current_user(HKEY root) { return root == HKEY_CURRENT_USER; }
// An opened key; the predefined roots are small constants, not objects.
bool valid_key(HKEY key) { return key && (ULONG_PTR)key < (ULONG_PTR)HKEY_CLASSES_ROOT; }

// Key components come from the programs' constants; still, none may step outside the tree.
bool split_key(const char* subKey, std::vector<std::string>* parts) {
  std::string part;
  // The loop has no end condition because the terminating zero must also close the last component.
  // Empty pieces are dropped: "A\\B\" with a doubled and a trailing backslash gives just A and B.
  for (const char* p = subKey ? subKey : "";; ++p) {
    if (*p == '\\' || *p == 0) {
      if (part == "." || part == "..") return false;
      if (!part.empty()) parts->push_back(part);
      part.clear();
      if (!*p) return true;
    } else if (*p == '/') {
      // A slash inside one component would add a directory level of its own.
      return false;
    } else {
      part += *p;
    }
  }
}

// The entry of dir named like part, ignoring case; the exact name when there is none.
std::string find_entry(const std::string& dir, const std::string& part, bool* exists) {
  *exists = false;
  DIR* d = opendir(dir.c_str());
  if (!d) return part;
  std::string found = part;
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, part.c_str()) == 0) {
      found = e->d_name;
      *exists = true;
      // Only an exact match ends the search. With "Game" and "game" both on disk, asking for
      // "game" finds that one in whatever order readdir lists them.
      if (found == part) break;
    }
  }
  closedir(d);
  return found;
}

bool is_dir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

LONG error_from_errno(int e) {
  switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    default: return ERROR_CANTWRITE;
  }
}

LONG open_key(HKEY root, const char* subKey, REGSAM access, bool create, PHKEY result, LPDWORD disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  // This must come before root->dir is read below, as a predefined root points to no object.
  if (!is_current_user(root) && !valid_key(root)) return ERROR_INVALID_HANDLE;
  // A null or empty subKey leaves this empty, and the result is a second, independent handle to
  // root itself.
  std::vector<std::string> parts;
  if (!split_key(subKey, &parts)) return ERROR_BADKEY;
  std::string dir = is_current_user(root) ? registry_root() : root->dir;
  bool created = false;
  if (create && !is_dir(dir)) {
    // The root (~/.config) itself may be missing on a fresh account.
    std::string partial;
    // Makes each prefix in turn: "/a/b/" tries "/a/" and then "/a/b/". Results are ignored because
    // prefixes that exist fail with EEXIST; a real failure shows in the steps below.
    for (size_t i = 0; i < dir.size(); ++i) {
      partial += dir[i];
      if (dir[i] == '/' && i > 0) mkdir(partial.c_str(), 0700);
    }
  }
  for (const std::string& part : parts) {
    bool exists;
    // An existing directory keeps its spelling on disk; a new one takes the caller's.
    std::string name = find_entry(dir, part, &exists);
    std::string next = dir + name;
    if (!exists || !is_dir(next)) {
      if (!create) return ERROR_FILE_NOT_FOUND;
      // EEXIST is let through because another process may have made the directory since the
      // look-up. It also comes back when a plain file has the name, which the is_dir check after
      // the loop turns down.
      if (mkdir(next.c_str(), 0700) != 0 && errno != EEXIST) return error_from_errno(errno);
      created = true;
    }
    dir = next + "/";
  }
  if (!is_dir(dir)) return create ? ERROR_CANTWRITE : ERROR_FILE_NOT_FOUND;
  HKEY key = new HKEY__;
  key->dir = dir;
  key->access = access;
  *result = key;
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

// --- the file format -------------------------------------------------------------------------------

bool is_plain_text(const std::string& s) {
  // The bytes must be unsigned: as signed chars, those from 0x80 up would be negative and UTF-8
  // text would count as control characters.
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

std::string quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string format_value(const Value& v) {
  std::string line = quote(v.name) + "=";
  // A REG_DWORD of any other size falls through to the hex form, which keeps its exact bytes.
  if (v.type == REG_DWORD && v.bytes.size() == 4) {
    DWORD d;
    memcpy(&d, v.bytes.data(), 4);
    char buf[16];
    snprintf(buf, sizeof buf, "dword:%08x", d);
    return line + buf;
  }
  // Text stored with its terminating zero is not plain, so "ab" passed with size 3 is written as
  // hex(1):61,62,00 and the zero survives the round trip.
  if (v.type == REG_SZ && is_plain_text(v.bytes)) return line + quote(v.bytes);
  // Large enough for the longest prefix, "hex(ffffffff):", which takes 14 characters and the
  // terminator.
  char buf[16];
  snprintf(buf, sizeof buf, "hex(%x):", v.type);
  line += buf;
  for (size_t i = 0; i < v.bytes.size(); ++i) {
    snprintf(buf, sizeof buf, i ? ",%02x" : "%02x", (unsigned char)v.bytes[i]);
    line += buf;
  }
  return line;
}

// A quoted text at *p; false when it is not closed or holds a control character.
bool parse_quoted(const char*& p, std::string* out) {
  if (*p != '"') return false;
  ++p;
  out->clear();
  for (;; ++p) {
    unsigned char c = (unsigned char)*p;
    // Stopping at zero keeps the scan inside the string when the closing quote is missing.
    if (c == 0 || c < 0x20) return false;
    if (c == '"') {
      ++p;
      return true;
    }
    if (c == '\\') {
      // Undoes quote(): a backslash may precede only a quote or another backslash. One at the end
      // of the line meets the terminating zero and fails.
      ++p;
      if (*p != '"' && *p != '\\') return false;
    }
    *out += *p;
  }
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // The terminating zero lands here too, which ends the loop in parse_hex.
  return -1;
}

// Hex digits at *p (minDigits to maxDigits of them) into *out. Numbers the writer pads to their full width
// are read only at that width: a number cut short is damage, not a smaller value.
bool parse_hex(const char*& p, int minDigits, int maxDigits, unsigned long long* out) {
  int n = 0;
  unsigned long long v = 0;
  while (hex_digit(*p) >= 0) {
    if (++n > maxDigits) return false;
    v = v * 16 + (unsigned)hex_digit(*p++);
  }
  *out = v;
  return n >= minDigits;
}

// Reads back what format_value writes and demands that nothing follows the value. On failure *v
// may be partly filled, so the caller must discard it.
bool parse_line(const std::string& line, Value* v) {
  const char* p = line.c_str();
  if (!parse_quoted(p, &v->name) || *p++ != '=') return false;
  unsigned long long n;
  if (*p == '"') {
    v->type = REG_SZ;
    return parse_quoted(p, &v->bytes) && *p == 0;
  }
  if (strncmp(p, "dword:", 6) == 0) {
    p += 6;
    // Exactly eight digits: "dword:0000001f" is 31, while "dword:1f" is refused.
    if (!parse_hex(p, 8, 8, &n) || *p) return false;
    DWORD d = (DWORD)n;
    v->type = REG_DWORD;
    v->bytes.assign((const char*)&d, 4);
    return true;
  }
  if (strncmp(p, "hex(", 4) == 0) {
    p += 4;
    if (!parse_hex(p, 1, 8, &n) || *p++ != ')' || *p++ != ':') return false;
    v->type = (DWORD)n;
    v->bytes.clear();
    while (*p) {
      // A comma is required before every byte but the first. After a trailing comma parse_hex
      // finds no digits and the line fails; no bytes at all is a valid empty value.
      if (!v->bytes.empty() && *p++ != ',') return false;
      unsigned long long b;
      if (!parse_hex(p, 2, 2, &b)) return false;
      v->bytes += (char)b;
    }
    return true;
  }
  return false;
}

// The key's values. A damaged line is reported and skipped, so that the sound ones stay readable and the
// next write keeps them; an unreadable file gives none (reported once per reading).
std::vector<Value> read_values(const std::string& dir) {
  std::vector<Value> values;
  std::string path = dir + VALUES_FILE;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) {
    if (errno != ENOENT) win32_report("registry file '%s' cannot be read (%s): no values", path.c_str(), strerror(errno));
    return values;
  }
  std::string line;
  int lineNo = 0;
  for (;;) {
    int c = fgetc(f);
    // The end of the file closes a line as a newline does, so a last line without one still
    // counts.
    if (c != '\n' && c != EOF) {
      line += (char)c;
      continue;
    }
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] != ';') {
      Value v;
      if (!parse_line(line, &v)) {
        win32_report("registry file '%s' is damaged (line %d): the line is ignored", path.c_str(), lineNo);
      } else {
        bool replaced = false;
        for (Value& old : values) {
          if (strcasecmp(old.name.c_str(), v.name.c_str()) == 0) {
            // For names that differ only in case the later line wins, but it keeps the earlier
            // one's place in the list.
            old = v;
            replaced = true;
          }
        }
        if (!replaced) values.push_back(v);
      }
    }
    line.clear();
    if (c == EOF) break;
  }
  // fgetc returns EOF on a read error as well, so without this check a partial list would pass for
  // the whole.
  if (ferror(f)) {
    win32_report("registry file '%s' cannot be read: no values", path.c_str());
    values.clear();
  }
  fclose(f);
  return values;
}

LONG write_values(const std::string& dir, const std::vector<Value>& values) {
  static std::atomic<unsigned> counter{0};
  char tmpName[64];
  // Process id and counter keep names apart between processes and between threads. The file lies
  // in the key's own directory so that rename stays within one file system.
  snprintf(tmpName, sizeof tmpName, ".%s.%d.%u.tmp", VALUES_FILE, (int)getpid(), counter++);
  std::string tmp = dir + tmpName, path = dir + VALUES_FILE;
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return error_from_errno(errno);
  std::string text = "; settings, one value a line\n";
  for (const Value& v : values) text += format_value(v) + "\n";
  bool ok = true;
  for (size_t done = 0; ok && done < text.size();) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    // write may take only part of the text; the loop goes on from there.
    if (ok) done += (size_t)n;
  }
  int err = errno;
  // The data must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  ok = ok && fsync(fd) == 0;
  if (!ok) err = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && rename(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    // err was saved earlier because unlink may change errno.
    unlink(tmp.c_str());
    win32_report("registry file '%s' could not be written: %s", path.c_str(), strerror(err));
    return error_from_errno(err);
  }
  return ERROR_SUCCESS;
}

// Serialises writers of one key (the game and the launcher may both run); readers need no lock.
struct KeyLock {
  int fd;
  // Locks the directory rather than the values file: each write replaces that file, so a lock on
  // it would stay with the old one. O_CLOEXEC keeps a started program from inheriting the
  // descriptor and holding the lock on.
  explicit KeyLock(const std::string& dir) : fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd >= 0) flock(fd, LOCK_EX);
  }
  ~KeyLock() {
    // Closing the descriptor releases the lock.
    if (fd >= 0) close(fd);
  }
};

}  // namespace

LONG RegOpenKeyExA(HKEY root, LPCSTR subKey, DWORD, REGSAM access, PHKEY result) {
  return open_key(root, subKey, access, false, result, nullptr);
}

LONG RegCreateKeyExA(HKEY root, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM access, const SECURITY_ATTRIBUTES*,
                     PHKEY result, LPDWORD disposition) {
  return open_key(root, subKey, access, true, result, disposition);
}

LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  if (!valid_key(key)) return ERROR_INVALID_HANDLE;
  if (!(key->access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  if (!data && size) return ERROR_INVALID_PARAMETER;
  // The file holds one value a line: a control character in a name would break its line and the next.
  if (name && !is_plain_text(name)) {
    win32_report("registry value name with a control character refused");
    return ERROR_INVALID_PARAMETER;
  }
  // Taken before the read and held until write_values has returned. Otherwise two writers could
  // start from the same list and the later rename would drop the other's value.
  KeyLock lock(key->dir);
  std::vector<Value> values = read_values(key->dir);
  Value v{name ? name : "", type, std::string((const char*)data, data ? size : 0)};
  bool replaced = false;
  for (Value& old : values) {
    if (strcasecmp(old.name.c_str(), v.name.c_str()) == 0) {
      // The name keeps the spelling it was first stored with.
      old.type = v.type;
      old.bytes = v.bytes;
      replaced = true;
    }
  }
  if (!replaced) values.push_back(v);
  return write_values(key->dir, values);
}

LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
  if (!valid_key(key)) return ERROR_INVALID_HANDLE;
  if (!(key->access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  if (data && !size) return ERROR_INVALID_PARAMETER;
  std::vector<Value> values = read_values(key->dir);
  for (const Value& v : values) {
    if (strcasecmp(v.name.c_str(), name ? name : "") != 0) continue;
    if (type) *type = v.type;
    DWORD needed = (DWORD)v.bytes.size();
    // For a 3-byte value and a 2-byte buffer, *size becomes 3 and nothing is copied. With null
    // data the call just reports type and size.
    if (data && *size < needed) {
      *size = needed;
      return ERROR_MORE_DATA;
    }
    if (data) memcpy(data, v.bytes.data(), needed);
    if (size) *size = needed;
    return ERROR_SUCCESS;
  }
  return ERROR_FILE_NOT_FOUND;
}

LONG RegCloseKey(HKEY key) {
  if (is_current_user(key)) return ERROR_SUCCESS;
  if (!valid_key(key)) return ERROR_INVALID_HANDLE;
  // The handle must not be used again: valid_key looks only at the address and cannot tell that
  // the object is gone.
  delete key;
  return ERROR_SUCCESS;
}
