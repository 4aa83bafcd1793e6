#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "search_index/index_format.h"

namespace brindle {

class CodePage;

namespace search_index {

struct BuildResult {
    enum class Outcome {
        Built,
        NotIndexable,  // a kind of listing that the index does not serve: searched whole
        Stopped,
        Failed,  // error says why
    };
    Outcome outcome = Outcome::Failed;
    QString error;
    std::int64_t fileLines = 0;
    std::int64_t listingBytes = 0;
    std::int64_t indexBytes = 0;
};

struct BuildOptions {
    // Threads that read the listing, each a part of it: 0 for one per processor.
    unsigned threads = 0;
    // No part smaller than this: a small listing is read by fewer threads.
    std::int64_t minPartBytes = std::int64_t(4) << 20;
    // The index is made and written in chunks of this many bytes, each on one thread (rounded
    // down to whole pages of the page sums).
    std::int64_t writeChunkBytes = std::int64_t(1) << 20;
    // Called on the build's threads between blocks of the listing and of the index, a few
    // milliseconds apart: a build that yields to other work waits in it.
    std::function<void()> pause;
};

// Builds the index of the listing file at listingPath and writes it to indexPath through
// AtomicFile (the folder must exist). The listing is read once, in blocks; a listing that
// changes while it is read gives Failed and leaves no index. stop, when set, is polled between
// blocks (after options.pause). The index is the same whatever the threads.
BuildResult buildIndexFile(const QString& listingPath, const QString& indexPath,
                           const CodePage& codePage, const std::atomic<bool>* stop = nullptr,
                           const BuildOptions& options = {});

}  // namespace search_index
}  // namespace brindle
