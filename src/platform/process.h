#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace brightmoor::platform {

// Ends the process at once with `code`: no destructors, no exit handlers. Standard streams are flushed
// first so that a message written just before is not lost.
[[noreturn]] void ExitProcess(int code);

// Asks the application to end in its own time (the window's event loop ends, the process exits
// normally). The window installs how; without one the process exits with code 0 at once.
void RequestApplicationExit();
// Returns the request handler that was in place.
std::function<void()> SetApplicationExitRequest(std::function<void()> request);

// Starts `program` with no arguments, detached from this process (a session of its own, nothing
// inherited but the environment), in `workingFolder`. The program is the file itself: no shell reads
// its path. False with the system's error text in `error`.
bool StartDetached(const std::filesystem::path& program, const std::filesystem::path& workingFolder,
                   std::string& error);

}  // namespace brightmoor::platform
