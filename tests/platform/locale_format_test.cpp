/*
 * Checks how Locale writes and reads numbers, sizes and dates, and how it is chosen from a name or
 * from the environment. Tables of cases are crossed with locale names, so that names meant to
 * share a form are held to the same texts. Further tests check one operation against another: a
 * written date must read back as the same moment, the megabyte route must match the two-decimal
 * route, and canonicalDay must match parseGeneralDate. The environment tests clear the locale
 * variables first and put them back afterwards.
 */
#include "platform/locale_format.h"

#include <gtest/gtest.h>

#include <limits>
#include <tuple>
#include <vector>

namespace brindle {
namespace {

// Chosen so that mistakes show: day 14 cannot pass for a month, month 3 shows whether a zero is
// padded (3/14 against 14.03), and 21 hours differs from its 12-hour form, 9 PM. It stands ahead
// of usDates, which copies it while the file's globals are initialised in order.
const DateTime sample = DateTime::fromParts(2004, 3, 14, 21, 26, 53);

struct FormatCase {
    const char* label;
    // A plain function pointer, so one table can hold calls to different methods. The lambdas in
    // the table must therefore capture nothing.
    QString (*format)(const Locale&);
    const char* expected;
};

// US English and the C locale write exactly the same texts.
class UsFormat : public ::testing::TestWithParam<std::tuple<const char*, FormatCase>> {};

TEST_P(UsFormat, WritesTheUsForm) {
    const auto& [name, c] = GetParam();
    // The name "us" is a marker of this test for the built-in usEnglish(); the other names go
    // through fromName. The string_view makes the comparison one of characters, not of pointers.
    const Locale l = std::string_view(name) == "us" ? Locale::usEnglish() : Locale::fromName(name);
    EXPECT_EQ(c.format(l), QString::fromUtf8(c.expected)) << c.label;
}

QString threeDigits(int n) {
    std::string s;
    Locale::appendThreeDigits(s, n);
    return QString::fromStdString(s);
}

// Halves are rounded away from zero on the decimal digits as one would write them, not on the
// exact binary value: the double 1.005 lies just below 1.005, yet must give 1.01, and -0.125 gives
// -0.13. A result that rounds to zero loses its sign, so -0.004 is 0.00. twoDecimals does not
// group thousands, while grouped does. generalDate leaves out a time of midnight, and leaves out
// the date on 30 December 1899, the day of DateTime::zero(); when both apply, the time is written,
// as 12:00:00 AM.
const FormatCase usFormats[] = {
    {"grouped", [](const Locale& l) { return l.grouped(1234); }, "1,234"},
    {"grouped", [](const Locale& l) { return l.grouped(0); }, "0"},
    {"grouped", [](const Locale& l) { return l.grouped(999); }, "999"},
    {"grouped", [](const Locale& l) { return l.grouped(1000); }, "1,000"},
    {"grouped", [](const Locale& l) { return l.grouped(2147483647); }, "2,147,483,647"},
    {"grouped", [](const Locale& l) { return l.grouped(-1234); }, "-1,234"},
    {"grouped", [](const Locale& l) { return l.grouped(std::numeric_limits<std::int64_t>::min()); },
     "-9,223,372,036,854,775,808"},
    {"decimals", [](const Locale& l) { return l.twoDecimals(0); }, "0.00"},
    {"decimals", [](const Locale& l) { return l.twoDecimals(5); }, "5.00"},
    {"decimals", [](const Locale& l) { return l.twoDecimals(1234.5678); }, "1234.57"},
    {"decimals", [](const Locale& l) { return l.twoDecimals(1234567.891); }, "1234567.89"},
    {"decimals", [](const Locale& l) { return l.twoDecimals(0.05); }, "0.05"},
    {"half up", [](const Locale& l) { return l.twoDecimals(0.125); }, "0.13"},
    {"half up", [](const Locale& l) { return l.twoDecimals(1.005); }, "1.01"},
    {"half up", [](const Locale& l) { return l.twoDecimals(2.675); }, "2.68"},
    {"half up", [](const Locale& l) { return l.twoDecimals(0.005); }, "0.01"},
    {"half up", [](const Locale& l) { return l.twoDecimals(99.995); }, "100.00"},
    {"half up", [](const Locale& l) { return l.twoDecimals(1234.565); }, "1234.57"},
    {"half up", [](const Locale& l) { return l.twoDecimals(1234567890.125); }, "1234567890.13"},
    {"half away", [](const Locale& l) { return l.twoDecimals(-0.125); }, "-0.13"},
    {"below half", [](const Locale& l) { return l.twoDecimals(0.12499); }, "0.12"},
    {"above half", [](const Locale& l) { return l.twoDecimals(0.12501); }, "0.13"},
    {"round down", [](const Locale& l) { return l.twoDecimals(0.0049); }, "0.00"},
    {"no minus zero", [](const Locale& l) { return l.twoDecimals(-0.004); }, "0.00"},
    {"tiny", [](const Locale& l) { return l.twoDecimals(1e-300); }, "0.00"},
    {"large", [](const Locale& l) { return l.twoDecimals(1e15); }, "1000000000000000.00"},
    {"mb", [](const Locale& l) { return l.twoDecimals(5242880 / 1024.0 / 1024.0); }, "5.00"},
    {"000", [](const Locale&) { return threeDigits(75); }, "075"},
    {"000", [](const Locale&) { return threeDigits(100); }, "100"},
    {"000", [](const Locale&) { return threeDigits(0); }, "000"},
    {"month", [](const Locale& l) { return l.monthDate(sample); }, "Mar, 14 04"},
    {"month", [](const Locale& l) { return l.monthDate(DateTime::zero()); }, "Dec, 30 99"},
    {"month", [](const Locale& l) { return l.monthDate(DateTime::fromParts(2010, 1, 5)); },
     "Jan, 05 10"},
    {"general", [](const Locale& l) { return l.generalDate(sample); }, "3/14/2004 9:26:53 PM"},
    {"general", [](const Locale& l) { return l.generalDate(DateTime::fromParts(2004, 3, 14)); },
     "3/14/2004"},
    {"general", [](const Locale& l) { return l.generalDate(DateTime::zero()); }, "12:00:00 AM"},
    {"general",
     [](const Locale& l) { return l.generalDate(DateTime::fromParts(1899, 12, 30, 9, 5, 7)); },
     "9:05:07 AM"},
    {"general",
     [](const Locale& l) { return l.generalDate(DateTime::fromParts(2004, 3, 14, 0, 0, 1)); },
     "3/14/2004 12:00:01 AM"},
    {"general",
     [](const Locale& l) { return l.generalDate(DateTime::fromParts(2004, 12, 1, 12, 0, 0)); },
     "12/1/2004 12:00:00 PM"},
    {"general",
     [](const Locale& l) { return l.generalDate(DateTime::fromParts(1850, 7, 4, 10, 0, 0)); },
     "7/4/1850 10:00:00 AM"},
};

// Combine runs every case under each of the four names, so a new row in usFormats must hold for
// all of them.
INSTANTIATE_TEST_SUITE_P(UsAndC, UsFormat,
                         ::testing::Combine(::testing::Values("us", "en_US", "C", "POSIX"),
                                            ::testing::ValuesIn(usFormats)));

struct ParseCase {
    const char* text;
    // nullopt means that the text must be refused. Comparing optionals checks both that a value is
    // there and what it is.
    std::optional<DateTime> expected;
};

class UsParseDate : public ::testing::TestWithParam<std::tuple<const char*, ParseCase>> {};

TEST_P(UsParseDate, ReadsTheUsForm) {
    const auto& [name, c] = GetParam();
    const Locale l = Locale::fromName(name);
    EXPECT_EQ(l.parseGeneralDate(std::string_view(c.text)), c.expected) << c.text;
}

// A time alone falls on 30 December 1899, the mirror of generalDate leaving that day out. With AM
// or PM the hour must be 1 to 12, so 13:00:00 PM and 0:00:00 AM are refused; without a marker it
// runs from 0 to 23, so 0:05 is read and 24:00:00 is not. Seconds may be missing, minutes may not.
// Blanks around the parts are skipped, but any other text left over refuses the whole. Days are
// checked against the calendar: 2/29 exists in 2004, not in 2003 or 1900.
const ParseCase usDates[] = {
    {"3/14/2004 9:26:53 PM", sample},
    {"  3/14/2004   9:26:53 pm  ", sample},
    {"03/14/2004 09:26:53 Pm", sample},
    {"3/14/2004", DateTime::fromParts(2004, 3, 14)},
    {"12:00:00 AM", DateTime::zero()},
    {"9:26:53 PM", DateTime::fromParts(1899, 12, 30, 21, 26, 53)},
    {"3/14/2004 12:00:01 AM", DateTime::fromParts(2004, 3, 14, 0, 0, 1)},
    {"3/14/2004 12:30:00 PM", DateTime::fromParts(2004, 3, 14, 12, 30, 0)},
    {"3/14/04 9:26:53 PM", sample},  // two-digit years as the platform reads them
    {"3/14/99", DateTime::fromParts(1999, 3, 14)},
    {"2/29/2004", DateTime::fromParts(2004, 2, 29)},
    {"2/29/2003", std::nullopt},
    {"2/29/1900", std::nullopt},
    {"4/31/2004", std::nullopt},
    {"13/1/2004", std::nullopt},
    {"0/1/2004", std::nullopt},
    {"3/0/2004", std::nullopt},
    {"3/14/2004 13:00:00 PM", std::nullopt},
    {"3/14/2004 0:00:00 AM", std::nullopt},
    {"3/14/2004 9:60:00 PM", std::nullopt},
    {"3/14/2004 9:26:60 PM", std::nullopt},
    // Clocks set otherwise: 24 hours, no seconds, am/pm in any case.
    {"3/14/2004 9:26:53", DateTime::fromParts(2004, 3, 14, 9, 26, 53)},
    {"6/17/2009 14:26:39", DateTime::fromParts(2009, 6, 17, 14, 26, 39)},
    {"6/17/2009 2:26 PM", DateTime::fromParts(2009, 6, 17, 14, 26, 0)},
    {"6/17/2009 2:26 pm", DateTime::fromParts(2009, 6, 17, 14, 26, 0)},
    {"6/17/2009 14:26", DateTime::fromParts(2009, 6, 17, 14, 26, 0)},
    {"6/17/2009 0:05", DateTime::fromParts(2009, 6, 17, 0, 5, 0)},
    {"14:26", DateTime::fromParts(1899, 12, 30, 14, 26, 0)},
    {"6/17/2009 24:00:00", std::nullopt},
    {"6/17/2009 14:26 PM", std::nullopt},
    {"6/17/2009 14", std::nullopt},
    {"6/17/2009 14:26:", std::nullopt},
    {"3/14/2004 9:26:53 PMX", std::nullopt},
    {"3/14/2004 9:26:53 PM x", std::nullopt},
    {"3/14/2004x", std::nullopt},
    {"3/14/20045", std::nullopt},
    {"3/114/2004", std::nullopt},
    {"3-14-2004", std::nullopt},
    {"", std::nullopt},
    {"    ", std::nullopt},
    {"n/a", std::nullopt},
    {"garbage", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(UsAndC, UsParseDate,
                         ::testing::Combine(::testing::Values("en_US", "C"),
                                            ::testing::ValuesIn(usDates)));

struct NumberCase {
    const char* text;
    std::optional<std::int64_t> expected;
};

class UsParseNumber : public ::testing::TestWithParam<std::tuple<const char*, NumberCase>> {};

TEST_P(UsParseNumber, ReadsGroupedIntegers) {
    const auto& [name, c] = GetParam();
    EXPECT_EQ(Locale::fromName(name).parseNumber(c.text), c.expected) << c.text;
}

// Separators are optional, but one must stand between digits: a leading, trailing or doubled comma
// is refused. A minus must touch its number and a plus is not read. The limits are exact on both
// sides: -9223372036854775808 is read, while the same digits without the minus are one past the
// largest value and give nullopt instead of wrapping round.
const NumberCase usNumbers[] = {
    {"1,234", 1234},
    {"        1,234", 1234},
    {"  1,234  ", 1234},
    {"0", 0},
    {"-1,234", -1234},
    {"2,147,483,647", 2147483647},
    {"1500000000", 1500000000},
    {"9,223,372,036,854,775,807", std::numeric_limits<std::int64_t>::max()},
    {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
    {"9223372036854775808", std::nullopt},
    {"-9223372036854775809", std::nullopt},
    {"99999999999999999999", std::nullopt},
    {"", std::nullopt},
    {"   ", std::nullopt},
    {"-", std::nullopt},
    {"- 1", std::nullopt},
    {"+1", std::nullopt},
    {"1.234", std::nullopt},
    {"1 234", std::nullopt},
    {"12a", std::nullopt},
    {"1,,234", std::nullopt},
    {",123", std::nullopt},
    {"1,", std::nullopt},
    {"n/a", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(UsAndC, UsParseNumber,
                         ::testing::Combine(::testing::Values("en_US", "C"),
                                            ::testing::ValuesIn(usNumbers)));

// What appendGeneralDate writes, parseGeneralDate reads back, in any locale.
class GeneralDateRoundTrip : public ::testing::TestWithParam<const char*> {};

TEST_P(GeneralDateRoundTrip, ParseReadsFormat) {
    const Locale l = Locale::fromName(GetParam());
    // The edge cases of leaving out a part: zero is written as a time alone, sample with both
    // parts, and midnight as a date alone. The last second of 30 December 1899 still has no date
    // in its text, the next day must have one, and 1850 lies before day zero.
    std::vector<DateTime> times = {DateTime::zero(),
                                   sample,
                                   DateTime::fromParts(2004, 3, 14),
                                   DateTime::fromParts(1899, 12, 30, 23, 59, 59),
                                   DateTime::fromParts(1899, 12, 31, 12, 0, 0),
                                   DateTime::fromParts(1850, 1, 1, 0, 0, 1)};
    // The step is 483,059 seconds, or 5 days, 14:10:59, so that day, hour, minute and second all
    // change from one moment to the next. It gives about 3,900 moments over the sixty years.
    for (std::int64_t s = DateTime::fromParts(1980, 1, 1).secs;
         s < DateTime::fromParts(2040, 1, 1).secs; s += 7919 * 61)
        times.push_back(DateTime{s});
    for (const DateTime t : times) {
        std::string text;
        l.appendGeneralDate(text, t);
        const QString written = QString::fromStdString(text);
        EXPECT_EQ(l.parseGeneralDate(written), t) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, GeneralDateRoundTrip,
                         ::testing::Values("en_US", "C", "de_DE", "fr_FR", "en_GB", "fi_FI",
                                           "nl_NL", "es_ES"));

// The same digits mean different things here: the point groups and the comma marks decimals, so
// "1,234" is not a whole number and is refused. Dates put the day first with two-digit parts and a
// 24-hour clock, and the US form is refused instead of being read with day and month swapped.
TEST(GermanLocale, FormatsAndReadsItsOwnForms) {
    const Locale de = Locale::fromName("de_DE");
    EXPECT_EQ(de.grouped(1234), "1.234");
    EXPECT_EQ(de.grouped(2147483647), "2.147.483.647");
    EXPECT_EQ(de.twoDecimals(5), "5,00");
    EXPECT_EQ(de.twoDecimals(1234.5678), "1234,57");
    EXPECT_EQ(de.generalDate(sample), "14.03.2004 21:26:53");
    EXPECT_EQ(de.generalDate(DateTime::fromParts(2004, 3, 14)), "14.03.2004");
    EXPECT_EQ(de.generalDate(DateTime::zero()), "00:00:00");
    EXPECT_EQ(de.parseNumber("        1.234"), 1234);
    EXPECT_EQ(de.parseNumber("1,234"), std::nullopt);
    EXPECT_EQ(de.parseGeneralDate(std::string_view("14.03.2004 21:26:53")), sample);
    EXPECT_EQ(de.parseGeneralDate(std::string_view("14.03.2004 21:26")),
              DateTime::fromParts(2004, 3, 14, 21, 26, 0));
    EXPECT_EQ(de.parseGeneralDate(std::string_view("3/14/2004 9:26:53 PM")), std::nullopt);
}

// Megabytes in whole numbers must write what the general route writes for the quotient:
// exact halves, the sizes next to them, the range edges, and a spread of ordinary sizes.
TEST(Megabytes, WholeNumbersAgreeWithTheQuotient) {
    std::vector<std::int64_t> sizes = {0,
                                       1,
                                       5242880,
                                       131072,
                                       131071,
                                       131073,
                                       3 * 131072,
                                       1048575,
                                       10'000'000'000'000 - 1,
                                       10'000'000'000'000,
                                       -131072,
                                       std::numeric_limits<std::int64_t>::max()};
    // 2^17 bytes are an eighth of a megabyte, so an odd multiple ends in .125, .375, .625 or .875,
    // exactly halfway between two hundredths. Times 7 plus 2 eighths keeps the multiple odd: 1, 9,
    // 65 and so on. One byte to either side must then round down or up.
    for (std::int64_t half = 131072; half < 10'000'000'000'000;
         half = half * 7 + 262144)  // odd multiples of 2^17
        for (std::int64_t d : {-1, 0, 1}) sizes.push_back(half + d);
    for (std::int64_t s = 1; s < 10'000'000'000'000; s = s * 3 + 17) sizes.push_back(s);
    // 5243 bytes are just over 0.005 megabytes, so 1048576 - 5243 is the largest size below one
    // megabyte that still writes 0.99. One byte less than a megabyte already rounds up to 1.00,
    // which carries into the whole part.
    for (std::int64_t mb = 1; mb <= 1'000'000; mb *= 10)  // where the megabytes gain a digit
        for (std::int64_t d : {-5243, -1, 0, 1}) sizes.push_back(mb * 1048576 + d);
    for (const Locale& l : {Locale::usEnglish(), Locale::fromName(QStringLiteral("de_DE"))}) {
        for (const std::int64_t size : sizes) {
            std::string fast, general;
            l.appendMegabytes(fast, size);
            // Dividing by 1024 twice only changes the exponent of the double, so the quotient
            // itself adds no rounding error to the comparison.
            l.appendTwoDecimals(general, double(size) / 1024.0 / 1024.0);
            ASSERT_EQ(fast, general) << size;
        }
    }
}

// The day that canonicalDay reads is the day of parseGeneralDate's date, which is missing only
// when the day does not exist; other forms are not read.
TEST(CanonicalDay, IsTheDayOfTheDate) {
    const Locale us = Locale::usEnglish();
    std::vector<std::string> texts = {
        "3/14/2004 9:26:53 PM", "03/04/2004 12:00:00 AM", "2/29/2004", "2/29/2005",
        "2/30/2004 1:00:00 AM", "12/31/9999 11:59:59 PM", "1/1/0000"};
    // Of these years only 2004 is a leap year, so 2/29 is a real day in one of them and a missing
    // one in the others.
    for (int year = 1995; year <= 2010; year += 3)
        for (int month = 1; month <= 12; ++month)
            for (int day : {1, 9, 10, 28, 29, 30, 31})
                for (const char* time : {"", " 1:02:03 AM", " 12:59:59 PM"})
                    texts.push_back(std::to_string(month) + "/" + std::to_string(day) + "/" +
                                    std::to_string(year) + time);
    for (const std::string& t : texts) {
        const auto day = us.canonicalDay(t);
        ASSERT_TRUE(day) << t;
        const auto date = us.parseGeneralDate(t);
        // canonicalDay checks the form and not the calendar: 2/29/2005 gives day 29 although
        // parseGeneralDate refuses it. Every month has 28 days, so a smaller day with no date
        // means that parseGeneralDate has refused a real one. For that reason 1/1/0000 has to be
        // read as a date too.
        if (!date) {
            EXPECT_GT(day->day, 28) << t;
            continue;
        }
        const DateTime::Parts p = date->parts();
        EXPECT_EQ(std::tie(p.year, p.month, p.day), std::tie(day->year, day->month, day->day)) << t;
    }
    // Several of these are dates to parseGeneralDate, such as the two-digit year, the small pm and
    // the time without seconds. A missing answer from canonicalDay therefore does not mean that
    // the text holds no date.
    for (const char* other :
         {"3/14/04", " 3/14/2004", "3/14/2004 ", "3/14/2004 9:26:53 pm", "3/14/2004 9:26 PM",
          "13/1/2004", "3/14/20045", "14.3.2004", "", "9:26:53 PM"})
        EXPECT_FALSE(us.canonicalDay(other)) << other;
    EXPECT_FALSE(Locale::fromName(QStringLiteral("de_DE")).canonicalDay("3/14/2004"));
}

TEST(FrenchLocale, BlankGroupSeparatorIsWrittenAsNoBreakSpace) {
    const Locale fr = Locale::fromName("fr_FR");
    EXPECT_EQ(fr.grouped(1234), QString::fromUtf16(u"1\u00A0234"));
    EXPECT_EQ(fr.parseNumber("1\xA0"
                             "234"),
              1234);  // the code page's no-break space
    // An ordinary blank groups digits here as well, though US English refuses "1 234".
    EXPECT_EQ(fr.parseNumber("   1 234"), 1234);
    EXPECT_EQ(fr.twoDecimals(0.125), "0,13");
}

// The environment picks numbers and dates by category, LC_ALL first.
class LocaleEnvironment : public ::testing::Test {
protected:
    void SetUp() override {
        // All values are saved before the first one is cleared. The set flag is kept because
        // qgetenv gives an empty array both for an empty variable and for one that is not set, and
        // TearDown must restore the right one.
        for (const char* v : vars) saved_.push_back({v, qgetenv(v), qEnvironmentVariableIsSet(v)});
        for (const char* v : vars) qunsetenv(v);
    }
    void TearDown() override {
        for (const auto& s : saved_) {
            if (s.set)
                qputenv(s.name, s.value);
            else
                qunsetenv(s.name);
        }
    }
    static constexpr const char* vars[] = {"LC_ALL", "LC_NUMERIC", "LC_TIME", "LANG"};
    struct Saved {
        const char* name;
        QByteArray value;
        bool set;
    };
    std::vector<Saved> saved_;
};

TEST_F(LocaleEnvironment, CategoriesAreReadSeparately) {
    qputenv("LANG", "C.UTF-8");
    qputenv("LC_NUMERIC", "de_DE.UTF-8");
    const Locale l = Locale::fromEnvironment();
    EXPECT_EQ(l.grouped(1234), "1.234");
    EXPECT_EQ(l.generalDate(sample), "3/14/2004 9:26:53 PM");
}

TEST_F(LocaleEnvironment, LcAllOverridesAndEmptyIsUnset) {
    qputenv("LANG", "en_US.UTF-8");
    qputenv("LC_TIME", "en_US.UTF-8");
    qputenv("LC_ALL", "de_DE@euro");
    EXPECT_EQ(Locale::fromEnvironment().generalDate(sample), "14.03.2004 21:26:53");
    // LC_TIME is still en_US from above and decides the dates once the empty LC_ALL is passed
    // over. LC_NUMERIC is not set, so numbers fall through to LANG, which is now German.
    qputenv("LC_ALL", "");
    qputenv("LANG", "de_DE.UTF-8");
    const Locale l = Locale::fromEnvironment();
    EXPECT_EQ(l.grouped(1234), "1.234");
    EXPECT_EQ(l.generalDate(sample), "3/14/2004 9:26:53 PM");
}

TEST_F(LocaleEnvironment, NothingSetIsUsEnglish) {
    const Locale l = Locale::fromEnvironment();
    EXPECT_EQ(l.grouped(1234), "1,234");
    EXPECT_EQ(l.monthDate(sample), "Mar, 14 04");
}

}  // namespace
}  // namespace brindle
