#pragma once
// File helpers shared by the asset kinds. Outputs are written to a temporary name and renamed, so an
// interrupted build never leaves a half-written asset that looks up to date.
#include <string>
#include <vector>

#include "misc/qz_types.h"

[[nodiscard]] bool read_whole_file(const char* path, std::vector<unsigned char>* out, std::string* error);
// A 32-bit TGA of the top-down image, stored bottom-up.
[[nodiscard]] bool write_tga_file(const char* path, const u32* pixels, int width, int height,
                                  std::string* error);
