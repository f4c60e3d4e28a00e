// Writes the starting inputs of every fuzz target into OUT/<target>/, made by our own writers where we
// have one, so that the fuzzer begins from what the launcher really reads.
//
//   make_fuzz_seeds OUT

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "engine/signing/signed_list.h"
#include "fuzz_corpus.h"
#include "platform/resource_bundle.h"
#include "settings/settings_payload.h"
#include "skin/pack_layout/pack_layout.h"
#include "support/png_fixture.h"

namespace fs = std::filesystem;
using namespace brightmoor;

namespace {

void Write(const fs::path& folder, const std::string& name, const std::string& bytes) {
    fs::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + (folder / name).string());
}

std::string Text(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

std::vector<std::uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// `list` in the signed form, signed with the fuzz key (release 5, expiring in 2030).
std::string SignedWithSeedKey(std::string list) {
    list += engine::ReleaseLineText({5, 1'900'000'000});
    const auto seed = fuzz::SigningSeed();
    EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size());
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    engine::Ed25519Signature signature{};
    std::size_t size = signature.size();
    const bool signedOk =
        key && context && EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key) == 1 &&
        EVP_DigestSign(context, signature.data(), &size, reinterpret_cast<const unsigned char*>(list.data()),
                       list.size()) == 1;
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);
    if (!signedOk)
        throw std::runtime_error("cannot sign the list seed");
    return list + engine::SignatureLineText(signature);
}

void UpdateListSeeds(const fs::path& out) {
    // No program of ours writes the list (the server's operators do); this is its documented form.
    const std::string hash = "0123456789abcdeffedcba9876543210";
    Write(out, "canonical.xml",
          "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<files>\r\n"
          " <self path=\"Brightmoor Launcher\" size=\"123\" hash=\"" +
              hash +
              "\" />\r\n"
              " <critical path=\"system\\game\" size=\"5000\" hash=\"" +
              hash +
              "\" timestamp=\"40091EB851EB851F\" />\r\n"
              " <normal path=\"config\\options &amp; keys.ini\" size=\"0x10\" hash=\"" +
              hash +
              "\" once=\"once\" />\r\n"
              " <normal path=\"Data\\Map.bin\" size=\"7\" hash=\"" +
              hash + "\" />\r\n</files>");
    Write(out, "signed.xml",
          SignedWithSeedKey("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<files>\n<self path=\"launcher\" "
                            "size=\"9\" hash=\"" +
                            hash + "\" sha256=\"" + std::string(64, 'a') +
                            "\" length=\"3\" />\n<normal path=\"a.txt\" size=\"9\" hash=\"" + hash +
                            "\" timestamp=\"1\" sha256=\"" + std::string(64, 'b') +
                            "\" length=\"0\" />\n</files>\n"));
    Write(out, "unsafe-path.xml", "<files><normal path=\"..\\x\" size=\"1\" hash=\"" + hash + "\"/></files>");
}

void SettingsSeeds(const fs::path& out) {
    settings::SettingsTexts texts{
        "http://127.0.0.1/news", "http://127.0.0.1/updates/", "Brightmoor \xF0\x9F\x8E\xAE", "0", "1",
        "system\\game.exe"};
    Write(out, "full", Text(settings::ScrambleSettingsPayload(texts)));
    Write(out, "empty-texts", Text(settings::ScrambleSettingsPayload({})));
}

platform::ResourceBundle SampleBundle() {
    platform::ResourceBundle bundle;
    settings::SettingsTexts texts{"http://127.0.0.1/", "http://127.0.0.1/u/", "", "1", "1", "game.exe"};
    bundle.Set(platform::ResourceKey::RawData(settings::kSettingsResourceId),
               settings::ScrambleSettingsPayload(texts));
    bundle.Set(platform::ResourceKey::RawData("INTER"), Bytes("font bytes"));
    bundle.SetString(4, "Downloading ");
    bundle.SetString(104, "\xD8\xAA\xD8\xAD\xD9\x85\xD9\x8A\xD9\x84 ");
    bundle.Set(platform::ResourceKey::RawData(1), Bytes(testing::MinimalPng("pack")));
    return bundle;
}

void BundleSeeds(const fs::path& out) {
    Write(out, "bundle", Text(SampleBundle().Serialize()));
    Write(out, "behind-program",
          "\x7f"
          "ELF program bytes" +
              Text(SampleBundle().Serialize()));
    Write(out, "empty-bundle", Text(platform::ResourceBundle().Serialize()));
}

void PackSeeds(const fs::path& out) {
    Write(out, "one-image", Text(skin::BuildPack({{-1, Bytes(testing::MinimalPng("background"))}})));
    Write(out, "three-images",
          Text(skin::BuildPack({{-1, Bytes(testing::MinimalPng("bg"))},
                                {50, Bytes(testing::MinimalPng("check"))},
                                {50, Bytes(testing::MinimalPng("again"))}})));
}

void WriteCallbackSeeds(const fs::path& out) {
    const std::string reply = fuzz::WriteCallbackReply();
    for (const std::uint16_t chunk : {1, 7, 4096, 8191}) {
        const std::string prefix{static_cast<char>((chunk - 1) & 0xFF), static_cast<char>((chunk - 1) >> 8)};
        Write(out, "chunks-of-" + std::to_string(chunk), prefix + reply);
    }
    std::string cut = reply.substr(0, reply.size() / 2);
    Write(out, "cut-reply", std::string("\x40\x00", 2) + cut);
    Write(out, "server-text", std::string("\x40\x00", 2) + "Missing data\\b.bin");
    // Chunks of 4096 into a game folder whose "data" is a symbolic link to elsewhere.
    Write(out, "data-is-a-link", std::string("\xFF\x8F", 2) + reply);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_fuzz_seeds OUT\n";
        return 2;
    }
    try {
        const fs::path out = argv[1];
        UpdateListSeeds(out / "update_list");
        SettingsSeeds(out / "settings_payload");
        BundleSeeds(out / "resource_bundle");
        PackSeeds(out / "pack_reader");
        WriteCallbackSeeds(out / "write_callback");
    } catch (const std::exception& error) {
        std::cerr << "make_fuzz_seeds: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
