#pragma once
// How a worker reaches the window thread. The window implements it with its event loop; headless runs
// and tests use InlineWindowThread, which runs the call at once on the caller's thread.

#include <functional>

namespace brightmoor::platform {

class WindowThread {
  public:
    virtual ~WindowThread() = default;
    // Runs `call` on the window thread and returns when it has run.
    virtual void Synchronize(const std::function<void()>& call) = 0;
    // Hands `call` to the window thread and returns at once.
    virtual void Queue(std::function<void()> call) = 0;
};

class InlineWindowThread final : public WindowThread {
  public:
    void Synchronize(const std::function<void()>& call) override { call(); }
    void Queue(std::function<void()> call) override { call(); }
};

}  // namespace brightmoor::platform
