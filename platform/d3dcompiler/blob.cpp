/*
 * Keeps a private copy of a byte range behind the reference-counted ID3DBlob interface. make_blob
 * hands it out with one reference, owned by the caller; the Release that takes the count to zero
 * deletes it.
 */
#include <atomic>
#include <cstring>
#include <vector>

#include "d3dcompiler_local.h"

namespace {

class Blob final : public ID3DBlob {
public:
    Blob(const void* data, size_t size) : bytes_(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size) {}
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    LPVOID GetBufferPointer() override { return bytes_.empty() ? nullptr : bytes_.data(); }
    SIZE_T GetBufferSize() override { return bytes_.size(); }

private:
    ~Blob() = default;
    std::atomic<ULONG> refs_{1};
    std::vector<uint8_t> bytes_;
};

}  // namespace

namespace qm_hlsl {

ID3DBlob* make_blob(const void* data, size_t size) { return new Blob(data, size); }

}  // namespace qm_hlsl
