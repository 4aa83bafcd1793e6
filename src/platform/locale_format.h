#pragma once

#include <QLocale>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/date_time.h"

namespace brindle {

// The user's number and date formats, read once from the environment (LC_ALL, LC_NUMERIC,
// LC_TIME, LANG) through QLocale. Under US English and under the C/POSIX locale the texts are:
//   grouped integer  "###,###,###,##0"   1,234
//   two decimals     "##0.00"            5.00 (halves away from zero: 0.125 -> 0.13)
//   three digits     "000"               075
//   month date       "mmm, dd yy"        Mar, 14 04
//   general date     short date with a four-digit year, a space and the long time without a
//                    zone: 3/14/2004 9:26:53 PM; midnight gives the date alone and the zero
//                    date gives the time alone (12:00:00 AM).
// Qt's own short formats use two-digit years and add zones, so the patterns are built here.
//
// Formatting appends UTF-8 to a std::string and never allocates beyond that string, since the
// search formats a column for every hit. Parsing reads code-page bytes (the texts are ASCII
// apart from month names and separators) and accepts what formatting produces.
//
// One file a concern: locale_format.cpp reads the locale, locale_numbers.cpp writes and reads
// numbers, locale_dates.cpp writes and reads dates through the patterns of
// locale_patterns.cpp, and us_date_reader.cpp reads the US general date at speed.
class Locale {
public:
    static Locale fromEnvironment();
    static Locale usEnglish();
    static Locale fromName(const QString& qlocaleName);  // e.g. "de_DE"; "C" gives US English

    char16_t groupSeparator() const { return group_; }
    char16_t decimalPoint() const { return decimal_; }
    // The group separator as parseNumber reads it: one code-page byte ('\0' for none), or any
    // blank when it is a space.
    char groupByte() const { return groupByte_; }
    bool groupIsSpace() const { return groupIsSpace_; }

    void appendGrouped(std::string& out, std::int64_t n) const;  // "###,###,###,##0"
    void appendTwoDecimals(std::string& out, double v) const;    // "##0.00"
    // "##0.00" of bytes / 1,048,576: the same text as appendTwoDecimals of that quotient, in
    // whole numbers for sizes below 10^13 bytes.
    void appendMegabytes(std::string& out, std::int64_t bytes) const;
    // The same text written at out, which has room for kMegabytesRoom bytes; returns its end.
    static constexpr std::size_t kMegabytesRoom = 48;
    char* writeMegabytes(char* out, std::int64_t bytes) const;
    static void appendThreeDigits(std::string& out, int n);      // "000"
    void appendMonthDate(std::string& out, DateTime t) const;    // "mmm, dd yy"
    void appendGeneralDate(std::string& out, DateTime t) const;  // general date

    QString grouped(std::int64_t n) const;
    QString twoDecimals(double v) const;
    QString monthDate(DateTime t) const;
    QString generalDate(DateTime t) const;

    // A whole number in this locale: leading and trailing spaces and group separators allowed,
    // an optional leading minus. Nothing else.
    std::optional<std::int64_t> parseNumber(std::string_view text) const;
    // The general date as appendGeneralDate writes it (also the date alone and the time alone);
    // surrounding spaces allowed. The time is also read as clocks set otherwise write it, as a
    // reader of the locale does: without its seconds, and on the 24-hour clock without the
    // AM/PM text (which is read in any case). Fast: the search reads the date of every hit.
    std::optional<DateTime> parseGeneralDate(std::string_view text) const;
    std::optional<DateTime> parseGeneralDate(const QString& text) const;

    // The calendar day of a general date written in this locale's own form for reading at
    // speed (the US form: "3/14/2004 9:26:53 PM" or "3/14/2004"), read without converting it;
    // nullopt for any other text. For such texts parseGeneralDate gives that day, or nothing
    // when the day does not exist (2/30/2004): the day alone decides which.
    struct CalendarDay {
        int year, month, day;
    };
    std::optional<CalendarDay> canonicalDay(std::string_view text) const;

private:
    Locale() = default;
    void setNumbers(const QLocale& numbers);
    void setDates(const QLocale& dates);
    static Locale fromNames(const QString& numbers, const QString& dates);

    // One piece of a date or time pattern: a literal text or a numeric field.
    struct Field {
        enum class Kind : std::uint8_t {
            Literal,
            Day,
            Month,
            Year,
            Hour12,
            Hour24,
            Minute,
            Second,
            AmPm
        };
        Kind kind = Kind::Literal;
        bool twoDigits = false;  // leading zero below 10
        bool upper = false;      // AM/PM in upper case
        std::string utf8;        // a literal as written
        std::string bytes;       // a literal as read, in the code page
    };
    using Pattern = std::vector<Field>;
    static Pattern compilePattern(const QString& format);
    static std::vector<Pattern> timeForms(const Pattern& longTime);
    void appendPattern(std::string& out, const Pattern& pattern, const DateTime::Parts& t) const;
    struct Parts;  // the fields read from a text
    bool matchPattern(const Pattern& pattern, const char*& p, const char* end, Parts& parts) const;
    bool matchAmPm(const char*& p, const char* end, Parts& parts) const;

    // Filled from QLocale; see the .cpp for how each pattern is derived.
    char16_t group_ = u',';
    char16_t decimal_ = u'.';
    std::string groupUtf8_ = ",";
    std::string decimalUtf8_ = ".";
    char groupByte_ = ',';         // the group separator as read, in the code page
    bool groupIsSpace_ = false;    // then a space or a no-break space also separates groups
    std::string monthAbbrev_[12];  // UTF-8
    std::string amText_ = "AM", pmText_ = "PM";    // UTF-8, cased as the time pattern writes them
    std::string amLower_ = "am", pmLower_ = "pm";  // code page, lower-cased, for reading
    bool usDates_ = true;             // the US forms, which have a fast reader of their own
    Pattern shortDate_;               // the short date with a four-digit year
    Pattern longTime_;                // the long time without a zone
    std::vector<Pattern> timeForms_;  // the long time, then the other forms that are read
};

}  // namespace brindle
