#pragma once
// How a worker reaches the window thread. The window implements it with its event loop; headless runs
// and tests use InlineWindowThread, which runs the call at once on the caller's thread.

#include <functional>
#include <stop_token>

namespace brightmoor::platform {

class WindowThread {
  public:
    virtual ~WindowThread() = default;
    // Runs `call` on the window thread and returns true when it has run. Once `stop` is requested the
    // call is dropped instead: Synchronize returns false without running it, also while it waits, and
    // the call never runs later. This is what lets the window delete a worker that is waiting for it:
    // the window thread is then busy waiting for the worker and cannot serve the call.
    virtual bool Synchronize(const std::function<void()>& call, std::stop_token stop = {}) = 0;
    // Hands `call` to the window thread and returns at once.
    virtual void Queue(std::function<void()> call) = 0;
};

class InlineWindowThread final : public WindowThread {
  public:
    bool Synchronize(const std::function<void()>& call, std::stop_token stop = {}) override {
        if (stop.stop_requested())
            return false;
        call();
        return true;
    }
    void Queue(std::function<void()> call) override { call(); }
};

}  // namespace brightmoor::platform
