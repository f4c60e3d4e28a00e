/*
 * Runs ThreadPool's workers: each waits on one condition variable until the mutex-guarded deque
 * holds a job or stopping_ is set, then runs the job outside the lock. A worker returns only when
 * stopping and the queue is empty, so the destructor's joins wait for every queued job.
 */
#include "thread_pool.h"

namespace brightmoor::publisher {

ThreadPool::ThreadPool(unsigned threadCount) {
    // Zero becomes one thread, so queued jobs always have a worker.
    for (unsigned i = 0; i < (threadCount == 0 ? 1 : threadCount); ++i)
        threads_.emplace_back([this] { Run(); });
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_)
        thread.join();
}

void ThreadPool::Enqueue(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void ThreadPool::Run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty())
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

}  // namespace brightmoor::publisher
