/*
 * Checks the conversion between calendar parts and a signed count of seconds from 1899-12-30
 * 00:00, and between that count and Qt's date type. A table pins known dates to exact counts, and
 * a sweep over many days then checks that splitting and rebuilding agree with each other. The
 * remaining tests cover parts out of range, times before the zero date and time zones.
 */
#include "platform/date_time.h"

#include <gtest/gtest.h>

namespace brindle {
namespace {

struct CivilCase {
    int year, month, day, hour, minute, second;
    // Negative before the zero date: one second before it is -1, yet its parts still read 23:59:59
    // on 1899-12-29.
    std::int64_t secs;
};

class DateTimeCivil : public ::testing::TestWithParam<CivilCase> {};

TEST_P(DateTimeCivil, PartsAndSecondsAgree) {
    const CivilCase& c = GetParam();
    const DateTime t = DateTime::fromParts(c.year, c.month, c.day, c.hour, c.minute, c.second);
    // The count is compared on its own because matching errors in fromParts and the accessors
    // would cancel out in a round trip.
    EXPECT_EQ(t.secs, c.secs);
    EXPECT_EQ(t.year(), c.year);
    EXPECT_EQ(t.month(), c.month);
    EXPECT_EQ(t.day(), c.day);
    EXPECT_EQ(t.hour(), c.hour);
    EXPECT_EQ(t.minute(), c.minute);
    EXPECT_EQ(t.second(), c.second);
}

// Day numbers as the zero date counts them: 1900 is no leap year, so 1900-03-01 is day 61.
INSTANTIATE_TEST_SUITE_P(
    Dates, DateTimeCivil,
    ::testing::Values(CivilCase{1899, 12, 30, 0, 0, 0, 0}, CivilCase{1899, 12, 29, 23, 59, 59, -1},
                      CivilCase{1899, 12, 29, 0, 0, 0, -86400},
                      CivilCase{1900, 2, 28, 0, 0, 0, 60 * 86400LL},
                      CivilCase{1900, 3, 1, 0, 0, 0, 61 * 86400LL},
                      CivilCase{2004, 3, 14, 21, 26, 53, 38060 * 86400LL + 77213},
                      CivilCase{2000, 2, 29, 12, 0, 0, 36585 * 86400LL + 43200},
                      CivilCase{1600, 2, 29, 0, 0, 0, -109512 * 86400LL},
                      CivilCase{1, 1, 1, 0, 0, 0, -693593 * 86400LL},
                      // Years beyond the 16 bits of std::chrono::year.
                      CivilCase{40000, 2, 29, 6, 5, 4, 13915800 * 86400LL + 21904},
                      CivilCase{-40000, 3, 1, 0, 0, 0, -15303599 * 86400LL},
                      CivilCase{2147483647, 12, 31, 0, 0, 0, 784351602345 * 86400LL}));

TEST(DateTime, MonthsAndDaysOutOfRangeCarry) {
    EXPECT_EQ(DateTime::fromParts(2004, 14, 1), DateTime::fromParts(2005, 2, 1));
    EXPECT_EQ(DateTime::fromParts(2004, 0, 31), DateTime::fromParts(2003, 12, 31));
    EXPECT_EQ(DateTime::fromParts(2004, 3, 0), DateTime::fromParts(2004, 2, 29));
    // Month 0 is December of the year before, so -23 lies 23 months further back, in January 2002.
    EXPECT_EQ(DateTime::fromParts(2004, -23, 1), DateTime::fromParts(2002, 1, 1));
    // 25:61:-1 adds up to 26:00:59, which is 02:00:59 on the next day.
    EXPECT_EQ(DateTime::fromParts(2004, 1, 1, 25, 61, -1),
              DateTime::fromParts(2004, 1, 2, 2, 0, 59));
}

TEST(DateTime, CivilRoundTripAcrossCenturies) {
    for (std::int64_t day = -700000; day <= 2900000; day += 997) {
        // For a negative day the remainder is negative too: day -700000 gives -66400, so the time
        // is 05:33:20 on the day before.
        const DateTime t{day * 86400 + (day * 37) % 86400};
        EXPECT_EQ(
            DateTime::fromParts(t.year(), t.month(), t.day(), t.hour(), t.minute(), t.second()), t)
            << t.secs;
    }
}

TEST(DateTime, MidnightAndZero) {
    EXPECT_TRUE(DateTime::zero().isZero());
    // A date before 1899-12-30 has a negative count, which must still register as a whole number
    // of days.
    EXPECT_TRUE(DateTime::fromParts(1850, 7, 4).isMidnight());
    EXPECT_FALSE(DateTime::fromParts(1850, 7, 4, 0, 0, 1).isMidnight());
}

TEST(DateTime, QDateTimeIsLocalWallClock) {
    const DateTime t = DateTime::fromParts(2004, 3, 14, 21, 26, 53);
    const QDateTime q = t.toQDateTime();
    EXPECT_EQ(q.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(q.date(), QDate(2004, 3, 14));
    EXPECT_EQ(q.time(), QTime(21, 26, 53));
    EXPECT_EQ(DateTime::fromQDateTime(q), t);
    // A UTC reading is taken as the local wall clock it stands for.
    EXPECT_EQ(DateTime::fromQDateTime(q.toUTC()), t);
    // A default-constructed QDateTime is invalid and maps to the zero date.
    EXPECT_EQ(DateTime::fromQDateTime(QDateTime()), DateTime::zero());
}

}  // namespace
}  // namespace brindle
