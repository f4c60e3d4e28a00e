// Writes the starting inputs of every fuzz target into OUT/<target>/, made by our own writers where we
// have one, so that the fuzzer begins from what the launcher really reads.
//
//   make_fuzz_seeds OUT

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "engine/signing/signed_list.h"
#include "engine/transfer/bz2_block_scanner.h"
#include "engine/transfer/bz2_compress.h"
#include "engine/transfer/bz2_streams.h"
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

// Two bytes that seed the chunk sizes (see the target): 0 is the whole reply at once, 1 is one byte at a
// time, 49 up to 4096 bytes.
std::string WithChunks(std::uint16_t seed, const std::string& reply) {
    return std::string{static_cast<char>(seed & 0xFF), static_cast<char>(seed >> 8)} + reply;
}

// `content` compressed by the bzip2 program, not by our own writer.
std::string BzipProgram(const std::string& content, int level) {
    const fs::path folder = fs::temp_directory_path() / ("make_fuzz_seeds." + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path input = folder / "content";
    std::ofstream(input, std::ios::binary) << content;
    const std::string command =
        "bzip2 -" + std::to_string(level) + " -c '" + input.string() + "' > '" + input.string() + ".bz2'";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("bzip2 failed");
    std::ifstream compressed(input.string() + ".bz2", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(compressed)), std::istreambuf_iterator<char>());
    fs::remove_all(folder);
    return bytes;
}

void Bz2DecoderSeeds(const fs::path& out) {
    using testing::CompressAtLevel;
    for (int level = 1; level <= 9; ++level) {
        Write(out, "level-" + std::to_string(level),
              WithChunks(static_cast<std::uint16_t>(level * 4 + 1),
                         CompressAtLevel(testing::GameLikeBytes(2000 + 500 * level, level), level)));
    }

    // Blocks of bzip2 the program at every block size, full ones and a short last one, with runs around
    // the run-length limits (4 and 4 + 255 equal bytes) for our own block decoder.
    std::string runs;
    for (unsigned i = 0; runs.size() < 220'000; ++i)
        runs += std::string(1 + (i * 37) % 300, static_cast<char>(i % 3)) + static_cast<char>(i * 131);
    for (int level = 1; level <= 9; ++level) {
        const std::string content =
            testing::GameLikeBytes(90'000, 60 + level) + runs.substr(0, 20'000 * level);
        Write(out, "bzip2-level-" + std::to_string(level),
              WithChunks(static_cast<std::uint16_t>(level * 8), BzipProgram(content, level)));
    }

    // Magics that are not boundaries. bzip2 writes each block's map of the byte values it uses 121 bits
    // after the block's magic; content drawn from chosen values makes that map spell a magic. The blocks
    // are full level 1 blocks of repetitive content, so a few kilobytes hold several.
    std::string spelling;
    for (unsigned block = 0; block < 4; ++block) {
        spelling += testing::BytesSpellingMagicInBlockMap(
            block % 2 ? engine::kEndOfStreamMagic : engine::kBlockMagic, 99'981, block);
    }
    const std::string falseMagics = CompressAtLevel(spelling, 1);
    Write(out, "false-magics", WithChunks(0, falseMagics));
    Write(out, "false-magics-in-bytes", WithChunks(1, falseMagics));

    // A false end marker followed by the running CRC: the second block's map spells the end magic, and
    // the 32 bits after it (the number of tables, the number of selectors, the first selectors) are read
    // as the stream's combined CRC. The block's last bytes are then adjusted until that CRC is right:
    // the combined CRC is the first block's CRC rotated left by one, XOR the second block's CRC; the
    // second block's CRC must thus be those 32 bits XOR the rotated first CRC. The last 96 bytes of the
    // block alternate a fixed value with one of two others; a CRC is linear in its input bits, so
    // which of the two each takes is solved for as 32 equations over GF(2) (the effect of each choice
    // on the CRC is one 32-bit column). The fields after the map do not depend on those bytes, or
    // settle after a few rounds of compressing and solving again. See
    // StreamWithFalseEndMarkerAndRunningCrc in tests/engine/transfer/bz2_streams.cpp.
    const testing::CraftedStream crafted = testing::StreamWithFalseEndMarkerAndRunningCrc(3);
    if (crafted.compressed.empty())
        throw std::runtime_error("no false end marker with the running CRC");
    Write(out, "false-end-marker-and-running-crc",
          WithChunks(49, crafted.compressed + engine::Bz2Compress("next", 4, 9, 0, 0)));

    // A batch reply: streams of several sizes and levels back to back, then the server's text.
    std::string reply;
    for (int i = 0; i < 4; ++i)
        reply += CompressAtLevel(testing::GameLikeBytes(static_cast<std::size_t>(i) * 3000, 40 + i),
                                 1 + 4 * (i % 3));
    Write(out, "batch-reply", WithChunks(4 * 9 + 1, reply + "Missing data\\b.txt.bz2"));

    // Damage where the decoders once differed: the end magic, the last block's data, a cut reply.
    const std::uint64_t end = testing::MagicPositions(falseMagics, engine::kEndOfStreamMagic).back();
    Write(out, "damaged-end-marker", WithChunks(0, testing::FlipBit(falseMagics, end + 20)));
    Write(out, "damaged-last-block", WithChunks(0, testing::FlipBit(falseMagics, end - 9)));
    Write(out, "cut-reply", WithChunks(0, falseMagics.substr(0, falseMagics.size() * 2 / 3)));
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
        Bz2DecoderSeeds(out / "bz2_decoders");
    } catch (const std::exception& error) {
        std::cerr << "make_fuzz_seeds: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
