#include "indexing/parallel_walk.h"

#include <algorithm>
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

bool ParallelWalk::roomAhead() const {
    return aheadBytes_.load(std::memory_order_relaxed) < kAheadBytes &&
           aheadFolders_.load(std::memory_order_relaxed) < kAheadFolders;
}

bool ParallelWalk::canTake() const {
    if (wanted_ && wanted_->queued) return true;
    if (queue_.empty()) return false;
    return (*queue_.begin())->skipped || roomAhead();
}

// The folder the writer waits for before any other, else the first in the one-thread order.
ParallelWalk::NodePtr ParallelWalk::take() {
    NodePtr node;
    if (wanted_ && wanted_->queued) {
        node = wanted_;
        queue_.erase(node);
    } else {
        node = *queue_.begin();
        queue_.erase(queue_.begin());
    }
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
    std::vector<NodePtr> children;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!finished_ && !canTake()) {
            ++idleWorkers_;
            workCv_.wait(lock, [this] { return finished_ || canTake(); });
            --idleWorkers_;
        }
        if (finished_) return;
        const NodePtr node = take();
        if (node->skipped) continue;
        // A stop leaves the folders below the top unread: the writer ends at the first of them.
        if (node->record.depth > 0 && !node->record.piece && stop_.load()) continue;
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
        // Made before the lock is taken again, which is then held only to queue them.
        const FolderRecord& r = node->record;
        if (!r.deferred && !r.failure) makeChildren(*node, children);
        const std::size_t bytes = r.block.size() + std::size_t(r.problems.size()) * 2 +
                                  r.path.size() + r.directory.size();
        lock.lock();
        std::size_t wake = 0;
        if (!node->skipped) {
            node->bytes = bytes;
            node->counted = true;
            aheadBytes_ += bytes;
            ++aheadFolders_;
            // This worker takes one of them itself.
            const std::size_t queued = queueChildren(*node, children);
            wake = std::min(queued > 0 ? queued - 1 : 0, std::size_t(idleWorkers_));
        }
        children.clear();
        node->read.store(true, std::memory_order_release);
        const bool writerWaits = node == wanted_;
        // Woken without the lock, which the woken threads want at once.
        if (wake > 0 || writerWaits) {
            lock.unlock();
            if (writerWaits) readyCv_.notify_one();
            for (std::size_t i = 0; i < wake; ++i) workCv_.notify_one();
            lock.lock();
        }
    }
}

void ParallelWalk::makeChildren(const Node& node, std::vector<NodePtr>& children) {
    const FolderRecord& r = node.record;
    if (!r.descend || r.piece) return;
    children.reserve(r.pieces + r.subfolders.size());
    auto add = [&] {
        auto child = std::make_shared<Node>();
        child->key.reserve(node.key.size() + 1);
        child->key = node.key;
        child->key.push_back(std::uint32_t(children.size()));
        children.push_back(child);
        return &child->record;
    };
    // The pieces first: the folder's file lines come before its subfolders' blocks.
    for (std::size_t i = 0; i < r.pieces; ++i) {
        FolderRecord& c = *add();
        c.path = r.path;
        c.directory = r.directory;
        c.depth = r.depth;
        c.piece = true;
        c.fileList = r.fileList;
        c.from = kPieceFiles * (i + 1);
        c.to = std::min(r.fileList->size(), c.from + kPieceFiles);
    }
    for (std::size_t i = 0; i < r.subfolders.size(); ++i) {
        FolderRecord& c = *add();
        c.path.reserve(r.path.size() + r.subfolders.name(i).size() + 1);
        c.path.append(r.path).append(r.subfolders.name(i)).append(1, '/');
        c.directory.append(r.directory).append(r.subfolderNames.name(i)).append(1, '/');
        c.depth = r.depth + 1;
    }
}

std::size_t ParallelWalk::queueChildren(Node& node, std::vector<NodePtr>& children) {
    if (children.empty()) return 0;
    // Siblings follow one another in the order: each goes in right after the one before.
    auto at = queue_.end();
    for (const NodePtr& child : children) {
        child->queued = true;
        at = at == queue_.end() ? queue_.insert(child).first : queue_.insert(std::next(at), child);
    }
    node.children = std::move(children);
    return node.children.size();
}

// As many waiting workers as there are folders for them, not every one: on many processors a
// wake-up of all of them for each folder costs more than the reading.
void ParallelWalk::wakeWorkers(std::size_t folders) {
    if (idleWorkers_ == 0 || folders == 0) return;
    if (folders >= std::size_t(idleWorkers_)) {
        workCv_.notify_all();
    } else {
        for (std::size_t i = 0; i < folders; ++i) workCv_.notify_one();
    }
}

bool ParallelWalk::uncount(Node& node) {
    if (!node.counted) return false;
    node.counted = false;
    const std::size_t bytes = aheadBytes_.fetch_sub(node.bytes);
    const std::size_t folders = aheadFolders_.fetch_sub(1);
    return bytes >= kAheadBytes || folders >= kAheadFolders;
}

void ParallelWalk::skip(const NodePtr& node) {
    node->skipped = true;
    uncount(*node);
    skipBelow(*node);
    if (node->queued) {
        queue_.erase(node);
        node->queued = false;
    }
}

void ParallelWalk::skipBelow(Node& node) {
    for (const NodePtr& child : node.children) skip(child);
    node.children.clear();
}

FolderRecord* ParallelWalk::next(const std::function<void()>& idle) {
    NodePtr next;
    if (!started_) {
        started_ = true;
        next = top_;
    } else if (current_) {
        Node& done = *current_;
        // The workers wait for room only when it was full: then they are woken to read on.
        const bool wasFull = uncount(done);
        const bool piece = done.record.piece;
        const bool deferred = done.record.deferred && !done.record.failure && !piece;
        if (deferred || !done.record.descend || (wasFull && roomAhead())) {
            std::lock_guard lock(mutex_);
            std::size_t wake = 0;
            if (deferred) {
                std::vector<NodePtr> children;
                makeChildren(done, children);
                wake = queueChildren(done, children);
            } else if (!done.record.descend && piece) {
                // Its folder was left: the rest of its files and its subfolders too.
                Frame& folder = frames_.back();
                for (std::size_t i = folder.next; i < folder.node->children.size(); ++i)
                    skip(folder.node->children[i]);
                folder.node->children.clear();
                folder.next = 0;
            } else if (!done.record.descend) {
                skipBelow(done);
            }
            if (roomAhead()) wake = queue_.size();
            wakeWorkers(wake);
        }
        if (piece) {
            current_.reset();
        } else {
            // Its lines are written: only its place in the tree is kept, for its subfolders.
            std::string().swap(done.record.block);
            done.record.problems = QString();
            done.record.fileList.reset();
            frames_.push_back({std::move(current_), 0});
        }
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
    if (!next->read.load(std::memory_order_acquire)) {
        std::unique_lock lock(mutex_);
        wanted_ = next;
        // Taken first by the next worker free, even when the room ahead is full.
        if (next->queued && idleWorkers_ > 0) workCv_.notify_one();
        while (!next->read.load(std::memory_order_acquire)) {
            if (next->record.depth > 0 && !next->record.piece && stop_.load()) {
                wanted_.reset();
                return nullptr;
            }
            readyCv_.wait_for(lock, std::chrono::milliseconds(10));
            if (next->read.load(std::memory_order_acquire)) break;
            lock.unlock();
            idle();
            lock.lock();
        }
        wanted_.reset();
    }
    current_ = next;
    return &next->record;
}

}  // namespace brindle
