// The update list as the server sends it: any bytes must parse or be refused, never crash.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/update_list/update_list.h"
#include "platform/message_box.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto silenced = brightmoor::platform::SetMessagePresenter([](auto&&...) {});
    (void)silenced;
    brightmoor::engine::FileSet set;
    brightmoor::engine::File self;
    try {
        brightmoor::engine::ParseUpdateList({reinterpret_cast<const char*>(data), size}, set, self);
    } catch (const brightmoor::engine::UpdateListError&) {
    }
    return 0;
}
