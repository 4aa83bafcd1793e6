#pragma once

// Threads kept for the program's life, so that a search on every core does not start and end a
// thread a core each time. A batch of tasks runs each on a thread of its own, all at once (the
// tasks of a batch may wait on one another); a batch never waits for another one's threads.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace brindle {

class WorkerPool {
    struct Batch;

public:
    // The pool of the program.
    static WorkerPool& shared();

    WorkerPool() = default;
    ~WorkerPool();  // after every batch has ended
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Tasks under way; the destructor waits until every one has returned.
    class Running {
    public:
        Running() = default;
        ~Running() { wait(); }
        Running(Running&&) noexcept = default;
        Running& operator=(Running&&) = delete;
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;
        void wait();
        // How many run: fewer than asked when the system could not give more threads.
        std::size_t count() const { return count_; }

    private:
        friend class WorkerPool;
        std::shared_ptr<Batch> batch_;
        std::size_t count_ = 0;
    };

    // Runs task on count threads at once, starting threads where too few are idle. A thread
    // the system cannot give leaves the task to fewer; with none at all, std::system_error.
    // task must return normally (what it throws is dropped) and must outlive the Running.
    Running start(std::size_t count, const std::function<void()>& task);

    std::size_t threads() const;  // kept so far

private:
    struct Batch {
        std::mutex mutex;
        std::condition_variable ended;
        std::size_t running = 0;
    };
    struct Job {
        std::shared_ptr<Batch> batch;
        const std::function<void()>* task;
    };
    void serve();

    mutable std::mutex mutex_;
    std::condition_variable work_;
    std::deque<Job> jobs_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace brindle
