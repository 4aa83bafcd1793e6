/*
 * Checks that packListing puts one listing into a zip, replaces an archive already there, and on
 * failure returns a non-empty text and leaves the old archive as it was.
 */
#include "peer/list_archive.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "support/qt_print.h"
#include "support/scratch_files.h"
#include "support/zip_files.h"

namespace brindle {
namespace {

TEST(PackListing, TheArchiveHoldsTheListingAloneAndReplacesTheOldOne) {
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    // The length is counted by hand and must match the bytes, 23 here. \xe9 followed by t is not
    // valid UTF-8, so the bytes must be packed without passing through a text conversion.
    const QByteArray listing("\r\nVolume:    CDs\r\n\xe9t\xe9\r\n", 23);
    ASSERT_TRUE(test::writeBytes(folder + "CDs.txt", listing));
    ASSERT_TRUE(test::writeBytes(folder + "CDs.zip", "an old archive"));
    const QString archive = listArchivePath(folder, "CDs");
    EXPECT_EQ(archive, folder + "CDs.zip");

    EXPECT_EQ(packListing(folder + "CDs.txt", archive), "");
    const QMap<QString, QByteArray> entries = test::zipEntries(archive);
    EXPECT_EQ(entries.keys(), QStringList{"CDs.txt"});
    EXPECT_EQ(entries.value("CDs.txt"), listing);
    EXPECT_FALSE(QFile::exists(archive + ".tmp"));
}

TEST(PackListing, AFailureLeavesTheOldArchive) {
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    ASSERT_TRUE(test::writeBytes(folder + "CDs.zip", "old"));
    EXPECT_NE(packListing(folder + "missing.txt", folder + "CDs.zip"), "");
    EXPECT_EQ(test::readBytes(folder + "CDs.zip"), "old");
    EXPECT_FALSE(QFile::exists(folder + "CDs.zip.tmp"));
    // Here the target folder is missing as well as the listing.
    EXPECT_NE(packListing(folder + "missing.txt", folder + "no/such/folder.zip"), "");
}

}  // namespace
}  // namespace brindle
