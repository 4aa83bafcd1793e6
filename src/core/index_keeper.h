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

// Builds search indexes on a thread of its own, at the lowest priority, one listing after
// another, so that a search beside a build keeps the processors it needs. A listing asked for
// again while it waits is built once; one asked for while it is being built is built again
// after, from what the file holds then. Destroying the keeper stops the build going and waits
// for its thread.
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

private:
    void run();

    const QString folder_;
    const CodePage& codePage_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<QString> waiting_;
    std::function<void(const QString&)> builtHook_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace brindle
