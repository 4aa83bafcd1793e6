#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/file_stamp.h"
#include "search_index/index_format.h"

namespace brindle::search_index {

class SearchIndex;

// The indexes opened by earlier searches, kept open between them: opening one reads its header
// and checks the sums of all its pages' sums, and each page read is checked once per opening,
// which a search repeated at every keystroke would otherwise pay each time. An index is handed
// out again only for the same listing (its stamp), of the same kind, while its own file is the
// one that was opened (same file, size, modification and change times); anything else opens it
// afresh
// and drops the one held. Safe to use from several threads at once; an index handed out stays
// usable while its holder keeps it, whatever the cache drops.
class IndexCache {
public:
    explicit IndexCache(std::size_t capacity = 32) : capacity_(capacity) {}

    // The index at indexPath of the listing stamped listing, or null when there is no such
    // index (SearchIndex::open).
    std::shared_ptr<const SearchIndex> open(const QString& indexPath, const FileStamp& listing,
                                            TextKind kind);

    std::size_t size() const;
    // Every index dropped (as when the index folder is emptied).
    void clear();

private:
    struct Entry {
        QString path;
        FileStamp listing;
        TextKind kind;
        FileStamp file;              // of the index file when it was opened
        std::int64_t changedNs = 0;  // its status change time: a write in place moves it
        std::shared_ptr<const SearchIndex> index;
        std::uint64_t used = 0;
    };
    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::uint64_t clock_ = 0;
};

// The index through cache when there is one, else opened for this use alone.
std::shared_ptr<const SearchIndex> openIndex(IndexCache* cache, const QString& indexPath,
                                             const FileStamp& listing, TextKind kind);

}  // namespace brindle::search_index
