/*
 * Feeds hits to a table model by hand and checks the rows it then shows. A call to directory()
 * sets the volume, folder and colour for the hits that follow, and hit() queues a row under them.
 * Queued rows stay out of rowCount() until flush() or publish() brings them in, so the tests flush
 * before they read cells. The last test gathers rows outside the model and compares them with rows
 * fed one by one.
 */
#include "search/hit_model.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QSignalSpy>

#include "support/search_fixture.h"

namespace brindle {
namespace {

class HitModelTest : public ::testing::Test {
protected:
    // The expected texts below, such as "1234.50mb" and "Mar, 14 04", hold for this code page and
    // locale.
    HitModel model{CodePage::defaultPage(), test::usLocale()};

    // A hit names no folder of its own, so model.directory() has to be called first.
    void add(const char* name, int score, std::int64_t size, DateTime date) {
        Hit h;
        h.name = name;
        h.score = score;
        h.size = size;
        h.date = date;
        model.hit(h);
    }
    QStringList row(int r) const {
        QStringList out;
        for (int c = 0; c < HitModel::ColumnCount; ++c)
            out << model.data(model.index(r, c), Qt::DisplayRole).toString();
        return out;
    }
};

TEST_F(HitModelTest, ColumnsHeadersAndColour) {
    QStringList headers;
    for (int c = 0; c < HitModel::ColumnCount; ++c)
        headers << model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    EXPECT_EQ(headers, (QStringList{"Match", "Volume", "Folder", "Name", "Size", "Date"}));

    model.directory("Music Disk", "\\Music\\Jazz\\", kOfflineColour);
    // The byte E9 is é in the default code page. The size is 1234.5 times 1048576, hence
    // "1234.50mb".
    add("Caf\xE9.mp3", 75, 1294467072, DateTime::fromParts(2004, 3, 14, 21, 26, 53));
    // The zero date is not shown as blank but as "Dec, 30 99".
    add("notes.txt", 100, 5242880, DateTime::zero());
    model.flush();
    EXPECT_EQ(row(0), (QStringList{"075%", "Music Disk", "\\Music\\Jazz\\", "Café.mp3", "1234.50mb",
                                   "Mar, 14 04"}));
    EXPECT_EQ(row(1), (QStringList{"100%", "Music Disk", "\\Music\\Jazz\\", "notes.txt", "5.00mb",
                                   "Dec, 30 99"}));
    EXPECT_EQ(model.data(model.index(0, 0), Qt::ForegroundRole).value<QColor>(),
              QColor(kOfflineColour));
    EXPECT_FALSE(model.data(model.index(0, 1), Qt::ForegroundRole).isValid());  // column 1 only
    // The role's value is a set of flags, so the test masks out the one it asks about.
    EXPECT_EQ(
        model.data(model.index(0, HitModel::Size), Qt::TextAlignmentRole).toInt() & Qt::AlignRight,
        Qt::AlignRight);
}

TEST_F(HitModelTest, NamesThatFillTheirStoreToTheByteStayWhole) {
    // 64-byte names fill each megabyte of the name store exactly; the names after such a full
    // piece must still read back as themselves.
    model.directory("V", "\\d\\", kMainColour);
    // 1048576 / 64 gives 16384 names to a piece.
    const int perPiece = (1 << 20) / 64;
    auto nameOf = [](int i) { return QString("%1").arg(i, 64, 10, QChar('0')); };
    // 32771 names fill two pieces and put three in a third. The byte array behind constData() is
    // gone once add() returns, so the names read back later must come from the model's own store.
    for (int i = 0; i < 2 * perPiece + 3; ++i) add(nameOf(i).toLatin1().constData(), 100, 0, {});
    model.flush();
    // The rows on both sides of each piece border: 16383 and 16384, then 32767 and 32768.
    for (int i : {0, perPiece - 1, perPiece, perPiece + 1, 2 * perPiece - 1, 2 * perPiece,
                  2 * perPiece + 2})
        EXPECT_EQ(row(i)[HitModel::Name], nameOf(i)) << "row " << i;
}

TEST_F(HitModelTest, RowsArePublishedInBatchesAtFlush) {
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.directory("V", "\\d\\", kMainColour);
    for (int i = 0; i < 1000; ++i) add("n", 100, 0, {});
    EXPECT_EQ(model.rowCount(), 0);
    model.flush();
    // Nothing is queued by now, so this second flush must not announce rows again; the spy still
    // counts one insertion.
    model.flush();
    EXPECT_EQ(model.rowCount(), 1000);
    EXPECT_EQ(inserted.count(), 1);
    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(HitModelTest, SortsByValueDateAndText) {
    model.directory("V", "\\b\\", kMainColour);
    add("beta", 50, 10 * 1024 * 1024, DateTime::fromParts(2001, 1, 1));
    model.directory("V", "\\a\\", kLocalColour);
    add("Alpha", 100, 2 * 1024 * 1024, DateTime::fromParts(2003, 1, 1));
    add("gamma", 75, 300 * 1024 * 1024, DateTime::fromParts(1999, 1, 1));
    model.flush();
    auto column = [&](int c) {
        QStringList out;
        for (int r = 0; r < model.rowCount(); ++r) out << model.text(r, c);
        return out;
    };
    // As text "10.00mb" would come before "2.00mb" and put beta first.
    model.sort(HitModel::Size, Qt::AscendingOrder);  // by value, not as text
    EXPECT_EQ(column(HitModel::Name), (QStringList{"Alpha", "beta", "gamma"}));
    // As text "Jan, 01 99" would be the greatest and put gamma first, though 1999 is the earliest
    // year.
    model.sort(HitModel::Date, Qt::DescendingOrder);
    EXPECT_EQ(column(HitModel::Name), (QStringList{"Alpha", "beta", "gamma"}));
    model.sort(HitModel::Match, Qt::AscendingOrder);
    EXPECT_EQ(column(HitModel::Name), (QStringList{"beta", "gamma", "Alpha"}));
    model.sort(HitModel::Name, Qt::AscendingOrder);  // as text, case folded
    EXPECT_EQ(column(HitModel::Name), (QStringList{"Alpha", "beta", "gamma"}));
    model.sort(HitModel::Folder, Qt::AscendingOrder);
    EXPECT_EQ(column(HitModel::Folder), (QStringList{"\\a\\", "\\a\\", "\\b\\"}));
    EXPECT_EQ(model.colour(0), kLocalColour);

    // Rows that arrive after a sort come after the sorted ones.
    add("delta", 100, 0, {});
    // delta belongs to \a\, the last directory set, so sorting it in by folder would put it above
    // beta. Row 3 shows that it was appended instead.
    model.flush();
    EXPECT_EQ(model.text(3, HitModel::Name), "delta");
}

TEST_F(HitModelTest, AHitCostsLittleBeyondItsName) {
    std::size_t nameBytes = 0;
    for (int d = 0; d < 10000; ++d) {
        model.directory("Volume", "\\some\\folder\\" + std::to_string(d), kMainColour);
        for (int i = 0; i < 100; ++i) {
            add("a name of some length.mp3", 100, 0, {});
            nameBytes += 25;
        }
    }
    model.flush();
    // A million hits with 25-byte names. What remains after the names, the 10000 folder texts
    // included, is shared out among the hits.
    const double perHit = double(model.memoryUsed() - nameBytes) / 1e6;
    EXPECT_LT(perHit, 100.0);
}

// Rows gathered elsewhere, in pieces joined before they are taken in, give the rows that the
// same hits give one by one, and are published in as many steps as asked for.
TEST_F(HitModelTest, GatheredRowsAreTheRowsOfTheirHits) {
    // Takes a HitSink, so the same hits can go to a model or to loose Rows. A directory comes at
    // multiples of 3, and months up to 12 with days up to 28 keep the dates real.
    const auto feed = [](HitSink& sink, int from, int to) {
        for (int i = from; i < to; ++i) {
            if (i % 3 == 0)
                sink.directory(i % 2 ? "Disc A" : "Disc B", "\\dir" + std::to_string(i) + "\\",
                               i % 2 ? kLocalColour : kMainColour);
            const std::string name = "name " + std::to_string(i);
            Hit h;
            h.name = name;
            h.score = i % 101;
            h.size = std::int64_t(i) << 20;
            h.date = DateTime::fromParts(2000 + i % 10, 1 + i % 12, 1 + i % 28);
            sink.hit(h);
        }
    };
    feed(model, 0, 50);
    model.flush();

    HitModel gathered{CodePage::defaultPage(), test::usLocale()};
    HitModel::Rows first, second;
    feed(first, 0, 21);
    // 21 is a multiple of 3, so this piece opens with a directory and does not depend on the one
    // last set in the first piece.
    feed(second, 21, 50);  // each gathered piece begins with its directory
    first.append(second);
    EXPECT_TRUE(second.empty());
    gathered.append(std::move(first));
    // False means that rows are still waiting: 30 of the 50 go in now, and the other 20 with the
    // next call.
    EXPECT_FALSE(gathered.publish(30));
    EXPECT_EQ(gathered.rowCount(), 30);
    EXPECT_TRUE(gathered.publish(30));
    ASSERT_EQ(gathered.rowCount(), 50);
    for (int r = 0; r < 50; ++r) {
        QStringList texts;
        for (int c = 0; c < HitModel::ColumnCount; ++c) texts << gathered.text(r, c);
        EXPECT_EQ(texts, row(r)) << r;
        EXPECT_EQ(gathered.colour(r), model.colour(r)) << r;
    }
    EXPECT_EQ(gathered.largestSize(), model.largestSize());
}

}  // namespace
}  // namespace brindle
