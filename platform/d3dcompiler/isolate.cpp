// The front end runs in a forked child: it dereferences null on some malformed sources, and a shader typo
// during a hot reload must become a compile error, not the end of the game. The parent's own state never
// sees the front end; the child asks the parent for every #include (so the caller's handler runs in the
// caller's process, in the order the front end asks) and sends back the blob and the messages.
//
// Messages on the socket: u32 kind, u32 length, then the bytes.
//   child -> parent  OPEN   {u32 type, u32 parent token, name}    parent -> child {i32 result, file bytes}
//   child -> parent  CLOSE  {u32 token}
//   child -> parent  RESULT {u32 ok, u32 code size, code, messages}
// A token names one file the parent's handler opened (0: none, the main source), so the parent can hand the
// handler its own pointer as the parent data and close whatever the child left open when it died.
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>

#include "d3dcompiler_local.h"

namespace qm_hlsl {

namespace {

enum Kind : uint32_t { OPEN = 1, CLOSE = 2, RESULT = 3 };

class Channel {
public:
    explicit Channel(int fd) : fd_(fd) {}

    bool send(uint32_t kind, const std::string& payload) {
        const uint32_t head[2] = {kind, uint32_t(payload.size())};
        return write_all(head, sizeof head) && write_all(payload.data(), payload.size());
    }
    bool receive(uint32_t& kind, std::string& payload) {
        uint32_t head[2];
        if (!read_all(head, sizeof head)) return false;
        kind = head[0];
        payload.resize(head[1]);
        return read_all(&payload[0], payload.size());
    }

private:
    // MSG_NOSIGNAL: a child that died must not raise SIGPIPE in the parent.
    bool write_all(const void* data, size_t size) {
        const char* p = static_cast<const char*>(data);
        while (size > 0) {
            ssize_t n = ::send(fd_, p, size, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            p += n;
            size -= size_t(n);
        }
        return true;
    }
    bool read_all(void* data, size_t size) {
        char* p = static_cast<char*>(data);
        while (size > 0) {
            ssize_t n = ::recv(fd_, p, size, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            p += n;
            size -= size_t(n);
        }
        return true;
    }

    int fd_;
};

void put_u32(std::string& out, uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }

uint32_t get_u32(const std::string& in, size_t at) {
    uint32_t v = 0;
    if (in.size() >= at + 4) std::memcpy(&v, in.data() + at, 4);
    return v;
}

// The child's view of the caller's include handler: each Open and Close is a request to the parent.
class RemoteInclude final : public ID3DInclude {
public:
    explicit RemoteInclude(Channel& channel) : channel_(channel) {}

    HRESULT Open(D3D_INCLUDE_TYPE type, LPCSTR name, LPCVOID parent, LPCVOID* data, UINT* bytes) override {
        *data = nullptr;
        *bytes = 0;
        std::string request;
        put_u32(request, uint32_t(type));
        auto p = tokens_.find(parent);
        put_u32(request, p != tokens_.end() ? p->second : 0);
        request += name;
        uint32_t kind = 0;
        std::string reply;
        if (!channel_.send(OPEN, request) || !channel_.receive(kind, reply) || kind != OPEN || reply.size() < 4)
            _exit(EXIT_FAILURE);  // the parent is gone: nothing is waiting for this compile
        const HRESULT hr = HRESULT(get_u32(reply, 0));
        if (hr != S_OK) return hr;
        auto* file = new std::string(reply, 4);
        files_[file->data()] = file;
        tokens_[file->data()] = ++last_token_;
        *data = file->data();
        *bytes = UINT(file->size());
        return S_OK;
    }
    HRESULT Close(LPCVOID data) override {
        auto f = files_.find(data);
        if (f == files_.end()) return E_INVALIDARG;
        std::string request;
        put_u32(request, tokens_[data]);
        channel_.send(CLOSE, request);
        tokens_.erase(data);
        delete f->second;
        files_.erase(f);
        return S_OK;
    }

private:
    Channel& channel_;
    std::map<LPCVOID, std::string*> files_;
    std::map<LPCVOID, uint32_t> tokens_;
    uint32_t last_token_ = 0;
};

[[noreturn]] void run_child(Channel& channel, const std::function<CompileOutput(ID3DInclude*)>& compile,
                            bool with_include) {
    // A crash ends the child quietly: the handlers the parent installed (a sanitizer's, a fuzzer's) would
    // report the parent's state as broken.
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) std::signal(sig, SIG_DFL);
    RemoteInclude include(channel);
    CompileOutput out = compile(with_include ? &include : nullptr);
    std::string result;
    put_u32(result, out.ok ? 1 : 0);
    put_u32(result, uint32_t(out.code.size()));
    result.append(reinterpret_cast<const char*>(out.code.data()), out.code.size());
    result += out.messages;
    channel.send(RESULT, result);
    _exit(EXIT_SUCCESS);  // no exit handlers or destructors of the parent's objects run in the child
}

// Answers the child's requests until its result arrives; false when the child ended without one.
bool serve_child(Channel& channel, ID3DInclude* include, CompileOutput& out) {
    std::map<uint32_t, LPCVOID> open;
    uint32_t next_token = 0;
    bool done = false;
    uint32_t kind = 0;
    std::string message;
    while (!done && channel.receive(kind, message)) {
        if (kind == OPEN && include && message.size() >= 8) {
            auto parent = open.find(get_u32(message, 4));
            LPCVOID data = nullptr;
            UINT bytes = 0;
            const HRESULT hr = include->Open(D3D_INCLUDE_TYPE(get_u32(message, 0)), message.c_str() + 8,
                                             parent != open.end() ? parent->second : nullptr, &data, &bytes);
            std::string reply;
            put_u32(reply, uint32_t(hr));
            if (hr == S_OK) {
                open[++next_token] = data;
                if (data) reply.append(static_cast<const char*>(data), bytes);
            }
            if (!channel.send(OPEN, reply)) break;
        } else if (kind == CLOSE && include) {
            auto f = open.find(get_u32(message, 0));
            if (f != open.end()) {
                include->Close(f->second);
                open.erase(f);
            }
        } else if (kind == RESULT && message.size() >= 8 && message.size() - 8 >= get_u32(message, 4)) {
            const uint32_t code_size = get_u32(message, 4);
            out.ok = get_u32(message, 0) != 0;
            out.code.assign(message.begin() + 8, message.begin() + 8 + code_size);
            out.messages = message.substr(8 + code_size);
            done = true;
        } else {
            break;
        }
    }
    for (const auto& f : open) include->Close(f.second);
    return done;
}

}  // namespace

CompileOutput run_isolated(const std::function<CompileOutput(ID3DInclude*)>& compile, ID3DInclude* include,
                           const std::string& crash_message) {
    CompileOutput out;
    auto cannot_start = [&out] {
        out.messages = std::string("error: can't start the compiler process: ") + std::strerror(errno) + "\n";
        return out;
    };
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return cannot_start();
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Channel channel(fds[1]);
        run_child(channel, compile, include != nullptr);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return cannot_start();
    }
    Channel channel(fds[0]);
    const bool answered = serve_child(channel, include, out);
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!answered) {
        out = CompileOutput();
        out.messages = crash_message;
    }
    return out;
}

}  // namespace qm_hlsl
