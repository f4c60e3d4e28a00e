/*
 * Runs calls on the thread of a context object through Qt's queued invocations. The QPointer turns
 * null once the context is destroyed, and both methods then do nothing.
 */
#include "platform_qt/qt_window_thread.h"

#include <QThread>

#include "platform/pending_call.h"

namespace brightmoor::platform {

bool QtWindowThread::Synchronize(const std::function<void()>& call, std::stop_token stop) {
    // Read once, so the null check and the later use see the same object.
    QObject* context = context_.data();
    if (!context || stop.stop_requested())
        return false;
    // Already on that thread: posting and then waiting would wait on itself.
    if (QThread::currentThread() == context->thread()) {
        call();
        return true;
    }

    return RunOnWindowThread(call, stop, [context](std::function<void()> posted) {
        QMetaObject::invokeMethod(context, std::move(posted), Qt::QueuedConnection);
    });
}

void QtWindowThread::Queue(std::function<void()> call) {
    if (!context_)
        return;
    // Posted and left; the caller does not wait.
    QMetaObject::invokeMethod(context_, std::move(call), Qt::QueuedConnection);
}

}  // namespace brightmoor::platform
