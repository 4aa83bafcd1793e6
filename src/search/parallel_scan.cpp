#include "search/parallel_scan.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "listing/listing_format.h"
#include "platform/mapped_file.h"
#include "platform/worker_pool.h"
#include "search/block_hits.h"
#include "search/region_scanner.h"
#include "search/scan_worker.h"

namespace brindle {

int defaultSearchThreads() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : int(n);
}

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

// The start of the first directory line among the whole lines [from, to) of p; to when none.
// A line that holds "Volume:" as well is a volume line; markers past the part of a line that
// is kept count for nothing.
std::size_t firstDirectoryLine(const char* p, std::size_t from, std::size_t to) {
    constexpr std::string_view kMarker = listing::kDirectoryMarker;
    std::size_t at = from;
    while (at < to) {
        const void* found = ::memmem(p + at, to - at, kMarker.data(), kMarker.size());
        if (!found) return to;
        const std::size_t h = std::size_t(static_cast<const char*>(found) - p);
        std::size_t start = h, end = h;
        while (start > at && !isLineEnd(p[start - 1])) --start;
        while (end < to && !isLineEnd(p[end])) ++end;
        const std::string_view kept = listing::keptPart(std::string_view(p + start, end - start));
        if (h + kMarker.size() <= start + kept.size() &&
            kept.find(listing::kVolumeMarker) == std::string_view::npos)
            return start;
        at = end;
    }
    return to;
}

// One block: where its bytes are, where its parts lie, and what its worker found. Offsets are
// of the file; the block's bytes come with one byte on either side.
struct Block {
    const char* text = nullptr;  // in the mapping, or in own
    std::size_t base = 0;        // file offset of text[0]
    int error = 0;
    bool faulted = false;  // the mapping was cut short under the worker that scanned it
    // No line ends in the block: all of it continues the line before.
    bool noBoundary = false;
    // What ended its worker's work on it: the merge passes it on to the scan's caller.
    std::exception_ptr failure;
    // [lo, first) ends the line cut by the block's start; [first, body) are the lines before
    // the first directory line; [body, last) is what the worker scanned; [last, hi) begins
    // the line cut by the block's end.
    std::size_t lo = 0, first = 0, body = 0, last = 0, hi = 0;
    std::int64_t bodyLines = 0;
    BlockHits hits;
    bool volumeSet = false;  // the part scanned holds a volume line
    std::string volume, directory;
    // What the merge reads of the block, copied by the worker, so that the merge never reads
    // the file (nor the mapping): the head piece (of [lo, first), or of the whole block when it
    // has no line end), the tail piece ([last, hi)), then [first, body) and padding.
    std::string edges;
    std::size_t headBytes = 0, tailBytes = 0, preBytes = 0;
    double readSeconds = 0, scanSeconds = 0;
    // The block read with pread, where the file is not mapped or a range of it cannot be read
    // in: the slot's own, made on first use.
    std::unique_ptr<char[]> own;

    explicit Block(bool wantsDates) : hits(wantsDates) {}
    std::string_view part(std::size_t from, std::size_t to) const {
        return std::string_view(text + (from - base), to - from);
    }
    std::string_view head() const { return std::string_view(edges).substr(0, headBytes); }
    std::string_view tail() const { return std::string_view(edges).substr(headBytes, tailBytes); }
    std::string_view pre() const {
        return std::string_view(edges).substr(headBytes + tailBytes, preBytes);
    }
};

// What the merge keeps of a piece of a line (appendPending): at most the kept length of its
// text, and its line end when it ends the line.
void appendKept(std::string& out, std::string_view piece, bool endsLine) {
    std::size_t text = piece.size();
    if (endsLine)
        while (text > 0 && isLineEnd(piece[text - 1])) --text;
    out.append(piece.substr(0, std::min(text, listing::kKeptLineLength)));
    out.append(piece.substr(text));
}

class ParallelScan {
public:
    ParallelScan(SearchContext& ctx, int fd, const FileStamp& stamp, std::size_t textStart,
                 std::string_view query, int desiredMatch, std::int64_t& filesSearched,
                 HitSource source, ScanMode mode)
        : ctx_(ctx),
          fd_(fd),
          stamp_(stamp),
          size_(std::size_t(stamp.size)),
          textStart_(std::min(textStart, size_)),
          chunk_(ctx.tuning.chunkBytes ? ctx.tuning.chunkBytes : kDefaultChunkBytes),
          blocks_((size_ + chunk_ - 1) / chunk_),
          query_(query),
          desiredMatch_(desiredMatch),
          source_(source),
          mode_(mode),
          filesSearched_(filesSearched),
          mergeSink_(ctx.hits, ctx.codePage),
          mergeCtx_{mergeStop_, mergeFound_, mergeSink_, noProgress_, ctx.codePage, ctx.locale},
          merger_(mergeCtx_, query, desiredMatch, mergeLines_, source, mode) {
        padding_ = merger_.padding();
        // The blocks are scanned where the page cache holds them; where the file cannot be
        // mapped, each is read into a buffer of its slot.
        if (ctx.tuning.mapFiles) map_ = MappedFile::map(fd, size_, padding_ + 2);
        const std::size_t workers =
            std::min<std::size_t>(std::size_t(std::max(ctx.tuning.threads, 1)), blocks_);
        // The merge takes the blocks in order, so a block that is slow, or whose worker the
        // system puts aside for a while, holds up every slot behind it: with a few slots a
        // worker the workers soon wait for the merge, with more they work ahead past it. The
        // more workers, the likelier that one of them is slow; a few need few slots.
        const std::size_t slotsPerWorker = std::clamp<std::size_t>(workers, 2, kSlotsPerWorker);
        const std::size_t slotCount = std::min<std::size_t>(slotsPerWorker * workers, blocks_);
        for (std::size_t s = 0; s < slotCount; ++s) {
            slots_.push_back(std::make_unique<Slot>(ctx.hits.wantsDates()));
            slots_.back()->readyFor.store(s);
        }
        // Each release interrupts every processor that runs the program. With a few threads
        // that costs little, and the pages go a unit at a time, so that memory stays as flat as
        // with reads into buffers; with more, in batches that grow with the threads.
        releaseBatch_ = std::max(MappedFile::hugeUnit(),
                                 kReleaseBytesPerThread * (workers > 4 ? workers - 4 : 0));
        task_ = [this] { work(); };
        running_.emplace(WorkerPool::shared().start(workers, task_));
        if (ctx.tuning.stats)
            ctx.tuning.stats->threads = std::max(ctx.tuning.stats->threads, int(running_->count()));
    }

    ~ParallelScan() {
        for (const auto& slot : slots_) {
            slot->readyFor.store(kCancelled, std::memory_order_release);
            slot->readyFor.notify_all();
        }
        if (running_) running_->wait();
    }

    int run() {
        int error = 0;
        for (std::size_t k = 0; k < blocks_; ++k) {
            Slot& slot = *slots_[k % slots_.size()];
            for (std::size_t d; (d = slot.doneFor.load(std::memory_order_acquire)) != k;)
                slot.doneFor.wait(d, std::memory_order_acquire);
            const Clock::time_point start = Clock::now();
            Block& b = slot.block;
            if (ctx_.tuning.stats) {
                ctx_.tuning.stats->readSeconds += b.readSeconds;
                ctx_.tuning.stats->scanSeconds += b.scanSeconds;
                if (b.faulted) ++ctx_.tuning.stats->faultsRecovered;
            }
            if (b.failure) std::rethrow_exception(b.failure);
            if (b.error != 0) {
                error = b.error;
                break;
            }
            merge(b);
            ctx_.itemsFound += mergeFound_ + std::int64_t(b.hits.size());
            mergeFound_ = 0;
            filesSearched_ += mergeLines_ + b.bodyLines;
            mergeLines_ = 0;
            // Two workers may wait on one slot, for different blocks.
            slot.readyFor.store(k + slots_.size(), std::memory_order_release);
            slot.readyFor.notify_all();
            if (ctx_.tuning.stats) ctx_.tuning.stats->mergeSeconds += secondsSince(start);
            if (!poll()) return 0;
        }
        if (error == 0 && !pending_.empty()) {
            // The last line may lack its end.
            pending_ += '\n';
            scanPending();
            ctx_.itemsFound += mergeFound_;
            filesSearched_ += mergeLines_;
        }
        return error;
    }

private:
    struct Slot {
        explicit Slot(bool wantsDates) : block(wantsDates) {}
        Block block;
        std::atomic<std::size_t> readyFor{0};          // the block it may take next
        std::atomic<std::size_t> doneFor{kCancelled};  // the block it holds, scanned
        std::unique_ptr<HitSink> gatherer;             // the sink's, for the block's hits
    };
    static constexpr std::size_t kCancelled = std::size_t(-1);

    // The edge of a worker's thread: what fails here fails the block it was working on, which
    // the merge passes on, and every block it takes after a failed start. Each block it takes
    // is marked done either way, so that the merge never waits for one.
    void work() {
        ScanWorker w(ctx_, query_, desiredMatch_, source_, mode_);
        for (;;) {
            const std::size_t k = next_.fetch_add(1);
            if (k >= blocks_) return;
            Slot& slot = *slots_[k % slots_.size()];
            for (std::size_t r; (r = slot.readyFor.load(std::memory_order_acquire)) != k;) {
                if (r == kCancelled) return;
                slot.readyFor.wait(r, std::memory_order_acquire);
            }
            Block& b = slot.block;
            b.failure = w.startFailure;
            if (!b.failure) {
                try {
                    scanBlock(slot, k, *w.scanner, w.sink, w.lines);
                    // A scanner that met a lost page is not used again.
                    if (b.faulted) w.makeScanner();
                } catch (...) {
                    b.failure = std::current_exception();
                }
            }
            slot.doneFor.store(k, std::memory_order_release);
            slot.doneFor.notify_one();
        }
    }

    void scanBlock(Slot& slot, std::size_t k, RegionScanner& scanner, ForwardingSink& sink,
                   std::int64_t& lines) {
        Block& b = slot.block;
        const Clock::time_point start = Clock::now();
        b.error = 0;
        b.faulted = false;
        b.bodyLines = 0;
        b.readSeconds = b.scanSeconds = 0;
        // Made on this thread, once a slot, and used again after each merge; never inside the
        // guard, which as its last resort abandons what it runs.
        if (!slot.gatherer) slot.gatherer = ctx_.hits.gatherer();
        b.hits.clear(nullptr);
        const bool mapped = read(b, k);
        if (b.error != 0) return;
        if (mapped) releaseMerged(k);
        b.readSeconds = secondsSince(start);
        const auto scan = [&] {
            findParts(b);
            if (!b.noBoundary) {
                sink.target = &b.hits;
                b.hits.clear(slot.gatherer.get());
                lines = 0;
                b.volumeSet = false;
                if (b.body < b.last) {
                    scanner.resume(kOpenVolume, {});
                    scanner.scan(b.part(b.body, b.last));
                    b.volumeSet = scanner.volume() != kOpenVolume;
                    if (b.volumeSet) b.volume = scanner.volume();
                    b.directory = scanner.directory();
                }
                b.bodyLines = lines;
            }
            keepEdges(b);
        };
        if (mapped) {
            b.faulted = !runGuarded(map_.data(), map_.length(), scan);
        } else {
            scan();
        }
        // Another stamp after the bytes were read: what they gave may be the new file's, or a
        // mix. A fault of the mapping says the file was cut short.
        FileStamp now;
        if (b.faulted || !stampOf(fd_, now) || !(now == stamp_)) b.error = kListingChangedError;
        b.scanSeconds = secondsSince(start) - b.readSeconds;
    }

    // The pages of merged blocks count in the program's resident memory while mapped: let go
    // of them in large batches of whole huge units, since each time costs every processor that
    // runs the program a moment. Once block k is taken, every block up to k - slots is merged.
    void releaseMerged(std::size_t k) {
        const std::size_t merged = k + 1 > slots_.size() ? k + 1 - slots_.size() : 0;
        const std::size_t unit = MappedFile::hugeUnit();
        const std::size_t to = merged * chunk_ / unit * unit;
        std::size_t from = released_.load(std::memory_order_relaxed);
        if (to < from + releaseBatch_) return;
        if (!released_.compare_exchange_strong(from, to)) return;  // another worker does
        map_.release(from, to - from);
    }

    // Makes block k's bytes readable at b.text: in the mapping, or else read into the slot's
    // buffer. Returns whether they are the mapping's.
    bool read(Block& b, std::size_t k) {
        // The bytes before textStart_ (the UTF-8 mark) are no block's: the first blocks of a
        // tiny chunk size may then be empty.
        b.lo = std::max(k * chunk_, textStart_);
        b.hi = std::max(std::min(k * chunk_ + chunk_, size_), b.lo);
        b.base = b.lo == 0 ? 0 : b.lo - 1;
        const std::size_t end = std::min(b.hi + 1, size_);
        if (map_.isMapped()) {
            b.text = map_.data() + b.base;
            return true;
        }
        if (!b.own) b.own = std::make_unique_for_overwrite<char[]>(chunk_ + 2 + padding_);
        char* const buf = b.own.get();
        std::size_t got = 0;
        while (got < end - b.base) {
            const ssize_t n = ::pread(fd_, buf + got, end - b.base - got, off_t(b.base + got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                b.error = errno;
                return false;
            }
            if (n == 0) {
                b.error = kListingChangedError;
                return false;
            }
            got += std::size_t(n);
        }
        b.text = buf;
        return false;
    }

    // Finds where the block's lines begin and end.
    void findParts(Block& b) const {
        const char* p = b.text - b.base;  // p[offset] is the byte at that file offset
        // A line ends after an LF, and after a CR that no LF follows.
        const auto boundary = [&](std::size_t at) {
            if (at <= textStart_) return true;
            const char before = p[at - 1];
            if (before == '\n') return true;
            return before == '\r' && (at == size_ || p[at] != '\n');
        };
        std::size_t first = b.lo;
        while (first <= b.hi && !boundary(first)) ++first;
        b.noBoundary = first > b.hi;
        if (b.noBoundary) return;
        std::size_t last = b.hi;
        while (!boundary(last)) --last;
        b.first = first;
        b.last = last;
        b.body = firstDirectoryLine(p, first, last);
    }

    void keepEdges(Block& b) const {
        b.edges.clear();
        if (b.noBoundary) {
            appendKept(b.edges, b.part(b.lo, b.hi), false);
            b.headBytes = b.edges.size();
            b.tailBytes = b.preBytes = 0;
            return;
        }
        appendKept(b.edges, b.part(b.lo, b.first), true);
        b.headBytes = b.edges.size();
        appendKept(b.edges, b.part(b.last, b.hi), false);
        b.tailBytes = b.edges.size() - b.headBytes;
        b.edges.append(b.part(b.first, b.body));
        b.preBytes = b.body - b.first;
        // The scan of [first, body) reads past its end.
        b.edges.append(padding_, '\n');
    }

    void merge(Block& b) {
        if (b.noBoundary) {
            appendPending(b.head(), false);
            return;
        }
        appendPending(b.head(), true);
        if (!pending_.empty()) scanPending();
        if (b.preBytes > 0) merger_.scan(b.pre());
        if (b.body < b.last) {
            b.hits.replay(
                merger_.volume(),
                [&](std::string_view volume, std::string_view folder) {
                    mergeSink_.announce(volume, folder, source_);
                },
                [&](const Hit& hit) { mergeSink_.hit(hit); });
            if (HitSink* gathered = b.hits.gathered()) mergeSink_.take(*gathered);
            merger_.resume(b.volumeSet ? std::string_view(b.volume) : merger_.volume(),
                           b.directory);
        }
        pending_.clear();
        appendPending(b.tail(), false);
    }

    // Adds a piece of the line whose start pending_ holds, which ends it when endsLine. No more
    // of a line is kept than the scan reads (listing_format.h), so that a line of any length
    // costs no memory.
    void appendPending(std::string_view piece, bool endsLine) {
        std::size_t text = piece.size();
        if (endsLine)
            while (text > 0 && (piece[text - 1] == '\r' || piece[text - 1] == '\n')) --text;
        const std::size_t room =
            listing::kKeptLineLength - std::min(pending_.size(), listing::kKeptLineLength);
        pending_.append(piece.substr(0, std::min(text, room)));
        pending_.append(piece.substr(text));
    }

    // Scans the whole line in pending_, which ends with its line end.
    void scanPending() {
        const std::size_t n = pending_.size();
        pending_.resize(n + padding_, '\n');
        merger_.scan(std::string_view(pending_.data(), n));
        pending_.clear();
    }

    // After each block, as the one-thread scan does every 2000 file lines.
    bool poll() {
        ctx_.hits.flush();
        ctx_.progress.showFound(ctx_.itemsFound);
        ctx_.progress.showSearched(filesSearched_);
        ctx_.progress.yieldToUi();
        if (!ctx_.stop.exchange(false)) return true;
        ctx_.progress.showSearched(filesSearched_);
        return false;
    }

    SearchContext& ctx_;
    const int fd_;
    const FileStamp stamp_;
    const std::size_t size_, textStart_, chunk_, blocks_;
    const std::string_view query_;
    const int desiredMatch_;
    const HitSource source_;
    const ScanMode mode_;
    std::int64_t& filesSearched_;

    // The merge's own scanner, for the parts that the workers leave.
    std::atomic<bool> mergeStop_{false};  // never set: the merge polls the real flag itself
    std::int64_t mergeFound_ = 0;
    NoProgress noProgress_;
    MergeSink mergeSink_;
    std::int64_t mergeLines_ = 0;
    SearchContext mergeCtx_;
    RegionScanner merger_;
    std::size_t padding_ = 0;
    std::string pending_;  // the start of a line that the blocks merged so far leave open

    MappedFile map_;
    // Within the memory of a search: a chunk for each slot and the bytes of a batch, a thread.
    static constexpr std::size_t kSlotsPerWorker = 8;  // at most
    static constexpr std::size_t kReleaseBytesPerThread = std::size_t(2) << 20;
    std::size_t releaseBatch_ = 0;
    std::atomic<std::size_t> released_{0};  // the bytes whose pages were let go
    std::vector<std::unique_ptr<Slot>> slots_;
    std::atomic<std::size_t> next_{0};
    std::function<void()> task_;
    std::optional<WorkerPool::Running> running_;  // last: the workers end before the rest goes
};

}  // namespace

int scanInParallel(SearchContext& ctx, int fd, const FileStamp& stamp, std::size_t textStart,
                   std::string_view query, int desiredMatch, std::int64_t& filesSearched,
                   HitSource source, ScanMode mode) {
    if (stamp.size <= 0) return 0;
    ParallelScan scan(ctx, fd, stamp, textStart, query, desiredMatch, filesSearched, source, mode);
    return scan.run();
}

}  // namespace brindle
