#include "audio/RefillWorker.h"

#include "audio/RealtimeScheduling.h"

RefillWorker::RefillWorker(std::function<void()> job) : mJob(std::move(job)), mThread([this] { run(); }) {}

RefillWorker::~RefillWorker() {
    mQuit.store(true, std::memory_order_release);
    mRequests.release();
    mThread.join();
}

void RefillWorker::request() noexcept {
    mOutstanding.fetch_add(1, std::memory_order_relaxed);
    mRequests.release();
}

void RefillWorker::waitUntilIdle() {
    for (int outstanding = mOutstanding.load(std::memory_order_acquire); outstanding != 0;
         outstanding = mOutstanding.load(std::memory_order_acquire))
        mOutstanding.wait(outstanding, std::memory_order_acquire);
}

void RefillWorker::run() {
    // The output plays what this thread prepares: a busy machine must not hold it up.
    RequestRealtimeScheduling(kAudioRefillPriority);
    for (;;) {
        mRequests.acquire();
        if (mQuit.load(std::memory_order_acquire))
            return;
        mJob();
        // Released after the job: whoever sees the count drop sees what the job wrote.
        mOutstanding.fetch_sub(1, std::memory_order_release);
        mOutstanding.notify_all();
    }
}
