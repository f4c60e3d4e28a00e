#include "platform_qt/qt_window_thread.h"

#include <QThread>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace brightmoor::platform {
namespace {

// One call handed to the window thread and the caller's wait for it. Qt's blocking queued connection
// cannot be given up, so the hand-over is our own: the caller may stop waiting (and drop the call) as
// long as the window thread has not begun to run it.
struct PendingCall {
    enum class State { Waiting, Running, Done, Dropped };

    explicit PendingCall(const std::function<void()>& function) : call(function) {}

    const std::function<void()>& call;
    std::mutex mutex;
    std::condition_variable_any changed;
    State state = State::Waiting;

    void MarkDroppedIfWaiting() {
        {
            std::lock_guard lock(mutex);
            if (state != State::Waiting)
                return;
            state = State::Dropped;
        }
        changed.notify_all();
    }
};

// Held by the queued functor: when Qt discards the event without running it (the context was deleted
// first), the last copy's destructor releases the waiting caller.
struct DropWhenDiscarded {
    explicit DropWhenDiscarded(std::shared_ptr<PendingCall> call) : pending(std::move(call)) {}
    DropWhenDiscarded(const DropWhenDiscarded&) = delete;
    DropWhenDiscarded& operator=(const DropWhenDiscarded&) = delete;
    ~DropWhenDiscarded() { pending->MarkDroppedIfWaiting(); }
    std::shared_ptr<PendingCall> pending;
};

}  // namespace

bool QtWindowThread::Synchronize(const std::function<void()>& call, std::stop_token stop) {
    QObject* context = context_.data();
    if (!context || stop.stop_requested())
        return false;
    if (QThread::currentThread() == context->thread()) {
        call();
        return true;
    }

    auto pending = std::make_shared<PendingCall>(call);
    auto guard = std::make_shared<DropWhenDiscarded>(pending);
    QMetaObject::invokeMethod(
        context,
        [guard] {
            PendingCall& shared = *guard->pending;
            {
                std::lock_guard lock(shared.mutex);
                if (shared.state != PendingCall::State::Waiting)
                    return;
                shared.state = PendingCall::State::Running;
            }
            shared.call();
            {
                std::lock_guard lock(shared.mutex);
                shared.state = PendingCall::State::Done;
            }
            shared.changed.notify_all();
        },
        Qt::QueuedConnection);
    guard.reset();

    std::unique_lock lock(pending->mutex);
    pending->changed.wait(lock, stop, [&] {
        return pending->state == PendingCall::State::Done || pending->state == PendingCall::State::Dropped;
    });
    if (pending->state == PendingCall::State::Waiting)
        pending->state = PendingCall::State::Dropped;
    // A call already running refers to the caller's data, so it is waited for even after a stop request;
    // it runs on the window thread, which is then not the one waiting for the caller.
    pending->changed.wait(lock, [&] { return pending->state != PendingCall::State::Running; });
    return pending->state == PendingCall::State::Done;
}

void QtWindowThread::Queue(std::function<void()> call) {
    if (!context_)
        return;
    QMetaObject::invokeMethod(context_, std::move(call), Qt::QueuedConnection);
}

}  // namespace brightmoor::platform
