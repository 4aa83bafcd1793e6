#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>

#include "indexing/index_folder.h"
#include "listing/listing_format.h"
#include "platform/code_page.h"
#include "platform/file_system.h"
#include "platform/locale_format.h"
#include "support/qt_print.h"
#include "support/recording_sinks.h"
#include "support/scratch_files.h"
#include "support/scripted_dialogs.h"

namespace brindle {
namespace {

struct Result {
    int exitCode;
    QByteArray out;
    QString err;
};

// stdoutFile: where standard output goes instead of back to the test.
Result index(const QStringList& args, const QString& stdoutFile = {}) {
    QProcess p;
    if (!stdoutFile.isEmpty()) p.setStandardOutputFile(stdoutFile);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LANG", "en_US.UTF-8");
    env.remove("LC_ALL");
    p.setProcessEnvironment(env);
    p.start(BRINDLE_CLI, QStringList{"index"} + args);
    if (!p.waitForFinished(60000)) return {-1, {}, "did not end within 60 s"};
    return {p.exitCode(), p.readAllStandardOutput(), QString::fromUtf8(p.readAllStandardError())};
}

class IndexCommand : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::writeBytes(disk + "/Jazz/notes.txt", "1234"));
        ASSERT_TRUE(test::writeBytes(disk + "/top.txt", "x"));
    }
    // The listing as the refresh's walk writes it: UTF-8, or the 8-bit form.
    QByteArray walk(const QString& volume, const CodePage& page = CodePage::utf8()) {
        test::ScriptedDialogs dialogs;
        test::CountingYield yield;
        test::RecordingCaption caption;
        std::atomic<bool> stop{false};
        QString problems;
        const Locale locale = Locale::usEnglish();
        IndexContext ctx{
            FileSystem::posix(), dialogs, yield, caption, stop, problems, page, locale};
        test::MemorySink out;
        listing::appendFileStart(out.pending(), page);
        QString folder = disk;
        IndexFolder(ctx, folder, out, volume);
        return QByteArray::fromStdString(out.all());
    }

    QTemporaryDir tmp;
    QString disk = tmp.path() + "/Music Disk";
};

TEST_F(IndexCommand, WritesWhatTheRefreshWrites) {
    const Result r = index({disk});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, walk("Music Disk"));
    EXPECT_TRUE(r.err.isEmpty());
    // The folder is listed by its clean full path; --volume names the blocks.
    const Result named = index({"--volume", "Backup", disk + "/../Music Disk/"});
    EXPECT_EQ(named.out, walk("Backup"));
}

// The threads change how fast the listing comes, never what it holds; --stats counts it.
TEST_F(IndexCommand, EveryNumberOfThreadsWritesTheSameListing) {
    for (const char* name :
         {"/Jazz/Live/a.mp3", "/Jazz/Live/b.mp3", "/Rock/c.mp3", "/Rock/x/d.mp3"})
        ASSERT_TRUE(test::writeBytes(disk + name, "x"));
    const QByteArray one = walk("Music Disk");
    for (const char* threads : {"1", "3", "16"}) {
        const Result r = index({"--threads", threads, "--stats", disk});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, one) << threads;
        EXPECT_TRUE(r.err.startsWith(
            QStringLiteral("Folders: 5\nFiles: 6\nThreads: %1\nWalk: ").arg(threads)))
            << r.err.toStdString();
    }
}

TEST_F(IndexCommand, OutputFileIsReplacedWhole) {
    const QString file = tmp.path() + "/out/music.txt";
    ASSERT_TRUE(test::writeBytes(file, "old listing"));
    const Result r = index({"--output", file, disk});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_EQ(test::readBytes(file), walk("Music Disk"));
    EXPECT_FALSE(QFile::exists(file + ".tmp"));
}

// --output names an entry of a scratch folder: only an ordinary file, or a link to one (written
// through), is replaced; a FIFO, a device and a folder are refused and stay as they were.
TEST_F(IndexCommand, OutputMustBeAnOrdinaryFile) {
    const QString dir = tmp.path() + "/out";
    ASSERT_TRUE(QDir().mkpath(dir + "/folder"));
    ASSERT_TRUE(test::writeBytes(dir + "/real.txt", "old listing"));
    const auto at = [&](const char* name) { return QFile::encodeName(dir + "/" + name); };
    ASSERT_EQ(::symlink("real.txt", at("link.txt").constData()), 0);
    ASSERT_EQ(::mkfifo(at("fifo").constData(), 0600), 0);
    const bool device = ::mknod(at("null").constData(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    struct Case {
        const char* name;
        const char* error;  // nothing: written
    };
    const Case cases[] = {{"link.txt", nullptr},
                          {"fifo", "Not an ordinary file"},
                          {"null", "Not an ordinary file"},
                          {"folder", "Is a directory"}};
    for (const Case& c : cases) {
        if (QByteArrayView(c.name) == "null" && !device) continue;  // mknod needs root, as CI runs
        const QString path = dir + "/" + c.name;
        const Result r = index({"--output", path, disk});
        if (!c.error) {
            EXPECT_EQ(r.exitCode, 0) << c.name << ": " << r.err.toStdString();
            EXPECT_TRUE(QFileInfo(path).isSymLink()) << c.name;
            EXPECT_EQ(test::readBytes(dir + "/real.txt"), walk("Music Disk")) << c.name;
            continue;
        }
        EXPECT_EQ(r.exitCode, 1) << c.name;
        EXPECT_EQ(r.err, "brindle-cli index: cannot write " + path + ": " + c.error + "\n")
            << c.name;
        EXPECT_FALSE(QFileInfo(path).isFile()) << c.name;
    }
    EXPECT_EQ(QDir(dir).entryList({"*.tmp"}, QDir::AllEntries | QDir::System), QStringList());
}

// With its output on a full device, the listing is given up at the first write that fails: one
// message about the output, none about the entries, and the walk goes no further.
TEST_F(IndexCommand, FailingOutputIsOneMessageAndStopsTheWalk) {
    const QString full = tmp.path() + "/full";
    if (::mknod(QFile::encodeName(full).constData(), S_IFCHR | 0600, makedev(1, 7)) != 0)
        GTEST_SKIP() << "mknod needs root, as CI runs";
    // Over a megabyte of file lines in the top folder, written before any subfolder is walked;
    // an entry below that the walk would report if it went on.
    const QString name(55, u'n');  // names are cut at 65 characters in a file line
    for (int i = 0; i < 12000; ++i)
        ASSERT_TRUE(test::writeBytes(disk + "/" + name + QString::number(i), {}));
    ASSERT_TRUE(test::writeBytes(disk + QStringLiteral("/Jazz/曲.mp3"), "x"));

    const Result r = index({disk}, full);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err,
              "brindle-cli index: cannot write the listing to standard output: No space "
              "left on device\n");
}

TEST_F(IndexCommand, ProblemsGoToStderrAndSetTheStatus) {
    // 曲.mp3 is listed as it is in UTF-8; only the 8-bit form lacks a character for it.
    ASSERT_TRUE(test::writeBytes(disk + QStringLiteral("/曲.mp3"), "x"));
    const Result utf8 = index({disk});
    EXPECT_EQ(utf8.exitCode, 0);
    EXPECT_TRUE(utf8.err.isEmpty());
    EXPECT_TRUE(utf8.out.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(utf8.out.contains("\r\n\xE6\x9B\xB2.mp3  "));
    const Result r = index({"--code-page", disk});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, QDir::cleanPath(disk) +
                         "/?.mp3 Contains unsuported characters represented by the ?\n");
    EXPECT_TRUE(r.out.contains("?.mp3"));
    EXPECT_EQ(r.out, walk("Music Disk", CodePage::defaultPage()));
}

// Such a name would be read as a directory line, and every later hit would name a wrong folder.
TEST_F(IndexCommand, ANameHoldingAListingMarkerIsNamedAndLeftOut) {
    ASSERT_TRUE(test::writeBytes(disk + "/Directory: trick.txt", "x"));
    const Result r = index({disk});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, QDir::cleanPath(disk) +
                         "/Directory: trick.txt Contains the listing marker "
                         "\"Directory:\" and cannot be listed\n");
    EXPECT_FALSE(r.out.contains("trick"));
    EXPECT_TRUE(r.out.contains("top.txt"));
}

// A folder that cannot be listed whole (here its own path holds a marker, so it is not walked)
// must not replace a good listing with a short one.
TEST_F(IndexCommand, AFolderNotListedWholeLeavesTheOutputFileUnchanged) {
    const QString odd = tmp.path() + "/Volume: odd";
    ASSERT_TRUE(test::writeBytes(odd + "/a.txt", "x"));
    const QString file = tmp.path() + "/kept.txt";
    ASSERT_TRUE(test::writeBytes(file, "good listing"));
    const Result r = index({"--output", file, odd});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(file + " was left unchanged: " + odd)) << r.err.toStdString();
    EXPECT_EQ(test::readBytes(file), "good listing");
    EXPECT_EQ(QDir(tmp.path()).entryList({"kept.txt.*"}, QDir::Files | QDir::Hidden),
              QStringList());
}

TEST_F(IndexCommand, WrongCallsWriteNothing) {
    const QString file = tmp.path() + "/kept.txt";
    ASSERT_TRUE(test::writeBytes(file, "good listing"));
    for (const QStringList& args :
         {QStringList{}, QStringList{disk, disk}, QStringList{"--bogus", disk},
          QStringList{"--threads", "0", disk}, QStringList{"--threads", "many", disk}}) {
        const Result r = index(args);
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
    // A folder that is not there must not empty a good listing.
    const Result missing = index({"--output", file, tmp.path() + "/no such folder"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains("is not a folder"));
    EXPECT_EQ(test::readBytes(file), "good listing");
    EXPECT_EQ(index({"--help"}).exitCode, 0);
}

}  // namespace
}  // namespace brindle
