/*
 * Builds one small valid shader blob and checks that parsing gives back what went in, then damages
 * copies of it in one way at a time and checks which error each gives. The damage is done at fixed
 * byte offsets, so the table depends on the exact layout of the sample. A change to its text,
 * inputs or samplers moves those offsets.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "shader_blob.h"

namespace {

using shader_blob::ParseError;

std::vector<uint8_t> sample_blob() {
    // Zero-initialised so that the name bytes after the copied text are NUL.
    shader_blob::Sampler s{};
    s.reg = 3;
    s.kind = shader_blob::SAMPLER_CUBE;
    std::strcpy(s.name, "qm_vs_s3");
    return shader_blob::build(shader_blob::STAGE_VERTEX, "void main() {}", {{0, 0, 0, 0}, {5, 15, 1, 0}}, {s});
}

// Copies bytes instead of storing through a pointer because some fields, such as those at 35 and
// 83, are not aligned to 4. The caller keeps at + 4 within the vector.
void put_u32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

TEST(shader_blob, round_trip) {
    std::vector<uint8_t> b = sample_blob();
    shader_blob::View v;
    ASSERT_EQ(shader_blob::parse(b.data(), b.size(), v), ParseError::NONE);
    EXPECT_EQ(v.size, b.size());
    EXPECT_STREQ(v.glsl, "void main() {}");
    ASSERT_EQ(v.input_count, 2u);
    EXPECT_EQ(v.inputs[1].usage, 5);
    EXPECT_EQ(v.inputs[1].usage_index, 15);
    ASSERT_EQ(v.sampler_count, 1u);
    EXPECT_STREQ(v.samplers[0].name, "qm_vs_s3");
}

TEST(shader_blob, damaged_blobs_are_refused_without_reading_past_the_end) {
    // Offsets in sample_blob(): header 0-15, GLSL count 16, text 20-34, input count 35, inputs 39-46,
    // sampler count 47, sampler 51-82, reserved count 83, end 87.
    struct {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        // The huge counts are picked to wrap in 32-bit arithmetic: 20 + 0xfffffff0 and 4 *
        // 0x40000001 both come out as 4, which would look small enough. Where a row changes the
        // length on purpose, it also rewrites the size at 12, so the size check passes and a later
        // one has to object.
        ParseError expected;
    } table[] = {
        {"cut inside the header", [](auto& b) { b.resize(10); }, ParseError::TOO_SHORT},
        {"cut before its stated size", [](auto& b) { b.pop_back(); }, ParseError::BAD_SIZE},
        {"stated size below the sections", [](auto& b) { put_u32(b, 12, 60); b.resize(60); }, ParseError::TOO_SHORT},
        {"trailing bytes inside the stated size", [](auto& b) { b.push_back(0); put_u32(b, 12, uint32_t(b.size())); },
         ParseError::BAD_SIZE},
        {"foreign magic", [](auto& b) { b[0] ^= 1; }, ParseError::BAD_MAGIC},
        {"another version", [](auto& b) { put_u32(b, 4, 2); }, ParseError::BAD_VERSION},
        {"unknown stage", [](auto& b) { put_u32(b, 8, 7); }, ParseError::BAD_STAGE},
        {"huge text count", [](auto& b) { put_u32(b, 16, 0xfffffff0u); }, ParseError::TOO_SHORT},
        {"text without its NUL", [](auto& b) { b[34] = 'x'; }, ParseError::BAD_SOURCE},
        {"huge input count", [](auto& b) { put_u32(b, 35, 0x40000001u); }, ParseError::TOO_SHORT},
        {"usage index beyond 15", [](auto& b) { b[39 + 5] = 16; }, ParseError::BAD_RECORD},
        {"sampler name without NUL", [](auto& b) { std::memset(b.data() + 55, 'a', 28); }, ParseError::BAD_RECORD},
        {"unknown sampler kind", [](auto& b) { b[52] = 3; }, ParseError::BAD_RECORD},
        {"reserved records", [](auto& b) { put_u32(b, 83, 1); }, ParseError::BAD_RESERVED},
        {"pixel stage with vertex inputs", [](auto& b) { put_u32(b, 8, shader_blob::STAGE_PIXEL); },
         ParseError::BAD_RECORD},
    };
    for (const auto& t : table) {
        SCOPED_TRACE(t.what);
        std::vector<uint8_t> b = sample_blob();
        // Guards the hard-coded offsets: if the sample's layout changes, the test stops here.
        ASSERT_EQ(b.size(), 87u);
        // Shrinking a vector keeps its old allocation, so bytes cut off here would still be
        // readable without the copy below.
        t.damage(b);
        // An exact-size heap copy, so a read past the end shows under the sanitizers.
        std::vector<uint8_t> exact(b);
        shader_blob::View v;
        EXPECT_EQ(shader_blob::parse(exact.data(), exact.size(), v), t.expected);
    }
}

}  // namespace
