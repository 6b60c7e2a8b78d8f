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

// Heights that vary along x only, the same in every row.
void profile_along_x(float (*h)(int x)) {
  hm_clear();
  for (int z = 0; z < HMAP_SIZE; z++)
    for (int x = 0; x < HMAP_SIZE; x++) hm_height_at(x, z) = h(x);
}

void erode_quietly(unsigned iterations) {
  testing::internal::CaptureStdout();
  hm_erode_flow(iterations, LT_NONE);
  testing::internal::GetCapturedStdout();
}

// A plane rising 0.125 a cell along x. Every cell flows towards -x: from rest it climbs 0.125 to its uphill
// neighbour (speed^2 = 0.125 x 40 = 5), and its capacity there, 0.125 x sqrt 5 x 0.999 = 0.279, is more than
// the drop to the downhill neighbour, so it erodes by that drop, 0.125; again in the next iteration (speed^2 =
// 5 + 5, the sediment 0.125 carried from uphill). Away from the seam at x = 0 the plane sinks 0.125 an
// iteration.
TEST_F(GridErosionTest, erosion_on_a_slope_is_held_to_the_drop_downhill) {
  profile_along_x([](int x) { return 0.125f * x; });
  erode_quietly(3);
  for (int x = 10; x < 250; x += 30) EXPECT_EQ(hm_height_at(x, 77), 0.125f * x - 0.375f) << x;
}

// A slope of 0.5 a cell down to flat land at x = 100. In the first iteration cell 99 erodes by its drop, 0.5,
// to 0, and cell 98 likewise to 0.5, carrying 0.5 of sediment at speed^2 = 0.5 x 40 = 20 and water 0.999. In
// the second, cell 99 takes cell 98's state over the climb of 0.5: speed^2 = 20 + 20, water 0.999^2; with no
// drop downhill its capacity is 0.05 x sqrt 40 x 0.998001 = 0.3156, below the 0.5 it carries, so it deposits
// 0.05 x (0.5 - 0.3156) = 0.00922.
TEST_F(GridErosionTest, sediment_beyond_the_capacity_is_deposited_where_the_slope_ends) {
  profile_along_x([](int x) { return x < 80 ? 10.0f : x < 100 ? 0.5f * (100 - x) : 0.0f; });
  erode_quietly(2);
  const double deposit = 0.05 * (0.5 - 0.05 * std::sqrt(40.0) * 0.999 * 0.999);
  EXPECT_NEAR(hm_height_at(99, 30), deposit, 1e-6);
  EXPECT_EQ(hm_height_at(101, 30), 0.0f) << "flat land without sediment keeps its height";
}

}  // namespace
