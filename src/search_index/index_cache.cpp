/*
 * Reuses opened indexes from a small list guarded by one mutex. A lookup takes the state of the
 * index file, looks for an entry by path under the lock, and on a miss opens the file with the
 * lock released, so that a slow open holds up no other thread. The state is then taken again, and
 * a second locked step stores the result, dropping the least recently used entry when the list is
 * full.
 */
#include "search_index/index_cache.h"

#include <sys/stat.h>

#include <QFile>
#include <algorithm>
#include <optional>

#include "search_index/search_index.h"

namespace brindle::search_index {

namespace {

// What tells one state of an index file from another.
struct FileState {
    FileStamp stamp;
    std::int64_t changedNs = 0;
    bool operator==(const FileState&) const = default;
};

// False for a path that cannot be examined or is no regular file; state is then left as it was.
bool stateOf(const QString& path, FileState& state) {
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    state = {FileStamp::of(st), std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
    return true;
}

std::shared_ptr<const SearchIndex> openAfresh(const QString& indexPath, const FileStamp& listing,
                                              TextKind kind) {
    std::optional<SearchIndex> index = SearchIndex::open(indexPath, listing, kind);
    if (!index) return nullptr;
    return std::make_shared<const SearchIndex>(std::move(*index));
}

}  // namespace

std::shared_ptr<const SearchIndex> IndexCache::open(const QString& indexPath,
                                                    const FileStamp& listing, TextKind kind) {
    FileState before;
    const bool exists = stateOf(indexPath, before);
    {
        const std::lock_guard lock(mutex_);
        const auto held = std::find_if(entries_.begin(), entries_.end(),
                                       [&](const Entry& e) { return e.path == indexPath; });
        if (held != entries_.end()) {
            if (exists && held->listing == listing && held->kind == kind &&
                FileState{held->file, held->changedNs} == before) {
                // The clock goes up under the lock at each use, so no two entries share a number
                // and the smallest marks the one unused longest.
                held->used = ++clock_;
                return held->index;
            }
            entries_.erase(held);  // stale: of another listing, or its file has changed
        }
    }
    if (!exists) return nullptr;
    std::shared_ptr<const SearchIndex> index = openAfresh(indexPath, listing, kind);
    // Kept only when the file opened is surely the one stamped: not replaced meanwhile.
    FileState after;
    if (!index || !stateOf(indexPath, after) || !(after == before)) return index;
    const std::lock_guard lock(mutex_);
    // Another thread may have stored this path while the lock was released; dropping its entry
    // keeps one entry to a path.
    std::erase_if(entries_, [&](const Entry& e) { return e.path == indexPath; });
    // With capacity 2 and entries last used at 3 and 5, the one at 3 goes. The empty check keeps
    // erase from being given end() when the capacity is 0.
    if (entries_.size() >= capacity_ && !entries_.empty()) {
        entries_.erase(
            std::min_element(entries_.begin(), entries_.end(),
                             [](const Entry& a, const Entry& b) { return a.used < b.used; }));
    }
    if (capacity_ > 0)
        entries_.push_back(
            {indexPath, listing, kind, before.stamp, before.changedNs, index, ++clock_});
    return index;
}

std::size_t IndexCache::size() const {
    const std::lock_guard lock(mutex_);
    return entries_.size();
}

void IndexCache::clear() {
    const std::lock_guard lock(mutex_);
    entries_.clear();
}

std::shared_ptr<const SearchIndex> openIndex(IndexCache* cache, const QString& indexPath,
                                             const FileStamp& listing, TextKind kind) {
    return cache ? cache->open(indexPath, listing, kind) : openAfresh(indexPath, listing, kind);
}

}  // namespace brindle::search_index
