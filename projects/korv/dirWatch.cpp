/*
 * Watches a directory tree with one overlapped read at a time and writes each change it can decode
 * to the log. dir_watch_open gets the handle and the event, then calls dir_watch_poll, which
 * starts a read if none is running and looks at its result without waiting. read_pending links one
 * poll to the next: while it is true the system may still write to change_buffer and
 * watch_overlapped, which is why both are static.
 */
#include "korv/dirWatch.h"

#include <cstring>

#include "korv/log.h"
#include "korv/paths.h"
#include "win32.h"

namespace {

const DWORD CHANGE_BUFFER_SIZE = 64000;
const DWORD CHANGE_FILTER =
    FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE;

HANDLE watch_dir = nullptr;
OVERLAPPED watch_overlapped;
// ReadDirectoryChangesW needs a DWORD-aligned buffer, which a plain BYTE array does not promise.
alignas(DWORD) BYTE change_buffer[CHANGE_BUFFER_SIZE];
bool read_pending = false;

void log_change(const FILE_NOTIFY_INFORMATION* rec) {
  char name[260];
  // FileNameLength counts bytes and the name has no terminator, hence the halving and the NUL
  // added below. A name longer than 259 UTF-8 bytes makes the call return 0 and is not logged.
  int n = WideCharToMultiByte(CP_UTF8, 0, rec->FileName, (int)(rec->FileNameLength / 2), name, 259, nullptr,
                              nullptr);
  if (n <= 0) return;
  name[n] = 0;
  switch (rec->Action) {
    case FILE_ACTION_ADDED:
    case FILE_ACTION_RENAMED_NEW_NAME:
      log_line("file added '%s'", name);
      break;
    case FILE_ACTION_REMOVED:
    case FILE_ACTION_RENAMED_OLD_NAME:
      log_line("file removed '%s'", name);
      break;
    default:
      log_line("file changed '%s'", name);
      break;
  }
}

}  // namespace

void dir_watch_open() {
  // A directory can be opened only with FILE_FLAG_BACKUP_SEMANTICS; FILE_FLAG_OVERLAPPED lets the
  // read return before anything has changed.
  HANDLE dir = CreateFileA(app_dir, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
  watch_dir = dir == INVALID_HANDLE_VALUE ? nullptr : dir;
  // The event outlives dir_watch_close: a watcher opened again keeps it rather than losing it with the record.
  HANDLE event = watch_overlapped.hEvent;
  memset(&watch_overlapped, 0, sizeof watch_overlapped);
  watch_overlapped.hEvent = event ? event : CreateEventA(nullptr, FALSE, FALSE, nullptr);
  read_pending = false;
  dir_watch_poll();
}

void dir_watch_poll() {
  if (!watch_dir || !watch_overlapped.hEvent) return;
  if (!read_pending) {
    read_pending = ReadDirectoryChangesW(watch_dir, change_buffer, CHANGE_BUFFER_SIZE, TRUE, CHANGE_FILTER, nullptr,
                                         &watch_overlapped, nullptr) != FALSE;
    if (!read_pending) return;
  }
  DWORD bytes = 0;
  if (!GetOverlappedResult(watch_dir, &watch_overlapped, &bytes, FALSE)) {
    // Not completed yet: keep waiting for it. A read that failed is over, though: the next poll
    // starts a new one, or the watcher would stay silent for the rest of the run.
    if (GetLastError() != ERROR_IO_INCOMPLETE) read_pending = false;
    return;
  }
  DWORD offset = 0;
  // A finished read with zero bytes, the system's sign that the changes did not fit the buffer,
  // logs nothing.
  while (bytes > 0 && offset + offsetof(FILE_NOTIFY_INFORMATION, FileName) <= bytes) {
    const FILE_NOTIFY_INFORMATION* rec = (const FILE_NOTIFY_INFORMATION*)(change_buffer + offset);
    if (offset + offsetof(FILE_NOTIFY_INFORMATION, FileName) + rec->FileNameLength > bytes) break;
    log_change(rec);
    if (rec->NextEntryOffset == 0) break;
    // NextEntryOffset is relative to the current record, not to the start of the buffer.
    offset += rec->NextEntryOffset;
  }
  read_pending = false;
}

void dir_watch_close() {
  if (watch_dir) {
    CloseHandle(watch_dir);
    watch_dir = nullptr;
  }
  read_pending = false;
}
