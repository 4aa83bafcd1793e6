#include "platform/locale_format.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/code_page.h"

namespace brindle {

namespace {

constexpr const char* usMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr char16_t noBreakSpace = 0x00A0;

// Catalogues from US English and from the C locale hold the US forms; Qt's own patterns for
// them (two-digit years, "d MMM yyyy" for C) would not read them back.
bool isUsOrC(const QLocale& l) {
    return l.language() == QLocale::C ||
           (l.language() == QLocale::English && l.territory() == QLocale::UnitedStates);
}

QLocale qlocaleByName(QString name) {
    // "de_DE.UTF-8@euro": QLocale wants the language and territory only.
    const qsizetype cut = name.indexOf(u'.');
    if (cut >= 0) name.truncate(cut);
    const qsizetype at = name.indexOf(u'@');
    if (at >= 0) name.truncate(at);
    if (name.isEmpty() || name == u"C" || name == u"POSIX") return QLocale::c();
    return QLocale(name);
}

// Writes v in decimal at out, with leading zeros to minDigits (at most 24); returns the end.
// Straight into out, digit count first: it writes every size of a search's hits.
char* writeUnsigned(char* out, std::uint64_t v, int minDigits) {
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
char* writeSmallUnsigned(char* out, std::uint32_t v) {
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

void appendUnsigned(std::string& out, std::uint64_t v, int minDigits) {
    char buf[24];
    out.append(buf, static_cast<std::size_t>(writeUnsigned(buf, v, minDigits) - buf));
}

void appendSigned(std::string& out, std::int64_t v, int minDigits) {
    if (v < 0) {
        out.push_back('-');
        appendUnsigned(out, 0 - static_cast<std::uint64_t>(v), minDigits);
    } else {
        appendUnsigned(out, static_cast<std::uint64_t>(v), minDigits);
    }
}

bool isSpaceByte(char c) { return c == ' ' || c == '\xA0' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

int daysInMonth(int year, int month) {
    static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2) {
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return leap ? 29 : 28;
    }
    return days[month - 1];
}

std::string toBytes(const QString& text) {
    return CodePage::defaultPage().fromUnicode(text).toStdString();
}

std::string lowerBytes(const QString& text) {
    return CodePage::defaultPage().lowerCase(toBytes(text));
}

}  // namespace

struct Locale::Parts {
    int year = -1, yearDigits = 0, month = -1, day = -1;
    int hour = -1, minute = -1, second = -1;
    bool hour12 = false;
    int pm = -1;  // 0 AM, 1 PM, -1 not read
};

// --- construction ---------------------------------------------------------------------------

Locale::Pattern Locale::compilePattern(const QString& format) {
    // Qt's pattern letters; "h" counts hours 1-12 only when the pattern has an AM/PM field.
    bool hasAmPm = false;
    for (qsizetype i = 0, quoted = 0; i < format.size(); ++i) {
        if (format[i] == u'\'')
            quoted ^= 1;
        else if (!quoted && (format[i] == u'a' || format[i] == u'A'))
            hasAmPm = true;
    }

    Pattern pattern;
    QString literal;
    auto flushLiteral = [&] {
        if (literal.isEmpty()) return;
        Field f;
        f.utf8 = literal.toStdString();
        f.bytes = toBytes(literal);
        pattern.push_back(std::move(f));
        literal.clear();
    };
    auto addField = [&](Field::Kind kind, bool twoDigits) {
        flushLiteral();
        Field f;
        f.kind = kind;
        f.twoDigits = twoDigits;
        pattern.push_back(std::move(f));
    };
    // A dropped field (zone, milliseconds, weekday) takes a punctuation mark before it along.
    auto dropField = [&] {
        while (!literal.isEmpty() &&
               (literal.back().isSpace() || literal.back() == u'.' || literal.back() == u','))
            literal.chop(1);
    };

    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        if (c == u'\'') {
            ++i;
            if (i < format.size() && format[i] == u'\'') {
                literal += u'\'';
                ++i;
                continue;
            }
            while (i < format.size()) {
                if (format[i] == u'\'') {
                    if (i + 1 < format.size() && format[i + 1] == u'\'') {
                        literal += u'\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                literal += format[i++];
            }
            continue;
        }
        qsizetype run = 1;
        while (i + run < format.size() && format[i + run] == c) ++run;
        const char16_t u = c.unicode();
        switch (u) {
            case u'd':
                if (run <= 2)
                    addField(Field::Kind::Day, run == 2);
                else
                    dropField();
                break;
            case u'M':
                // A month name in a short date is read and written as its number.
                addField(Field::Kind::Month, run >= 2);
                break;
            case u'y':
                addField(Field::Kind::Year, true);
                break;
            case u'h':
                addField(hasAmPm ? Field::Kind::Hour12 : Field::Kind::Hour24, run >= 2);
                break;
            case u'H':
                addField(Field::Kind::Hour24, run >= 2);
                break;
            case u'm':
                addField(Field::Kind::Minute, run >= 2);
                break;
            case u's':
                addField(Field::Kind::Second, run >= 2);
                break;
            case u'a':
            case u'A':
                addField(Field::Kind::AmPm, false);
                pattern.back().upper = u == u'A';
                run = 1;
                if (i + 1 < format.size() && (format[i + 1] == u'p' || format[i + 1] == u'P'))
                    run = 2;
                break;
            case u'z':
            case u't':
                dropField();
                break;
            default:
                for (qsizetype k = 0; k < run; ++k) literal += c.isSpace() ? QChar(u' ') : c;
                break;
        }
        i += run;
    }
    flushLiteral();

    // Blanks left at either end by a dropped zone are not part of the pattern.
    auto trimLiteral = [](Field& f, bool front) {
        QString text = QString::fromStdString(f.utf8);
        while (!text.isEmpty() && (front ? text.front() : text.back()) == u' ') {
            if (front)
                text.remove(0, 1);
            else
                text.chop(1);
        }
        f.utf8 = text.toStdString();
        f.bytes = toBytes(text);
    };
    if (!pattern.empty() && pattern.front().kind == Field::Kind::Literal)
        trimLiteral(pattern.front(), true);
    if (!pattern.empty() && pattern.back().kind == Field::Kind::Literal)
        trimLiteral(pattern.back(), false);
    std::erase_if(pattern,
                  [](const Field& f) { return f.kind == Field::Kind::Literal && f.utf8.empty(); });
    return pattern;
}

std::vector<Locale::Pattern> Locale::timeForms(const Pattern& longTime) {
    // A field goes with the literal before it (":" before the seconds, " " before "PM"), or
    // with the one after it when it leads ("AP h:mm").
    const auto without = [](Pattern p, Field::Kind kind) {
        for (std::size_t i = 0; i < p.size(); ++i) {
            if (p[i].kind != kind) continue;
            std::size_t from = i, to = i + 1;
            if (i > 0 && p[i - 1].kind == Field::Kind::Literal)
                from = i - 1;
            else if (to < p.size() && p[to].kind == Field::Kind::Literal)
                ++to;
            p.erase(p.begin() + std::ptrdiff_t(from), p.begin() + std::ptrdiff_t(to));
            break;
        }
        return p;
    };
    const auto on24Hours = [&](const Pattern& p) {
        Pattern q = without(p, Field::Kind::AmPm);
        for (Field& f : q)
            if (f.kind == Field::Kind::Hour12) f.kind = Field::Kind::Hour24;
        return q;
    };
    const auto same = [](const Pattern& a, const Pattern& b) {
        return std::equal(
            a.begin(), a.end(), b.begin(), b.end(),
            [](const Field& x, const Field& y) { return x.kind == y.kind && x.bytes == y.bytes; });
    };
    std::vector<Pattern> forms;
    const Pattern noSeconds = without(longTime, Field::Kind::Second);
    for (const Pattern& p : {longTime, noSeconds, on24Hours(longTime), on24Hours(noSeconds)}) {
        if (std::none_of(forms.begin(), forms.end(), [&](const Pattern& f) { return same(f, p); }))
            forms.push_back(p);
    }
    return forms;
}

void Locale::setNumbers(const QLocale& l) {
    if (isUsOrC(l)) {
        group_ = u',';
        decimal_ = u'.';
    } else {
        const QString group = l.groupSeparator();
        const QString decimal = l.decimalPoint();
        group_ = group.isEmpty() ? char16_t(0) : group.front().unicode();
        decimal_ = decimal.isEmpty() ? u'.' : decimal.front().unicode();
    }
    // A blank group separator (a no-break or narrow no-break space) is written as the no-break
    // space, which the code page can hold; reading then takes either blank.
    groupIsSpace_ = group_ != 0 && QChar(group_).isSpace();
    if (groupIsSpace_) group_ = noBreakSpace;
    groupUtf8_ = group_ ? QString(QChar(group_)).toStdString() : std::string();
    decimalUtf8_ = QString(QChar(decimal_)).toStdString();
    groupByte_ = group_ ? toBytes(QString(QChar(group_))).front() : '\0';
}

void Locale::setDates(const QLocale& l) {
    QString dateFormat, timeFormat;
    usDates_ = isUsOrC(l);
    if (usDates_) {
        dateFormat = QStringLiteral("M/d/yyyy");
        timeFormat = QStringLiteral("h:mm:ss AP");
        for (int m = 0; m < 12; ++m) monthAbbrev_[m] = usMonths[m];
        amText_ = "AM";
        pmText_ = "PM";
    } else {
        dateFormat = l.dateFormat(QLocale::ShortFormat);
        timeFormat = l.timeFormat(QLocale::LongFormat);
        for (int m = 0; m < 12; ++m)
            monthAbbrev_[m] = l.monthName(m + 1, QLocale::ShortFormat).toStdString();
        amText_ = l.amText().toStdString();
        pmText_ = l.pmText().toStdString();
    }
    shortDate_ = compilePattern(dateFormat);
    longTime_ = compilePattern(timeFormat);
    timeForms_ = timeForms(longTime_);
    for (const Field& f : longTime_) {
        if (f.kind == Field::Kind::AmPm) {
            const QString am = QString::fromStdString(amText_);
            const QString pm = QString::fromStdString(pmText_);
            amText_ = (f.upper ? am.toUpper() : am.toLower()).toStdString();
            pmText_ = (f.upper ? pm.toUpper() : pm.toLower()).toStdString();
        }
    }
    amLower_ = lowerBytes(QString::fromStdString(amText_));
    pmLower_ = lowerBytes(QString::fromStdString(pmText_));
}

Locale Locale::fromNames(const QString& numbers, const QString& dates) {
    Locale l;
    l.setNumbers(qlocaleByName(numbers));
    l.setDates(qlocaleByName(dates));
    return l;
}

Locale Locale::usEnglish() { return fromNames(QStringLiteral("C"), QStringLiteral("C")); }

Locale Locale::fromName(const QString& qlocaleName) { return fromNames(qlocaleName, qlocaleName); }

Locale Locale::fromEnvironment() {
    // POSIX order: LC_ALL overrides everything, then the category, then LANG. Empty is unset.
    auto pick = [](const char* category) {
        for (const char* var : {"LC_ALL", category, "LANG"}) {
            const QString value = qEnvironmentVariable(var);
            if (!value.isEmpty()) return value;
        }
        return QString();
    };
    return fromNames(pick("LC_NUMERIC"), pick("LC_TIME"));
}

// --- formatting -----------------------------------------------------------------------------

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

void Locale::appendMonthDate(std::string& out, DateTime t) const {
    const DateTime::Parts p = t.parts();
    // The day has one or two digits and the year is taken modulo 100: ", dd yy" in one piece.
    const int yy = ((p.year % 100) + 100) % 100;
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

void Locale::appendPattern(std::string& out, const Pattern& pattern,
                           const DateTime::Parts& t) const {
    for (const Field& f : pattern) {
        const int digits = f.twoDigits ? 2 : 1;
        switch (f.kind) {
            case Field::Kind::Literal:
                out.append(f.utf8);
                break;
            case Field::Kind::Day:
                appendSigned(out, t.day, digits);
                break;
            case Field::Kind::Month:
                appendSigned(out, t.month, digits);
                break;
            case Field::Kind::Year:
                appendSigned(out, t.year, 4);
                break;
            case Field::Kind::Hour12: {
                const int h = t.hour % 12;
                appendSigned(out, h == 0 ? 12 : h, digits);
                break;
            }
            case Field::Kind::Hour24:
                appendSigned(out, t.hour, digits);
                break;
            case Field::Kind::Minute:
                appendSigned(out, t.minute, digits);
                break;
            case Field::Kind::Second:
                appendSigned(out, t.second, digits);
                break;
            case Field::Kind::AmPm:
                out.append(t.hour < 12 ? amText_ : pmText_);
                break;
        }
    }
}

void Locale::appendGeneralDate(std::string& out, DateTime t) const {
    const DateTime::Parts parts = t.parts();
    // A time on the zero date is written alone, a midnight as the date alone.
    if (t.secs >= 0 && t.secs < 86400) {
        appendPattern(out, longTime_, parts);
        return;
    }
    appendPattern(out, shortDate_, parts);
    if (!t.isMidnight()) {
        out.push_back(' ');
        appendPattern(out, longTime_, parts);
    }
}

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

// --- parsing --------------------------------------------------------------------------------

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

bool Locale::matchAmPm(const char*& p, const char* end, Parts& parts) const {
    const CodePage& page = CodePage::defaultPage();
    auto matches = [&](const std::string& lowered) {
        if (lowered.empty() || static_cast<std::size_t>(end - p) < lowered.size()) return false;
        for (std::size_t i = 0; i < lowered.size(); ++i) {
            if (page.lower(static_cast<unsigned char>(p[i])) !=
                static_cast<unsigned char>(lowered[i]))
                return false;
        }
        return true;
    };
    // The longer text first, in case one begins with the other.
    const bool amFirst = amLower_.size() >= pmLower_.size();
    for (int k = 0; k < 2; ++k) {
        const bool isAm = (k == 0) == amFirst;
        const std::string& text = isAm ? amLower_ : pmLower_;
        if (matches(text)) {
            p += text.size();
            parts.pm = isAm ? 0 : 1;
            return true;
        }
    }
    return false;
}

bool Locale::matchPattern(const Pattern& pattern, const char*& p, const char* end,
                          Parts& parts) const {
    for (const Field& f : pattern) {
        if (f.kind == Field::Kind::Literal) {
            const std::string& lit = f.bytes;
            for (std::size_t i = 0; i < lit.size();) {
                if (lit[i] == ' ') {
                    // Any run of blanks stands for a blank of the pattern.
                    if (p == end || !isSpaceByte(*p)) return false;
                    while (p != end && isSpaceByte(*p)) ++p;
                    while (i < lit.size() && lit[i] == ' ') ++i;
                    continue;
                }
                if (p == end || *p != lit[i]) return false;
                ++p;
                ++i;
            }
            continue;
        }
        if (f.kind == Field::Kind::AmPm) {
            if (!matchAmPm(p, end, parts)) return false;
            continue;
        }
        const int maxDigits = f.kind == Field::Kind::Year ? 4 : 2;
        int value = 0, digits = 0;
        while (p != end && digits < maxDigits && isDigit(*p)) {
            value = value * 10 + (*p - '0');
            ++p;
            ++digits;
        }
        if (digits == 0 || (p != end && isDigit(*p))) return false;
        switch (f.kind) {
            case Field::Kind::Day:
                parts.day = value;
                break;
            case Field::Kind::Month:
                parts.month = value;
                break;
            case Field::Kind::Year:
                parts.year = value;
                parts.yearDigits = digits;
                break;
            case Field::Kind::Hour12:
                parts.hour = value;
                parts.hour12 = true;
                break;
            case Field::Kind::Hour24:
                parts.hour = value;
                break;
            case Field::Kind::Minute:
                parts.minute = value;
                break;
            case Field::Kind::Second:
                parts.second = value;
                break;
            default:
                break;
        }
    }
    return true;
}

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

// The US general date exactly as it is written, on the search's hot path. Anything else, valid
// or not, is left to the general reader.
std::optional<DateTime> parseUsCanonical(const char* p, const char* end) {
    const std::optional<UsCanonical> d = readUsCanonical(p, end);
    if (!d || d->day > daysInMonth(d->year, d->month)) return std::nullopt;
    return DateTime::fromParts(d->year, d->month, d->day, d->hour, d->minute, d->second);
}

}  // namespace

std::optional<Locale::CalendarDay> Locale::canonicalDay(std::string_view text) const {
    if (!usDates_ || text.empty() || text.front() == ' ' || text.back() == ' ') return std::nullopt;
    const std::optional<UsCanonical> d = readUsCanonical(text.data(), text.data() + text.size());
    if (!d) return std::nullopt;
    return CalendarDay{d->year, d->month, d->day};
}

std::optional<DateTime> Locale::parseGeneralDate(std::string_view text) const {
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
        return d.day <= daysInMonth(d.year, d.month);
    };
    auto timeOk = [](Parts& d) {
        if (d.minute < 0) d.minute = 0;
        if (d.second < 0) d.second = 0;
        if (d.minute > 59 || d.second > 59 || d.hour < 0) return false;
        if (d.hour12) {
            if (d.hour < 1 || d.hour > 12 || d.pm < 0) return false;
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
                    Parts dt = d;
                    const char* q = p;
                    if (matchPattern(form, q, end, dt) && q == end && timeOk(dt))
                        return DateTime::fromParts(dt.year, dt.month, dt.day, dt.hour, dt.minute,
                                                   dt.second);
                }
            }
        }
    }
    for (const Pattern& form : timeForms_) {
        Parts t;
        const char* p = begin;
        if (matchPattern(form, p, end, t) && p == end && timeOk(t))
            return DateTime::fromParts(1899, 12, 30, t.hour, t.minute, t.second);
    }
    return std::nullopt;
}

std::optional<DateTime> Locale::parseGeneralDate(const QString& text) const {
    const QByteArray bytes = CodePage::defaultPage().fromUnicode(text);
    return parseGeneralDate(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

}  // namespace brindle
