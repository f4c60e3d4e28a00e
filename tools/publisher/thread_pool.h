#pragma once
// A fixed set of threads taking jobs from one queue; the destructor finishes the queued jobs and joins.

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace brightmoor::publisher {

class ThreadPool {
  public:
    explicit ThreadPool(unsigned threadCount);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    unsigned ThreadCount() const { return static_cast<unsigned>(threads_.size()); }

    // Queues `job`; its result or exception arrives through the future.
    template <typename Job>
    auto Submit(Job job) -> std::future<decltype(job())> {
        auto task = std::make_shared<std::packaged_task<decltype(job())()>>(std::move(job));
        auto result = task->get_future();
        Enqueue([task] { (*task)(); });
        return result;
    }

  private:
    void Enqueue(std::function<void()> job);
    void Run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace brightmoor::publisher
