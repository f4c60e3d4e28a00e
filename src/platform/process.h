#pragma once

namespace brightmoor::platform {

// Ends the process at once with `code`: no destructors, no exit handlers. Standard streams are flushed
// first so that a message written just before is not lost.
[[noreturn]] void ExitProcess(int code);

}  // namespace brightmoor::platform
