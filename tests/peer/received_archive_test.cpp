#include "peer/received_archive.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <vector>

#include "peer/list_archive.h"
#include "peer/send_queue.h"
#include "support/qt_print.h"
#include "support/scratch_files.h"

namespace brindle {
namespace {

// A real archive of a listing with the given text, as a serving peer would send it.
QByteArray packed(const QByteArray& listing) {
    QTemporaryDir dir;
    const QString txt = dir.filePath("L.txt"), zip = dir.filePath("L.zip");
    EXPECT_TRUE(test::writeBytes(txt, listing));
    EXPECT_EQ(packListing(txt, zip), "");
    return test::readBytes(zip);
}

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

TEST(ArchiveCollector, SplitsArchivesFromAnnouncementsHoweverTheyArrive) {
    // b is made of bytes that do not compress, so that it arrives in several pieces.
    QByteArray noise(100000, '\0');
    quint32 x = 1;
    for (char& c : noise) c = char((x = x * 1664525u + 1013904223u) >> 24);
    const QByteArray a = packed("first"), b = packed(noise);
    ASSERT_GT(b.size(), 50007);
    std::vector<std::pair<QString, QByteArray>> got;
    QStringList incomplete;
    ArchiveCollector c;
    c.onArchive = [&](const QString& name, const QByteArray& bytes) {
        got.push_back({name, bytes});
    };
    c.onIncomplete = [&](const QString& name) { incomplete.append(name); };

    c.arrival("Lists:\r\nA\r\nB\r\n", std::nullopt);
    c.arrival("List: Gone.zip", QString("Gone"));  // announced, but it has no archive
    c.arrival("List: A.zip" + a.first(10), QString("A"));
    c.arrival(a.sliced(10) + "List: B.zip" + b.first(7), QString("B"));
    c.arrival(b.sliced(7, 50000), QString("B"));
    c.arrival(b.sliced(50007), QString("B"));
    c.arrival("List: C.zip" + a.first(20), QString("C"));
    c.finish();

    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].first, "A.zip");
    EXPECT_EQ(got[0].second, a);
    EXPECT_EQ(got[1].first, "B.zip");
    EXPECT_EQ(got[1].second, b);
    EXPECT_EQ(incomplete, QStringList({"Gone.zip", "C.zip"}));
}

TEST(RequestedListName, TheGetListInFlight) {
    SendQueue q;
    EXPECT_EQ(requestedListName(q), std::nullopt);
    q.append("sndstr", "Req List Info:");
    q.append("sndstr", "GetList: My CDs ");
    q.takeForSending();
    EXPECT_EQ(requestedListName(q), std::nullopt);
    q.acknowledge();
    q.takeForSending();
    EXPECT_EQ(requestedListName(q), "My CDs ");
}

}  // namespace
}  // namespace brindle
