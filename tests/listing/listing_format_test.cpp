/*
 * Checks the listing text format from both sides: the append functions write headers, subfolder
 * lines and file lines, and the reading functions take lines apart again. A file line has fixed
 * columns: the name in characters 1-65, the size right-aligned to end at character 81, then "
 * bytes ", then the date from character 89. Reading takes two steps: splitFileLine cuts the line,
 * then readSize and readDate turn the pieces into values under a locale.
 */
#include "listing/listing_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/search_fixture.h"

namespace brindle {
namespace {

using listing::LineKind;
using test::fileLine;
using test::usLocale;

struct KindCase {
    std::string line;
    LineKind kind;
};

class ClassifyLine : public ::testing::TestWithParam<KindCase> {};

// The order of the tests matters because a line can hold several markers: Volume: wins over
// Directory:, and Directory: over the DIR mark, wherever each stands. Case counts, blanks alone
// make a file line rather than an empty one, and fourteen dashes are too few for a separator.
TEST_P(ClassifyLine, FirstMatchingTestDecides) {
    EXPECT_EQ(listing::classifyLine(GetParam().line), GetParam().kind) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ClassifyLine,
    ::testing::Values(KindCase{"", LineKind::Empty}, KindCase{"   ", LineKind::File},
                      KindCase{"Volume:    Music Disk", LineKind::Volume},
                      KindCase{"volume: lower case is a file", LineKind::File},
                      KindCase{"Directory: \\Music\\", LineKind::Directory},
                      KindCase{"x Directory: and Volume: both", LineKind::Volume},
                      KindCase{"<DIR> Live", LineKind::Subfolder},
                      KindCase{"<dir> lower case", LineKind::File},
                      KindCase{"a <DIR> Directory: b", LineKind::Directory},
                      KindCase{"--------------- ", LineKind::Separator},
                      KindCase{"-------------- only fourteen", LineKind::File},
                      KindCase{"my Volume: notes.txt" + std::string(60, ' '), LineKind::Volume}));

struct MarkerCase {
    std::string line, marker, value;
};

class MarkerValue : public ::testing::TestWithParam<MarkerCase> {};

// Taking out a marker leaves the spaces on both sides of it, and the trim touches just the ends.
// So "Volume: Backup Volume: 2" ends as "Backup  2", with two spaces inside.
TEST_P(MarkerValue, RemovesEveryMarkerThenTrims) {
    EXPECT_EQ(listing::markerValue(GetParam().line, GetParam().marker), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, MarkerValue,
    ::testing::Values(MarkerCase{"Volume:", "Volume:", ""},
                      MarkerCase{"Volume:    Music  Disk  ", "Volume:", "Music  Disk"},
                      MarkerCase{"Volume: Backup Volume: 2", "Volume:", "Backup  2"},
                      MarkerCase{"Directory: \\Music\\Jazz\\", "Directory:", "\\Music\\Jazz\\"}));

TEST(FileLine, WorkedExampleIsWrittenAndReadBack) {
    const std::string line = fileLine("notes.txt", 1234);
    ASSERT_EQ(line.size(), 108u);
    EXPECT_EQ(line.substr(76, 5), "1,234");
    EXPECT_EQ(line.substr(81, 7), " bytes ");
    EXPECT_EQ(line.substr(88), "3/14/2004 9:26:53 PM");

    const auto parts = listing::splitFileLine(line, ',');
    EXPECT_EQ(parts.name, "notes.txt");
    ASSERT_TRUE(parts.hasSizeAndDate);
    EXPECT_EQ(listing::readSize(parts.sizeText, usLocale()), 1234);
    EXPECT_EQ(listing::readDate(parts.dateText, usLocale()),
              DateTime::fromParts(2004, 3, 14, 21, 26, 53));
}

TEST(FileLine, HeaderBlockLayout) {
    std::string out;
    listing::appendFolderHeader(out, "Music Disk", "\\Music\\Jazz\\");
    listing::appendSubfolderLine(out, "Live");
    listing::appendSubfolderSeparator(out);
    EXPECT_EQ(out,
              "\r\nVolume:    Music Disk\r\nDirectory: \\Music\\Jazz\\\r\n\r\n<DIR> Live\r\n\r\n");
}

TEST(FileLine, MidnightDatesKeepTheirSizeAndDate) {
    // The date alone gives lines of 96 to 98 characters.
    for (const DateTime d : {DateTime::fromParts(2003, 7, 4), DateTime::fromParts(2003, 12, 24)}) {
        const std::string line = fileLine("song.mp3", 5242880, d);
        // The date starts at index 88, so 7/4/2003 gives 88 + 8 = 96 characters and 12/24/2003
        // gives 88 + 10 = 98.
        EXPECT_GE(line.size(), 96u);
        EXPECT_LE(line.size(), 98u);
        const auto parts = listing::splitFileLine(line, ',');
        ASSERT_TRUE(parts.hasSizeAndDate) << line;
        EXPECT_EQ(listing::readSize(parts.sizeText, usLocale()), 5242880);
        EXPECT_EQ(listing::readDate(parts.dateText, usLocale()), d);
    }
}

// With its commas, 1,500,000,000 takes 13 characters and starts at index 68, the last of the 69
// characters that the name part is cut from. That first digit has to go to the size. 999,999,999
// takes 11, starts at index 70 and does not overlap.
TEST(FileLine, SizesOfAGigabyteAndMoreStayOutOfTheName) {
    for (const std::int64_t size :
         {std::int64_t(1500000000), std::int64_t(5000000000), std::int64_t(999999999)}) {
        const std::string line = fileLine("big.iso", size);
        const auto parts = listing::splitFileLine(line, ',');
        EXPECT_EQ(parts.name, "big.iso") << size;
        EXPECT_EQ(listing::readSize(parts.sizeText, usLocale()), size);
    }
    // A name of full width ending in a digit is not taken for part of the size.
    const std::string line = fileLine(std::string(64, 'a') + "7", 1500000000);
    // The name's 7 is at index 64 and the size starts at 68; the spaces between keep them apart.
    EXPECT_EQ(listing::splitFileLine(line, ',').name, std::string(64, 'a') + "7");
    EXPECT_EQ(listing::readSize(listing::splitFileLine(line, ',').sizeText, usLocale()),
              1500000000);
}

struct SplitCase {
    std::string line;
    std::string name;
    bool hasSizeAndDate;
};

class SplitFileLine : public ::testing::TestWithParam<SplitCase> {};

// hasSizeAndDate goes by length, not by content: at 88 characters the line stops just before the
// date column, and from 89 on it holds at least one character of it.
TEST_P(SplitFileLine, NamePartAndThreshold) {
    const auto parts = listing::splitFileLine(GetParam().line, ',');
    EXPECT_EQ(parts.name, GetParam().name);
    EXPECT_EQ(parts.hasSizeAndDate, GetParam().hasSizeAndDate);
}

INSTANTIATE_TEST_SUITE_P(Lengths, SplitFileLine,
                         ::testing::Values(
                             // 69 characters or fewer: the line itself, trailing spaces kept.
                             SplitCase{"name" + std::string(65, ' '), "name" + std::string(65, ' '),
                                       false},
                             // 70 characters: columns 1-69 without trailing spaces.
                             SplitCase{"name" + std::string(66, ' '), "name", false},
                             SplitCase{std::string(88, 'x'), std::string(69, 'x'), false},
                             SplitCase{std::string(89, 'x'), std::string(69, 'x'), true},
                             SplitCase{"   ", "   ", false}));

TEST(FileLine, UnreadableSizeAndDateReadAsZero) {
    // 65 + 13 + 3 puts "n/a" at the end of the size column, and the whole line has 98 characters.
    // It is split as usual, which leaves the bad texts to readSize and readDate.
    std::string line = std::string(65, 'n') + std::string(13, ' ') + "n/a bytes not a date";
    auto parts = listing::splitFileLine(line, ',');
    ASSERT_TRUE(parts.hasSizeAndDate);
    EXPECT_EQ(listing::readSize(parts.sizeText, usLocale()), 0);
    EXPECT_TRUE(listing::readDate(parts.dateText, usLocale()).isZero());
}

// The fast reading of the writer's form must read every text as the locale's reader does.
TEST(FileLine, SizeTextsReadAsTheLocaleReadsThem) {
    // The two readings must agree on bad input too: misplaced separators, signs, blanks, and
    // digits on either side of the 64-bit limit 9,223,372,036,854,775,807. The last text is two
    // literals because \xA012 would be taken as one escape.
    const std::vector<std::string> texts = {"         1,234",
                                            "1,234,567",
                                            "0",
                                            "1,,234",
                                            ",123",
                                            "123,",
                                            "12 345",
                                            "\t123",
                                            "1,234  ",
                                            "-5",
                                            "1.234.567",
                                            "123456789012345678",
                                            "1234567890123456789",
                                            "99999999999999999999",
                                            "9,223,372,036,854,775,807",
                                            "",
                                            "   ",
                                            "n/a",
                                            "12a",
                                            "\xA0"
                                            "12"};
    // The comma groups thousands in the US locale but is the decimal sign in the other two, so one
    // text can be read differently in each.
    for (const Locale& l : {usLocale(), Locale::fromName(QStringLiteral("de_DE")),
                            Locale::fromName(QStringLiteral("fr_FR"))}) {
        for (const std::string& t : texts)
            EXPECT_EQ(listing::readSize(t, l), l.parseNumber(t).value_or(0)) << t;
    }
}

TEST(FileLine, UnrepresentableNameIsWrittenWithoutSizeOrDate) {
    std::string out;
    // Seven characters of name and 58 spaces fill the 65 columns; 13 spaces and "n/a" fill the 16
    // of the size. Midnight stands alone where the date would be.
    listing::appendUnrepresentableFileLine(out, "a?b.txt", usLocale(), CodePage::defaultPage());
    EXPECT_EQ(
        out, "a?b.txt" + std::string(58, ' ') + std::string(13, ' ') + "n/a bytes 12:00:00 AM\r\n");
}

// Names of every length from 0 to 65, with spaces inside and at their start, come back as
// written, whatever the size beside them.
TEST(FileLine, NamesOfEveryLengthReadBack) {
    for (std::size_t n = 0; n <= 65; ++n) {
        std::string name;
        // Puts a space at index 0 and at 3, 10, 17 and so on, so some lengths end in one: n = 4
        // gives " bc " and is expected back as " bc". Spaces at the end cannot be told from the
        // column's padding.
        for (std::size_t i = 0; i < n; ++i)
            name += (i % 7 == 3 || i == 0) ? ' ' : char('a' + i % 26);
        std::string trimmed = name;
        while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
        for (const std::int64_t size : {std::int64_t(7), std::int64_t(1500000000)}) {
            const std::string line = fileLine(name, size);
            EXPECT_EQ(listing::splitFileLine(line, ',').name, trimmed) << n << " " << size;
        }
    }
}

TEST(FileLine, LongNamesAreCutAt65) {
    const std::string line = fileLine(std::string(80, 'q'), 1);
    EXPECT_EQ(line.substr(0, 66), std::string(65, 'q') + " ");
}

}  // namespace
}  // namespace brindle
