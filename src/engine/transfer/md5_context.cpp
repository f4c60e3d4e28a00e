/*
 * Binds the typed digest context to OpenSSL's MD5 algorithm.
 */
#include "engine/transfer/md5_context.h"

#include <openssl/evp.h>

namespace brightmoor::engine {

Md5Context::Md5Context() : TypedDigestContext(EVP_md5()) {}

}  // namespace brightmoor::engine
