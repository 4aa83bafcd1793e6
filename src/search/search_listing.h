#pragma once

// The search of listing files. search_listing.cpp is one unit of some 650 lines on purpose: the
// query's matcher and the line walk that calls it for every flagged line share their state in
// an unnamed namespace, so that the compiler inlines the per-line test into the walk's loops.

#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "search/hit_sink.h"

namespace brindle {

class CodePage;
class Locale;

namespace search_index {
class IndexCache;
}  // namespace search_index

// How the matcher reaches the window while it reads: the two counter labels and the yield.
class SearchProgress {
public:
    virtual ~SearchProgress() = default;
    virtual void showFound(std::int64_t itemsFound) = 0;        // lblFound
    virtual void showSearched(std::int64_t filesSearched) = 0;  // lblSearched
    virtual void yieldToUi() = 0;
};

// A query, lower-cased for either encoding of a listing file (listing_format.h). With accents
// ignored both forms are folded as well (CodePage::accentBlind), and so is the text of every
// listing that the query is compared with.
struct SearchQuery {
    std::string codePage;  // code-page bytes, lowered by the page's table
    std::string utf8;      // UTF-8, in Unicode's simple lower case
    bool ignoreAccents = false;
    static SearchQuery of(QStringView text, const CodePage& codePage, bool ignoreAccents = false);
    // The form for a listing in page's encoding.
    std::string_view in(const CodePage& page) const;
};

// The query cut into words: before every space that is not its first character, each piece
// trimmed of spaces; empty words included. Every word counts, however many there are: a query
// of more than 101 words is scored against all of its words, so that pasting a long text never
// drops words silently.
std::vector<std::string> cutQueryWords(std::string_view lowerQuery);

// score := count / words * 100, rounded to the nearest integer with halves to even; 0 when no
// word was found.
int matchScore(int found, int words);

// The outcome of one SearchListing call. A file that exists but cannot be opened or read gives
// ok == false and an error text naming the file and the reason; the run goes on.
// How a listing's search index served a call.
enum class IndexUse {
    Off,           // no index folder was given
    Answered,      // the index narrowed the lines read
    NotNarrowing,  // the index is fresh, but the query's words narrow too little: read whole
    Missing,       // no fresh index (none, stale, damaged): read whole; worth building one
    NotIndexable,  // a kind of listing that has no index: read whole
};

struct SearchListingResult {
    bool ok = true;
    QString error;
    IndexUse index = IndexUse::Off;
};

// What the scan of a file cost, summed over the files of a run.
struct ScanStats {
    std::int64_t bytesRead = 0;
    int threads = 0;          // the most that scanned one file
    double readSeconds = 0;   // in read calls (pread), summed over the threads; the page faults
                              // of a mapped block count as scanning
    double scanSeconds = 0;   // classifying and scoring, summed over the threads
    double mergeSeconds = 0;  // joining chunks and handing on their hits (parallel scan)
    int faultsRecovered = 0;  // blocks whose mapping was cut short under their worker
    // The listings searched, each with how its index served it.
    std::vector<std::pair<QString, IndexUse>> listings;
};

// How a file is scanned. threads 1: read and scanned on the calling thread, which polls every
// 2000 file lines. More: cut into chunks that this many threads scan at once (parallel_scan.h).
struct ScanTuning {
    ScanTuning(int threads = 1, std::size_t chunkBytes = 0, ScanStats* stats = nullptr)
        : threads(threads), chunkBytes(chunkBytes), stats(stats) {}

    int threads = 1;
    std::size_t chunkBytes = 0;  // the chunk size of the parallel scan; 0 for the default
    ScanStats* stats = nullptr;  // filled when set
    // Where the search indexes are kept (search_index/index_location.h); empty: every listing
    // is read whole.
    QString indexFolder;
    // The indexes kept open between searches (search_index/index_cache.h); null: each search
    // opens the indexes it uses.
    std::shared_ptr<search_index::IndexCache> indexCache;
    // 0: an index is used when reading its candidates is expected to cost less than reading
    // the file whole with these threads (indexed_scan.h); 1: whenever the listing has a fresh
    // index (tests).
    int indexedShare = 0;
    // The parallel scan reads the file where the page cache holds it, through a mapping;
    // false: with pread into buffers of its own, as where a file cannot be mapped (tests).
    bool mapFiles = true;
};

// What SearchListing needs besides its own arguments.
struct SearchContext {
    std::atomic<bool>& stop;   // a request to stop; SearchListing clears it when it stops
    std::int64_t& itemsFound;  // hits added over the whole run
    HitSink& hits;
    SearchProgress& progress;
    const CodePage& codePage;
    const Locale& locale;
    ScanTuning tuning = {};
};

// Searches one listing file for the words of query (not empty), in the encoding that the file's
// first bytes give (listing_format.h): the hits' texts reach the sink in that encoding, with its
// page. Every file line whose score is greater than desiredMatch becomes a hit of the given
// source. filesSearched counts file lines over the whole run; at each multiple of 2000 the
// counters are shown, the user interface is given its turn and a pending stop request ends the
// file (and is cleared). The file is streamed in blocks and never held whole.
SearchListingResult SearchListing(SearchContext& ctx, const SearchQuery& query, const QString& path,
                                  int desiredMatch, std::int64_t& filesSearched, HitSource source);

// How a listing is walked: Fastest flags the lines worth a look with byte masks and counts the
// rest in bulk; LineByLine looks at every line. Both give the same results; tests and
// benchmarks compare them.
enum class ScanMode { Fastest, LineByLine };
SearchListingResult SearchListingWith(SearchContext& ctx, const SearchQuery& query,
                                      const QString& path, int desiredMatch,
                                      std::int64_t& filesSearched, HitSource source, ScanMode mode);

}  // namespace brindle
