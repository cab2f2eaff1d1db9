#pragma once

#include <atomic>
#include <functional>
#include <semaphore>
#include <thread>

// One background thread that runs a job once per request. request() is
// real-time safe (an atomic increment and a semaphore post: no allocation,
// no lock, no wait), so an audio callback can hand work to it; requests made
// while the job runs are queued and served in order.
//
// Threads: request() from any thread; waitUntilIdle() and destruction from
// the owner's thread, which must first make sure no more requests come.
class RefillWorker {
public:
    explicit RefillWorker(std::function<void()> job);
    ~RefillWorker();
    RefillWorker(const RefillWorker&) = delete;
    RefillWorker& operator=(const RefillWorker&) = delete;

    void request() noexcept;
    // Blocks until every request made so far has been served.
    void waitUntilIdle();
    // A request is waiting or being served.
    bool isBusy() const { return mOutstanding.load(std::memory_order_acquire) != 0; }

private:
    void run();

    std::function<void()> mJob;
    std::counting_semaphore<> mRequests{0}; // one post per request
    std::atomic<int> mOutstanding{0};       // requests not yet served
    std::atomic<bool> mQuit{false};
    std::thread mThread;
};
