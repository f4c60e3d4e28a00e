#include "platform/queued_window_thread.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <thread>

namespace brightmoor::platform {
namespace {

struct PendingCall {
    enum class State { Waiting, Running, Done, Dropped };
    explicit PendingCall(const std::function<void()>& function) : call(function) {}
    const std::function<void()>& call;
    std::mutex mutex;
    std::condition_variable_any changed;
    State state = State::Waiting;
};

}  // namespace

bool QueuedWindowThread::OnServingThread() const {
    return servingThread_ == std::this_thread::get_id();
}

bool QueuedWindowThread::Synchronize(const std::function<void()>& call, std::stop_token stop) {
    if (stop.stop_requested())
        return false;
    bool onServingThread = false;
    {
        std::lock_guard lock(mutex_);
        onServingThread = OnServingThread();
    }
    // From the serving thread itself the call runs at once rather than wait on itself.
    if (onServingThread) {
        call();
        return true;
    }
    auto pending = std::make_shared<PendingCall>(call);
    Queue([pending] {
        {
            std::lock_guard lock(pending->mutex);
            if (pending->state != PendingCall::State::Waiting)
                return;
            pending->state = PendingCall::State::Running;
        }
        pending->call();
        {
            std::lock_guard lock(pending->mutex);
            pending->state = PendingCall::State::Done;
        }
        pending->changed.notify_all();
    });
    std::unique_lock lock(pending->mutex);
    pending->changed.wait(lock, stop, [&] { return pending->state == PendingCall::State::Done; });
    if (pending->state == PendingCall::State::Waiting)
        pending->state = PendingCall::State::Dropped;
    pending->changed.wait(lock, [&] { return pending->state != PendingCall::State::Running; });
    return pending->state == PendingCall::State::Done;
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
            changed_.wait_for(lock, std::chrono::milliseconds(pollMilliseconds), [&] { return !calls_.empty(); });
            if (calls_.empty())
                continue;
            call = std::move(calls_.front());
            calls_.pop_front();
        }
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
