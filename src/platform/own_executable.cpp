/*
 * Locates the running executable through the /proc/self/exe link and reads its resource bundle
 * once.
 */
#include "platform/own_executable.h"

namespace brightmoor::platform {

std::filesystem::path OwnExecutablePath() {
    return std::filesystem::read_symlink("/proc/self/exe");
}

std::filesystem::path OwnExecutableFolder() {
    return OwnExecutablePath().parent_path() / "";
}

const ResourceBundle& OwnResources() {
    // If ReadFromFile throws, the static stays uninitialized, and the next call tries again.
    static const ResourceBundle bundle = ResourceBundle::ReadFromFile("/proc/self/exe");
    return bundle;
}

}  // namespace brightmoor::platform
