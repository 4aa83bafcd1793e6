#include "core/index_keeper.h"

#include <linux/ioprio.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "platform/exception_edge.h"
#include "search_index/index_builder.h"
#include "search_index/index_location.h"

namespace brindle {

IndexKeeper::IndexKeeper(const CodePage& codePage)
    : IndexKeeper(search_index::defaultIndexFolder(), codePage) {}

IndexKeeper::IndexKeeper(QString folder, const CodePage& codePage)
    : folder_(std::move(folder)), codePage_(codePage) {}

IndexKeeper::~IndexKeeper() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    searchesDone_.notify_all();
    if (thread_.joinable()) thread_.join();
}

IndexKeeper::SearchHold::SearchHold(IndexKeeper* keeper) : keeper_(keeper) {
    if (!keeper_) return;
    std::lock_guard lock(keeper_->mutex_);
    ++keeper_->searches_;
}

IndexKeeper::SearchHold::~SearchHold() {
    if (!keeper_) return;
    {
        std::lock_guard lock(keeper_->mutex_);
        if (--keeper_->searches_ > 0) return;
    }
    keeper_->searchesDone_.notify_all();
}

void IndexKeeper::setPausedHook(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    pausedHook_ = std::move(hook);
}

void IndexKeeper::standStill() {
    std::unique_lock lock(mutex_);
    if (searches_ == 0 || stop_) return;
    if (pausedHook_) pausedHook_();
    searchesDone_.wait(lock, [this] { return searches_ == 0 || stop_; });
}

void IndexKeeper::setBuiltHook(std::function<void(const QString&)> hook) {
    std::lock_guard lock(mutex_);
    builtHook_ = std::move(hook);
}

void IndexKeeper::request(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    {
        std::lock_guard lock(mutex_);
        if (stop_) return;
        if (std::find(waiting_.begin(), waiting_.end(), absolute) != waiting_.end()) return;
        waiting_.push_back(absolute);
        // No thread is held while there is nothing to build: it starts with the first request.
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    changed_.notify_all();
}

void IndexKeeper::run() {
    // Only the time that nothing else wants: the idle class, and the lowest nice value where
    // that class is refused (on Linux each thread has its own of both).
    const sched_param idle{};
    if (::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &idle) != 0)
        ::setpriority(PRIO_PROCESS, int(::gettid()), 19);
    // And the disk only when nothing else reads: a cold listing searched beside a build is read
    // first.
    ::syscall(SYS_ioprio_set, IOPRIO_WHO_PROCESS, int(::gettid()),
              IOPRIO_PRIO_VALUE(IOPRIO_CLASS_IDLE, 0));
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stop_ || !waiting_.empty(); });
        if (stop_) return;
        const QString path = waiting_.front();
        waiting_.pop_front();
        lock.unlock();
        // A build that fails leaves no index: the listing is read whole, as before.
        catchAtEdge(
            [&] {
                QDir().mkpath(folder_);
                // One thread: even in the idle class, more of them slow down a search that
                // runs beside the build (caches and memory are shared all the same).
                search_index::BuildOptions options;
                options.threads = 1;
                options.pause = [this] { standStill(); };
                search_index::buildIndexFile(path, search_index::indexPathFor(folder_, path),
                                             codePage_, &stop_, options);
            },
            [](const QString&) {});
        lock.lock();
        if (builtHook_) builtHook_(path);
    }
}

}  // namespace brindle
