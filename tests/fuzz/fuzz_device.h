// The Direct3D device on a hidden offscreen window, for the loaders that fill textures, buffers and shaders.
#pragma once

namespace fuzz {

// Opens the device once; the shader compiler is not loaded (the program directory has none).
void init_device();

}  // namespace fuzz
