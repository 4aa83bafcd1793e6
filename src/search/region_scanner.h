#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "search/search_listing.h"

namespace brindle {

// The matcher's walk over one listing file, a region at a time, as SearchListing does it: the
// volume and directory in force carry from one region to the next. The parallel scan runs one
// on each chunk of a file, and one more to join what the chunks leave to each other.
class RegionScanner {
public:
    RegionScanner(SearchContext& ctx, std::string_view query, int desiredMatch,
                  std::int64_t& filesSearched, HitSource source, ScanMode mode);
    ~RegionScanner();
    RegionScanner(const RegionScanner&) = delete;
    RegionScanner& operator=(const RegionScanner&) = delete;

    // Bytes past the end of a region that must be readable.
    std::size_t padding() const;
    // A region begins at a line start and ends with a line end. False when a stop request
    // ended the file at a poll.
    bool scan(std::string_view region);
    // The same, line by line whatever the mode: for a few lines the byte masks cost more than
    // they save.
    bool scanLines(std::string_view region);
    // Counts file lines that are passed over unread (the index knows they hold no hit),
    // polling as reading them would; false when a stop request ended the file.
    bool skip(std::int64_t fileLines);
    // Goes on as after a part of the file that ended with this volume and directory.
    void resume(std::string_view volume, std::string_view directory);
    const std::string& volume() const;
    const std::string& directory() const;
    // Flushes the sink and shows both counters, as at the end of a file.
    void finish();

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace brindle
