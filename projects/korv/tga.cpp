/*
 * Converts between 32-bit pixel arrays and TGA files through the stream classes. The reader
 * validates the header and the remaining length before it touches the caller's outputs; the load
 * and save wrappers resolve the path and turn stream exceptions into false.
 */
#include "korv/tga.h"

#include "core/streams.h"
#include "korv/paths.h"

static const int TGA_HEADER_SIZE = 18;
static const int TGA_TRUE_COLOUR = 2;

static int read_u16(const u8* p)
{
    // Low byte first: 0x2C, 0x01 gives 44 + 256 = 300.
    return p[0] | p[1] << 8;
}

void read_tga(InputStream& in, int* width, int* height, DynArray<u32>* pixels)
{
    u8 header[TGA_HEADER_SIZE];
    in.read(header, TGA_HEADER_SIZE);
    if (header[2] != TGA_TRUE_COLOUR || header[16] != 32)
        throw InputStream::Exception("unsupported TGA format", in.tell());
    int w = read_u16(header + 12), h = read_u16(header + 14);
    if (w == 0 || h == 0)
        throw InputStream::Exception("zero-sized TGA image", in.tell());

    // The header alone must not decide how much memory is taken: a short file fails before the pixels are
    // allocated, with the stream reporting the short read in its own words.
    int start = in.tell();
    in.seekEnd(0);
    int end = in.tell();
    long long bytes = 4LL * w * h;
    // The stream stands at its end here, so reading one more byte raises its short-read exception.
    // Positions are ints, so an image that passes also has a byte count within int range, which
    // the size arithmetic below depends on.
    if (end - start < bytes) {
        u8 past;
        in.read(&past, 1);
    }
    in.seek(start);

    pixels->resize(w * h);
    in.read(pixels->data(), int(bytes));
    *width = w;
    *height = h;
}

bool load_tga(const char* path, int* width, int* height, DynArray<u32>* pixels)
{
    char resolved[260];
    resolve_path(resolved, path);
    FileInputStream in(resolved, "rb");
    try {
        read_tga(in, width, height, pixels);
    } catch (const InputStream::Exception&) {
        return false;
    }
    return true;
}

void write_tga(OutputStream& out, const u32* pixels, int width, int height, int pitch)
{
    u8 header[TGA_HEADER_SIZE] = {};
    header[2] = TGA_TRUE_COLOUR;
    header[12] = u8(width);
    header[13] = u8(width >> 8);
    header[14] = u8(height);
    header[15] = u8(height >> 8);
    header[16] = 32;
    header[17] = 8;  // eight alpha bits
    out.write(header, TGA_HEADER_SIZE);
    const u8* rows = reinterpret_cast<const u8*>(pixels);
    // Only width * 4 bytes of each row are written; padding up to pitch is skipped.
    for (int y = height - 1; y >= 0; y--)
        out.write(rows + ptrdiff_t(y) * pitch, width * 4);
}

bool save_tga(const char* path, const u32* pixels, int width, int height, int pitch)
{
    char resolved[260];
    resolve_path(resolved, path);
    FileOutputStream out(resolved, "wb");
    try {
        write_tga(out, pixels, width, height, pitch);
        out.close();  // a failed flush is a failed save
    } catch (const OutputStream::Exception&) {
        return false;
    }
    return true;
}
