// The asset tool: generates the program's data files at build time, one asset kind per module.
//   mkassets <kind> <arguments of the kind>
#include <cstdio>
#include <cstring>

#include "tools/mkassets/effects.h"
#include "tools/mkassets/font.h"
#include "tools/mkassets/fuzz_seeds.h"
#include "tools/mkassets/land_textures.h"
#include "tools/mkassets/objmeshes.h"

namespace {

struct AssetKind {
  const char* name;
  int (*run)(int argc, char** argv);  // the arguments after the kind; answers the exit code
};

const AssetKind ASSET_KINDS[] = {
    {"font", run_font_asset},
    {"meshes", run_meshes_asset},
    {"effects", run_effects_asset},
    {"landtex", run_land_textures_asset},
    {"fuzzseeds", run_fuzz_seeds_asset},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2) {
    for (const AssetKind& kind : ASSET_KINDS) {
      if (strcmp(argv[1], kind.name) == 0) return kind.run(argc - 2, argv + 2);
    }
  }
  fprintf(stderr, "usage: mkassets <kind> ...; kinds:");
  for (const AssetKind& kind : ASSET_KINDS) fprintf(stderr, " %s", kind.name);
  fprintf(stderr, "\n");
  return 2;
}
