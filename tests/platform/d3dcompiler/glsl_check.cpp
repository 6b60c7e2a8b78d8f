// The GLSL front end as a validator of generated text.
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>

#include <memory>

#include "compiler_fixture.h"

std::string check_glsl(const std::string& vertex, const std::string& pixel) {
    // A static local, so the process-wide set-up runs once, on the first call.
    static bool initialised = glslang::InitializeProcess();
    (void)initialised;
    const EShMessages messages = EShMsgDefault;
    // Declared before the program, so destroyed after it: the program keeps plain pointers to
    // these shaders.
    std::vector<std::unique_ptr<glslang::TShader>> shaders;
    glslang::TProgram program;
    std::string log;
    for (const std::string* text : {&vertex, &pixel}) {
        if (text->empty()) continue;
        // The address tells the stage, so two equal texts are still told apart.
        const EShLanguage lang = text == &vertex ? EShLangVertex : EShLangFragment;
        shaders.push_back(std::make_unique<glslang::TShader>(lang));
        const char* s = text->c_str();
        shaders.back()->setStrings(&s, 1);
        if (!shaders.back()->parse(GetDefaultResources(), 330, ECoreProfile, false, false, messages))
            log += shaders.back()->getInfoLog();
        program.addShader(shaders.back().get());
    }
    // Linking is tried only when nothing was logged while parsing, so parse messages are not
    // replaced by link errors.
    if (log.empty() && !program.link(messages)) log = program.getInfoLog();
    return log;
}

