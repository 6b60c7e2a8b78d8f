// Every shader source of the game's data, in every define variant the program asks for, compiles for both
// stages, and each vertex/pixel pair forms valid GLSL that links.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "compiler_fixture.h"

namespace {

namespace fs = std::filesystem;

const fs::path SHADER_DIR = fs::path(QM_TEST_SOURCE_DIR) / "data" / "shaders";

std::string read_text(const fs::path& p) {
    // Binary mode keeps the bytes as stored. A file that cannot be opened gives an empty string.
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The define variants the program compiles besides the plain one; mesh shaders named by .r3d files have none.
const std::map<std::string, std::vector<std::vector<D3D_SHADER_MACRO>>> VARIANTS = {
    {"land.sh", {{{"INST", " 1"}}}},
    {"dr_land.sh", {{{"INST", " 1"}}}},
    {"calc_aper.sh", {{{"QUALITY", " 0"}}, {{"QUALITY", " 1"}}, {{"QUALITY", " 2"}}}},
    {"mlaa_rows.sh", {{{"FIRST", " 1"}}}},
    {"mlaa_cols.sh", {{{"FIRST", " 1"}}, {{"FINAL", " 1"}}}},
    {"dr_shadow.sh", {{{"NUMVEC", " 8"}}, {{"NUMVEC", " 4"}}, {{"NUMVEC", " 2"}}, {{"NUMVEC", " 1"}}}},
};

TEST(d3dcompiler_data, every_shader_source_compiles_and_links_in_every_variant) {
    if (!fs::is_directory(SHADER_DIR)) GTEST_SKIP() << "no shader sources yet in " << SHADER_DIR;
    MapInclude files;  // includes resolve against the folder the sources are installed into
    std::vector<std::string> sources;
    for (const auto& entry : fs::directory_iterator(SHADER_DIR)) {
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().filename().string();
        // Each regular file goes into the table so that it can be included, but only .sh files are
        // compiled on their own. The table is complete before the first compile, so a source can
        // include a file that the directory listing gives later.
        files.files[name] = read_text(entry.path());
        if (entry.path().extension() == ".sh") sources.push_back(name);
    }
    if (sources.empty()) GTEST_SKIP() << "no shader sources yet";
    for (const std::string& name : sources) {
        // The single empty list is the plain variant, and the extra ones are added after it:
        // mlaa_cols.sh is compiled three times, plain, with FIRST and with FINAL.
        std::vector<std::vector<D3D_SHADER_MACRO>> variants = {{}};
        auto more = VARIANTS.find(name);
        if (more != VARIANTS.end()) variants.insert(variants.end(), more->second.begin(), more->second.end());
        for (std::vector<D3D_SHADER_MACRO> defines : variants) {
            std::string label = name;
            for (const D3D_SHADER_MACRO& d : defines) label += std::string(" ") + d.Name + "=" + d.Definition;
            SCOPED_TRACE(label);
            // Each stage gets its own macro on top of the variant's, VSH or PSH, from the same
            // source text. The null pair has to come last, because D3DCompile reads the macro
            // array until it meets one.
            std::vector<D3D_SHADER_MACRO> vs_defines = defines, ps_defines = defines;
            vs_defines.push_back({"VSH", " 1"});
            vs_defines.push_back({nullptr, nullptr});
            ps_defines.push_back({"PSH", " 1"});
            ps_defines.push_back({nullptr, nullptr});
            CompileResult vs = compile(files.files[name], "vsh", "vs_3_0", vs_defines.data(), &files,
                                       D3DCOMPILE_DEBUG | D3DCOMPILE_OPTIMIZATION_LEVEL3 |
                                           D3DCOMPILE_WARNINGS_ARE_ERRORS,
                                       name.c_str());
            CompileResult ps = compile(files.files[name], "psh", "ps_3_0", ps_defines.data(), &files,
                                       D3DCOMPILE_DEBUG | D3DCOMPILE_OPTIMIZATION_LEVEL3 |
                                           D3DCOMPILE_WARNINGS_ARE_ERRORS,
                                       name.c_str());
            // A failed compile ends the whole test, since there would be no GLSL to link. A GLSL
            // failure only marks the variant, and the loop goes on to the next.
            ASSERT_EQ(vs.hr, S_OK) << vs.errors;
            ASSERT_EQ(ps.hr, S_OK) << ps.errors;
            EXPECT_EQ(check_glsl(glsl_of(vs.code), glsl_of(ps.code)), "");
        }
    }
}

}  // namespace
