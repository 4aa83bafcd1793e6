// The fast reader of the US general date as it is written: the date of every hit is read.

#include "platform/locale_format.h"
#include "platform/locale_internal.h"

namespace brindle {

using namespace locale_detail;

namespace {

// The parts of a US general date exactly as it is written ("3/14/2004 9:26:53 PM", or the date
// alone), hour on the 24-hour clock; whether the day exists in its month is not checked.
struct UsCanonical {
    int year, month, day, hour = 0, minute = 0, second = 0;
};

// One or two digits at p, then the byte stop: the value, and p moved past stop; -1 otherwise.
// Whether there are two digits is taken without a branch: a processor cannot guess it from one
// date to the next.
inline int oneOrTwoDigits(const char*& p, const char* end, char stop) {
    if (end - p < 2) return -1;
    const unsigned a = static_cast<unsigned char>(p[0]) - '0',
                   b = static_cast<unsigned char>(p[1]) - '0';
    if (a > 9) return -1;
    // In arithmetic, not a choice: the compiler made a branch of "two ? ... : ...".
    const unsigned two = b <= 9 ? 1 : 0;
    const int value = int(a * (1 + 9 * two) + b * two);
    const char* next = p + 1 + two;
    if (next == end || *next != stop) return -1;
    p = next + 1;
    return value;
}

inline int twoDigits(const char* p) {
    const unsigned a = static_cast<unsigned char>(p[0]) - '0',
                   b = static_cast<unsigned char>(p[1]) - '0';
    return a <= 9 && b <= 9 ? int(a * 10 + b) : -1;
}

std::optional<UsCanonical> readUsCanonical(const char* p, const char* end) {
    UsCanonical d{};
    d.month = oneOrTwoDigits(p, end, '/');
    if (d.month < 1 || d.month > 12) return std::nullopt;
    d.day = oneOrTwoDigits(p, end, '/');
    if (d.day < 1 || end - p < 4) return std::nullopt;
    const int century = twoDigits(p), years = twoDigits(p + 2);
    if (century < 0 || years < 0) return std::nullopt;
    d.year = century * 100 + years;
    p += 4;
    if (p == end) return d;
    // " h:mm:ss AM": eleven or twelve bytes to the end.
    if ((end - p != 11 && end - p != 12) || *p++ != ' ') return std::nullopt;
    const int hour = oneOrTwoDigits(p, end, ':');
    if (hour < 1 || hour > 12 || end - p != 8) return std::nullopt;
    d.minute = twoDigits(p);
    d.second = twoDigits(p + 3);
    if (d.minute < 0 || d.minute > 59 || p[2] != ':' || d.second < 0 || d.second > 59)
        return std::nullopt;
    // AM and PM come in turn at random: one test for both.
    const bool am = p[6] == 'A', pm = p[6] == 'P';
    if (p[5] != ' ' || p[7] != 'M' || !(am | pm)) return std::nullopt;
    d.hour = hour % 12 + 12 * int(pm);
    return d;
}

}  // namespace

std::optional<DateTime> locale_detail::parseUsCanonical(const char* p, const char* end) {
    const std::optional<UsCanonical> d = readUsCanonical(p, end);
    if (!d || d->day > daysInMonth(d->year, d->month)) return std::nullopt;
    return DateTime::fromParts(d->year, d->month, d->day, d->hour, d->minute, d->second);
}

std::optional<Locale::CalendarDay> Locale::canonicalDay(std::string_view text) const {
    if (!usDates_ || text.empty() || text.front() == ' ' || text.back() == ' ') return std::nullopt;
    const std::optional<UsCanonical> d = readUsCanonical(text.data(), text.data() + text.size());
    if (!d) return std::nullopt;
    return CalendarDay{d->year, d->month, d->day};
}

}  // namespace brindle
