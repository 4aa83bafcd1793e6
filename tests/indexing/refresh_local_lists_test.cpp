#include "indexing/refresh_local_lists.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <functional>

#include "platform/code_page.h"
#include "platform/file_system.h"
#include "platform/locale_format.h"
#include "support/brindle_printers.h"
#include "support/recording_sinks.h"
#include "support/scratch_files.h"
#include "support/scripted_dialogs.h"
#include "support/scripted_refresh_view.h"

namespace brindle {
namespace {

using test::readBytes;
using test::writeBytes;

class RefreshTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        ASSERT_TRUE(QDir().mkpath(data));
    }

    // A folder to index holding one file named after it.
    QString tree(const QString& name) {
        const QString folder = tmp.path() + "/trees/" + name;
        EXPECT_TRUE(writeBytes(folder + "/" + name + ".dat", "x"));
        return folder;
    }
    void refresh() {
        RefreshContext ctx{locations,
                           localFolder,
                           busy,
                           quit,
                           stop,
                           problems,
                           "Ver:2.5",
                           view,
                           dialogs,
                           FileSystem::posix(),
                           CodePage::defaultPage(),
                           locale};
        RefreshLocalLists(ctx);
    }
    QByteArray listing(const QString& description) {
        return readBytes(data + description + ".txt");
    }
    // What the data folder holds besides the listings: temporary files left behind.
    QStringList leftovers() { return QDir(data).entryList({"*.tmp"}, QDir::Files | QDir::Hidden); }

    QTemporaryDir tmp;
    QString data = tmp.path() + "/data/";
    QString localFolder = data;
    LocationTable locations;
    bool busy = false, quit = false;
    std::atomic<bool> stop{false};
    QString problems;
    test::ScriptedRefreshView view;
    test::ScriptedDialogs dialogs;
    Locale locale = Locale::usEnglish();
};

TEST_F(RefreshTest, WithoutLocationsNothingChanges) {
    refresh();
    EXPECT_EQ(QDir(data).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    EXPECT_EQ(view.windowCaption, "Brindle");
    EXPECT_EQ(view.statusLabel.last(), "Ver:2.5");
    EXPECT_TRUE(view.results.isEmpty());
    EXPECT_FALSE(busy);
}

TEST_F(RefreshTest, EachLocationGetsAFreshListingInPlaceOfTheOld) {
    locations.rows = {{"Music", tree("music")}, {"Docs", tree("docs")}};
    ASSERT_TRUE(writeBytes(data + "Music.txt", "old music"));
    // While a location is walked its old listing is still whole, and the refresh is busy.
    QStringList seen;
    view.onYield = [&] {
        if (busy && view.windowCaption.endsWith("1 of 2")) seen.append(listing("Music"));
    };
    refresh();

    EXPECT_EQ(view.captions,
              QStringList({"Brindle Updating online file lists... 1 of 2",
                           "Brindle Updating online file lists... 2 of 2", "Brindle"}));
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.front(), "old music");
    EXPECT_TRUE(listing("Music").startsWith(
        "\r\nVolume:    Music\r\nDirectory: " + QFile::encodeName(tmp.path()) + "/trees/music/"));
    EXPECT_TRUE(listing("Music").contains("music.dat"));
    EXPECT_TRUE(listing("Docs").startsWith("\r\nVolume:    Docs\r\n"));
    EXPECT_EQ(leftovers(), QStringList());
    EXPECT_FALSE(busy);
    EXPECT_EQ(view.statusLabel.last(), "Ver:2.5");
    EXPECT_GE(view.defaultPointers, 1);
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(RefreshTest, TwoRowsWithOneDescriptionLeaveTheLaterWalk) {
    locations.rows = {{"Music", tree("first")}, {"Music", tree("second")}};
    refresh();
    EXPECT_FALSE(listing("Music").contains("first.dat"));
    EXPECT_TRUE(listing("Music").contains("second.dat"));
}

// The problems found before the quit are not shown: nobody is left to close their window.
TEST_F(RefreshTest, AQuitDuringTheSecondOfThreeKeepsItsOldListing) {
    locations.rows = {{"Music", tree("music")}, {"Docs", tree("docs")}, {"Photos", tree("pics")}};
    ASSERT_TRUE(QDir().mkpath(locations.rows[0].path + QStringLiteral("/写真")));
    for (const char* d : {"Music", "Docs", "Photos"})
        ASSERT_TRUE(writeBytes(data + d + ".txt", "old"));
    view.onYield = [&] {
        // What closing the main window does while a refresh runs.
        if (view.windowCaption.endsWith("2 of 3") && !quit) {
            quit = true;
            stop = true;
        }
    };
    refresh();
    EXPECT_TRUE(listing("Music").contains("music.dat"));
    EXPECT_EQ(listing("Docs"), "old");
    EXPECT_EQ(leftovers(), QStringList());  // what the cut walk wrote is dropped
    EXPECT_EQ(listing("Photos"), "old");
    EXPECT_FALSE(quit);  // seen and cleared
    EXPECT_FALSE(busy);
    EXPECT_EQ(view.windowCaption, "Brindle");
    EXPECT_EQ(view.results, QStringList());
    EXPECT_TRUE(problems.isEmpty());
}

TEST_F(RefreshTest, ProblemsAreShownOnceThenEmptied) {
    const QString music = tree("music");
    ASSERT_TRUE(QDir().mkpath(music + QStringLiteral("/写真")));
    locations.rows = {{"Music", music}};
    refresh();
    ASSERT_EQ(view.results.size(), 1);
    EXPECT_EQ(view.results[0],
              music + "/?? Contains unsuported characters represented by the ?\r\n");
    EXPECT_TRUE(problems.isEmpty());

    QDir(music + QStringLiteral("/写真")).removeRecursively();
    refresh();
    EXPECT_EQ(view.results.size(), 1);
}

struct FailingStepCase {
    const char* name;
    bool missingDataFolder;  // else the listing's name is taken by a folder
    const char* description;
};

void PrintTo(const FailingStepCase& c, std::ostream* os) { *os << c.name; }

class RefreshFailingStep : public RefreshTest,
                           public ::testing::WithParamInterface<FailingStepCase> {};

// Creating the temporary file is tried again, up to the run's hundredth error; a replacement
// that fails cannot be, and ends the run at once. Either way the old listing stays.
TEST_P(RefreshFailingStep, EndsTheRunWithTheReason) {
    const FailingStepCase& c = GetParam();
    if (c.missingDataFolder)
        localFolder = tmp.path() + "/missing/";
    else
        ASSERT_TRUE(QDir().mkpath(data + "Music.txt"));
    locations.rows = {{"Music", tree("music")}, {"Docs", tree("docs")}};
    problems = "from before\r\n";
    refresh();
    EXPECT_EQ(dialogs.messages(),
              QStringList({QStringLiteral("Error Refreshing Local Lists:") + c.description}));
    EXPECT_FALSE(busy);
    // The run ends where it failed: caption, status and problems keep their texts.
    EXPECT_EQ(view.windowCaption, "Brindle Updating online file lists... 1 of 2");
    EXPECT_EQ(problems, "from before\r\n");
    EXPECT_TRUE(view.results.isEmpty());
    EXPECT_FALSE(QFile::exists(data + "Docs.txt"));
    EXPECT_EQ(leftovers(), QStringList());
    if (c.missingDataFolder) EXPECT_EQ(view.yields, kRefreshErrorLimit);
    if (!c.missingDataFolder) EXPECT_TRUE(QFileInfo(data + "Music.txt").isDir());
}

INSTANTIATE_TEST_SUITE_P(Steps, RefreshFailingStep,
                         ::testing::Values(FailingStepCase{"create", true,
                                                           "No such file or directory"},
                                           FailingStepCase{"rename", false, "Is a directory"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brindle
