#pragma once
// The running executable: where it lies and the resources bundled into it.

#include <filesystem>

#include "platform/resource_bundle.h"

namespace brightmoor::platform {

std::filesystem::path OwnExecutablePath();
// The folder that holds the running executable, with a trailing separator.
std::filesystem::path OwnExecutableFolder();
// The bundle of the running executable, read on first use. Throws ResourceError when it is damaged.
const ResourceBundle& OwnResources();

}  // namespace brightmoor::platform
