#pragma once

#include <QDateTime>
#include <cstdint>

namespace brindle {

// A local date and time to the second, counted from the zero date (30 December 1899 00:00:00),
// which is the value of a date that was never set or could not be read. Listing files carry
// local wall-clock times without a zone, so no zone is attached here either.
struct DateTime {
    std::int64_t secs = 0;  // seconds since 1899-12-30 00:00:00

    static DateTime zero() { return {}; }
    static DateTime fromParts(int year, int month, int day, int hour = 0, int minute = 0,
                              int second = 0);
    static DateTime fromQDateTime(const QDateTime& dt);  // its local wall-clock reading
    QDateTime toQDateTime() const;                       // in local time

    bool isZero() const { return secs == 0; }
    bool isMidnight() const { return secs % 86400 == 0; }

    // Civil parts; valid for any value, also before the zero date.
    struct Parts {
        int year, month, day, hour, minute, second;
    };
    Parts parts() const;  // all at once, for formatting
    int year() const;
    int month() const;  // 1-12
    int day() const;    // 1-31
    int hour() const;
    int minute() const;
    int second() const;

    friend bool operator==(DateTime a, DateTime b) { return a.secs == b.secs; }
    friend auto operator<=>(DateTime a, DateTime b) { return a.secs <=> b.secs; }
};

}  // namespace brindle
