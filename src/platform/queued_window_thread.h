#pragma once
// A window thread without a window: the thread that calls Run() serves the calls other threads hand it,
// one at a time and in order, as a window's event loop would. Headless programs use it so that the
// engine's threads meet exactly the discipline they meet under a real window.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/window_thread.h"

namespace brightmoor::platform {

class QueuedWindowThread final : public WindowThread {
  public:
    bool Synchronize(const std::function<void()>& call, std::stop_token stop = {}) override;
    void Queue(std::function<void()> call) override;

    // Serves calls until `done` returns true; `done` is asked after every call and at least every
    // `pollMilliseconds`.
    void Run(const std::function<bool()>& done, int pollMilliseconds = 20);

  private:
    bool OnServingThread() const;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> calls_;
    std::thread::id servingThread_;
};

}  // namespace brightmoor::platform
