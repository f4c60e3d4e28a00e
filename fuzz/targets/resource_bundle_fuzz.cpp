// The resource bundle behind an executable: any bytes must read or be refused as damaged; a bundle that
// reads must write back to bytes that read the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/resource_bundle.h"

namespace platform = brightmoor::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::ResourceBundle bundle;
    try {
        bundle = platform::ResourceBundle::Parse({reinterpret_cast<const char*>(data), size});
    } catch (const platform::ResourceError&) {
        return 0;
    }
    const auto bytes = bundle.Serialize();
    const auto again =
        platform::ResourceBundle::Parse({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    if (again.Resources().size() != bundle.Resources().size())
        std::abort();
    for (const auto& resource : bundle.Resources()) {
        const auto* found = again.Find(resource.key);
        if (!found || *found != resource.data)
            std::abort();
    }
    return 0;
}
