/*
 * Hands one call to the window thread and waits for it, through a shared PendingCall whose state
 * the window thread, the functor's destructor and the waiting caller each try to move out of
 * Waiting under its mutex. The first to do so decides the outcome: Running and then Done when the
 * window thread runs it, or Dropped when the functor is discarded or the caller stops first.
 */
#include "platform/pending_call.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace brightmoor::platform {
namespace {

struct PendingCall {
    enum class State { Waiting, Running, Done, Dropped };

    explicit PendingCall(const std::function<void()>& function) : call(function) {}

    // A reference to the caller's function, valid only while RunOnWindowThread is waiting; this is
    // why a running call is always waited for.
    const std::function<void()>& call;
    std::mutex mutex;
    std::condition_variable_any changed;
    State state = State::Waiting;

    // On the window thread.
    void RunIfWaiting() {
        {
            std::lock_guard lock(mutex);
            if (state != State::Waiting)
                return;
            state = State::Running;
        }
        call();
        {
            std::lock_guard lock(mutex);
            state = State::Done;
        }
        changed.notify_all();
    }

    void DropIfWaiting() {
        {
            std::lock_guard lock(mutex);
            if (state != State::Waiting)
                return;
            state = State::Dropped;
        }
        changed.notify_all();
    }
};

// Held by the posted functor: when the window thread discards it without running it, the last copy's
// destructor releases the waiting caller.
struct DropWhenDiscarded {
    explicit DropWhenDiscarded(std::shared_ptr<PendingCall> call) : pending(std::move(call)) {}
    DropWhenDiscarded(const DropWhenDiscarded&) = delete;
    DropWhenDiscarded& operator=(const DropWhenDiscarded&) = delete;
    ~DropWhenDiscarded() { pending->DropIfWaiting(); }
    std::shared_ptr<PendingCall> pending;
};

}  // namespace

bool RunOnWindowThread(const std::function<void()>& call, std::stop_token stop,
                       const std::function<void(std::function<void()>)>& post) {
    auto pending = std::make_shared<PendingCall>(call);
    auto guard = std::make_shared<DropWhenDiscarded>(pending);
    post([guard] { guard->pending->RunIfWaiting(); });
    // Dropping this reference leaves the posted functor's copies as the only owners, so the
    // guard's destructor, and with it DropIfWaiting, runs once the window thread runs or discards
    // the functor.
    guard.reset();

    std::unique_lock lock(pending->mutex);
    pending->changed.wait(lock, stop, [&] {
        return pending->state == PendingCall::State::Done || pending->state == PendingCall::State::Dropped;
    });
    // Stopped while still Waiting: claiming Dropped here makes a later RunIfWaiting skip the call.
    if (pending->state == PendingCall::State::Waiting)
        pending->state = PendingCall::State::Dropped;
    // A call already Running reads the caller's data, so it is waited for whatever the stop
    // request says.
    pending->changed.wait(lock, [&] { return pending->state != PendingCall::State::Running; });
    return pending->state == PendingCall::State::Done;
}

}  // namespace brightmoor::platform
