/*
 * Tests the shader layer from its small helpers up to compiling, caching, sharing and reloading.
 * The early tests call the macro, listing and file name functions directly; the rest write sources
 * into the fixture's directory, call create_shader() and judge the result by the record, the log
 * and the cache file. Many of them release a shader and create it again, because a live record is
 * shared and the cache file would not be read. Fatal paths run as death tests in a child process,
 * so the parent's shader table stays as it was.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "korv/d3d_shaders.h"
#include "korv/messages.h"
#include "shader_blob.h"
#include "shader_fixture.h"

namespace {

std::vector<std::string> dep_paths(const Shader* s) {
  std::vector<std::string> paths;
  for (const FileStamp& d : s->deps) paths.push_back(d.path);
  return paths;
}

// Copies the bytes instead of casting the pointer, since a field after the names block may lie at
// an unaligned offset. The string must hold at least four bytes from that offset.
uint32_t u32_at(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  memcpy(&v, bytes.data() + at, 4);
  return v;
}

void put_u32(std::string& bytes, size_t at, uint32_t v) { memcpy(&bytes[at], &v, 4); }

// The cache file with another names block (the names, each with its NUL, then the final NUL).
void replace_names(std::string& file, const std::string& block) {
  // The header takes 16 bytes and its second word, at offset 4, is the length of the names block.
  // The old length is needed here to find where the code starts, so it is overwritten only
  // afterwards. The code itself moves along unchanged.
  file = file.substr(0, 16) + block + file.substr(16 + u32_at(file, 4));
  put_u32(file, 4, uint32_t(block.size()));
}

// The names block listing every name of the list.
std::string names_block(const std::vector<std::string>& names) {
  // {"a.sh", "n1"} becomes "a.sh", NUL, "n1", NUL, NUL: 9 bytes. An empty list gives a single NUL.
  std::string block;
  for (const std::string& n : names) block += n + '\0';
  return block + '\0';
}

// Names "a.sh", "n1", "n2", ... up to count names in all.
std::vector<std::string> many_names(int count) {
  std::vector<std::string> names = {"a.sh"};
  for (int i = 1; i < count; i++) names.push_back("n" + std::to_string(i));
  return names;
}

// A define block is a run of NUL-terminated name and value pairs closed by an empty name, and its
// length includes that closing NUL. "QUALITY" with its NUL takes 8 bytes, " 1" with its NUL takes
// 3, and the closing one makes 12. The literal's own terminator serves as the closing NUL.
TEST(shader_defines, macro_list_and_block_length) {
  struct {
    const char* what;
    const char* block;
    const char* entry;
    size_t length;
    std::vector<std::pair<std::string, std::string>> macros;
  } table[] = {
      {"null block", nullptr, "vsh", 1, {{"VSH", " 1"}}},
      {"empty block", "", "psh", 1, {{"PSH", " 1"}}},
      {"one define", "QUALITY\0 1\0", "vsh", 12, {{"QUALITY", " 1"}, {"VSH", " 1"}}},
      {"two defines", "FIRST\0 1\0NUMVEC\0 8\0", "psh", 20, {{"FIRST", " 1"}, {"NUMVEC", " 8"}, {"PSH", " 1"}}},
      {"a name without value ends the block", "INST\0\0NUMVEC\0 8\0", "vsh", 6, {{"VSH", " 1"}}},
      {"any other entry is the vertex one", "A\0 2\0", "main", 6, {{"A", " 2"}, {"VSH", " 1"}}},
  };
  for (const auto& t : table) {
    SCOPED_TRACE(t.what);
    EXPECT_EQ(define_block_length(t.block), t.length);
    std::vector<D3D_SHADER_MACRO> macros = build_macro_list(t.block, t.entry);
    // The expected pairs already include the entry point's macro, so the one extra element is the
    // null pair that ends the list for the compiler.
    ASSERT_EQ(macros.size(), t.macros.size() + 1);
    for (size_t i = 0; i < t.macros.size(); ++i) {
      EXPECT_EQ(macros[i].Name, t.macros[i].first);
      EXPECT_EQ(macros[i].Definition, t.macros[i].second);
    }
    EXPECT_EQ(macros.back().Name, nullptr);
    EXPECT_EQ(macros.back().Definition, nullptr);
  }
}

// The result points into the listing just after the slashes and has no terminator of its own,
// hence the separate length. A line may end at a carriage return, a newline, a NUL or the end of
// the text. In the row with the embedded NUL, 56 counts both texts and the literal's terminator,
// so the second comment is within the given size and still not reached.
TEST(shader_listing, instruction_slot_line_is_found_as_the_compiler_log_expects) {
  struct {
    std::string listing;
    const char* expected;  // null: none
  } table[] = {
      {"// header\r\n// approximately 12 instruction slots used\r\nmov r0", " approximately 12 instruction slots used"},
      {"//instruction slot\n// approx 3 instruction slots\n", " approx 3 instruction slots"},
      {"x instruction slot // used here, long\n", nullptr},       // not a comment line
      {std::string("// first instruction slots\0// second instruction slots\n", 56), " first instruction slots"},
      {"// only\r// 2nd line: 7 instruction slots", " 2nd line: 7 instruction slots"},
      {"// nothing of that kind in this listing\n", nullptr},
  };
  for (const auto& t : table) {
    SCOPED_TRACE(t.listing);
    int length = -1;
    const char* line = find_instruction_slot_line(t.listing.data(), t.listing.size(), &length);
    if (!t.expected) {
      EXPECT_EQ(line, nullptr);
      continue;
    }
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(std::string(line, size_t(length)), t.expected);
  }
}

// A cache file name is the source name under cache/, then "@" before each define name and value,
// with characters such as a space or a hyphen turned into "_". Names that are absolute, carry a
// drive or contain ".." get none. That holds even for "sub\..\x.sh", which would resolve to a
// place inside the folder.
TEST_F(ShaderTest, cache_file_names) {
  // 6 + 248 + 6 characters make exactly 260, which leaves no room for the NUL in a buffer of 260.
  const std::string long_name(260 - 12, 'n');        // "cache/" + name + ".cache" reaches 260
  // The directory, the name and the 12 added characters make 259, so the NUL takes the last byte.
  // One more "d" in the table tips it over.
  const std::string deep_name(259 - 12 - dir.size(), 'd');  // the resolved path just fits
  struct {
    std::string name;
    const char* block;
    std::string expected;  // relative to the program directory; empty: no cache file
  } table[] = {
      {"calc_aper.sh", "QUALITY\0 2\0", "cache/calc_aper.sh@QUALITY@_2.cache"},
      {"font.sh", nullptr, "cache/font.sh.cache"},
      {"mlaa_rows.sh", "FIRST\0 1\0X-Y\0a b\0", "cache/mlaa_rows.sh@FIRST@_1@X_Y@a_b.cache"},
      {"sub/mesh.v2.sh", "", "cache/sub/mesh.v2.sh.cache"},
      {deep_name, nullptr, "cache/" + deep_name + ".cache"},
      {deep_name + "d", nullptr, ""},
      {long_name, nullptr, ""},
      {"../outside.sh", nullptr, ""},
      {"sub/../../outside.sh", nullptr, ""},
      {"sub\\..\\x.sh", nullptr, ""},
      {"/etc/x.sh", nullptr, ""},
      {"C:\\x.sh", nullptr, ""},
  };
  for (const auto& t : table) {
    SCOPED_TRACE(t.name);
    char out[260];
    LogCapture log;
    cache_file_name(out, t.name.c_str(), t.block);
    // Reading the text ends the capture before the expectations run; otherwise a failure message
    // would land in the captured log.
    const std::string text = log.text();
    EXPECT_EQ(std::string(out), t.expected.empty() ? "" : dir + t.expected);
    if (t.expected.empty()) {
      EXPECT_NE(text.find("no cache file used"), std::string::npos);
    }
  }
}

// The key is the exact file name plus the define block, so "A.sh" and "a.sh" are two shaders
// although a Windows file system would treat them as one file. A null block and an empty one are
// the same key.
TEST_F(ShaderTest, requests_share_records_by_exact_name_and_defines) {
  write("a.sh", simple_shader());
  write("A.sh", simple_shader());
  Shader* plain = create_shader("a.sh", nullptr);
  ASSERT_NE(plain->vs, nullptr);
  ASSERT_NE(plain->ps, nullptr);
  EXPECT_EQ(create_shader("a.sh", ""), plain);
  EXPECT_EQ(plain->refcount, 2);
  Shader* other_case = create_shader("A.sh", nullptr);
  Shader* defined = create_shader("a.sh", "QUALITY\0 1\0");
  Shader* defined_again = create_shader("a.sh", "QUALITY\0 1\0");
  EXPECT_NE(other_case, plain);
  EXPECT_NE(defined, plain);
  EXPECT_EQ(defined_again, defined);
  EXPECT_NE(create_shader("a.sh", "QUALITY\0 2\0"), defined);

  // Two requests hold this record, so the first release just lowers the count and the second frees
  // the shader objects and clears the dependencies. The record itself must stay readable after
  // that, since the next lines look into it.
  release_shader(plain);
  EXPECT_NE(plain->vs, nullptr);
  release_shader(plain);
  EXPECT_EQ(plain->vs, nullptr);
  EXPECT_TRUE(plain->deps.empty());
  release_shader(nullptr);

  // The compile at the top of the test left a cache file, and with the record gone the new request
  // has to go back to it.
  LogCapture log;
  Shader* again = create_shader("a.sh", nullptr);  // the record is made anew, from its cache file
  EXPECT_NE(log.text().find("loaded shader 'a.sh' from cache"), std::string::npos) << log.text();
  EXPECT_EQ(again->refcount, 1);
}

// Pins the file layout: a 16-byte header of four words (magic, names length, vertex code size,
// pixel code size), then the names block, the vertex code and the pixel code. Cache files that
// already exist depend on it, so a change to the layout must show up here.
TEST_F(ShaderTest, compile_logs_and_writes_the_cache_file_byte_for_byte) {
  write("inc/common.h", "float4 scale : register(c8);\n");
  write("fx.sh", simple_shader("#include \"inc/common.h\"\n"));
  LogCapture log;
  Shader* s = create_shader("fx.sh", "QUALITY\0 2\0");
  const std::string text = log.text();
  EXPECT_NE(text.find("fx.sh (vsh):  approximately"), std::string::npos) << text;
  EXPECT_NE(text.find("fx.sh (psh):  approximately"), std::string::npos) << text;
  // The source comes first and its includes follow, named relative to the program directory.
  EXPECT_EQ(dep_paths(s), (std::vector<std::string>{"fx.sh", "inc/common.h"}));
  EXPECT_EQ(s->deps[0].mtime, time_of("fx.sh"));

  const std::string file = read("cache/fx.sh@QUALITY@_2.cache");
  ASSERT_GE(file.size(), 16u);
  // 6 bytes for "fx.sh", 13 for "inc/common.h", each with its NUL, and 1 for the closing NUL. The
  // explicit size is needed because a plain literal would stop at the first NUL.
  const std::string names("fx.sh\0inc/common.h\0\0", 20);
  EXPECT_EQ(u32_at(file, 0), 0x20100715u);
  EXPECT_EQ(u32_at(file, 4), names.size());
  EXPECT_EQ(file.substr(16, names.size()), names);
  const uint32_t vs_size = u32_at(file, 8), ps_size = u32_at(file, 12);
  ASSERT_EQ(file.size(), 16 + names.size() + vs_size + ps_size);
  // The code is the compiler's blob as it came: a vertex blob, then a pixel blob, each of its own size.
  shader_blob::View vs, ps;
  ASSERT_EQ(shader_blob::parse(file.data() + 16 + names.size(), vs_size, vs), shader_blob::ParseError::NONE);
  ASSERT_EQ(shader_blob::parse(file.data() + 16 + names.size() + vs_size, ps_size, ps),
            shader_blob::ParseError::NONE);
  EXPECT_EQ(vs.stage, shader_blob::STAGE_VERTEX);
  EXPECT_EQ(ps.stage, shader_blob::STAGE_PIXEL);
  EXPECT_EQ(vs.size, vs_size);
}

TEST_F(ShaderTest, includes_are_found_in_the_program_directory) {
  write("common.h", "#define SHADE 0.5\n");
  // A trap: if includes were looked up beside the including source, this text would break the
  // compile, which is fatal in create_shader().
  write("sub/common.h", "this is not HLSL\n");
  write("sub/a.sh", simple_shader("#include \"common.h\"\n"));
  Shader* s = create_shader("sub/a.sh", nullptr);
  EXPECT_EQ(dep_paths(s), (std::vector<std::string>{"sub/a.sh", "common.h"}));
}

TEST_F(ShaderTest, stale_cache_is_recompiled_and_a_fresh_one_used) {
  write("inc.h", "\n");
  write("a.sh", simple_shader("#include \"inc.h\"\n"));
  // Releasing at once leaves the cache file as the sole trace, so the next request has to decide
  // between it and a compile.
  release_shader(create_shader("a.sh", nullptr));
  const int64_t t = time_of("cache/a.sh.cache");

  set_time("inc.h", t);  // equal times count as fresh
  {
    LogCapture log;
    release_shader(create_shader("a.sh", nullptr));
    EXPECT_NE(log.text().find("loaded shader 'a.sh' from cache"), std::string::npos);
  }
  // Setting the times by hand puts the cache file 50 seconds behind the include without waiting
  // for the clock.
  set_time("cache/a.sh.cache", t - 100);
  set_time("inc.h", t - 50);  // an include newer than the cache file
  LogCapture log;
  Shader* s = create_shader("a.sh", nullptr);
  EXPECT_EQ(log.text().find("from cache"), std::string::npos) << log.text();
  EXPECT_NE(s->vs, nullptr);
  // The file stood at t - 100, so a time of t or later proves that the compile wrote it anew.
  EXPECT_GE(time_of("cache/a.sh.cache"), t);  // rewritten
}

TEST_F(ShaderTest, without_the_compiler_only_cached_shaders_load) {
  write("a.sh", simple_shader());
  release_shader(create_shader("a.sh", nullptr));
  set_time("cache/a.sh.cache", time_of("a.sh") - 100);  // stale, but nothing could rebuild it
  // The order matters: the cache file has to be built while the compiler is still loaded.
  without_compiler();
  LogCapture log;
  Shader* s = create_shader("a.sh", nullptr);
  EXPECT_NE(log.text().find("loaded shader 'a.sh' from cache"), std::string::npos);
  // A shader loaded this way records no real file times, and shader_deps_changed() does not report
  // it as changed although its source is newer. Even reload_shaders(true) leaves the working
  // shader object in place.
  EXPECT_EQ(s->deps[0].mtime, 0);
  EXPECT_FALSE(shader_deps_changed(s));
  IDirect3DVertexShader9* vs = s->vs;
  reload_shaders(true);
  EXPECT_EQ(s->vs, vs);

  write("b.sh", simple_shader());
  // With neither a cache file nor a compiler there is nothing to draw with, so the program exits
  // with code 100. EXPECT_EXIT matches its pattern against standard error, which LogCapture does
  // not touch.
  EXPECT_EXIT(create_shader("b.sh", nullptr), ::testing::ExitedWithCode(100),
              "can't create shader from cache for 'b\\.sh'");
}

TEST_F(ShaderTest, a_source_that_cannot_be_read_or_compiled_is_fatal) {
  // The missing semicolon after "return p" makes the compile fail.
  write("bad.sh", "float4 vsh(float4 p : POSITION) : POSITION { return p }\n");
  EXPECT_EXIT(create_shader("missing.sh", nullptr), ::testing::ExitedWithCode(100),
              "can't create shader from 'missing\\.sh'");
  EXPECT_EXIT(create_shader("bad.sh", nullptr), ::testing::ExitedWithCode(100), "can't create shader from 'bad\\.sh'");
  write("warns.sh", simple_shader("#extension GL_nothing : enable\n"));  // warnings count as errors
  EXPECT_EXIT(create_shader("warns.sh", nullptr), ::testing::ExitedWithCode(100),
              "can't create shader from 'warns\\.sh'");
}

// The compiler never sees a source that is not there, so the log and the banner blame the file, not an
// entry point of an empty text.
TEST_F(ShaderTest, a_missing_source_is_reported_as_missing) {
  // With this flag set, a compile error goes to the error message as well as the log. It is global
  // and off by default for the other tests, so it is cleared right after the call.
  shader_errors_to_banner = true;
  LogCapture log;
  EXPECT_EQ(compile_hlsl("vs_3_0", "sky.sh", "vsh", nullptr), nullptr);
  shader_errors_to_banner = false;
  EXPECT_EQ(log.text(), "HLSL 'sky.sh', func 'vsh': source file '" + path("sky.sh") +
                            "' is missing\nFAILED to compile HLSL shader 'sky.sh', func 'vsh'\n");
  ASSERT_NE(get_error_message(), nullptr);
  // The banner carries the cause alone; the "FAILED to compile" line stays in the log.
  EXPECT_EQ(std::string(get_error_message()), "HLSL 'sky.sh', func 'vsh': source file '" + path("sky.sh") +
                                                   "' is missing");
  set_error_message(nullptr);
}

TEST_F(ShaderTest, a_full_table_and_releasing_too_often_are_fatal) {
  write("a.sh", simple_shader());
  auto fill_table = [] {
    // One request more than the table holds, each with a block of its own so that no two share a
    // record.
    for (int i = 0; i <= MAX_SHADERS; ++i) {
      char block[16];
      // "%c" with 0 writes a NUL inside the text. For i = 7 the output is "N", NUL, " 7", so n is
      // 4; snprintf ends it at index 4, and the next line adds the closing NUL of the block at
      // index 5.
      int n = snprintf(block, sizeof block, "N%c %d", 0, i);
      block[n + 1] = 0;
      create_shader("a.sh", block);
    }
  };
  // The table fills up in the child process alone, so the parent can still create the shader
  // below.
  EXPECT_EXIT(fill_table(), ::testing::ExitedWithCode(100), "reached maximum shader count!");
  Shader* s = create_shader("a.sh", nullptr);
  release_shader(s);
  EXPECT_EXIT(release_shader(s), ::testing::ExitedWithCode(100), "refcount>0");
}

// Each row damages a good file in one way, and the request must then fall back to a compile.
// Faults in the sizes or names are logged with their reason. A foreign magic or code that does not
// parse is refused without a "shader cache" line.
TEST_F(ShaderTest, damaged_cache_files_are_refused_and_recompiled) {
  write("a.sh", simple_shader());
  release_shader(create_shader("a.sh", nullptr));
  const std::string good = read("cache/a.sh.cache");
  const size_t names = u32_at(good, 4), vs_size = u32_at(good, 8);
  struct {
    const char* what;
    std::function<void(std::string&)> damage;
    const char* logged;  // null: refused without a log line
  } table[] = {
      {"cut inside the header", [](std::string& f) { f.resize(10); }, "shorter than its header"},
      {"cut by one byte", [](std::string& f) { f.pop_back(); }, "do not match its length"},
      {"longer than its sizes", [](std::string& f) { f += "extra"; }, "do not match its length"},
      {"huge code size", [](std::string& f) { put_u32(f, 8, 0xfffffff0u); }, "do not match its length"},
      {"names not terminated", [&](std::string& f) { f[16 + names - 1] = 'x'; }, "not terminated"},
      {"a file name too long for a dependency",
       [](std::string& f) { replace_names(f, names_block({std::string(300, 'x')})); }, "a file name is too long"},
      {"more file names than a shader can list",
       [](std::string& f) { replace_names(f, names_block(many_names(MAX_SHADER_DEPS + 1))); },
       "more than 256 file names"},
      {"foreign magic", [](std::string& f) { put_u32(f, 0, 0x12345678); }, nullptr},
      {"code cut short inside its own sizes",
       [&](std::string& f) {  // a shorter code size, the rest moved to the pixel code: the sizes add up
         // Moving 8 bytes from one size to the other keeps the total equal to the file length, so
         // the size check passes and the fault shows only when the code itself is parsed.
         put_u32(f, 8, uint32_t(vs_size - 8));
         put_u32(f, 12, u32_at(f, 12) + 8);
       },
       nullptr},
      {"code of another blob version", [&](std::string& f) { put_u32(f, 16 + names + 4, 2); }, nullptr},
  };
  for (const auto& t : table) {
    SCOPED_TRACE(t.what);
    std::string damaged = good;
    t.damage(damaged);
    write("cache/a.sh.cache", damaged);
    LogCapture log;
    Shader* s = create_shader("a.sh", nullptr);
    const std::string text = log.text();
    EXPECT_EQ(text.find("from cache"), std::string::npos) << text;
    if (t.logged) {
      EXPECT_NE(text.find(t.logged), std::string::npos) << text;
    } else {
      EXPECT_EQ(text.find("shader cache"), std::string::npos) << text;
    }
    EXPECT_NE(s->vs, nullptr);
    EXPECT_EQ(read("cache/a.sh.cache").size(), good.size());  // written again by the compile
    // Without this release the next row would get the live record and never read its damaged file.
    release_shader(s);
  }
}

TEST_F(ShaderTest, a_cache_file_lists_each_dependency_once_up_to_the_limit) {
  write("a.sh", simple_shader());
  release_shader(create_shader("a.sh", nullptr));
  std::string file = read("cache/a.sh.cache");
  // With a limit of 256 this gives 254 different names, and the two repeats below bring the block
  // to exactly 256 entries, which is still accepted. Files "n1" and onwards do not exist, and that
  // does not make the cache file stale.
  std::vector<std::string> names = many_names(MAX_SHADER_DEPS - 2);
  names.push_back("n1");  // a name listed twice counts once
  names.push_back("a.sh");
  replace_names(file, names_block(names));
  write("cache/a.sh.cache", file);
  LogCapture log;
  Shader* s = create_shader("a.sh", nullptr);
  EXPECT_NE(log.text().find("loaded shader 'a.sh' from cache"), std::string::npos);
  EXPECT_EQ(dep_paths(s), many_names(MAX_SHADER_DEPS - 2));
}

TEST_F(ShaderTest, a_cache_file_without_dependencies_loads_and_counts_as_changed) {
  write("a.sh", simple_shader());
  release_shader(create_shader("a.sh", nullptr));
  std::string file = read("cache/a.sh.cache");
  const size_t names = u32_at(file, 4);
  // Rebuilds the file with a names length of 1, in little-endian bytes, and a block that is just
  // the closing NUL. The magic, the two code sizes and the code are kept.
  file = file.substr(0, 4) + std::string("\1\0\0\0", 4) + file.substr(8, 8) + std::string(1, '\0') +
         file.substr(16 + names);
  write("cache/a.sh.cache", file);
  LogCapture log;
  Shader* s = create_shader("a.sh", nullptr);
  EXPECT_NE(log.text().find("loaded shader 'a.sh' from cache"), std::string::npos);
  EXPECT_TRUE(s->deps.empty());
  // With no file to compare against, the shader is taken as changed and not as up to date.
  EXPECT_TRUE(shader_deps_changed(s));
}

TEST_F(ShaderTest, names_from_data_never_write_or_remove_outside_the_cache_folder) {
  // "../outside.sh" is read from beside the program directory (reading it is the request), but its cache
  // file would be <program>/outside.sh.cache: that file must stay as it is.
  write("../outside.sh", simple_shader());
  write("outside.sh.cache", "keep me");
  Shader* s = create_shader("../outside.sh", nullptr);
  EXPECT_NE(s->vs, nullptr);
  EXPECT_EQ(read("outside.sh.cache"), "keep me");
  EXPECT_FALSE(exists("../outside.sh.cache"));

  // The source path comes to 254 characters, and the 12 added for the cache folder and suffix make
  // 266, past the limit of 259.
  const std::string long_name(259 - dir.size() - 5, 'n');  // its resolved path fits, its cache file's not
  write(long_name, simple_shader());
  EXPECT_NE(create_shader(long_name.c_str(), nullptr)->vs, nullptr);
  // Neither shader of this test left a file there, though both compiled.
  EXPECT_TRUE(std::filesystem::is_empty(path("cache")));
}

TEST_F(ShaderTest, touching_an_include_reloads_only_the_shaders_that_include_it) {
  write("light.h", "float4 light : register(c9);\n");
  write("lit.sh", simple_shader("#include \"light.h\"\n"));
  write("plain.sh", simple_shader());
  Shader* lit = create_shader("lit.sh", nullptr);
  Shader* plain = create_shader("plain.sh", nullptr);
  // The old pointers are kept for comparison and must not be used after a reload, which may have
  // released the objects.
  IDirect3DVertexShader9* lit_vs = lit->vs;
  IDirect3DVertexShader9* plain_vs = plain->vs;
  {
    LogCapture log;
    reload_shaders(false);
    EXPECT_EQ(log.text(), "");
  }
  // File times count in whole seconds and the files were written moments ago, so the time is
  // pushed 10 seconds ahead to be a visible change.
  set_time("light.h", time_of("light.h") + 10);
  LogCapture log;
  reload_shaders(false);
  EXPECT_NE(log.text().find("reloaded shader 'lit.sh'"), std::string::npos) << log.text();
  EXPECT_EQ(log.text().find("plain.sh"), std::string::npos) << log.text();
  EXPECT_NE(lit->vs, lit_vs);
  EXPECT_EQ(plain->vs, plain_vs);
  EXPECT_FALSE(shader_errors_to_banner);
  // The reload swaps the objects inside the same record, so holders of the pointer see the new
  // shader and their references still count.
  EXPECT_EQ(lit->refcount, 1);
}

TEST_F(ShaderTest, a_syntax_error_during_reload_keeps_the_old_shader_and_shows_the_banner) {
  write("a.sh", simple_shader());
  Shader* s = create_shader("a.sh", nullptr);
  IDirect3DVertexShader9* vs = s->vs;
  IDirect3DPixelShader9* ps = s->ps;

  write("a.sh", "float4 vsh(float4 p : POSITION) : POSITION {\n  return p\n}\n");
  set_time("a.sh", time_of("a.sh") + 10);
  {
    LogCapture log;
    reload_shaders(false);
    const std::string text = log.text();
    EXPECT_NE(text.find("HLSL 'a.sh', func 'vsh':"), std::string::npos) << text;
    EXPECT_NE(text.find("FAILED to compile HLSL shader 'a.sh', func 'vsh'"), std::string::npos) << text;
    // The line about the failed reload goes to the banner, after the compiler's own message, and
    // not to the log.
    EXPECT_EQ(text.find("FAILED to reload"), std::string::npos) << text;
  }
  EXPECT_EQ(s->vs, vs);
  EXPECT_EQ(s->ps, ps);
  const char* banner = get_error_message();
  ASSERT_NE(banner, nullptr);
  const std::string text = banner;
  // rfind() with position 0 can match at the very start only, so this checks that the banner
  // begins with the text.
  EXPECT_EQ(text.rfind("HLSL 'a.sh', func 'vsh':\na.sh(3", 0), 0u) << text;
  EXPECT_NE(text.find("error"), std::string::npos) << text;
  EXPECT_NE(text.find("\nFAILED to reload shader 'a.sh'"), std::string::npos) << text;
  EXPECT_FALSE(shader_errors_to_banner);

  {
    LogCapture log;  // the failed reload recorded the file's time: no retry until it changes again
    reload_shaders(false);
    EXPECT_EQ(log.text(), "");
  }
  write("a.sh", simple_shader());
  // Writing the file sets its time back to now, while the failed reload recorded a time about 10
  // seconds ahead. Adding 20 makes it newer than that record.
  set_time("a.sh", time_of("a.sh") + 20);
  LogCapture log;
  reload_shaders(false);
  EXPECT_NE(log.text().find("reloaded shader 'a.sh'"), std::string::npos) << log.text();
  // A reload that succeeds also takes the old error off the screen.
  EXPECT_EQ(get_error_message(), nullptr);
  EXPECT_NE(s->vs, vs);
}

}  // namespace
