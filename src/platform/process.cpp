/*
 * Holds the replaceable handler for application exit requests under a mutex, ends the process
 * without cleanup, and starts programs detached through posix_spawn. RequestApplicationExit calls
 * the installed handler, or exits at once when there is none.
 */
#include "platform/process.h"

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

extern char** environ;

namespace brightmoor::platform {
namespace {

std::mutex exitRequestMutex;
std::function<void()> exitRequest;

}  // namespace

void ExitProcess(int code) {
    // _Exit flushes no stdio buffers, so every open output stream is flushed here first.
    std::fflush(nullptr);
    std::_Exit(code);
}

void RequestApplicationExit() {
    std::function<void()> request;
    {
        std::lock_guard lock(exitRequestMutex);
        // Copied under the lock and run outside it, so the handler may itself call
        // SetApplicationExitRequest.
        request = exitRequest;
    }
    if (request)
        request();
    else
        ExitProcess(0);
}

std::function<void()> SetApplicationExitRequest(std::function<void()> request) {
    std::lock_guard lock(exitRequestMutex);
    std::swap(exitRequest, request);
    return request;
}

bool StartDetached(const std::filesystem::path& program, const std::filesystem::path& workingFolder,
                   std::string& error) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // Its own session: the new program outlives this one and its terminal.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    if (!workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    const std::string path = program.string();
    char* const arguments[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t child = 0;
    const int result = posix_spawn(&child, path.c_str(), &actions, &attributes, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (result != 0) {
        // posix_spawn returns its error number rather than setting errno, so the text is built
        // from result.
        error = std::strerror(result);
        return false;
    }
    return true;
}

}  // namespace brightmoor::platform
