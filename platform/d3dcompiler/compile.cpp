// D3DCompile over glslang's HLSL front end in its Direct3D 9 compatible mode, keeping the semantics in the
// SPIR-V so the translation can link varyings and vertex inputs by semantic.
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <cstring>
#include <map>
#include <mutex>
#include <sstream>

#include "d3dcompiler_local.h"

namespace {

// #include through the caller's ID3DInclude; the parent data handed to Open is the including file's bytes.
class IncludeBridge final : public glslang::TShader::Includer {
public:
    explicit IncludeBridge(ID3DInclude* handler) : handler_(handler) {}

    // Remembers the name when the open fails, so that includeSystem can recognise the retry that
    // follows.
    IncludeResult* includeLocal(const char* header, const char* includer, size_t) override {
        IncludeResult* r = open(D3D_INCLUDE_LOCAL, header, includer);
        if (!r) failed_local_ = header;
        return r;
    }
    // The front end retries a failed quoted #include as a system one; the handler has answered already.
    IncludeResult* includeSystem(const char* header, const char* includer, size_t) override {
        // The record is used once: the retry of a failed "a.h" gets null without a second Open,
        // while a later system include of a.h reaches the handler.
        if (failed_local_ == header) {
            failed_local_.clear();
            return nullptr;
        }
        return open(D3D_INCLUDE_SYSTEM, header, includer);
    }
    void releaseInclude(IncludeResult* r) override {
        if (!r) return;
        // Nested includes can open the same name twice, and the map holds just the latest result,
        // so the entry goes only if it is this one.
        auto it = open_.find(r->headerName);
        if (it != open_.end() && it->second == r) open_.erase(it);
        handler_->Close(r->userData);
        delete r;
    }

private:
    // Finds the parent's bytes by the includer's name. A name that is not in open_, as for the
    // main source, gives the handler a null parent. A null handler fails the include.
    IncludeResult* open(D3D_INCLUDE_TYPE type, const char* header, const char* includer) {
        if (!handler_) return nullptr;
        auto parent = open_.find(includer ? includer : "");
        LPCVOID parent_data = parent != open_.end() ? parent->second->userData : nullptr;
        LPCVOID data = nullptr;
        UINT bytes = 0;
        if (handler_->Open(type, header, parent_data, &data, &bytes) != S_OK) return nullptr;
        // A handler may answer S_OK with null data for an empty file. The result then points at
        // this static byte with length 0, while userData keeps the handler's own pointer for
        // Close.
        static const char empty = 0;
        auto* r = new IncludeResult(header, data ? static_cast<const char*>(data) : &empty, data ? bytes : 0,
                                    const_cast<void*>(data));
        open_[header] = r;
        return r;
    }

    ID3DInclude* handler_;
    // Results that are open now, by header name. The map does not own them: releaseInclude deletes
    // each one.
    std::map<std::string, IncludeResult*> open_;
    std::string failed_local_;
};

const EShMessages FRONT_END_MESSAGES =
    EShMessages(EShMsgReadHlsl | EShMsgHlslDX9Compatible | EShMsgHlslOffsets | EShMsgSpvRules);

// Shared by the warm-up parse and the real compile, so that the tables built by the first fit the
// second. The last call turns on the HLSL functionality extension, which carries the semantics
// into the SPIR-V.
void configure(glslang::TShader& shader, EShLanguage language, const char* entry) {
    shader.setEntryPoint(entry);
    shader.setEnvInput(glslang::EShSourceHlsl, language, glslang::EShClientOpenGL, 100);
    shader.setEnvClient(glslang::EShClientOpenGL, glslang::EShTargetOpenGL_450);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    shader.setEnvTargetHlslFunctionality1();
}

std::once_flag front_end_once;
bool front_end_ready = false;

// The front end builds its tables of built-in functions at the first parse of each stage and keeps them.
// Parsing an empty source here, in the caller's process, lets every compile's child start with them.
void init_front_end() {
    // Callers on other threads wait here until the first one has finished building the tables.
    std::call_once(front_end_once, [] {
        front_end_ready = glslang::InitializeProcess();
        for (EShLanguage language : {EShLangVertex, EShLangFragment}) {
            glslang::TShader shader(language);
            const char* empty = "";
            shader.setStrings(&empty, 1);
            configure(shader, language, "main");
            // A null handler is enough, as the empty source includes nothing. The parse result is
            // dropped: only the tables it leaves behind matter.
            IncludeBridge no_includes(nullptr);
            (void)shader.parse(GetDefaultResources(), 100, false, FRONT_END_MESSAGES, no_includes);
        }
    });
}

// The library is loaded and unloaded at run time: the front end's process-wide tables go with it.
[[gnu::destructor]] void finish_front_end() {
    if (front_end_ready) glslang::FinalizeProcess();
}

// Stores the text only when the caller asked for messages, and returns E_FAIL so that a caller can
// return the call directly.
HRESULT fail(ID3DBlob** errors, const std::string& text) {
    if (errors) *errors = qm_hlsl::make_blob(text);
    return E_FAIL;
}

// Accepts a letter or underscore followed by letters, digits or underscores; null and "" are
// refused. The name is pasted into a #define line, where a space or parenthesis would change what
// is defined. The casts matter because isalpha and isalnum are undefined for negative char values.
bool valid_macro_name(const char* name) {
    if (!name || !(isalpha(static_cast<unsigned char>(*name)) || *name == '_')) return false;
    for (const char* p = name; *p; ++p)
        if (!(isalnum(static_cast<unsigned char>(*p)) || *p == '_')) return false;
    return true;
}

// One line of the front end's log, taken apart by hand: a backtracking matcher recurses once per character
// and a long line (a #error with a long text) would overflow the stack.
struct Message {
    // SUMMARY is the closing error count, LOCATED has a file and line, COLUMN also has a column,
    // PLAIN has just a kind and text, and OTHER is passed on unchanged with an empty kind.
    enum Form { SUMMARY, LOCATED, COLUMN, PLAIN, OTHER } form = OTHER;
    std::string kind;  // "error", "warning" or empty
    std::string file, line, column, text;
};

// End of the run of digits starting at `at` (`at` itself when there is none).
size_t digits_end(const std::string& s, size_t at) {
    while (at < s.size() && isdigit(static_cast<unsigned char>(s[at]))) ++at;
    return at;
}

// `at` may equal s.size(), which simply fails to match, but must not exceed it, as compare would
// throw. The offsets in parse_message come from digits_end or from text already matched, which
// keeps them in range.
bool has_at(const std::string& s, size_t at, const char* text) { return s.compare(at, std::strlen(text), text) == 0; }

// "ERROR: file:line: text", "ERROR: N compilation errors. ...", "ERROR: text" (WARNING alike), or
// "file(line): error at column N, text". The line has no trailing blanks.
Message parse_message(const std::string& line) {
    Message m;
    size_t rest = 0;
    if (has_at(line, 0, "ERROR: ")) {
        m.kind = "error";
        rest = 7;
    } else if (has_at(line, 0, "WARNING: ")) {
        m.kind = "warning";
        rest = 9;
    }
    if (!m.kind.empty()) {
        const size_t count_end = digits_end(line, rest);
        // The matched text is 18 characters long. In "ERROR: 2 compilation errors." the count ends
        // at 8, the "s" is at 26 and the full stop at 27, so the line is a SUMMARY.
        if (m.kind == "error" && count_end > rest && has_at(line, count_end, " compilation error")) {
            const size_t after = count_end + 18 + (has_at(line, count_end + 18, "s") ? 1 : 0);
            if (has_at(line, after, ".")) {
                m.form = Message::SUMMARY;
                return m;
            }
        }
        // Takes the first colon followed by digits and ": ", so other colons in a file name are
        // passed over. In "ERROR: C:/a.hlsl:12: bad" the colon after C is skipped, giving file
        // "C:/a.hlsl", line "12" and text "bad".
        for (size_t colon = line.find(':', rest); colon != std::string::npos; colon = line.find(':', colon + 1)) {
            const size_t number_end = digits_end(line, colon + 1);
            if (number_end > colon + 1 && has_at(line, number_end, ": ")) {
                m.form = Message::LOCATED;
                m.file = line.substr(rest, colon - rest);
                m.line = line.substr(colon + 1, number_end - colon - 1);
                m.text = line.substr(number_end + 2);
                return m;
            }
        }
        m.form = Message::PLAIN;
        m.text = line.substr(rest);
        return m;
    }
    static const char AT_COLUMN[] = "): error at column ";
    // Works backwards from the last match. For "a.hlsl(3): error at column 7, bad", `at` is 8 and
    // `open` moves back to 7, giving file "a.hlsl", line "3" and column "7". The test for at > 0
    // keeps at - 1 from wrapping round to npos.
    for (size_t at = line.rfind(AT_COLUMN); at != std::string::npos && at > 0;
         at = line.rfind(AT_COLUMN, at - 1)) {
        size_t open = at;
        while (open > 0 && isdigit(static_cast<unsigned char>(line[open - 1]))) --open;
        const size_t column = at + sizeof AT_COLUMN - 1, column_end = digits_end(line, column);
        // Rejects a match without digits before the ")", without a "(" ahead of them, or without a
        // column number followed by ", ".
        if (open == at || open == 0 || line[open - 1] != '(' || column_end == column || !has_at(line, column_end, ", "))
            continue;
        m.form = Message::COLUMN;
        m.kind = "error";
        m.file = line.substr(0, open - 1);
        m.line = line.substr(open, at - open);
        m.column = line.substr(column, column_end - column);
        m.text = line.substr(column_end + 2);
        return m;
    }
    return m;
}

}  // namespace

namespace qm_hlsl {

// The flags are only ever set here, not cleared, so the caller must initialise them and can pass
// in an error it already knows of.
std::string format_messages(const std::string& log, bool& has_errors, bool& has_warnings) {
    std::istringstream in(log);
    std::string line, out;
    while (std::getline(in, line)) {
        // On a line of blanks alone find_last_not_of gives npos, and npos + 1 is 0, so the whole
        // line is erased and then skipped.
        line.erase(line.find_last_not_of(" \t\r\f\v") + 1);
        if (line.empty()) continue;
        Message m = parse_message(line);
        switch (m.form) {
        case Message::SUMMARY: break;
        case Message::LOCATED: out += m.file + "(" + m.line + "): " + m.kind + ": " + m.text + "\n"; break;
        case Message::COLUMN: out += m.file + "(" + m.line + "," + m.column + "): error: " + m.text + "\n"; break;
        case Message::PLAIN: out += m.kind + ": " + m.text + "\n"; break;
        case Message::OTHER: out += line + "\n"; break;
        }
        // Runs for a dropped SUMMARY line too, so an error count alone still marks the log as
        // failed.
        if (m.kind == "error") has_errors = true;
        if (m.kind == "warning") has_warnings = true;
    }
    return out;
}

}  // namespace qm_hlsl

// Checks the arguments, builds the preamble, then has run_isolated carry out the compile in a
// child process and turns its CompileOutput into blobs. Bad pointers give E_INVALIDARG; later
// failures give E_FAIL with the messages.
extern "C" HRESULT D3DCompile(LPCVOID src, SIZE_T src_size, LPCSTR source_name, const D3D_SHADER_MACRO* defines,
                              ID3DInclude* include, LPCSTR entry, LPCSTR target, UINT flags1, UINT /*flags2*/,
                              ID3DBlob** code, ID3DBlob** errors) {
    // Cleared before the argument check, so the caller finds null here even after E_INVALIDARG.
    if (errors) *errors = nullptr;
    if (!code || !entry || !target || (!src && src_size != 0)) return E_INVALIDARG;
    *code = nullptr;
    const std::string name = source_name && *source_name ? source_name : "<source>";
    shader_blob::Stage stage;
    EShLanguage language;
    if (std::strcmp(target, "vs_3_0") == 0) {
        stage = shader_blob::STAGE_VERTEX;
        language = EShLangVertex;
    } else if (std::strcmp(target, "ps_3_0") == 0) {
        stage = shader_blob::STAGE_PIXEL;
        language = EShLangFragment;
    } else {
        return fail(errors, name + ": error: unsupported target '" + target + "' (vs_3_0 and ps_3_0 only)\n");
    }

    // Defines come first as a preamble, so the source keeps its own line numbers.
    std::string preamble;
    for (const D3D_SHADER_MACRO* d = defines; d && d->Name; ++d) {
        // A null Definition becomes an empty one. A line break in the value would end the #define
        // line and turn the rest into source text.
        const char* value = d->Definition ? d->Definition : "";
        if (!valid_macro_name(d->Name) || std::strpbrk(value, "\r\n"))
            return fail(errors, name + ": error: bad define '" + d->Name + "'\n");
        preamble += std::string("#define ") + d->Name + " " + value + "\n";
    }

    // Has to come before run_isolated forks: tables built in the child would be lost when it
    // exits.
    init_front_end();
    const std::string text(src ? static_cast<const char*>(src) : "", src ? src_size : 0);
    // Runs in the child on its copy of the captured variables. Only the returned CompileOutput
    // travels back, so a change made here to a captured variable would not reach the caller.
    auto compile = [&](ID3DInclude* handler) {
        qm_hlsl::CompileOutput out;
        const char* strings[] = {text.c_str()};
        const int lengths[] = {int(text.size())};
        const char* names[] = {name.c_str()};
        glslang::TShader shader(language);
        shader.setStringsWithLengthsAndNames(strings, lengths, names, 1);
        shader.setPreamble(preamble.c_str());
        configure(shader, language, entry);
        IncludeBridge includer(handler);
        bool ok = shader.parse(GetDefaultResources(), 100, false, FRONT_END_MESSAGES, includer);
        std::string log = shader.getInfoLog();
        // Declared after the shader and so destroyed before it, as glslang requires of a program
        // that refers to a shader.
        glslang::TProgram program;
        if (ok) {
            program.addShader(&shader);
            ok = program.link(FRONT_END_MESSAGES);
            log += program.getInfoLog();
        }
        // Starts from the parse and link result, so a failure counts even when the log has no
        // error line.
        bool has_errors = !ok, has_warnings = false;
        out.messages = qm_hlsl::format_messages(log, has_errors, has_warnings);
        if (log.find("Entry point not found") != std::string::npos) {  // only a warning to the front end
            out.messages += name + ": error: entry point '" + entry + "' not found\n";
            has_errors = true;
        }
        if (has_warnings && (flags1 & D3DCOMPILE_WARNINGS_ARE_ERRORS)) {
            out.messages += name + ": error: warnings are treated as errors\n";
            has_errors = true;
        }
        if (has_errors) {
            // Guarantees that a failed compile has some text to show.
            if (out.messages.empty()) out.messages = name + ": error: compilation failed\n";
            return out;
        }

        std::vector<uint32_t> spirv;
        spv::SpvBuildLogger logger;
        glslang::SpvOptions options;
        glslang::GlslangToSpv(*program.getIntermediate(language), spirv, &logger, &options);
        std::string error;
        // An empty SPIR-V result skips the translation and leaves `error` empty, so the message
        // below falls back to the SPIR-V builder's log.
        out.ok = !spirv.empty() && qm_hlsl::translate_spirv(spirv, stage, out.code, error);
        if (!out.ok)
            out.messages += name + ": error: " + (error.empty() ? logger.getAllMessages() : error) + "\n";
        return out;
    };
    const qm_hlsl::CompileOutput out =
        qm_hlsl::run_isolated(compile, include, name + ": error: the HLSL front end crashed on this source\n");
    if (!out.ok) return fail(errors, out.messages);
    *code = qm_hlsl::make_blob(out.code.data(), out.code.size());
    // Warnings are handed over on success too, so a non-null *errors does not by itself mean
    // failure.
    if (errors && !out.messages.empty()) *errors = qm_hlsl::make_blob(out.messages);
    return S_OK;
}
