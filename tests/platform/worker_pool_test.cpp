#include "platform/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace brindle {
namespace {

// Tasks that pass only when all of a batch run at the same time: each waits, bounded, for the
// others to arrive.
class Meeting {
public:
    explicit Meeting(std::size_t count) : count_(count) {}
    void arrive() {
        std::unique_lock lock(mutex_);
        ++arrived_;
        all_.notify_all();
        if (!all_.wait_for(lock, std::chrono::seconds(20), [&] { return arrived_ >= count_; }))
            ++timedOut;
    }
    std::atomic<int> timedOut{0};

private:
    std::mutex mutex_;
    std::condition_variable all_;
    std::size_t count_, arrived_ = 0;
};

TEST(WorkerPool, ABatchRunsAllAtOnceAndItsThreadsServeTheNext) {
    WorkerPool pool;
    for (int round = 0; round < 3; ++round) {
        Meeting meeting(6);
        const std::function<void()> task = [&] { meeting.arrive(); };
        {
            WorkerPool::Running running = pool.start(6, task);
            EXPECT_EQ(running.count(), 6u);
        }  // waits for all six
        EXPECT_EQ(meeting.timedOut, 0) << "round " << round;
        EXPECT_EQ(pool.threads(), 6u) << "round " << round;
    }
}

// Two batches at once never share threads: the second does not wait for the first to end.
TEST(WorkerPool, BatchesUnderWayAtOnceEachHaveTheirThreads) {
    WorkerPool pool;
    Meeting both(5);
    const std::function<void()> task = [&] { both.arrive(); };
    WorkerPool::Running a = pool.start(2, task);
    WorkerPool::Running b = pool.start(3, task);
    a.wait();
    b.wait();
    EXPECT_EQ(both.timedOut, 0);
    EXPECT_EQ(pool.threads(), 5u);
}

TEST(WorkerPool, WhatATaskThrowsLeavesThePoolWorking) {
    WorkerPool pool;
    const std::function<void()> fails = [] { throw std::runtime_error("no"); };
    pool.start(2, fails).wait();
    std::atomic<int> ran{0};
    const std::function<void()> counts = [&] { ++ran; };
    pool.start(2, counts).wait();
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(pool.threads(), 2u);
}

}  // namespace
}  // namespace brindle
