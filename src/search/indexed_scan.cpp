#include "search/indexed_scan.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "listing/listing_format.h"
#include "search/line_scanner.h"
#include "search/parallel_scan.h"
#include "search/region_scanner.h"
#include "search_index/search_index.h"

namespace brindle {

namespace {

// Runs closer than this are read as one: the lines between cost less than another read.
constexpr std::uint32_t kJoinGap = 16;
// The most lines and bytes of one read; a longer run is cut.
constexpr std::uint32_t kPieceLines = 4096;
constexpr std::uint64_t kPieceBytes = std::uint64_t(1) << 20;
// A region shorter than this is scanned line by line: building its byte masks costs more.
constexpr std::size_t kMaskedBytes = 4096;
// What is read of a piece's last line: its kept part and its line end.
constexpr std::uint64_t kLastLineBytes = listing::kKeptLineLength + 2;

}  // namespace

int wordsNeeded(int words, int desiredMatch) {
    for (int k = 1; k <= words; ++k)
        if (matchScore(k, words) > desiredMatch) return k;
    return words + 1;
}

std::optional<IndexedPlan> planIndexedScan(const search_index::SearchIndex& index,
                                           const std::vector<search_index::LineRun>& runs,
                                           std::int64_t listingSize) {
    IndexedPlan plan;
    plan.fileLines = index.fileLines();
    const auto size = std::uint64_t(listingSize);
    search_index::LinePlace here, last, next;
    const auto startOf = [&](std::uint32_t line, std::uint64_t& start) {
        if (line >= plan.fileLines) {
            start = size;
            return true;
        }
        if (!index.place(line, next)) return false;
        start = next.start;
        return true;
    };
    std::uint64_t previousEnd = 0;  // where the last piece's lines end, at the latest
    for (std::size_t r = 0; r < runs.size();) {
        std::uint32_t first = runs[r].first, end = runs[r].end;
        for (++r; r < runs.size() && runs[r].first - end <= kJoinGap; ++r) end = runs[r].end;
        if (first >= end || end > plan.fileLines) return std::nullopt;
        plan.candidateLines += end - first;
        while (first < end) {
            if (!index.place(first, here)) return std::nullopt;
            std::uint32_t stop = std::min(end, first + kPieceLines);
            // A piece's lines are read at once: keep that within bounds, down to one line.
            for (;;) {
                if (!index.place(stop - 1, last)) return std::nullopt;
                if (stop - 1 == first || last.start - here.start <= kPieceBytes) break;
                stop = first + (stop - first) / 2;
            }
            std::uint64_t limit;
            if (!startOf(stop, limit)) return std::nullopt;
            // Lines start in their order, each past the one before it.
            if (here.start < previousEnd || last.start < here.start || limit <= last.start ||
                limit > size)
                return std::nullopt;
            plan.pieces.push_back(
                {first, stop, here.start, last.start, limit, here.volume, here.folder});
            previousEnd = last.start + 1;
            first = stop;
        }
    }
    return plan;
}

int scanIndexed(SearchContext& ctx, int fd, const FileStamp& stamp, const IndexedPlan& plan,
                std::string_view query, int desiredMatch, std::int64_t& filesSearched,
                HitSource source, ScanMode mode) {
    const auto startTime = std::chrono::steady_clock::now();
    RegionScanner scanner(ctx, query, desiredMatch, filesSearched, source, mode);
    const std::size_t padding = scanner.padding();
    std::string buf;
    std::uint64_t counted = 0;  // file lines of the listing passed or scanned
    std::int64_t bytesRead = 0;
    int error = 0;
    bool going = true;
    for (const IndexedPlan::Piece& piece : plan.pieces) {
        if (!(going = scanner.skip(std::int64_t(piece.firstLine - counted)))) break;
        counted = piece.firstLine;
        const std::uint64_t end = std::min(piece.limit, piece.lastLine + kLastLineBytes);
        const std::size_t n = std::size_t(end - piece.start);
        buf.assign(n + 1 + padding, '\0');
        std::size_t got = 0;
        while (got < n) {
            const ssize_t r = ::pread(fd, buf.data() + got, n - got, off_t(piece.start + got));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                error = r < 0 ? errno : kListingChangedError;
                break;
            }
            got += std::size_t(r);
        }
        if (error) break;
        bytesRead += std::int64_t(n);
        // The region ends with the last line's end (its kept part, when it is longer).
        const std::size_t lastAt = std::size_t(piece.lastLine - piece.start);
        std::size_t t = lastAt;
        while (t < n && buf[t] != '\r' && buf[t] != '\n') ++t;
        std::size_t length;
        if (t < n) {
            length = t + (buf[t] == '\r' && t + 1 < n && buf[t + 1] == '\n' ? 2 : 1);
        } else {
            // No line end: the last line of the file, or a line longer than what is kept.
            length = std::min<std::size_t>(n, lastAt + listing::kKeptLineLength);
            buf[length++] = '\n';
        }
        if (scanner.volume() != piece.volume || scanner.directory() != piece.folder)
            scanner.resume(piece.volume, piece.folder);
        const std::string_view region(buf.data(), length);
        if (!(going = length < kMaskedBytes ? scanner.scanLines(region) : scanner.scan(region)))
            break;
        counted = piece.endLine;
    }
    if (going && !error) scanner.skip(std::int64_t(plan.fileLines - counted));
    scanner.finish();
    FileStamp now;
    if (!error && (!stampOf(fd, now) || !(now == stamp))) error = kListingChangedError;
    if (ctx.tuning.stats) {
        ctx.tuning.stats->bytesRead += bytesRead;
        ctx.tuning.stats->threads = std::max(ctx.tuning.stats->threads, 1);
        ctx.tuning.stats->scanSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime).count();
    }
    return error;
}

}  // namespace brindle
