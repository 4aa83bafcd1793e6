#include "search/hit_row_format.h"

#include <gtest/gtest.h>

#include "platform/code_page.h"

namespace brindle {
namespace {

std::string row(HitRowWriter& writer, std::string_view dateText) {
    Hit hit;
    hit.score = 75;
    hit.name = "x.mp3";
    hit.size = 4123456;
    hit.dateText = dateText;
    std::string out(writer.room(hit.name.size()), '\0');
    out.resize(std::size_t(writer.write(out.data(), hit) - out.data()));
    return out;
}

// The date column of a row is the month date of the day its text reads as: days that exist
// (leap days, one-digit fields, the years at the ends of four digits), days that do not, which
// read as the zero date, and texts in other forms. Each is written twice, since a writer may
// keep what it wrote.
TEST(HitRowWriterTest, WritesTheMonthDateOfEachDateText) {
    struct Case {
        std::string_view text, date;
    };
    const Case cases[] = {
        {"3/14/2004 9:26:53 PM", "Mar, 14 04"},
        {"3/14/2004", "Mar, 14 04"},
        {"12/1/1999 12:00:00 AM", "Dec, 01 99"},
        {"2/29/2004", "Feb, 29 04"},
        {"2/29/2000 1:02:03 AM", "Feb, 29 00"},
        {"2/29/1900", "Dec, 30 99"},
        {"2/29/2003", "Dec, 30 99"},
        {"4/31/2010", "Dec, 30 99"},
        {"1/1/0000", "Jan, 01 00"},
        {"12/31/9999", "Dec, 31 99"},
        {"11/7/2023", "Nov, 07 23"},
        {" 3/14/2004", "Mar, 14 04"},
        {"2004-03-14", "Dec, 30 99"},
        {"", "Dec, 30 99"},
    };
    const Locale locale = Locale::usEnglish();
    HitRowWriter writer(CodePage::defaultPage(), locale);
    writer.setDirectory("Music", "\\Jazz\\", CodePage::defaultPage());
    for (int round = 0; round < 2; ++round)
        for (const Case& c : cases)
            EXPECT_EQ(row(writer, c.text),
                      "075%\tMusic\t\\Jazz\\\tx.mp3\t3.93mb\t" + std::string(c.date) + "\n")
                << '"' << c.text << '"';
}

}  // namespace
}  // namespace brindle
