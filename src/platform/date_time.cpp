#include "platform/date_time.h"

#include <chrono>

namespace brindle {

namespace {

namespace chrono = std::chrono;

constexpr std::int64_t secsPerDay = 86400;

constexpr std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// The proleptic Gregorian calendar repeats every 400 years, of 146097 days. std::chrono's
// calendar holds the years -32767 to 32767 only: it is used on the 400 years from 2000, and any
// other year is moved there by whole cycles, so that every 64-bit day count has its date.
constexpr std::int64_t daysPerCycle = 146097;
constexpr int cycleStartYear = 2000;
constexpr chrono::sys_days zeroDay{chrono::year{1899} / 12 / 30};
constexpr chrono::sys_days cycleStart{chrono::year{cycleStartYear} / 1 / 1};
constexpr std::int64_t cycleStartDay = (cycleStart - zeroDay).count();
static_assert(cycleStartDay == 36526);

struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// Days since the zero date of the first day of month (1-12) of year.
std::int64_t firstOfMonth(std::int64_t year, unsigned month) {
    const std::int64_t cycles = floorDiv(year - cycleStartYear, 400);
    const chrono::year_month_day first{chrono::year{int(year - cycles * 400)}, chrono::month{month},
                                       chrono::day{1}};
    return (chrono::sys_days{first} - zeroDay).count() + cycles * daysPerCycle;
}

Civil civilFromDays(std::int64_t days) {
    const std::int64_t cycles = floorDiv(days - cycleStartDay, daysPerCycle);
    const chrono::year_month_day date{cycleStart +
                                      chrono::days{days - cycleStartDay - cycles * daysPerCycle}};
    return {int(date.year()) + cycles * 400, unsigned(date.month()), unsigned(date.day())};
}

Civil civilOf(std::int64_t secs) { return civilFromDays(floorDiv(secs, secsPerDay)); }

std::int64_t secsOfDay(std::int64_t secs) { return secs - floorDiv(secs, secsPerDay) * secsPerDay; }

}  // namespace

DateTime DateTime::fromParts(int year, int month, int day, int hour, int minute, int second) {
    // Months outside 1-12 are carried into the year so that the day count stays defined.
    std::int64_t y = year;
    std::int64_t m0 = static_cast<std::int64_t>(month) - 1;
    y += floorDiv(m0, 12);
    m0 -= floorDiv(m0, 12) * 12;
    const std::int64_t days = firstOfMonth(y, static_cast<unsigned>(m0 + 1)) + (day - 1);
    return {days * secsPerDay + std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second};
}

DateTime DateTime::fromQDateTime(const QDateTime& dt) {
    if (!dt.isValid()) return zero();
    const QDateTime local = dt.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    const int year = d.year() < 0 ? d.year() + 1 : d.year();  // QDate skips year 0
    return fromParts(year, d.month(), d.day(), t.hour(), t.minute(), t.second());
}

QDateTime DateTime::toQDateTime() const {
    const Civil c = civilOf(secs);
    const std::int64_t s = secsOfDay(secs);
    // QDate has no year 0: the year before 1 is -1.
    const std::int64_t qYear = c.year <= 0 ? c.year - 1 : c.year;
    return QDateTime(
        QDate(static_cast<int>(qYear), static_cast<int>(c.month), static_cast<int>(c.day)),
        QTime(static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60), static_cast<int>(s % 60)),
        Qt::LocalTime);
}

DateTime::Parts DateTime::parts() const {
    const Civil c = civilOf(secs);
    const std::int64_t s = secsOfDay(secs);
    return {static_cast<int>(c.year),   static_cast<int>(c.month),     static_cast<int>(c.day),
            static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60), static_cast<int>(s % 60)};
}

int DateTime::year() const { return static_cast<int>(civilOf(secs).year); }
int DateTime::month() const { return static_cast<int>(civilOf(secs).month); }
int DateTime::day() const { return static_cast<int>(civilOf(secs).day); }
int DateTime::hour() const { return static_cast<int>(secsOfDay(secs) / 3600); }
int DateTime::minute() const { return static_cast<int>(secsOfDay(secs) / 60 % 60); }
int DateTime::second() const { return static_cast<int>(secsOfDay(secs) % 60); }

}  // namespace brindle
