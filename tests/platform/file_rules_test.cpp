/*
 * Checks isOrdinaryFile and isUsableDataFolder against real entries in a temporary folder. Each
 * test makes what it needs there, mostly through path and touch, and asks the function under test
 * about the resulting path. The fixture gives every test its own folder, so names can repeat
 * between tests. A folder that could not be created stops the test in SetUp, before its body runs.
 */
#include "platform/file_rules.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace brindle {
namespace {

class FileRules : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QString path(const QString& name) const { return dir_.filePath(name); }
    // The file is closed when f goes out of scope, so the byte is on its way to the file system
    // before the caller uses the returned path.
    QString touch(const QString& name) const {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        return path(name);
    }

    QTemporaryDir dir_;
};

TEST_F(FileRules, OrdinaryFileCounts) {
    EXPECT_TRUE(isOrdinaryFile(touch("Music Disk.txt")));
    EXPECT_TRUE(isOrdinaryFile(touch("noextension")));
}

// The system name is matched whole and in any case: PageFile.SYS is refused, pagefile.sys.txt is
// not. A FIFO and a device exist but are not regular files.
TEST_F(FileRules, HiddenAndSystemFilesCountAsMissing) {
    EXPECT_FALSE(isOrdinaryFile(touch(".hidden.txt")));
    EXPECT_FALSE(isOrdinaryFile(touch("pagefile.sys")));
    EXPECT_FALSE(isOrdinaryFile(touch("PageFile.SYS")));
    EXPECT_TRUE(isOrdinaryFile(touch("pagefile.sys.txt")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("fifo")).constData(), 0600), 0);
    EXPECT_FALSE(isOrdinaryFile(path("fifo")));
    EXPECT_FALSE(isOrdinaryFile(QStringLiteral("/dev/null")));
}

TEST_F(FileRules, FoldersAndMissingPathsCountAsMissing) {
    ASSERT_TRUE(QDir(dir_.path()).mkdir("sub"));
    EXPECT_FALSE(isOrdinaryFile(path("sub")));
    EXPECT_FALSE(isOrdinaryFile(path("nothing.txt")));
    EXPECT_FALSE(isOrdinaryFile(QString()));
}

TEST_F(FileRules, LinksCountAsTheirTarget) {
    const QString target = touch("target.txt");
    ASSERT_TRUE(QFile::link(target, path("link.txt")));
    EXPECT_TRUE(isOrdinaryFile(path("link.txt")));
    ASSERT_TRUE(QDir(dir_.path()).mkdir("folder"));
    ASSERT_TRUE(QFile::link(path("folder"), path("folderlink")));
    EXPECT_FALSE(isOrdinaryFile(path("folderlink")));
    // The target is never created; a link can be made without one.
    ASSERT_TRUE(QFile::link(path("gone.txt"), path("dangling.txt")));
    EXPECT_FALSE(isOrdinaryFile(path("dangling.txt")));
    // A link's own name decides whether it is hidden.
    ASSERT_TRUE(QFile::link(target, path(".hiddenlink")));
    EXPECT_FALSE(isOrdinaryFile(path(".hiddenlink")));
}

TEST_F(FileRules, EmptyWritableFolderIsUsable) {
    EXPECT_TRUE(isUsableDataFolder(dir_.path()));
    EXPECT_TRUE(isUsableDataFolder(dir_.path() + "/"));
    EXPECT_FALSE(isUsableDataFolder(touch("file.txt")));
    EXPECT_FALSE(isUsableDataFolder(path("missing")));
    EXPECT_FALSE(isUsableDataFolder(QString()));
}

TEST_F(FileRules, ReadOnlyFolderIsNotUsable) {
    // Mode bits do not stop root from writing, so the 0555 below would prove nothing.
    if (::geteuid() == 0) GTEST_SKIP() << "root can write to any folder";
    ASSERT_TRUE(QDir(dir_.path()).mkdir("ro"));
    ASSERT_EQ(::chmod(QFile::encodeName(path("ro")).constData(), 0555), 0);
    EXPECT_FALSE(isUsableDataFolder(path("ro")));
    ::chmod(QFile::encodeName(path("ro")).constData(), 0755);
}

}  // namespace
}  // namespace brindle
