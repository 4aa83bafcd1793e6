#pragma once

// The search of a listing through its index: only the lines that the index leaves as
// candidates are read, each run of them scanned by the matcher's own walk from the volume and
// folder in force there, and the lines between are counted as passed, with the polls a full
// read makes. The hits, their order and both counters are those of reading the file whole.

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
    };

    std::vector<Piece> pieces;
    std::uint64_t fileLines = 0;
    std::uint64_t candidateLines = 0;
};

// The runs of lines to read, each with where it lies in the listing; nullopt when the index's
// tables are damaged (nothing has been searched then).
std::optional<IndexedPlan> planIndexedScan(const search_index::SearchIndex& index,
                                           const std::vector<search_index::LineRun>& runs,
                                           std::int64_t listingSize);

// The fewest words that make a score above desiredMatch (words + 1 when none does).
int wordsNeeded(int words, int desiredMatch);

// Searches the open listing fd (stamped at its opening) along plan. Returns 0, an errno of a
// failed read, or kListingChangedError.
int scanIndexed(SearchContext& ctx, int fd, const FileStamp& stamp, const IndexedPlan& plan,
                std::string_view query, int desiredMatch, std::int64_t& filesSearched,
                HitSource source, ScanMode mode);

}  // namespace brindle
