/*
 * Checks that SettingsStore keeps text values by application name and key, each name in an INI
 * file of its own under one folder. The tests save and read through the store, and look at the
 * files directly where their form or number matters. They also cover what a save must leave alone
 * when it fails, and what happens when the settings file is a FIFO or a link. Each test has a
 * temporary folder of its own.
 */
#include "platform/settings_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>

#include "support/brindle_printers.h"
#include "support/failing_write_calls.h"
#include "support/scratch_files.h"

namespace brindle {
namespace {

// Slashes, backslashes, colons and blanks are encoded while dots stay, so a path becomes one file
// name: "../../etc/passwd" has no separator left and cannot lead out of the folder.
TEST(SettingsStoreFileName, PathNamesArePercentEncodedIntoOneName) {
    EXPECT_EQ(SettingsStore::fileNameFor("Brindle"), "Brindle.ini");
    EXPECT_EQ(SettingsStore::fileNameFor("/home/x/My CDs.txt"), "%2Fhome%2Fx%2FMy%20CDs.txt.ini");
    EXPECT_EQ(SettingsStore::fileNameFor("C:\\lists\\a.txt"), "C%3A%5Clists%5Ca.txt.ini");
    EXPECT_EQ(SettingsStore::fileNameFor("../../etc/passwd"), "..%2F..%2Fetc%2Fpasswd.ini");
}

class SettingsStoreTest : public ::testing::Test {
protected:
    // The order of these members matters: folder is built from dir and store from folder, and the
    // directory is removed only after the store is gone.
    QTemporaryDir dir;
    QString folder = QDir(dir.path()).filePath("config/Brindle");
    SettingsStore store{folder};
};

TEST_F(SettingsStoreTest, ReadGivesDefaultUntilSaved) {
    EXPECT_EQ(store.read("Brindle", "NickName", "none"), "none");
    ASSERT_TRUE(store.save("Brindle", "NickName", "kit"));
    EXPECT_EQ(store.read("Brindle", "NickName", "none"), "kit");
    EXPECT_TRUE(test::readBytes(folder + "/Brindle.ini").contains("[Settings]"));
}

TEST_F(SettingsStoreTest, ValuesComeBackAsTyped) {
    // Texts that an INI file can easily change: outer blanks, commas that make a list, a semicolon
    // that starts a comment, quotes, backslashes, and the @Variant( prefix that QSettings gives to
    // encoded values. The empty text must come back as empty and not as the default.
    const QStringList values = {"",
                                "  leading and trailing  ",
                                "a, b, c",
                                "x=y;z",
                                "\"quoted\"",
                                "C:\\lists\\My CDs.txt",
                                "@Variant(not one)",
                                QString::fromUtf8("Été 日本"),
                                "3/14/2004 9:26:53 PM"};
    for (const QString& v : values) {
        ASSERT_TRUE(store.save("Brindle", "TextFile", v));
        EXPECT_EQ(store.read("Brindle", "TextFile", "default"), v) << v.toStdString();
    }
}

TEST_F(SettingsStoreTest, EachApplicationNameHasItsOwnFile) {
    const QString listing = "/home/x/My CDs.txt";
    ASSERT_TRUE(store.save(listing, "LocalFolder", "/a/"));
    ASSERT_TRUE(store.save("Brindle", "LocalFolder", "/b/"));
    EXPECT_EQ(store.read(listing, "LocalFolder", ""), "/a/");
    EXPECT_EQ(store.read("Brindle", "LocalFolder", ""), "/b/");
    EXPECT_TRUE(QFileInfo::exists(folder + "/%2Fhome%2Fx%2FMy%20CDs.txt.ini"));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2);
}

// QSettings takes an unquoted comma as the separator of a list, so a value typed by hand needs
// joining back into its text.
TEST_F(SettingsStoreTest, HandWrittenListValueReadsAsText) {
    ASSERT_TRUE(test::writeBytes(folder + "/Brindle.ini", "[Settings]\nNickName=a, b\n"));
    EXPECT_EQ(store.read("Brindle", "NickName", ""), "a, b");
}

// A failure at any call of the replacement: save says so, the file keeps every value it had,
// and nothing is left beside it.
TEST_F(SettingsStoreTest, FailedSaveKeepsTheFileWhole) {
    // This first save creates the file and counts the calls it makes. The loop then fails each
    // call in turn, which relies on a later save making at least as many: with fewer, the last n
    // would fail nothing and that save would succeed.
    test::FailingWriteCalls counting;
    SettingsStore first(folder, counting);
    ASSERT_TRUE(first.save("Brindle", "NickName", "kit"));
    const int calls = counting.calls;
    for (int n = 1; n <= calls; ++n) {
        // One key replaces a value and the other adds one, so both kinds of change must leave no
        // trace after a failure.
        for (const char* key : {"NickName", "WebServer"}) {
            test::FailingWriteCalls failing(n, ENOSPC);
            EXPECT_FALSE(SettingsStore(folder, failing).save("Brindle", key, "new")) << n;
        }
        EXPECT_EQ(store.read("Brindle", "NickName", ""), "kit") << n;
        EXPECT_EQ(store.read("Brindle", "WebServer", "none"), "none") << n;
        EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"Brindle.ini"}) << n;
    }
}

// A FIFO in place of the settings file is refused at once by every operation and stays a FIFO;
// a link to a settings file kept elsewhere is read and written through.
TEST_F(SettingsStoreTest, OnlyAnOrdinaryFileOrALinkToOneIsUsed) {
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString fifo = store.filePath("Brindle");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    StoredSettings stored;
    QString read;
    // Starts as true so that the false expected below can only come from save.
    bool saved = true;
    EXPECT_TRUE(test::returnsWithoutWaitingOn(fifo, [&] {
        stored = store.load("Brindle");
        read = store.read("Brindle", "NickName", "default");
        saved = store.save("Brindle", "NickName", "kit");
    })) << "held up by the FIFO";
    EXPECT_EQ(stored.error.code, FsError::kNotOrdinaryFile);
    EXPECT_EQ(read, "default");
    EXPECT_FALSE(saved);
    EXPECT_FALSE(QFileInfo(fifo).isFile());
    // QDir lists a FIFO only when System is asked for; Files alone would give an empty list.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::System), QStringList{"Brindle.ini"});

    const QString elsewhere = QDir(dir.path()).filePath("dotfiles/Other.ini");
    ASSERT_TRUE(test::writeBytes(elsewhere, "[Settings]\nNickName=kept\n"));
    const QString link = store.filePath("Other");
    ASSERT_EQ(
        ::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(link).constData()),
        0);
    EXPECT_EQ(store.load("Other").error.code, 0);
    EXPECT_EQ(store.read("Other", "NickName", ""), "kept");
    ASSERT_TRUE(store.save("Other", "WebServer", "host"));
    // Replacing the file by renaming a new one over this path would turn the link into a plain
    // file and leave the target as it was.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(test::readBytes(elsewhere).contains("WebServer=host"));
    EXPECT_EQ(store.read("Other", "NickName", ""), "kept");
}

TEST_F(SettingsStoreTest, SaveFailsWhenTheFolderCannotBeMade) {
    // A plain file stands where the parent folder should be, so making the folder fails even for
    // root, which a read-only folder would not ensure.
    ASSERT_TRUE(test::writeBytes(QDir(dir.path()).filePath("file"), "x"));
    SettingsStore blocked(QDir(dir.path()).filePath("file/Brindle"));
    EXPECT_FALSE(blocked.save("Brindle", "NickName", "kit"));
}

}  // namespace
}  // namespace brindle
