// The renderer's globals, apart from the frame code so that users of the device pointer and the screen size
// do not pull in the calls that go up to the program.
#include "korv/d3d_device.h"

IDirect3D9* d3d_object;
IDirect3DDevice9* d3d;
int screen_width, screen_height;
bool d3d_fullscreen;
int ms_type, ms_quality;
IDirect3DSurface9* scene_rt;
IDirect3DSurface9* scene_zbuffer;
IDirect3DQuery9* frame_queries[2];
int frame_query_index;
IDirect3DQuery9* flush_query;
IDirect3DSurface9* capture_surface;
bool d3d_reset_pending;
