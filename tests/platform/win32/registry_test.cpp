// The registry's per-user file: values, sizes and error codes, damage, concurrent writers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "temp_dir.h"
#include "win32.h"

namespace {

const char* const KEY = "SOFTWARE\\Ostrevane Games\\Quenmoor";

class Registry : public ::testing::Test {
 protected:
  TempDir root;
  // Each test gets its own empty registry, so no value can pass from one test to the next.
  void SetUp() override { setenv("QUENMOOR_REGISTRY_DIR", root.path.c_str(), 1); }
  void TearDown() override { unsetenv("QUENMOOR_REGISTRY_DIR"); }

  // Opens the key with full access, creating it if it is missing. The caller must close the
  // handle.
  HKEY create() {
    HKEY key = nullptr;
    // The class parameter is a pointer to non-const char, so a string literal cannot be passed
    // directly.
    char keyClass[] = "Key";
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, KEY, 0, keyClass, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    return key;
  }
  // Each component of the key becomes a directory, and the key's values are in one file inside the
  // last of them.
  std::string values_file() const { return root / "SOFTWARE/Ostrevane Games/Quenmoor/values.reg"; }
  // Creating the key first makes the directories that the stream cannot make itself. Binary mode
  // writes the text byte for byte, and any earlier content is replaced.
  void write_file(const std::string& text) {
    HKEY key = create();
    RegCloseKey(key);
    std::ofstream(values_file(), std::ios::binary) << text;
  }
  // The value's bytes, or "<error N>".
  std::string query(const char* name, DWORD* type = nullptr) {
    // Opens the key afresh on each call, so a test reads what was stored and needs no open handle
    // of its own.
    HKEY key = nullptr;
    LONG r = RegOpenKeyExA(HKEY_CURRENT_USER, KEY, 0, KEY_READ, &key);
    if (r != ERROR_SUCCESS) return "<error " + std::to_string(r) + ">";
    char buf[256];
    // Goes in as the room in the buffer and comes back as the length of the value. Building the
    // string from that length keeps zero bytes inside a value.
    DWORD size = sizeof buf, t = 0;
    r = RegQueryValueExA(key, name, nullptr, &t, (BYTE*)buf, &size);
    RegCloseKey(key);
    if (r != ERROR_SUCCESS) return "<error " + std::to_string(r) + ">";
    if (type) *type = t;
    return std::string(buf, size);
  }
};

TEST_F(Registry, ValuesRoundTripWithTheirTypesAndExactBytes) {
  HKEY key = create();
  DWORD flags = 0xd;
  ASSERT_EQ(RegSetValueExA(key, "flags", 0, REG_DWORD, (const BYTE*)&flags, 4), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, "gfx_quality", 0, REG_SZ, (const BYTE*)"high", 4), ERROR_SUCCESS);
  // A quote, a backslash, a line break and a zero byte would each upset a plain text format. The
  // size passed below leaves out only the literal's own terminator.
  const char odd[] = "quote\" back\\slash\nnew line\0nul";
  ASSERT_EQ(RegSetValueExA(key, "odd", 0, REG_SZ, (const BYTE*)odd, sizeof odd - 1), ERROR_SUCCESS);
  // Null data with size 0 is a valid empty value. It is not the same as a missing one, for which
  // query would return "<error 2>".
  ASSERT_EQ(RegSetValueExA(key, "empty", 0, REG_SZ, nullptr, 0), ERROR_SUCCESS);
  RegCloseKey(key);

  DWORD type = 0;
  EXPECT_EQ(query("flags", &type), std::string((const char*)&flags, 4));
  EXPECT_EQ(type, (DWORD)REG_DWORD);
  EXPECT_EQ(query("GFX_Quality", &type), "high") << "names ignore case, no terminator is stored";
  EXPECT_EQ(type, (DWORD)REG_SZ);
  EXPECT_EQ(query("odd"), std::string(odd, sizeof odd - 1));
  EXPECT_EQ(query("empty"), "");

  // The file is text a person can read and edit.
  std::stringstream text;
  text << std::ifstream(values_file()).rdbuf();
  // 0xd is written as eight hex digits, padded with zeros.
  EXPECT_NE(text.str().find("\"flags\"=dword:0000000d"), std::string::npos);
  EXPECT_NE(text.str().find("\"gfx_quality\"=\"high\""), std::string::npos);
}

TEST_F(Registry, MissingKeysAndValuesFailWithoutCreatingAnything) {
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, KEY, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  struct stat st;
  EXPECT_NE(stat((root / "SOFTWARE").c_str(), &st), 0) << "opening never creates";
  key = create();
  RegCloseKey(key);
  // The key now exists but holds no value. The code is the one that a missing key gives,
  // ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(query("flags"), "<error 2>");
  // Key names ignore case too.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "software\\OSTREVANE GAMES\\quenmoor", 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
  // No component may leave the tree.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\..\\..", 0, KEY_READ, &key), ERROR_BADKEY);
  // Only the backslash separates key components. A slash inside one would act as a separator in
  // the path on disk, so the name is refused.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE/x", 0, KEY_READ, &key), ERROR_BADKEY);
}

TEST_F(Registry, TooSmallABufferFailsAndLeavesItUntouched) {
  HKEY key = create();
  ASSERT_EQ(RegSetValueExA(key, "gfx_quality", 0, REG_SZ, (const BYTE*)"0123456789", 10), ERROR_SUCCESS);
  char buf[16];
  memset(buf, 'x', sizeof buf);
  // One byte less than the 10 stored. The call must report the full size and write nothing, not
  // even the part that would fit.
  DWORD type = 0, size = 9;
  EXPECT_EQ(RegQueryValueExA(key, "gfx_quality", nullptr, &type, (BYTE*)buf, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 10u) << "the size needed";
  EXPECT_EQ(std::string(buf, sizeof buf), std::string(sizeof buf, 'x'));
  size = 10;
  EXPECT_EQ(RegQueryValueExA(key, "gfx_quality", nullptr, &type, (BYTE*)buf, &size), ERROR_SUCCESS);
  // The eleventh character is still the fill from memset, which shows that nothing was written
  // after the ten bytes.
  EXPECT_EQ(std::string(buf, 11), "0123456789x") << "exactly the bytes, no terminator";
  // A key opened for reading cannot be written.
  HKEY reader;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, KEY, 0, KEY_READ, &reader), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExA(reader, "flags", 0, REG_SZ, (const BYTE*)"a", 1), ERROR_ACCESS_DENIED);
  RegCloseKey(reader);
  RegCloseKey(key);
}

TEST_F(Registry, DamagedLinesAreLoggedAndTheSoundOnesRead) {
  // Copied into the table with its size, because a string built from the bare pointer would end at
  // the zero byte.
  const char withNul[] = "\"flags\"=\"b\0c\"";
  // Every line that names a value names "flags", so a "flags" that cannot be found shows that the
  // line was dropped whole and not read in part.
  const std::string damaged[] = {
      "\"flags\"=dword:1000000000",  // too many digits for a DWORD
      "\"flags\"=dword:000",         // cut short
      "\"flags\"=dword:",
      "garbage",
      "\"flags\"=\"unterminated",
      "\"flags\"=hex(1):6g",
      "\"flags\"=hex(3):00,f",  // the last byte cut short
      std::string(withNul, sizeof withNul - 1),
      "\x89PNG\x1a\xff\xfe",
  };
  for (const std::string& line : damaged) {
    SCOPED_TRACE(line);
    write_file("\"before\"=dword:00000001\n" + line + "\n\"after\"=\"2\"\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(query("flags"), "<error 2>");
    // A DWORD comes back as its four bytes in memory, lowest first.
    EXPECT_EQ(query("before"), std::string("\1\0\0\0", 4));
    EXPECT_EQ(query("after"), "2");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("registry file '" + values_file() + "' is damaged (line 2): the line is ignored"),
              std::string::npos)
        << log;
  }
  // Hand-edited but sound: comments, blank lines, CR LF, no final newline, any case of hex digits.
  write_file("; settings\r\n\r\n\"FLAGS\"=dword:0000000D\r\n\"gfx_quality\"=\"lo\\\"w\"\r\n\"raw\"=hex(3):00,Ff");
  testing::internal::CaptureStderr();
  EXPECT_EQ(query("flags"), std::string("\x0d\0\0\0", 4));
  EXPECT_EQ(query("gfx_quality"), "lo\"w");
  EXPECT_EQ(query("raw"), std::string("\0\xff", 2));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(Registry, AWriteAfterADamagedLineKeepsEveryReadableValue) {
  // The readable values stand on both sides of the damaged line, so a store that kept only what
  // comes before it would lose "gfx_quality".
  write_file("\"flags\"=dword:0000000d\ngarbage\n\"gfx_quality\"=\"high\"\n");
  testing::internal::CaptureStderr();
  HKEY key = create();
  DWORD one = 1;
  EXPECT_EQ(RegSetValueExA(key, "land_shadows", 0, REG_DWORD, (const BYTE*)&one, 4), ERROR_SUCCESS);
  RegCloseKey(key);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(query("flags"), std::string("\x0d\0\0\0", 4));
  EXPECT_EQ(query("gfx_quality"), "high");
  EXPECT_EQ(query("land_shadows"), std::string("\1\0\0\0", 4));
}

TEST_F(Registry, ANameWithAControlCharacterIsRefusedAndHarmsNoOtherValue) {
  HKEY key = create();
  DWORD one = 1;
  ASSERT_EQ(RegSetValueExA(key, "flags", 0, REG_DWORD, (const BYTE*)&one, 4), ERROR_SUCCESS);
  // The file holds one value a line, so a line break in a name would cut its entry in two. Tab,
  // carriage return, escape and delete are refused in the same way.
  for (const char* name : {"bad\nname", "tab\there", "cr\r", "\x1b[0m", "del\x7f"}) {
    SCOPED_TRACE(name);
    testing::internal::CaptureStderr();
    EXPECT_EQ(RegSetValueExA(key, name, 0, REG_DWORD, (const BYTE*)&one, 4), ERROR_INVALID_PARAMETER);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("registry value name with a control character refused"), std::string::npos) << log;
    EXPECT_EQ(query(name), "<error 2>");
  }
  testing::internal::CaptureStderr();
  // Reads the file after all the refusals. The earlier value must be there, and an empty log means
  // that no refused name left a broken line.
  EXPECT_EQ(query("flags"), std::string("\1\0\0\0", 4));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the key's file is sound";
  RegCloseKey(key);
}

TEST_F(Registry, AFailedStoreIsReported) {
  // The key has to exist first, because mkdir makes only the last directory of the path.
  HKEY key = create();
  // A directory where the file should be: it can be neither read nor replaced.
  ASSERT_EQ(mkdir(values_file().c_str(), 0700), 0);
  testing::internal::CaptureStderr();
  EXPECT_NE(RegSetValueExA(key, "flags", 0, REG_SZ, (const BYTE*)"a", 1), ERROR_SUCCESS);
  EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
  RegCloseKey(key);
}

TEST_F(Registry, ReadersSeeWholeFilesAndWritersKeepEachOthersValues) {
  HKEY key = create();
  RegCloseKey(key);
  std::atomic<bool> stop{false};
  std::atomic<int> badReads{0};
  auto writer = [&](const char* name) {
    // Each writer has its own handle, as two separate programs would.
    HKEY k = create();
    for (DWORD i = 0; i < 200; ++i) RegSetValueExA(k, name, 0, REG_DWORD, (const BYTE*)&i, 4);
    RegCloseKey(k);
  };
  // Stored before the reader starts, so "a" exists at every moment of the run and a failed read
  // cannot be excused as an early one.
  DWORD first = 7;
  key = create();
  RegSetValueExA(key, "a", 0, REG_DWORD, (const BYTE*)&first, 4);
  RegCloseKey(key);
  std::thread reader([&] {
    while (!stop) {
      // A DWORD is 4 bytes, while an error text such as "<error 2>" is 9, so the size alone tells
      // a good read from a bad one.
      if (query("a").size() != 4) ++badReads;
    }
  });
  testing::internal::CaptureStderr();
  // The writers store different values in the same file. If one wrote back an old copy of it, the
  // other's latest value would be lost.
  std::thread w1(writer, "a"), w2(writer, "b");
  w1.join();
  w2.join();
  // Set only after both writers have ended, so the reader runs alongside all of their stores.
  stop = true;
  reader.join();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(badReads, 0) << "a reader met a missing or half-written file";
  // Both loops end with i = 199, so each value must hold it whatever the order of the stores.
  DWORD last = 199;
  EXPECT_EQ(query("a"), std::string((const char*)&last, 4));
  EXPECT_EQ(query("b"), std::string((const char*)&last, 4));
}

}  // namespace
