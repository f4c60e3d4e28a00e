#include "platform/thread.h"

namespace brightmoor::platform {

Thread::~Thread() {
    WaitFor();
}

void Thread::Start() {
    if (thread_.joinable() || finished_.load())
        return;
    thread_ = std::thread([this] {
        Execute();
        finished_.store(true);
    });
}

void Thread::WaitFor() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

}  // namespace brightmoor::platform
