#include "core/search_run.h"

#include <gtest/gtest.h>

#include <QDir>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>

#include "core/app_state.h"
#include "core/index_keeper.h"
#include "support/search_fixture.h"

namespace brindle {
namespace {

using test::fileLine;
using test::ListingFolder;
using test::usLocale;

// The window as the search run sees it, with plain fields.
class FakeView : public test::FakeProgressOf<SearchRunView> {
public:
    QString findCaption() const override { return caption; }
    void setFindCaption(const QString& c) override {
        caption = c;
        captions.push_back(c);
    }
    QString searchText() const override { return query; }
    QString desMatchText() const override { return desMatch; }
    void setDesMatchText(const QString& t) override { desMatch = t; }
    void clearHits() override {
        sink.hits.clear();
        ++clears;
    }
    HitSink& hitSink() override { return sink; }
    void message(const QString& t) override { messages.push_back(t); }

    QString caption = QStringLiteral("Find");
    QString query;
    QString desMatch = QStringLiteral("70");
    std::vector<QString> captions;
    std::vector<QString> messages;
    int clears = 0;
};

void run(AppState& state, FakeView& view) {
    runSearch(state, view, CodePage::defaultPage(), usLocale());
}

TEST(DesiredMatch, TextRule) {
    const std::vector<std::pair<QString, int>> cases = {
        {"70", 70},   {"0", 1},      {"150", 100}, {"abc", 1},    {"", 1},
        {"50.5", 50}, {"51.5", 52},  {"  42", 42}, {"42abc", 42}, {"-5", 1},
        {"1e2", 100}, {"99.5", 100}, {"1.49", 1},  {".5e2", 50}};
    for (const auto& [text, value] : cases)
        EXPECT_EQ(desiredMatchFromText(text), value) << text.toStdString();
}

TEST(DesiredMatch, WrittenBackEvenForAnEmptyQuery) {
    AppState state;
    FakeView view;
    view.desMatch = "150";
    view.searched.push_back(7);  // the last run's count
    run(state, view);
    EXPECT_EQ(view.desMatch, "100");
    EXPECT_EQ(view.clears, 0);  // nothing else happens
    EXPECT_TRUE(view.captions.empty());
}

class Sources : public ::testing::Test {
protected:
    void SetUp() override {
        state.LocalFolder = folder.folder();
        view.query = "Jazz";
        view.desMatch = "0";
    }
    QString listing(const QString& name, const std::string& file) {
        return folder.writeLines(name, {"Directory: \\x\\", fileLine(file)});
    }
    // A main listing of 5000 hits, then an offline list of one.
    void bigMainListingThenOffline() {
        std::vector<std::string> big{"Directory: \\x\\"};
        for (int i = 0; i < 5000; ++i) big.push_back(fileLine("jazz" + std::to_string(i)));
        state.TextFile = folder.writeLines("main.txt", big);
        state.OfflineLists.rows = {{"o", listing("offline.txt", "jazz-offline")}};
    }
    std::vector<std::pair<std::string, HitSource>> hits() const {
        std::vector<std::pair<std::string, HitSource>> out;
        for (const auto& h : view.sink.hits) out.emplace_back(h.name, h.source);
        return out;
    }
    ListingFolder folder;
    AppState state;
    FakeView view;
};

TEST_F(Sources, LocalThenMainThenOfflineEachOfItsKind) {
    listing("Music.txt", "jazz1");
    state.LocalLocations.rows = {{"Music", "/music/"}, {"Gone", "/gone/"}};
    listing("main.txt", "jazz2");
    state.TextFile = "main.txt";  // inside the data folder
    state.OfflineLists.rows = {{"o", listing("offline.txt", "jazz3")},
                               {"x", folder.path("missing.txt")}};
    run(state, view);
    using H = std::vector<std::pair<std::string, HitSource>>;
    EXPECT_EQ(hits(), (H{{"jazz1", HitSource::Local},
                         {"jazz2", HitSource::Main},
                         {"jazz3", HitSource::Offline}}));
    EXPECT_EQ(view.messages,
              (std::vector<QString>{"Listing file not found: " + folder.path("Gone.txt"),
                                    "Listing file not found: " + folder.path("missing.txt")}));
    EXPECT_EQ(view.captions, (std::vector<QString>{"Stop", "Find"}));
    EXPECT_EQ(view.searched.back(), 3);
    EXPECT_EQ(view.found, 3);
    EXPECT_EQ(state.ItemsFound, 3);
}

// The indexer writes "?" for a character that the code page cannot hold: a query word with
// such a character is found in no name, and still counts as a word of the query.
TEST_F(Sources, QueryWordOutsideTheCodePageMatchesNoQuestionMark) {
    state.OfflineLists.rows = {
        {"o", folder.writeLines("o.txt", {"Directory: \\x\\", fileLine("a???b.mp3"),
                                          fileLine("jazz ?.mp3"), fileLine("jazz.mp3")})}};
    struct Case {
        const char* query;  // UTF-8
        const char* desMatch;
        std::vector<std::string> hits;
    };
    for (const Case& c :
         {Case{"\xF0\x9F\x8E\xB7", "0", {}},                      // 🎷
          Case{"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "0", {}},  // 日本語
          Case{"jazz \xF0\x9F\x8E\xB7", "49", {"jazz ?.mp3", "jazz.mp3"}},
          Case{"jazz \xF0\x9F\x8E\xB7", "50", {}}, Case{"?", "0", {"a???b.mp3", "jazz ?.mp3"}}}) {
        view.query = QString::fromUtf8(c.query);
        view.desMatch = c.desMatch;
        run(state, view);
        std::vector<std::string> names;
        for (const auto& h : view.sink.hits) names.push_back(h.name);
        EXPECT_EQ(names, c.hits) << c.query << " " << c.desMatch;
    }
}

// The setting is read at each Find: a run compares with accents ignored while it is on.
TEST_F(Sources, IgnoreAccentsFollowsTheSetting) {
    state.OfflineLists.rows = {
        {"o", folder.writeLines(
                  "o.txt", {"Directory: \\x\\", fileLine("Caf\xE9.mp3"), fileLine("cafe.mp3")})}};
    view.query = "CAFE";
    std::vector<std::vector<std::string>> found;
    for (const bool on : {false, true, false}) {
        state.IgnoreAccents = on;
        run(state, view);
        std::vector<std::string> names;
        for (const auto& h : view.sink.hits) names.push_back(h.name);
        found.push_back(names);
    }
    EXPECT_EQ(found, (std::vector<std::vector<std::string>>{
                         {"cafe.mp3"}, {"Caf\xE9.mp3", "cafe.mp3"}, {"cafe.mp3"}}));
}

TEST_F(Sources, MissingMainListingEndsTheRun) {
    listing("Music.txt", "jazz1");
    state.LocalLocations.rows = {{"Music", "/music/"}};
    state.TextFile = folder.path("absent.txt");  // a full path
    state.OfflineLists.rows = {{"o", listing("offline.txt", "jazz3")}};
    run(state, view);
    ASSERT_EQ(view.sink.hits.size(), 1u);
    EXPECT_EQ(view.sink.hits[0].name, "jazz1");
    EXPECT_EQ(view.messages,
              (std::vector<QString>{"Listing file not found: " + folder.path("absent.txt")}));
    EXPECT_EQ(view.caption, "Find");
    EXPECT_EQ(view.searched.back(), 1);  // what the last matcher call showed
}

TEST_F(Sources, MainListingPathRule) {
    state.LocalFolder = "/data/";
    const std::vector<std::pair<QString, QString>> cases = {
        {"lists.txt", "/data/lists.txt"},
        {"C:\\lists.txt", "C:\\lists.txt"},
        {"\\\\server\\lists.txt", "\\\\server\\lists.txt"},
        {"/srv/lists.txt", "/srv/lists.txt"},
        {"", ""}};
    for (const auto& [text, path] : cases) {
        state.TextFile = text;
        EXPECT_EQ(mainListingPath(state), path);
    }
}

TEST_F(Sources, NoSourcesClearsAndCountsZero) {
    view.sink.hits.push_back({});
    view.searched.push_back(12);
    run(state, view);
    EXPECT_TRUE(view.sink.hits.empty());
    EXPECT_EQ(view.found, 0);
    EXPECT_EQ(view.searched.back(), 0);
}

TEST_F(Sources, StopDuringMainListingStillSearchesOfflineLists) {
    bigMainListingThenOffline();
    // The user presses Find (now "Stop") during the first yield.
    view.onYield = [&] {
        if (view.yields == 1) run(state, view);
    };
    run(state, view);
    EXPECT_EQ(view.sink.hits.size(), 2001u);
    EXPECT_EQ(view.sink.hits.back().name, "jazz-offline");
    EXPECT_FALSE(state.SearchStop);
    EXPECT_EQ(view.caption, "Find");
    EXPECT_EQ(view.searched.back(), 2001);
}

// A stop request that nothing took up (a Cancel in the progress window, a walk stopped at a
// close, a Stop after a run's last poll) is not the next run's: it searches every line.
TEST_F(Sources, AStaleStopRequestDoesNotCutTheNextRunShort) {
    bigMainListingThenOffline();
    state.SearchStop = true;
    run(state, view);
    EXPECT_EQ(view.sink.hits.size(), 5001u);
    EXPECT_EQ(view.searched.back(), 5001);
    EXPECT_FALSE(state.SearchStop);
}

TEST_F(Sources, ClosedWindowEndsTheRunAfterTheCurrentFile) {
    bigMainListingThenOffline();
    view.onYield = [&] {
        state.SearchStop = true;  // what closing the main window sets
        state.Unloading = true;
    };
    run(state, view);
    EXPECT_EQ(view.sink.hits.size(), 2000u);
    EXPECT_TRUE(view.messages.empty());
}

// Where a search can fail with an exception: at a poll on the thread that searches, or on a
// worker of the parallel scan (a gatherer of hits that cannot be made).
struct FailingSearchCase {
    const char* name;
    ScanTuning tuning;
    bool onWorker;
};

void PrintTo(const FailingSearchCase& c, std::ostream* os) { *os << c.name; }

class SourceThatFails : public Sources, public ::testing::WithParamInterface<FailingSearchCase> {};

// The file whose search failed is named with the reason, as one that cannot be read; the run
// goes on with the next file and ends as any other.
TEST_P(SourceThatFails, IsReportedAndTheRunGoesOn) {
    const FailingSearchCase& c = GetParam();
    struct NoGatherer : test::RecordingSink {
        std::unique_ptr<HitSink> gatherer() const override { throw std::bad_alloc(); }
    };
    struct View : FakeView {
        HitSink& hitSink() override { return noGatherer ? static_cast<HitSink&>(failing) : sink; }
        bool noGatherer = false;
        NoGatherer failing;
    } view;
    view.query = "Jazz";
    view.desMatch = "0";
    view.noGatherer = c.onWorker;
    if (!c.onWorker) {
        view.onYield = [&] {
            if (view.yields == 1) throw std::bad_alloc();
        };
    }
    bigMainListingThenOffline();
    runSearch(state, view, CodePage::defaultPage(), usLocale(), c.tuning);
    EXPECT_EQ(view.messages, (std::vector<QString>{"Could not search the listing file " +
                                                   state.TextFile + ": out of memory"}));
    const auto& hits = c.onWorker ? view.failing.hits : view.sink.hits;
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits.back().name, "jazz-offline");
    EXPECT_EQ(view.captions, (std::vector<QString>{"Stop", "Find"}));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, SourceThatFails,
    ::testing::Values(FailingSearchCase{"poll_one_thread", ScanTuning{1}, false},
                      FailingSearchCase{"poll_parallel", ScanTuning{4, 8192}, false},
                      FailingSearchCase{"worker", ScanTuning{4, 8192}, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brindle

namespace brindle {
namespace {

// A search that reads a listing whole for want of an index hands it to the keeper, whose build
// the next search answers from, with the same hits.
TEST(IndexKeeper, BuildsWhatASearchReadWholeAndTheNextSearchUsesIt) {
    ListingFolder folder;
    const QString listing = folder.writeLines(
        "l.txt", {"Volume:    V", "Directory: \\jazz\\", fileLine("blues one"), fileLine("soul")});
    IndexKeeper keeper(folder.path("index"), CodePage::defaultPage());
    std::mutex mutex;
    std::condition_variable changed;
    QStringList built;
    keeper.setBuiltHook([&](const QString& path) {
        std::lock_guard lock(mutex);
        built.append(path);
        changed.notify_all();
    });
    const auto search = [&] {
        FakeView view;
        std::atomic<bool> stop = false;
        std::int64_t found = 0;
        ScanStats stats;
        ScanTuning tuning{1, 0, &stats};
        tuning.indexFolder = keeper.folder();
        tuning.indexedShare = 1;
        const SearchJob job{test::typedQuery("blues"), 50, {{listing, HitSource::Offline}}};
        runSearchJob(job, view, {stop, found, [] { return false; }}, CodePage::defaultPage(),
                     usLocale(), tuning, &keeper);
        EXPECT_EQ(found, 1);
        EXPECT_EQ(stats.listings.size(), 1u);
        return stats.listings.empty() ? IndexUse::Off : stats.listings[0].second;
    };
    EXPECT_EQ(search(), IndexUse::Missing);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] {
            return !built.empty();
        })) << "no index was built within 30 s";
    }
    EXPECT_EQ(built, QStringList{listing});
    EXPECT_EQ(search(), IndexUse::Answered);
}

// A listing of 200,000 file lines in one folder: a build of it takes many blocks.
QString writeBigListing(ListingFolder& folder) {
    std::string text = "Directory: \\a\\\r\n";
    for (int i = 0; i < 200000; ++i) text += fileLine("file " + std::to_string(i)) + "\r\n";
    return folder.write("big.txt", text);
}

// The keeper's build stands still while a window's search runs, and is built once it is over.
TEST(IndexKeeper, ABuildStandsStillWhileASearchRuns) {
    ListingFolder folder;
    const QString listing = writeBigListing(folder);
    IndexKeeper keeper(folder.path("index"), CodePage::defaultPage());
    std::mutex mutex;
    std::condition_variable changed;
    bool paused = false, built = false;
    keeper.setPausedHook([&] {
        std::lock_guard lock(mutex);
        paused = true;
        changed.notify_all();
    });
    keeper.setBuiltHook([&](const QString&) {
        std::lock_guard lock(mutex);
        built = true;
        changed.notify_all();
    });
    // At its first hit the search waits until the build stands still.
    struct WaitingSink : test::RecordingSink {
        std::function<void()> first;
        void hit(const Hit& h) override {
            if (first) std::exchange(first, nullptr)();
            test::RecordingSink::hit(h);
        }
    };
    struct View : FakeView {
        WaitingSink waiting;
        HitSink& hitSink() override { return waiting; }
    } view;
    bool pausedDuringSearch = false, builtDuringSearch = false;
    view.waiting.first = [&] {
        std::unique_lock lock(mutex);
        pausedDuringSearch =
            changed.wait_for(lock, std::chrono::seconds(20), [&] { return paused; });
        builtDuringSearch = built;
    };
    keeper.request(listing);
    std::atomic<bool> stop = false;
    std::int64_t found = 0;
    const SearchJob job{test::typedQuery("file"), 50, {{listing, HitSource::Offline}}};
    runSearchJob(job, view, {stop, found, [] { return false; }}, CodePage::defaultPage(),
                 usLocale(), ScanTuning{1}, &keeper);
    EXPECT_EQ(found, 200000);
    EXPECT_TRUE(pausedDuringSearch) << "the build did not stand still within 20 s of a search";
    EXPECT_FALSE(builtDuringSearch);
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return built; }))
        << "the build did not go on within 60 s of the search's end";
}

// A window closed during a build: the keeper stops it and leaves no half-written file.
TEST(IndexKeeper, DestroyedDuringABuildLeavesNoTemporaryFile) {
    ListingFolder folder;
    const QString listing = writeBigListing(folder);
    {
        IndexKeeper keeper(folder.path("index"), CodePage::defaultPage());
        keeper.request(listing);
    }
    const QStringList left = QDir(folder.path("index")).entryList(QDir::Files);
    for (const QString& name : left) EXPECT_FALSE(name.endsWith(".tmp")) << name.toStdString();
}

}  // namespace
}  // namespace brindle
