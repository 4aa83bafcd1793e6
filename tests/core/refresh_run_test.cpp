/*
 * Runs RefreshLocalLists on real files in a temporary folder and checks the listings it leaves
 * behind by searching them, reading their bytes or unpacking the zip made beside them. An AppState
 * filled by hand carries the input: LocalLocations names the folders to walk, and LocalFolder is
 * where the listings go. Scripted views and dialogs stand in for the window. The tests find a
 * listing through localListingPath, so the refresh has to write it under that same path.
 */
#include "core/refresh_run.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core/startup.h"
#include "listing/listing_paths.h"
#include "support/scratch_files.h"
#include "support/scripted_dialogs.h"
#include "support/scripted_refresh_view.h"
#include "support/search_fixture.h"
#include "support/zip_files.h"

namespace brindle {
namespace {

TEST(RefreshRun, TheNewListingIsSearchedAtOnce) {
    QTemporaryDir tmp;
    AppState state;
    // File names are appended to LocalFolder as plain text, so it must end with a slash.
    state.LocalFolder = tmp.path() + "/";
    state.LocalLocations.rows = {{"Music", tmp.path() + "/music"}};
    ASSERT_TRUE(test::writeBytes(tmp.path() + "/music/jazz live.mp3", "x"));
    test::ScriptedRefreshView view;
    test::ScriptedDialogs dialogs;
    RefreshLocalLists(state, view, dialogs, CodePage::defaultPage(), test::usLocale());
    // By the time the call returns the refresh is over: the busy flag is down and the status label
    // shows the version text.
    EXPECT_FALSE(state.RefreshBusy);
    EXPECT_EQ(view.statusLabel.last(), versionText());

    test::FakeProgress progress;
    SearchContext ctx{state.SearchStop, state.ItemsFound,        progress.sink,
                      progress,         CodePage::defaultPage(), test::usLocale()};
    std::int64_t searched = 0;
    const QString listing = localListingPath(state.LocalFolder, "Music");
    ASSERT_TRUE(
        SearchListing(ctx, test::typedQuery("jazz live"), listing, 70, searched, HitSource::Main)
            .ok);
    ASSERT_EQ(progress.sink.hits.size(), 1u);
    EXPECT_EQ(progress.sink.hits[0].name, "jazz live.mp3");
    EXPECT_EQ(progress.sink.hits[0].volume, "Music");
}

// Files of earlier versions: an 8-bit listing is searched as it is, without a rescan; the
// first refresh rewrites it in UTF-8, where the same words find the same file.
TEST(RefreshRun, AnEarlierListingIsSearchedUntilTheFirstRefreshRewritesIt) {
    QTemporaryDir tmp;
    AppState state;
    state.LocalFolder = tmp.path() + "/";
    const QString music = tmp.path() + "/music";
    state.LocalLocations.rows = {{"Music", music}};
    ASSERT_TRUE(test::writeBytes(music + QStringLiteral("/Caf\u00E9 live.mp3"), "x"));
    const QString listing = localListingPath(state.LocalFolder, "Music");
    // Written by hand with no byte-order mark and with é as the single byte E9, so it is not valid
    // UTF-8.
    ASSERT_TRUE(test::writeBytes(
        listing, "\r\nVolume:    Music\r\nDirectory: " + QFile::encodeName(music) + "/\r\n\r\n" +
                     QByteArray::fromStdString(test::fileLine("Caf\xE9 live.mp3", 1)) + "\r\n"));
    // Each call has its own progress and sink, so hits of the first search cannot be counted in
    // the second. They are returned by value because the sink ends with the call.
    const auto search = [&] {
        test::FakeProgress progress;
        SearchContext ctx{state.SearchStop, state.ItemsFound,        progress.sink,
                          progress,         CodePage::defaultPage(), test::usLocale()};
        std::int64_t searched = 0;
        // The query is CAFÉ in UTF-8 (C3 89), so a hit also needs the case of a letter outside
        // ASCII to be ignored.
        EXPECT_TRUE(SearchListing(ctx, test::typedQuery("CAF\xC3\x89"), listing, 70, searched,
                                  HitSource::Local)
                        .ok);
        return progress.sink.hits;
    };
    const auto before = search();
    ASSERT_EQ(before.size(), 1u);
    EXPECT_FALSE(before[0].utf8);
    EXPECT_EQ(before[0].name, "Caf\xE9 live.mp3");

    test::ScriptedRefreshView view;
    test::ScriptedDialogs dialogs;
    RefreshLocalLists(state, view, dialogs, CodePage::defaultPage(), test::usLocale());
    // These three bytes are the UTF-8 byte-order mark, which the hand-written listing lacked.
    EXPECT_TRUE(test::readBytes(listing).startsWith("\xEF\xBB\xBF"));
    const auto after = search();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_TRUE(after[0].utf8);
    EXPECT_EQ(after[0].name, "Caf\xC3\xA9 live.mp3");
    EXPECT_EQ(after[0].size, 1);
}

// Only a quit stops a refresh: a Stop meant for a search, a Cancel meant for a download, or a
// refresh's own request left from before must not end each walk after its first branch (the
// short listing would replace the whole one). After a close the request is the quit's.
TEST(RefreshRun, OnlyAQuitStopsTheWalks) {
    struct Case {
        const char* name;
        // A pointer to a member lets one loop raise a different flag of a fresh AppState in each
        // case.
        std::atomic<bool> AppState::*request;
        bool closed;
    };
    for (const Case& c : {Case{"search's Stop", &AppState::SearchStop, false},
                          Case{"download's Cancel", &AppState::UpdateStop, false},
                          Case{"stale refresh request", &AppState::RefreshStop, false},
                          Case{"quit", &AppState::RefreshStop, true}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp;
        AppState state;
        state.LocalFolder = tmp.path() + "/";
        state.LocalLocations.rows = {{"Music", tmp.path() + "/music"}};
        // Two branches, so a walk cut short after the first would leave one of the two names out
        // of the listing.
        for (const char* name : {"/music/a/one.mp3", "/music/b/two.mp3"})
            ASSERT_TRUE(test::writeBytes(tmp.path() + name, "x"));
        (state.*c.request) = true;
        // Unloading is what tells the last two cases apart: both raise RefreshStop, but only the
        // quit's request may stand.
        state.Unloading = c.closed;
        test::ScriptedRefreshView view;
        test::ScriptedDialogs dialogs;
        RefreshLocalLists(state, view, dialogs, CodePage::defaultPage(), test::usLocale());
        if (!c.closed) {
            const QByteArray listing =
                test::readBytes(localListingPath(state.LocalFolder, "Music"));
            EXPECT_TRUE(listing.contains("one.mp3") && listing.contains("two.mp3"))
                << listing.toStdString();
        }
        // A stale request is taken back by the refresh, while the quit's is still up afterwards.
        // In the first two cases the flag was not raised and has to stay down.
        EXPECT_EQ(state.RefreshStop.load(), c.closed);
    }
}

TEST(RefreshRun, WhilePeersAreServedEachListingIsPackedForThem) {
    QTemporaryDir tmp;
    AppState state;
    state.LocalFolder = tmp.path() + "/";
    state.LocalLocations.rows = {{"Music", tmp.path() + "/music"}, {"Docs", tmp.path() + "/docs"}};
    ASSERT_TRUE(test::writeBytes(tmp.path() + "/music/jazz live.mp3", "x"));
    ASSERT_TRUE(test::writeBytes(tmp.path() + "/docs/notes.txt", "y"));
    test::ScriptedRefreshView view;
    test::ScriptedDialogs dialogs;
    RefreshLocalLists(state, view, dialogs, CodePage::defaultPage(), test::usLocale());
    EXPECT_FALSE(QFile::exists(state.LocalFolder + "Music.zip"));

    // The same state is refreshed again with this flag alone changed, so the zips that appear are
    // due to it.
    state.SharingLists = true;
    RefreshLocalLists(state, view, dialogs, CodePage::defaultPage(), test::usLocale());
    for (const QString& name : {QStringLiteral("Music"), QStringLiteral("Docs")}) {
        const QMap<QString, QByteArray> entries =
            test::zipEntries(state.LocalFolder + name + ".zip");
        // The zip holds the listing alone, under its plain file name without a folder.
        EXPECT_EQ(entries.keys(), QStringList{name + ".txt"});
        EXPECT_EQ(entries.value(name + ".txt"),
                  test::readBytes(localListingPath(state.LocalFolder, name)));
    }
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

}  // namespace
}  // namespace brindle
