// The processor's grid erosion: nothing changes without iterations or on flat land, a bump is worn down
// and its material moves into the columns.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "korv/timer.h"
#include "world/hmGridErosion.h"
#include "world/hmap.h"

namespace {

// The log lines time the run.
class GridErosionTest : public ::testing::Test {
 protected:
  void SetUp() override { timer_init(); }
};

void make_bump() {
  hm_clear();
  for (int z = 0; z < HMAP_SIZE; z++)
    for (int x = 0; x < HMAP_SIZE; x++) {
      const float dx = x - 100.0f, dz = z - 60.0f;
      hm_height_at(x, z) = 30.0f * std::exp(-(dx * dx + dz * dz) / 200.0f);
    }
}

TEST_F(GridErosionTest, no_iterations_or_flat_land_change_nothing) {
  make_bump();
  const std::vector<float> before(hm_height, hm_height + HMAP_CELLS);
  testing::internal::CaptureStdout();
  hm_erode_flow(0, LT_NONE);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::memcmp(before.data(), hm_height, sizeof hm_height), 0);
  EXPECT_NE(log.find("computed     0 erosion flow iterations in"), std::string::npos) << log;
  EXPECT_NE(log.find("0.000 iterations/s"), std::string::npos) << log;
  EXPECT_NE(log.find("  0 random directions picked"), std::string::npos) << log;

  hm_clear();
  testing::internal::CaptureStdout();
  hm_erode_flow(3, LT_NONE);
  testing::internal::GetCapturedStdout();
  for (float h : hm_height) ASSERT_EQ(h, 0.0f);
}

TEST_F(GridErosionTest, a_bump_is_worn_down_and_its_material_moves) {
  make_bump();
  const float peak = hm_height_at(100, 60);
  testing::internal::CaptureStdout();
  hm_erode_flow(20, 3);
  testing::internal::GetCapturedStdout();
  EXPECT_LT(hm_height_at(100, 60), peak);
  for (float h : hm_height) ASSERT_TRUE(std::isfinite(h));
  int deposited = 0;
  for (const MaterialColumn& m : hm_material) deposited += m.thickness[0] > 0 && m.layerType(0) == 3;
  EXPECT_GT(deposited, 0);
  EXPECT_DEATH(hm_erode_flow(1, LT_SNOW + 1), "layer_type>=LT_NONE && layer_type<=LT_SNOW");
}

}  // namespace
