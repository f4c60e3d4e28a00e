/*
 * Serves handed-over calls on whichever thread calls Run. Queue appends to a deque under the mutex
 * and wakes the server; Synchronize posts through RunOnWindowThread with Queue as its posting
 * function; Run pops and runs calls one at a time. The serving thread's id is shared state, set
 * when Run begins.
 */
#include "platform/queued_window_thread.h"

#include <chrono>
#include <thread>

#include "platform/pending_call.h"

namespace brightmoor::platform {

bool QueuedWindowThread::OnServingThread() const {
    return servingThread_ == std::this_thread::get_id();
}

bool QueuedWindowThread::Synchronize(const std::function<void()>& call, std::stop_token stop) {
    if (stop.stop_requested())
        return false;
    bool onServingThread = false;
    {
        std::lock_guard lock(mutex_);
        // Read under the lock because Run writes it from another thread; before Run starts it
        // matches no thread, so every caller queues and waits.
        onServingThread = OnServingThread();
    }
    // From the serving thread itself the call runs at once rather than wait on itself.
    if (onServingThread) {
        call();
        return true;
    }
    return RunOnWindowThread(call, stop, [this](std::function<void()> posted) { Queue(std::move(posted)); });
}

void QueuedWindowThread::Queue(std::function<void()> call) {
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    changed_.notify_one();
}

void QueuedWindowThread::Run(const std::function<bool()>& done, int pollMilliseconds) {
    {
        std::lock_guard lock(mutex_);
        servingThread_ = std::this_thread::get_id();
    }
    while (!done()) {
        std::function<void()> call;
        {
            std::unique_lock lock(mutex_);
            // Wakes after pollMilliseconds even with nothing queued, so that done() is asked
            // again.
            changed_.wait_for(lock, std::chrono::milliseconds(pollMilliseconds),
                              [&] { return !calls_.empty(); });
            if (calls_.empty())
                continue;
            call = std::move(calls_.front());
            calls_.pop_front();
        }
        // Runs outside the lock so the call may itself Queue, or Synchronize, which runs inline on
        // this thread.
        call();
    }
    // Calls handed over after the end are served too: a queued bar update must not be lost.
    for (;;) {
        std::function<void()> call;
        {
            std::lock_guard lock(mutex_);
            if (calls_.empty())
                break;
            call = std::move(calls_.front());
            calls_.pop_front();
        }
        call();
    }
}

}  // namespace brightmoor::platform
