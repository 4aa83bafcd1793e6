// Numbers in the locale: grouped integers, two decimals, megabytes, three digits; reading integers.

#include <charconv>
#include <cmath>

#include "platform/locale_format.h"
#include "platform/locale_internal.h"

namespace brindle {

using namespace locale_detail;

void Locale::appendGrouped(std::string& out, std::int64_t n) const {
    std::uint64_t v = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (n < 0) out.push_back('-');
    while (count > 0) {
        out.push_back(digits[--count]);
        if (count > 0 && count % 3 == 0) out.append(groupUtf8_);
    }
}

void Locale::appendTwoDecimals(std::string& out, double v) const {
    if (!std::isfinite(v)) {
        out.append(std::isnan(v) ? "NaN" : v < 0 ? "-Infinity" : "Infinity");
        return;
    }
    const char* const sign = v < 0 ? "-" : "";
    const double magnitude = std::fabs(v);
    // Halves are decided on the value's 15 significant decimal digits, as a format string does,
    // so that 1.005 (stored as 1.00499999...) gives 1.01 and 0.125 gives 0.13. Below 1e9 the
    // error of scaling by 100 and of that rounding stays below 1e-4 of a cent, so a fraction
    // clearly away from a half decides directly; only near-halves take the decimal route.
    if (magnitude < 1e9) {
        const double scaled = magnitude * 100;
        const double whole = std::floor(scaled);
        const double frac = scaled - whole;
        if (std::fabs(frac - 0.5) > 1e-4) {
            const auto cents = static_cast<std::uint64_t>(whole) + (frac > 0.5 ? 1 : 0);
            if (cents != 0) out.append(sign);
            appendUnsigned(out, cents / 100, 1);
            out.append(decimalUtf8_);
            appendUnsigned(out, cents % 100, 2);
            return;
        }
    }
    char sci[32];
    const auto res =
        std::to_chars(sci, sci + sizeof sci, magnitude, std::chars_format::scientific, 14);
    char sig[15];
    int nSig = 0;
    const char* p = sci;
    for (; p != res.ptr && *p != 'e'; ++p) {
        if (isDigit(*p)) sig[nSig++] = *p;
    }
    int exp = 0;
    std::from_chars(p + 1 + (p[1] == '+'), res.ptr, exp);

    // cents: the digits of round(|v| * 100), at most a few hundred for the largest double.
    char cents[340];
    int nCents = 0;
    const int keep = exp + 3;  // significant digits at or above the hundredths
    if (keep >= nSig) {
        for (int i = 0; i < nSig; ++i) cents[nCents++] = sig[i];
        for (int i = nSig; i < keep; ++i) cents[nCents++] = '0';
    } else if (keep >= 0) {
        for (int i = 0; i < keep; ++i) cents[nCents++] = sig[i];
        if (sig[keep] >= '5') {
            int i = nCents - 1;
            for (; i >= 0 && cents[i] == '9'; --i) cents[i] = '0';
            if (i >= 0) {
                ++cents[i];
            } else {
                for (int k = nCents; k > 0; --k) cents[k] = cents[k - 1];
                cents[0] = '1';
                ++nCents;
            }
        }
    }
    int first = 0;
    while (first < nCents && cents[first] == '0') ++first;
    const char* d = cents + first;
    const int len = nCents - first;
    if (len > 0) out.append(sign);
    // At least one integer digit and always two decimals.
    if (len > 2)
        out.append(d, static_cast<std::size_t>(len - 2));
    else
        out.push_back('0');
    out.append(decimalUtf8_);
    if (len >= 2) {
        out.append(d + len - 2, 2);
    } else {
        out.push_back('0');
        out.push_back(len == 1 ? d[0] : '0');
    }
}

void Locale::appendMegabytes(std::string& out, std::int64_t bytes) const {
    char text[kMegabytesRoom];
    out.append(text, std::size_t(writeMegabytes(text, bytes) - text));
}

char* Locale::writeMegabytes(char* out, std::int64_t bytes) const {
    // bytes / 2^20 is exact in a double, and below 10^7 its hundredths lie at least 2^-20 away
    // from a half unless they are one, which the 15 digits of the general route cannot blur:
    // rounding half up in whole numbers gives the same cents.
    if (bytes < 0 || bytes >= 10'000'000'000'000) {
        std::string text;
        appendTwoDecimals(text, double(bytes) / 1024.0 / 1024.0);
        const std::size_t n = std::min(text.size(), kMegabytesRoom);
        std::memcpy(out, text.data(), n);
        return out + n;
    }
    const auto cents = (static_cast<std::uint64_t>(bytes) * 100 + (std::uint64_t(1) << 19)) >> 20;
    out = writeSmallUnsigned(out, std::uint32_t(cents / 100));  // below 10^7
    if (decimalUtf8_.size() == 1) {
        *out++ = decimalUtf8_[0];
    } else {
        std::memcpy(out, decimalUtf8_.data(), decimalUtf8_.size());
        out += decimalUtf8_.size();
    }
    const auto hundredths = unsigned(cents % 100);
    out[0] = char('0' + hundredths / 10);
    out[1] = char('0' + hundredths % 10);
    return out + 2;
}

void Locale::appendThreeDigits(std::string& out, int n) { appendSigned(out, n, 3); }

QString Locale::grouped(std::int64_t n) const {
    std::string s;
    appendGrouped(s, n);
    return QString::fromStdString(s);
}

QString Locale::twoDecimals(double v) const {
    std::string s;
    appendTwoDecimals(s, v);
    return QString::fromStdString(s);
}

std::optional<std::int64_t> Locale::parseNumber(std::string_view text) const {
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end && isSpaceByte(*p)) ++p;
    const bool negative = p != end && *p == '-';
    if (negative) ++p;
    if (p == end || !isDigit(*p)) return std::nullopt;
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    std::uint64_t value = 0;
    while (p != end) {
        if (isDigit(*p)) {
            const auto d = static_cast<std::uint64_t>(*p - '0');
            if (value > (limit - d) / 10) return std::nullopt;
            value = value * 10 + d;
            ++p;
            continue;
        }
        const bool separator =
            (groupByte_ != '\0' && *p == groupByte_) || (groupIsSpace_ && isSpaceByte(*p));
        if (separator && p + 1 != end && isDigit(p[1])) {
            ++p;
            continue;
        }
        break;
    }
    while (p != end && isSpaceByte(*p)) ++p;
    if (p != end) return std::nullopt;
    if (negative) return static_cast<std::int64_t>(0 - value);
    return static_cast<std::int64_t>(value);
}

}  // namespace brindle
