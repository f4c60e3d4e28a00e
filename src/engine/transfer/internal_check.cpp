#include "engine/transfer/internal_check.h"

#include <cstdlib>
#include <string>

#include "platform/message_box.h"

namespace brightmoor::engine {

void FailInternalCheck(const char* expression, const char* source, int line) {
    platform::ShowMessageBox(std::string("Assertion failed: ") + expression + " (" + source + ", line " +
                                 std::to_string(line) + ")",
                             "Error", platform::MessageIcon::Error);
    std::abort();
}

}  // namespace brightmoor::engine
