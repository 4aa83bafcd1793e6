// The main window while a rescan, a download or an unpack runs: which controls may start another
// operation, and what a Stop, a failure or an exception inside one leaves behind.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "core/app_state.h"
#include "core/startup.h"
#include "listing/listing_format.h"
#include "platform/code_page.h"
#include "platform/locale_format.h"
#include "platform/settings_store.h"
#include "support/qt_print.h"
#include "support/scratch_files.h"
#include "support/scripted_dialogs.h"
#include "support/zip_files.h"
#include "ui/index_problems_window.h"
#include "ui/search_form.h"

namespace brindle {
namespace {

// The window's yields, counted, with a hook where the user acts; events are processed as in a
// real yield.
class HookYield : public EventYield {
public:
    void yieldToUi() override {
        ++count;
        if (onYield) onYield(count);
        QCoreApplication::processEvents();
    }
    int count = 0;
    std::function<void(int)> onYield;
};

// The controls that start an operation or a search, each enabled or not.
struct Controls {
    bool reScan, addLocal, editOffline, webUpdate, find;
    friend bool operator==(const Controls&, const Controls&) = default;
    friend void PrintTo(const Controls& c, std::ostream* os) {
        *os << "ReScan " << c.reScan << ", AddLocal " << c.addLocal << ", EditOffline "
            << c.editOffline << ", WebUpdate " << c.webUpdate << ", Find " << c.find;
    }
};
constexpr Controls kAllEnabled{true, true, true, true, true};
constexpr Controls kOnlyFind{false, false, false, false, true};

class RescanControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(data));
        QTcpServer probe;  // a loopback port that nobody listens on once the probe is gone
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        setting("LocalFolder", data);
        setting("ArchiveFile", "main.zip");
        setting("WebServer", QStringLiteral("127.0.0.1:%1").arg(probe.serverPort()));
    }

    void setting(const char* key, const QString& value) {
        ASSERT_TRUE(settings.save("Brindle", QString::fromLatin1(key), value));
    }

    void open() {
        form = std::make_unique<SearchForm>(state, dialogs, locale, settings);
        form->setEventYield(&yield);
        form->load(StartupEnvironment{
            {}, dir.path(), data, settings, DateTime::fromParts(2024, 1, 2, 3, 4, 5), locale});
    }

    QAction* item(const char* name) const {
        return form->findChild<QAction*>(QString::fromLatin1(name));
    }
    QPushButton* button(const char* name) const {
        return form->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    Controls controls() const {
        return {item("ReScan")->isEnabled(), item("AddLocal")->isEnabled(),
                item("EditOffline")->isEnabled(), button("WebUpdate")->isEnabled(),
                button("Find")->isEnabled()};
    }

    // A location folder of `folders` subfolders with `files` files each.
    QString tree(const QString& name, int folders, int files) {
        const QString root = dir.filePath(QStringLiteral("trees/") + name);
        for (int f = 0; f < folders; ++f)
            for (int i = 0; i < files; ++i)
                EXPECT_TRUE(test::writeBytes(
                    QStringLiteral("%1/folder %2/file %3.mp3").arg(root).arg(f).arg(i), "x"));
        return root;
    }

    // A main listing of n hits for "jazz live", searched on one thread.
    void mainListing(int n) {
        std::string text;
        listing::appendFolderHeader(text, "CD1", "/cd/");
        for (int i = 0; i < n; ++i)
            listing::appendFileLine(text, "jazz live " + std::to_string(i) + ".mp3", 1, DateTime{},
                                    locale, CodePage::defaultPage());
        ASSERT_TRUE(test::writeBytes(data + "main.txt", QByteArray::fromStdString(text)));
        state.TextFile = QStringLiteral("main.txt");
        form->setSearchTuning(ScanTuning{1});
    }

    // Closes a results window as soon as it shows, and keeps what it said.
    void closeResultsWhenShown() {
        QObject::connect(&resultsWatch, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* results = qobject_cast<IndexProblemsWindow*>(w);
                    results && results->isVisible()) {
                    resultsShown.append(results->probList()->toPlainText());
                    results->closeButton()->click();
                }
        });
        resultsWatch.start(10);
    }

    QTemporaryDir dir;
    QString data = dir.filePath(QStringLiteral("data")) + u'/';
    SettingsStore settings{dir.filePath(QStringLiteral("config"))};
    AppState state;
    test::ScriptedDialogs dialogs;
    Locale locale = Locale::usEnglish();
    HookYield yield;
    QTimer resultsWatch;
    QStringList resultsShown;
    std::unique_ptr<SearchForm> form;  // last: it refers to everything above
};

struct OperationCase {
    const char* name;
    // Before the window opens, and what starts the operation once it is open (nothing: the
    // start-up starts it).
    std::function<void(RescanControlsTest&)> arrange;
    std::function<void(RescanControlsTest&)> start;
};

void PrintTo(const OperationCase& c, std::ostream* os) { *os << c.name; }

class RescanControlsDuring : public RescanControlsTest,
                             public ::testing::WithParamInterface<OperationCase> {
public:
    using RescanControlsTest::button;
    using RescanControlsTest::item;
    using RescanControlsTest::setting;
    using RescanControlsTest::tree;
    AppState& appState() { return state; }
    QString dataFolder() const { return data; }
};

// While one of them runs, the controls that would start another are disabled (their shortcuts
// with them) and a search may still start; afterwards each is as it was.
TEST_P(RescanControlsDuring, AnOperationOnlyFindStaysEnabled) {
    const OperationCase& c = GetParam();
    c.arrange(*this);
    std::optional<Controls> during;
    bool watching = !c.start;  // from the start of the operation on
    const auto look = [&] {
        if (watching && !during) during = controls();
    };
    yield.onYield = [&](int) { look(); };
    dialogs.onShow = [&](const test::ScriptedDialogs::Shown&) { look(); };
    open();
    watching = true;
    if (c.start) c.start(*this);
    ASSERT_TRUE(during.has_value()) << "no yield and no message during the operation";
    EXPECT_EQ(*during, kOnlyFind);
    EXPECT_EQ(controls(), kAllEnabled);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, RescanControlsDuring,
    ::testing::Values(
        OperationCase{"rescan", [](RescanControlsTest&) {},
                      [](RescanControlsTest& t) {
                          auto& d = static_cast<RescanControlsDuring&>(t);
                          d.appState().LocalLocations.rows = {{"Music", d.tree("music", 2, 2)}};
                          d.item("ReScan")->trigger();
                      }},
        // The server's port is closed: the download fails at once with a message.
        OperationCase{"download", [](RescanControlsTest&) {},
                      [](RescanControlsTest& t) {
                          static_cast<RescanControlsDuring&>(t).button("WebUpdate")->click();
                      }},
        // The archive holds an entry that is refused: its unpacking at start-up says so.
        OperationCase{"unpack",
                      [](RescanControlsTest& t) {
                          auto& d = static_cast<RescanControlsDuring&>(t);
                          d.setting("TextFile", "main.txt");
                          ASSERT_TRUE(test::makeZip(d.dataFolder() + "main.zip",
                                                    {{"main.txt", "catalogue"}, {"../x", "out"}}));
                      },
                      nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// A Stop meant for a search that runs beside a rescan stops that search only: the location's
// listing is whole (a shared stop request once cut it to 63 of its 405 lines).
TEST_F(RescanControlsTest, FindThenStopDuringARescanLeaveItsListingWhole) {
    open();
    const QString music = tree("music", 40, 5);
    state.LocalLocations.rows = {{"Music", music}};
    mainListing(20000);
    bool searchRanBeside = false;
    yield.onYield = [&](int n) {
        if (n != 5) return;
        form->findChild<QLineEdit*>(QStringLiteral("SearchStr"))->setText("jazz live");
        button("Find")->click();
        searchRanBeside = form->searchWorker().running();
        button("Find")->click();  // Stop
    };
    item("ReScan")->trigger();
    EXPECT_TRUE(searchRanBeside);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->searchWorker().running(); }, 10000))
        << "the search did not end";

    const QByteArray listing = test::readBytes(data + "Music.txt");
    EXPECT_EQ(listing.count("\r\n"), 405);
    for (int f = 0; f < 40; ++f)
        EXPECT_TRUE(listing.contains(
            QStringLiteral("Directory: %1/folder %2/\r\n\r\nfile ").arg(music).arg(f).toUtf8()))
            << f;
    EXPECT_EQ(button("Find")->text(), "Find");
    EXPECT_FALSE(state.RefreshStop);
}

// An exception in a handler fails that action with a message: the controls come back, and the
// next operation runs as usual. A handler that fails again while that message is open (a timer's
// would at every tick) opens no second one.
TEST_F(RescanControlsTest, AHandlerThatThrowsFailsWithAMessageAndTheWindowGoesOn) {
    open();
    int failedAgain = 0;
    dialogs.onShow = [&](const test::ScriptedDialogs::Shown& shown) {
        if (!shown.text.startsWith("The operation failed"))
            throw std::runtime_error("the box broke");
        if (failedAgain++ == 0) button("WebUpdate")->click();
    };
    button("WebUpdate")->click();
    const QStringList texts = dialogs.texts();
    ASSERT_EQ(texts.size(), 3) << texts.join('\n').toStdString();
    EXPECT_EQ(texts[1], "The operation failed: the box broke");
    EXPECT_EQ(texts[2], texts[0]);  // the download's own failure, once more
    EXPECT_EQ(failedAgain, 1);
    EXPECT_EQ(controls(), kAllEnabled);

    dialogs.onShow = {};
    state.LocalLocations.rows = {{"Music", tree("music", 1, 1)}};
    item("ReScan")->trigger();
    EXPECT_TRUE(test::readBytes(data + "Music.txt").contains("file 0.mp3"));
}

// A walk that fails (memory runs short in a yield) keeps the old listing and says so; the
// rescan goes on with the next location and the window with the next action.
TEST_F(RescanControlsTest, AWalkThatThrowsKeepsItsListingAndTheRescanGoesOn) {
    open();
    state.LocalLocations.rows = {{"Music", tree("music", 3, 3)}, {"Docs", tree("docs", 1, 1)}};
    ASSERT_TRUE(test::writeBytes(data + "Music.txt", "old"));
    yield.onYield = [&](int n) {
        if (n == 3) throw std::bad_alloc();
    };
    closeResultsWhenShown();
    item("ReScan")->trigger();
    EXPECT_EQ(test::readBytes(data + "Music.txt"), "old");
    EXPECT_TRUE(test::readBytes(data + "Docs.txt").contains("file 0.mp3"));
    ASSERT_EQ(resultsShown.size(), 1);
    EXPECT_TRUE(resultsShown[0].startsWith("Music (" + state.LocalLocations.rows[0].path +
                                           "/) was not refreshed (out of memory), its listing "
                                           "of "))
        << resultsShown[0].toStdString();
    EXPECT_FALSE(state.RefreshBusy);
    EXPECT_EQ(form->windowTitle(), "Brindle");
    EXPECT_EQ(controls(), kAllEnabled);
}

// The search's own thread: a failure at one of its polls ends the search of that file with a
// message, and the next search runs whole.
TEST_F(RescanControlsTest, ASearchThatThrowsOnItsThreadSaysSo) {
    open();
    mainListing(5000);
    form->searchWorker().setPollHook([] { throw std::runtime_error("no more room"); });
    auto* box = form->findChild<QLineEdit*>(QStringLiteral("SearchStr"));
    box->setText("jazz live");
    button("Find")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->searchWorker().running(); }, 10000))
        << "the search did not end";
    EXPECT_EQ(dialogs.texts(), QStringList({"Could not search the listing file " + data +
                                            "main.txt: no more room"}));
    EXPECT_EQ(button("Find")->text(), "Find");

    form->searchWorker().setPollHook(nullptr);
    button("Find")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->searchWorker().running(); }, 10000))
        << "the search did not end";
    EXPECT_EQ(form->hitModel().rowCount(), 5000);
}

// A rescan says in the status bar how many locations and files it listed; a location whose
// folder is gone keeps its listing and is not counted.
TEST_F(RescanControlsTest, ARescanSaysWhatItListed) {
    open();
    closeResultsWhenShown();
    const struct {
        bool missingSecond;
        const char* said;
    } cases[] = {{false, "Rescan listed 2 locations, 1,005 files"},
                 {true, "Rescan listed 1 of 2 locations, 1,000 files"}};
    state.LocalLocations.rows = {{"Music", tree("music", 200, 5)}, {"Talks", tree("talks", 1, 5)}};
    for (const auto& c : cases) {
        if (c.missingSecond) state.LocalLocations.rows[1].path = dir.filePath("unplugged");
        item("ReScan")->trigger();
        EXPECT_EQ(form->statusBar()->currentMessage(), QString::fromLatin1(c.said));
    }
    EXPECT_EQ(resultsShown.size(), 1);
}

}  // namespace
}  // namespace brindle
