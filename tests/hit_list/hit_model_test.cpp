/*
 * Feeds search hits to a table model and compares what it then shows, sorts, signals and stores
 * with values worked out by hand or by a simple reference. A call to directory sets the volume,
 * folder, source and encoding for the hits that follow; hit queues a row, and flush or publish
 * makes queued rows visible, so the tests flush before they read. Hits can also be gathered in a
 * separate Rows object and appended, which must give the same rows as direct calls. Sorting
 * reorders visible rows, and later hits join at the end.
 */
#include "hit_list/hit_model.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QSignalSpy>
#include <algorithm>
#include <random>

#include "hit_list/hit_colours.h"
#include "support/search_fixture.h"

namespace brindle {
namespace {

// GoogleTest builds a new fixture for each test, so every test starts with an empty model and no
// directory in force. The US locale is fixed because the expected size and date texts depend on
// it.
class HitModelTest : public ::testing::Test {
protected:
    HitModel model{CodePage::defaultPage(), test::usLocale()};

    // Adds one hit to the directory last set on the model. The row is only queued: call flush
    // before looking for it with row or text.
    void add(std::string_view name, int score, std::int64_t size, DateTime date) {
        Hit h;
        h.name = name;
        h.score = score;
        h.size = size;
        h.date = date;
        model.hit(h);
    }
    // Reads through data with the display role, as a view would, whereas other tests call text
    // directly. The row must already be published.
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

    model.directory("Music Disk", "\\Music\\Jazz\\", HitSource::Offline, CodePage::defaultPage());
    // 1294467072 is 1234.5 times 1048576, hence "1234.50mb", and the score 75 is padded to three
    // digits as "075%". The byte E9 is é in the 8-bit code page.
    add("Caf\xE9.mp3", 75, 1294467072, DateTime::fromParts(2004, 3, 14, 21, 26, 53));
    add("notes.txt", 100, 5242880, DateTime::zero());
    model.flush();
    EXPECT_EQ(row(0), (QStringList{"075%", "Music Disk", "\\Music\\Jazz\\", "Café.mp3", "1234.50mb",
                                   "Mar, 14 04"}));
    // A zero date is not left blank: it is formatted like any other and reads "Dec, 30 99".
    EXPECT_EQ(row(1), (QStringList{"100%", "Music Disk", "\\Music\\Jazz\\", "notes.txt", "5.00mb",
                                   "Dec, 30 99"}));
    // The colour comes from the source given to directory, not from anything in the hit itself.
    EXPECT_EQ(model.data(model.index(0, 0), Qt::ForegroundRole).value<QColor>(),
              QColor(kOfflineColour));
    EXPECT_FALSE(model.data(model.index(0, 1), Qt::ForegroundRole).isValid());  // column 1 only
    // The role's value may combine horizontal and vertical flags, so only the right-align bit is
    // compared.
    EXPECT_EQ(
        model.data(model.index(0, HitModel::Size), Qt::TextAlignmentRole).toInt() & Qt::AlignRight,
        Qt::AlignRight);
}

TEST_F(HitModelTest, RowsOfBothEncodingsShowTheirOwnTexts) {
    // An 8-bit row, then UTF-8 rows: a name of 69 four-byte characters (276 bytes) whole, an
    // ill-formed byte as U+FFFD; a new part goes on in the directory in force, its encoding too.
    model.directory("Disc", "\\a\\", HitSource::Main, CodePage::defaultPage());
    add("Caf\xE9.mp3", 100, 1, DateTime::zero());
    model.directory("\xE6\x97\xA5", "\\\xD0\x96\\", HitSource::Local, CodePage::utf8());
    // 276 bytes is more than a one-byte length could count (255), so a name cut or wrapped at that
    // size would show up here.
    std::string emoji;
    for (int i = 0; i < 69; ++i) emoji += "\xF0\x9F\x8E\xB7";
    add(emoji, 100, 1, DateTime::zero());
    // C3 opens a two-byte sequence, but the space after it cannot continue one. Only C3 is
    // replaced, and the space must survive.
    add("a\xC3 b", 100, 1, DateTime::zero());
    model.flush();
    EXPECT_EQ(model.text(0, HitModel::Name), QString::fromUtf8("Café.mp3"));
    // The encoding belongs to the row, not the model: row 0 stays 8-bit after the later switch to
    // UTF-8, and row 2 counts as UTF-8 although its name is ill-formed.
    EXPECT_FALSE(model.fromUtf8Listing(0));
    EXPECT_EQ(model.text(1, HitModel::Volume), QString::fromUtf8("\xE6\x97\xA5"));
    EXPECT_EQ(model.text(1, HitModel::Folder), QString::fromUtf8("\\\xD0\x96\\"));
    EXPECT_EQ(model.text(1, HitModel::Name), QString::fromUtf8(emoji.c_str()));
    EXPECT_EQ(model.text(2, HitModel::Name), QString::fromUtf8("a\xEF\xBF\xBD b"));
    EXPECT_TRUE(model.fromUtf8Listing(2));
}

TEST_F(HitModelTest, NamesThatFillTheirStoreToTheByteStayWhole) {
    // 64-byte names, 16384 to a megabyte, past two pieces of 65536 rows: every name reads back
    // as itself, whether they came one by one or gathered in pieces of rows (kept as they came),
    // each gathered piece also a directory of its own.
    const int perPiece = (1 << 20) / 64;
    const int perRowPiece = 65536;
    // 131075 rows: two full pieces of 65536 and three rows in a third. At 64 bytes a name, that is
    // also eight full megabytes and three names more.
    const int count = 2 * perRowPiece + 3;
    // Zero-padding makes every name exactly 64 bytes and unique, so a name read from a wrong
    // offset cannot pass for the right one.
    auto nameOf = [](int i) { return QString("%1").arg(i, 64, 10, QChar('0')); };
    model.directory("V", "\\d\\", HitSource::Main, CodePage::defaultPage());
    // The temporary byte array dies at the end of this statement, so the names can only read back
    // correctly if the model has copied them by the time hit returns.
    for (int i = 0; i < count; ++i) add(nameOf(i).toLatin1().constData(), 100, 0, {});
    model.flush();

    HitModel gathered{CodePage::defaultPage(), test::usLocale()};
    // Pieces alternate between 7777 and 1000 rows: 0 to 7776, 7777 to 8776, 8777 to 16553 and so
    // on, the last cut to 420. Their edges never fall on a multiple of 16384, so names and rows
    // cross the storage boundaries in the middle of a piece.
    for (int from = 0, piece = 0; from < count; ++piece) {
        HitModel::Rows rows;
        rows.directory("V", "\\d" + std::to_string(piece) + "\\", HitSource::Main,
                       CodePage::defaultPage());
        const int to = std::min(count, from + (piece % 2 ? 1000 : 7777));
        for (int i = from; i < to; ++i) {
            const QByteArray name = nameOf(i).toLatin1();
            Hit h;
            h.name = std::string_view(name.constData(), std::size_t(name.size()));
            rows.hit(h);
        }
        gathered.append(std::move(rows));
        from = to;
    }
    gathered.flush();
    ASSERT_EQ(gathered.rowCount(), count);
    // The rows on both sides of the storage boundaries, such as 16383 and 16384 or 65535 and
    // 65536, where an offset that is one out would show first.
    for (int i : {0, perPiece - 1, perPiece, perPiece + 1, 2 * perPiece - 1, 2 * perPiece,
                  2 * perPiece + 2, perRowPiece - 1, perRowPiece, 2 * perRowPiece, count - 1}) {
        EXPECT_EQ(row(i)[HitModel::Name], nameOf(i)) << "row " << i;
        EXPECT_EQ(gathered.text(i, HitModel::Name), nameOf(i)) << "gathered row " << i;
    }
    // Every gathered row is checked too, but the loop stops at the first mismatch, since one fault
    // could otherwise print over a hundred thousand failures.
    for (int i = 0; i < count; ++i)
        if (gathered.text(i, HitModel::Name) != nameOf(i)) {
            ADD_FAILURE() << "gathered row " << i << ": "
                          << gathered.text(i, HitModel::Name).toStdString();
            break;
        }
    // Row 7777 is the first of the second piece, so it must show that piece's folder and not the
    // one before it.
    EXPECT_EQ(gathered.text(7777, HitModel::Folder), "\\d1\\");
}

TEST_F(HitModelTest, RowsArePublishedInBatchesAtFlush) {
    // The spy must exist before the flush, as it records only signals sent after it is attached.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.directory("V", "\\d\\", HitSource::Main, CodePage::defaultPage());
    for (int i = 0; i < 1000; ++i) add("n", 100, 0, {});
    EXPECT_EQ(model.rowCount(), 0);
    model.flush();
    // With nothing queued, a second flush must signal nothing: the count below stays at one
    // insertion for all 1000 rows.
    model.flush();
    EXPECT_EQ(model.rowCount(), 1000);
    EXPECT_EQ(inserted.count(), 1);
    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(HitModelTest, SortsByValueDateAndText) {
    model.directory("V", "\\b\\", HitSource::Main, CodePage::defaultPage());
    add("beta", 50, 10 * 1024 * 1024, DateTime::fromParts(2001, 1, 1));
    model.directory("V", "\\a\\", HitSource::Local, CodePage::defaultPage());
    add("Alpha", 100, 2 * 1024 * 1024, DateTime::fromParts(2003, 1, 1));
    add("gamma", 75, 300 * 1024 * 1024, DateTime::fromParts(1999, 1, 1));
    model.flush();
    auto column = [&](int c) {
        QStringList out;
        for (int r = 0; r < model.rowCount(); ++r) out << model.text(r, c);
        return out;
    };
    // As text, "10.00mb" would come before "2.00mb" and put beta first; by value the order is 2,
    // 10, 300.
    model.sort(HitModel::Size, Qt::AscendingOrder);  // by value, not as text
    EXPECT_EQ(column(HitModel::Name), (QStringList{"Alpha", "beta", "gamma"}));
    // The shown dates end in two-digit years, so a descending text sort would put 99 (gamma)
    // first. By value 2003 leads and 1999 is last.
    model.sort(HitModel::Date, Qt::DescendingOrder);
    EXPECT_EQ(column(HitModel::Name), (QStringList{"Alpha", "beta", "gamma"}));
    model.sort(HitModel::Match, Qt::AscendingOrder);
    EXPECT_EQ(column(HitModel::Name), (QStringList{"beta", "gamma", "Alpha"}));
    model.sort(HitModel::Name, Qt::AscendingOrder);  // as text, case folded
    EXPECT_EQ(column(HitModel::Name), (QStringList{"Alpha", "beta", "gamma"}));
    model.sort(HitModel::Folder, Qt::AscendingOrder);
    EXPECT_EQ(column(HitModel::Folder), (QStringList{"\\a\\", "\\a\\", "\\b\\"}));
    // Alpha was added second, under a Local directory. Its colour must move with it to row 0.
    EXPECT_EQ(model.colour(0), kLocalColour);

    // Rows that arrive after a sort come after the sorted ones.
    add("delta", 100, 0, {});
    model.flush();
    EXPECT_EQ(model.text(3, HitModel::Name), "delta");
}

// A run of sorts over a list large enough to be sorted in parts on several threads, each sort
// on top of the one before, against the order that defines them: the rows in their current
// order, stably sorted by the column's value, texts compared byte by byte in the code page's
// lower case (a shorter text before a longer one that it begins).
TEST_F(HitModelTest, SortsGiveTheStableLowerCaseOrderOfEveryColumn) {
    // The reference copy of a hit. The id is its position of arrival, which is also its row in the
    // unsorted model, so expected texts can be looked up after any reordering.
    struct Row {
        int id;
        int score;
        std::string volume, folder, name;
        std::int64_t size, secs;
    };
    // Pairs that differ only in case, that begin one another, or that part just after 8 or 16
    // bytes, for comparisons that take several bytes at once. The name with a zero byte needs its
    // explicit length, or it would collapse into "a".
    const std::vector<std::string> names = {"",
                                            "a",
                                            "A",
                                            "ab",
                                            std::string("a\0", 2),
                                            "\xC9t\xE9",
                                            "\xE9t\xC9",
                                            "\xE9tf",
                                            "data1.cab",
                                            "DATA1.CAB",
                                            "data10.cab",
                                            "data2.cab",
                                            "abcdefgh",
                                            "abcdefghi",
                                            "ABCDEFGH",
                                            "0123456789abcdef",
                                            "0123456789ABCDEF",
                                            "0123456789abcdefg",
                                            "0123456789abcdef\xE9",
                                            "0123456789ABCDEF\xC9",
                                            "a long common name",
                                            "a long common name 1.txt",
                                            "A LONG COMMON NAME 2.txt",
                                            "a long common name 1.txt2",
                                            "a long common name\x01"};
    const std::vector<std::string> volumes = {"Disc A", "disc a", "Disc B", "", "\xC9t\xE9 disc"};
    // Negative values and values beyond 32 bits are included, so a sort key that loses the sign or
    // the upper half gives a wrong order.
    const std::vector<std::int64_t> values = {
        -1, 0, 5, 1 << 20, 1 << 21, 1LL << 40, -3600, 86400, 864000, std::int64_t(1) << 62};
    // The fixed seed makes every run use the same rows, so a failure can be repeated.
    std::mt19937 random(7);
    auto pick = [&](const auto& pool) { return pool[random() % pool.size()]; };
    // Gives 0 to most characters from an alphabet of eight, small enough for equal texts and
    // shared beginnings to be common. The subtraction of one leaves out the literal's closing zero
    // byte.
    auto randomText = [&](std::size_t most) {
        static const char alphabet[] = "aAbB.\xE9\xC9 ";
        std::string text(random() % (most + 1), 'a');
        for (char& c : text) c = alphabet[random() % (sizeof alphabet - 1)];
        return text;
    };

    HitModel plain{CodePage::defaultPage(), test::usLocale()};  // never sorted: the texts by id
    std::vector<Row> rows;
    std::string volume, folder;
    auto addRows = [&](int count) {
        for (int i = 0; i < count; ++i) {
            // A directory is set for the first row of each call and then for about one row in 50.
            // Both models must get the same calls in the same order, or a row's id would no longer
            // find its texts in the unsorted one.
            if (i == 0 || random() % 50 == 0) {
                volume = pick(volumes);
                folder = random() % 2 ? randomText(20) : pick(names);
                model.directory(volume, folder, HitSource::Main, CodePage::defaultPage());
                plain.directory(volume, folder, HitSource::Main, CodePage::defaultPage());
            }
            rows.push_back({int(rows.size()), 0, volume, folder, {}, 0, 0});
            // This reference holds only until the next push_back, which may move the rows.
            // Everything that uses it must be finished within this pass.
            Row& r = rows.back();
            // Only 0, 25, 50 and 75 occur, so ties are plentiful and a sort that is not stable
            // gets caught.
            r.score = int(random() % 4) * 25;
            r.name = random() % 2 ? pick(names) : randomText(24);
            r.size = pick(values);
            // Division truncates toward zero: -3600, -1, 0 and 5 all become 0, while 1048576
            // becomes 1036800, which is 12 days.
            r.secs = pick(values) / 86400 * 86400;  // a day apart at least, so the texts differ
            Hit h;
            h.name = r.name;
            h.score = r.score;
            h.size = r.size;
            h.date = DateTime{r.secs};
            model.hit(h);
            plain.hit(h);
        }
        model.flush();
        plain.flush();
    };

    const unsigned char* lower = CodePage::defaultPage().lowerTable().data();
    auto textLess = [lower](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(
            a.begin(), a.end(), b.begin(), b.end(), [lower](char x, char y) {
                // Where char is signed, E9 is -23 and would index before the table, hence the
                // casts to unsigned.
                return lower[static_cast<unsigned char>(x)] < lower[static_cast<unsigned char>(y)];
            });
    };
    auto less = [&](int column, const Row& a, const Row& b) {
        switch (column) {
            case HitModel::Match:
                return a.score < b.score;
            case HitModel::Volume:
                return textLess(a.volume, b.volume);
            case HitModel::Folder:
                return textLess(a.folder, b.folder);
            case HitModel::Name:
                return textLess(a.name, b.name);
            case HitModel::Size:
                return a.size < b.size;
            default:
                return a.secs < b.secs;
        }
    };
    auto texts = [](const HitModel& m, int row) {
        QStringList out;
        for (int c = 0; c < HitModel::ColumnCount; ++c) out << m.text(row, c);
        return out;
    };

    addRows(50000);  // three parts or more on a machine of three cores or more
    // Each of the six columns is sorted in both directions, and no column follows itself, so ties
    // in one sort expose whether the order left by the previous sort was kept.
    const std::vector<std::pair<int, Qt::SortOrder>> sorts = {
        {HitModel::Name, Qt::AscendingOrder},   {HitModel::Size, Qt::DescendingOrder},
        {HitModel::Name, Qt::DescendingOrder},  {HitModel::Volume, Qt::AscendingOrder},
        {HitModel::Date, Qt::AscendingOrder},   {HitModel::Folder, Qt::DescendingOrder},
        {HitModel::Match, Qt::DescendingOrder}, {HitModel::Volume, Qt::DescendingOrder},
        {HitModel::Folder, Qt::AscendingOrder}, {HitModel::Match, Qt::AscendingOrder},
        {HitModel::Date, Qt::DescendingOrder},  {HitModel::Size, Qt::AscendingOrder}};
    std::vector<QStringList> plainTexts;  // by id
    for (std::size_t step = 0; step < sorts.size(); ++step) {
        const auto [column, order] = sorts[step];
        if (step == sorts.size() / 2) {
            addRows(5000);  // rows after a sort join it at the end
            plainTexts.clear();
        }
        // The texts are built once and reused by later sorts. They are rebuilt only after the
        // extra rows arrive, which is why the cache is cleared there.
        if (plainTexts.empty())
            for (int id = 0; id < plain.rowCount(); ++id) plainTexts.push_back(texts(plain, id));
        // Taken before the sort: a persistent index must follow its hit to the new position, so
        // its texts should be unchanged afterwards.
        const QPersistentModelIndex kept = model.index(12345, HitModel::Name);
        const QStringList keptTexts = texts(model, kept.row());
        model.sort(column, order);
        // Descending swaps the arguments instead of reversing an ascending result, so ties keep
        // their current order both ways. Scores x=25, y=50, z=25 give y, x, z; reversing would
        // give y, z, x.
        if (order == Qt::AscendingOrder)
            std::stable_sort(rows.begin(), rows.end(),
                             [&](const Row& a, const Row& b) { return less(column, a, b); });
        else
            std::stable_sort(rows.begin(), rows.end(),
                             [&](const Row& a, const Row& b) { return less(column, b, a); });
        ASSERT_EQ(model.rowCount(), int(rows.size()));
        // At most three mismatches are reported per sort, as one misplaced row can shift
        // thousands.
        int wrong = 0;
        for (int r = 0; r < model.rowCount() && wrong < 3; ++r) {
            const QStringList& expected = plainTexts[std::size_t(rows[std::size_t(r)].id)];
            if (texts(model, r) != expected) {
                ADD_FAILURE() << "sort " << step << " row " << r << ": "
                              << texts(model, r).join('|').toStdString() << " where "
                              << expected.join('|').toStdString();
                ++wrong;
            }
        }
        EXPECT_EQ(texts(model, kept.row()), keptTexts) << "the selection stays on its row";
    }
}

TEST_F(HitModelTest, AHitCostsLittleBeyondItsName) {
    std::size_t nameBytes = 0;
    for (int d = 0; d < 10000; ++d) {
        model.directory("Volume", "\\some\\folder\\" + std::to_string(d), HitSource::Main,
                        CodePage::defaultPage());
        for (int i = 0; i < 100; ++i) {
            add("a name of some length.mp3", 100, 0, {});
            nameBytes += 25;
        }
    }
    model.flush();
    // A million hits with 25-byte names make 25,000,000 name bytes. What remains, including the
    // 10000 folder texts shared by 100 hits each, must average under 100 bytes a hit.
    const double perHit = double(model.memoryUsed() - nameBytes) / 1e6;
    EXPECT_LT(perHit, 100.0);
}

// Rows gathered elsewhere, in pieces joined before they are taken in, give the rows that the
// same hits give one by one, and are published in as many steps as asked for.
TEST_F(HitModelTest, GatheredRowsAreTheRowsOfTheirHits) {
    // Takes the common sink interface, so the same calls can fill a model directly or a Rows
    // object. Every third number opens a new directory, alternating disc and source.
    const auto feed = [](HitSink& sink, int from, int to) {
        for (int i = from; i < to; ++i) {
            if (i % 3 == 0)
                sink.directory(i % 2 ? "Disc A" : "Disc B", "\\dir" + std::to_string(i) + "\\",
                               i % 2 ? HitSource::Local : HitSource::Main, CodePage::defaultPage());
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
    // 21 is a multiple of 3, so feed calls directory before its first hit here. A split at 22
    // would leave the first rows of this piece without one.
    feed(second, 21, 50);  // each gathered piece begins with its directory
    first.append(second);
    EXPECT_TRUE(second.empty());
    gathered.append(std::move(first));
    // False means rows are still queued: 30 of the 50 are now visible. The next call publishes the
    // remaining 20 and returns true.
    EXPECT_FALSE(gathered.publish(30));
    EXPECT_EQ(gathered.rowCount(), 30);
    EXPECT_TRUE(gathered.publish(30));
    ASSERT_EQ(gathered.rowCount(), 50);
    for (int r = 0; r < 50; ++r) {
        QStringList texts;
        for (int c = 0; c < HitModel::ColumnCount; ++c) texts << gathered.text(r, c);
        EXPECT_EQ(texts, row(r)) << r;
        // The source is not one of the text columns, so it needs a check of its own.
        EXPECT_EQ(gathered.source(r), model.source(r)) << r;
    }
    // The largest size is that of hit 49, 49 times 1048576, which arrived in the second piece, so
    // joining must carry the maximum over.
    EXPECT_EQ(gathered.largestSize(), model.largestSize());
}

}  // namespace
}  // namespace brindle
