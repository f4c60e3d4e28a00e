#pragma once
// OpenSSL's objects owned by unique_ptr, each freed by its own OpenSSL call, for the engine's key checks
// and the publisher's key making and signing alike.

#include <openssl/bio.h>
#include <openssl/evp.h>

#include <memory>

namespace brightmoor::engine {

template <auto Free>
struct OpenSslFree {
    template <typename Object>
    void operator()(Object* object) const {
        Free(object);
    }
};

using BioHandle = std::unique_ptr<BIO, OpenSslFree<BIO_free>>;
using PkeyHandle = std::unique_ptr<EVP_PKEY, OpenSslFree<EVP_PKEY_free>>;
using PkeyContextHandle = std::unique_ptr<EVP_PKEY_CTX, OpenSslFree<EVP_PKEY_CTX_free>>;
using MdContextHandle = std::unique_ptr<EVP_MD_CTX, OpenSslFree<EVP_MD_CTX_free>>;

}  // namespace brightmoor::engine
