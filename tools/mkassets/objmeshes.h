#pragma once
// The object meshes (.r3d, version 0x12040900): the stone, the wyvern's head, tail and body segment, the
// gatherer's body and eye, and the 19 building tiles under btiles/. Every mesh is built from a few smooth
// shapes with per-vertex colours; the output is the same bytes on every run.
#include <string>
#include <vector>

#include "misc/qz_types.h"

struct ObjectMeshFile {
  std::string name;  // relative to the program directory ("stone1.r3d", "btiles/roof_corner.r3d")
  std::vector<u8> bytes;
};

// All 25 files, in the order the game binds them (the six object meshes, then tiles 0 to 18).
std::vector<ObjectMeshFile> make_object_meshes();

// The asset kind "meshes": mkassets meshes <program directory>.
int run_meshes_asset(int argc, char** argv);
