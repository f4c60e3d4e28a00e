/*
 * Makes a downloaded program file executable for its owner, then starts it detached.
 */
#include "platform/program_start.h"

#include <system_error>

#include "platform/process.h"

namespace brightmoor::platform {

bool StartProgramFile(const std::filesystem::path& program, std::string& error) {
    std::error_code code;
    std::filesystem::permissions(program, std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add, code);
    if (code) {
        error = code.message();
        return false;
    }
    // An empty working folder leaves the program in the caller's own folder.
    return StartDetached(program, {}, error);
}

}  // namespace brightmoor::platform
