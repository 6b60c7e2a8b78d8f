// The settings values as the launcher writes and both programs read them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "korv/registry.h"
#include "temp_dir.h"
#include "win32.h"

namespace {

// Points the registry layer at an empty folder of the test's own, replacing a value already in the
// environment, so tests see neither each other's settings nor the user's. The variable is unset
// before the folder goes away with the fixture.
class Settings : public ::testing::Test {
 protected:
  TempDir root;
  void SetUp() override { setenv("QUENMOOR_REGISTRY_DIR", root.path.c_str(), 1); }
  void TearDown() override { unsetenv("QUENMOOR_REGISTRY_DIR"); }
};

TEST_F(Settings, WritingCreatesTheKeyAndValuesRoundTrip) {
  int flags = -1;
  EXPECT_FALSE(reg_read_dword("flags", &flags));
  EXPECT_EQ(flags, -1) << "a missing key leaves the default";
  ASSERT_TRUE(reg_write_dword("flags", 0xd));
  ASSERT_TRUE(reg_write_dword("land_shadows", 5));
  // A length of -1 means up to the terminator, which is not stored: "high" takes 4 bytes.
  ASSERT_TRUE(reg_write_string("gfx_quality", "high", -1));
  // Written as "flags" and read as "FLAGS": names match whatever their case.
  EXPECT_TRUE(reg_read_dword("FLAGS", &flags));
  EXPECT_EQ(flags, 0xd);
  int shadows = 2;
  EXPECT_TRUE(reg_read_dword("land_shadows", &shadows));
  EXPECT_EQ(shadows, 5);
  char quality[32] = {};
  EXPECT_TRUE(reg_read_string("gfx_quality", quality, sizeof quality));
  EXPECT_STREQ(quality, "high");
  // The size works both ways: the room in the buffer going in, the bytes stored coming out. The
  // raw bytes have no terminator, so they must not be used as a C string.
  uint32_t type = 0, size = 32;
  char raw[32];
  ASSERT_TRUE(reg_read_value("gfx_quality", &type, raw, &size));
  EXPECT_EQ(size, 4u) << "stored without its terminator";
  EXPECT_EQ(type, (uint32_t)REG_SZ);
  struct stat st;
  EXPECT_EQ(stat((root / "SOFTWARE/Ostrevane Games/Quenmoor").c_str(), &st), 0);
}

TEST_F(Settings, WrongTypesAndSizesLeaveTheCallersValues) {
  ASSERT_TRUE(reg_write_string("flags", "13", -1));
  int flags = 7;
  EXPECT_FALSE(reg_read_dword("flags", &flags));
  EXPECT_EQ(flags, 7);

  // With its terminator this string needs 33 bytes and the buffer has 32; the 31-character one
  // below fills it exactly.
  ASSERT_TRUE(reg_write_string("gfx_quality", "0123456789abcdef0123456789abcdef", -1));  // 32 characters
  char quality[32] = {};
  EXPECT_FALSE(reg_read_string("gfx_quality", quality, sizeof quality));
  EXPECT_EQ(quality[0], 0) << "too long for the buffer: untouched";
  ASSERT_TRUE(reg_write_string("gfx_quality", "0123456789abcdef0123456789abcde", -1));  // 31 fit
  EXPECT_TRUE(reg_read_string("gfx_quality", quality, sizeof quality));
  EXPECT_EQ(strlen(quality), 31u);

  // Stored low byte first, 0x64636261 is the bytes 61 62 63 64, which read as "abcd".
  ASSERT_TRUE(reg_write_dword("land_shadows", 0x64636261));
  char text[32] = {};
  EXPECT_FALSE(reg_read_string("land_shadows", text, sizeof text));
  EXPECT_STREQ(text, "abcd") << "another type that fits still leaves its bytes";
  char one[1] = {'x'};
  EXPECT_FALSE(reg_read_string("gfx_quality", one, 1));
  EXPECT_EQ(one[0], 'x');

  // A REG_DWORD of the wrong length is not a number.
  ASSERT_TRUE(reg_write_value("flags", REG_DWORD, "ab", 2));
  EXPECT_FALSE(reg_read_dword("flags", &flags));
  EXPECT_EQ(flags, 7);
}

TEST_F(Settings, AValueThatCannotBeStoredIsAFailedWrite) {
  ASSERT_TRUE(reg_write_dword("flags", 1));
  std::string file = root / "SOFTWARE/Ostrevane Games/Quenmoor/values.reg";
  ASSERT_EQ(unlink(file.c_str()), 0);
  // A folder in the file's place can be neither opened for writing nor replaced by renaming a file
  // over it, which makes the write fail even for a user whom file permissions don't stop.
  ASSERT_EQ(mkdir(file.c_str(), 0700), 0);  // now nothing can replace it
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(reg_write_dword("flags", 2));
  std::string out = testing::internal::GetCapturedStdout();
  // Captured just to keep it out of the test's output; the check looks at stdout.
  testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("flags"), std::string::npos) << "the reason is logged";
}

}  // namespace
