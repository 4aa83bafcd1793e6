#include "peer/received_archive.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "peer/list_archive.h"
#include "peer_fixture.h"
#include "support/qt_print.h"
#include "support/scratch_files.h"

namespace brindle {
namespace {

using test::packed;

std::optional<qsizetype> endOf(QByteArrayView bytes) {
    qsizetype from = 0;
    return zipArchiveEnd(bytes, from);
}

TEST(ZipArchiveEnd, FoundByTheEndRecordThatHolds) {
    const QByteArray zip = packed(QByteArray(5000, 'x') + "PK\x05\x06 inside the data");
    EXPECT_EQ(endOf(zip), zip.size());
    EXPECT_EQ(endOf(zip + "List: next.zip"), zip.size());
    EXPECT_EQ(endOf(zip.first(zip.size() - 1)), std::nullopt);
    // A signature whose record does not hold is not the end.
    EXPECT_EQ(endOf(QByteArray("PK\x05\x06", 4) + QByteArray(40, '\x01')), std::nullopt);

    // A comment belongs to the archive.
    QByteArray commented = zip;
    commented[commented.size() - 2] = 3;
    EXPECT_EQ(endOf(commented + "abcdef"), zip.size() + 3);
    EXPECT_EQ(endOf(commented + "ab"), std::nullopt);

    // An empty zip64 archive: its end record points through the locator to the zip64 record.
    QByteArray zip64 = QByteArray("PK\x06\x06", 4) + QByteArray(52, '\0');
    zip64 += QByteArray("PK\x06\x07", 4) + QByteArray(16, '\0');
    zip64 += QByteArray("PK\x05\x06", 4) + QByteArray(8, '\0') + QByteArray(8, '\xff') +
             QByteArray(2, '\0');
    EXPECT_EQ(endOf(zip64), zip64.size());
}

TEST(ZipArchiveEnd, ByteByByteItEndsExactlyWhenComplete) {
    const QByteArray zip = packed("a listing");
    qsizetype from = 0;
    for (qsizetype n = 1; n < zip.size(); ++n)
        ASSERT_EQ(zipArchiveEnd(zip.first(n), from), std::nullopt) << n;
    EXPECT_EQ(zipArchiveEnd(zip, from), zip.size());
}

}  // namespace
}  // namespace brindle
