/*
 * Checks how a location list, rows of description and path, is parsed from bytes and carried to
 * and from disk. Parameterized cases feed literal bytes straight to the parser, while the disk
 * tests go through the read and write functions inside a temporary folder. A reader reports
 * through its result and appends to the table it is given, so what a table held before the call
 * matters to the expected rows. Write tests compare exact bytes, or read the file back and compare
 * rows, and the last ones make writing fail and check that what was on disk survives.
 */
#include "indexing/location_list_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <cstring>

#include "support/brindle_printers.h"
#include "support/failing_write_calls.h"
#include "support/scratch_files.h"

namespace brindle {
namespace {

using test::numberedLocationLines;
using test::readBytes;
using test::writeBytes;

// One parser input with its expected outcome. The rows are expected in failing cases too, since
// rows completed before the error stay in the table.
struct ParseCase {
    const char* name;
    QByteArray bytes;
    QList<Location> rows;
    int errorNumber;  // 0 when the file reads completely
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ParseCase. A failing case then shows its name instead of a dump of the struct.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class LocationParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(LocationParse, ReadsFieldsByTheRules) {
    const ParseCase& c = GetParam();
    LocationTable table;
    const LocationReadResult r = parseLocationList(c.bytes, table);
    EXPECT_EQ(table.rows, c.rows);
    // The table starts empty here, so the number of rows read and the table's size agree. They
    // would differ for a table that already held rows.
    EXPECT_EQ(r.rowsRead, c.rows.size());
    if (c.errorNumber == 0) {
        EXPECT_TRUE(r.ok);
        EXPECT_TRUE(r.complete);
    } else {
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.complete);
        // Stops the test before the dereference below, which needs an error to be present.
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->number, c.errorNumber);
        EXPECT_FALSE(r.description.isEmpty());
    }
}

// A line end separates fields just as a comma does: in "record across lines", a and b stand on
// separate lines yet form one row, and c,d forms the next. In "path missing at end", c is taken as
// a description, the input ends before its path, and a,b is still delivered. Blank lines after the
// last row begin no new row. The names contain spaces, which GoogleTest does not accept in test
// names, so no name generator is passed and the cases are numbered.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocationParse,
    ::testing::Values(
        ParseCase{"quoted", "\"Music\",\"D:\\Music\\\"\r\n", {{"Music", "D:\\Music\\"}}, 0},
        ParseCase{"unquoted", "Music,D:\\Music\\\r\n", {{"Music", "D:\\Music\\"}}, 0},
        ParseCase{"no final line end", "\"a\",\"b\"\r\n\"c\",\"d\"", {{"a", "b"}, {"c", "d"}}, 0},
        ParseCase{"unquoted without final line end", "a,b", {{"a", "b"}}, 0},
        ParseCase{"LF and CR line ends",
                  "\"a\",\"b\"\n\"c\",\"d\"\r\"e\",\"f\"\r",
                  {{"a", "b"}, {"c", "d"}, {"e", "f"}},
                  0},
        ParseCase{"comma inside quotes",
                  "\"Rock, Pop\",\"/m/rock,pop/\"\r\n",
                  {{"Rock, Pop", "/m/rock,pop/"}},
                  0},
        ParseCase{
            "spaces around unquoted fields", "  Music  ,   /m x  \r\n", {{"Music", "/m x"}}, 0},
        ParseCase{"spaces inside quotes kept", "  \" a \" , \" b \"\r\n", {{" a ", " b "}}, 0},
        ParseCase{"text after closing quote ignored", "\"a\"junk,\"b\" more\r\n", {{"a", "b"}}, 0},
        ParseCase{"record across lines",
                  "\"a\"\r\n\"b\"\r\n\"c\",\"d\"\r\n",
                  {{"a", "b"}, {"c", "d"}},
                  0},
        ParseCase{"empty fields", "\"\",\"\"\r\n", {{"", ""}}, 0},
        ParseCase{"trailing blank lines", "\"a\",\"b\"\r\n\r\n  \r\n", {{"a", "b"}}, 0},
        ParseCase{"empty file", "", {}, 0},
        ParseCase{"code page text",
                  "\"Caf\xe9\",\"/m/\xc9t\xe9\"\r\n",
                  {{QStringLiteral("Café"), QStringLiteral("/m/Été")}},
                  0},
        ParseCase{"path missing at end", "\"a\",\"b\"\r\n\"c\"\r\n", {{"a", "b"}}, 62},
        ParseCase{"single field", "\"a\"", {}, 62},
        ParseCase{"unterminated quote", "\"a\",\"b", {}, 62}));

// Parsing appends and never clears, so a caller who wants the file's rows alone must pass an empty
// table.
TEST(LocationParse, AppendsAfterRowsAlreadyThere) {
    LocationTable table;
    table.rows.append(Location{"x", "y"});
    parseLocationList("\"a\",\"b\"\r\n", table);
    EXPECT_EQ(table.rows, (QList<Location>{{"x", "y"}, {"a", "b"}}));
}

// Each test gets its own fixture object and thus a fresh folder, which QTemporaryDir deletes when
// the fixture is destroyed. File names can therefore repeat between tests.
class LocationFile : public ::testing::Test {
protected:
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    QTemporaryDir dir;
};

TEST_F(LocationFile, WritesTheExactLayout) {
    LocationTable table;
    table.rows = {{"Music", "D:\\Music\\"}, {QStringLiteral("Café, Bar"), "/srv/x y/"}};
    const LocationWriteResult w = writeLocationListFile(path("Locations.txt"), table);
    ASSERT_TRUE(w.ok) << w.errorText.toStdString();
    // Counts fields whose text had to be altered. A comma, an accented letter or a trailing
    // backslash needs no alteration inside quotes.
    EXPECT_EQ(w.fieldsChanged, 0);
    // The layout is the UTF-8 mark, every field quoted, and CR LF after each row including the
    // last. The backslash before the closing quote is written singly, because it is no escape
    // character in this format.
    EXPECT_EQ(
        readBytes(path("Locations.txt")),
        QByteArray(
            "\xEF\xBB\xBF\"Music\",\"D:\\Music\\\"\r\n\"Caf\xC3\xA9, Bar\",\"/srv/x y/\"\r\n"));
}

TEST_F(LocationFile, FilesOfEarlierVersionsReadInTheCodePage) {
    // No mark: Windows-1252, as they were written; with it: UTF-8.
    ASSERT_TRUE(writeBytes(path("old.txt"), "\"Caf\xe9\",\"/m/\xe9t\xe9/\"\r\n"));
    ASSERT_TRUE(writeBytes(path("new.txt"),
                           "\xEF\xBB\xBF\"\xE6\x97\xA5\xE6\x9C\xAC\",\"/m/\xD0\x96/\"\r\n"));
    // Both reads share this table, so the expected list is the old file's row followed by the new
    // file's.
    LocationTable table;
    ASSERT_TRUE(readLocationListFile(path("old.txt"), table).ok);
    ASSERT_TRUE(readLocationListFile(path("new.txt"), table).ok);
    EXPECT_EQ(table.rows, (QList<Location>{{QStringLiteral("Café"), QStringLiteral("/m/été/")},
                                           {QStringLiteral("日本"), QStringLiteral("/m/Ж/")}}));
}

TEST_F(LocationFile, RoundTripKeepsContentAndOrder) {
    LocationTable table;
    // Each row would be damaged if fields were written bare: the comma would split one, the
    // padding would be trimmed, and the empty pair would be hard to tell from a blank line.
    table.rows = {{"Rock, Pop", "/m/rock/"},
                  {" padded ", "/m/ p /"},
                  {"", ""},
                  {QStringLiteral("Ünïcode"), QStringLiteral("/m/ñ/")},
                  {"Last", "/z"}};
    ASSERT_TRUE(writeLocationListFile(path("t.txt"), table).ok);
    LocationTable back;
    const LocationReadResult r = readLocationListFile(path("t.txt"), back);
    EXPECT_TRUE(r.ok && r.complete && r.fileExisted);
    EXPECT_EQ(back.rows, table.rows);
}

TEST_F(LocationFile, EmptyTableIsAnEmptyFile) {
    // Old content comes first so that the write has something to replace.
    ASSERT_TRUE(writeBytes(path("t.txt"), "\"old\",\"row\"\r\n"));
    ASSERT_TRUE(writeLocationListFile(path("t.txt"), LocationTable{}).ok);
    // Zero bytes means that not even the UTF-8 mark is written. QFileInfo also gives size 0 for a
    // missing file, so the fileExisted check below is what proves the file is there.
    EXPECT_EQ(QFileInfo(path("t.txt")).size(), 0);
    LocationTable back;
    const LocationReadResult r = readLocationListFile(path("t.txt"), back);
    EXPECT_TRUE(r.ok && r.fileExisted);
    EXPECT_EQ(back.count(), 0);
}

TEST_F(LocationFile, MissingFileLeavesTableUnchanged) {
    LocationTable table;
    table.rows.append(Location{"x", "y"});
    const LocationReadResult r = readLocationListFile(path("none.txt"), table);
    // A missing file is a success with nothing read; fileExisted is what tells it from an empty
    // file.
    EXPECT_TRUE(r.ok && r.complete);
    EXPECT_FALSE(r.fileExisted);
    EXPECT_EQ(table.count(), 1);
}

// The file holds a valid row, so the zero count shows that its content was not read.
TEST_F(LocationFile, HiddenFileCountsAsMissing) {
    ASSERT_TRUE(writeBytes(path(".hidden.txt"), "\"a\",\"b\"\r\n"));
    LocationTable table;
    EXPECT_FALSE(readLocationListFile(path(".hidden.txt"), table).fileExisted);
    EXPECT_EQ(table.count(), 0);
}

TEST_F(LocationFile, TwoThousandRowsFillTheTable) {
    ASSERT_TRUE(writeBytes(path("t.txt"), numberedLocationLines(2000)));
    LocationTable table;
    const LocationReadResult r = readLocationListFile(path("t.txt"), table);
    EXPECT_TRUE(r.ok && r.complete);
    ASSERT_EQ(table.count(), 2000);
    EXPECT_EQ(table.rows.last(), (Location{"d2000", "p2000"}));
}

// One row past the limit turns the result into an error, but the rows already stored are not
// rolled back.
TEST_F(LocationFile, RowTwoThousandAndOneIsAnErrorKeepingTheFirst2000) {
    ASSERT_TRUE(writeBytes(path("t.txt"), numberedLocationLines(2001)));
    LocationTable table;
    const LocationReadResult r = readLocationListFile(path("t.txt"), table);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.complete);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(*r.error, errors::kSubscriptOutOfRange);
    ASSERT_EQ(table.count(), 2000);
    EXPECT_EQ(table.rows.last(), (Location{"d2000", "p2000"}));
}

TEST_F(LocationFile, QuoteAndLineBreakAreReplacedSoTheRestStillPairs) {
    LocationTable table;
    table.rows = {{"12\" records", "/m/\"x\"/"}, {"two\r\nlines", "/a"}, {"next", "/n"}};
    const LocationWriteResult w = writeLocationListFile(path("t.txt"), table);
    ASSERT_TRUE(w.ok);
    // The count is by field, not by character: the first description, its path with two quotes,
    // and the second description make 3.
    EXPECT_EQ(w.fieldsChanged, 3);
    LocationTable back;
    ASSERT_TRUE(readLocationListFile(path("t.txt"), back).ok);
    // CR and LF each become one space, hence two between "two" and "lines". A quote kept as it was
    // would end its field early on reading, and the rest would be lost.
    EXPECT_EQ(back.rows,
              (QList<Location>{{"12' records", "/m/'x'/"}, {"two  lines", "/a"}, {"next", "/n"}}));
}

TEST_F(LocationFile, AnyCharacterIsKeptAndOnlyALoneSurrogateIsCounted) {
    LocationTable table;
    table.rows = {{QStringLiteral("日本 🎷 Ελληνικά"), QStringLiteral("/m/Музыка/")},
                  {QString(QChar(0xD800)), "/x"}};
    const LocationWriteResult w = writeLocationListFile(path("t.txt"), table);
    ASSERT_TRUE(w.ok);
    // The saxophone is a valid surrogate pair in UTF-16 and passes uncounted. The lone U+D800 has
    // no UTF-8 form, so it becomes "?" and counts as 1.
    EXPECT_EQ(w.fieldsChanged, 1);
    LocationTable back;
    ASSERT_TRUE(readLocationListFile(path("t.txt"), back).ok);
    EXPECT_EQ(back.rows, (QList<Location>{table.rows[0], {"?", "/x"}}));
}

// A failure at any call of the replacement is reported and leaves the old table whole.
TEST_F(LocationFile, FailedWriteKeepsTheOldFile) {
    LocationTable old, fresh;
    old.rows = {{"Music", "/music/"}};
    fresh.rows = {{"Photos", "/photos/"}, {"Backup", "/backup/"}};
    // This first write succeeds and counts its calls, which gives the loop its upper bound, so a
    // step added to the writer is covered without changing the test.
    test::FailingWriteCalls counting;
    ASSERT_TRUE(writeLocationListFile(path("Locations.txt"), fresh, counting).ok);
    for (int n = 1; n <= counting.calls; ++n) {
        // Restores the old table each round, so a round cannot pass on what an earlier one left
        // behind.
        ASSERT_TRUE(writeLocationListFile(path("Locations.txt"), old).ok);
        test::FailingWriteCalls calls(n, EIO);
        const LocationWriteResult w = writeLocationListFile(path("Locations.txt"), fresh, calls);
        EXPECT_FALSE(w.ok) << n;
        // The text must come from the error of the call that failed, not from any cleanup after
        // it.
        EXPECT_EQ(w.errorText, QString::fromLocal8Bit(std::strerror(EIO))) << n;
        LocationTable back;
        ASSERT_TRUE(readLocationListFile(path("Locations.txt"), back).ok);
        EXPECT_EQ(back.rows, old.rows) << n;
    }
}

TEST_F(LocationFile, UnwritablePathIsReportedAndLeavesWhatIsThere) {
    LocationTable table;
    table.rows = {{"a", "b"}};
    // A folder where the file should be, and a path below a regular file.
    ASSERT_TRUE(QDir(dir.path()).mkpath("Locations.txt/sub"));
    ASSERT_TRUE(writeBytes(path("plain"), "keep"));
    for (const QString& target : {path("Locations.txt"), path("plain/Locations.txt")}) {
        const LocationWriteResult w = writeLocationListFile(target, table);
        EXPECT_FALSE(w.ok) << target.toStdString();
        EXPECT_FALSE(w.errorText.isEmpty());
    }
    // The subfolder would be gone if the writer had cleared the folder away to make room for its
    // file.
    EXPECT_TRUE(QFileInfo(path("Locations.txt/sub")).isDir());
    EXPECT_EQ(readBytes(path("plain")), "keep");
}

}  // namespace
}  // namespace brindle
