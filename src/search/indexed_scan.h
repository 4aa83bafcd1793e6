#pragma once

// The search of a listing through its index: only the lines that the index leaves as
// candidates are read, each run of them scanned by the matcher's own walk from the volume and
// folder in force there, and the lines between are counted as passed, with the polls a full
// read makes. The hits, their order and both counters are those of reading the file whole.
//
// Nearby runs are read with one call into one buffer; with several threads, the reads are
// shared out in units that workers scan into the sink's gatherers, handed on in file order.
//
// indexed_scan.cpp stays one unit (some 500 lines): the placing of runs, their reads and the
// hand-on in order share one run list and its cursor, and apart they would pass it about.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "listing/listing_reader.h"
#include "search/search_listing.h"

namespace brindle {

namespace search_index {
class SearchIndex;
struct LineRun;
}  // namespace search_index

struct IndexedPlan {
    struct Piece {
        std::uint32_t firstLine = 0, endLine = 0;
        std::uint64_t start = 0;     // of its first line
        std::uint64_t lastLine = 0;  // start of its last line
        std::uint64_t limit = 0;     // start of the next file line, or the listing's end
        std::string_view volume, folder;
        std::uint64_t end() const;  // the last byte read for it, plus one
    };
    // One read of the listing: the pieces [firstPiece, endPiece) lie in [from, to).
    struct Read {
        std::size_t firstPiece = 0, endPiece = 0;
        std::uint64_t from = 0, to = 0;
    };

    std::vector<Piece> pieces;
    std::vector<Read> reads;
    std::uint64_t fileLines = 0;
    std::uint64_t candidateLines = 0;
};

// The runs of lines to read, each with where it lies in the listing; nullopt when the index's
// tables are damaged (nothing has been searched then). Many runs are placed on up to threads
// threads.
std::optional<IndexedPlan> planIndexedScan(const search_index::SearchIndex& index,
                                           const std::vector<search_index::LineRun>& runs,
                                           std::int64_t listingSize, int threads = 1);

// The fewest words that make a score above desiredMatch (words + 1 when none does).
int wordsNeeded(int words, int desiredMatch);

// Whether finding and reading candidateLines through the index (decoding postings list
// entries) is expected to take less time than reading a listing of fileLines whole with
// threads: the figures are those measured on the benchmark's catalogue.
bool indexedIsCheaper(std::uint64_t candidateLines, std::uint64_t postings, std::uint64_t fileLines,
                      int threads);

// Searches the open listing fd (stamped at its opening) along plan, with up to
// ctx.tuning.threads threads when there are candidates enough to share. Returns 0, an errno of
// a failed read, or kListingChangedError.
int scanIndexed(SearchContext& ctx, int fd, const FileStamp& stamp, const IndexedPlan& plan,
                std::string_view query, int desiredMatch, std::int64_t& filesSearched,
                HitSource source, ScanMode mode);

}  // namespace brindle
