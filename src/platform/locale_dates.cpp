// Dates in the locale: the month date, the general date, and reading the general date.

#include "platform/locale_format.h"
#include "platform/locale_internal.h"

namespace brindle {

using namespace locale_detail;

void Locale::appendMonthDate(std::string& out, DateTime t) const {
    const DateTime::Parts p = t.parts();
    // The day has one or two digits and the year is taken modulo 100: ", dd yy" in one piece.
    const int yy = ((p.year % 100) + 100) % 100;
    // Not zero-terminated, so it is appended by its size: 5 March 2007 ends in ", 05 07". The
    // second modulo above keeps negative years in digits: -1 gives 99.
    const char tail[7] = {',',
                          ' ',
                          char('0' + p.day / 10),
                          char('0' + p.day % 10),
                          ' ',
                          char('0' + yy / 10),
                          char('0' + yy % 10)};
    out.append(monthAbbrev_[p.month - 1]);
    out.append(tail, sizeof tail);
}

void Locale::appendGeneralDate(std::string& out, DateTime t) const {
    const DateTime::Parts parts = t.parts();
    // A time on the zero date is written alone, a midnight as the date alone.
    if (t.secs >= 0 && t.secs < 86400) {
        // Zero itself lands here, ahead of the midnight test, so an unset date is written as a
        // time and not as 30 December 1899.
        appendPattern(out, longTime_, parts);
        return;
    }
    appendPattern(out, shortDate_, parts);
    if (!t.isMidnight()) {
        out.push_back(' ');
        appendPattern(out, longTime_, parts);
    }
}

QString Locale::monthDate(DateTime t) const {
    std::string s;
    appendMonthDate(s, t);
    return QString::fromStdString(s);
}

QString Locale::generalDate(DateTime t) const {
    std::string s;
    appendGeneralDate(s, t);
    return QString::fromStdString(s);
}

// Tries the text as a date, then as a date, blanks and a time, and last as a time alone. A form
// counts only when it uses up the text between the outer blanks; blank or unmatched text gives
// nullopt.
std::optional<DateTime> Locale::parseGeneralDate(std::string_view text) const {
    // A miss here decides nothing: the text goes on to the patterns below.
    if (usDates_ && !text.empty() && text.front() != ' ' && text.back() != ' ') {
        if (auto fast = parseUsCanonical(text.data(), text.data() + text.size())) return fast;
    }
    const char* begin = text.data();
    const char* end = begin + text.size();
    while (begin != end && isSpaceByte(*begin)) ++begin;
    while (end != begin && isSpaceByte(end[-1])) --end;
    if (begin == end) return std::nullopt;

    auto dateOk = [](Parts& d) {
        if (d.year < 0 || d.month < 1 || d.month > 12 || d.day < 1) return false;
        // Two-digit years as the platform reads them: 00-29 are 2000-2029.
        if (d.yearDigits <= 2) d.year += d.year < 30 ? 2000 : 1900;
        // Comes after the century is added, because February's length depends on it: 2/29/24 is
        // checked against 2024 and passes, 2/29/30 against 1930 and fails.
        return d.day <= daysInMonth(d.year, d.month);
    };
    auto timeOk = [](Parts& d) {
        // Negative minutes or seconds count as zero, while a negative hour is refused below.
        if (d.minute < 0) d.minute = 0;
        if (d.second < 0) d.second = 0;
        if (d.minute > 59 || d.second > 59 || d.hour < 0) return false;
        if (d.hour12) {
            if (d.hour < 1 || d.hour > 12 || d.pm < 0) return false;
            // The modulo turns 12 into 0 first, so 12 AM becomes 0, 12 PM 12 and 1 PM 13.
            d.hour = d.hour % 12 + (d.pm == 1 ? 12 : 0);
        }
        return d.hour <= 23;
    };

    {
        Parts d;
        const char* p = begin;
        if (matchPattern(shortDate_, p, end, d) && dateOk(d)) {
            if (p == end) return DateTime::fromParts(d.year, d.month, d.day);
            if (isSpaceByte(*p)) {
                while (p != end && isSpaceByte(*p)) ++p;
                for (const Pattern& form : timeForms_) {
                    // Each form starts from a fresh copy of the date and position, so a failed
                    // match leaves nothing behind for the next.
                    Parts dt = d;
                    const char* q = p;
                    if (matchPattern(form, q, end, dt) && q == end && timeOk(dt))
                        return DateTime::fromParts(dt.year, dt.month, dt.day, dt.hour, dt.minute,
                                                   dt.second);
                }
            }
        }
    }
    // Also reached when a date matched but its remainder was no time. The zero date keeps the
    // result below 86400 seconds, which appendGeneralDate writes as a time alone.
    for (const Pattern& form : timeForms_) {
        Parts t;
        const char* p = begin;
        if (matchPattern(form, p, end, t) && p == end && timeOk(t))
            return DateTime::fromParts(1899, 12, 30, t.hour, t.minute, t.second);
    }
    return std::nullopt;
}

// Matching works on the default code page's bytes, not on the UTF-8 that generalDate decodes.
std::optional<DateTime> Locale::parseGeneralDate(const QString& text) const {
    const QByteArray bytes = CodePage::defaultPage().fromUnicode(text);
    return parseGeneralDate(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

}  // namespace brindle
