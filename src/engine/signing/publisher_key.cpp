/*
 * Turns the publisher's base64 key text into 32 raw Ed25519 bytes and checks signatures with them
 * through OpenSSL. Parse accepts text only when the strict decoding succeeds and OpenSSL builds a
 * key from the result. Verifies rebuilds the OpenSSL key from the stored bytes on each call, so a
 * PublisherKey holds no OpenSSL object. The signed list code also uses the base64 helpers for its
 * signature line.
 */
#include "engine/signing/publisher_key.h"

#include <openssl/evp.h>

#include <memory>

#include "engine/signing/openssl_handles.h"

namespace brightmoor::engine {
namespace {

PkeyHandle RawPublicKey(const std::array<std::uint8_t, kEd25519KeyBytes>& bytes) {
    return PkeyHandle(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes.data(), bytes.size()));
}

bool IsBase64Character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

std::optional<PublisherKey> PublisherKey::Parse(std::string_view base64) {
    const auto bytes = Base64Decode(base64);
    if (!bytes || bytes->size() != kEd25519KeyBytes)
        return std::nullopt;
    std::array<std::uint8_t, kEd25519KeyBytes> raw{};
    std::copy(bytes->begin(), bytes->end(), raw.begin());
    // Bytes that OpenSSL will not take as an Ed25519 key are refused here, at parse time.
    if (!RawPublicKey(raw))
        return std::nullopt;
    return PublisherKey(raw);
}

bool PublisherKey::Verifies(std::string_view message, const Ed25519Signature& signature) const {
    const PkeyHandle key = RawPublicKey(bytes_);
    const MdContextHandle context(EVP_MD_CTX_new());
    if (!key || !context)
        return false;
    // Ed25519 hashes the message itself, so no digest is named and the message goes over in one call.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

std::string PublisherKey::Base64() const {
    return Base64Encode(bytes_);
}

std::string Base64Encode(std::span<const std::uint8_t> bytes) {
    // Four characters per started group of three bytes, plus one for the terminating zero that
    // EVP_EncodeBlock writes. For example, 32 bytes need 45, and the resize below trims them to
    // the 44 returned.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                        static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(written));
    return text;
}

std::optional<std::vector<std::uint8_t>> Base64Decode(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::size_t padding = 0;
    // Only the last two characters can count as padding, so a third '=' stays in the body and
    // fails the alphabet check.
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        if (!IsBase64Character(text[i]))
            return std::nullopt;
    }
    // EVP_DecodeBlock yields three bytes per four characters, with padding counted as zeros. For
    // example, 44 characters ending in one '=' give 33 bytes, and the resize below leaves 32.
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3);
    // EVP_DecodeBlock would pass over blanks and count padding as zero bytes; both are settled above.
    const int decoded = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                        static_cast<int>(text.size()));
    if (decoded < 0 || static_cast<std::size_t>(decoded) != bytes.size())
        return std::nullopt;
    bytes.resize(bytes.size() - padding);
    return bytes;
}

}  // namespace brightmoor::engine
