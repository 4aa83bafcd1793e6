#include "platform/date_time.h"

namespace brindle {

namespace {

constexpr std::int64_t secsPerDay = 86400;

constexpr std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's days_from_civil).
constexpr std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = floorDiv(y, 400);
    const auto yoe = static_cast<unsigned>(y - era * 400);                 // [0, 399]
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;  // [0, 365]
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;            // [0, 146096]
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

constexpr Civil civilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = floorDiv(z, 146097);
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

constexpr std::int64_t zeroDay = daysFromCivil(1899, 12, 30);
static_assert(zeroDay == -25569);

Civil civilOf(std::int64_t secs) { return civilFromDays(floorDiv(secs, secsPerDay) + zeroDay); }

std::int64_t secsOfDay(std::int64_t secs) { return secs - floorDiv(secs, secsPerDay) * secsPerDay; }

}  // namespace

DateTime DateTime::fromParts(int year, int month, int day, int hour, int minute, int second) {
    // Months outside 1-12 are carried into the year so that the day count stays defined.
    std::int64_t y = year;
    std::int64_t m0 = static_cast<std::int64_t>(month) - 1;
    y += floorDiv(m0, 12);
    m0 -= floorDiv(m0, 12) * 12;
    const std::int64_t days =
        daysFromCivil(y, static_cast<unsigned>(m0 + 1), 1) + (day - 1) - zeroDay;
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
