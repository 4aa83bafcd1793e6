/*
 * Runs the program's startup against a throwaway folder and a view without a window, then checks
 * what it left in the application state, the view and the returned result. A test first lays out
 * its inputs on disk: stored settings, a defaults.txt in the working folder, location tables and
 * listings in the data folder. The fixture then bundles those folders, a fixed clock and the
 * command line into one environment and hands it to runStartup. Inputs must be in place before
 * that call. The state belongs to the fixture and carries over from one run to the next within a
 * test.
 */
#include "core/startup.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>

#include "support/brindle_printers.h"
#include "support/scratch_files.h"

namespace brindle {
namespace {

using test::writeBytes;

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        // Only the working folder is made here. The data folder is left out so that the first-run
        // test can show that startup creates it.
        QDir().mkpath(work);
        // A known rectangle to start from: a run without stored placement must leave it as it is,
        // and one with stored values must visibly change it.
        view.placement = QRectF(100, 200, 9000, 6000);
    }

    StartupResult run(const QString& commandLine = {}) { return runWith(view, commandLine); }
    // Takes the view by its base type, so a test can pass one that records calls. The environment
    // is built afresh on each call from the members as they are then.
    StartupResult runWith(StartupView& v, const QString& commandLine = {}) {
        const StartupEnvironment env{commandLine, work, data, store, now, Locale::usEnglish()};
        return runStartup(state, v, env);
    }
    // The app name selects the group of settings. A run whose command line names an existing file
    // reads the group named by that file's full path, other runs read "Brindle".
    void setting(const QString& key, const QString& value, const QString& app = "Brindle") {
        ASSERT_TRUE(store.save(app, key, value));
    }

    // Must stay the first member: the initialisers of work, data and store call root.path(), and
    // members are initialised in the order they are declared. Being destroyed last, it also
    // removes the folder only after the others are gone.
    QTemporaryDir root;
    QString work = root.path() + "/work";
    // The trailing slash matters: tests append file names directly, and LocalFolder is compared
    // with this exact text.
    QString data = root.path() + "/data/Brindle/";
    SettingsStore store{root.path() + "/config"};
    DateTime now = DateTime::fromParts(2024, 5, 6, 7, 8, 9);
    AppState state;
    HeadlessStartupView view;
};

TEST_F(StartupTest, FirstRunStartsWithDefaults) {
    const StartupResult r = run();
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(view.messages.isEmpty());
    EXPECT_EQ(view.versionText, versionText());
    EXPECT_TRUE(QRegularExpression("^Ver:\\d+\\.\\d+\\(\\d+\\)$").match(versionText()).hasMatch());
    EXPECT_FALSE(view.webUpdateEnabled);
    EXPECT_EQ(view.placement, QRectF(100, 200, 9000, 6000));
    // One yield marks a startup that ran through; the tests where startup ends in an error expect
    // 0.
    EXPECT_EQ(view.yields, 1);
    EXPECT_EQ(state.AppName, "Brindle");
    EXPECT_EQ(state.LocationsFileName, "Locations.txt");
    EXPECT_EQ(state.OfflineLocationsFileName, "OfflineLocations.txt");
    EXPECT_EQ(state.LocalFolder, data);
    EXPECT_TRUE(QFileInfo(data).isDir());
    EXPECT_EQ(state.JoinDate, now);
    EXPECT_TRUE(state.TextFile.isEmpty());
    EXPECT_EQ(state.LocalLocations.count(), 0);
    EXPECT_FALSE(state.localLocationsGuard.readIncomplete);
    EXPECT_FALSE(state.offlineListsGuard.readIncomplete);
}

// Each source has a decoy beside it: a NickName under "Brindle", a plain Locations.txt and a
// defaults.txt that must all go unused. Only the offline table keeps its common name, so it is
// shared between listings.
TEST_F(StartupTest, ExistingCommandLineFileGivesTheRunItsOwnSettingsAndLocations) {
    const QString listing = root.path() + "/lists/My CDs.txt";
    ASSERT_TRUE(writeBytes(listing, "listing"));
    ASSERT_TRUE(writeBytes(work + "/defaults.txt", "/d/\r\nmain.txt\r\nmain.zip\r\nhost\r\n"));
    setting("LocalFolder", data, listing);
    setting("NickName", "mine", listing);
    setting("NickName", "other");
    ASSERT_TRUE(writeBytes(data + "My CDs_Locations.txt", "\"Own\",\"/own/\"\r\n"));
    ASSERT_TRUE(writeBytes(data + "Locations.txt", "\"Shared\",\"/shared/\"\r\n"));
    ASSERT_TRUE(writeBytes(data + "OfflineLocations.txt", "\"Off\",\"/off.txt\"\r\n"));

    const StartupResult r = run(listing);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.commandLineFileFound);
    EXPECT_TRUE(view.messages.isEmpty());
    EXPECT_EQ(state.AppName, listing);
    EXPECT_EQ(state.TextFile, listing);
    EXPECT_EQ(state.LocationsFileName, "My CDs_Locations.txt");
    EXPECT_EQ(state.OfflineLocationsFileName, "OfflineLocations.txt");
    EXPECT_EQ(state.NickName, "mine");
    EXPECT_TRUE(state.ArchiveFile.isEmpty()) << "defaults.txt is not read with a command line";
    EXPECT_EQ(state.LocalLocations.rows, (QList<Location>{{"Own", "/own/"}}));
    EXPECT_EQ(state.OfflineLists.rows, (QList<Location>{{"Off", "/off.txt"}}));
}

// The path is resolved against the working folder and its ".." is folded away. The settings group
// thus has one name however the path was typed.
TEST_F(StartupTest, RelativeCommandLinePathBecomesThatFilesAbsolutePath) {
    ASSERT_TRUE(writeBytes(work + "/data/cds.txt", "listing"));
    EXPECT_TRUE(run("data/../data/cds.txt").commandLineFileFound);
    // The search then reads that file, not one of that name in the data folder.
    EXPECT_EQ(state.TextFile, work + "/data/cds.txt");
    EXPECT_EQ(state.AppName, work + "/data/cds.txt");
    EXPECT_EQ(state.LocationsFileName, "cds_Locations.txt");
}

TEST_F(StartupTest, RelativeCommandLineTextNamingNoFileIsKept) {
    EXPECT_FALSE(run("data/none.txt").commandLineFileFound);
    EXPECT_EQ(state.TextFile, "data/none.txt");
    EXPECT_EQ(view.messages, QStringList{startup_text::kCommandLineFileMissing.toString() +
                                         " (file: data/none.txt)"});
}

struct NamingCase {
    const char* listing;
    const char* locationsFile;
};

class StartupLocationsName : public StartupTest,
                             public ::testing::WithParamInterface<NamingCase> {};

// Only the listing's own name is used, so the table always lies in the data folder.
TEST_P(StartupLocationsName, LocationsFileLiesInTheDataFolder) {
    const QString listing = root.path() + "/lists/" + GetParam().listing;
    ASSERT_TRUE(writeBytes(listing, "listing"));
    run(listing);
    EXPECT_EQ(state.LocationsFileName, GetParam().locationsFile);
}

// Only the last suffix is cut: "a.b.txt" keeps "a.b", and "cds", having no suffix, is used whole.
INSTANTIATE_TEST_SUITE_P(Names, StartupLocationsName,
                         ::testing::Values(NamingCase{"My CDs.txt", "My CDs_Locations.txt"},
                                           NamingCase{"a.b.txt", "a.b_Locations.txt"},
                                           NamingCase{"cds", "cds_Locations.txt"}));

class StartupMissingCommandLine : public StartupTest, public ::testing::WithParamInterface<bool> {};

// Both variants name no file. Unquoted, the listing is never written; quoted, it exists, but the
// quotation marks count as part of the path. The text is then kept with its quotes, and
// defaults.txt stays unread although no listing was found.
TEST_P(StartupMissingCommandLine, WarnsAndKeepsTheTextAsMainListing) {
    const QString listing = root.path() + "/My CDs.txt";
    const bool quoted = GetParam();
    if (quoted) {
        ASSERT_TRUE(writeBytes(listing, "listing"));
    }
    ASSERT_TRUE(writeBytes(work + "/defaults.txt", "/d/\r\nmain.txt\r\nmain.zip\r\nhost\r\n"));
    const QString commandLine = quoted ? "\"" + listing + "\"" : listing;

    const StartupResult r = run(commandLine);
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(r.commandLineFileFound);
    EXPECT_EQ(view.messages, QStringList{startup_text::kCommandLineFileMissing.toString() +
                                         " (file: " + commandLine + ")"});
    EXPECT_EQ(state.TextFile, commandLine);
    EXPECT_EQ(state.AppName, "Brindle");
    EXPECT_EQ(state.LocationsFileName, "Locations.txt");
    EXPECT_TRUE(state.ArchiveFile.isEmpty());
    EXPECT_EQ(view.yields, 1);
}

INSTANTIATE_TEST_SUITE_P(Paths, StartupMissingCommandLine, ::testing::Bool());

// A missing file leaves the settings group at "Brindle", so the TextFile stored there is read
// after the command line and wins over it.
TEST_F(StartupTest, StoredTextFileReplacesTheCommandLine) {
    setting("TextFile", "stored.txt");
    run(root.path() + "/none.txt");
    EXPECT_EQ(state.TextFile, "stored.txt");
}

// The lines are taken by position: folder, listing, archive, server; a fifth is ignored. The
// folder gains its closing slash. Web update is enabled here by an archive from the file together
// with a server from the settings.
TEST_F(StartupTest, DefaultsFileGivesFirstValuesAndSettingsOverrideThem) {
    ASSERT_TRUE(writeBytes(
        work + "/defaults.txt",
        (root.path() + "/mine").toUtf8() + "\nmain.txt\nmain.zip\nupdates.example\nignored\n"));
    setting("WebServer", "stored.example");
    const StartupResult r = run();
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(state.LocalFolder, root.path() + "/mine/");
    EXPECT_EQ(state.TextFile, "main.txt");
    EXPECT_EQ(state.ArchiveFile, "main.zip");
    EXPECT_EQ(state.WebServer, "stored.example");
    EXPECT_TRUE(view.webUpdateEnabled);
}

// QRectF takes left before top, so Top 150 and Left 300 give (300, 150). Blanks around a number
// and a decimal fraction are accepted.
TEST_F(StartupTest, StoredPlacementIsApplied) {
    setting("Top", "150");
    setting("Left", " 300 ");
    setting("Width", "8000.5");
    setting("Height", "5000");
    EXPECT_TRUE(run().ok);
    EXPECT_EQ(view.placement, QRectF(300, 150, 8000.5, 5000));
}

struct JoinCase {
    const char* stored;
    std::optional<DateTime> expected;  // nothing: not a date, the first run's date is taken
};

class StartupJoinDate : public StartupTest, public ::testing::WithParamInterface<JoinCase> {};

// An unreadable date does not fail startup: the run stays ok, takes the current time and reports
// one problem. A stored empty text is treated the same way.
TEST_P(StartupJoinDate, ReadsGeneralAndIsoDates) {
    setting("JoinDate", GetParam().stored);
    const StartupResult r = run();
    EXPECT_TRUE(r.ok) << r.errorMessage.toStdString();
    EXPECT_EQ(state.JoinDate, GetParam().expected.value_or(now));
    EXPECT_EQ(r.problems.size(), GetParam().expected ? 0 : 1);
}

// Slashed dates are read month first, 9 PM becomes hour 21, and a date without a time equals one
// built from its day alone.
INSTANTIATE_TEST_SUITE_P(
    Dates, StartupJoinDate,
    ::testing::Values(JoinCase{"3/14/2004 9:26:53 PM",
                               DateTime::fromParts(2004, 3, 14, 21, 26, 53)},
                      JoinCase{"3/14/2004", DateTime::fromParts(2004, 3, 14)},
                      JoinCase{"2004-03-14T21:26:53", DateTime::fromParts(2004, 3, 14, 21, 26, 53)},
                      JoinCase{"2004-03-14", DateTime::fromParts(2004, 3, 14)},
                      JoinCase{"soon", std::nullopt}, JoinCase{"", std::nullopt}));

struct WebUpdateCase {
    const char* server;
    const char* archive;
    bool enabled;
};

class StartupWebUpdate : public StartupTest, public ::testing::WithParamInterface<WebUpdateCase> {};

TEST_P(StartupWebUpdate, NeedsServerAndArchive) {
    setting("WebServer", GetParam().server);
    setting("ArchiveFile", GetParam().archive);
    run();
    EXPECT_EQ(view.webUpdateEnabled, GetParam().enabled);
}

INSTANTIATE_TEST_SUITE_P(Settings, StartupWebUpdate,
                         ::testing::Values(WebUpdateCase{"host", "main.zip", true},
                                           WebUpdateCase{"host", "", false},
                                           WebUpdateCase{"", "main.zip", false}));

// The 2001st row raises error 9 after 2000 are stored. Startup stops there, so the offline table
// is never read, and its guard is set too: its zero rows do not mirror the file, which holds one.
TEST_F(StartupTest, OversizedLocalTableKeeps2000RowsAndSkipsTheRest) {
    setting("LocalFolder", data);
    ASSERT_TRUE(writeBytes(data + "Locations.txt", test::numberedLocationLines(2001)));
    ASSERT_TRUE(writeBytes(data + "OfflineLocations.txt", "\"Off\",\"/off.txt\"\r\n"));
    const StartupResult r = run();
    ASSERT_TRUE(r.error);
    EXPECT_EQ(*r.error, errors::kSubscriptOutOfRange);
    EXPECT_EQ(view.messages, QStringList{"Statup error: 9 Subscript out of range (file: " + data +
                                         "Locations.txt)"});
    EXPECT_EQ(state.LocalLocations.count(), 2000);
    EXPECT_EQ(state.OfflineLists.count(), 0);
    EXPECT_TRUE(state.localLocationsGuard.readIncomplete);
    EXPECT_TRUE(state.offlineListsGuard.readIncomplete);
    EXPECT_EQ(view.yields, 0);
}

// The local table is read first and completes, so its guard stays clear. In the offline table
// "lonely" has no second field, so reading runs past the end; the complete row before it is kept.
TEST_F(StartupTest, BrokenOfflineTableGuardsOnlyThatTable) {
    setting("LocalFolder", data);
    ASSERT_TRUE(writeBytes(data + "Locations.txt", "\"a\",\"b\"\r\n"));
    ASSERT_TRUE(writeBytes(data + "OfflineLocations.txt", "\"a\",\"b\"\r\n\"lonely\"\r\n"));
    const StartupResult r = run();
    ASSERT_TRUE(r.error);
    EXPECT_EQ(*r.error, errors::kInputPastEndOfFile);
    EXPECT_EQ(state.LocalLocations.count(), 1);
    EXPECT_EQ(state.OfflineLists.count(), 1);
    EXPECT_FALSE(state.localLocationsGuard.readIncomplete);
    EXPECT_TRUE(state.offlineListsGuard.readIncomplete);
}

// Notes each unpacking request instead of carrying it out, and returns the preset answer. An empty
// answer, the default, means success.
class RecordingUnpackView : public HeadlessStartupView {
public:
    std::optional<NumberedError> unpackMainListing(const QString& archive,
                                                   const QString& folder) override {
        calls.append(archive + " -> " + folder);
        return answer;
    }
    QStringList calls;
    std::optional<NumberedError> answer;
};

TEST_F(StartupTest, UnpacksOnlyWhenTheMainListingIsMissingAndItsArchiveIsThere) {
    setting("LocalFolder", data);
    setting("TextFile", "main.txt");
    setting("ArchiveFile", "main.zip");
    ASSERT_TRUE(writeBytes(data + "main.zip", "zip"));

    RecordingUnpackView unpack;
    EXPECT_TRUE(runWith(unpack).unpackRequested);
    EXPECT_EQ(unpack.calls, QStringList{data + "main.zip -> " + data});
    EXPECT_EQ(unpack.yields, 1);

    ASSERT_TRUE(writeBytes(data + "main.txt", "listing"));
    // AppState holds an atomic flag and cannot be assigned: a fresh one in its place.
    std::destroy_at(&state);
    // The pair must stay together, with nothing in between: the fixture destroys state again at
    // its end and needs a live object there. Without the renewal the second run would start from
    // the first one's values.
    std::construct_at(&state);
    RecordingUnpackView present;
    EXPECT_FALSE(runWith(present).unpackRequested);
    EXPECT_TRUE(present.calls.isEmpty());
}

// A full path is not joined to LocalFolder, whereas the archive's bare name still is. The data
// folder never holds main.txt here, so only the file under lists can decide whether unpacking is
// requested.
TEST_F(StartupTest, AFullTextFilePathIsLookedForWhereTheSearchReadsIt) {
    const QString listing = root.path() + "/lists/main.txt";
    setting("LocalFolder", data);
    setting("TextFile", listing);
    setting("ArchiveFile", "main.zip");
    ASSERT_TRUE(writeBytes(data + "main.zip", "zip"));
    ASSERT_TRUE(writeBytes(listing, "listing"));
    RecordingUnpackView present;
    EXPECT_FALSE(runWith(present).unpackRequested);

    ASSERT_TRUE(QFile::remove(listing));
    std::destroy_at(&state);
    std::construct_at(&state);
    RecordingUnpackView missing;
    EXPECT_TRUE(runWith(missing).unpackRequested);
}

// The view's error becomes the startup error, reported with the archive's path rather than the
// listing's.
TEST_F(StartupTest, FailedUnpackingIsAStartupError) {
    setting("LocalFolder", data);
    setting("TextFile", "main.txt");
    setting("ArchiveFile", "main.zip");
    ASSERT_TRUE(writeBytes(data + "main.zip", "zip"));
    RecordingUnpackView unpack;
    unpack.answer = errors::kPathFileAccess;
    const StartupResult r = runWith(unpack);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(unpack.messages,
              QStringList{"Statup error: 75 Path/File access error (file: " + data + "main.zip)"});
    EXPECT_EQ(unpack.yields, 0);
}

// The program name is dropped. An unquoted path with a space arrives as two arguments, and joining
// them restores "/home/x/My CDs.txt".
TEST(CommandLineText, JoinsArgumentsAfterTheProgramWithSingleSpaces) {
    EXPECT_EQ(commandLineText({"brindle"}), "");
    EXPECT_EQ(commandLineText({"brindle", "/home/x/My", "CDs.txt"}), "/home/x/My CDs.txt");
}

}  // namespace
}  // namespace brindle
