/*
 * Wraps one OpenSSL EVP digest context bound to a fixed algorithm: Init starts a digest, Update
 * adds bytes, and FinalInto ends it. Any library failure stops the program through the check.
 */
#include "engine/transfer/evp_digest_context.h"

#include <openssl/evp.h>

#include "engine/transfer/internal_check.h"

namespace brightmoor::engine {

// OpenSSL 3 deprecates the MD5_* and SHA256_* calls; the EVP interface computes the same digests.
EvpDigestContext::EvpDigestContext(const evp_md_st* algorithm)
    : algorithm_(algorithm), context_(EVP_MD_CTX_new()) {
    BRIGHTMOOR_CHECK(algorithm_ != nullptr && context_ != nullptr);
}

EvpDigestContext::~EvpDigestContext() {
    EVP_MD_CTX_free(context_);
}

void EvpDigestContext::Init() {
    BRIGHTMOOR_CHECK(EVP_DigestInit_ex(context_, algorithm_, nullptr) == 1);
}

void EvpDigestContext::Update(const void* data, std::size_t size) {
    BRIGHTMOOR_CHECK(EVP_DigestUpdate(context_, data, size) == 1);
}

void EvpDigestContext::FinalInto(std::uint8_t* digest, std::size_t size) {
    unsigned int length = 0;
    // The check also stops the program when the length OpenSSL wrote differs from `size`.
    BRIGHTMOOR_CHECK(EVP_DigestFinal_ex(context_, digest, &length) == 1 && length == size);
}

}  // namespace brightmoor::engine
