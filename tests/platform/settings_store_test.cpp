#include "platform/settings_store.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "support/brindle_printers.h"
#include "support/failing_write_calls.h"
#include "support/scratch_files.h"

namespace brindle {
namespace {

TEST(SettingsStoreFileName, PathNamesArePercentEncodedIntoOneName) {
    EXPECT_EQ(SettingsStore::fileNameFor("Brindle"), "Brindle.ini");
    EXPECT_EQ(SettingsStore::fileNameFor("/home/x/My CDs.txt"), "%2Fhome%2Fx%2FMy%20CDs.txt.ini");
    EXPECT_EQ(SettingsStore::fileNameFor("C:\\lists\\a.txt"), "C%3A%5Clists%5Ca.txt.ini");
    EXPECT_EQ(SettingsStore::fileNameFor("../../etc/passwd"), "..%2F..%2Fetc%2Fpasswd.ini");
}

class SettingsStoreTest : public ::testing::Test {
protected:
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

TEST_F(SettingsStoreTest, HandWrittenListValueReadsAsText) {
    ASSERT_TRUE(test::writeBytes(folder + "/Brindle.ini", "[Settings]\nNickName=a, b\n"));
    EXPECT_EQ(store.read("Brindle", "NickName", ""), "a, b");
}

// A failure at any call of the replacement: save says so, the file keeps every value it had,
// and nothing is left beside it.
TEST_F(SettingsStoreTest, FailedSaveKeepsTheFileWhole) {
    test::FailingWriteCalls counting;
    SettingsStore first(folder, counting);
    ASSERT_TRUE(first.save("Brindle", "NickName", "kit"));
    const int calls = counting.calls;
    for (int n = 1; n <= calls; ++n) {
        for (const char* key : {"NickName", "WebServer"}) {
            test::FailingWriteCalls failing(n, ENOSPC);
            EXPECT_FALSE(SettingsStore(folder, failing).save("Brindle", key, "new")) << n;
        }
        EXPECT_EQ(store.read("Brindle", "NickName", ""), "kit") << n;
        EXPECT_EQ(store.read("Brindle", "WebServer", "none"), "none") << n;
        EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"Brindle.ini"}) << n;
    }
}

TEST_F(SettingsStoreTest, SaveFailsWhenTheFolderCannotBeMade) {
    ASSERT_TRUE(test::writeBytes(QDir(dir.path()).filePath("file"), "x"));
    SettingsStore blocked(QDir(dir.path()).filePath("file/Brindle"));
    EXPECT_FALSE(blocked.save("Brindle", "NickName", "kit"));
}

}  // namespace
}  // namespace brindle
