#include "ui/search_as_you_type.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/app_state.h"
#include "core/index_keeper.h"
#include "core/startup.h"
#include "core/typed_search.h"
#include "listing/listing_format.h"
#include "platform/code_page.h"
#include "platform/locale_format.h"
#include "platform/settings_store.h"
#include "support/event_loop.h"
#include "support/qt_print.h"
#include "support/scratch_files.h"
#include "support/scripted_dialogs.h"
#include "ui/search_form.h"

namespace brindle {
namespace {

// Listing text with one folder: `live` lines named "jazz live N.mp3", `jazz` named
// "jazz N.mp3", then `talk` named "talk N.txt".
std::string listingText(int live, int jazz, int talk) {
    const Locale us = Locale::usEnglish();
    const CodePage& page = CodePage::defaultPage();
    const DateTime date = DateTime::fromParts(2004, 3, 14, 21, 26, 53);
    std::string out;
    listing::appendFolderHeader(out, "CD1", "/music/");
    const auto lines = [&](int n, const std::string& stem, const char* suffix) {
        for (int i = 0; i < n; ++i)
            listing::appendFileLine(out, stem + std::to_string(i) + suffix, 1048576, date, us,
                                    page);
    };
    lines(live, "jazz live ", ".mp3");
    lines(jazz, "jazz ", ".mp3");
    lines(talk, "talk ", ".txt");
    return out;
}

// Holds the first run that reaches a poll until released; every other poll passes.
class FirstRunHold {
public:
    ~FirstRunHold() { release(); }
    void operator()() {
        if (taken_.exchange(true)) return;
        held_ = true;
        EXPECT_EQ(released_.wait_for(std::chrono::seconds(10)), std::future_status::ready)
            << "the first run was never released";
    }
    bool held() const { return held_; }
    void release() {
        if (!releasedOnce_.exchange(true)) release_.set_value();
    }

private:
    std::atomic<bool> taken_{false}, held_{false}, releasedOnce_{false};
    std::promise<void> release_;
    std::shared_future<void> released_ = release_.get_future().share();
};

class SearchAsYouTypeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        keeper = std::make_unique<IndexKeeper>(dir.filePath(QStringLiteral("index")),
                                               CodePage::defaultPage());
        keeper->setBuiltHook([this](const QString& path) {
            std::lock_guard lock(mutex);
            built.append(path);
            changed.notify_all();
        });
        form = std::make_unique<SearchForm>(state, dialogs, locale, settings);
        form->load(StartupEnvironment{{},
                                      dir.path(),
                                      dir.filePath(QStringLiteral("data")) + u'/',
                                      settings,
                                      DateTime::fromParts(2024, 1, 2),
                                      locale});
        form->setIndexKeeper(keeper.get());
        // After the keeper: the tuning keeps the keeper's index folder.
        ScanTuning tuning{1};
        tuning.indexedShare = 1;  // the index answers however many of the lines it names
        form->setSearchTuning(tuning);
    }

public:  // for the cases' arrangements too
    QString writeListing(const QString& name, const std::string& text) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(test::writeBytes(path, QByteArray::fromStdString(text)));
        return path;
    }
    // Builds the index of the listing at path; false when that took more than 30 s.
    bool buildIndex(const QString& path) {
        keeper->request(path);
        std::unique_lock lock(mutex);
        const bool done =
            changed.wait_for(lock, std::chrono::seconds(30), [&] { return built.contains(path); });
        return done && hasFreshIndex(keeper->folder(), path);
    }

protected:
    QString indexedMain(int live, int jazz, int talk) {
        const QString path =
            writeListing(QStringLiteral("main.txt"), listingText(live, jazz, talk));
        EXPECT_TRUE(buildIndex(path)) << "no index was built";
        state.TextFile = path;
        return path;
    }

    QLineEdit* box(const char* name) const {
        return form->findChild<QLineEdit*>(QString::fromLatin1(name));
    }
    // Keys typed into a box over what it holds, as a user selects it all and types.
    void typeOver(const char* name, const QString& text) {
        QLineEdit* b = box(name);
        b->setFocus();
        b->selectAll();
        QTest::keyClicks(b, text);
    }
    QString label(const char* name) const {
        return form->findChild<QLabel*>(QString::fromLatin1(name))->text();
    }
    bool idle() const { return !form->searchWorker().running(); }
    QStringList names() const {
        QStringList out;
        for (int row = 0; row < form->hitModel().rowCount(); ++row)
            out.append(form->hitModel().text(row, HitModel::Name));
        return out;
    }
    QStringList rows() const {
        QStringList out;
        for (int row = 0; row < form->hitModel().rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < form->hitModel().columnCount(); ++column)
                cells.append(form->hitModel().text(row, column));
            out.append(cells.join(u'|'));
        }
        return out;
    }
    // Lets the typing timer fire, and a search it starts end.
    void settle() {
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return !form->searchAsYouType().pending() && idle(); }, 10000))
            << "the search never ended";
    }

    QTemporaryDir dir;
    SettingsStore settings{dir.filePath(QStringLiteral("config"))};
    AppState state;
    test::ScriptedDialogs dialogs;
    Locale locale = Locale::usEnglish();
    std::mutex mutex;
    std::condition_variable changed;
    QStringList built;
    FirstRunHold hold;
    std::unique_ptr<IndexKeeper> keeper;  // outlives the window, as in the program
    std::unique_ptr<SearchForm> form;
};

// A query typed while the search of the one before is held on its thread: the new search starts
// at once (the window does not wait for the old run, whose thread is still going), shows only
// its own hits and never turns Find into Stop; what the old run sends after is dropped.
TEST_F(SearchAsYouTypeTest, ANewerQueryReplacesTheRunningOne) {
    indexedMain(3000, 0, 3000);
    form->show();
    form->searchWorker().setPollHook(std::ref(hold));
    typeOver("SearchStr", QStringLiteral("jazz"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return hold.held(); }, 10000)) << "typing started no search";
    EXPECT_EQ(form->findButton()->text(), "Find");
    EXPECT_EQ(form->searchWorker().kind(), SearchWorker::Kind::Typed);

    typeOver("SearchStr", QStringLiteral("talk"));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return idle() && form->hitModel().rowCount() == 3000; }, 10000))
        << form->hitModel().rowCount() << " rows";
    EXPECT_EQ(form->searchWorker().threads(), 2) << "the old run is still held";
    EXPECT_EQ(form->findButton()->text(), "Find");
    EXPECT_EQ(label("lblFound"), "3000");
    EXPECT_EQ(label("lblSearched"), "6000");
    EXPECT_TRUE(names().filter(QStringLiteral("jazz")).isEmpty());

    // The old run, let go, stops at its poll and shows nothing more.
    hold.release();
    QTest::qWait(50);
    EXPECT_EQ(form->hitModel().rowCount(), 3000);
    EXPECT_TRUE(names().filter(QStringLiteral("jazz")).isEmpty());
    EXPECT_EQ(label("lblFound"), "3000");
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

// Enter while a typed search runs, or before one is due: Find's own search of the text as it
// stands, with exactly the rows and counters of a Find on its own.
TEST_F(SearchAsYouTypeTest, FindDuringTypingGivesExactlyTheFindResult) {
    indexedMain(2500, 2500, 3000);
    form->show();
    box("SearchStr")->setText(QStringLiteral("jazz live"));
    form->findButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle(); }, 10000));
    const QStringList expected = rows();
    const QString found = label("lblFound"), searched = label("lblSearched");
    ASSERT_EQ(expected.size(), 2500);

    // "jazz" is searched as typed and held; " live" and Enter follow.
    form->searchWorker().setPollHook(std::ref(hold));
    typeOver("SearchStr", QStringLiteral("jazz"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return hold.held(); }, 10000)) << "typing started no search";
    QTest::keyClicks(box("SearchStr"), QStringLiteral(" live"));
    QTest::keyClick(box("SearchStr"), Qt::Key_Return);
    EXPECT_EQ(form->findButton()->text(), "Stop");
    EXPECT_EQ(form->searchWorker().kind(), SearchWorker::Kind::Find);
    settle();
    EXPECT_EQ(rows(), expected);
    EXPECT_EQ(label("lblFound"), found);
    EXPECT_EQ(label("lblSearched"), searched);
    hold.release();
    QTest::qWait(50);
    EXPECT_EQ(rows(), expected);

    // Typed and Enter at once: the typed search that was due never comes.
    typeOver("SearchStr", QStringLiteral("talk"));
    QTest::keyClick(box("SearchStr"), Qt::Key_Return);
    settle();
    EXPECT_FALSE(form->searchAsYouType().pending());
    EXPECT_EQ(form->searchWorker().kind(), SearchWorker::Kind::Find);
    EXPECT_EQ(form->hitModel().rowCount(), 3000);
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

// Typing during a Find's run replaces that run too: the button reads Find again at once, and
// only the typed query's hits are listed.
TEST_F(SearchAsYouTypeTest, TypingDuringAFindEndsItsStop) {
    indexedMain(3000, 0, 3000);
    form->show();
    form->searchWorker().setPollHook(std::ref(hold));
    box("SearchStr")->setText(QStringLiteral("jazz"));
    form->findButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hold.held(); }, 10000)) << "Find started no search";
    EXPECT_EQ(form->findButton()->text(), "Stop");

    typeOver("SearchStr", QStringLiteral("talk"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return form->searchWorker().kind() == SearchWorker::Kind::Typed; }, 10000));
    EXPECT_EQ(form->findButton()->text(), "Find");
    settle();
    EXPECT_EQ(form->hitModel().rowCount(), 3000);
    EXPECT_TRUE(names().filter(QStringLiteral("jazz")).isEmpty());
    hold.release();
    QTest::qWait(50);
    EXPECT_EQ(form->hitModel().rowCount(), 3000);
    EXPECT_EQ(form->findButton()->text(), "Find");
}

// A query that only narrows the last one searched is answered from its hits, with the rows and
// counters of Find's own search of it; not after a change of the listing (indexed again), nor
// after a run that Stop cut short.
TEST_F(SearchAsYouTypeTest, ANarrowerQueryIsAnsweredFromTheHitsBefore) {
    const QString main = indexedMain(2500, 2500, 3000);
    form->show();
    box("SearchStr")->setText(QStringLiteral("jazz live"));
    form->findButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle(); }, 10000));
    const QStringList expected = rows();
    const QString searched = label("lblSearched");
    ASSERT_EQ(expected.size(), 2500);

    // Scored again on the window's thread, and on a thread of its own.
    for (const std::size_t here : {SearchWorker::kRescoreHere, std::size_t(0)}) {
        form->searchWorker().setMostRescoredHere(here);
        typeOver("SearchStr", QStringLiteral("jazz"));  // wider: searched
        settle();
        EXPECT_FALSE(form->searchWorker().rescored());
        EXPECT_EQ(form->hitModel().rowCount(), 5000);
        QTest::keyClicks(box("SearchStr"), QStringLiteral(" live"));
        settle();
        EXPECT_TRUE(form->searchWorker().rescored());
        EXPECT_EQ(rows(), expected);
        EXPECT_EQ(label("lblFound"), "2500");
        EXPECT_EQ(label("lblSearched"), searched);
    }

    // The listing rewritten and indexed again after "jazz": " live" is searched in it.
    typeOver("SearchStr", QStringLiteral("jazz"));
    settle();
    writeListing(QStringLiteral("main.txt"), listingText(1000, 2500, 3000));
    {
        std::lock_guard lock(mutex);
        built.clear();
    }
    ASSERT_TRUE(buildIndex(main)) << "no index was built";
    QTest::keyClicks(box("SearchStr"), QStringLiteral(" live"));
    settle();
    EXPECT_FALSE(form->searchWorker().rescored());
    EXPECT_EQ(form->hitModel().rowCount(), 1000);
    EXPECT_EQ(label("lblFound"), "1000");

    // A Find of "jazz" stopped at its first poll: its hits are not all there are.
    form->searchWorker().setPollHook(std::ref(hold));
    box("SearchStr")->setText(QStringLiteral("jazz"));
    form->findButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hold.held(); }, 10000)) << "Find started no search";
    form->findButton()->click();  // Stop
    hold.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle(); }, 10000));
    ASSERT_LT(form->hitModel().rowCount(), 3500);
    QTest::keyClicks(box("SearchStr"), QStringLiteral(" "));  // narrows "jazz", not "jazz live"
    settle();
    EXPECT_FALSE(form->searchWorker().rescored());
    EXPECT_EQ(form->hitModel().rowCount(), 3500);
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

// A narrower query typed while the search of the one before runs waits for that run, unseen,
// and is answered from its hits; past the wait's limit it is searched on its own.
TEST_F(SearchAsYouTypeTest, ANarrowerQueryWaitsForTheRunGoing) {
    indexedMain(2500, 2500, 3000);
    form->show();
    SearchWorker& worker = form->searchWorker();
    worker.setMostWait(std::chrono::seconds(10));
    worker.setPollHook(std::ref(hold));
    typeOver("SearchStr", QStringLiteral("jazz"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return hold.held(); }, 10000)) << "typing started no search";
    const std::uint64_t held = worker.run();
    QTest::keyClicks(box("SearchStr"), QStringLiteral(" live"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return worker.run() != held; }, 10000))
        << "the narrower query never came";
    // What the held run showed before stays, and nothing more of it comes.
    const int before = form->hitModel().rowCount();
    QTest::qWait(20);
    EXPECT_TRUE(worker.running());
    EXPECT_EQ(form->hitModel().rowCount(), before) << "rows of the run waited for were shown";
    hold.release();
    settle();
    EXPECT_TRUE(worker.rescored());
    EXPECT_EQ(form->hitModel().rowCount(), 2500);
    EXPECT_EQ(names().filter(QStringLiteral("live")).size(), 2500);
    EXPECT_EQ(label("lblFound"), "2500");
    EXPECT_EQ(label("lblSearched"), "8000");

    // Held past the limit: searched on its own, and the run waited for shows nothing after.
    FirstRunHold second;
    worker.setPollHook(std::ref(second));
    worker.setMostWait(std::chrono::milliseconds(30));
    typeOver("SearchStr", QStringLiteral("talk"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.held(); }, 10000))
        << "typing started no search";
    QTest::keyClicks(box("SearchStr"), QStringLiteral(" 1"));
    settle();
    EXPECT_FALSE(worker.rescored());
    int withOne = 0;
    for (int i = 0; i < 3000; ++i) withOne += std::to_string(i).find('1') != std::string::npos;
    EXPECT_EQ(form->hitModel().rowCount(), withOne);
    second.release();
    QTest::qWait(50);
    EXPECT_EQ(form->hitModel().rowCount(), withOne);
    EXPECT_EQ(label("lblFound"), QString::number(withOne));
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

// A change of the desired match searches too, with the value Find would read, and leaves the
// box as typed (Find writes back its own reading).
TEST_F(SearchAsYouTypeTest, ADesiredMatchTypedSearchesWithoutRewritingTheBox) {
    indexedMain(0, 40, 20);
    form->show();
    box("SearchStr")->setText(QStringLiteral("jazz rock"));  // "jazz" scores 50
    typeOver("DesMatch", QStringLiteral("049"));
    settle();
    EXPECT_EQ(form->searchWorker().kind(), SearchWorker::Kind::Typed);
    EXPECT_EQ(form->hitModel().rowCount(), 40);
    EXPECT_EQ(box("DesMatch")->text(), "049");
    typeOver("DesMatch", QStringLiteral("50"));
    settle();
    EXPECT_EQ(form->hitModel().rowCount(), 0);
    EXPECT_EQ(label("lblFound"), "0");
}

struct NothingCase {
    const char* name;
    // Makes the window's run one that typing must not start.
    std::function<void(SearchAsYouTypeTest&, AppState&, SearchForm&)> arrange;
    const char* query;
};

void PrintTo(const NothingCase& c, std::ostream* os) { *os << c.name; }

class TypingStartsNothing : public SearchAsYouTypeTest,
                            public ::testing::WithParamInterface<NothingCase> {};

// Where a listing of the run has no fresh index (or the setting is off, or the words narrow
// nothing) typing starts no search: no thread, no message, the hits and counters as they were.
TEST_P(TypingStartsNothing, AndFindStillSearches) {
    indexedMain(10, 0, 0);
    form->show();
    GetParam().arrange(*this, state, *form);
    typeOver("SearchStr", QString::fromLatin1(GetParam().query));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->searchAsYouType().pending(); }, 10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(form->searchWorker().threads(), 0);
    EXPECT_EQ(form->hitModel().rowCount(), 0);
    EXPECT_EQ(label("lblFound"), "0");
    EXPECT_EQ(label("lblSearched"), "0");
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_EQ(form->findButton()->text(), "Find");

    form->findButton()->click();
    EXPECT_EQ(form->searchWorker().kind(), SearchWorker::Kind::Find);
    EXPECT_TRUE(QTest::qWaitFor([&] { return idle(); }, 10000));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TypingStartsNothing,
    ::testing::Values(
        NothingCase{"SettingOff",
                    [](auto&, AppState& s, SearchForm&) { s.SearchAsYouType = false; }, "jazz"},
        NothingCase{"NoIndexKeeper",
                    [](auto&, AppState&, SearchForm& f) { f.setIndexKeeper(nullptr); }, "jazz"},
        NothingCase{"AnOfflineListAppendedToSinceItsBuild",
                    [](SearchAsYouTypeTest& t, AppState& s, SearchForm&) {
                        const QString off =
                            t.writeListing(QStringLiteral("off.txt"), listingText(10, 0, 0));
                        ASSERT_TRUE(t.buildIndex(off));
                        QFile f(off);
                        ASSERT_TRUE(f.open(QIODevice::Append));
                        f.write(QByteArray::fromStdString(listingText(1, 0, 0)));
                        s.OfflineLists.rows.append({QStringLiteral("Off"), off});
                    },
                    "jazz"},
        NothingCase{"ALocalListingNotWrittenYet",
                    [](auto&, AppState& s, SearchForm&) {
                        s.LocalLocations.rows.append({QStringLiteral("Music"), "/srv/music/"});
                    },
                    "jazz"},
        NothingCase{"WordsTooShortToNarrow", [](auto&, AppState&, SearchForm&) {}, "ja"}),
    [](const auto& info) { return std::string(info.param.name); });

// The window closed during a background build of the keeper, a keystroke before: the typed
// search that was due never starts, the event loop ends without waiting for the build, and the
// keeper, destroyed after the window, stops the build and leaves no half-written file.
TEST_F(SearchAsYouTypeTest, CloseDuringABackgroundIndexBuild) {
    indexedMain(10, 0, 0);
    const QString big = writeListing(QStringLiteral("big.txt"), listingText(0, 0, 400000));
    form->show();
    keeper->request(big);
    bool buildRunningAtClose = false;
    QTimer::singleShot(0, form.get(), [&] {
        typeOver("SearchStr", QStringLiteral("jazz"));
        {
            std::lock_guard lock(mutex);
            buildRunningAtClose = !built.contains(big);
        }
        form->close();
    });
    EXPECT_TRUE(test::execWithin(std::chrono::seconds(10))) << "the event loop did not end";
    EXPECT_TRUE(buildRunningAtClose) << "the build was over before the close";
    EXPECT_TRUE(state.Unloading);
    QTest::qWait(SearchAsYouType::kDelayMs * 3);
    EXPECT_EQ(form->searchWorker().threads(), 0);
    EXPECT_EQ(form->hitModel().rowCount(), 0);

    form.reset();
    keeper.reset();
    for (const QString& name : QDir(dir.filePath(QStringLiteral("index"))).entryList(QDir::Files))
        EXPECT_TRUE(name.endsWith(QStringLiteral(".index"))) << name.toStdString();
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

}  // namespace
}  // namespace brindle
