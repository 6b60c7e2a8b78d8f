#pragma once
// Small, valid files of each kind the asset tool makes, as seeds for the fuzz targets of their loaders:
// <dir>/dds/, <dir>/tga/ and <dir>/mesh/.

// The asset kind "fuzzseeds": mkassets fuzzseeds <dir>.
int run_fuzz_seeds_asset(int argc, char** argv);
