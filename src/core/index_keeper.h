#pragma once

#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace brindle {

class CodePage;

// Builds search indexes on a thread of its own, at the lowest priority of the processor and of
// the disk, one listing after another, and stands still while a search runs (SearchHold), so
// that a search beside a build keeps the processors, the caches and the memory bandwidth it
// needs. A listing asked for again while it waits is built once; one asked for while it is
// being built is built again after, from what the file holds then. Destroying the keeper stops
// the build going and waits for its thread.
class IndexKeeper {
public:
    // folder: where the indexes go (made when missing); by default the user's cache folder
    // (search_index/index_location.h).
    explicit IndexKeeper(const CodePage& codePage);
    IndexKeeper(QString folder, const CodePage& codePage);
    ~IndexKeeper();
    IndexKeeper(const IndexKeeper&) = delete;
    IndexKeeper& operator=(const IndexKeeper&) = delete;

    const QString& folder() const { return folder_; }
    // Queues the listing at path for a build; any thread.
    void request(const QString& path);
    // Called on the keeper's thread after each build, with the listing's path (tests).
    void setBuiltHook(std::function<void(const QString&)> hook);
    // Called on the keeper's thread whenever its build stands still for a search (tests).
    void setPausedHook(std::function<void()> hook);

    // While one lives, the build going waits at its next pause point (a block of the listing
    // or of the index, a few milliseconds apart) until no search holds the keeper any more.
    // Any thread; a null keeper holds nothing. Every hold ends before its keeper is destroyed.
    class SearchHold {
    public:
        explicit SearchHold(IndexKeeper* keeper);
        ~SearchHold();
        SearchHold(const SearchHold&) = delete;
        SearchHold& operator=(const SearchHold&) = delete;

    private:
        IndexKeeper* const keeper_;
    };

private:
    void run();
    // On the build's threads: waits while a search runs (or until the keeper stops).
    void standStill();

    const QString folder_;
    const CodePage& codePage_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<QString> waiting_;
    std::function<void(const QString&)> builtHook_;
    std::function<void()> pausedHook_;
    int searches_ = 0;  // holds alive
    std::condition_variable searchesDone_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace brindle
