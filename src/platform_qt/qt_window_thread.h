#pragma once
// Calls onto the window thread through Qt's event loop.

#include <QObject>
#include <QPointer>

#include "platform/window_thread.h"

namespace brightmoor::platform {

class QtWindowThread final : public WindowThread {
  public:
    // `context` lives on the window thread; calls run in its thread's event loop.
    explicit QtWindowThread(QObject* context) : context_(context) {}

    // Runs at once when already on the window thread, so a call made from there cannot wait on itself.
    // Without the context (the window is gone) nothing runs and the result is false: widget code never
    // runs on the calling thread.
    bool Synchronize(const std::function<void()>& call, std::stop_token stop = {}) override;
    void Queue(std::function<void()> call) override;

  private:
    QPointer<QObject> context_;
};

}  // namespace brightmoor::platform
