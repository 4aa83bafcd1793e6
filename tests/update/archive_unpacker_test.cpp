/*
 * Builds small zip archives in a scratch folder, unpacks them over an existing data folder and
 * checks the files on disk, the reported events and the returned counts together. The main rule
 * under test is that a refused, damaged or stopped archive changes nothing; only a rename that
 * fails late may leave the files renamed before it. The fixture holds the paths, the old listing
 * and the event recorder that the tests share, and its two listing helpers expose leftovers as
 * well as results. Loops reuse the same folder, so each round first undoes what an earlier one may
 * have changed.
 */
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

// An archive of n small entries, e1.txt to en.txt.
QByteArray makeZipBytes(int n) {
    QList<QPair<QString, QByteArray>> entries;
    for (int i = 1; i <= n; ++i) entries.append({QStringLiteral("e%1.txt").arg(i), "e"});
    return test::makeZip(entries);
}

// The data folder starts out with one known file, main.txt, so that a test can tell "left as it
// was" from "replaced" by comparing its bytes with oldListing.
class UnpackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // These are fatal checks because gtest skips the test body after a fatal failure in SetUp,
        // so no test runs against a folder that was not made.
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir().mkpath(data));
        ASSERT_TRUE(writeBytes(data + "main.txt", oldListing));
    }

    // Runs the unpacking with the fixture's own paths and recorder. It does not clear events, so a
    // test that unpacks more than once assigns events = {} in between; otherwise the error numbers
    // of two runs would stand in one list.
    UnpackResult unpack(const UnpackLimits& limits = {}) {
        return unpackArchive(archive, data, events, limits);
    }

    // Every file below the scratch folder, relative to it, apart from the archive.
    QStringList filesBelowRoot() const {
        QStringList out;
        // Hidden and system files are included so that a leftover temporary file shows up whatever
        // its attributes. Starting at the scratch root instead of the data folder also catches a
        // file written one level too high.
        QDirIterator it(root.path(), QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path != archive) out.append(QDir(root.path()).relativeFilePath(path));
        }
        // QDirIterator promises no order, so the list is sorted, and the lists that tests compare
        // it with have to be written in sorted order too.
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

    // root has to stay declared before data and archive, because their initialisers call
    // root.path() and members are built in the order of declaration. data ends in a slash, so
    // tests append file names to it directly.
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
    // Only files are counted: the archive has six entries, of which "sub" and "empty/" are
    // folders, which leaves four. The name with a backslash is one of the four and lands in a
    // folder of its own, win.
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
    // The process number makes this absolute path differ between runs, so a file left by another
    // process is unlikely to be mistaken for one that escaped.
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
    // Seven of the eight entries are refused. The eighth, notes.txt, is harmless, yet it is not
    // written either, so the count is 0 and not 1.
    EXPECT_EQ(r.filesWritten, 0);
    EXPECT_EQ(r.errors, 7);
    // Checking does not end at the first bad entry: each refused one is reported, in the order of
    // the archive. That is why the link, last of the seven, gives the one kNotAFile at the end.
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
    // One line is 20 bytes, so the listing is 4000 bytes. The entry is stored uncompressed, which
    // lets the test find the text in the archive and change a byte of it in place.
    const QByteArray listing = QByteArray("new catalogue line\r\n").repeated(200);
    ASSERT_TRUE(makeZip(archive, {{"main.txt", listing, Kind::File, true}}));
    const QByteArray good = readBytes(archive);
    const qsizetype at = good.indexOf("catalogue line");
    ASSERT_GT(at, 0);

    // The match begins 4 bytes into the first line, so at + 2000 is byte 2004 of the listing, the
    // same place 100 lines further on. That byte is the "c" of "catalogue", so writing "X" is sure
    // to change it.
    QByteArray flipped = good;
    flipped[at + 2000] = 'X';  // stored data: only the checksum can tell
    // The first two cases fail because the archive cannot be read as one: half of it lacks the
    // directory that a zip keeps at its end. The last two open well and are found out only by
    // their contents, for instance 4000 bytes of data under a header that says 100.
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
        // An archive that cannot be read still counts as started; started is false only in the
        // test where the target folder cannot be made.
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
        // A line of this entry is 19 bytes, so byte 1000 is a space in the 53rd line (52 * 19 +
        // 12), and the "X" does alter the data. The entry is stored, so no decompression error can
        // hide the checksum error.
        flipped[at + 1000] = 'X';
    }
    QByteArray cutShort;  // the second entry's data ends before its header says
    {
        ASSERT_TRUE(makeZip(archive, {{"a.txt", second, Kind::File, true}, {"main.txt", fresh}}));
        // The entry holds 1900 bytes and its header now says 1950, so the shortage shows only when
        // the data has run out.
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
    // This folder stands in the way of the entry named "busy". It has a file in it, so a run that
    // removed the folder to make room would be noticed by the listing below.
    ASSERT_TRUE(QDir().mkpath(data + "busy"));
    ASSERT_TRUE(writeBytes(data + "busy/inner.txt", "kept"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events = {};
        // A case gives either entries to pack or finished bytes. Cases with bytes leave their
        // entries empty, and the choice rests on bytes alone.
        ASSERT_TRUE(c.bytes.isEmpty() ? makeZip(archive, c.entries) : writeBytes(archive, c.bytes));
        const UnpackResult r = unpack();
        EXPECT_TRUE(r.started);
        EXPECT_EQ(r.filesWritten, 0);
        EXPECT_EQ(events.errorNumbers, c.errors);
        // value(0) gives an empty string when nothing was reported, so a missing error fails this
        // check instead of reading past the end of the list.
        EXPECT_TRUE(events.errors.value(0).startsWith(archiveErrorText(c.errors.value(0))));
        EXPECT_EQ(readBytes(data + "main.txt"), oldListing);
        EXPECT_EQ(filesBelowRoot(), QStringList({"data/busy/inner.txt", "data/main.txt"}));
        // The folder "sub", needed by several of these archives, may not stay behind; only the one
        // made before the loop is expected.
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
    // With no arguments this one lets the calls through and only counts them. The successful run
    // gives the number of rounds for the loop, so each call gets its turn to fail even if their
    // number changes.
    test::FailingWriteCalls counting;
    UnpackLimits limits;
    limits.writeCalls = &counting;
    ASSERT_EQ(unpack(limits).filesWritten, 2);
    ASSERT_GE(counting.calls, 10);  // create, write, sync, close of each file, two renames
    // The last two calls are the renames, main.txt first as the shorter name.
    for (int n = 1; n <= counting.calls; ++n) {
        SCOPED_TRACE(n);
        // The counting run and the round before may have changed the folder, so "sub" is removed
        // and the old listing put back. Without this, a file from an earlier success would look
        // like one that the failed run had left.
        ASSERT_TRUE(QDir(data + "sub").removeRecursively());
        ASSERT_TRUE(writeBytes(data + "main.txt", oldListing));
        events = {};
        // The failing object lives for one round only, so limits has to be pointed at the new one
        // before unpack() is called again.
        test::FailingWriteCalls calls(n, ENOSPC);
        limits.writeCalls = &calls;
        const UnpackResult r = unpack(limits);
        EXPECT_EQ(events.errorNumbers, QList<int>{archive_error::kCannotWrite});
        // If the last call fails, main.txt is already in place, which gives one file written and
        // the fresh content. If the call before it fails, that is the rename of main.txt itself,
        // and the old listing is still there. In both cases sub/b.txt and its folder are gone.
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
    // "main.txt" and "./main.txt" lead to the same file, so the later content, "second", wins. The
    // names in .tmp are ordinary entries and may not be overwritten or removed as if they were
    // temporary files.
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
    // The allowance is lowered to 1 MiB so that 8 MiB of content is enough to exceed it, and the
    // test needs no huge archive.
    tight.minAllowance = 1 << 20;
    EXPECT_EQ(unpack(tight).filesWritten, 0);
    EXPECT_EQ(events.errorNumbers, QList<int>{archive_error::kTooLarge});

    // Headers that claim 3 GB are refused with the default limits.
    events = {};
    ASSERT_TRUE(makeZip(archive, {{"main.txt", "small"}}));
    // 3000000000 fits an unsigned 32-bit header field but is above the largest signed 32-bit
    // value, so the size also has to survive without turning negative.
    ASSERT_TRUE(writeBytes(archive, test::withDeclaredSize(readBytes(archive), 3000000000u)));
    EXPECT_EQ(unpack().filesWritten, 0);
    EXPECT_EQ(events.errorNumbers, QList<int>{archive_error::kTooLarge});

    // An honest archive that the free space cannot hold.
    events = {};
    ASSERT_TRUE(makeZip(archive, {{"main.txt", QByteArray(4096, 'y')}}));
    UnpackLimits full;
    // The replaced query reports 1000 free bytes for any folder, fewer than the 4096 the entry
    // unpacks to, so the result does not depend on the disk of the machine.
    full.freeSpace = [](const QString&) { return qint64(1000); };
    EXPECT_EQ(unpack(full).filesWritten, 0);
    EXPECT_EQ(events.errorNumbers, QList<int>{archive_error::kNoSpace});

    EXPECT_EQ(readBytes(data + "main.txt"), oldListing);
    EXPECT_EQ(filesBelowRoot(), QStringList{"data/main.txt"});
}

// A zip64 archive whose entries declare the given sizes (each an empty deflate stream), made
// byte by byte: no tool writes such headers.
QByteArray zip64Declaring(const QList<quint64>& sizes) {
    QByteArray local, central;
    // Appends the lowest bytes of v, least significant first, as zip headers need them: le(out,
    // 45, 2) appends 45 and then 0.
    auto le = [](QByteArray& out, quint64 v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.append(char((v >> (8 * i)) & 0xff));
    };
    // The length is given because the data contains a zero byte, at which a plain C string would
    // end.
    const QByteArray data("\x03\x00", 2);  // an empty final deflate block
    // The fields from "version needed" to the extra field's length, alike in both headers:
    // zip64, deflate, no time or checksum, both sizes in the zip64 extra field.
    auto common = [&](QByteArray& out, const QByteArray& name, int extraSize) {
        for (const auto& [value, bytes] : {std::pair<quint64, int>{45, 2},
                                           {0, 2},
                                           {8, 2},
                                           {0, 4},
                                           {0, 4},
                                           {0xffffffff, 4},
                                           {0xffffffff, 4}})
            le(out, value, bytes);
        le(out, quint64(name.size()), 2);
        le(out, quint64(extraSize), 2);
    };
    // Writes 20 bytes: id, length and the two sizes. The length field counts what follows it, so
    // it is extraSize - 4. For the central header extraSize is 28, and the caller has to append
    // the 8-byte offset right afterwards to make that true.
    auto zip64Extra = [&](QByteArray& out, quint64 size, int extraSize) {
        le(out, 1, 2);
        le(out, quint64(extraSize - 4), 2);
        le(out, size, 8);
        le(out, quint64(data.size()), 8);
    };
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        const QByteArray name = "f" + QByteArray::number(i) + ".txt";
        // Taken before the header is appended, so it is the position at which this entry's local
        // header begins. The central directory repeats it below.
        const quint64 offset = quint64(local.size());
        le(local, 0x04034b50, 4);
        common(local, name, 20);
        local += name;
        zip64Extra(local, sizes[i], 20);
        local += data;

        le(central, 0x02014b50, 4);
        le(central, 45, 2);  // made by
        common(central, name, 28);
        le(central, 0, 2);           // comment
        le(central, 0, 2);           // disk
        le(central, 0, 2);           // internal attributes
        le(central, 0, 4);           // external attributes
        le(central, 0xffffffff, 4);  // the offset, in the extra field
        central += name;
        zip64Extra(central, sizes[i], 28);
        le(central, offset, 8);
    }
    QByteArray zip = local + central;
    // The closing record is the ordinary one, not zip64. Its counts are 2 bytes wide and its sizes
    // 4, which is enough because the archive itself stays small; only the declared sizes are huge.
    le(zip, 0x06054b50, 4);
    le(zip, 0, 4);
    le(zip, quint64(sizes.size()), 2);
    le(zip, quint64(sizes.size()), 2);
    le(zip, quint64(central.size()), 4);
    le(zip, quint64(local.size()), 4);
    le(zip, 0, 2);
    return zip;
}

// What an archive declares is added up before anything is written, and neither a sum past the
// largest size nor a crowd of entries gets through.
TEST_F(UnpackerTest, DeclaredSizesAndEntryCountsAreBoundedBeforeWriting) {
    const quint64 huge = quint64(3) << 61;  // each below 2^63, two of them past it
    // Each of the first three cases aims at a different slip in the sum. Two sizes of 3 * 2^61
    // give 3 * 2^62, past the signed limit of 2^63. A size of 2^63 - 16 fits, but adding a little
    // more would not. Four times 2^62 is 2^64, which wraps to 0 in 64 bits, so with the last entry
    // the sum would appear to be 16.
    const struct {
        const char* name;
        QByteArray zip;
        qint64 maxEntries;
        QList<int> errors;
    } cases[] = {
        {"two sizes adding up past 2^63",
         zip64Declaring({huge, huge}),
         10000,
         {archive_error::kTooLarge}},
        {"a size just below 2^63",
         zip64Declaring({(quint64(1) << 63) - 16}),
         10000,
         {archive_error::kTooLarge}},
        {"sizes wrapping round to a small sum",
         zip64Declaring(
             {quint64(1) << 62, quint64(1) << 62, quint64(1) << 62, quint64(1) << 62, 16}),
         10000,
         {archive_error::kTooLarge}},
        {"more entries than the limit", makeZipBytes(4), 3, {archive_error::kTooManyEntries}},
        {"as many entries as the limit", makeZipBytes(3), 3, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeBytes(archive, c.zip));
        ASSERT_TRUE(writeBytes(data + "main.txt", oldListing));
        // Removes e1.txt and its neighbours if an earlier case unpacked them. The case at the
        // limit is the last one now, but without this a case added after it would find three extra
        // files.
        for (const QString& f : QDir(data).entryList({"e*.txt"}, QDir::Files))
            ASSERT_TRUE(QFile::remove(data + f));
        events = {};
        UnpackLimits limits;
        limits.maxEntries = c.maxEntries;
        const UnpackResult r = unpack(limits);
        EXPECT_EQ(events.errorNumbers, c.errors);
        // The limit is inclusive: with maxEntries at 3, three entries are written and four are
        // refused. None of these archives holds main.txt, so the old listing stays even when the
        // unpacking succeeds.
        EXPECT_EQ(r.filesWritten, c.errors.isEmpty() ? 3 : 0);
        EXPECT_EQ(readBytes(data + "main.txt"), oldListing);
        if (!c.errors.isEmpty()) {
            EXPECT_EQ(filesBelowRoot(), QStringList{"data/main.txt"});
        }
    }
}

// A stop request (Cancel, a quit, a signal) ends the unpacking at its next block: nothing is put
// in place, and neither a temporary file nor a new folder stays.
TEST_F(UnpackerTest, AStopLeavesEveryFileAsItWas) {
    QByteArray big(1 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i) big[i] = char('a' + (i * 7919 % 26));
    ASSERT_TRUE(makeZip(archive, {{"sub/first.txt", "first"}, {"main.txt", big}}));
    std::atomic<bool> stop = false;
    // Records like its base and also raises the flag once progress passes 10 percent, which places
    // the stop inside the unpacking. The pointer has no initial value, so it has to be set before
    // the object is handed over.
    struct StoppingEvents : test::RecordingArchiveEvents {
        std::atomic<bool>* stop;
        void progress(double percent) override {
            RecordingArchiveEvents::progress(percent);
            if (percent > 10) *stop = true;
        }
    } stopping;
    stopping.stop = &stop;
    UnpackLimits limits;
    limits.stop = &stop;
    // Called directly because unpack() would pass the fixture's recorder instead of the stopping
    // one.
    const UnpackResult r = unpackArchive(archive, data, stopping, limits);
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.errors, 0);
    EXPECT_EQ(r.filesWritten, 0);
    // Shows that the flag took effect soon after it was raised, and not only when the large entry
    // had been read to its end.
    EXPECT_LT(stopping.percents.last(), 50);
    EXPECT_EQ(readBytes(data + "main.txt"), oldListing);
    EXPECT_EQ(filesBelowRoot(), QStringList{"data/main.txt"});
    EXPECT_EQ(foldersBelowData(), QStringList{});
}

TEST_F(UnpackerTest, AFolderThatCannotBeMadeMeansTheUnpackingDidNotStart) {
    ASSERT_TRUE(makeZip(archive, {{"main.txt", "new"}}));
    ASSERT_TRUE(writeBytes(root.path() + "/plain", "a file, not a folder"));
    // A plain file stands where a parent folder is needed, so the data folder cannot be created.
    // This is told by started alone, without an error event, and the caller has to look at it.
    const UnpackResult r = unpackArchive(archive, root.path() + "/plain/data/", events);
    EXPECT_FALSE(r.started);
    EXPECT_TRUE(events.errors.isEmpty());
}

TEST_F(UnpackerTest, EveryEntryIsUnpackedANameWithoutADotToo) {
    ASSERT_TRUE(makeZip(archive, {{"main.txt", "new"}, {"notes.md", "md"}, {"README", "r"}}));
    EXPECT_EQ(unpack().filesWritten, 3);
    EXPECT_TRUE(QFileInfo::exists(data + "notes.md"));
    EXPECT_TRUE(QFileInfo::exists(data + "README"));
}

TEST(EntryTargetPath, RefusesEveryWayOutOfTheFolder) {
    // Names are judged without touching the disk. ".." is refused as a whole component even where
    // the path would stay inside, as in "a/..", while "..a" is an ordinary name. One letter and a
    // colon at the start count as a drive, so "c:x" is refused and "ab:c" is not. Leading "."
    // parts cannot hide a drive. "./" gives an empty path, which is a valid result and not a
    // refusal.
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
            // The streamed part is evaluated only when the check fails, which is when got holds a
            // value, so reading through it here is allowed.
            EXPECT_FALSE(got.has_value()) << got->toStdString();
        }
    }
}

}  // namespace
}  // namespace brindle
