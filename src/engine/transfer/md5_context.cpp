#include "engine/transfer/md5_context.h"

#include <openssl/evp.h>

#include "engine/transfer/internal_check.h"

namespace brightmoor::engine {

// OpenSSL 3 deprecates the MD5_* calls; the EVP interface computes the same digest.
Md5Context::Md5Context() : context_(EVP_MD_CTX_new()) {
    BRIGHTMOOR_CHECK(context_ != nullptr);
}

Md5Context::~Md5Context() {
    EVP_MD_CTX_free(context_);
}

void Md5Context::Init() {
    BRIGHTMOOR_CHECK(EVP_DigestInit_ex(context_, EVP_md5(), nullptr) == 1);
}

void Md5Context::Update(const void* data, std::size_t size) {
    BRIGHTMOOR_CHECK(EVP_DigestUpdate(context_, data, size) == 1);
}

Md5Digest Md5Context::Final() {
    Md5Digest digest{};
    unsigned int length = 0;
    BRIGHTMOOR_CHECK(EVP_DigestFinal_ex(context_, digest.data(), &length) == 1 && length == digest.size());
    return digest;
}

}  // namespace brightmoor::engine
