#pragma once
// Binary file streams for the loaders and writers. The exact operations (read, write, seeks) throw the
// stream's Exception on any failure, with code -1 (no file, negative size) or the file position where
// the failure was seen; the stream stays as it was. Streams are destroyed through their concrete type.
#include <cstdio>
#include "misc/qz_types.h"

struct StreamIOException {
  char message[512];  // at most 511 characters
  int code;

  StreamIOException(const char* text, int errorCode);
};

// Bytes to read in one piece.
struct StreamBlock {
  void* data;
  int size;
};

class InputStream {
 public:
  struct Exception : StreamIOException {
    using StreamIOException::StreamIOException;
  };

  virtual int readSome(void* buf, int n) = 0;  // up to n bytes; never throws
  virtual void read(void* buf, int n) = 0;     // exactly n bytes
  virtual int tell() = 0;
  virtual void seek(int pos) = 0;
  virtual void skip(int offset) = 0;
  virtual void seekEnd(int offset) = 0;

  int readInt();  // 4 bytes, little-endian
  void readBlock(const StreamBlock& block);
  // Bytes from the position to the end, the position kept: sizes and counts read from a file are checked
  // against it before anything is allocated for them.
  int bytesLeft();

 protected:
  ~InputStream() = default;
};

class OutputStream {
 public:
  struct Exception : StreamIOException {
    using StreamIOException::StreamIOException;
  };

  virtual void write(const void* buf, int n) = 0;  // exactly n bytes
  virtual int tell() = 0;
  virtual void seek(int pos) = 0;
  virtual void seekEnd(int offset) = 0;

  void writeInt(int v);  // 4 bytes, little-endian
  void writeByte(const u8& v);

 protected:
  ~OutputStream() = default;
};

class FileInputStream : public InputStream {
 public:
  FILE* file = nullptr;

  // A file that cannot be opened leaves the stream closed; the next exact operation throws.
  FileInputStream(const char* name, const char* mode);
  explicit FileInputStream(FILE* f) : file(f) {}
  ~FileInputStream() { close(); }
  FileInputStream(const FileInputStream&) = delete;
  FileInputStream& operator=(const FileInputStream&) = delete;

  bool open(const char* name, const char* mode);
  void close();

  int readSome(void* buf, int n) override;
  void read(void* buf, int n) override;
  int tell() override;
  void seek(int pos) override;
  void skip(int offset) override;
  void seekEnd(int offset) override;
};

class FileOutputStream : public OutputStream {
 public:
  FILE* file = nullptr;

  FileOutputStream(const char* name, const char* mode);
  explicit FileOutputStream(FILE* f) : file(f) {}
  // Closes without a report: a writer that must know its file is complete calls close() first.
  ~FileOutputStream();
  FileOutputStream(const FileOutputStream&) = delete;
  FileOutputStream& operator=(const FileOutputStream&) = delete;

  // Closes the current file first, so a failure of its buffered data throws here (see close).
  bool open(const char* name, const char* mode);
  // Buffered data reaches the file here: a failure throws "error writing file" (the stream is closed
  // either way).
  void close();

  void write(const void* buf, int n) override;
  int tell() override;
  void seek(int pos) override;
  void seekEnd(int offset) override;
};
