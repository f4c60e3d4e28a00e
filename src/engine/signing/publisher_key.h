#pragma once
// The publisher's Ed25519 public key as the launcher's settings carry it: the 32 raw key bytes in
// base64, one line of 44 characters. OpenSSL does the cryptography.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brightmoor::engine {

inline constexpr std::size_t kEd25519KeyBytes = 32;
inline constexpr std::size_t kEd25519SignatureBytes = 64;
using Ed25519Signature = std::array<std::uint8_t, kEd25519SignatureBytes>;

class PublisherKey {
  public:
    // Nothing when `base64` is not exactly the base64 of 32 bytes that OpenSSL takes as an Ed25519 key.
    static std::optional<PublisherKey> Parse(std::string_view base64);

    // True when `signature` is this key's Ed25519 signature of `message`.
    bool Verifies(std::string_view message, const Ed25519Signature& signature) const;
    std::string Base64() const;

  private:
    explicit PublisherKey(const std::array<std::uint8_t, kEd25519KeyBytes>& bytes) : bytes_(bytes) {}
    std::array<std::uint8_t, kEd25519KeyBytes> bytes_;
};

// Standard base64 with padding ("+", "/", "=").
std::string Base64Encode(std::span<const std::uint8_t> bytes);
// Strict: only the alphabet, a length that is a multiple of 4, padding only at the end; no blanks.
std::optional<std::vector<std::uint8_t>> Base64Decode(std::string_view text);

}  // namespace brightmoor::engine
