#pragma once
// Uncompressed 32-bit true-colour TGA images (type 2, 32 bits per pixel), pixels as 0xAARRGGBB words.
// The reader returns the rows in file order: for the usual bottom-up file the first row is the bottom row.
#include "cont/qz_dynArray.h"
#include "misc/qz_types.h"

class InputStream;
class OutputStream;

// Throws InputStream::Exception "unsupported TGA format" (other type or depth), "zero-sized TGA image", or
// the stream's own exception when the file holds fewer pixels than its header announces.
void read_tga(InputStream& in, int* width, int* height, DynArray<u32>* pixels);
// The image from the file name resolved against the program directory; false, with nothing logged, when
// the file cannot be opened or read.
[[nodiscard]] bool load_tga(const char* path, int* width, int* height, DynArray<u32>* pixels);

// Writes the header and the rows starting with the caller's last one (pitch in bytes), so an image held
// top-down in memory is stored bottom-up.
void write_tga(OutputStream& out, const u32* pixels, int width, int height, int pitch);
[[nodiscard]] bool save_tga(const char* path, const u32* pixels, int width, int height, int pitch);
