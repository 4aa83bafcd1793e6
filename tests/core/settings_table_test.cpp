/*
 * Checks that the table of settings rows agrees with both ends of a run: what runCloseHandler
 * saves from one AppState, runStartup reads back into another, and an empty store gives the
 * defaults. The comparison walks settingRows(), so a row added there is checked as well. Both ends
 * share the fixture's store and locale, which must be the same for the stored texts to read back.
 */
#include "core/settings_table.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "core/shutdown.h"
#include "core/startup.h"
#include "support/brindle_printers.h"

namespace brindle {
namespace {

// Its answers are fixed: a window that is not minimised, with a known placement that the close
// then saves.
class ClosedWindow : public ShutdownView {
public:
    bool isMinimised() const override { return false; }
    QRectF placementTwips() const override { return {300, 150, 8000, 5000}; }
    void message(const QString&) override {}
    void yieldToUi() override {}
    void closeOtherWindows() override {}
    void enableSndQTime(bool) override {}
    void closeMainWindow() override {}
};

class SettingsTableTest : public ::testing::Test {
protected:
    // defaultEnqueue is the command start-up falls back on when the store has none.
    StartupEnvironment env(QString defaultEnqueue = {}) {
        return {{}, root.path(), data, store, now, locale, std::move(defaultEnqueue)};
    }

    QTemporaryDir root;
    QString data = root.path() + "/data/";
    SettingsStore store{root.path() + "/config"};
    Locale locale = Locale::usEnglish();
    DateTime now = DateTime::fromParts(2024, 5, 6, 7, 8, 9);
};

TEST_F(SettingsTableTest, WhatShutdownSavesStartupReadsBack) {
    ASSERT_TRUE(QDir().mkpath(data));
    AppState saved;
    saved.LocalFolder = data;
    saved.TextFile = "main.txt";
    saved.ArchiveFile = "main.zip";
    saved.WebServer = "localhost:8080";
    saved.NickName = "kit";
    saved.JoinDate = DateTime::fromParts(2004, 3, 14, 21, 26, 53);
    saved.EnqueueCommand = "\"my player\" --add";
    saved.SearchAsYouType = false;  // not the default
    saved.IgnoreAccents = true;     // not the default
    ClosedWindow window;
    runCloseHandler(saved, window, store, locale);
    // Each row's key must have been written; the fallback text tells an absent key from one saved
    // empty.
    for (const SettingRow& row : settingRows())
        EXPECT_NE(store.read("Brindle", row.key, "<none>"), "<none>") << row.key;

    // A blank AppState, and below a fallback command unlike the saved one, so an EnqueueCommand
    // that was not read back would show.
    AppState read;
    HeadlessStartupView view;
    ASSERT_TRUE(runStartup(read, view, env(QStringLiteral("vlc --playlist-enqueue"))).ok);
    for (const SettingRow& row : settingRows())
        EXPECT_EQ(row.get(read, locale), row.get(saved, locale)) << row.key;
    EXPECT_EQ(view.placement, QRectF(300, 150, 8000, 5000));
}

TEST_F(SettingsTableTest, AFirstRunTakesTheDefaults) {
    AppState state;
    state.SearchAsYouType = false;
    HeadlessStartupView view;
    ASSERT_TRUE(runStartup(state, view, env(QStringLiteral("qmmp -e"))).ok);
    EXPECT_TRUE(state.SearchAsYouType);
    EXPECT_FALSE(state.SharingLists);
    // Raised by hand so that the second start-up has something to put back to the default.
    state.IgnoreAccents = true;
    ASSERT_TRUE(runStartup(state, view, env(QStringLiteral("qmmp -e"))).ok);
    EXPECT_FALSE(state.IgnoreAccents);  // a search is the exact comparison until asked
    EXPECT_EQ(state.EnqueueCommand, "qmmp -e");
    EXPECT_EQ(state.JoinDate, now);
    EXPECT_EQ(state.NickName, "");

    // A command the user emptied stays empty, even with a player installed.
    ASSERT_TRUE(store.save("Brindle", "EnqueueCommand", ""));
    AppState again;
    ASSERT_TRUE(runStartup(again, view, env(QStringLiteral("qmmp -e"))).ok);
    EXPECT_EQ(again.EnqueueCommand, "");
}

}  // namespace
}  // namespace brindle
