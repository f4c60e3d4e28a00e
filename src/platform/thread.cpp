/*
 * Runs Execute() on a std::thread that is started at most once, and stores the object's stop token
 * in a thread-local for CurrentStopToken.
 */
#include "platform/thread.h"

namespace brightmoor::platform {
namespace {

thread_local std::stop_token currentStopToken;

}  // namespace

std::stop_token Thread::CurrentStopToken() {
    return currentStopToken;
}

Thread::~Thread() {
    WaitFor();
}

void Thread::Start() {
    if (thread_.joinable() || finished_.load())
        return;
    thread_ = std::thread([this] {
        currentStopToken = stop_.get_token();
        Execute();
        finished_.store(true);
    });
}

void Thread::WaitFor() {
    // Joining from Execute() itself would throw, so a call made there returns at once.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

}  // namespace brightmoor::platform
