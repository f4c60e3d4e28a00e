#pragma once
// A digest of bytes handed over piece by piece, through OpenSSL's EVP interface: one class for every
// algorithm the lists name, so MD5 and SHA-256 cannot drift apart.

#include <cstddef>
#include <cstdint>

struct evp_md_ctx_st;
struct evp_md_st;

namespace brightmoor::engine {

class EvpDigestContext {
  public:
    explicit EvpDigestContext(const evp_md_st* algorithm);
    ~EvpDigestContext();
    EvpDigestContext(const EvpDigestContext&) = delete;
    EvpDigestContext& operator=(const EvpDigestContext&) = delete;

    void Init();
    void Update(const void* data, std::size_t size);

  protected:
    // Ends the digest into `digest`, which must be exactly the algorithm's size.
    void FinalInto(std::uint8_t* digest, std::size_t size);

  private:
    const evp_md_st* algorithm_;
    evp_md_ctx_st* context_;
};

// The same with the digest as its own type (Md5Digest, Sha256Digest).
template <typename Digest>
class TypedDigestContext : public EvpDigestContext {
  public:
    using EvpDigestContext::EvpDigestContext;

    Digest Final() {
        Digest digest{};
        FinalInto(digest.data(), digest.size());
        return digest;
    }
};

}  // namespace brightmoor::engine
