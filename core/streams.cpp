/*
 * Reads and writes binary files through C stdio, turning failures of the exact operations into the
 * stream's own exception type. The base classes build integers, bytes and blocks on the virtual
 * read and write, so a derived stream supplies just raw transfer and positioning. The helper
 * templates take the exception type as a parameter, which lets both directions share one check and
 * one seek while a catch can still tell them apart.
 */
#include "core/streams.h"
#include <cstring>

StreamIOException::StreamIOException(const char* text, int errorCode) : code(errorCode) {
  size_t n = strnlen(text, sizeof message - 1);
  memcpy(message, text, n);
  message[n] = 0;
}

static int position(FILE* f) { return int(ftell(f)); }

template <class Exception>
static void require_file(FILE* f) {
  if (!f) throw Exception("file not opened", -1);
}

template <class Exception>
static void seek_file(FILE* f, long offset, int origin) {
  require_file<Exception>(f);
  if (fseek(f, offset, origin) != 0) throw Exception("file seek error", position(f));
}

int InputStream::readInt() {
  u8 b[4];
  read(b, 4);
  // Each byte is widened to u32 before its shift, so a top byte of 0x80 or more does not overflow
  // a signed int; FE FF FF FF gives -2.
  return int(u32(b[0]) | u32(b[1]) << 8 | u32(b[2]) << 16 | u32(b[3]) << 24);
}

void InputStream::readBlock(const StreamBlock& block) { read(block.data, block.size); }

// Moves to the end and back to measure. The result is negative if the position lies past the end,
// which fseek permits.
int InputStream::bytesLeft() {
  const int at = tell();
  seekEnd(0);
  const int end = tell();
  seek(at);
  return end - at;
}

void OutputStream::writeInt(int v) {
  u32 u = u32(v);
  u8 b[4] = {u8(u), u8(u >> 8), u8(u >> 16), u8(u >> 24)};
  write(b, 4);
}

void OutputStream::writeByte(const u8& v) { write(&v, 1); }

FileInputStream::FileInputStream(const char* name, const char* mode) : file(fopen(name, mode)) {}

bool FileInputStream::open(const char* name, const char* mode) {
  close();
  file = fopen(name, mode);
  return file != nullptr;
}

void FileInputStream::close() {
  if (file) fclose(file);
  file = nullptr;
}

// A short count can mean the end of the file or an error; the caller is not told which.
int FileInputStream::readSome(void* buf, int n) {
  if (!file || n <= 0) return 0;
  return int(fread(buf, 1, size_t(n), file));
}

void FileInputStream::read(void* buf, int n) {
  require_file<Exception>(file);
  if (n < 0) throw Exception("negative size in read()", -1);
  if (n == 0) return;
  if (fread(buf, 1, size_t(n), file) != size_t(n)) throw Exception("error reading file", position(file));
}

int FileInputStream::tell() {
  require_file<Exception>(file);
  return position(file);
}

void FileInputStream::seek(int pos) { seek_file<Exception>(file, pos, SEEK_SET); }
void FileInputStream::skip(int offset) { seek_file<Exception>(file, offset, SEEK_CUR); }
void FileInputStream::seekEnd(int offset) { seek_file<Exception>(file, offset, SEEK_END); }

FileOutputStream::FileOutputStream(const char* name, const char* mode) : file(fopen(name, mode)) {}

FileOutputStream::~FileOutputStream() {
  if (file) fclose(file);
}

bool FileOutputStream::open(const char* name, const char* mode) {
  close();
  file = fopen(name, mode);
  return file != nullptr;
}

void FileOutputStream::close() {
  if (!file) return;
  // The member is cleared before anything can throw, so the destructor cannot close the same FILE
  // twice.
  FILE* f = file;
  file = nullptr;
  // Position and error flag are taken first because f is invalid after fclose. The flag also
  // catches a write that failed earlier even if fclose itself succeeds.
  int pos = position(f);
  bool failed = ferror(f) != 0;
  if (fclose(f) != 0 || failed) throw Exception("error writing file", pos);
}

void FileOutputStream::write(const void* buf, int n) {
  require_file<Exception>(file);
  if (n < 0) throw Exception("negative size in write()", -1);
  if (n == 0) return;
  if (fwrite(buf, 1, size_t(n), file) != size_t(n)) throw Exception("error writing file", position(file));
}

int FileOutputStream::tell() {
  require_file<Exception>(file);
  return position(file);
}

void FileOutputStream::seek(int pos) { seek_file<Exception>(file, pos, SEEK_SET); }
void FileOutputStream::seekEnd(int offset) { seek_file<Exception>(file, offset, SEEK_END); }
