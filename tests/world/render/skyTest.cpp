// The sky's script side without a device: colours from fixture scripts and from the game's own sky.nut,
// the built-in colours on every kind of script failure, the elevation, the blend, the derived light terms
// and the reload of a changed script.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "korv/paths.h"
#include "world/sky.h"

namespace fs = std::filesystem;

namespace {

// These tests write a sky script into a temporary directory, load it into the global script VM and
// check the colours that come out. One path evaluates a sun direction straight into the fixture's
// array; the other sets the sun, which fills the shared current and previous parameters that
// updates blend and ticks advance. Since the VM, the bound function and the parameters are
// globals, the fixture tears the script side down after each test. A script has to be loaded and
// bound before its colours can appear; without a bound function the built-in ones are used.
float lane(const float4& v, int i) {
  // _mm_store_ps needs a 16-byte aligned address.
  alignas(16) float l[4];
  _mm_store_ps(l, v);
  return l[i];
}

class SkyScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X in place, so afterwards this string holds the real directory
    // name.
    std::string pattern = testing::TempDir() + "qm_sky_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // File names are appended directly, hence the closing slash.
    dir = std::string(pattern) + "/";
    std::strcpy(app_dir, dir.c_str());
  }
  void TearDown() override {
    // The function refers to an object inside the VM, so it is let go before the VM closes.
    sky_func.release();
    sky_vm.close();
    sky_vm.files.clear();
    fs::remove_all(dir);
  }
  void write(const char* name, const std::string& text) { std::ofstream(dir + name) << text; }
  // Runs the script as sky_init does (without the device's part) and answers the log of it.
  std::string load(const std::string& text) {
    // The file has to exist before the include, and the include has to run before the bind can
    // find the function.
    write("sky.nut", text);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(sky_vm.init(1024));
    EXPECT_TRUE(sky_vm.include("sky.nut"));
    sky_bind_script();
    return testing::internal::GetCapturedStdout();
  }
  // The parameter hides the member dir here. The colours stay in out until the next call.
  std::string eval(float4 dir) {
    testing::internal::CaptureStdout();
    sky_eval_colors(out, dir);
    return testing::internal::GetCapturedStdout();
  }
  // Exact comparison of the three colour channels; the fourth lane isn't looked at.
  bool is_default() const {
    for (int i = 0; i < SKY_COLORS; i++)
      for (int k = 0; k < 3; k++)
        if (lane(out[i], k) != sky_default_colors[i][k]) return false;
    return true;
  }
  std::string dir;
  float4 out[SKY_COLORS];
};

// Colour i has red i, so a value read back tells which colour it came from.
const char* const TEN_COLORS =
    "function get_sky_colors(e) { local a = []; for (local i = 0; i < 10; i++) a.append([i, 1, 0]); return a; }";

TEST_F(SkyScriptTest, script_results_and_their_failures) {
  // A script without the function falls back silently. One that throws or returns the wrong count
  // or type falls back with an error box.
  const struct {
    const char* script;
    bool defaults;
    const char* box;  // part of the error box's text, or null for none
  } cases[] = {
      {TEN_COLORS, false, nullptr},
      {"function get_sky_colors(e) { local a = []; for (local i = 0; i < 9; i++) a.append([1, 1, 1]); return a; }",
       true, "Error in sky script:\n"},
      {"function something_else(e) { return 1; }", true, nullptr},
      {"function get_sky_colors(e) { throw \"broken\"; }", true, "Error in sky script:\nSqFunc<> call failed"},
      {"function get_sky_colors(e) { local a = []; for (local i = 0; i < 10; i++) a.append([1, \"x\", 1]); "
       "return a; }",
       true, "Error in sky script:\n"},
      {"function get_sky_colors(e) { return 5; }", true, "Error in sky script:\n"},
  };
  for (const auto& c : cases) {
    load(c.script);
    // The box is looked for in the log of the evaluation, not in that of the load.
    const std::string log = eval(float4(0, 1, 0, 0));
    EXPECT_EQ(is_default(), c.defaults) << c.script;
    if (c.box)
      EXPECT_NE(log.find(c.box), std::string::npos) << c.script << "\n" << log;
    else
      EXPECT_EQ(log.find("Error in sky script"), std::string::npos) << c.script << "\n" << log;
    // Gives the next case a new directory and a new VM, so that no function of the last script is
    // left. The final SetUp also serves the load after the loop.
    TearDown();
    SetUp();
  }
  load(TEN_COLORS);
  eval(float4(0, 1, 0, 0));
  EXPECT_EQ(lane(out[7], 0), 7.0f);  // integers read as floats
  EXPECT_EQ(lane(out[7], 1), 1.0f);
  EXPECT_EQ(lane(out[7], 3), 0.0f);
}

TEST_F(SkyScriptTest, elevation_in_degrees_from_the_sun_direction) {
  // The script hands its argument back as the red of colour 0, which makes the elevation readable.
  load("function get_sky_colors(e) { local a = [[e, 0, 0]]; for (local i = 1; i < 10; i++) a.append([0, 0, 0]); "
       "return a; }");
  // The elevation is the arcsine of y as given: -0.5 is -30 degrees although the vector isn't of
  // unit length. The values just beyond 1 have to be clamped, since their arcsine would be NaN.
  const struct {
    float y;
    float degrees;
  } cases[] = {{1.0f, 90.0f}, {0.0f, 0.0f}, {-0.5f, -30.0f}, {1.0000001f, 90.0f}, {-1.0000001f, -90.0f}};
  for (const auto& c : cases) {
    eval(float4(0, c.y, 0, 0));
    EXPECT_NEAR(lane(out[0], 0), c.degrees, 1e-4f) << c.y;
  }
  sky_set_sun(float4(0, 0, 0, 0), false);  // a zero vector: no direction, elevation 0
  EXPECT_EQ(lane(sun_dir, 1), 0.0f);
  EXPECT_EQ(lane(sky_params[0], 0), 0.0f);
}

TEST_F(SkyScriptTest, blending_between_ticks_and_the_derived_terms) {
  sky_func.release();  // defaults
  // With false the new colours take effect at once, with true they are blended in from the
  // previous ones.
  sky_set_sun(float4(0, 1, 0, 0), false);
  for (int k = 0; k < 3; k++) {
    EXPECT_FLOAT_EQ(lane(sky_params[10], k), 1.0f);  // colour 1 is black: both terms are colour 0
    EXPECT_FLOAT_EQ(lane(sky_params[11], k), 1.0f);
  }
  EXPECT_EQ(lane(sky_params[10], 3), 0.0f);
  load(TEN_COLORS);
  sky_set_sun(float4(0, 1, 3, 0), true);  // smooth: prev keeps the defaults
  // Half way between the ticks: colour 3 goes from 0 to 3 and stands at 1.5, colour 2 from 0.45 to
  // 2 and stands at 1.225.
  sky_update(0.5f);
  EXPECT_FLOAT_EQ(lane(sky_params[3], 0), (0.0f + 3.0f) * 0.5f);
  EXPECT_FLOAT_EQ(lane(sky_params[2], 0), (0.45f + 2.0f) * 0.5f);
  // The derived terms come from the blended colours, not from a blend of the two ends' terms. Here
  // c0 = c1 = 0.5 and c2 = 1.225, so the second term is 0.5 + 0.5 x exp(-1.225) = 0.647.
  const double c0 = lane(sky_params[0], 0), c1 = lane(sky_params[1], 0), c2 = lane(sky_params[2], 0);
  EXPECT_FLOAT_EQ(lane(sky_params[10], 0), float(c0 + c1 * std::exp(-c2 / 0.2)));
  EXPECT_FLOAT_EQ(lane(sky_params[11], 0), float(c0 + c1 * std::exp(-c2)));
  sky_tick(0.05f);
  // A fraction of 0 shows the previous colours alone, so 3 here proves that the tick made the
  // target the previous set.
  sky_update(0.0f);
  EXPECT_EQ(lane(sky_params[3], 0), 3.0f);  // adopted at the tick
}

TEST_F(SkyScriptTest, a_changed_script_is_run_again_and_adopted_at_once) {
  load(TEN_COLORS);
  sky_set_sun(float4(0, 1, 0, 0), false);
  sky_reload();  // unchanged: nothing
  EXPECT_EQ(lane(sky_params[4], 0), 4.0f);
  write("sky.nut", "function get_sky_colors(e) { local a = []; for (local i = 0; i < 10; i++) a.append([2 * i, 0, "
                   "0]); return a; }");
  // The rewrite may fall within the same second as the first, so the file time is moved on to make
  // the change visible.
  struct utimbuf later = {std::time(nullptr) + 5, std::time(nullptr) + 5};
  ASSERT_EQ(utime((dir + "sky.nut").c_str(), &later), 0);
  testing::internal::CaptureStdout();
  sky_reload();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(lane(sky_params[4], 0), 8.0f);
  // The previous set is replaced too, or the next update would blend back towards the old script's
  // colours.
  EXPECT_EQ(lane(sky_params_prev[4], 0), 8.0f);
}

TEST_F(SkyScriptTest, the_games_sky_gives_finite_colours_from_night_to_noon) {
  const fs::path data = fs::path(QM_SOURCE_DIR_TEXT) / "data";
  // The library goes into the test's directory, where load also puts the script.
  fs::copy_file(data / "sky_lib.nut", dir + "sky_lib.nut");
  std::ifstream in(data / "sky.nut");
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  load(text);
  for (float e : {-90.0f, -21.8f, -3.0f, 0.0f, 2.5f, 5.0f, 31.0f, 90.0f}) {
    // Together with x = sqrt(1 - y * y) this makes a unit vector at elevation e.
    const float y = std::sin(e * float(M_PI) / 180.0f);
    const std::string log = eval(float4(std::sqrt(1 - y * y), y, 0, 0));
    EXPECT_EQ(log.find("Error"), std::string::npos) << e << log;
    for (int i = 0; i < SKY_COLORS; i++)
      for (int k = 0; k < 3; k++) EXPECT_TRUE(std::isfinite(lane(out[i], k)) && lane(out[i], k) >= 0) << e;
  }
  eval(float4(0, -1, 0, 0));
  // Kept aside because the next evaluation overwrites out.
  const float night = lane(out[0], 0);
  eval(float4(0, 1, 0, 0));
  EXPECT_GT(lane(out[0], 0), 4 * night);  // daylight is brighter than the night
}

}  // namespace
