#include "indexing/refresh_local_lists.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <functional>
#include <new>
#include <tuple>

#include "platform/code_page.h"
#include "platform/file_system.h"
#include "platform/locale_format.h"
#include "support/brindle_printers.h"
#include "support/failing_file_system.h"
#include "support/failing_write_calls.h"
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
                           *fs,
                           CodePage::defaultPage(),
                           locale,
                           {},
                           *writeCalls};
        ctx.walkThreads = walkThreads;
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
    FileSystem* fs = &FileSystem::posix();
    WriteCalls* writeCalls = &WriteCalls::system();
    int walkThreads = 1;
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
    // UTF-8 listings, the mark first.
    EXPECT_TRUE(listing("Music").startsWith("\xEF\xBB\xBF\r\nVolume:    Music\r\nDirectory: " +
                                            QFile::encodeName(tmp.path()) + "/trees/music/"));
    EXPECT_TRUE(listing("Music").contains("music.dat"));
    EXPECT_TRUE(listing("Docs").startsWith("\xEF\xBB\xBF\r\nVolume:    Docs\r\n"));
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
    // A folder named in Japanese is listed and walked; one whose name is not UTF-8 cannot be.
    const QString music = tree("music");
    ASSERT_TRUE(writeBytes(music + QStringLiteral("/写真/a.jpg"), "x"));
    const QByteArray raw = QFile::encodeName(music) + "/\xC3\xC3";
    ASSERT_EQ(::mkdir(raw.constData(), 0777), 0);
    locations.rows = {{"Music", music}};
    refresh();
    ASSERT_EQ(view.results.size(), 1);
    EXPECT_EQ(view.results[0],
              music + "/?? Contains unsuported characters represented by the ?\r\n");
    EXPECT_TRUE(problems.isEmpty());
    EXPECT_TRUE(listing("Music").contains("\r\n<DIR> \xE5\x86\x99\xE7\x9C\x9F\r\n"));
    EXPECT_TRUE(listing("Music").contains("/\xE5\x86\x99\xE7\x9C\x9F/\r\n\r\na.jpg  "));

    ASSERT_EQ(::rmdir(raw.constData()), 0);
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

// Creating the temporary file is tried again, up to the location's hundredth error; a
// replacement that fails cannot be. Either way that location keeps its old listing and is named
// with the reason, the others are still refreshed, and the caption is restored.
TEST_P(RefreshFailingStep, NamesTheLocationAndGoesOn) {
    const FailingStepCase& c = GetParam();
    const QString music = tree("music"), docs = tree("docs");
    if (c.missingDataFolder) {
        localFolder = tmp.path() + "/missing/";
        locations.rows = {{"Music", music}, {"Docs", docs}};
    } else {
        ASSERT_TRUE(QDir().mkpath(data + "Music.txt"));
        locations.rows = {{"Music", music}, {"Docs", docs}};
    }
    refresh();
    EXPECT_TRUE(dialogs.messages().isEmpty());
    EXPECT_FALSE(busy);
    EXPECT_EQ(view.windowCaption, "Brindle");
    ASSERT_EQ(view.results.size(), 1);
    EXPECT_TRUE(view.results[0].startsWith("Music (" + music + "/) was not refreshed (" +
                                           "Error Refreshing Local Lists:" + c.description + ")"))
        << view.results[0].toStdString();
    if (c.missingDataFolder) {
        EXPECT_TRUE(view.results[0].contains("Docs (" + docs + "/) was not refreshed"));
        EXPECT_EQ(view.yields, 2 * (kRefreshErrorLimit - 1));
    } else {
        EXPECT_TRUE(QFileInfo(data + "Music.txt").isDir());
        EXPECT_TRUE(QFile::exists(data + "Docs.txt"));
    }
    EXPECT_EQ(leftovers(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Steps, RefreshFailingStep,
                         ::testing::Values(FailingStepCase{"create", true,
                                                           "No such file or directory"},
                                           FailingStepCase{"rename", false, "Is a directory"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file system whose enumeration of one folder throws, as an allocation that fails would.
class ThrowingFileSystem : public test::FailingFileSystem {
public:
    FsError listFolder(const std::string& folder, FolderEntries& entries) override {
        if (!throwAt.empty() && folder.ends_with(throwAt)) throw std::bad_alloc();
        return FailingFileSystem::listFolder(folder, entries);
    }
    void release() override {
        ++releases;
        FailingFileSystem::release();
    }
    std::string throwAt;
    std::atomic<int> releases{0};  // by the walk and by each of its workers
};

struct KeptCase {
    const char* name;
    bool hasOldListing;
    // Arranges the walk of USB Stick (the first location) not to be whole.
    std::function<void(ThrowingFileSystem& fs, std::atomic<bool>& stop,
                       test::ScriptedRefreshView& view, test::ScriptedDialogs& dialogs,
                       const QString& usb)>
        arrange;
    const char* says;  // after "USB Stick (FOLDER/)"
    bool docsRefreshed;
};

void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.name; }

// With the threads that read the folders.
class RefreshKeepsTheListing : public RefreshTest,
                               public ::testing::WithParamInterface<std::tuple<KeptCase, int>> {};

// A walk that is not whole never replaces a listing: an unplugged disk, a folder that cannot be
// read or was abandoned, a stop or a failure keep the old listing, and the results say so with
// its date. A stop ends the run; the other cases let the next location be refreshed.
TEST_P(RefreshKeepsTheListing, AndTheResultsSaySo) {
    const KeptCase& c = std::get<0>(GetParam());
    walkThreads = std::get<1>(GetParam());
    const QString usb = tmp.path() + "/trees/usb";
    for (const char* name : {"/a/one.mp3", "/b/two.mp3", "/c/three.mp3"})
        ASSERT_TRUE(writeBytes(usb + name, "x"));
    locations.rows = {{"USB Stick", usb}, {"Docs", tree("docs")}};
    const QByteArray old = "\r\nVolume:    USB Stick\r\nDirectory: /old/\r\n\r\n";
    if (c.hasOldListing) {
        ASSERT_TRUE(writeBytes(data + "USB Stick.txt", old));
        QFile file(data + "USB Stick.txt");
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2004, 3, 14), QTime(21, 26, 53)),
                                     QFileDevice::FileModificationTime));
    }
    ThrowingFileSystem failing;
    fs = &failing;
    c.arrange(failing, stop, view, dialogs, usb);
    refresh();

    if (c.hasOldListing)
        EXPECT_EQ(listing("USB Stick"), old);
    else
        EXPECT_FALSE(QFile::exists(data + "USB Stick.txt"));
    EXPECT_EQ(leftovers(), QStringList());
    EXPECT_EQ(listing("Docs").contains("docs.dat"), c.docsRefreshed);
    // Every walk lets go of its folders, the one that failed too: they can be unmounted.
    const int releasesAWalk = walkThreads > 1 ? 1 + walkThreads : 1;
    EXPECT_EQ(failing.releases, (c.docsRefreshed ? 2 : 1) * releasesAWalk);
    ASSERT_EQ(view.results.size(), 1);
    const QString says = "USB Stick (" + usb + "/)" + c.says;
    // The last line, after what the walk named (the folder it could not read).
    EXPECT_TRUE(view.results[0].endsWith(says + "\r\n")) << view.results[0].toStdString();
    EXPECT_EQ(view.results[0].count("\r\n"), std::string_view(c.name) == "folder_unread" ? 2 : 1);
    EXPECT_FALSE(busy);
    EXPECT_EQ(view.windowCaption, "Brindle");
    EXPECT_TRUE(problems.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Walks, RefreshKeepsTheListing,
    ::testing::Combine(
        ::testing::Values(
            KeptCase{"folder_missing", true,
                     [](auto&, auto&, auto&, auto&, const QString& usb) {
                         ASSERT_TRUE(QDir(usb).removeRecursively());
                     },
                     " not found, its listing of 3/14/2004 9:26:53 PM was kept", true},
            KeptCase{"folder_missing_without_a_listing", false,
                     [](auto&, auto&, auto&, auto&, const QString& usb) {
                         ASSERT_TRUE(QDir(usb).removeRecursively());
                     },
                     " not found", true},
            KeptCase{"folder_unread", true,
                     [](ThrowingFileSystem& fs, auto&, auto&, auto&, const QString&) {
                         fs.failPath(test::FailingFileSystem::Op::ListFolder, "/usb/", EACCES, -1);
                     },
                     " was not refreshed, its listing of 3/14/2004 9:26:53 PM was kept", true},
            KeptCase{"folder_abandoned", true,
                     [](ThrowingFileSystem& fs, auto&, auto&, test::ScriptedDialogs& dialogs,
                        const QString&) {
                         fs.failPath(test::FailingFileSystem::Op::ListFolder, "/usb/", EIO);
                         dialogs.answer(Dialogs::Answer::Abort);
                     },
                     " was not refreshed, its listing of 3/14/2004 9:26:53 PM was kept", true},
            KeptCase{"walk_stopped", true,
                     [](auto&, std::atomic<bool>& stop, test::ScriptedRefreshView& view, auto&,
                        const QString&) {
                         view.onYield = [&stop, &view] {
                             if (view.yields == 3) stop = true;
                         };
                     },
                     " was not refreshed, its listing of 3/14/2004 9:26:53 PM was kept", false},
            KeptCase{"walk_failed", true,
                     [](ThrowingFileSystem& fs, auto&, auto&, auto&, const QString&) {
                         fs.throwAt = "/usb/b/";
                     },
                     " was not refreshed (out of memory), its listing of 3/14/2004 9:26:53 PM was "
                     "kept",
                     true}),
        ::testing::Values(1, 4)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" +
               std::to_string(std::get<1>(info.param)) + "_threads";
    });

// A full disk while a listing is written: no entry is to blame, so nothing is asked; the walk
// stops, its old listing stays, and the results name the listing file once with the reason.
// The next location is refreshed as usual. With the threads that read the folders.
class RefreshWriteFailure : public RefreshTest, public ::testing::WithParamInterface<int> {};

TEST_P(RefreshWriteFailure, AListingThatCannotBeWrittenIsNamedOnce) {
    walkThreads = GetParam();
    // More lines (of about 110 bytes) than are written in one go.
    const QString big = tmp.path() + "/trees/big";
    const QString name(60, u'n');
    for (int i = 0; i < 12000; ++i)
        ASSERT_TRUE(writeBytes(big + "/" + name + QString::number(i), "x"));
    ASSERT_TRUE(writeBytes(data + "Big.txt", "old"));
    const QString date =
        locale.generalDate(DateTime::fromQDateTime(QFileInfo(data + "Big.txt").lastModified()));
    locations.rows = {{"Big", big}, {"Docs", tree("docs")}};
    test::FailingWriteCalls full(2, ENOSPC);  // the first write after the file's creation
    writeCalls = &full;
    refresh();

    EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.texts().join('|').toStdString();
    EXPECT_EQ(
        view.results,
        QStringList{"Big (" + big + "/) was not refreshed (cannot write the listing file " + data +
                    "Big.txt: No space left on device), its listing "
                    "of " +
                    date + " was kept\r\n"});
    EXPECT_EQ(listing("Big"), "old");
    EXPECT_TRUE(listing("Docs").contains("docs.dat"));
    EXPECT_EQ(leftovers(), QStringList());
    EXPECT_FALSE(busy);
}

INSTANTIATE_TEST_SUITE_P(Threads, RefreshWriteFailure, ::testing::Values(1, 4));

// An empty folder that is there is an empty location, not a missing one.
TEST_F(RefreshTest, AnEmptyFolderIsListedAsEmpty) {
    const QString empty = tmp.path() + "/trees/empty";
    ASSERT_TRUE(QDir().mkpath(empty));
    ASSERT_TRUE(writeBytes(data + "Empty.txt", "old"));
    locations.rows = {{"Empty", empty}};
    refresh();
    EXPECT_EQ(listing("Empty"), "\xEF\xBB\xBF\r\nVolume:    Empty\r\nDirectory: " +
                                    QFile::encodeName(empty) + "/\r\n\r\n");
    EXPECT_TRUE(view.results.isEmpty());
}

}  // namespace
}  // namespace brindle
