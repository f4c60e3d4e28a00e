/*
 * Binds the typed digest context to OpenSSL's SHA-256 and hashes bytes already in memory in a
 * single Init, Update, Final pass.
 */
#include "engine/transfer/sha256_context.h"

#include <openssl/evp.h>

namespace brightmoor::engine {

Sha256Context::Sha256Context() : TypedDigestContext(EVP_sha256()) {}

Sha256Digest Sha256Of(std::string_view bytes) {
    Sha256Context context;
    context.Init();
    context.Update(bytes.data(), bytes.size());
    return context.Final();
}

}  // namespace brightmoor::engine
