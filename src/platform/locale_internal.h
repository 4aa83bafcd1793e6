#pragma once

// What the parts of Locale (locale_format.cpp and the files beside it) share: digit writers,
// byte tests, the calendar's month lengths, and the fields a date reader collects. Not for use
// outside them.

#include <QString>
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "platform/code_page.h"
#include "platform/locale_format.h"

namespace brindle {
namespace locale_detail {

// Writes v in decimal at out, with leading zeros to minDigits (at most 24); returns the end.
// Straight into out, digit count first: it writes every size of a search's hits.
inline char* writeUnsigned(char* out, std::uint64_t v, int minDigits) {
    int digits = 1;
    for (std::uint64_t power = 10; digits < 20 && v >= power; power *= 10) ++digits;
    digits = std::max(digits, std::min(minDigits, 24));
    char* p = out + digits;
    do {
        *--p = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (p != out);
    return out + digits;
}

// Writes v (below 10^8) in decimal at out, which has room for eight bytes; returns the end.
// All eight digits are made at once in one 64-bit word, first digit in the lowest byte, and
// the leading zeros shifted out: no branch on the number of digits.
inline char* writeSmallUnsigned(char* out, std::uint32_t v) {
    if constexpr (std::endian::native != std::endian::little) return writeUnsigned(out, v, 1);
    std::uint64_t x = (v / 10000) | (std::uint64_t(v % 10000) << 32);  // two groups of four
    std::uint64_t hi = ((x * 10486) >> 20) & 0x0000007F0000007Fu;      // each group / 100
    x = hi | ((x - hi * 100) << 16);                                   // four groups of two
    hi = ((x * 103) >> 10) & 0x000F000F000F000Fu;                      // each group / 10
    x = hi | ((x - hi * 10) << 8);                                     // eight digits
    const int zeros = std::min(std::countr_zero(x | (std::uint64_t(1) << 56)) / 8, 7);
    x = (x >> (8 * zeros)) | 0x3030303030303030u;
    std::memcpy(out, &x, 8);
    return out + (8 - zeros);
}

inline void appendUnsigned(std::string& out, std::uint64_t v, int minDigits) {
    char buf[24];
    out.append(buf, static_cast<std::size_t>(writeUnsigned(buf, v, minDigits) - buf));
}

inline void appendSigned(std::string& out, std::int64_t v, int minDigits) {
    if (v < 0) {
        out.push_back('-');
        appendUnsigned(out, 0 - static_cast<std::uint64_t>(v), minDigits);
    } else {
        appendUnsigned(out, static_cast<std::uint64_t>(v), minDigits);
    }
}

inline bool isSpaceByte(char c) { return c == ' ' || c == '\xA0' || c == '\t'; }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

inline int daysInMonth(int year, int month) {
    static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2) {
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return leap ? 29 : 28;
    }
    return days[month - 1];
}

inline std::string toBytes(const QString& text) {
    return CodePage::defaultPage().fromUnicode(text).toStdString();
}

inline std::string lowerBytes(const QString& text) {
    return CodePage::defaultPage().lowerCase(toBytes(text));
}

// The US general date exactly as it is written ("3/14/2004 9:26:53 PM", or the date alone), on
// the search's hot path; nullopt for anything else, valid or not (us_date_reader.cpp).
std::optional<DateTime> parseUsCanonical(const char* p, const char* end);

}  // namespace locale_detail

struct Locale::Parts {
    int year = -1, yearDigits = 0, month = -1, day = -1;
    int hour = -1, minute = -1, second = -1;
    bool hour12 = false;
    int pm = -1;  // 0 AM, 1 PM, -1 not read
};

}  // namespace brindle
