#pragma once
// An Ed25519 key made in the test with OpenSSL, and lists signed with it in the form a publisher writes
// by hand from its description (not with brightmoor-publish, so writer and reader cannot share a mistake).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brightmoor::testing {

class TestKey {
  public:
    TestKey();
    ~TestKey();
    TestKey(const TestKey&) = delete;
    TestKey& operator=(const TestKey&) = delete;

    std::string PublicKeyBase64() const;
    // The signature line for `signedBytes`.
    std::string SignatureLine(std::string_view signedBytes) const;
    // `list` followed by "<!-- release N [expires T] -->\n" and the signature line over both.
    std::string Sign(std::string list, std::uint64_t release, std::optional<std::int64_t> expires = {}) const;

  private:
    void* key_;
};

}  // namespace brightmoor::testing
