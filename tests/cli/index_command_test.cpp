#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>

#include "indexing/index_folder.h"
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

Result index(const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LANG", "en_US.UTF-8");
    env.remove("LC_ALL");
    p.setProcessEnvironment(env);
    p.start(BRINDLE_CLI, QStringList{"index"} + args);
    p.waitForFinished(60000);
    return {p.exitCode(), p.readAllStandardOutput(), QString::fromUtf8(p.readAllStandardError())};
}

class IndexCommand : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::writeBytes(disk + "/Jazz/notes.txt", "1234"));
        ASSERT_TRUE(test::writeBytes(disk + "/top.txt", "x"));
    }
    // The listing as the refresh's walk writes it.
    QByteArray walk(const QString& volume) {
        test::ScriptedDialogs dialogs;
        test::CountingYield yield;
        test::RecordingCaption caption;
        std::atomic<bool> stop{false};
        QString problems;
        const Locale locale = Locale::usEnglish();
        IndexContext ctx{FileSystem::posix(),     dialogs, yield, caption, stop, problems,
                         CodePage::defaultPage(), locale};
        test::MemorySink out;
        QString folder = disk;
        IndexFolder(ctx, folder, "*.*", out, volume);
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

TEST_F(IndexCommand, OutputFileIsReplacedWhole) {
    const QString file = tmp.path() + "/out/music.txt";
    ASSERT_TRUE(test::writeBytes(file, "old listing"));
    const Result r = index({"--output", file, disk});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_EQ(test::readBytes(file), walk("Music Disk"));
    EXPECT_FALSE(QFile::exists(file + ".tmp"));
}

TEST_F(IndexCommand, ProblemsGoToStderrAndSetTheStatus) {
    ASSERT_TRUE(test::writeBytes(disk + QStringLiteral("/曲.mp3"), "x"));
    const Result r = index({disk});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, QDir::cleanPath(disk) +
                         "/?.mp3 Contains unsuported characters represented by the ?\n");
    EXPECT_TRUE(r.out.contains("?.mp3"));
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

TEST_F(IndexCommand, WrongCallsWriteNothing) {
    const QString file = tmp.path() + "/kept.txt";
    ASSERT_TRUE(test::writeBytes(file, "good listing"));
    for (const QStringList& args :
         {QStringList{}, QStringList{disk, disk}, QStringList{"--bogus", disk}}) {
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
