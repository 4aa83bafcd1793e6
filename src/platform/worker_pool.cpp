#include "platform/worker_pool.h"

#include <system_error>

namespace brindle {

WorkerPool& WorkerPool::shared() {
    static WorkerPool pool;
    return pool;
}

WorkerPool::~WorkerPool() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void WorkerPool::Running::wait() {
    if (!batch_) return;
    std::unique_lock lock(batch_->mutex);
    batch_->ended.wait(lock, [&] { return batch_->running == 0; });
    batch_.reset();
}

WorkerPool::Running WorkerPool::start(std::size_t count, const std::function<void()>& task) {
    Running r;
    if (count == 0) return r;
    auto batch = std::make_shared<Batch>();
    std::unique_lock lock(mutex_);
    // Each job needs a thread of its own now: an idle one, or a new one.
    std::size_t given = 0;
    while (given < count) {
        if (given >= idle_) {
            try {
                threads_.emplace_back([this] { serve(); });
                ++idle_;
            } catch (const std::system_error&) {
                if (given == 0) throw;
                break;
            }
        }
        ++given;
    }
    batch->running = given;
    for (std::size_t i = 0; i < given; ++i) jobs_.push_back({batch, &task});
    idle_ -= given;
    lock.unlock();
    work_.notify_all();
    r.batch_ = std::move(batch);
    r.count_ = given;
    return r;
}

std::size_t WorkerPool::threads() const {
    const std::lock_guard lock(mutex_);
    return threads_.size();
}

void WorkerPool::serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;  // stopping
        const Job job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        try {
            (*job.task)();
        } catch (...) {
            // The task's own edge reports its failures; a thread of the pool outlives them.
        }
        // Idle again before the batch is told, so that a batch started right after this one
        // ends finds this thread free.
        lock.lock();
        ++idle_;
        const std::lock_guard done(job.batch->mutex);
        if (--job.batch->running == 0) job.batch->ended.notify_all();
    }
}

}  // namespace brindle
