/*
 * Runs runCloseHandler on an AppState filled by hand and checks what it leaves in the settings
 * file, the two location tables and the window's call log. A quit has two parts: the handler saves
 * everything once and raises the stop flags, then runQuitStep waits for a running refresh and
 * closes the main window. The later tests put runStartup in front, to see how unreadable settings
 * are reported and what the quit writes afterwards. State and view live in the fixture, so
 * repeated calls in one test act on the same run unless the state is rebuilt.
 */
#include "core/shutdown.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "core/startup.h"
#include "support/brindle_printers.h"
#include "support/scratch_files.h"

namespace brindle {
namespace {

using test::readBytes;
using test::writeBytes;

// Records what shutdown asks of the window, in order.
class ScriptedShutdownView : public ShutdownView {
public:
    bool isMinimised() const override { return minimised; }
    QRectF placementTwips() const override { return placement; }
    void message(const QString& text) override {
        messages.append(text);
        log.append("message");
    }
    void yieldToUi() override {
        log.append("yield");
        // Lets a test act in the middle of a close, as an event handled during the yield would.
        if (duringYield) duringYield();
    }
    void closeOtherWindows() override { log.append("closeOthers"); }
    void enableSndQTime(bool enabled) override { log.append(enabled ? "timerOn" : "timerOff"); }
    void closeMainWindow() override { log.append("closeMain"); }

    bool minimised = false;
    QRectF placement{300, 150, 8000, 5000};
    QStringList messages;
    QStringList log;
    std::function<void()> duringYield;
};

class ShutdownTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(data));
        state.LocalFolder = data;
        state.TextFile = "main.txt";
        state.ArchiveFile = "main.zip";
        state.WebServer = "updates.example";
        state.NickName = "kit";
        state.JoinDate = DateTime::fromParts(2004, 3, 14, 21, 26, 53);
        // The comma inside the first name shows whether the table's quoting holds.
        state.LocalLocations.rows = {{"Rock, Pop", "/m/rock/"}, {"Jazz", "/m/jazz/"}};
        state.OfflineLists.rows = {{"Archive", "/lists/archive.txt"}};
    }

    // The same state is passed each time, so a second call in a test is a second close of one run.
    ShutdownResult close() { return runCloseHandler(state, view, store, locale); }
    QString stored(const QString& key, const QString& app = "Brindle") const {
        return store.read(app, key, "<none>");
    }

    // Members are initialised in the order of declaration: data and store are built from root, so
    // root has to stay first.
    QTemporaryDir root;
    QString data = root.path() + "/data/";
    SettingsStore store{root.path() + "/config"};
    Locale locale = Locale::usEnglish();
    AppState state;
    ScriptedShutdownView view;
};

TEST_F(ShutdownTest, SavesSettingsPlacementAndBothTables) {
    const ShutdownResult r = close();
    EXPECT_TRUE(r.ran);
    EXPECT_TRUE(r.problems.isEmpty());
    EXPECT_EQ(stored("LocalFolder"), data);
    EXPECT_EQ(stored("TextFile"), "main.txt");
    EXPECT_EQ(stored("ArchiveFile"), "main.zip");
    EXPECT_EQ(stored("WebServer"), "updates.example");
    // The date is stored as text in the locale's own form: 21:26:53 becomes 9:26:53 PM.
    EXPECT_EQ(stored("JoinDate"), "3/14/2004 9:26:53 PM");
    EXPECT_EQ(stored("NickName"), "kit");
    // QRectF takes left, top, width, height, so 300 is Left and 150 is Top.
    EXPECT_EQ(stored("Top"), "150");
    EXPECT_EQ(stored("Left"), "300");
    EXPECT_EQ(stored("Width"), "8000");
    EXPECT_EQ(stored("Height"), "5000");
    // A UTF-8 byte-order mark, then one line for each row with both fields in quotes and CR LF at
    // its end.
    EXPECT_EQ(readBytes(data + "Locations.txt"),
              "\xEF\xBB\xBF\"Rock, Pop\",\"/m/rock/\"\r\n\"Jazz\",\"/m/jazz/\"\r\n");
    EXPECT_EQ(readBytes(data + "OfflineLocations.txt"),
              "\xEF\xBB\xBF\"Archive\",\"/lists/archive.txt\"\r\n");
    EXPECT_TRUE(state.Unloading && state.SearchStop && state.RefreshStop && state.UpdateStop &&
                state.QuitPending);
    EXPECT_FALSE(state.QuitDuringRefresh);
    // The main window is not closed here; the timer is left on, and runQuitStep does the rest.
    EXPECT_EQ(view.log, (QStringList{"closeOthers", "timerOn"}));
}

// A quit replaces the settings file once, with every value in it.
TEST_F(ShutdownTest, SettingsFileIsReplacedOnce) {
    // Counts the replacements and passes each on to the real call, so the file is still written.
    class CountingRenames : public WriteCalls {
    public:
        int rename(const char* from, const char* to) override {
            ++renames;
            return WriteCalls::rename(from, to);
        }
        int renames = 0;
    } calls;
    // The same folder as the fixture's store, so stored() below sees what this one wrote.
    SettingsStore counted(store.folder(), calls);
    EXPECT_TRUE(runCloseHandler(state, view, counted, locale).problems.isEmpty());
    // NickName is a setting and Height belongs to the placement: one rename has to carry both,
    // where a save for each would count two.
    EXPECT_EQ(calls.renames, 1);
    EXPECT_EQ(stored("NickName"), "kit");
    EXPECT_EQ(stored("Height"), "5000");
}

TEST_F(ShutdownTest, MinimisedWindowKeepsTheLastPlacement) {
    // Differs from the view's 150, so a placement saved in spite of the minimised window would
    // show.
    ASSERT_TRUE(store.save("Brindle", "Top", "10"));
    view.minimised = true;
    close();
    EXPECT_EQ(stored("Top"), "10");
    EXPECT_EQ(stored("Width"), "<none>");
    EXPECT_EQ(stored("NickName"), "kit");
}

TEST_F(ShutdownTest, EmptyTableWritesAnEmptyFile) {
    ASSERT_TRUE(writeBytes(data + "Locations.txt", "\"old\",\"row\"\r\n"));
    state.LocalLocations.rows.clear();
    close();
    EXPECT_TRUE(QFileInfo::exists(data + "Locations.txt"));
    // Not even the byte-order mark is written, which alone would make three bytes.
    EXPECT_EQ(QFileInfo(data + "Locations.txt").size(), 0);
}

TEST_F(ShutdownTest, EmptyNewDataFolderIsUsable) {
    ASSERT_TRUE(QDir(data).isEmpty());
    EXPECT_TRUE(close().problems.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(data + "Locations.txt"));
}

TEST_F(ShutdownTest, InvalidDataFolderIsReportedForEachTable) {
    ASSERT_TRUE(writeBytes(root.path() + "/plain", "x"));
    // A folder that does not exist, and a path whose last part is an ordinary file.
    for (const QString& folder : {root.path() + "/missing/", root.path() + "/plain/"}) {
        // AppState holds an atomic flag and cannot be assigned: a fresh one in its place.
        std::destroy_at(&state);
        // A live object has to be back in place before the next line uses it, and at the fixture's
        // end, which destroys the member again. The fresh state also forgets the first pass's
        // close; with the old one the second pass would be a repeated close that saves nothing.
        std::construct_at(&state);
        state.LocalFolder = folder;
        state.NickName = "kit";
        view.messages.clear();
        close();
        const QString text =
            "The Local Data Folder path is invalid.\r\n\r\n"
            "Unable to save the online sources list.";
        EXPECT_EQ(view.messages, (QStringList{text, text})) << folder.toStdString();
        EXPECT_EQ(stored("NickName"), "kit");
        EXPECT_TRUE(state.QuitPending);
    }
    // The handler must neither create the missing folder nor write over the ordinary file.
    EXPECT_FALSE(QFileInfo::exists(root.path() + "/missing"));
    EXPECT_EQ(readBytes(root.path() + "/plain"), "x");
}

TEST_F(ShutdownTest, TableNotReadCompletelyAtStartupIsKept) {
    const QByteArray old = test::numberedLocationLines(2001);
    ASSERT_TRUE(writeBytes(data + "Locations.txt", old));
    // Set by hand, as no start-up runs here. Without it the two rows in state would replace the
    // file.
    state.localLocationsGuard.readIncomplete = true;
    const ShutdownResult r = close();
    EXPECT_EQ(readBytes(data + "Locations.txt"), old);
    ASSERT_EQ(r.problems.size(), 1);
    EXPECT_TRUE(r.problems[0].contains(data + "Locations.txt"));
    EXPECT_EQ(readBytes(data + "OfflineLocations.txt"),
              "\xEF\xBB\xBF\"Archive\",\"/lists/archive.txt\"\r\n");
    EXPECT_EQ(stored("NickName"), "kit");
}

TEST_F(ShutdownTest, TableSavedInTheEditorIsWrittenDespiteAnIncompleteRead) {
    ASSERT_TRUE(writeBytes(data + "Locations.txt", "\"old\""));
    // savedByEditor outranks readIncomplete: the rows in memory were saved on purpose, so the old
    // file may go.
    state.localLocationsGuard = {.readIncomplete = true, .savedByEditor = true};
    EXPECT_TRUE(close().problems.isEmpty());
    EXPECT_EQ(readBytes(data + "Locations.txt"),
              "\xEF\xBB\xBF\"Rock, Pop\",\"/m/rock/\"\r\n\"Jazz\",\"/m/jazz/\"\r\n");
}

TEST_F(ShutdownTest, GuardedTableWithoutAFileIsWritten) {
    // The guard protects rows on disk that were not read; with no file there is nothing to lose.
    state.offlineListsGuard.readIncomplete = true;
    EXPECT_TRUE(close().problems.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(data + "OfflineLocations.txt"));
}

TEST_F(ShutdownTest, UnwritableTableIsReportedAndTheRestIsSaved) {
    // A folder in the file's place makes the write fail, even for a user with full rights.
    ASSERT_TRUE(QDir(data).mkpath("Locations.txt"));
    const ShutdownResult r = close();
    ASSERT_EQ(r.problems.size(), 1);
    EXPECT_TRUE(
        r.problems[0].startsWith("Unable to save the location list " + data + "Locations.txt: "));
    EXPECT_EQ(view.messages, r.problems);
    EXPECT_TRUE(QFileInfo(data + "Locations.txt").isDir());
    EXPECT_EQ(readBytes(data + "OfflineLocations.txt"),
              "\xEF\xBB\xBF\"Archive\",\"/lists/archive.txt\"\r\n");
    EXPECT_EQ(stored("NickName"), "kit");
    EXPECT_TRUE(state.QuitPending);
}

TEST_F(ShutdownTest, ChangedCharactersAreReported) {
    // A double quote inside a field would end it early, so the table gets a single quote in its
    // place and the change is reported.
    state.LocalLocations.rows = {{"12\" singles", "/m/"}};
    const ShutdownResult r = close();
    ASSERT_EQ(r.problems.size(), 1);
    EXPECT_TRUE(r.problems[0].contains(data + "Locations.txt"));
    EXPECT_EQ(readBytes(data + "Locations.txt"), "\xEF\xBB\xBF\"12' singles\",\"/m/\"\r\n");
}

TEST_F(ShutdownTest, SettingsThatCannotBeSavedAreReported) {
    ASSERT_TRUE(writeBytes(root.path() + "/blocked", "x"));
    // The store's folder would lie below an ordinary file, so it cannot be created.
    SettingsStore blocked(root.path() + "/blocked/Brindle");
    const ShutdownResult r = runCloseHandler(state, view, blocked, locale);
    ASSERT_EQ(r.problems.size(), 1);
    EXPECT_TRUE(r.problems[0].contains(blocked.filePath("Brindle")));
    EXPECT_TRUE(QFileInfo::exists(data + "Locations.txt"));
}

TEST_F(ShutdownTest, ClosingRunsOnlyOnce) {
    close();
    // This name and the text written next would both be replaced if the second close saved
    // anything.
    state.NickName = "changed";
    ASSERT_TRUE(writeBytes(data + "Locations.txt", "kept"));
    view.log.clear();
    EXPECT_FALSE(close().ran);
    EXPECT_EQ(stored("NickName"), "kit");
    EXPECT_EQ(readBytes(data + "Locations.txt"), "kept");
    EXPECT_TRUE(view.log.isEmpty());
}

TEST_F(ShutdownTest, CloseDuringARefreshWaitsForItThroughTheTimer) {
    state.RefreshBusy = true;
    // Starts as true, so the test also fails if the yield never happens.
    bool nestedRan = true;
    view.duringYield = [&] { nestedRan = close().ran; };
    close();
    EXPECT_FALSE(nestedRan) << "a close nested in the yield must not save again";
    EXPECT_TRUE(state.QuitDuringRefresh);
    // Compared with a plain close, a running refresh adds the yield and an earlier timerOn in
    // front. The nested close leaves no entry of its own.
    EXPECT_EQ(view.log, (QStringList{"yield", "timerOn", "closeOthers", "timerOn"}));

    view.log.clear();
    // While RefreshBusy is up, a step only reports the wait and asks nothing of the window.
    EXPECT_EQ(runQuitStep(state, view), QuitTick::WaitForRefresh);
    EXPECT_TRUE(view.log.isEmpty());
    state.RefreshBusy = false;
    EXPECT_EQ(runQuitStep(state, view), QuitTick::Quit);
    // The order counts: the timer is off before the main window closes.
    EXPECT_EQ(view.log, (QStringList{"closeOthers", "timerOff", "closeMain"}));
}

TEST_F(ShutdownTest, TimerServesTheQueueUntilAQuitIsPending) {
    EXPECT_EQ(runQuitStep(state, view), QuitTick::ServeQueue);
    EXPECT_TRUE(view.log.isEmpty());
}

TEST_F(ShutdownTest, CommandLineApplicationNameKeepsItsOwnSettings) {
    // The settings are filed under AppName and the location rows under LocationsFileName; both are
    // set by hand, as no start-up runs here.
    state.AppName = "/home/x/My CDs.txt";
    state.LocationsFileName = "My CDs_Locations.txt";
    close();
    EXPECT_EQ(stored("NickName", state.AppName), "kit");
    EXPECT_EQ(stored("NickName"), "<none>");
    EXPECT_FALSE(QFileInfo::exists(store.filePath("Brindle")));
    EXPECT_TRUE(QFileInfo::exists(data + "My CDs_Locations.txt"));
    EXPECT_FALSE(QFileInfo::exists(data + "Locations.txt"));
}

// What one run saves, the next run reads back unchanged.
TEST_F(ShutdownTest, NextStartupReadsWhatShutdownSaved) {
    close();
    AppState next;
    HeadlessStartupView startView;
    // The folder and the date given here differ from the saved ones, so a LocalFolder or JoinDate
    // that was not read back would show.
    const StartupEnvironment env{
        {}, root.path(), root.path() + "/unused/", store, DateTime::fromParts(2030, 1, 1), locale};
    ASSERT_TRUE(runStartup(next, startView, env).ok);
    EXPECT_EQ(next.LocalFolder, data);
    EXPECT_EQ(next.NickName, "kit");
    EXPECT_EQ(next.JoinDate, state.JoinDate);
    EXPECT_EQ(next.LocalLocations.rows, state.LocalLocations.rows);
    EXPECT_EQ(next.OfflineLists.rows, state.OfflineLists.rows);
    EXPECT_EQ(startView.placement, view.placement);
}

// Start-up and shutdown of one run with hand-made settings: what start-up reads, and what the
// settings file holds once the run has ended.
class SettingsRun : public ShutdownTest {
protected:
    void SetUp() override {
        // Creates the data folder that the next line writes into.
        ShutdownTest::SetUp();
        ASSERT_TRUE(writeBytes(data + "Locations.txt", "\"Jazz\",\"/m/jazz/\"\r\n"));
    }

    // Brindle.ini as a user could have written it, one line per key.
    void writeSettings(const QList<std::pair<QString, QString>>& values) {
        QByteArray bytes = "[Settings]\n";
        // The text goes in raw, with no quoting, so a case can hold a value the program would not
        // write itself.
        for (const auto& [key, value] : values) bytes += (key + "=" + value + "\n").toUtf8();
        ASSERT_TRUE(writeBytes(store.filePath("Brindle"), bytes));
    }
    QHash<QString, QString> storedValues() const { return store.load("Brindle").values; }

    // Start-up, then a quit with the window where start-up put it.
    StartupResult startAndQuit(const QString& workingFolder = {}) {
        // Needed because a state that has been through a close will not close again, and a test
        // may call this twice.
        std::destroy_at(&state);
        std::construct_at(&state);
        started = HeadlessStartupView{};
        // Where the window stands before start-up; it stays there as far as no readable placement
        // is stored.
        started.placement = QRectF(100, 200, 9000, 6000);
        const StartupEnvironment env{
            {}, workingFolder.isEmpty() ? root.path() : workingFolder, data, store, now, locale};
        const StartupResult r = runStartup(state, started, env);
        // Hands the placement over to the closing window; without this the quit would save
        // whatever the shutdown view held before.
        view.placement = started.placement;
        close();
        return r;
    }

    DateTime now = DateTime::fromParts(2030, 1, 2, 3, 4, 5);
    HeadlessStartupView started;
};

struct UnreadableCase {
    const char* key;
    const char* text;
};

void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.key << "=" << c.text; }

class UnreadableSetting : public SettingsRun,
                          public ::testing::WithParamInterface<UnreadableCase> {};

// A stored text that cannot be read takes its default and is named with its key and file; every
// other setting is read as stored and written back unchanged. The bad text stays for a value
// setting (a JoinDate written under another locale is not lost), while the window placement
// is saved from the window.
TEST_P(UnreadableSetting, TakesItsDefaultAndLosesNothingElse) {
    const QString bad = GetParam().key;
    QList<std::pair<QString, QString>> values = {{"LocalFolder", data},
                                                 {"TextFile", "main.txt"},
                                                 {"ArchiveFile", "main.zip"},
                                                 {"WebServer", "updates.example"},
                                                 {"JoinDate", "3/14/2004 9:26:53 PM"},
                                                 {"NickName", "kit"},
                                                 {"ShareLists", "1"},
                                                 {"KeepReceivedLists", "1"},
                                                 {"SearchAsYouType", "0"},
                                                 {"Top", "150"},
                                                 {"Left", "300"},
                                                 {"Width", "8000"},
                                                 {"Height", "5000"}};
    for (auto& [key, value] : values)
        if (key == bad) value = GetParam().text;
    writeSettings(values);
    QHash<QString, QString> before = storedValues();
    ASSERT_EQ(before.value(bad), GetParam().text);

    const StartupResult r = startAndQuit();
    EXPECT_TRUE(r.ok) << r.errorMessage.toStdString();
    // One message and no more: a single bad text must not drag other settings along.
    ASSERT_EQ(started.messages.size(), 1) << started.messages.join('|').toStdString();
    const QString& message = started.messages[0];
    EXPECT_TRUE(message.startsWith("The setting " + bad + " in " + store.filePath("Brindle")))
        << message.toStdString();
    EXPECT_TRUE(message.contains("(\"" + QString(GetParam().text) + "\")"))
        << message.toStdString();
    EXPECT_EQ(r.problems, started.messages);
    // Everything else as stored.
    EXPECT_EQ(state.LocalFolder, data);
    EXPECT_EQ(state.TextFile, "main.txt");
    EXPECT_EQ(state.WebServer, "updates.example");
    EXPECT_EQ(state.NickName, "kit");
    // The current time takes the place of an unreadable date: a bad JoinDate gives 2 January 2030,
    // any other case the stored day.
    EXPECT_EQ(state.JoinDate,
              bad == "JoinDate" ? now : DateTime::fromParts(2004, 3, 14, 21, 26, 53));
    // Stored as 1 and off by default, so false is expected only where the text was unreadable.
    EXPECT_EQ(state.SharingLists, bad != "ShareLists");
    EXPECT_EQ(state.KeepingReceived, bad != "KeepReceivedLists");
    EXPECT_EQ(state.SearchAsYouType, bad == "SearchAsYouType");  // on by default
    // Each part falls back on its own: with Top=abc the top is the window's 200, while the width
    // is still the stored 8000.
    const QRectF stored(300, 150, 8000, 5000);
    const QRectF window(100, 200, 9000, 6000);
    EXPECT_EQ(started.placement.top(), (bad == "Top" ? window : stored).top());
    EXPECT_EQ(started.placement.width(), (bad == "Width" ? window : stored).width());
    EXPECT_EQ(started.placement.height(), (bad == "Height" ? window : stored).height());
    EXPECT_EQ(state.LocalLocations.rows, (QList<Location>{{"Jazz", "/m/jazz/"}}));
    // A bad setting must not mark the table as incompletely read, or the quit would keep the old
    // file.
    EXPECT_TRUE(state.localLocationsGuard.mayWrite());
    EXPECT_EQ(started.yields, 1);

    QHash<QString, QString> after = storedValues();
    const bool placement = bad == "Top" || bad == "Width" || bad == "Height";
    if (placement) {
        // take() removes the key as it compares, and the saved number is the window's: abc for Top
        // becomes 200.
        EXPECT_EQ(after.take(bad), bad == "Top" ? "200" : bad == "Width" ? "9000" : "6000");
        before.remove(bad);
    }
    // Keys that the hand-made file lacks are saved from their defaults; the others as they were.
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        EXPECT_EQ(after.value(it.key(), "<none>"), it.value()) << it.key().toStdString();

    // The next run: a placement is read again; a kept text is reported again.
    EXPECT_EQ(startAndQuit().problems.size(), placement ? 0 : 1);
}

// JoinDate comes once as a day-first date, which the fixture's US locale does not read, and once
// with no text. The flags show that neither words nor a 2 are accepted.
INSTANTIATE_TEST_SUITE_P(Values, UnreadableSetting,
                         ::testing::Values(UnreadableCase{"Top", "abc"},
                                           UnreadableCase{"Width", "wide"},
                                           UnreadableCase{"Height", ""},
                                           UnreadableCase{"JoinDate", "14.03.2004 21:26:53"},
                                           UnreadableCase{"JoinDate", ""},
                                           UnreadableCase{"ShareLists", "yes"},
                                           UnreadableCase{"KeepReceivedLists", "2"},
                                           UnreadableCase{"SearchAsYouType", "often"}));

struct ShortDefaultsCase {
    const char* lines;  // after the first, LocalFolder, which every case has
    int count;          // lines in all
    const char* missing;
};

void PrintTo(const ShortDefaultsCase& c, std::ostream* os) { *os << c.count << " lines"; }

class ShortDefaultsFile : public SettingsRun,
                          public ::testing::WithParamInterface<ShortDefaultsCase> {};

// A defaults file of fewer than four lines gives the values it has and names the others; the
// settings and the tables are read as usual, and the stored settings survive the quit.
TEST_P(ShortDefaultsFile, GivesTheLinesItHasAndTheSettingsAreRead) {
    const QString work = root.path() + "/work";
    // The data folder is the LocalFolder line, so a case's own lines start at the second. Start-up
    // looks for the file in the working folder.
    ASSERT_TRUE(writeBytes(work + "/defaults.txt", data.toUtf8() + "\r\n" + GetParam().lines));
    writeSettings({{"NickName", "kit"}, {"Top", "1"}});

    const StartupResult r = startAndQuit(work);
    EXPECT_TRUE(r.ok) << r.errorMessage.toStdString();
    EXPECT_EQ(r.problems,
              QStringList{"The defaults file " + work + "/defaults.txt ends after line " +
                          QString::number(GetParam().count) + ", so it gives no value for " +
                          GetParam().missing + "."});
    EXPECT_EQ(started.messages, r.problems);
    EXPECT_EQ(state.LocalFolder, data);
    EXPECT_EQ(state.NickName, "kit");
    EXPECT_EQ(started.placement.top(), 1);
    EXPECT_EQ(state.LocalLocations.rows, (QList<Location>{{"Jazz", "/m/jazz/"}}));
    EXPECT_EQ(stored("NickName"), "kit");
    EXPECT_EQ(stored("Top"), "1");
    EXPECT_EQ(stored("LocalFolder"), data);
}

// The first case ends in CR LF without that opening a fourth line. The second ends a line with a
// bare LF and its last with nothing, and still counts three: the folder, main.txt and zip.
INSTANTIATE_TEST_SUITE_P(
    Files, ShortDefaultsFile,
    ::testing::Values(ShortDefaultsCase{"main.txt\r\nmain.zip\r\n", 3, "WebServer"},
                      ShortDefaultsCase{"main.txt\nzip", 3, "WebServer"},
                      ShortDefaultsCase{"", 1, "TextFile, ArchiveFile, WebServer"}));

// A FIFO in place of the settings file holds nothing up: start-up reports it and reads the
// rest, and the quit leaves it a FIFO.
TEST_F(SettingsRun, SettingsFileThatIsAFifoIsReportedAndLeftAlone) {
    ASSERT_TRUE(QDir().mkpath(store.folder()));
    const QString fifo = store.filePath("Brindle");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    StartupResult r;
    // Opening a FIFO for reading normally waits for a writer, and none comes here, so a plain open
    // would hang the test.
    EXPECT_TRUE(test::returnsWithoutWaitingOn(fifo, [&] { r = startAndQuit(); }))
        << "held up by the FIFO";
    EXPECT_EQ(r.problems, QStringList{"The settings file " + fifo +
                                      " cannot be read (Not an ordinary file): every setting "
                                      "takes its default, and the file is kept as it is."});
    EXPECT_EQ(state.LocalLocations.rows, (QList<Location>{{"Jazz", "/m/jazz/"}}));
    EXPECT_EQ(view.messages, QStringList{"Unable to save the settings in " + fifo + "."});
    // A save that renamed a new file into place would have left an ordinary file here.
    EXPECT_FALSE(QFileInfo(fifo).isFile());
}

}  // namespace
}  // namespace brindle
