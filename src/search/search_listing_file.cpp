// The search of one listing file: its opening and encoding, and which reading serves it: its
// search index, the parallel scan, or the one-thread scan of blocks read in turn.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>

#include "listing/listing_format.h"
#include "listing/listing_reader.h"
#include "platform/code_page.h"
#include "platform/unique_fd.h"
#include "platform/utf8_text.h"
#include "search/indexed_scan.h"
#include "search/parallel_scan.h"
#include "search/region_scanner.h"
#include "search/search_listing.h"
#include "search_index/index_cache.h"
#include "search_index/index_format.h"
#include "search_index/index_location.h"
#include "search_index/search_index.h"

namespace brindle {

SearchListingResult SearchListing(SearchContext& ctx, const SearchQuery& query, const QString& path,
                                  int desiredMatch, std::int64_t& filesSearched, HitSource source) {
    return SearchListingWith(ctx, query, path, desiredMatch, filesSearched, source,
                             ScanMode::Fastest);
}

namespace {

// Searches fd through its index when it has a fresh one that narrows the query's lines.
// Returns whether it did (error then holds the outcome of the read); sets use either way.
bool searchThroughIndex(SearchContext& ctx, int fd, const FileStamp& stamp, std::string_view query,
                        const QString& path, int desiredMatch, std::int64_t& filesSearched,
                        HitSource source, ScanMode mode, IndexUse& use, int& error) {
    use = IndexUse::Missing;
    // The page was chosen by the file's first bytes, as an index's kind is.
    const search_index::TextKind kind =
        ctx.codePage.isUtf8() ? search_index::TextKind::Utf8 : search_index::TextKind::CodePage;
    if (!search_index::indexable(kind)) {
        use = IndexUse::NotIndexable;
        return false;
    }
    const std::shared_ptr<const search_index::SearchIndex> index = search_index::openIndex(
        ctx.tuning.indexCache.get(), search_index::indexPathFor(ctx.tuning.indexFolder, path),
        stamp, kind);
    if (!index) return false;
    // The index holds the trigrams of the text with accents folded: the folded words find
    // every line that holds the words as they are, and then some.
    std::vector<std::string> words = cutQueryWords(query);
    for (std::string& w : words) w = ctx.codePage.accentBlind().lowerCase(w);
    const int needed = wordsNeeded(int(words.size()), desiredMatch);
    const bool always = ctx.tuning.indexedShare == 1;
    // What the lists' lengths promise decides before any list is decoded; the candidates
    // found decide again.
    const std::optional<search_index::CandidateEstimate> estimate = index->estimate(words, needed);
    if (!estimate) return false;  // damaged
    // Words that must all be there share far fewer lines than the rarest one holds, unless
    // they come together more often than by chance: the likely count is trusted while the
    // lists, decoded for nothing should it be wrong, cost a small part of a full read.
    constexpr std::uint64_t kLikelyPostingsWeight = 4;
    if (!always &&
        !indexedIsCheaper(estimate->lines, estimate->postings, index->fileLines(),
                          ctx.tuning.threads) &&
        !indexedIsCheaper(estimate->likely, kLikelyPostingsWeight * estimate->postings,
                          index->fileLines(), ctx.tuning.threads)) {
        use = IndexUse::NotNarrowing;
        return false;
    }
    const auto runs = index->candidates(words, needed);
    if (!runs) return false;  // damaged
    std::uint64_t candidates = 0;
    for (const search_index::LineRun& r : *runs) candidates += r.end - r.first;
    if (!always && !indexedIsCheaper(candidates, 0, index->fileLines(), ctx.tuning.threads)) {
        use = IndexUse::NotNarrowing;
        return false;
    }
    const std::optional<IndexedPlan> plan =
        planIndexedScan(*index, *runs, stamp.size, ctx.tuning.threads);
    if (!plan) return false;
    use = IndexUse::Answered;
    error = scanIndexed(ctx, fd, stamp, *plan, query, desiredMatch, filesSearched, source, mode);
    return true;
}

// The file is about to be read whole, from its start.
void adviseSequential(int fd) {
#ifdef POSIX_FADV_SEQUENTIAL
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
}

SearchListingResult searchListingFile(SearchContext& anyCtx, const SearchQuery& anyQuery,
                                      const QString& path, int desiredMatch,
                                      std::int64_t& filesSearched, HitSource source,
                                      ScanMode mode) {
    const auto reason = [](int error) { return QString::fromLocal8Bit(std::strerror(error)); };
    const auto readFailure = [&](const QString& why) {
        return SearchListingResult{
            false, QStringLiteral("Could not read the listing file %1: %2").arg(path, why)};
    };
    // Not held up by a FIFO, which is refused below.
    const UniqueFd file =
        UniqueFd::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (!file.isOpen()) {
        return {false,
                QStringLiteral("Could not open the listing file %1: %2").arg(path, reason(errno))};
    }
    const int fd = file.get();
    struct stat st;
    if (::fstat(fd, &st) != 0) return readFailure(reason(errno));
    const FileStamp stamp = FileStamp::of(st);
    if (!S_ISREG(st.st_mode)) {
        return readFailure(S_ISDIR(st.st_mode) ? reason(EISDIR)
                                               : QStringLiteral("not an ordinary file"));
    }
    // The file's first bytes say its encoding; the mark is no part of its text.
    char start[3];
    ssize_t got;
    do {
        got = ::pread(fd, start, sizeof start, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return readFailure(reason(errno));
    const CodePage& listingPage =
        listing::pageOf(std::string_view(start, std::size_t(got)), anyCtx.codePage);
    // With accents ignored the listing's text is lower-cased by the page that folds them too.
    const CodePage& page = anyQuery.ignoreAccents ? listingPage.accentBlind() : listingPage;
    const std::size_t textStart = page.isUtf8() ? utf8::kMark.size() : 0;
    SearchContext ctx{anyCtx.stop, anyCtx.itemsFound, anyCtx.hits,  anyCtx.progress,
                      page,        anyCtx.locale,     anyCtx.tuning};
    const std::string_view query = anyQuery.in(page);
    IndexUse use = IndexUse::Off;
    int readError = 0;
    const std::size_t chunk = ctx.tuning.chunkBytes ? ctx.tuning.chunkBytes : kDefaultChunkBytes;
    if (!ctx.tuning.indexFolder.isEmpty() &&
        searchThroughIndex(ctx, fd, stamp, query, path, desiredMatch, filesSearched, source, mode,
                           use, readError)) {
        // Answered through the index.
    } else if (ctx.tuning.threads > 1 && std::size_t(stamp.size) > chunk) {
        // More than one chunk: worth the threads.
        adviseSequential(fd);
        readError = scanInParallel(ctx, fd, stamp, textStart, query, desiredMatch, filesSearched,
                                   source, mode);
        if (ctx.tuning.stats) ctx.tuning.stats->bytesRead += stamp.size;
        ctx.hits.flush();
        ctx.progress.showFound(ctx.itemsFound);
        ctx.progress.showSearched(filesSearched);
    } else {
        adviseSequential(fd);
        const auto start = std::chrono::steady_clock::now();
        RegionScanner scanner(ctx, query, desiredMatch, filesSearched, source, mode);
        ListingReader reader(fd, stamp, scanner.padding());
        std::string_view region;
        std::int64_t bytes = 0;
        bool first = true;
        while (reader.next(region)) {
            bytes += std::int64_t(region.size());
            if (first) region.remove_prefix(textStart);  // the first region holds a whole line
            first = false;
            if (!scanner.scan(region)) break;
        }
        if (reader.status() == ListingReader::Status::Changed) readError = kListingChangedError;
        if (reader.status() == ListingReader::Status::Failed) readError = reader.error();
        scanner.finish();
        if (ctx.tuning.stats) {
            ctx.tuning.stats->bytesRead += bytes;
            ctx.tuning.stats->threads = std::max(ctx.tuning.stats->threads, 1);
            ctx.tuning.stats->scanSeconds +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    }
    if (readError == kListingChangedError) {
        return {false, QStringLiteral("The listing file changed while it was read: %1").arg(path),
                use};
    }
    if (readError != 0) {
        SearchListingResult r = readFailure(reason(readError));
        r.index = use;
        return r;
    }
    return {true, {}, use};
}

}  // namespace

SearchListingResult SearchListingWith(SearchContext& ctx, const SearchQuery& query,
                                      const QString& path, int desiredMatch,
                                      std::int64_t& filesSearched, HitSource source,
                                      ScanMode mode) {
    SearchListingResult result =
        searchListingFile(ctx, query, path, desiredMatch, filesSearched, source, mode);
    if (ctx.tuning.stats) ctx.tuning.stats->listings.push_back({path, result.index});
    return result;
}

}  // namespace brindle
