/*
 * Checks that keepReceivedList stores a received archive together with the listing it is named
 * after, or else refuses it with a problem text and changes nothing. The first test follows a list
 * that is received twice, the second a table of bad names and archives.
 */
#include "core/kept_list.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "support/qt_print.h"
#include "support/scratch_files.h"
#include "support/zip_files.h"

namespace brindle {
namespace {

// Hidden entries are included so that a leftover whose name starts with a dot would show up as
// well.
QStringList folderEntries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

TEST(KeepReceivedList, AnArchiveThatChecksIsKeptWithItsListing) {
    QTemporaryDir dir;
    const QString kept = dir.filePath("kept");
    const QByteArray zip = test::makeZip({{"CDs.txt", "listing bytes"}});
    // The kept folder does not exist yet; the call creates it.
    const KeptList result = keepReceivedList("CDs.zip", zip, kept);
    ASSERT_TRUE(result.kept) << result.problem.toStdString();
    EXPECT_EQ(result.listings, QStringList{kept + "/CDs.txt"});
    EXPECT_EQ(result.archivePath, kept + "/CDs.zip");
    EXPECT_EQ(test::readBytes(kept + "/CDs.txt"), "listing bytes");
    EXPECT_EQ(test::readBytes(kept + "/CDs.zip"), zip);
    EXPECT_EQ(folderEntries(kept), QStringList({"CDs.txt", "CDs.zip"}));

    // Received again, it replaces its own two files; nothing else it holds is kept.
    const QByteArray again =
        test::makeZip({{"CDs.txt", "newer"}, {".bashrc", "evil"}, {"other.txt", "stray"}});
    ASSERT_TRUE(keepReceivedList("CDs.zip", again, kept).kept);
    EXPECT_EQ(test::readBytes(kept + "/CDs.txt"), "newer");
    EXPECT_EQ(test::readBytes(kept + "/CDs.zip"), again);
    EXPECT_EQ(folderEntries(kept), QStringList({"CDs.txt", "CDs.zip"}));
}

TEST(KeepReceivedList, AnythingElseIsRefusedAndLeavesTheFolderAsItWas) {
    const QByteArray good = test::makeZip({{"CDs.txt", "new"}});
    // The names come first: paths, an empty or hidden base name, a wrong extension. Then come the
    // archives: no zip, one cut short by 10 bytes at its end, where a zip has its directory, and
    // entries outside the folder, below it or absent.
    const struct {
        const char* name;
        QByteArray archive;
    } cases[] = {
        {"../CDs.zip", good},
        {"a/CDs.zip", good},
        {"a\\CDs.zip", good},
        {".zip", good},
        {".hidden.zip", good},
        {"CDs.txt", good},
        {"CDs.zip", "not a zip at all"},
        {"CDs.zip", good.first(good.size() - 10)},
        {"CDs.zip", test::makeZip({{"../CDs.txt", "escapes"}})},
        {"CDs.zip", test::makeZip({{"sub/CDs.txt", "below"}})},
        {"CDs.zip", test::makeZip({})},
        // The user's own CDs.txt, which no received list wrote, is not replaced.
        {"CDs.zip", test::makeZip({{"CDs.txt", "received"}})},
        // An archive for one list holding another's listing, or only hidden files.
        {"good.zip", test::makeZip({{"CDs.txt", "over the user's file"}})},
        {"bash.zip", test::makeZip({{".bashrc", "hidden"}})},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        // Each case gets a fresh folder with a CDs.txt of the user's own, which has to come
        // through unchanged.
        ASSERT_TRUE(test::writeBytes(dir.filePath("kept/CDs.txt"), "mine"));
        const KeptList result = keepReceivedList(c.name, c.archive, dir.filePath("kept"));
        EXPECT_FALSE(result.kept) << c.name;
        EXPECT_FALSE(result.problem.isEmpty()) << c.name;
        EXPECT_EQ(folderEntries(dir.filePath("kept")), QStringList{"CDs.txt"}) << c.name;
        // Looks one level up, where "../CDs.zip" or "../CDs.txt" would have landed.
        EXPECT_EQ(folderEntries(dir.path()), QStringList{"kept"}) << c.name;
        EXPECT_EQ(test::readBytes(dir.filePath("kept/CDs.txt")), "mine") << c.name;
    }
}

}  // namespace
}  // namespace brindle
