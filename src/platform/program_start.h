#pragma once

#include <filesystem>
#include <string>

namespace brightmoor::platform {

// Starts the program file itself with no arguments, detached, in the caller's working folder. Files
// arrive from the update server without execute bits, so the file is made executable for its owner
// first; nothing else of its mode changes. False with the reason in `error`.
bool StartProgramFile(const std::filesystem::path& program, std::string& error);

}  // namespace brightmoor::platform
