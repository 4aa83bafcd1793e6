#pragma once

// The scan of one listing file on several threads, with the results of one.
//
// The file is cut into blocks of a fixed size. Each worker of a pool reads a block into a
// buffer of its own and scans its lines with the same walk as the one-thread scan, from the
// block's first directory line to its last line end: the volume of the hits before the block's
// first volume line is left open. What a block leaves to the blocks around it (the line cut by
// its edges, the lines before its first directory line, which cannot be scored before the
// directory in force is known) is scanned in file order by the thread that called, which also
// hands each block's hits on to the sink, so that hits, their order and both counters are
// those of the one-thread scan. A block's buffer is reused once it has been merged: memory
// stays flat whatever the file's size.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "listing/listing_reader.h"
#include "search/search_listing.h"

namespace brindle {

// Larger blocks cost fewer hand-overs between the threads; 1 MiB was fastest on a 15-core
// machine, for rare and common words alike.
inline constexpr std::size_t kDefaultChunkBytes = std::size_t(1) << 20;

// A read error that is no errno: the file changed while it was read (its FileStamp).
inline constexpr int kListingChangedError = -1;

// The thread count that --threads and the window use by default: one per processor.
int defaultSearchThreads();

// Searches the open file fd, stamped at its opening, from the byte textStart on (past the
// UTF-8 mark) with ctx.threads workers; stops at a block's edge when the stop request is found
// set after the block is merged (and clears it). query is in ctx.codePage's encoding.
// Returns 0, an errno of a failed read, or kListingChangedError.
int scanInParallel(SearchContext& ctx, int fd, const FileStamp& stamp, std::size_t textStart,
                   std::string_view query, int desiredMatch, std::int64_t& filesSearched,
                   HitSource source, ScanMode mode);

}  // namespace brindle
