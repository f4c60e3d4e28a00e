#pragma once
// The publisher's Ed25519 private key: made once with `brightmoor-publish keygen`, kept off the update
// server, and used by `build --sign-key` to sign each release. OpenSSL does the cryptography; the key
// file is PKCS#8 PEM, readable by the openssl command and by any other publisher.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "engine/signing/publisher_key.h"

struct evp_pkey_st;

namespace brightmoor::publisher {

class SigningKey {
  public:
    // Makes a new key and writes it to `path` with mode 0600. An existing file is never replaced: the key
    // it holds may be the one every player's launcher trusts.
    static SigningKey Generate(const std::filesystem::path& path);
    // Reads a key file; raises PublishError when it holds no Ed25519 private key.
    static SigningKey Load(const std::filesystem::path& path);

    ~SigningKey();
    SigningKey(SigningKey&& other) noexcept;
    SigningKey& operator=(SigningKey&&) = delete;
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;

    // The public key as the launcher's settings take it: 32 bytes in base64, one line.
    std::string PublicKeyBase64() const;
    engine::Ed25519Signature Sign(std::string_view message) const;

  private:
    explicit SigningKey(evp_pkey_st* key) : key_(key) {}
    evp_pkey_st* key_;
};

}  // namespace brightmoor::publisher
