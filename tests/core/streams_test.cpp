/*
 * Runs the file streams against real files and checks both the data and the error reports. A
 * failed open leaves a null handle instead of throwing; later operations then throw with code -1,
 * whereas errors on an open file carry the file position as their code. The fixture gives each
 * test its own directory and removes it afterwards.
 */
#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <unistd.h>
#include "core/streams.h"

namespace {

class StreamFiles : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the directory name is taken from the string only after
    // the call.
    std::string tmpl = testing::TempDir() + "qm_streams_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    // rmdir removes only an empty directory, so each file a test creates must be listed in made.
    for (const std::string& f : made) unlink(f.c_str());
    rmdir(dir.c_str());
  }
  std::string file(const char* name, const std::string& contents) {
    std::string path = dir + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(contents.data(), 1, contents.size(), f);
    fclose(f);
    made.push_back(path);
    return path;
  }
  std::string dir;
  std::vector<std::string> made;
};

// Catches only the exception type nested in the given stream class; any other type passes through
// and fails the test.
template <class Stream, class Op>
void expect_throw(Op op, const char* message, int code) {
  try {
    op();
    ADD_FAILURE() << "no exception, expected " << message;
  } catch (const typename Stream::Exception& e) {
    EXPECT_STREQ(e.message, message);
    EXPECT_EQ(e.code, code) << message;
  }
}

TEST_F(StreamFiles, reader_failures_raise_the_stream_exception) {
  std::string five = file("five.bin", "abcde");
  char buf[16];

  FileInputStream missing((dir + "/none.bin").c_str(), "rb");
  EXPECT_EQ(missing.file, nullptr);
  // Unlike read, readSome reports a missing file as 0 bytes rather than by throwing.
  EXPECT_EQ(missing.readSome(buf, 4), 0);
  expect_throw<InputStream>([&] { missing.read(buf, 1); }, "file not opened", -1);
  expect_throw<InputStream>([&] { missing.tell(); }, "file not opened", -1);
  expect_throw<InputStream>([&] { missing.seek(0); }, "file not opened", -1);
  expect_throw<InputStream>([&] { missing.skip(1); }, "file not opened", -1);
  expect_throw<InputStream>([&] { missing.seekEnd(0); }, "file not opened", -1);

  FileInputStream in(five.c_str(), "rb");
  ASSERT_NE(in.file, nullptr);
  expect_throw<InputStream>([&] { in.read(buf, -1); }, "negative size in read()", -1);
  EXPECT_EQ(in.tell(), 0);  // the negative size never reached the file
  // Only five of the eight bytes exist; the short read consumes them, so the reported position is
  // 5.
  expect_throw<InputStream>([&] { in.read(buf, 8); }, "error reading file", 5);
  EXPECT_NE(in.file, nullptr);  // stays open
  in.seek(2);
  // From offset 2 just three bytes remain for a four-byte integer, and the position again ends at
  // 5.
  expect_throw<InputStream>([&] { in.readInt(); }, "error reading file", 5);
  expect_throw<InputStream>([&] { in.seek(-3); }, "file seek error", 5);
  // Reading zero bytes at the end of the file is no error.
  in.read(buf, 0);
}

TEST_F(StreamFiles, reader_reads_seeks_and_reopens) {
  // The explicit length covers four binary bytes and three letters.
  std::string data = file("data.bin", std::string("\x01\x02\x03\x04xyz", 7));
  FileInputStream in(data.c_str(), "rb");
  // The first byte in the file is the lowest of the integer.
  EXPECT_EQ(in.readInt(), 0x04030201);
  char buf[8] = {};
  in.readBlock(StreamBlock{buf, 2});
  EXPECT_STREQ(buf, "xy");
  // The offset counts from the end: 7 - 1 = 6, the position of z, so a request for eight bytes
  // yields one.
  in.seekEnd(-1);
  EXPECT_EQ(in.readSome(buf, 8), 1);
  EXPECT_EQ(buf[0], 'z');
  in.seek(1);
  in.skip(2);
  EXPECT_EQ(in.tell(), 3);
  // After a failed open the same object can be opened again.
  EXPECT_FALSE(in.open((dir + "/none.bin").c_str(), "rb"));
  EXPECT_TRUE(in.open(data.c_str(), "rb"));
  // A negative size gives 0 here, while read throws for it.
  EXPECT_EQ(in.readSome(buf, -2), 0);
}

TEST_F(StreamFiles, writer_round_trip) {
  std::string path = dir + "/out.bin";
  made.push_back(path);
  {
    FileOutputStream out(path.c_str(), "wb");
    out.writeInt(0x11223344);
    out.writeByte(0x55);
    out.write("ab", 2);
    out.write(nullptr, 0);
    // 4 + 1 + 2 bytes; the empty write adds nothing and accepts a null pointer.
    EXPECT_EQ(out.tell(), 7);
    out.seek(0);
    out.writeByte(0x99);
    out.seekEnd(0);
    // Overwriting the first byte must neither shorten nor extend the file.
    EXPECT_EQ(out.tell(), 7);
    out.close();
    EXPECT_EQ(out.file, nullptr);
  }
  FileInputStream in(path.c_str(), "rb");
  u8 b[7];
  in.read(b, 7);
  // 0x99 has replaced 0x44, the low byte of the integer; its high byte 0x11 is still at offset 3.
  EXPECT_EQ(b[0], 0x99);
  EXPECT_EQ(b[3], 0x11);
  EXPECT_EQ(b[4], 0x55);
  EXPECT_EQ(b[6], 'b');
}

TEST_F(StreamFiles, writer_failures_are_never_success) {
  FileOutputStream none((dir + "/no/such/dir.bin").c_str(), "wb");
  expect_throw<OutputStream>([&] { none.write("x", 1); }, "file not opened", -1);
  expect_throw<OutputStream>([&] { none.tell(); }, "file not opened", -1);
  expect_throw<OutputStream>([&] { none.seekEnd(0); }, "file not opened", -1);
  // Closing a stream that never opened does not throw.
  none.close();

  FileOutputStream out(dir.c_str(), "wb");  // a directory cannot be opened for writing
  EXPECT_EQ(out.file, nullptr);

  // A full device: the buffered bytes fail when they reach it.
  FileOutputStream full("/dev/full", "wb");
  ASSERT_NE(full.file, nullptr);
  expect_throw<OutputStream>([&] { full.write("x", -1); }, "negative size in write()", -1);
  full.write("abc", 3);  // still in the buffer
  // The write seemed to succeed, so close must report the loss. It still clears the handle, which
  // keeps a later close from using it again.
  expect_throw<OutputStream>([&] { full.close(); }, "error writing file", 3);
  EXPECT_EQ(full.file, nullptr);

  FileOutputStream big("/dev/full", "wb");
  std::string block(1 << 16, 'z');  // larger than the buffer: fails in write itself
  // The expected code is computed before the lambda runs, so it is the position ahead of the
  // failing write.
  expect_throw<OutputStream>([&] { big.write(block.data(), int(block.size())); }, "error writing file",
                             int(ftell(big.file)));
}

TEST(stream_exception, message_is_bounded) {
  std::string text(600, 'm');
  StreamIOException e(text.c_str(), 42);
  // Long messages are cut to 511 characters and stay terminated.
  EXPECT_EQ(std::string(e.message), text.substr(0, 511));
  EXPECT_EQ(e.code, 42);
  InputStream::Exception specific("file seek error", 3);
  const StreamIOException& base = specific;
  EXPECT_STREQ(base.message, "file seek error");
}

}  // namespace
