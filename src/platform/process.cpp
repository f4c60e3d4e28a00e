#include "platform/process.h"

#include <cstdio>
#include <cstdlib>

namespace brightmoor::platform {

void ExitProcess(int code) {
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace brightmoor::platform
