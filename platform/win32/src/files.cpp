// Kernel handles: directories watched through inotify, events; and UTF-16 to UTF-8 conversion.
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "internal.h"
#include "win32_hooks.h"

namespace {

// Gives directory watching the shape of Windows' overlapped reads. CreateFileA opens an inotify
// descriptor and watches the whole tree; ReadDirectoryChangesW only notes the caller's buffer and
// filter; a GetOverlappedResult poll then drains inotify through collect into a queue and lets
// pack write the wanted changes into that buffer. No thread works in between, so the caller has to
// keep polling and start a new read after each finished one. Handles are plain pointers to objects
// that begin with a kind tag, which as_directory and as_event check. WideCharToMultiByte stands
// apart and turns UTF-16 text into UTF-8.
enum HandleKind { HANDLE_DIRECTORY = 0x44495257, HANDLE_EVENT = 0x45564E54 };

// A HANDLE is cast straight to this type to read kind, so it must stay the first base and the
// derived types must have no virtual functions, or the tag would move.
struct KernelHandle {
  HandleKind kind;
};

// signalled is only a flag: starting a read clears it, and a successful finish sets it for a
// manual-reset event but leaves it clear for an auto-reset one.
struct EventObject : KernelHandle {
  bool manualReset;
  bool signalled;
};

struct Change {
  DWORD action;
  bool isDir;
  std::string name;  // relative to the watched directory
};

struct WatchedDirectory : KernelHandle {
  int fd = -1;
  std::string root;                   // with trailing '/'
  // The only way from an event's descriptor back to a path, so a folder rename has to rewrite the
  // stored paths.
  std::map<int, std::string> watches; // watch descriptor -> relative path ("" for the root)
  // Oldest first, and kept between reads.
  std::deque<Change> changes;
  bool overflowed = false;
  // The read in progress.
  bool reading = false;
  // Borrowed from the caller, who must keep it valid until the read finishes.
  BYTE* buffer = nullptr;
  DWORD length = 0;
  bool subtree = true;
  DWORD filter = 0;
};

// One flag for all directories: the first poll to reach it uses it up.
bool fail_next_read = false;

// A last write is any write (also to a file that stays open) and any new time stamp (touch).
const uint32_t WATCH_MASK = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB | IN_ONLYDIR |
                            IN_DONT_FOLLOW | IN_EXCL_UNLINK;

std::string join(const std::string& dir, const std::string& name) { return dir.empty() ? name : dir + "/" + name; }

// lstat keeps a link to a directory from counting as one, so the walk cannot leave the tree or run
// in circles.
bool is_real_dir(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Watches rel (a directory of the tree) and every directory below it. With report set, what is found
// inside is queued as added: it appeared before the new watches could see it, and Windows, which
// watches the tree as a whole, reports it.
void watch_tree(WatchedDirectory* d, const std::string& rel, bool report) {
  std::string path = d->root + rel;
  // The watch is added before the listing, so an entry created meanwhile is seen by at least one
  // of the two.
  int wd = inotify_add_watch(d->fd, path.c_str(), WATCH_MASK);
  if (wd < 0) {
    // A directory that is already gone again is a normal race and gets no message.
    if (errno != ENOENT) win32_report("cannot watch '%s': %s", path.c_str(), strerror(errno));
    return;
  }
  d->watches[wd] = rel;
  DIR* dir = opendir(path.c_str());
  if (!dir) return;
  std::vector<std::pair<std::string, bool>> entries;
  while (dirent* e = readdir(dir)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    std::string child = join(rel, e->d_name);
    entries.push_back({child, is_real_dir(d->root + child)});
  }
  // Closed before the recursion, so a deep tree does not hold one open directory per level.
  closedir(dir);
  for (const auto& entry : entries) {
    if (report) d->changes.push_back({FILE_ACTION_ADDED, entry.second, entry.first});
    if (entry.second) watch_tree(d, entry.first, report);
  }
}

// inotify watches stay with a directory when it is renamed, so only the paths change. From a to b,
// a/x becomes b/x, while ab stays because the slash is part of the comparison.
void rename_prefix(WatchedDirectory* d, const std::string& from, const std::string& to) {
  for (auto& w : d->watches) {
    if (w.second == from) w.second = to;
    else if (w.second.compare(0, from.size() + 1, from + "/") == 0) w.second = to + w.second.substr(from.size());
  }
}

// The watches must be removed from inotify too, since a directory moved elsewhere would go on
// sending events.
void forget_tree(WatchedDirectory* d, const std::string& rel) {
  for (auto it = d->watches.begin(); it != d->watches.end();) {
    if (it->second == rel || it->second.compare(0, rel.size() + 1, rel + "/") == 0) {
      inotify_rm_watch(d->fd, it->first);
      it = d->watches.erase(it);
    } else {
      ++it;
    }
  }
}

// Reads whatever inotify holds into the change list. False for a read error.
bool collect(WatchedDirectory* d) {
  struct Event {
    int wd;
    uint32_t mask, cookie;
    std::string name;
  };
  // Events are gathered first and interpreted afterwards, so both halves of a folder rename can be
  // examined together even when two reads split them.
  std::vector<Event> events;
  alignas(inotify_event) char buf[16384];
  for (;;) {
    ssize_t n = read(d->fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // The descriptor is non-blocking, so EAGAIN means the queue is empty: the normal end of the
    // loop.
    if (n < 0 && errno == EAGAIN) break;
    if (n <= 0) return false;
    for (char* p = buf; p < buf + n;) {
      inotify_event* e = (inotify_event*)p;
      // Records vary in size; len counts the name with its padding and is 0 when there is no name.
      p += sizeof(inotify_event) + e->len;
      events.push_back({e->wd, e->mask, e->cookie, e->len ? std::string(e->name) : std::string()});
    }
  }
  for (size_t i = 0; i < events.size(); ++i) {
    const Event& e = events[i];
    if (e.mask & IN_Q_OVERFLOW) {
      d->overflowed = true;
      continue;
    }
    // The kernel has already ended this watch, for instance because its directory was deleted.
    if (e.mask & IN_IGNORED) {
      d->watches.erase(e.wd);
      continue;
    }
    auto w = d->watches.find(e.wd);
    // Skips events left over from forgotten folders, and those about a watched directory itself,
    // which carry no name.
    if (w == d->watches.end() || e.name.empty()) continue;
    std::string rel = join(w->second, e.name);
    bool isDir = (e.mask & IN_ISDIR) != 0;
    if (e.mask & IN_CREATE) {
      d->changes.push_back({FILE_ACTION_ADDED, isDir, rel});
      if (isDir) watch_tree(d, rel, true);
    } else if (e.mask & IN_DELETE) {
      d->changes.push_back({FILE_ACTION_REMOVED, isDir, rel});
    } else if (e.mask & IN_MOVED_FROM) {
      d->changes.push_back({FILE_ACTION_RENAMED_OLD_NAME, isDir, rel});
      // A file has no watches to update; its new name arrives as an IN_MOVED_TO event of its own.
      if (!isDir) continue;
      // The kernel queues a rename's two halves one after the other; a folder whose new name does not
      // follow left the tree, and what happens in it from now on is no longer ours.
      const Event* next = i + 1 < events.size() ? &events[i + 1] : nullptr;
      auto to = next ? d->watches.find(next->wd) : d->watches.end();
      if (next && (next->mask & IN_MOVED_TO) && next->cookie == e.cookie && to != d->watches.end()) {
        std::string newRel = join(to->second, next->name);
        d->changes.push_back({FILE_ACTION_RENAMED_NEW_NAME, true, newRel});
        rename_prefix(d, rel, newRel);
        // The second half is used up here; handled again below, it would report the new name
        // twice.
        ++i;
      } else {
        forget_tree(d, rel);
      }
    } else if (e.mask & IN_MOVED_TO) {
      d->changes.push_back({FILE_ACTION_RENAMED_NEW_NAME, isDir, rel});
      if (isDir) watch_tree(d, rel, false);  // moved in from outside the tree
    } else if ((e.mask & (IN_MODIFY | IN_ATTRIB)) && !isDir) {
      // A save arrives as many writes at once: one report for them, as long as nothing came between.
      const bool repeated = !d->changes.empty() && d->changes.back().action == FILE_ACTION_MODIFIED &&
                            d->changes.back().name == rel;
      if (!repeated) d->changes.push_back({FILE_ACTION_MODIFIED, false, rel});
    }
  }
  return true;
}

// Applied while packing, not while collecting, because filter and subtree belong to the read and
// may differ in the next one. Renames count as name changes, and a change refused here is dropped
// for good.
bool wanted(const WatchedDirectory* d, const Change& c) {
  if (!d->subtree && c.name.find('/') != std::string::npos) return false;
  if (c.action == FILE_ACTION_MODIFIED) return (d->filter & FILE_NOTIFY_CHANGE_LAST_WRITE) != 0;
  return (d->filter & (c.isDir ? FILE_NOTIFY_CHANGE_DIR_NAME : FILE_NOTIFY_CHANGE_FILE_NAME)) != 0;
}

// UTF-8 bytes to UTF-16; a byte that is not part of a valid sequence becomes U+FFFD.
std::u16string to_utf16(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = (unsigned char)s[i];
    uint32_t cp = 0xFFFD;
    // The lead byte gives the length: 0xC3 starts a two-byte sequence, and 0 marks a byte that
    // cannot start one.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = len > 0 && i + len <= s.size();
    if (ok) {
      cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
      for (size_t k = 1; k < len && ok; ++k) {
        unsigned char cc = (unsigned char)s[i + k];
        ok = (cc >> 6) == 2;
        cp = (cp << 6) | (cc & 0x3F);
      }
      // Smallest code point allowed for each length, which rejects overlong forms: C0 80 decodes
      // to 0, below 0x80.
      static const uint32_t MIN[5] = {0, 0, 0x80, 0x800, 0x10000};
      ok = ok && cp >= MIN[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (!ok) {
      cp = 0xFFFD;
      // Stepping one byte lets decoding pick up again at the next lead byte.
      len = 1;
    }
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600 after the subtraction, giving D83D and then DE00.
      out += (char16_t)(0xD800 + ((cp - 0x10000) >> 10));
      out += (char16_t)(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += (char16_t)cp;
    }
    i += len;
  }
  return out;
}

// Packs the queued changes as FILE_NOTIFY_INFORMATION records; what does not fit waits for the next read.
DWORD pack(WatchedDirectory* d) {
  DWORD used = 0;
  FILE_NOTIFY_INFORMATION* last = nullptr;
  while (!d->changes.empty()) {
    const Change& c = d->changes.front();
    if (!wanted(d, c)) {
      d->changes.pop_front();
      continue;
    }
    std::u16string name = to_utf16(c.name);
    DWORD bytes = (DWORD)(name.size() * 2);
    // Rounded up to a multiple of 4 so the next record is aligned: with FileName at offset 12,
    // a.txt needs 12 + 10 = 22 bytes and takes 24.
    DWORD size = (DWORD)((offsetof(FILE_NOTIFY_INFORMATION, FileName) + bytes + 3) & ~3u);
    if (used + size > d->length) {
      // A record larger than the whole buffer can never be delivered: reported as an overflow.
      if (used == 0) {
        d->changes.pop_front();
        d->overflowed = true;
      }
      break;
    }
    FILE_NOTIFY_INFORMATION* rec = (FILE_NOTIFY_INFORMATION*)(d->buffer + used);
    rec->NextEntryOffset = 0;
    rec->Action = c.action;
    rec->FileNameLength = bytes;
    memcpy(rec->FileName, name.data(), bytes);
    // Linked only once a following record exists, so the last one keeps 0, which ends the chain.
    if (last) last->NextEntryOffset = (DWORD)((BYTE*)rec - (BYTE*)last);
    last = rec;
    used += size;
    d->changes.pop_front();
  }
  return used;
}

WatchedDirectory* as_directory(HANDLE h) {
  KernelHandle* k = (KernelHandle*)h;
  return k && h != INVALID_HANDLE_VALUE && k->kind == HANDLE_DIRECTORY ? (WatchedDirectory*)k : nullptr;
}

EventObject* as_event(HANDLE h) {
  KernelHandle* k = (KernelHandle*)h;
  return k && h != INVALID_HANDLE_VALUE && k->kind == HANDLE_EVENT ? (EventObject*)k : nullptr;
}

}  // namespace

void win32_fail_next_directory_read() { fail_next_read = true; }

HANDLE CreateFileA(LPCSTR name, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD flags, HANDLE) {
  // Only opening an existing directory is supported; the unnamed parameters are ignored.
  if (!name || disposition != OPEN_EXISTING || !(flags & FILE_FLAG_BACKUP_SEMANTICS)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  struct stat st;
  if (stat(name, &st) != 0 || !S_ISDIR(st.st_mode)) {
    SetLastError(errno == ENOENT || errno == 0 ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  WatchedDirectory* d = new WatchedDirectory;
  d->kind = HANDLE_DIRECTORY;
  d->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (d->fd < 0) {
    win32_report("inotify is not available: %s", strerror(errno));
    delete d;
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  d->root = name;
  if (d->root.empty() || d->root.back() != '/') d->root += '/';
  // What exists already is watched but not reported.
  watch_tree(d, "", false);
  return d;
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR) {
  EventObject* e = new EventObject;
  e->kind = HANDLE_EVENT;
  e->manualReset = manualReset != 0;
  e->signalled = initialState != 0;
  return e;
}

BOOL CloseHandle(HANDLE h) {
  if (WatchedDirectory* d = as_directory(h)) {
    close(d->fd);
    d->kind = (HandleKind)0;
    delete d;
    return TRUE;
  }
  if (EventObject* e = as_event(h)) {
    e->kind = (HandleKind)0;
    delete e;
    return TRUE;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

// Starts a read without touching inotify, so changes that came in since the previous read are
// still delivered by the next poll. Completion routines are refused.
BOOL ReadDirectoryChangesW(HANDLE directory, LPVOID buffer, DWORD length, BOOL watchSubtree, DWORD filter,
                           LPDWORD bytesReturned, LPOVERLAPPED overlapped, LPOVERLAPPED_COMPLETION_ROUTINE completion) {
  WatchedDirectory* d = as_directory(directory);
  if (!d || !buffer || !overlapped || completion || length < sizeof(FILE_NOTIFY_INFORMATION)) {
    SetLastError(d ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  d->reading = true;
  d->buffer = (BYTE*)buffer;
  d->length = length;
  d->subtree = watchSubtree != 0;
  d->filter = filter;
  overlapped->Internal = (ULONG_PTR)ERROR_IO_PENDING;
  overlapped->InternalHigh = 0;
  if (bytesReturned) *bytesReturned = 0;
  if (EventObject* e = as_event(overlapped->hEvent)) e->signalled = false;
  return TRUE;
}

// After ERROR_IO_INCOMPLETE the read stays pending and can be polled again; success, an abort or a
// read fault ends it.
BOOL GetOverlappedResult(HANDLE handle, LPOVERLAPPED overlapped, LPDWORD bytes, BOOL wait) {
  WatchedDirectory* d = as_directory(handle);
  if (!d || !overlapped || !d->reading) {
    SetLastError(d ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (wait) {
    SetLastError(ERROR_INVALID_PARAMETER);  // waiting is not offered: nothing here may block
    return FALSE;
  }
  if (fail_next_read) {
    fail_next_read = false;
    d->reading = false;
    overlapped->Internal = (ULONG_PTR)ERROR_OPERATION_ABORTED;
    SetLastError(ERROR_OPERATION_ABORTED);
    return FALSE;
  }
  bool readOk = collect(d);
  DWORD used = d->overflowed ? 0 : pack(d);
  // Tested again because pack can set the flag itself. The read then succeeds with zero bytes.
  if (d->overflowed) {
    d->overflowed = false;
    d->changes.clear();  // as on Windows: the caller learns only that it missed changes
    used = 0;
  } else {
    if (used == 0) {
      // A read error surfaces only when there is nothing to deliver, so changes gathered before it
      // go out first.
      if (!readOk) {
        d->reading = false;
        overlapped->Internal = (ULONG_PTR)ERROR_READ_FAULT;
        SetLastError(ERROR_READ_FAULT);
        return FALSE;
      }
      SetLastError(ERROR_IO_INCOMPLETE);
      return FALSE;
    }
  }
  d->reading = false;
  overlapped->Internal = 0;
  overlapped->InternalHigh = used;
  if (bytes) *bytes = used;
  if (EventObject* e = as_event(overlapped->hEvent)) e->signalled = e->manualReset;
  return TRUE;
}

// Code page and flags are ignored: the output is UTF-8. A size of 0 asks how many bytes are
// needed. With chars at -1, é gives 3 bytes including the terminator; with chars at 1 it gives 2
// and no terminator.
int WideCharToMultiByte(UINT, DWORD, LPCWSTR text, int chars, LPSTR out, int outSize, LPCCH, LPBOOL usedDefault) {
  if (!text || outSize < 0 || (outSize > 0 && !out)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (usedDefault) *usedDefault = FALSE;
  if (chars < 0) {
    chars = 0;
    while (text[chars]) ++chars;
    ++chars;  // the terminator is converted too
  }
  std::string s;
  for (int i = 0; i < chars; ++i) {
    uint32_t cp = text[i];
    // A surrogate pair uses two units, D83D DE00 giving U+1F600; a half without its partner
    // becomes U+FFFD.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < chars && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      s += (char)cp;
    } else if (cp < 0x800) {
      s += (char)(0xC0 | (cp >> 6));
      s += (char)(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      s += (char)(0xE0 | (cp >> 12));
      s += (char)(0x80 | ((cp >> 6) & 0x3F));
      s += (char)(0x80 | (cp & 0x3F));
    } else {
      s += (char)(0xF0 | (cp >> 18));
      s += (char)(0x80 | ((cp >> 12) & 0x3F));
      s += (char)(0x80 | ((cp >> 6) & 0x3F));
      s += (char)(0x80 | (cp & 0x3F));
    }
  }
  if (outSize == 0) return (int)s.size();
  // All or nothing: a buffer that is too small is left unwritten.
  if ((int)s.size() > outSize) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  memcpy(out, s.data(), s.size());
  return (int)s.size();
}
