/*
 * Builds tiny inputs with the same encoders the real assets use, then writes them into one
 * subfolder per format. The writes run in a chain that stops at the first failure, so the printed
 * error belongs to that file.
 */
#include "tools/mkassets/fuzz_seeds.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/mkassets/asset_io.h"
#include "tools/mkassets/bytes_io.h"
#include "tools/mkassets/dds_file.h"
#include "tools/mkassets/objmeshes.h"

namespace {

// A few pixels of every channel value range, so a seed is small enough for the fuzzer to mutate quickly.
std::vector<u32> sample_pixels(int count) {
  std::vector<u32> pixels;
  // Alpha stays 0x80 while the product fits in 24 bits: i = 11 gives 0x00E8D0B5, but i = 13 would
  // spill into alpha.
  for (int i = 0; i < count; i++) pixels.push_back(0x80000000u | u32(i) * 0x00152A3Fu);
  return pixels;
}

}  // namespace

int run_fuzz_seeds_asset(int argc, char** argv) {
  if (argc != 1) {
    fprintf(stderr, "usage: mkassets fuzzseeds <dir>\n");
    return 2;
  }
  const std::string dir = std::string(argv[0]) + "/";
  for (const char* kind : {"dds", "tga", "mesh"}) mkdir((dir + kind).c_str(), 0777);

  std::vector<ObjectMeshFile> meshes = make_object_meshes();
  // This refers into meshes, which must stay alive and unchanged until the write below.
  const ObjectMeshFile& smallest = *std::min_element(
      meshes.begin(), meshes.end(), [](const ObjectMeshFile& a, const ObjectMeshFile& b) { return a.bytes.size() < b.bytes.size(); });
  const std::vector<u32> pixels = sample_pixels(12);
  std::string error;
  bool ok = write_bytes_file(dir + "dds/argb_4x3.dds", make_argb_dds(pixels, 4, 3), &error) &&
            write_bytes_file(dir + "dds/argb_1x1.dds", make_argb_dds(sample_pixels(1), 1, 1), &error) &&
            write_tga_file((dir + "tga/image_4x3.tga").c_str(), pixels.data(), 4, 3, &error) &&
            write_bytes_file(dir + "mesh/smallest.r3d", smallest.bytes, &error);
  if (!ok) {
    fprintf(stderr, "mkassets fuzzseeds: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
