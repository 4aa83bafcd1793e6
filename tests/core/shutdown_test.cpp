#include "core/shutdown.h"

#include <gtest/gtest.h>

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
        state.LocalLocations.rows = {{"Rock, Pop", "/m/rock/"}, {"Jazz", "/m/jazz/"}};
        state.OfflineLists.rows = {{"Archive", "/lists/archive.txt"}};
    }

    ShutdownResult close() { return runCloseHandler(state, view, store, locale); }
    QString stored(const QString& key, const QString& app = "Brindle") const {
        return store.read(app, key, "<none>");
    }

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
    EXPECT_EQ(stored("JoinDate"), "3/14/2004 9:26:53 PM");
    EXPECT_EQ(stored("NickName"), "kit");
    EXPECT_EQ(stored("Top"), "150");
    EXPECT_EQ(stored("Left"), "300");
    EXPECT_EQ(stored("Width"), "8000");
    EXPECT_EQ(stored("Height"), "5000");
    EXPECT_EQ(readBytes(data + "Locations.txt"),
              "\"Rock, Pop\",\"/m/rock/\"\r\n\"Jazz\",\"/m/jazz/\"\r\n");
    EXPECT_EQ(readBytes(data + "OfflineLocations.txt"), "\"Archive\",\"/lists/archive.txt\"\r\n");
    EXPECT_TRUE(state.Unloading && state.SearchStop && state.RefreshStop && state.UpdateStop &&
                state.QuitPending);
    EXPECT_FALSE(state.QuitDuringRefresh);
    EXPECT_EQ(view.log, (QStringList{"closeOthers", "timerOn"}));
}

TEST_F(ShutdownTest, MinimisedWindowKeepsTheLastPlacement) {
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
    EXPECT_EQ(QFileInfo(data + "Locations.txt").size(), 0);
}

TEST_F(ShutdownTest, EmptyNewDataFolderIsUsable) {
    ASSERT_TRUE(QDir(data).isEmpty());
    EXPECT_TRUE(close().problems.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(data + "Locations.txt"));
}

TEST_F(ShutdownTest, InvalidDataFolderIsReportedForEachTable) {
    ASSERT_TRUE(writeBytes(root.path() + "/plain", "x"));
    for (const QString& folder : {root.path() + "/missing/", root.path() + "/plain/"}) {
        // AppState holds an atomic flag and cannot be assigned: a fresh one in its place.
        std::destroy_at(&state);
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
    EXPECT_FALSE(QFileInfo::exists(root.path() + "/missing"));
    EXPECT_EQ(readBytes(root.path() + "/plain"), "x");
}

TEST_F(ShutdownTest, TableNotReadCompletelyAtStartupIsKept) {
    const QByteArray old = test::numberedLocationLines(2001);
    ASSERT_TRUE(writeBytes(data + "Locations.txt", old));
    state.localLocationsGuard.readIncomplete = true;
    const ShutdownResult r = close();
    EXPECT_EQ(readBytes(data + "Locations.txt"), old);
    ASSERT_EQ(r.problems.size(), 1);
    EXPECT_TRUE(r.problems[0].contains(data + "Locations.txt"));
    EXPECT_EQ(readBytes(data + "OfflineLocations.txt"), "\"Archive\",\"/lists/archive.txt\"\r\n");
    EXPECT_EQ(stored("NickName"), "kit");
}

TEST_F(ShutdownTest, TableSavedInTheEditorIsWrittenDespiteAnIncompleteRead) {
    ASSERT_TRUE(writeBytes(data + "Locations.txt", "\"old\""));
    state.localLocationsGuard = {.readIncomplete = true, .savedByEditor = true};
    EXPECT_TRUE(close().problems.isEmpty());
    EXPECT_EQ(readBytes(data + "Locations.txt"),
              "\"Rock, Pop\",\"/m/rock/\"\r\n\"Jazz\",\"/m/jazz/\"\r\n");
}

TEST_F(ShutdownTest, GuardedTableWithoutAFileIsWritten) {
    state.offlineListsGuard.readIncomplete = true;
    EXPECT_TRUE(close().problems.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(data + "OfflineLocations.txt"));
}

TEST_F(ShutdownTest, UnwritableTableIsReportedAndTheRestIsSaved) {
    ASSERT_TRUE(QDir(data).mkpath("Locations.txt"));
    const ShutdownResult r = close();
    ASSERT_EQ(r.problems.size(), 1);
    EXPECT_TRUE(
        r.problems[0].startsWith("Unable to save the location list " + data + "Locations.txt: "));
    EXPECT_EQ(view.messages, r.problems);
    EXPECT_TRUE(QFileInfo(data + "Locations.txt").isDir());
    EXPECT_EQ(readBytes(data + "OfflineLocations.txt"), "\"Archive\",\"/lists/archive.txt\"\r\n");
    EXPECT_EQ(stored("NickName"), "kit");
    EXPECT_TRUE(state.QuitPending);
}

TEST_F(ShutdownTest, ChangedCharactersAreReported) {
    state.LocalLocations.rows = {{"12\" singles", "/m/"}};
    const ShutdownResult r = close();
    ASSERT_EQ(r.problems.size(), 1);
    EXPECT_TRUE(r.problems[0].contains(data + "Locations.txt"));
    EXPECT_EQ(readBytes(data + "Locations.txt"), "\"12' singles\",\"/m/\"\r\n");
}

TEST_F(ShutdownTest, SettingsThatCannotBeSavedAreReported) {
    ASSERT_TRUE(writeBytes(root.path() + "/blocked", "x"));
    SettingsStore blocked(root.path() + "/blocked/Brindle");
    const ShutdownResult r = runCloseHandler(state, view, blocked, locale);
    ASSERT_EQ(r.problems.size(), 1);
    EXPECT_TRUE(r.problems[0].contains(blocked.filePath("Brindle")));
    EXPECT_TRUE(QFileInfo::exists(data + "Locations.txt"));
}

TEST_F(ShutdownTest, ClosingRunsOnlyOnce) {
    close();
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
    bool nestedRan = true;
    view.duringYield = [&] { nestedRan = close().ran; };
    close();
    EXPECT_FALSE(nestedRan) << "a close nested in the yield must not save again";
    EXPECT_TRUE(state.QuitDuringRefresh);
    EXPECT_EQ(view.log, (QStringList{"yield", "timerOn", "closeOthers", "timerOn"}));

    view.log.clear();
    EXPECT_EQ(runQuitStep(state, view), QuitTick::WaitForRefresh);
    EXPECT_TRUE(view.log.isEmpty());
    state.RefreshBusy = false;
    EXPECT_EQ(runQuitStep(state, view), QuitTick::Quit);
    EXPECT_EQ(view.log, (QStringList{"closeOthers", "timerOff", "closeMain"}));
}

TEST_F(ShutdownTest, TimerServesTheQueueUntilAQuitIsPending) {
    EXPECT_EQ(runQuitStep(state, view), QuitTick::ServeQueue);
    EXPECT_TRUE(view.log.isEmpty());
}

TEST_F(ShutdownTest, CommandLineApplicationNameKeepsItsOwnSettings) {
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

}  // namespace
}  // namespace brindle
