// The update list as the server sends it: any bytes must parse or be refused, never crash. A launcher with
// a publisher key first reads the signed form's last lines from the raw bytes; that reading runs on every
// input too, with the key of the signed seed, so that mutations of a signed list get past the signature
// only where they leave the signed bytes alone.

#include <openssl/evp.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/signing/signed_list.h"
#include "engine/update_list/update_list.h"
#include "fuzz_corpus.h"
#include "platform/message_box.h"

namespace {

const brightmoor::engine::PublisherKey& SeedKey() {
    static const brightmoor::engine::PublisherKey key = [] {
        const auto seed = brightmoor::fuzz::SigningSeed();
        EVP_PKEY* pair = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size());
        std::array<std::uint8_t, 32> raw{};
        std::size_t size = raw.size();
        EVP_PKEY_get_raw_public_key(pair, raw.data(), &size);
        EVP_PKEY_free(pair);
        return *brightmoor::engine::PublisherKey::Parse(brightmoor::engine::Base64Encode(raw));
    }();
    return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto silenced = brightmoor::platform::SetMessagePresenter([](auto&&...) {});
    (void)silenced;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    brightmoor::engine::CheckSignedList(bytes, SeedKey(), 1'800'000'000, {3, {}});
    brightmoor::engine::FindReleaseLine(bytes);
    brightmoor::engine::FileSet set;
    brightmoor::engine::File self;
    try {
        brightmoor::engine::ParseUpdateList(bytes, set, self, brightmoor::platform::ShowMessageBox);
    } catch (const brightmoor::engine::UpdateListError&) {
    }
    return 0;
}
