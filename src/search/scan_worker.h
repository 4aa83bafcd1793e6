#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <optional>
#include <string_view>

#include "search/hit_sink.h"
#include "search/region_scanner.h"
#include "search/search_listing.h"

namespace brindle {

// A worker's scanner keeps one sink for its life; this one hands everything on to the sink of
// the part of the file it is scanning at the moment.
class ForwardingSink : public HitSink {
public:
    explicit ForwardingSink(bool wantsDates) : wantsDates_(wantsDates) {}
    void directory(std::string_view volume, std::string_view folder, HitSource source,
                   const CodePage& page) override {
        target->directory(volume, folder, source, page);
    }
    void hit(const Hit& hit) override { target->hit(hit); }
    bool wantsDates() const override { return wantsDates_; }
    HitSink* target = nullptr;

private:
    const bool wantsDates_;
};

// The progress of a worker: only the thread that hands the hits on shows the counters.
class NoProgress : public SearchProgress {
public:
    void showFound(std::int64_t) override {}
    void showSearched(std::int64_t) override {}
    void yieldToUi() override {}
};

// What a worker thread of a scan keeps for its life: a scanner of its own, which never stops
// of itself (the thread that hands the hits on polls), counts its hits and lines, and sends
// its hits where sink.target points. A scanner that could not be made leaves startFailure,
// for the worker to report with each part it takes.
struct ScanWorker {
    ScanWorker(const SearchContext& run, std::string_view query, int desiredMatch, HitSource source,
               ScanMode mode)
        : sink(run.hits.wantsDates()),
          ctx{neverStop, found, sink, noProgress, run.codePage, run.locale},
          query_(query),
          desiredMatch_(desiredMatch),
          source_(source),
          mode_(mode) {
        makeScanner();
    }

    // Also in place of one that was abandoned in mid-line.
    void makeScanner() {
        scanner.reset();
        startFailure = nullptr;
        try {
            scanner.emplace(ctx, query_, desiredMatch_, lines, source_, mode_);
        } catch (...) {
            startFailure = std::current_exception();
        }
    }

    std::atomic<bool> neverStop{false};
    std::int64_t found = 0, lines = 0;
    ForwardingSink sink;
    NoProgress noProgress;
    SearchContext ctx;
    std::optional<RegionScanner> scanner;
    std::exception_ptr startFailure;

private:
    const std::string_view query_;
    const int desiredMatch_;
    const HitSource source_;
    const ScanMode mode_;
};

}  // namespace brindle
