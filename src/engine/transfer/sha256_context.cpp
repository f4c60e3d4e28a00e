#include "engine/transfer/sha256_context.h"

#include <openssl/evp.h>

#include "engine/transfer/internal_check.h"

namespace brightmoor::engine {

Sha256Context::Sha256Context() : context_(EVP_MD_CTX_new()) {
    BRIGHTMOOR_CHECK(context_ != nullptr);
}

Sha256Context::~Sha256Context() {
    EVP_MD_CTX_free(context_);
}

void Sha256Context::Init() {
    BRIGHTMOOR_CHECK(EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) == 1);
}

void Sha256Context::Update(const void* data, std::size_t size) {
    BRIGHTMOOR_CHECK(EVP_DigestUpdate(context_, data, size) == 1);
}

Sha256Digest Sha256Context::Final() {
    Sha256Digest digest{};
    unsigned int length = 0;
    BRIGHTMOOR_CHECK(EVP_DigestFinal_ex(context_, digest.data(), &length) == 1 && length == digest.size());
    return digest;
}

Sha256Digest Sha256Of(std::string_view bytes) {
    Sha256Context context;
    context.Init();
    context.Update(bytes.data(), bytes.size());
    return context.Final();
}

}  // namespace brightmoor::engine
