#include "indexing/parallel_walk.h"

#include <chrono>

namespace brindle {

ParallelWalk::ParallelWalk(int workers, MakeReader makeReader, FolderRecord top,
                           const std::atomic<bool>& stop)
    : stop_(stop) {
    top_ = std::make_shared<Node>();
    top_->record = std::move(top);
    top_->queued = true;
    queue_.insert(top_);
    workers_.reserve(std::size_t(workers));
    try {
        for (int i = 0; i < workers; ++i)
            workers_.emplace_back([this, makeReader] { work(makeReader); });
    } catch (...) {
        // Without threads the walk cannot go on: the workers already started are let go.
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        workCv_.notify_all();
        for (std::thread& t : workers_) t.join();
        throw;
    }
}

ParallelWalk::~ParallelWalk() {
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    workCv_.notify_all();
    for (std::thread& t : workers_) t.join();
}

bool ParallelWalk::canTake() const {
    if (wanted_ && wanted_->queued) return true;
    if (queue_.empty()) return false;
    return (*queue_.begin())->skipped ||
           (aheadBytes_ < kAheadBytes && aheadFolders_ < kAheadFolders);
}

// The folder the writer waits for before any other, else the first in the one-thread order.
ParallelWalk::NodePtr ParallelWalk::take() {
    NodePtr node = wanted_ && wanted_->queued ? wanted_ : *queue_.begin();
    queue_.erase(node);
    node->queued = false;
    return node;
}

void ParallelWalk::work(const MakeReader& makeReader) {
    std::unique_ptr<FolderReader> reader;
    std::exception_ptr noReader;
    try {
        reader = makeReader();
    } catch (...) {
        noReader = std::current_exception();
    }
    std::unique_lock lock(mutex_);
    for (;;) {
        workCv_.wait(lock, [this] { return finished_ || canTake(); });
        if (finished_) return;
        const NodePtr node = take();
        if (node->skipped) continue;
        // A stop leaves the folders below the top unread: the writer ends at the first of them.
        if (node->record.depth > 0 && stop_.load()) continue;
        lock.unlock();
        if (noReader) {
            node->record.failure = noReader;
        } else {
            try {
                reader->read(node->record);
            } catch (...) {
                node->record.failure = std::current_exception();
            }
        }
        lock.lock();
        node->read = true;
        if (!node->skipped) {
            const FolderRecord& r = node->record;
            node->bytes = r.block.size() + std::size_t(r.problems.size()) * 2 + r.path.size() +
                          r.directory.size();
            node->counted = true;
            aheadBytes_ += node->bytes;
            ++aheadFolders_;
            if (!r.deferred && !r.failure) addChildren(*node);
        }
        readyCv_.notify_all();
    }
}

void ParallelWalk::addChildren(Node& node) {
    FolderRecord& r = node.record;
    if (!r.descend || r.subfolders.empty()) return;
    node.children.reserve(r.subfolders.size());
    for (std::size_t i = 0; i < r.subfolders.size(); ++i) {
        auto child = std::make_shared<Node>();
        child->key = node.key;
        child->key.push_back(std::uint32_t(i));
        FolderRecord& c = child->record;
        c.path.reserve(r.path.size() + r.subfolders.name(i).size() + 1);
        c.path.append(r.path).append(r.subfolders.name(i)).append(1, '/');
        c.directory.append(r.directory).append(r.subfolderNames.name(i)).append(1, '/');
        c.depth = r.depth + 1;
        child->queued = true;
        queue_.insert(child);
        node.children.push_back(std::move(child));
    }
    workCv_.notify_all();
}

void ParallelWalk::uncount(Node& node) {
    if (!node.counted) return;
    node.counted = false;
    aheadBytes_ -= node.bytes;
    --aheadFolders_;
}

void ParallelWalk::skipBelow(Node& node) {
    for (const NodePtr& child : node.children) {
        child->skipped = true;
        uncount(*child);
        skipBelow(*child);
        if (child->queued) {
            queue_.erase(child);
            child->queued = false;
        }
    }
    node.children.clear();
}

FolderRecord* ParallelWalk::next(const std::function<void()>& idle) {
    std::unique_lock lock(mutex_);
    NodePtr next;
    if (!started_) {
        started_ = true;
        next = top_;
    } else if (current_) {
        Node& done = *current_;
        uncount(done);
        if (done.record.deferred && !done.record.failure)
            addChildren(done);
        else if (!done.record.descend)
            skipBelow(done);
        // Its lines are written: only its place in the tree is kept, for its subfolders.
        std::string().swap(done.record.block);
        done.record.problems = QString();
        frames_.push_back({std::move(current_), 0});
        workCv_.notify_all();  // room to read ahead again
    }
    while (!next && !frames_.empty()) {
        Frame& frame = frames_.back();
        if (frame.next < frame.node->children.size())
            // Handed out for good: a subtree is let go once written, not with its parent.
            next = std::move(frame.node->children[frame.next++]);
        else
            frames_.pop_back();
    }
    if (!next) return nullptr;
    wanted_ = next;
    workCv_.notify_all();
    while (!next->read) {
        if (next->record.depth > 0 && stop_.load()) {
            wanted_.reset();
            return nullptr;
        }
        readyCv_.wait_for(lock, std::chrono::milliseconds(10));
        if (next->read) break;
        lock.unlock();
        idle();
        lock.lock();
    }
    wanted_.reset();
    current_ = next;
    return &next->record;
}

}  // namespace brindle
