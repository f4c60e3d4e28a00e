// The image pack as stored: any bytes must open or be refused with a kind of damage, and every entry
// of a pack that opens must give image bytes inside its payload.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "skin/pack_layout/pack_layout.h"

namespace skin = brightmoor::skin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto result = skin::OpenPack({data, size});
    if (result.damage != skin::PackDamage::None)
        return 0;
    for (const auto& entry : result.pack.entries) {
        const auto bytes = skin::ImageBytes(result.pack, entry);
        if (bytes.data() < result.pack.payload.data() ||
            bytes.data() + bytes.size() > result.pack.payload.data() + result.pack.tableStart)
            std::abort();
        (void)skin::PngFileProblem(bytes);
        if (!skin::FindEntry(result.pack, entry.id))
            std::abort();
    }
    return 0;
}
