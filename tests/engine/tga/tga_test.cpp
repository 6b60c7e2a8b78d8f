/*
 * Saves and loads uncompressed 32-bit TGA images, checking the bytes on disk, the pixels read back
 * and the refusal of bad input. Headers built in memory serve both as the expected output of
 * save_tga and as the start of malformed files. Each malformed file is tried twice: read_tga
 * reports the reason by throwing, load_tga by returning false. Rows are stored bottom first and
 * loaded in file order, so a round trip turns the image upside down.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/streams.h"
#include "korv/tga.h"

static std::string temp_file(const char* name)
{
    return testing::TempDir() + "tga_test_" + name;
}

// Builds the 18-byte header with sizes stored low byte first: a width of 300 would be 0x2c, 0x01.
// The remaining bytes stay 0.
static std::vector<u8> header(int type, int bpp, int w, int h)
{
    std::vector<u8> b(18, 0);
    b[2] = u8(type);
    b[12] = u8(w);
    b[13] = u8(w >> 8);
    b[14] = u8(h);
    b[15] = u8(h >> 8);
    b[16] = u8(bpp);
    return b;
}

// ASSERT_NE needs a function returning void, and when it fails it leaves just this function; the
// calling test goes on.
static void write_bytes(const std::string& path, const std::vector<u8>& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

TEST(tga, write_then_read_returns_the_rows_reversed)
{
    // A 3 x 2 image held top-down with a padded pitch of 4 pixels.
    const u32 image[2][4] = {{0x11223344, 0x55667788, 0x99aabbcc, 0xdeadbeef},
                             {0xff000001, 0x80000002, 0x00000003, 0xdeadbeef}};
    std::string path = temp_file("roundtrip.tga");
    // The pitch is in bytes: 4 pixels of 4 bytes make 16. The 0xdeadbeef at the end of each row is
    // padding and must not reach the file.
    ASSERT_TRUE(save_tga(path.c_str(), &image[0][0], 3, 2, 16));

    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // Larger than the 42 bytes expected (18 + 24), so surplus output would be noticed.
    std::vector<u8> bytes(100);
    bytes.resize(fread(bytes.data(), 1, bytes.size(), f));
    fclose(f);
    ASSERT_EQ(bytes.size(), 18u + 3 * 2 * 4);
    std::vector<u8> expected = header(2, 32, 3, 2);
    // Eight alpha bits, with the top-down bit left clear: the rows run from the bottom up.
    expected[17] = 8;
    EXPECT_EQ(std::vector<u8>(bytes.begin(), bytes.begin() + 18), expected);
    EXPECT_EQ(bytes[18], 0x01);  // blue of the bottom row's first pixel, stored first
    // 0xff000001 is stored as 01 00 00 ff, so its alpha is the fourth byte.
    EXPECT_EQ(bytes[21], 0xff);

    int w = 0, h = 0;
    DynArray<u32> pixels;
    ASSERT_TRUE(load_tga(path.c_str(), &w, &h, &pixels));
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    ASSERT_EQ(pixels.size(), 6);
    const u32 rowsInFileOrder[6] = {0xff000001, 0x80000002, 0x00000003, 0x11223344, 0x55667788, 0x99aabbcc};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(pixels[i], rowsInFileOrder[i]) << i;
    remove(path.c_str());
}

TEST(tga, refuses_other_formats_sizes_and_short_files)
{
    struct Case {
        const char* what;
        std::vector<u8> bytes;
        const char* message;
        int code;
    } cases[] = {
        {"run-length encoded", header(10, 32, 1, 1), "unsupported TGA format", 18},
        {"24 bits per pixel", header(2, 24, 1, 1), "unsupported TGA format", 18},
        {"colour-mapped", header(1, 8, 1, 1), "unsupported TGA format", 18},
        {"zero width", header(2, 32, 0, 4), "zero-sized TGA image", 18},
        {"zero height", header(2, 32, 4, 0), "zero-sized TGA image", 18},
        {"header cut short", header(2, 32, 1, 1), "error reading file", 10},
        {"pixels cut short", header(2, 32, 4, 4), "error reading file", 18 + 60},
        // A header announcing 65535 x 65535 pixels must not be trusted with an allocation.
        {"huge size, tiny file", header(2, 32, 65535, 65535), "error reading file", 18 + 60},
    };
    for (Case& c : cases) {
        // The expected code doubles as the file's length. At 78 bytes there are 60 bytes of
        // pixels, while a 4 x 4 image needs 64.
        c.bytes.resize(c.code == 18 ? 18 : c.code, 0x7f);  // header cut, or followed by 15 of the pixels
        std::string path = temp_file("bad.tga");
        write_bytes(path, c.bytes);

        FileInputStream in(path.c_str(), "rb");
        int w = -1, h = -1;
        DynArray<u32> pixels;
        try {
            read_tga(in, &w, &h, &pixels);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const InputStream::Exception& e) {
            EXPECT_STREQ(e.message, c.message) << c.what;
            EXPECT_EQ(e.code, c.code) << c.what;
        }
        // For 65535 x 65535 pixels the allocation would be about 17 GB, so the missing data has to
        // be noticed first.
        EXPECT_EQ(pixels.capacity(), 0) << c.what << ": allocated before the data was known to be there";
        EXPECT_FALSE(load_tga(path.c_str(), &w, &h, &pixels)) << c.what;
        remove(path.c_str());
    }

    int w, h;
    DynArray<u32> pixels;
    EXPECT_FALSE(load_tga(temp_file("missing.tga").c_str(), &w, &h, &pixels));
    // The pixels are null, so none may be read before the file has been opened.
    EXPECT_FALSE(save_tga("/nonexistent-dir/x.tga", nullptr, 1, 1, 4));
    // The data reaches the disk only when the file is closed: a full disk is a failed save.
    const u32 pixel = 0;
    // This device opens normally and refuses the data with a "no space" error. The 22 bytes of
    // this image fit in the stream's buffer, so the error appears at closing.
    EXPECT_FALSE(save_tga("/dev/full", &pixel, 1, 1, 4));
}
