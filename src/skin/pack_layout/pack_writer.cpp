#include <algorithm>
#include <array>
#include <limits>

#include "skin/pack_layout/pack_layout.h"
#include "skin/pack_layout/sha1.h"

namespace brightmoor::skin {
namespace {

void AppendLittleEndian32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace

void XorWithTrailer(std::span<std::uint8_t> payload, std::span<const std::uint8_t, kPackTrailerSize> key) {
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] ^= key[i % kPackTrailerSize];
}

std::vector<std::uint8_t> BuildPack(const std::vector<PackImage>& images) {
    if (images.empty())
        throw PackWriteError("a pack needs at least one image");
    std::vector<std::uint8_t> payload;
    std::vector<std::uint32_t> offsets;
    for (const auto& image : images) {
        // The launcher decodes an image only when it shows it; a cut file must be refused here, where
        // the operator can still do something about it.
        if (const std::string problem = PngFileProblem(image.png); !problem.empty())
            throw PackWriteError("image " + std::to_string(image.id) +
                                 " is not a whole PNG file: " + problem);
        if (payload.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
            throw PackWriteError("the images do not fit the 32-bit offsets of a pack");
        offsets.push_back(static_cast<std::uint32_t>(payload.size()));
        payload.insert(payload.end(), image.png.begin(), image.png.end());
    }
    // In image order, so the entry with offset 0 comes first and the backward walk ends on it.
    for (std::size_t i = 0; i < images.size(); ++i) {
        AppendLittleEndian32(payload, static_cast<std::uint32_t>(images[i].id));
        AppendLittleEndian32(payload, 0);
        AppendLittleEndian32(payload, offsets[i]);
    }
    if (payload.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw PackWriteError("the images do not fit the 32-bit offsets of a pack");

    const Sha1Digest digest = Sha1(payload);
    XorWithTrailer(payload, digest);
    payload.insert(payload.end(), digest.begin(), digest.end());
    return payload;
}

}  // namespace brightmoor::skin
