// The building tiles into the geometry targets of the deferred pass.
#define GEOMETRY_PASS 1
#include "mesh_btile.sh"
