#include "update/archive_unpacker.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include "support/failing_write_calls.h"
#include "support/qt_print.h"
#include "support/scratch_files.h"
#include "update_fixture.h"

namespace brindle {
namespace {

using test::makeZip;
using test::readBytes;
using test::writeBytes;
using test::ZipEntry;
using Kind = ZipEntry::Kind;

class UnpackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir().mkpath(data));
        ASSERT_TRUE(writeBytes(data + "main.txt", oldListing));
    }

    UnpackResult unpack(const QString& mask = "*.*", const UnpackLimits& limits = {}) {
        return unpackArchive(archive, data, mask, events, limits);
    }

    // Every file below the scratch folder, relative to it, apart from the archive.
    QStringList filesBelowRoot() const {
        QStringList out;
        QDirIterator it(root.path(), QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path != archive) out.append(QDir(root.path()).relativeFilePath(path));
        }
        out.sort();
        return out;
    }

    // Every folder below the data folder, relative to it.
    QStringList foldersBelowData() const {
        QStringList out;
        QDirIterator it(data, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) out.append(QDir(data).relativeFilePath(it.next()));
        out.sort();
        return out;
    }

    QTemporaryDir root;
    QString data = root.path() + "/data/";
    QString archive = root.path() + "/main.zip";
    QByteArray oldListing = "old catalogue\r\n";
    test::RecordingArchiveEvents events;
};

TEST_F(UnpackerTest, ReplacesFilesAndKeepsFoldersBelowTheDataFolder) {
    const QByteArray big(300 * 1024, 'x');
    ASSERT_TRUE(makeZip(archive, {{"main.txt", "new catalogue\r\n"},
                                  {"sub", {}, Kind::Folder},
                                  {"sub/inner.txt", "inner"},
                                  {"win\\style.txt", "backslashes"},
                                  {"empty/", {}, Kind::Folder},
                                  {"big.txt", big}}));
    const UnpackResult r = unpack();
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.filesWritten, 4);
    EXPECT_EQ(r.errors, 0);
    EXPECT_TRUE(events.errors.isEmpty());
    EXPECT_EQ(readBytes(data + "main.txt"), "new catalogue\r\n");
    EXPECT_EQ(readBytes(data + "sub/inner.txt"), "inner");
    EXPECT_EQ(readBytes(data + "win/style.txt"), "backslashes");
    EXPECT_EQ(readBytes(data + "big.txt"), big);
    EXPECT_TRUE(QFileInfo(data + "empty").isDir());
    EXPECT_EQ(filesBelowRoot(), QStringList({"data/big.txt", "data/main.txt", "data/sub/inner.txt",
                                             "data/win/style.txt"}));
    // Progress climbs to 100 and passes through the middle of the large entry.
    ASSERT_FALSE(events.percents.isEmpty());
    EXPECT_TRUE(std::is_sorted(events.percents.begin(), events.percents.end()));
    EXPECT_EQ(events.percents.back(), 100);
    EXPECT_GE(events.percents.size(), 5);
    EXPECT_GE(events.yields, 6);
}

TEST_F(UnpackerTest, HostileEntriesAreRefusedAndNothingLandsOutsideTheDataFolder) {
    const QString outside =
        "/brindle-unpack-escape-" + QString::number(QCoreApplication::applicationPid());
    ASSERT_TRUE(makeZip(archive, {{"../x", "escape 1"},
                                  {outside, "escape 2"},
                                  {"a\\..\\..\\x", "escape 3"},
                                  {"C:\\x", "escape 4"},
                                  {"ok/../../x", "escape 5"},
                                  {"../evil/", {}, Kind::Folder},
                                  {"link", "/etc/passwd", Kind::Link},
                                  {"notes.txt", "kept"}}));
    const UnpackResult r = unpack();
    EXPECT_EQ(r.filesWritten, 0);
    EXPECT_EQ(r.errors, 7);
    EXPECT_EQ(events.errorNumbers,
              QList<int>({archive_error::kUnsafeName, archive_error::kUnsafeName,
                          archive_error::kUnsafeName, archive_error::kUnsafeName,
                          archive_error::kUnsafeName, archive_error::kUnsafeName,
                          archive_error::kNotAFile}));
    ASSERT_EQ(events.errors.size(), 7);
    EXPECT_EQ(events.errors[0], archiveErrorText(archive_error::kUnsafeName) + ": ../x");
    EXPECT_EQ(events.errors[6], archiveErrorText(archive_error::kNotAFile) + ": link");
    EXPECT_EQ(readBytes(data + "main.txt"), oldListing);
    EXPECT_EQ(filesBelowRoot(), QStringList({"data/main.txt"}));
    EXPECT_FALSE(QFileInfo::exists(outside));
    EXPECT_FALSE(QFileInfo::exists(root.path() + "/evil"));
}

TEST_F(UnpackerTest, DamagedArchivesLeaveTheOldListingWhole) {
    const QByteArray listing = QByteArray("new catalogue line\r\n").repeated(200);
    ASSERT_TRUE(makeZip(archive, {{"main.txt", listing, Kind::File, true}}));
    const QByteArray good = readBytes(archive);
    const qsizetype at = good.indexOf("catalogue line");
    ASSERT_GT(at, 0);

    QByteArray flipped = good;
    flipped[at + 2000] = 'X';  // stored data: only the checksum can tell
    const struct {
        const char* name;
        QByteArray bytes;
        int error;
    } cases[] = {
        {"not a zip", "PK but not an archive at all", archive_error::kUnreadable},
        {"cut short", good.left(good.size() / 2), archive_error::kUnreadable},
        {"checksum wrong", flipped, archive_error::kDamaged},
        {"longer than its header says", test::withDeclaredSize(good, 100), archive_error::kDamaged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events = {};
        ASSERT_TRUE(writeBytes(archive, c.bytes));
        const UnpackResult r = unpack();
        EXPECT_TRUE(r.started);
        EXPECT_EQ(r.filesWritten, 0);
        EXPECT_EQ(events.errorNumbers, QList<int>{c.error});
        EXPECT_EQ(readBytes(data + "main.txt"), oldListing);
        EXPECT_EQ(filesBelowRoot(), QStringList{"data/main.txt"});
    }
}

// One bad entry spoils the whole archive, wherever it stands: the good entries beside it are
// not written either, so the catalogue is never half new, half old.
TEST_F(UnpackerTest, AnyBadEntryLeavesEveryFileAsItWas) {
    const QByteArray fresh = "new catalogue\r\n";
    const QByteArray second = QByteArray("second entry line\r\n").repeated(100);
    QByteArray flipped;  // main.txt whole, the second entry's checksum wrong
    {
        ASSERT_TRUE(
            makeZip(archive, {{"main.txt", fresh}, {"sub/b.txt", second, Kind::File, true}}));
        flipped = readBytes(archive);
        const qsizetype at = flipped.indexOf("second entry line");
        ASSERT_GT(at, 0);
        flipped[at + 1000] = 'X';
    }
    QByteArray cutShort;  // the second entry's data ends before its header says
    {
        ASSERT_TRUE(makeZip(archive, {{"a.txt", second, Kind::File, true}, {"main.txt", fresh}}));
        cutShort = test::withDeclaredSize(readBytes(archive), quint32(second.size() + 50));
    }
    const struct {
        const char* name;
        QList<ZipEntry> entries;  // used when bytes is empty
        QByteArray bytes;
        QList<int> errors;
    } cases[] = {
        {"hostile entry after main.txt",
         {{"main.txt", fresh}, {"../evil.txt", "evil"}},
         {},
         {archive_error::kUnsafeName}},
        {"hostile entry before main.txt",
         {{"../evil.txt", "evil"}, {"sub/new.txt", "n"}, {"main.txt", fresh}},
         {},
         {archive_error::kUnsafeName}},
        {"link beside main.txt",
         {{"main.txt", fresh}, {"sub/", {}, Kind::Folder}, {"link", "/etc/passwd", Kind::Link}},
         {},
         {archive_error::kNotAFile}},
        {"checksum of the second entry wrong", {}, flipped, {archive_error::kDamaged}},
        {"first entry shorter than declared", {}, cutShort, {archive_error::kDamaged}},
        {"second entry would replace a folder",
         {{"main.txt", fresh}, {"sub/c.txt", "c"}, {"busy", "a file"}},
         {},
         {archive_error::kCannotWrite}},
        {"a file and a folder of the same name",
         {{"main.txt", fresh}, {"x", "file"}, {"x/y.txt", "below"}},
         {},
         {archive_error::kCannotWrite}},
    };
    ASSERT_TRUE(QDir().mkpath(data + "busy"));
    ASSERT_TRUE(writeBytes(data + "busy/inner.txt", "kept"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events = {};
        ASSERT_TRUE(c.bytes.isEmpty() ? makeZip(archive, c.entries) : writeBytes(archive, c.bytes));
        const UnpackResult r = unpack();
        EXPECT_TRUE(r.started);
        EXPECT_EQ(r.filesWritten, 0);
        EXPECT_EQ(events.errorNumbers, c.errors);
        EXPECT_TRUE(events.errors.value(0).startsWith(archiveErrorText(c.errors.value(0))));
        EXPECT_EQ(readBytes(data + "main.txt"), oldListing);
        EXPECT_EQ(filesBelowRoot(), QStringList({"data/busy/inner.txt", "data/main.txt"}));
        EXPECT_EQ(foldersBelowData(), QStringList{"busy"});
        EXPECT_FALSE(QFileInfo::exists(root.path() + "/evil.txt"));
    }
    // The message names the entry, as when refused entries were skipped.
    events = {};
    ASSERT_TRUE(makeZip(archive, {{"main.txt", fresh}, {"../evil.txt", "evil"}}));
    unpack();
    EXPECT_EQ(events.errors,
              QStringList{archiveErrorText(archive_error::kUnsafeName) + ": ../evil.txt"});
}

// Every write call of the unpacking fails in turn (a full disk, say). Until the first file is
// renamed into place nothing has changed; a rename that fails later can only leave the files
// already renamed, and never a temporary file.
TEST_F(UnpackerTest, AFailedWriteLeavesNoHalfUpdatedFolder) {
    const QByteArray fresh = "new catalogue\r\n";
    ASSERT_TRUE(makeZip(archive, {{"main.txt", fresh}, {"sub/b.txt", "b"}}));
    test::FailingWriteCalls counting;
    UnpackLimits limits;
    limits.writeCalls = &counting;
    ASSERT_EQ(unpack("*.*", limits).filesWritten, 2);
    ASSERT_GE(counting.calls, 10);  // create, write, sync, close of each file, two renames
    // The last two calls are the renames, main.txt first as the shorter name.
    for (int n = 1; n <= counting.calls; ++n) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(QDir(data + "sub").removeRecursively());
        ASSERT_TRUE(writeBytes(data + "main.txt", oldListing));
        events = {};
        test::FailingWriteCalls calls(n, ENOSPC);
        limits.writeCalls = &calls;
        const UnpackResult r = unpack("*.*", limits);
        EXPECT_EQ(events.errorNumbers, QList<int>{archive_error::kCannotWrite});
        const bool lastRename = n == counting.calls;
        EXPECT_EQ(r.filesWritten, lastRename ? 1 : 0);
        EXPECT_EQ(readBytes(data + "main.txt"), lastRename ? fresh : oldListing);
        EXPECT_EQ(filesBelowRoot(), QStringList{"data/main.txt"});
        EXPECT_EQ(foldersBelowData(), QStringList{});
    }
}

// Names that meet once their temporary files are named, or twice in one archive, still give
// each file the content of its last entry.
TEST_F(UnpackerTest, EntriesWhoseNamesMeetGetTheirOwnContent) {
    ASSERT_TRUE(makeZip(archive, {{"main.txt.tmp", "T"},
                                  {"main.txt", "first"},
                                  {"./main.txt", "second"},
                                  {"main.txt.tmp.tmp", "TT"}}));
    const UnpackResult r = unpack();
    EXPECT_EQ(r.errors, 0);
    EXPECT_EQ(readBytes(data + "main.txt"), "second");
    EXPECT_EQ(readBytes(data + "main.txt.tmp"), "T");
    EXPECT_EQ(readBytes(data + "main.txt.tmp.tmp"), "TT");
    EXPECT_EQ(filesBelowRoot(),
              QStringList({"data/main.txt", "data/main.txt.tmp", "data/main.txt.tmp.tmp"}));
}

TEST_F(UnpackerTest, ArchivesThatWouldFillTheDiskAreRefusedBeforeWriting) {
    // 8 MB of zeros pack into a few kilobytes: far beyond any catalogue's ratio.
    ASSERT_TRUE(makeZip(archive, {{"main.txt", QByteArray(8 << 20, '\0')}, {"b.txt", "b"}}));
    UnpackLimits tight;
    tight.minAllowance = 1 << 20;
    EXPECT_EQ(unpack("*.*", tight).filesWritten, 0);
    EXPECT_EQ(events.errorNumbers, QList<int>{archive_error::kTooLarge});

    // Headers that claim 3 GB are refused with the default limits.
    events = {};
    ASSERT_TRUE(makeZip(archive, {{"main.txt", "small"}}));
    ASSERT_TRUE(writeBytes(archive, test::withDeclaredSize(readBytes(archive), 3000000000u)));
    EXPECT_EQ(unpack().filesWritten, 0);
    EXPECT_EQ(events.errorNumbers, QList<int>{archive_error::kTooLarge});

    // An honest archive that the free space cannot hold.
    events = {};
    ASSERT_TRUE(makeZip(archive, {{"main.txt", QByteArray(4096, 'y')}}));
    UnpackLimits full;
    full.freeSpace = [](const QString&) { return qint64(1000); };
    EXPECT_EQ(unpack("*.*", full).filesWritten, 0);
    EXPECT_EQ(events.errorNumbers, QList<int>{archive_error::kNoSpace});

    EXPECT_EQ(readBytes(data + "main.txt"), oldListing);
    EXPECT_EQ(filesBelowRoot(), QStringList{"data/main.txt"});
}

TEST_F(UnpackerTest, AFolderThatCannotBeMadeMeansTheUnpackingDidNotStart) {
    ASSERT_TRUE(makeZip(archive, {{"main.txt", "new"}}));
    ASSERT_TRUE(writeBytes(root.path() + "/plain", "a file, not a folder"));
    const UnpackResult r = unpackArchive(archive, root.path() + "/plain/data/", "*.*", events);
    EXPECT_FALSE(r.started);
    EXPECT_TRUE(events.errors.isEmpty());
}

TEST_F(UnpackerTest, TheMaskChoosesEntriesByFileName) {
    ASSERT_TRUE(makeZip(archive, {{"main.txt", "new"}, {"notes.md", "md"}, {"README", "r"}}));
    EXPECT_EQ(unpack("*.txt").filesWritten, 1);
    EXPECT_FALSE(QFileInfo::exists(data + "notes.md"));
    EXPECT_EQ(unpack("*.*").filesWritten, 3);
    EXPECT_TRUE(QFileInfo::exists(data + "README"));
}

TEST(EntryTargetPath, RefusesEveryWayOutOfTheFolder) {
    const struct {
        const char* name;
        const char* expected;  // nullptr: refused
    } cases[] = {
        {"main.txt", "main.txt"},
        {"a/b/c.txt", "a/b/c.txt"},
        {"a\\b.txt", "a/b.txt"},
        {"./a//b/./c", "a/b/c"},
        {"dir/", "dir"},
        {"./", ""},
        {"..a/b..", "..a/b.."},
        {"ab:c", "ab:c"},
        {"", nullptr},
        {"/x", nullptr},
        {"\\x", nullptr},
        {"../x", nullptr},
        {"a/../x", nullptr},
        {"a\\..\\..\\x", nullptr},
        {"..", nullptr},
        {"a/..", nullptr},
        {"C:\\x", nullptr},
        {"c:x", nullptr},
        {".\\.\\a:x", nullptr},
        {"z:/x", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QString> got = entryTargetPath(QString::fromUtf8(c.name));
        if (c.expected) {
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(*got, QString::fromUtf8(c.expected));
        } else {
            EXPECT_FALSE(got.has_value()) << got->toStdString();
        }
    }
}

TEST(FileMask, MatchesLikeTheZipComponent) {
    const struct {
        const char* mask;
        const char* name;
        bool match;
    } cases[] = {
        {"*.*", "main.txt", true},   {"*.*", "README", true},      {"*", "x", true},
        {"*.txt", "a.txt", true},    {"*.txt", "a.txt.gz", false}, {"m?in.*", "main.zip", true},
        {"m?in.*", "mn.zip", false}, {"a*b*c", "axxbyyc", true},   {"a*b*c", "axxbyy", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matchesFileMask(QString::fromUtf8(c.mask), QString::fromUtf8(c.name)), c.match)
            << c.mask << " " << c.name;
}

}  // namespace
}  // namespace brindle
