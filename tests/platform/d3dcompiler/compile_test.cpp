/*
 * Compiles small HLSL sources and checks the resulting blob, the GLSL inside it and the error
 * text. Successful results are taken apart with the blob parser, and the GLSL of most of them is
 * also put through a GLSL check. Include tests record what the handler was asked to open and
 * close, so that both sides can be matched. Failing compiles must give E_FAIL with a message that
 * names the source and, where known, the line.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "compiler_fixture.h"

namespace {

using shader_blob::Sampler;
using shader_blob::VertexInput;

// One successful compile and what it must yield. The input and sampler tables are compared in
// order and in full, while each glsl_has entry only has to occur somewhere in the text.
struct Case {
    const char* name;
    const char* entry;
    const char* target;
    const char* source;
    std::vector<VertexInput> inputs;                          // usage, index, location
    std::vector<std::pair<int, int>> samplers;                // register, kind
    std::vector<const char*> glsl_has;
};

// Put in front of every case's source, pixel cases included, so each compile also carries globals
// it may not use. view_proj takes c0-c3 and tint c4.
const char* const VS_COMMON = R"(
float4x4 view_proj : register(c0);
float4 tint : register(c4);
)";

// Constants sit at 16 bytes a register: c17 gives offset 272 and c255 gives 4080. Only globals the
// entry point reaches are laid out. That is why the pixel case can place sun at c0, where
// view_proj also lives, and can declare far at c250, past the pixel limit of c223, as only vsh
// uses it. Input locations follow the order of declaration, but samplers are listed by register:
// s3, s2, s0 in the source come back as 0, 2, 3.
std::vector<Case> cases() {
    return {
        {"vertex inputs located in declaration order, recorded by semantic", "vsh", "vs_3_0", R"(
float4x4 view_proj : register(c0);
struct VsIn { float2 uv : TEXCOORD0; float3 pos : POSITION; float4 col : COLOR0; float4 inst : TEXCOORD15; };
struct VsOut { float4 pos : POSITION; float4 col : COLOR0; float2 uv : TEXCOORD0; };
VsOut vsh(VsIn i) {
  VsOut o; o.pos = mul(float4(i.pos, 1), view_proj) + i.inst; o.col = i.col; o.uv = i.uv; return o;
})",
         {{5, 0, 0, 0}, {0, 0, 1, 0}, {10, 0, 2, 0}, {5, 15, 3, 0}},
         {},
         {"uniform QmVSConstants", "gl_Position = qm_io_POSITION0;", "out vec4 qm_v_TEXCOORD0;",
          "uniform vec4 qm_fixup;", "gl_Position.z = 2.0 * gl_Position.z - gl_Position.w;"}},
        {"constant registers are byte offsets 16*N, declared in any order", "vsh", "vs_3_0", R"(
float4 b : register(c255);
float4 a : register(c17);
float4 vsh(float4 p : POSITION) : POSITION { return p * a + b; })",
         {{0, 0, 0, 0}},
         {},
         {"{\n    layout(offset = 272) vec4 a;\n    layout(offset = 4080) vec4 b;\n}"}},  // unused globals left out
        {"vertex texture fetch", "vsh", "vs_3_0", R"(
sampler2D height : register(s1);
float4 vsh(float2 uv : TEXCOORD0) : POSITION { return float4(uv, tex2Dlod(height, float4(uv, 0, 0)).x, 1); })",
         {{5, 0, 0, 0}},
         {{1, shader_blob::SAMPLER_2D}},
         {"uniform sampler2D qm_vs_s1;", "textureLod(qm_vs_s1"}},
        {"SV_Position works as the vertex output", "vsh", "vs_3_0",
         "float4 vsh(float4 p : POSITION) : SV_Position { return p; }", {{0, 0, 0, 0}}, {}, {"gl_Position"}},
        {"pixel samplers of every kind, listed by register", "psh", "ps_3_0", R"(
samplerCUBE sky : register(s3);
sampler3D noise : register(s2);
sampler2D image : register(s0);
float4 shade : register(c5);
float4 psh(float4 uv : TEXCOORD0) : COLOR {
  return tex2Dproj(image, uv) * texCUBE(sky, uv.xyz) * tex3D(noise, uv.xyz) * shade;
})",
         {},
         {{0, shader_blob::SAMPLER_2D}, {2, shader_blob::SAMPLER_VOLUME}, {3, shader_blob::SAMPLER_CUBE}},
         {"uniform QmPSConstants", "uniform samplerCube qm_ps_s3;", "uniform sampler3D qm_ps_s2;",
          "textureProj(qm_ps_s0", "in vec4 qm_v_TEXCOORD0;", "uniform vec4 qm_alpha_test;",
          "!qm_alpha_pass(qm_o_COLOR0.a)"}},
        {"a pixel constant may take a register number a vertex one has", "psh", "ps_3_0", R"(
float4 sun : register(c0);
float4 far : register(c250);
float4 vsh(float4 p : POSITION) : POSITION { return mul(p, view_proj) * far; }
float4 psh(float4 t : TEXCOORD0) : COLOR { return t * sun; })",
         {},
         {},
         {"uniform QmPSConstants\n{\n    layout(offset = 0) vec4 sun;\n}"}},
        {"VPOS is the pixel position with integer centres", "psh", "ps_3_0",
         "float4 psh(float2 p : VPOS) : COLOR { return float4(p, 0, 1); }", {}, {},
         {"qm_io_VPOS = vec4(gl_FragCoord.xy - vec2(0.5), 0.0, 1.0).xy;"}},
        {"colour outputs go to draw buffers by index; depth output", "psh", "ps_3_0", R"(
struct PsOut { float4 c2 : COLOR2; float4 c0 : COLOR0; float4 c1 : COLOR1; float d : DEPTH; };
PsOut psh(float4 t : TEXCOORD0) { PsOut o; o.c0 = t; o.c1 = t * 2; o.c2 = t * 3; o.d = t.x; return o; })",
         {},
         {},
         {"layout(location = 2) out vec4 qm_o_COLOR2;", "layout(location = 0) out vec4 qm_o_COLOR0;",
          "gl_FragDepth = qm_io_DEPTH0;"}},
    };
}

TEST(d3dcompiler_compile, sources_translate_to_valid_glsl_with_their_tables) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        CompileResult r = compile(std::string(VS_COMMON) + c.source, c.entry, c.target);
        ASSERT_EQ(r.hr, S_OK) << r.errors;
        // Success must also be silent: a warning on any of these sources fails the case.
        EXPECT_EQ(r.errors, "");
        shader_blob::View view;
        ASSERT_EQ(shader_blob::parse(r.code.data(), r.code.size(), view), shader_blob::ParseError::NONE);
        const bool vertex = std::strcmp(c.target, "vs_3_0") == 0;
        EXPECT_EQ(view.stage, vertex ? shader_blob::STAGE_VERTEX : shader_blob::STAGE_PIXEL);
        // The counts are asserted first because the loops index the parsed tables by the expected
        // length.
        ASSERT_EQ(view.input_count, c.inputs.size());
        for (size_t i = 0; i < c.inputs.size(); ++i) {
            EXPECT_EQ(view.inputs[i].usage, c.inputs[i].usage) << i;
            EXPECT_EQ(view.inputs[i].usage_index, c.inputs[i].usage_index) << i;
            EXPECT_EQ(view.inputs[i].location, c.inputs[i].location) << i;
        }
        ASSERT_EQ(view.sampler_count, c.samplers.size());
        for (size_t i = 0; i < c.samplers.size(); ++i) {
            EXPECT_EQ(view.samplers[i].reg, c.samplers[i].first);
            EXPECT_EQ(view.samplers[i].kind, c.samplers[i].second);
            // The uniform's name is built from stage and register, not from the HLSL name: height
            // at s1 in a vertex shader becomes qm_vs_s1.
            std::string expected = std::string(vertex ? "qm_vs_s" : "qm_ps_s") + std::to_string(c.samplers[i].first);
            EXPECT_STREQ(view.samplers[i].name, expected.c_str());
        }
        const std::string glsl = glsl_of(r.code);
        for (const char* text : c.glsl_has) EXPECT_NE(glsl.find(text), std::string::npos) << text << "\n" << glsl;
        // The stage that was not compiled is passed as an empty string. An empty result means no
        // complaint.
        EXPECT_EQ(check_glsl(vertex ? glsl : "", vertex ? "" : glsl), "") << glsl;
    }
}

TEST(d3dcompiler_compile, varyings_link_by_semantic_whatever_the_declaration_order) {
    // The two stages list the same semantics in different orders, and TEXCOORD1 is float2 on one
    // side and float4 on the other. Matching by position or by type would fail.
    const char* source = R"(
struct VsOut { float4 pos : POSITION; float2 uv : TEXCOORD1; float4 col : COLOR0; float fog : TEXCOORD3; };
VsOut vsh(float4 p : POSITION) { VsOut o; o.pos = p; o.uv = p.xy; o.col = p; o.fog = p.z; return o; }
float4 psh(float fog : TEXCOORD3, float4 col : COLOR0, float4 uv : TEXCOORD1) : COLOR { return col * fog + uv; }
)";
    CompileResult vs = compile(source, "vsh", "vs_3_0");
    CompileResult ps = compile(source, "psh", "ps_3_0");
    ASSERT_EQ(vs.hr, S_OK) << vs.errors;
    ASSERT_EQ(ps.hr, S_OK) << ps.errors;
    const std::string vertex = glsl_of(vs.code), pixel = glsl_of(ps.code);
    for (const char* tag : {"TEXCOORD1", "COLOR0", "TEXCOORD3"}) {
        EXPECT_NE(vertex.find(std::string("out vec4 qm_v_") + tag + ";"), std::string::npos) << tag;
        EXPECT_NE(pixel.find(std::string("in vec4 qm_v_") + tag + ";"), std::string::npos) << tag;
    }
    // Every varying travels as vec4, so narrower values are widened with 0 and 1: the pixel
    // shader's float4 uv receives (x, y, 0, 1). On the way in, a float takes just the x component.
    EXPECT_NE(vertex.find("qm_v_TEXCOORD1 = vec4(qm_io_TEXCOORD1, 0.0, 1.0);"), std::string::npos) << vertex;
    EXPECT_NE(pixel.find("qm_io_TEXCOORD3 = qm_v_TEXCOORD3.x;"), std::string::npos) << pixel;
    // Both stages are passed together here, so they are checked as a pair.
    EXPECT_EQ(check_glsl(vertex, pixel), "");
}

TEST(d3dcompiler_compile, defines_reach_the_preprocessor) {
    const char* source = R"(
#if QUALITY == 2 && defined(VSH)
float4 vsh(float4 p : POSITION) : POSITION { return p * EMPTY 2; }
#else
#error wrong quality
#endif
)";
    // A null definition counts as empty text, so the body becomes p * 2. The entry with a null
    // name ends the list.
    const D3D_SHADER_MACRO right[] = {{"QUALITY", " 2"}, {"EMPTY", nullptr}, {"VSH", " 1"}, {nullptr, nullptr}};
    const D3D_SHADER_MACRO wrong[] = {{"QUALITY", " 1"}, {"EMPTY", ""}, {"VSH", " 1"}, {nullptr, nullptr}};
    const D3D_SHADER_MACRO bad_name[] = {{"A B", " 1"}, {nullptr, nullptr}};
    // Pasted in as it stands, this value would start a second #define line, so the macro is
    // refused.
    const D3D_SHADER_MACRO line_break[] = {{"A", " 1\n#define B 2"}, {nullptr, nullptr}};

    EXPECT_EQ(compile(source, "vsh", "vs_3_0", right).hr, S_OK);
    CompileResult r = compile(source, "vsh", "vs_3_0", wrong);
    EXPECT_EQ(r.hr, E_FAIL);
    EXPECT_NE(r.errors.find("main.sh(5): error:"), std::string::npos) << r.errors;
    EXPECT_NE(r.errors.find("wrong quality"), std::string::npos) << r.errors;
    // Without macros QUALITY counts as 0 in the #if, so the #error branch is taken.
    EXPECT_EQ(compile(source, "vsh", "vs_3_0").hr, E_FAIL);
    EXPECT_EQ(compile(source, "vsh", "vs_3_0", bad_name).hr, E_FAIL);
    EXPECT_EQ(compile(source, "vsh", "vs_3_0", line_break).hr, E_FAIL);
}

TEST(d3dcompiler_include, files_come_from_the_handler_with_their_parent) {
    MapInclude inc;
    inc.files["common.h"] = "#include \"sub/inner.h\"\nfloat4 scale : register(c1);\n";
    inc.files["sub/inner.h"] = "#define TWICE(x) ((x) * 2)\n";
    // TWICE is defined two levels down, so the compile succeeds only if the nested file's text
    // reaches the main source.
    const char* source = "#include \"common.h\"\nfloat4 vsh(float4 p : POSITION) : POSITION { return TWICE(p) * scale; }\n";
    CompileResult r = compile(source, "vsh", "vs_3_0", nullptr, &inc);
    ASSERT_EQ(r.hr, S_OK) << r.errors;
    ASSERT_EQ(inc.opens.size(), 2u);
    EXPECT_EQ(inc.opens[0].name, "common.h");
    EXPECT_EQ(inc.opens[0].type, D3D_INCLUDE_LOCAL);
    // The top-level source did not come from the handler, so its includes have no parent. A nested
    // include is given the data pointer of the file that contains it.
    EXPECT_EQ(inc.opens[0].parent, nullptr);
    EXPECT_EQ(inc.opens[1].name, "sub/inner.h");
    EXPECT_EQ(inc.opens[1].parent, inc.opens[0].data);
    // Both lists are sorted because the order of closing is not part of the contract. Equality
    // then means each opened buffer was closed exactly once.
    std::vector<LPCVOID> opened = {inc.opens[0].data, inc.opens[1].data};
    std::sort(opened.begin(), opened.end());
    std::sort(inc.closes.begin(), inc.closes.end());
    EXPECT_EQ(inc.closes, opened);
}

TEST(d3dcompiler_include, a_missing_file_is_asked_for_once_and_fails_the_compile) {
    MapInclude inc;
    const char* source = "#include \"nowhere.h\"\nfloat4 vsh(float4 p : POSITION) : POSITION { return p; }\n";
    CompileResult r = compile(source, "vsh", "vs_3_0", nullptr, &inc);
    EXPECT_EQ(r.hr, E_FAIL);
    EXPECT_EQ(inc.opens.size(), 1u);
    // A failed open hands out no buffer, so there is nothing to close.
    EXPECT_TRUE(inc.closes.empty());
    EXPECT_NE(r.errors.find("main.sh(1): error:"), std::string::npos) << r.errors;
    EXPECT_NE(r.errors.find("nowhere.h"), std::string::npos) << r.errors;
    EXPECT_EQ(compile(source, "vsh", "vs_3_0").hr, E_FAIL);  // no handler at all
}

TEST(d3dcompiler_errors, report_file_line_and_message) {
    MapInclude inc;
    // The fault is on the second line of the header, and the message must name broken.h with its
    // own line number, not the line of the #include.
    inc.files["broken.h"] = "float4 good;\nfloat4 bad = nothing_here;\n";
    struct {
        const char* source;
        const char* expected;
    } table[] = {
        {"float4 vsh(float4 p : POSITION) : POSITION {\n  float x = 1.0\n  return p;\n}\n", "main.sh(3): error:"},
        {"float4 vsh(float4 p : POSITION) : POSITION {\n  float x = 1.0\n  return p;\n}\n",
         "main.sh(3,8): error: HLSL parsing failed.\n"},
        {"float4 vsh(float4 p : POSITION) : POSITION {\n  return p * undefined_thing;\n}\n",
         "main.sh(2): error: 'undefined_thing' : unknown variable"},
        {"#include \"broken.h\"\nfloat4 vsh(float4 p : POSITION) : POSITION { return p; }\n",
         "broken.h(2): error: 'nothing_here' : unknown variable"},
        {"float4 other(float4 p : POSITION) : POSITION { return p; }\n", "error:"},
    };
    for (const auto& t : table) {
        SCOPED_TRACE(t.source);
        CompileResult r = compile(t.source, "vsh", "vs_3_0", nullptr, &inc);
        EXPECT_EQ(r.hr, E_FAIL);
        EXPECT_TRUE(r.code.empty());
        EXPECT_NE(r.errors.find(t.expected), std::string::npos) << r.errors;
    }
}

// The front end dereferences null on some malformed sources; a shader typo during a hot reload must still
// come back as a compile error, and the compiler keeps working afterwards.
TEST(d3dcompiler_errors, a_crash_of_the_front_end_is_a_compile_error) {
    const char* const crashing[] = {"float w=t(x--", "float vsh(float){", "float h(float[", "sampler col;float col",
                                    "struct t{}vsh(t){"};
    for (const char* source : crashing) {
        SCOPED_TRACE(source);
        CompileResult r = compile(source, "vsh", "vs_3_0");
        EXPECT_EQ(r.hr, E_FAIL);
        EXPECT_TRUE(r.code.empty());
        // Compared whole, not searched: after a crash there is no line number to give, and no
        // partial message may be mixed in.
        EXPECT_EQ(r.errors, "main.sh: error: the HLSL front end crashed on this source\n");
    }
    // Run in the same process after all the crashes, to show that they left no state behind that
    // spoils a normal compile.
    CompileResult good = compile("float4 vsh(float4 p : POSITION) : POSITION { return p; }", "vsh", "vs_3_0");
    EXPECT_EQ(good.hr, S_OK);
    EXPECT_FALSE(glsl_of(good.code).empty());
}

// An #include still open when the front end crashes is closed through the caller's handler all the same.
TEST(d3dcompiler_errors, files_open_at_a_crash_are_closed) {
    MapInclude inc;
    inc.files["outer.h"] = "#include \"inner.h\"\n";
    // The crash happens in the inner file, while outer.h is still being read, so two buffers are
    // open at that moment.
    inc.files["inner.h"] = "sampler col;float col";
    CompileResult r = compile("#include \"outer.h\"\n", "vsh", "vs_3_0", nullptr, &inc);
    EXPECT_EQ(r.hr, E_FAIL);
    ASSERT_EQ(inc.opens.size(), 2u);
    EXPECT_EQ(inc.opens[1].parent, inc.opens[0].data);
    std::vector<LPCVOID> closes = inc.closes;
    std::sort(closes.begin(), closes.end());
    std::vector<LPCVOID> opened = {inc.opens[0].data, inc.opens[1].data};
    std::sort(opened.begin(), opened.end());
    // A missing close and a double close would both make the sorted lists differ.
    EXPECT_EQ(closes, opened);
}

// Each message line is taken apart without a recursive matcher: a 60,000-character #error line is one message.
TEST(d3dcompiler_errors, a_very_long_message_line_is_reported_whole) {
    std::string words;
    // The first word has 2 characters and the other 19,999 have 3 with their space: 59,999 in all.
    for (int i = 0; i < 20000; ++i) words += i ? " ab" : "ab";
    CompileResult r = compile("#error " + words + "\n", "vsh", "vs_3_0");
    EXPECT_EQ(r.hr, E_FAIL);
    // Exact equality shows that the text was neither cut short nor split into several messages.
    EXPECT_EQ(r.errors, "main.sh(1): error: '#error' : " + words + "\n");
}

TEST(d3dcompiler_errors, warnings_fail_only_as_errors) {
    const char* source = "#extension GL_nothing : enable\nfloat4 vsh(float4 p : POSITION) : POSITION { return p; }\n";
    // The helper's default flags treat warnings as errors. Passing D3DCOMPILE_OPTIMIZATION_LEVEL3
    // below replaces those defaults, so the same source succeeds.
    CompileResult strict = compile(source, "vsh", "vs_3_0");
    EXPECT_EQ(strict.hr, E_FAIL);
    EXPECT_NE(strict.errors.find("main.sh(1): warning:"), std::string::npos) << strict.errors;
    CompileResult lenient = compile(source, "vsh", "vs_3_0", nullptr, nullptr, D3DCOMPILE_OPTIMIZATION_LEVEL3);
    EXPECT_EQ(lenient.hr, S_OK);
    EXPECT_FALSE(lenient.code.empty());
    // The warning is still reported alongside the code, so an empty error text cannot be used as
    // the test for success.
    EXPECT_NE(lenient.errors.find("main.sh(1): warning:"), std::string::npos) << lenient.errors;
}

TEST(d3dcompiler_errors, what_the_device_cannot_take_is_refused) {
    struct {
        const char* entry;
        const char* target;
        const char* source;
        // The register rows sit one past each limit: c256 for vertex shaders, c224 for pixel
        // shaders. The last two rows put two constants or two samplers on one register, and both
        // are used by the entry point, so neither can drop out as unused.
        const char* expected;
    } table[] = {
        {"vsh", "vs_2_0", "float4 vsh(float4 p : POSITION) : POSITION { return p; }", "unsupported target"},
        {"vsh", "vs_3_0", "float4 vsh(float4 p : POSITION) : TEXCOORD0 { return p; }", "no POSITION"},
        {"psh", "ps_3_0", "float4 psh(float4 p : TEXCOORD0) : TEXCOORD1 { return p; }", "COLOR0-COLOR3"},
        {"psh", "ps_3_0", "float4 psh(float4 p : TEXCOORD0) : COLOR4 { return p; }", "COLOR0-COLOR3"},
        {"vsh", "vs_3_0", "float4 vsh(float4 p : VPOS) : POSITION { return p; }", "VPOS"},
        {"psh", "ps_3_0", "float4 psh(float4 p : POSITION) : COLOR { return p; }", "not a pixel shader input"},
        {"vsh", "vs_3_0", "float4 vsh(int4 p : POSITION) : POSITION { return p; }", "only float"},
        {"vsh", "vs_3_0", "float4 a : register(c256);\nfloat4 vsh(float4 p : POSITION) : POSITION { return p * a; }",
         "beyond c255"},
        {"psh", "ps_3_0", "float4 a : register(c224);\nfloat4 psh(float4 p : TEXCOORD0) : COLOR { return p * a; }",
         "beyond c223"},
        {"vsh", "vs_3_0",
         "float4 a : register(c16);\nfloat4 b : register(c16);\n"
         "float4 vsh(float4 p : POSITION) : POSITION { return p * a * b; }",
         "overlaps another at register c16"},
        {"psh", "ps_3_0",
         "sampler2D a : register(s1);\nsampler2D b : register(s1);\n"
         "float4 psh(float2 p : TEXCOORD0) : COLOR { return tex2D(a, p) + tex2D(b, p); }",
         "taken"},
    };
    for (const auto& t : table) {
        SCOPED_TRACE(t.source);
        CompileResult r = compile(t.source, t.entry, t.target);
        EXPECT_EQ(r.hr, E_FAIL);
        EXPECT_NE(r.errors.find(t.expected), std::string::npos) << r.errors;
    }
    // Flags are 0 here, so the missing entry point is an error in its own right and not a promoted
    // warning.
    CompileResult no_entry = compile("float4 other(float4 p : POSITION) : POSITION { return p; }", "vsh", "vs_3_0",
                                     nullptr, nullptr, 0);
    EXPECT_EQ(no_entry.hr, E_FAIL);
    EXPECT_NE(no_entry.errors.find("main.sh: error: entry point 'vsh' not found"), std::string::npos)
        << no_entry.errors;
    ID3DBlob* code = nullptr;
    // These go to D3DCompile directly: the first has nowhere to put the code, the second names no
    // entry point. Both are refused as bad arguments, not as failed compiles, and code stays null.
    EXPECT_EQ(D3DCompile("x", 1, "x", nullptr, nullptr, "vsh", "vs_3_0", 0, 0, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(D3DCompile("x", 1, "x", nullptr, nullptr, nullptr, "vs_3_0", 0, 0, &code, nullptr), E_INVALIDARG);
    EXPECT_EQ(code, nullptr);
}

TEST(d3dcompiler_disassemble, lists_the_tables_and_an_instruction_slot_line) {
    CompileResult r = compile(
        "sampler2D t : register(s4);\n"
        "float4 vsh(float3 p : POSITION, float2 uv : TEXCOORD0) : POSITION { return tex2Dlod(t, float4(uv, 0, 0)) + p.x; }",
        "vsh", "vs_3_0");
    ASSERT_EQ(r.hr, S_OK) << r.errors;
    ID3DBlob* listing = nullptr;
    ASSERT_EQ(D3DDisassemble(r.code.data(), r.code.size(), 0, nullptr, &listing), S_OK);
    // The string is built from the pointer alone, so the listing has to end in a NUL. It is a
    // copy, so the blob can be released straight away.
    std::string text(static_cast<const char*>(listing->GetBufferPointer()));
    listing->Release();
    EXPECT_NE(text.find("POSITION0 -> location 0"), std::string::npos) << text;
    EXPECT_NE(text.find("TEXCOORD0 -> location 1"), std::string::npos) << text;
    EXPECT_NE(text.find("s4 2d qm_vs_s4"), std::string::npos) << text;
    // The listing contains the blob's GLSL word for word.
    EXPECT_NE(text.find(glsl_of(r.code)), std::string::npos);
    int slot_lines = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Picks out the comment lines that mention instruction slots. Exactly one may exist, and
        // it must have the form the sscanf below can read a count from.
        if (line.rfind("//", 0) != 0 || line.size() < 19 || line.find(" instruction slot") == std::string::npos)
            continue;
        ++slot_lines;
        unsigned slots = 0;
        EXPECT_EQ(std::sscanf(line.c_str(), "// approximately %u instruction slots used", &slots), 1) << line;
        EXPECT_GT(slots, 2u);
    }
    EXPECT_EQ(slot_lines, 1);

    std::vector<uint8_t> other_version = r.code;
    // Byte 4 is the low byte of the version field, so the blob now claims version 2.
    other_version[4] = 2;
    EXPECT_EQ(D3DDisassemble(other_version.data(), other_version.size(), 0, nullptr, &listing), E_FAIL);
    // listing still held the address of the released blob, so a failing call has to reset it to
    // null.
    EXPECT_EQ(listing, nullptr);
    // One byte less than the size stated in the header, which parsing refuses.
    EXPECT_EQ(D3DDisassemble(r.code.data(), r.code.size() - 1, 0, nullptr, &listing), E_FAIL);
}

}  // namespace
