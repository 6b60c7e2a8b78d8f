// The land textures the asset tool writes into the program directory: loadable DDS files with their mip
// chains, a detail of mean grey that keeps the brightness, and no seam where their tiling wraps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "korv/dds.h"

namespace {

struct Image {
  std::vector<u8> file;
  DdsInfo info{};
  int at(int x, int y, int channel) const { return info.data[(size_t(y) * info.width + x) * 4 + channel]; }
};

Image load(const char* name) {
  Image img;
  std::ifstream in(std::string(QM_RUN_DIR_TEXT) + "/" + name, std::ios::binary);
  img.file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  EXPECT_TRUE(read_dds_header(img.file.data(), img.file.size(), &img.info)) << name;
  return img;
}

// Mean difference between neighbouring columns, and across the wrap from the last to the first.
void column_steps(const Image& img, int channel, double* inside, double* wrap) {
  const int n = img.info.width;
  double sum = 0, seam = 0;
  for (int y = 0; y < n; y++) {
    for (int x = 0; x + 1 < n; x++) sum += std::abs(img.at(x + 1, y, channel) - img.at(x, y, channel));
    seam += std::abs(img.at(0, y, channel) - img.at(n - 1, y, channel));
  }
  *inside = sum / (double(n - 1) * n);
  *wrap = seam / n;
}

TEST(LandTexturesTest, detail_and_foam_are_seamless_mip_mapped_textures) {
  for (const char* name : {"detail.dds", "foam.dds"}) {
    const Image img = load(name);
    ASSERT_EQ(img.info.format, D3DFMT_A8R8G8B8) << name;
    EXPECT_EQ(img.info.width, 256);
    EXPECT_EQ(img.info.height, 256);
    EXPECT_EQ(img.info.mipCount, 9);
    for (int channel : {0, 3}) {
      double inside = 0, wrap = 0;
      column_steps(img, channel, &inside, &wrap);
      EXPECT_LT(wrap, 3 * inside + 2) << name << " channel " << channel;
    }
  }
  const Image detail = load("detail.dds");
  double mean = 0;
  for (int y = 0; y < 256; y++)
    for (int x = 0; x < 256; x++) mean += detail.at(x, y, 0);
  EXPECT_NEAR(mean / 65536 / 255, 0.5, 0.03);
  const Image foam = load("foam.dds");
  int bright = 0, dark = 0;
  for (int y = 0; y < 256; y++)
    for (int x = 0; x < 256; x++) {
      bright += foam.at(x, y, 0) > 200;
      dark += foam.at(x, y, 0) < 20;
    }
  EXPECT_GT(bright, 1000);
  EXPECT_GT(dark, 65536 / 4);
}

}  // namespace
