#include "platform_qt/qt_window_thread.h"

#include <QThread>

namespace brightmoor::platform {

void QtWindowThread::Synchronize(const std::function<void()>& call) {
    if (!context_ || QThread::currentThread() == context_->thread()) {
        call();
        return;
    }
    QMetaObject::invokeMethod(
        context_, [&call] { call(); }, Qt::BlockingQueuedConnection);
}

void QtWindowThread::Queue(std::function<void()> call) {
    if (!context_)
        return;
    QMetaObject::invokeMethod(context_, std::move(call), Qt::QueuedConnection);
}

}  // namespace brightmoor::platform
