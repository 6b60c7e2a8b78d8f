// GPU activity through an in-process display library, then through the real one on a fake card.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "adl_api.h"
#include "korv/gpuStats.h"
#include "temp_dir.h"
#include "win32.h"
#include "win32_hooks.h"

namespace {

// The first fields steer what the fake library answers and the later ones record how it was
// called. The fixture assigns a fresh object before each test, which resets both.
struct FakeLibrary {
  int createResult = ADL_OK;
  bool hasAdapterCount = true;
  int percent = 37;
  int creates = 0, destroys = 0;
  ADL_MAIN_MALLOC_CALLBACK alloc = nullptr;
  int enumConnected = -1;
  int lastAdapter = -1, lastSize = -1;
} fake;

int fake_create(ADL_MAIN_MALLOC_CALLBACK alloc, int enumConnected) {
  // Counted before the result is returned, so a start that fails counts too.
  ++fake.creates;
  fake.alloc = alloc;
  fake.enumConnected = enumConnected;
  return fake.createResult;
}
int fake_destroy() { return ++fake.destroys, ADL_OK; }
int fake_adapters(int* n) { return *n = 1, ADL_OK; }
int fake_activity(int adapter, ADLPMActivity* a) {
  fake.lastAdapter = adapter;
  fake.lastSize = a->iSize;
  a->iActivityPercent = fake.percent;
  // A negative percentage stands for a failed reading.
  return fake.percent >= 0 ? ADL_OK : ADL_ERR;
}

// Plays the part of GetProcAddress for the registered module: a null result means that the library
// lacks the function.
void* resolve_fake(const char* name) {
  if (!strcmp(name, "ADL_Main_Control_Create")) return (void*)fake_create;
  if (!strcmp(name, "ADL_Main_Control_Destroy")) return (void*)fake_destroy;
  if (!strcmp(name, "ADL_Adapter_NumberOfAdapters_Get")) return fake.hasAdapterCount ? (void*)fake_adapters : nullptr;
  if (!strcmp(name, "ADL_Overdrive5_CurrentActivity_Get")) return (void*)fake_activity;
  return nullptr;
}

class GpuStats : public ::testing::Test {
 protected:
  void SetUp() override {
    fake = FakeLibrary();
    win32_withhold_module("atiadlxx.dll", true);  // the first name is missing: the second serves
    win32_register_module("atiadlxy.dll", resolve_fake);
  }
  void TearDown() override {
    // Closing comes first because it may still call into the fake library, which the next line
    // unregisters.
    gpu_stats_close();
    win32_register_module("atiadlxy.dll", nullptr);
    win32_withhold_module("atiadlxx.dll", false);
    win32_withhold_module("atiadlxy.dll", false);
  }
  std::string init_log(bool* result) {
    testing::internal::CaptureStdout();
    *result = gpu_stats_init();
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(GpuStats, StartsReadsAndStops) {
  bool ok;
  EXPECT_EQ(init_log(&ok), "");
  ASSERT_TRUE(ok);
  EXPECT_EQ(fake.alloc, &adl_alloc);
  EXPECT_EQ(fake.enumConnected, 1);
  // A second start returns true without creating the library again or taking another module
  // reference, so a single close is enough to unload it.
  EXPECT_TRUE(gpu_stats_init()) << "already loaded";
  EXPECT_EQ(fake.creates, 1);
  EXPECT_EQ(win32_module_refs("atiadlxy.dll"), 1);
  int percent = -1;
  EXPECT_TRUE(gpu_get_activity(&percent));
  EXPECT_EQ(percent, 37);
  EXPECT_EQ(fake.lastAdapter, 0);
  // The caller has to fill in the size of the structure before the call; the fake notes it down
  // before answering.
  EXPECT_EQ(fake.lastSize, 40);
  // A null pointer asks only whether a reading is available.
  EXPECT_TRUE(gpu_get_activity(nullptr));
  fake.percent = -1;
  percent = 5;
  EXPECT_FALSE(gpu_get_activity(&percent));
  // A failed reading leaves the caller's value untouched.
  EXPECT_EQ(percent, 5);
  gpu_stats_close();
  EXPECT_EQ(fake.destroys, 1);
  EXPECT_EQ(win32_module_refs("atiadlxy.dll"), 0);
  EXPECT_FALSE(gpu_get_activity(&percent));
}

// Whichever step fails, the start must return false, leave no module reference behind and make
// later readings fail without writing a result. Only a library that is present but refuses to
// start is worth a log line.
TEST_F(GpuStats, FailuresUnloadTheLibrary) {
  struct Case {
    const char* what;
    bool present;
    int createResult;
    bool hasAdapterCount;
    const char* log;
  } cases[] = {
      {"no library", false, ADL_OK, true, ""},
      {"the library does not start", true, ADL_ERR, true, "ADL_Main_Control_Create failed!\n"},
      {"a function is missing", true, ADL_OK, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake = FakeLibrary();
    fake.createResult = c.createResult;
    fake.hasAdapterCount = c.hasAdapterCount;
    win32_withhold_module("atiadlxy.dll", !c.present);
    // Starts as the opposite of the expected result, so the check below proves that the call
    // really returned false.
    bool ok = true;
    EXPECT_EQ(init_log(&ok), c.log);
    EXPECT_FALSE(ok);
    EXPECT_EQ(win32_module_refs("atiadlxy.dll"), 0);
    int percent = 9;
    EXPECT_FALSE(gpu_get_activity(&percent));
    EXPECT_EQ(percent, 9);
  }
}

// The display library of this platform reads the card's busy percentage from the DRM tree.
TEST(GpuStatsLibrary, ReadsTheBusyPercentageOfTheFirstCard) {
  TempDir drm;
  std::filesystem::create_directories(drm / "card0/device");
  // A connector folder sits beside the card's own and has no reading; it must not be taken for a
  // card.
  std::filesystem::create_directories(drm / "card0-HDMI-A-1");
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // library looks for it.
  std::ofstream(drm / "card0/device/gpu_busy_percent") << "42\n";
  // Has to be set before gpu_stats_init(), so that the library looks at this tree and not at the
  // machine's own.
  setenv("QUENMOOR_DRM_DIR", drm.path.c_str(), 1);
  ASSERT_TRUE(gpu_stats_init());
  int percent = -1;
  EXPECT_TRUE(gpu_get_activity(&percent));
  EXPECT_EQ(percent, 42);
  // The file is read again on each request, so a new value shows without a restart.
  std::ofstream(drm / "card0/device/gpu_busy_percent") << "7\n";
  EXPECT_TRUE(gpu_get_activity(&percent));
  EXPECT_EQ(percent, 7);
  gpu_stats_close();

  // No card with a reading: the library is absent, as on a machine without one, so nothing is logged
  // and the statistics show no activity.
  std::filesystem::remove(drm / "card0/device/gpu_busy_percent");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(gpu_stats_init());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(win32_module_refs("atiadlxx.dll"), 0);
  EXPECT_FALSE(gpu_get_activity(&percent));
  // The variable belongs to the whole process and names a folder that is about to be removed.
  unsetenv("QUENMOOR_DRM_DIR");
}

}  // namespace
