#pragma once

// The scan of one listing file on several threads, with the results of one.
//
// The file is cut into blocks of a fixed size. Each worker of the program's pool scans a block
// where the page cache holds it, through a mapping of the file (or, where the file cannot be
// mapped, in a buffer of its slot read with pread), with the same walk as the one-thread scan,
// from the block's first directory line to its last line end: the volume of the hits before the
// block's first volume line is left open. What a block leaves to the blocks around it (the line
// cut by its edges, the lines before its first directory line, which cannot be scored before
// the directory in force is known) is copied by its worker and scanned in file order by the
// thread that called, which also hands each block's hits on to the sink, so that hits, their
// order and both counters are those of the one-thread scan.
//
// Safe by construction against a file that changes while it is read: a file cut short under
// the mapping faults on the worker that touches the lost page, which the fault guard
// (platform/mapped_file.h) turns into that block's failure; each block's stamp is taken after
// its bytes were read, and a block whose stamp changed is dropped, so that only hits of the file
// as it was reach the sink. The pages of merged blocks are let go as the scan goes on, so that
// resident memory stays flat whatever the file's size.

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
