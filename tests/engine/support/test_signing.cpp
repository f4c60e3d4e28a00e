#include "support/test_signing.h"

#include <openssl/evp.h>

#include <stdexcept>
#include <vector>

namespace brightmoor::testing {
namespace {

std::string Base64(const unsigned char* bytes, std::size_t size) {
    std::string text(4 * ((size + 2) / 3) + 1, '\0');
    text.resize(static_cast<std::size_t>(
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes, static_cast<int>(size))));
    return text;
}

}  // namespace

TestKey::TestKey() {
    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    if (!context || EVP_PKEY_keygen_init(context) != 1 || EVP_PKEY_keygen(context, &key) != 1)
        throw std::runtime_error("no Ed25519 key");
    EVP_PKEY_CTX_free(context);
    key_ = key;
}

TestKey::~TestKey() {
    EVP_PKEY_free(static_cast<EVP_PKEY*>(key_));
}

std::string TestKey::PublicKeyBase64() const {
    unsigned char raw[32];
    std::size_t size = sizeof raw;
    EVP_PKEY_get_raw_public_key(static_cast<EVP_PKEY*>(key_), raw, &size);
    return Base64(raw, size);
}

std::string TestKey::SignatureLine(std::string_view signedBytes) const {
    unsigned char signature[64];
    std::size_t size = sizeof signature;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(key_));
    EVP_DigestSign(context, signature, &size, reinterpret_cast<const unsigned char*>(signedBytes.data()),
                   signedBytes.size());
    EVP_MD_CTX_free(context);
    return "<!-- signature ed25519 " + Base64(signature, size) + " -->\n";
}

std::string TestKey::Sign(std::string list, std::uint64_t release,
                          std::optional<std::int64_t> expires) const {
    list += "<!-- release " + std::to_string(release);
    if (expires)
        list += " expires " + std::to_string(*expires);
    list += " -->\n";
    return list + SignatureLine(list);
}

}  // namespace brightmoor::testing
