#pragma once
// A thread object that is created suspended, started once, asked to stop, and waited for.

#include <atomic>
#include <stop_token>
#include <thread>

namespace brightmoor::platform {

class Thread {
  public:
    Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    // A derived class must call StopAndWait() in its own destructor, while its members still exist;
    // this one only waits as a last resort.
    virtual ~Thread();

    // Runs Execute() on a new thread. Calling it a second time does nothing.
    void Start();
    // Asks Execute() to stop; it polls Terminated() at the points where stopping is safe, and every wait
    // that takes StopToken() (a window-thread call, a transfer) gives up at once.
    void Terminate() { stop_.request_stop(); }
    bool Terminated() const { return stop_.stop_requested(); }
    std::stop_token StopToken() const { return stop_.get_token(); }
    // The stop token of the Thread object running the calling thread (an empty token elsewhere), for
    // waits that do not know their caller, such as a message box asked for from a worker.
    static std::stop_token CurrentStopToken();
    // Waits until Execute() has returned (at once when the thread was never started).
    void WaitFor();
    bool Finished() const { return finished_.load(); }

  protected:
    virtual void Execute() = 0;
    void StopAndWait() {
        Terminate();
        WaitFor();
    }

  private:
    std::thread thread_;
    std::stop_source stop_;
    std::atomic<bool> finished_{false};
};

}  // namespace brightmoor::platform
