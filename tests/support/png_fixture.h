#pragma once
// The smallest file that is a whole PNG file to the pack layout: the signature, a 1 x 1 IHDR, a private
// chunk holding `marker` (so that images differ), and IEND, each chunk with its CRC. Its pixels are
// never decoded here; tests that decode images draw real ones with Qt.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/crc32.h"

namespace brightmoor::testing {

inline void AppendPngChunk(std::string& png, std::string_view type, std::string_view data) {
    const auto length = static_cast<std::uint32_t>(data.size());
    for (const int shift : {24, 16, 8, 0})
        png.push_back(static_cast<char>(length >> shift));
    const std::string typed = std::string(type) + std::string(data);
    png += typed;
    const std::uint32_t crc =
        platform::Crc32({reinterpret_cast<const std::uint8_t*>(typed.data()), typed.size()});
    for (const int shift : {24, 16, 8, 0})
        png.push_back(static_cast<char>(crc >> shift));
}

inline std::string MinimalPng(std::string_view marker) {
    std::string png("\x89PNG\r\n\x1A\n", 8);
    // 1 x 1, 8-bit truecolour with alpha, deflate, no filter choice, no interlace.
    AppendPngChunk(png, "IHDR", std::string("\0\0\0\1\0\0\0\1\x08\x06\0\0\0", 13));
    AppendPngChunk(png, "brMk", marker);
    AppendPngChunk(png, "IEND", "");
    return png;
}

}  // namespace brightmoor::testing
