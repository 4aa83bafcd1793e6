// The listing reader and the search on any bytes: the walk by byte masks, the walk line by
// line and the parallel scan must give the same hits and counts, and none may crash.
//
// Input: one byte of desired match, the query up to the first LF, then the listing file (in
// the code page, or UTF-8 after its mark: the query's bytes are lower-cased for both).

#include <sys/mman.h>
#include <unistd.h>

#include <QString>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "listing/listing_format.h"
#include "listing_input.h"
#include "platform/code_page.h"
#include "platform/locale_format.h"
#include "search/search_listing.h"

namespace {

using namespace brindle;

using fuzz::Recorder;

struct Outcome {
    std::vector<std::string> rows;
    std::int64_t lines = 0, found = 0;
    bool ok = false;
    bool operator==(const Outcome&) const = default;
};

Outcome search(const QString& path, const SearchQuery& query, int desired, ScanMode mode,
               int threads) {
    static const Locale locale = Locale::usEnglish();
    std::atomic<bool> stop = false;
    Outcome o;
    Recorder r;
    SearchContext ctx{stop, o.found, r, r, CodePage::defaultPage(), locale, {threads, 16, nullptr}};
    o.ok = SearchListingWith(ctx, query, path, desired, o.lines, HitSource::Main, mode).ok;
    o.rows = std::move(r.rows);
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<fuzz::ListingInput> input = fuzz::readListingInput(data, size);
    if (!input) return 0;
    const QString& path = input->path;
    const SearchQuery& query = input->query;
    const int desired = input->desired;
    const std::string_view listing = input->listing;

    const Outcome masked = search(path, query, desired, ScanMode::Fastest, 1);
    if (!masked.ok) __builtin_trap();
    if (!(search(path, query, desired, ScanMode::LineByLine, 1) == masked)) __builtin_trap();
    // With accents ignored the masks let through many more bytes a letter.
    const SearchQuery blind = fuzz::accentBlind(query);
    if (!(search(path, blind, desired, ScanMode::LineByLine, 1) ==
          search(path, blind, desired, ScanMode::Fastest, 1)))
        __builtin_trap();
    // The parallel scan starts threads for every input, which costs ten times the rest: a
    // quarter of the inputs, picked by their first byte, is enough for it.
    if ((data[0] & 3) == 0 && listing.size() > 16 &&
        !(search(path, query, desired, ScanMode::Fastest, 3) == masked))
        __builtin_trap();
    return 0;
}
