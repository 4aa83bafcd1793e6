#include "search/indexed_scan.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "listing/listing_format.h"
#include "search/line_scanner.h"
#include "search/parallel_scan.h"
#include "search/region_scanner.h"
#include "search/scan_worker.h"
#include "search_index/search_index.h"

namespace brindle {

namespace {

using Clock = std::chrono::steady_clock;

// Runs closer than this are read as one piece: the lines between cost less than another one.
constexpr std::uint32_t kJoinGap = 16;
// The most lines and bytes of one piece; a longer run is cut.
constexpr std::uint32_t kPieceLines = 4096;
constexpr std::uint64_t kPieceBytes = std::uint64_t(1) << 20;
// Pieces this close are read with one call, up to kReadBytes: copying the bytes between costs
// less than another call.
constexpr std::uint64_t kJoinBytes = std::uint64_t(16) << 10;
constexpr std::uint64_t kReadBytes = std::uint64_t(1) << 20;
constexpr std::uint64_t kMinReadBytes = std::uint64_t(32) << 10;
// A region shorter than this is scanned line by line: building its byte masks costs more.
constexpr std::size_t kMaskedBytes = 4096;
// What is read of a piece's last line: its kept part and its line end.
constexpr std::uint64_t kLastLineBytes = listing::kKeptLineLength + 2;
// A thread of the scan is worth its start for this many candidate lines: each scattered one
// costs a read call and a miss of the processor's caches, a microsecond or more, while a
// thread starts in some tens.
constexpr std::uint64_t kLinesPerThread = 256;

// The costs of either way, in nanoseconds, as measured on the benchmark's catalogue
// (bench/search_index_compare.sh): a file line of a full read on one thread, which more
// threads speed up to about four times (then the memory's speed bounds it); a posting list
// entry decoded; a candidate line placed and handed on (on the calling thread) and read and
// scored (shared by the threads, as far as the same bound lets them).
constexpr double kFullLineNs = 20;
constexpr double kFullReadNs = 20000;  // its buffers and threads, whatever the file's size
constexpr int kThreadsThatPay = 4;
constexpr double kPostingNs = 3;
constexpr double kCandidateSerialNs = 250;
constexpr double kCandidateSharedNs = 250;

int threadsFor(std::uint64_t candidateLines, int threads) {
    return int(std::min<std::uint64_t>(std::uint64_t(std::max(threads, 1)),
                                       1 + candidateLines / kLinesPerThread));
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Reads [r.from, r.to) of fd into buf, with padding readable bytes after it and one more for
// a line end. Returns 0, an errno, or kListingChangedError when the file ends early.
int fill(int fd, const IndexedPlan::Read& r, std::size_t padding, std::string& buf) {
    const auto n = std::size_t(r.to - r.from);
    if (buf.size() < n + 1 + padding) buf.resize(n + 1 + padding, '\0');
    std::memset(buf.data() + n, 0, 1 + padding);
    std::size_t got = 0;
    while (got < n) {
        const ssize_t k = ::pread(fd, buf.data() + got, n - got, off_t(r.from + got));
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return k < 0 ? errno : kListingChangedError;
        got += std::size_t(k);
    }
    return 0;
}

// Scans piece, whose bytes buf holds from the offset `from` of the listing on. False when a
// stop request ended the file.
bool scanPiece(RegionScanner& scanner, const IndexedPlan::Piece& piece, std::uint64_t from,
               std::string& buf) {
    const auto at = std::size_t(piece.start - from);
    const auto n = std::size_t(piece.end() - from);
    // The region ends with the last line's end (its kept part, when it is longer).
    const auto lastAt = std::size_t(piece.lastLine - from);
    std::size_t t = lastAt;
    while (t < n && buf[t] != '\r' && buf[t] != '\n') ++t;
    std::size_t length;
    if (t < n) {
        length = t + (buf[t] == '\r' && t + 1 < n && buf[t + 1] == '\n' ? 2 : 1);
    } else {
        // No line end: the last line of the file, or a line longer than what is kept. The
        // byte written lies in that line or past the read: no other piece holds it.
        length = std::min<std::size_t>(n, lastAt + listing::kKeptLineLength);
        buf[length++] = '\n';
    }
    if (scanner.volume() != piece.volume || scanner.directory() != piece.folder)
        scanner.resume(piece.volume, piece.folder);
    const std::string_view region(buf.data() + at, length - at);
    return region.size() < kMaskedBytes ? scanner.scanLines(region) : scanner.scan(region);
}

struct ScanCost {
    std::int64_t bytesRead = 0;
    double scanSeconds = 0;
    int threads = 1;
};

// On the calling thread: each read in turn, the lines between counted as passed.
int scanInOrder(SearchContext& ctx, int fd, const IndexedPlan& plan, std::string_view query,
                int desiredMatch, std::int64_t& filesSearched, HitSource source, ScanMode mode,
                ScanCost& cost) {
    const Clock::time_point start = Clock::now();
    RegionScanner scanner(ctx, query, desiredMatch, filesSearched, source, mode);
    std::string buf;
    std::uint64_t counted = 0;  // file lines of the listing passed or scanned
    int error = 0;
    bool going = true;
    for (const IndexedPlan::Read& r : plan.reads) {
        if ((error = fill(fd, r, scanner.padding(), buf)) != 0) break;
        cost.bytesRead += std::int64_t(r.to - r.from);
        for (std::size_t i = r.firstPiece; going && i < r.endPiece; ++i) {
            const IndexedPlan::Piece& piece = plan.pieces[i];
            going = scanner.skip(std::int64_t(piece.firstLine - counted)) &&
                    scanPiece(scanner, piece, r.from, buf);
            counted = piece.endLine;
        }
        if (!going) break;
    }
    if (going && !error) scanner.skip(std::int64_t(plan.fileLines - counted));
    scanner.finish();
    cost.scanSeconds = secondsSince(start);
    return error;
}

// The reads shared out among workers in units of consecutive reads. Each worker scans a unit
// into a gatherer of the sink; the calling thread hands the units on in file order and counts
// their lines, polling as a read in order does. Units are held in a ring of slots, so that
// the hits kept at once stay a few units' worth whatever the listing's size.
class ParallelIndexedScan {
public:
    struct Unit {
        std::size_t firstRead = 0, endRead = 0;
        std::uint32_t endLine = 0;  // after its last piece
    };

    ParallelIndexedScan(SearchContext& ctx, int fd, const IndexedPlan& plan,
                        std::vector<Unit> units, int workers, std::string_view query,
                        int desiredMatch, HitSource source, ScanMode mode)
        : ctx_(ctx),
          fd_(fd),
          plan_(plan),
          units_(std::move(units)),
          query_(query),
          desiredMatch_(desiredMatch),
          source_(source),
          mode_(mode),
          slots_(std::size_t(2 * workers)) {
        for (int w = 0; w < workers; ++w) {
            try {
                threads_.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                if (threads_.empty()) throw;
                break;
            }
        }
    }

    ~ParallelIndexedScan() {
        {
            const std::lock_guard lock(mutex_);
            cancelled_ = true;
        }
        slotFree_.notify_all();
        for (std::thread& t : threads_) t.join();
    }

    int threads() const { return int(threads_.size()); }

    // going is left false when a stop request ended the file at a poll.
    int run(RegionScanner& merger, std::uint64_t& counted, ScanCost& cost, bool& going) {
        going = true;
        for (std::size_t k = 0; k < units_.size(); ++k) {
            Slot& slot = slots_[k % slots_.size()];
            {
                std::unique_lock lock(mutex_);
                unitDone_.wait(lock, [&] { return slot.doneFor == k; });
            }
            cost.bytesRead += slot.bytesRead;
            cost.scanSeconds += slot.scanSeconds;
            if (slot.failure) std::rethrow_exception(slot.failure);
            if (slot.error != 0) return slot.error;
            ctx_.itemsFound += slot.found;
            if (slot.gatherer) ctx_.hits.take(*slot.gatherer);
            going = merger.skip(std::int64_t(units_[k].endLine - counted));
            counted = units_[k].endLine;
            bool waiting;
            {
                const std::lock_guard lock(mutex_);
                merged_ = k + 1;
                waiting = waiting_ > 0;
            }
            if (waiting) slotFree_.notify_all();
            if (!going) return 0;
        }
        return 0;
    }

private:
    static constexpr std::size_t kNone = std::size_t(-1);
    struct Slot {
        std::size_t doneFor = kNone;  // the unit it holds, scanned
        std::unique_ptr<HitSink> gatherer;
        std::int64_t found = 0, bytesRead = 0;
        double scanSeconds = 0;
        int error = 0;
        std::exception_ptr failure;
    };

    void work() {
        ScanWorker w(ctx_, query_, desiredMatch_, source_, mode_);
        std::string buf;
        for (;;) {
            const std::size_t k = next_.fetch_add(1);
            if (k >= units_.size()) return;
            {
                std::unique_lock lock(mutex_);
                ++waiting_;
                slotFree_.wait(lock, [&] { return cancelled_ || k < merged_ + slots_.size(); });
                --waiting_;
                if (cancelled_) return;
            }
            Slot& slot = slots_[k % slots_.size()];
            const Clock::time_point start = Clock::now();
            slot.failure = w.startFailure;
            slot.error = 0;
            slot.bytesRead = 0;
            w.found = 0;
            if (!slot.failure) {
                try {
                    if (!slot.gatherer) slot.gatherer = ctx_.hits.gatherer();
                    w.sink.target = slot.gatherer.get();
                    scanUnit(*w.scanner, units_[k], buf, slot);
                } catch (...) {
                    slot.failure = std::current_exception();
                }
            }
            slot.found = w.found;
            slot.scanSeconds = secondsSince(start);
            {
                const std::lock_guard lock(mutex_);
                slot.doneFor = k;
            }
            unitDone_.notify_one();  // only the calling thread waits for units
        }
    }

    void scanUnit(RegionScanner& scanner, const Unit& unit, std::string& buf, Slot& slot) {
        // The unit's gatherer has been told of no directory yet.
        const IndexedPlan::Piece& first = plan_.pieces[plan_.reads[unit.firstRead].firstPiece];
        scanner.resume(first.volume, first.folder);
        for (std::size_t i = unit.firstRead; i < unit.endRead; ++i) {
            const IndexedPlan::Read& r = plan_.reads[i];
            if ((slot.error = fill(fd_, r, scanner.padding(), buf)) != 0) return;
            slot.bytesRead += std::int64_t(r.to - r.from);
            for (std::size_t p = r.firstPiece; p < r.endPiece; ++p)
                scanPiece(scanner, plan_.pieces[p], r.from, buf);
        }
    }

    SearchContext& ctx_;
    const int fd_;
    const IndexedPlan& plan_;
    const std::vector<Unit> units_;
    const std::string_view query_;
    const int desiredMatch_;
    const HitSource source_;
    const ScanMode mode_;
    std::vector<Slot> slots_;
    std::atomic<std::size_t> next_{0};
    std::mutex mutex_;
    std::condition_variable slotFree_, unitDone_;
    std::size_t merged_ = 0;
    int waiting_ = 0;  // workers waiting for a slot
    bool cancelled_ = false;
    std::vector<std::thread> threads_;
};

// The units of workers: each of a few thousand candidate lines or a few reads' bytes, and at
// least a few a worker, so that they finish close together.
std::vector<ParallelIndexedScan::Unit> unitsOf(const IndexedPlan& plan, int workers) {
    const std::uint64_t unitLines =
        std::clamp<std::uint64_t>(plan.candidateLines / std::uint64_t(8 * workers), 256, 4096);
    constexpr std::uint64_t kUnitBytes = 4 * kReadBytes;
    std::vector<ParallelIndexedScan::Unit> units;
    std::uint64_t lines = 0, bytes = 0;
    for (std::size_t i = 0; i < plan.reads.size(); ++i) {
        const IndexedPlan::Read& r = plan.reads[i];
        if (units.empty() || lines >= unitLines || bytes >= kUnitBytes) {
            units.push_back({i, i, 0});
            lines = bytes = 0;
        }
        for (std::size_t p = r.firstPiece; p < r.endPiece; ++p)
            lines += plan.pieces[p].endLine - plan.pieces[p].firstLine;
        bytes += r.to - r.from;
        units.back().endRead = i + 1;
        units.back().endLine = plan.pieces[r.endPiece - 1].endLine;
    }
    return units;
}

}  // namespace

std::uint64_t IndexedPlan::Piece::end() const { return std::min(limit, lastLine + kLastLineBytes); }

int wordsNeeded(int words, int desiredMatch) {
    for (int k = 1; k <= words; ++k)
        if (matchScore(k, words) > desiredMatch) return k;
    return words + 1;
}

bool indexedIsCheaper(std::uint64_t candidateLines, std::uint64_t postings, std::uint64_t fileLines,
                      int threads) {
    const int paying = std::clamp(threads, 1, kThreadsThatPay);
    const double indexed =
        double(postings) * kPostingNs +
        double(candidateLines) *
            (kCandidateSerialNs +
             kCandidateSharedNs / double(std::min(threadsFor(candidateLines, threads), paying)));
    return indexed < kFullReadNs + double(fileLines) * kFullLineNs / double(paying);
}

namespace {

// The pieces of runs [begin, end), placed from segment on; false when the index is damaged.
bool planRuns(const search_index::SearchIndex& index,
              const std::vector<search_index::LineRun>& runs, std::size_t begin, std::size_t end,
              std::uint64_t size, std::uint64_t fileLines, std::vector<IndexedPlan::Piece>& pieces,
              std::uint64_t& candidateLines) {
    search_index::LinePlace here;
    pieces.reserve(pieces.size() + (end - begin));
    // Lines are placed in ascending order, each search from the segment of the one before.
    std::uint32_t segment = 0;
    std::uint64_t previousEnd = 0;  // where the last piece's lines end, at the latest
    bool placed = false;
    for (std::size_t r = begin; r < end;) {
        std::uint32_t first = runs[r].first, stopAt = runs[r].end;
        for (++r; r < end && runs[r].first - stopAt <= kJoinGap; ++r) stopAt = runs[r].end;
        if (first >= stopAt || stopAt > fileLines) return false;
        candidateLines += stopAt - first;
        while (first < stopAt) {
            // The volume and folder texts are checked once a segment.
            std::uint64_t start;
            if (!index.lineStart(first, start, segment)) return false;
            if (!placed || here.segment != segment) {
                if (!index.textsOf(segment, here)) return false;
                placed = true;
            }
            here.start = start;
            std::uint32_t stop = std::min(stopAt, first + kPieceLines);
            std::uint32_t lastSegment = segment;
            std::uint64_t last = start;
            // A piece's lines are read at once: keep that within bounds, down to one line.
            while (stop - 1 != first) {
                lastSegment = segment;
                if (!index.lineStart(stop - 1, last, lastSegment)) return false;
                if (last - here.start <= kPieceBytes) break;
                stop = first + (stop - first) / 2;
                lastSegment = segment;
                last = start;
            }
            std::uint64_t limit = size;
            if (stop < fileLines) {
                std::uint32_t nextSegment = lastSegment;
                if (!index.lineStart(stop, limit, nextSegment)) return false;
            }
            // Lines start in their order, each past the one before it.
            if (here.start < previousEnd || last < here.start || limit <= last || limit > size)
                return false;
            pieces.push_back({first, stop, here.start, last, limit, here.volume, here.folder});
            previousEnd = last + 1;
            segment = lastSegment;
            first = stop;
        }
    }
    return true;
}

// Runs that are worth a thread of their own when planned: placing a scattered one waits on
// the memory for its records and their pages' checks, a microsecond or two.
constexpr std::size_t kRunsPerThread = 256;

}  // namespace

std::optional<IndexedPlan> planIndexedScan(const search_index::SearchIndex& index,
                                           const std::vector<search_index::LineRun>& runs,
                                           std::int64_t listingSize, int threads) {
    IndexedPlan plan;
    plan.fileLines = index.fileLines();
    const auto size = std::uint64_t(listingSize);
    // Many runs are placed on several threads, each a slice of them; a slice's pieces follow
    // the slice's before it.
    const std::size_t slices =
        std::clamp<std::size_t>(runs.size() / kRunsPerThread, 1, std::size_t(std::max(threads, 1)));
    struct Slice {
        std::vector<IndexedPlan::Piece> pieces;
        std::uint64_t candidateLines = 0;
        bool sound = true;
    };
    std::vector<Slice> parts(slices);
    const auto planSlice = [&](std::size_t k) {
        parts[k].sound =
            planRuns(index, runs, runs.size() * k / slices, runs.size() * (k + 1) / slices, size,
                     plan.fileLines, parts[k].pieces, parts[k].candidateLines);
    };
    {
        std::vector<std::jthread> helpers;
        for (std::size_t k = 1; k < slices; ++k) {
            try {
                helpers.emplace_back(planSlice, k);
            } catch (const std::system_error&) {
                planSlice(k);  // no thread to be had: planned here
            }
        }
        planSlice(0);
    }
    for (Slice& part : parts) {
        if (!part.sound) return std::nullopt;
        if (!part.pieces.empty() && !plan.pieces.empty() &&
            part.pieces.front().start <= plan.pieces.back().lastLine)
            return std::nullopt;
        plan.candidateLines += part.candidateLines;
        plan.pieces.insert(plan.pieces.end(), part.pieces.begin(), part.pieces.end());
    }
    // Reads are what threads share: a few each, however small the listing.
    const std::uint64_t span =
        plan.pieces.empty() ? 0 : plan.pieces.back().end() - plan.pieces.front().start;
    const std::uint64_t readBytes = std::clamp<std::uint64_t>(
        span / std::uint64_t(8 * std::max(threads, 1)), kMinReadBytes, kReadBytes);
    for (std::size_t i = 0; i < plan.pieces.size(); ++i) {
        const IndexedPlan::Piece& p = plan.pieces[i];
        // No piece reaches into the next: a read never scans a line twice.
        if (i > 0 && p.start < plan.pieces[i - 1].end()) return std::nullopt;
        if (!plan.reads.empty() && p.start - plan.reads.back().to <= kJoinBytes &&
            p.end() - plan.reads.back().from <= readBytes) {
            plan.reads.back().endPiece = i + 1;
            plan.reads.back().to = p.end();
        } else {
            plan.reads.push_back({i, i + 1, p.start, p.end()});
        }
    }
    return plan;
}

int scanIndexed(SearchContext& ctx, int fd, const FileStamp& stamp, const IndexedPlan& plan,
                std::string_view query, int desiredMatch, std::int64_t& filesSearched,
                HitSource source, ScanMode mode) {
    const int workers = std::min<int>(threadsFor(plan.candidateLines, ctx.tuning.threads),
                                      int(std::min<std::size_t>(plan.reads.size(), 1 << 20)));
    ScanCost cost;
    int error = 0;
    std::unique_ptr<HitSink> probe = workers > 1 ? ctx.hits.gatherer() : nullptr;
    if (!probe) {
        error = scanInOrder(ctx, fd, plan, query, desiredMatch, filesSearched, source, mode, cost);
    } else {
        probe.reset();
        RegionScanner merger(ctx, query, desiredMatch, filesSearched, source, mode);
        std::uint64_t counted = 0;
        bool going = true;
        {
            ParallelIndexedScan scan(ctx, fd, plan, unitsOf(plan, workers), workers, query,
                                     desiredMatch, source, mode);
            cost.threads = scan.threads();
            error = scan.run(merger, counted, cost, going);
        }
        if (!error && going && counted < plan.fileLines)
            merger.skip(std::int64_t(plan.fileLines - counted));
        merger.finish();
    }
    FileStamp now;
    if (!error && (!stampOf(fd, now) || !(now == stamp))) error = kListingChangedError;
    if (ctx.tuning.stats) {
        ctx.tuning.stats->bytesRead += cost.bytesRead;
        ctx.tuning.stats->threads = std::max(ctx.tuning.stats->threads, cost.threads);
        ctx.tuning.stats->scanSeconds += cost.scanSeconds;
    }
    return error;
}

}  // namespace brindle
