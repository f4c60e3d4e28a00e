/*
 * Checks that a byte span is one whole PNG file by walking its chunks after the signature. Each
 * chunk is a 4-byte big-endian length, a 4-byte type, the data and a CRC. The first chunk must be
 * a 13-byte IHDR and every CRC must match. The walk succeeds only on an IEND chunk that ends the
 * span.
 */
#include <array>

#include "platform/crc32.h"
#include "skin/pack_layout/pack_layout.h"

namespace brightmoor::skin {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFF;  // the PNG format's own limit

std::uint32_t BigEndian32(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 |
           std::uint32_t{bytes[3]};
}

bool IsChunkType(const std::uint8_t* type) {
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>(type[i]);
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    }
    return true;
}

}  // namespace

std::string PngFileProblem(std::span<const std::uint8_t> png) {
    if (png.size() < kSignature.size() || !std::equal(kSignature.begin(), kSignature.end(), png.begin()))
        return "it does not start with the PNG signature";
    std::size_t at = kSignature.size();
    bool first = true;
    for (;;) {
        // `at` never passes the end, since it advances only over chunks already checked to fit. A
        // bare 8-byte signature leaves 0 bytes and stops here.
        if (png.size() - at < 12)
            return "it ends after " + std::to_string(png.size()) +
                   " bytes, before its IEND chunk (cut short?)";
        const std::uint32_t length = BigEndian32(&png[at]);
        const std::uint8_t* type = &png[at + 4];
        const std::string typeText(reinterpret_cast<const char*>(type), 4);
        if (!IsChunkType(type))
            return "the chunk at byte " + std::to_string(at) + " has no valid type";
        // Comparing against the remaining room avoids a sum that could overflow.
        if (length > kMaxChunkLength || png.size() - at - 12 < length)
            return "its " + typeText + " chunk at byte " + std::to_string(at) +
                   " runs past the end of the file";
        if (first && (typeText != "IHDR" || length != 13))
            return "it does not begin with an IHDR chunk";
        first = false;
        // The CRC covers type and data but not the length field.
        const auto crcBytes = png.subspan(at + 4, 4 + std::size_t{length});
        if (platform::Crc32(crcBytes) != BigEndian32(&png[at + 8 + length]))
            return "its " + typeText + " chunk at byte " + std::to_string(at) + " fails its CRC (damaged)";
        at += 12 + std::size_t{length};
        // IEND has no data, so it takes 12 bytes and a whole file ends exactly at the new
        // position.
        if (typeText == "IEND") {
            if (at != png.size())
                return std::to_string(png.size() - at) + " bytes follow its IEND chunk";
            return {};
        }
    }
}

}  // namespace brightmoor::skin
