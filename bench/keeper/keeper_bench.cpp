// A full read of a listing beside the background build of its index, both as the window runs
// them: the search through runSearchJob on the window's threads (all processors but two), the
// build by an IndexKeeper of the same process. Prints, in seconds, a search alone, beside a
// build that yields to it (the window's), beside a build that does not (a search that holds
// nothing), and how long the build takes alone and while searches follow one another.
//
//   brindle-keeper-bench LISTING_FILE [ROUNDS]
//
// The indexes go to a temporary folder; the listing's page cache is warmed first.

#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/index_keeper.h"
#include "core/search_run.h"
#include "platform/code_page.h"
#include "platform/locale_format.h"
#include "search/parallel_scan.h"

namespace {

using namespace brindle;
using Clock = std::chrono::steady_clock;

class NullSink : public HitSink {
public:
    void directory(std::string_view, std::string_view, HitSource, const CodePage&) override {}
    void hit(const Hit&) override {}
};

class NullView : public SearchRunView {
public:
    QString findCaption() const override { return caption_; }
    void setFindCaption(const QString& caption) override { caption_ = caption; }
    QString searchText() const override { return {}; }
    QString desMatchText() const override { return {}; }
    void setDesMatchText(const QString&) override {}
    void clearHits() override {}
    HitSink& hitSink() override { return sink_; }
    void message(const QString& text) override {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    }
    void showFound(std::int64_t) override {}
    void showSearched(std::int64_t) override {}
    void yieldToUi() override {}

private:
    QString caption_;
    NullSink sink_;
};

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// One search of a word found nowhere, read whole; keeper, when set, is held as the window's
// runs hold it.
double search(const QString& listing, IndexKeeper* keeper) {
    const CodePage& cp = CodePage::defaultPage();
    const SearchJob job{SearchQuery::of(u"zebra", cp), 70, {{listing, HitSource::Main}}};
    NullView view;
    std::atomic<bool> stop{false};
    std::int64_t found = 0;
    const SearchRunFlags flags{stop, found, [] { return false; }};
    const ScanTuning tuning{std::max(1, defaultSearchThreads() - 2)};
    const auto start = Clock::now();
    runSearchJob(job, view, flags, cp, Locale::usEnglish(), tuning, keeper);
    return seconds(Clock::now() - start);
}

double mean(const std::vector<double>& v) {
    double sum = 0;
    for (const double x : v) sum += x;
    return v.empty() ? 0 : sum / double(v.size());
}

// A keeper building the listing's index, and a way to wait for the end of that build.
struct Build {
    explicit Build(const QString& folder, const QString& listing)
        : keeper(folder, CodePage::defaultPage()) {
        keeper.setBuiltHook([this](const QString&) {
            std::lock_guard lock(mutex);
            done = true;
            changed.notify_all();
        });
        started = Clock::now();
        keeper.request(listing);
    }
    bool finished() {
        std::lock_guard lock(mutex);
        return done;
    }
    bool waitFor(std::chrono::seconds limit) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [this] { return done; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    Clock::time_point started;
    IndexKeeper keeper;  // last: stopped and joined first
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "Usage: brindle-keeper-bench LISTING_FILE [ROUNDS]\n");
        return 2;
    }
    const QString listing = QString::fromLocal8Bit(argv[1]);
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    QTemporaryDir folder;
    if (!folder.isValid()) return 1;
    constexpr auto kLimit = std::chrono::seconds(300);

    search(listing, nullptr);  // the page cache warm
    std::vector<double> alone, yielding, notYielding;
    for (int r = 0; r < rounds; ++r) {
        alone.push_back(search(listing, nullptr));
        for (const bool held : {true, false}) {
            // The build well under way, as after the search that asked for it.
            Build build(folder.path(), listing);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            (held ? yielding : notYielding)
                .push_back(search(listing, held ? &build.keeper : nullptr));
        }
    }

    double buildAlone = 0, buildBeside = 0;
    int searches = 0;
    {
        Build build(folder.path(), listing);
        if (!build.waitFor(kLimit)) return 1;
        buildAlone = seconds(Clock::now() - build.started);
    }
    {
        // A search every 100 ms, as a user typing, until the build is done.
        Build build(folder.path(), listing);
        while (!build.finished()) {
            search(listing, &build.keeper);
            ++searches;
            if (build.waitFor(std::chrono::seconds(0))) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (Clock::now() - build.started > kLimit) return 1;
        }
        buildBeside = seconds(Clock::now() - build.started);
    }

    const double a = mean(alone), y = mean(yielding), n = mean(notYielding);
    std::printf("Full read on %d threads, mean of %d rounds: alone %.3f s\n",
                std::max(1, defaultSearchThreads() - 2), rounds, a);
    std::printf("  beside the keeper's build, which yields to it: %.3f s, %.3f x alone\n", y,
                y / a);
    std::printf("  beside the keeper's build, not held:          %.3f s, %.3f x alone\n", n, n / a);
    std::printf("Build: alone %.2f s; with a search every 100 ms: %.2f s (%d searches)\n",
                buildAlone, buildBeside, searches);
    return 0;
}
