// Date and time patterns: compiled from the locale's formats, written and matched field by field.

#include "platform/locale_format.h"
#include "platform/locale_internal.h"

namespace brindle {

using namespace locale_detail;

// Works in three steps: a scan for an AM/PM letter, a walk that turns letter runs into fields and
// collects other text in literal, and a tidy-up of blanks at both ends. For "h:mm:ss AP t" the
// result is Hour12, ":", Minute, ":", Second, " ", AmPm: the zone goes, and the blank before it
// too. An empty format gives an empty pattern.
Locale::Pattern Locale::compilePattern(const QString& format) {
    // Qt's pattern letters; "h" counts hours 1-12 only when the pattern has an AM/PM field.
    bool hasAmPm = false;
    // The whole format is scanned first because the hour letter usually comes before the AM/PM
    // letter that decides its meaning. Quoted letters don't count, and a doubled apostrophe flips
    // the flag twice, leaving it as it was.
    for (qsizetype i = 0, quoted = 0; i < format.size(); ++i) {
        if (format[i] == u'\'')
            quoted ^= 1;
        else if (!quoted && (format[i] == u'a' || format[i] == u'A'))
            hasAmPm = true;
    }

    Pattern pattern;
    QString literal;
    // Both encodings are stored at once: appendPattern writes utf8 and matchPattern compares
    // bytes.
    auto flushLiteral = [&] {
        if (literal.isEmpty()) return;
        Field f;
        f.utf8 = literal.toStdString();
        f.bytes = toBytes(literal);
        pattern.push_back(std::move(f));
        literal.clear();
    };
    auto addField = [&](Field::Kind kind, bool twoDigits) {
        // The pending text must go in before the field, or the separators would end up behind the
        // fields they precede.
        flushLiteral();
        Field f;
        f.kind = kind;
        f.twoDigits = twoDigits;
        pattern.push_back(std::move(f));
    };
    // A dropped field (zone, milliseconds, weekday) takes a punctuation mark before it along.
    auto dropField = [&] {
        // This works only on text not yet flushed, so a separator already stored ahead of an
        // earlier field stays. Text after the dropped field simply continues the same literal.
        while (!literal.isEmpty() &&
               (literal.back().isSpace() || literal.back() == u'.' || literal.back() == u','))
            literal.chop(1);
    };

    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        if (c == u'\'') {
            ++i;
            // Two apostrophes outside quotes stand for one apostrophe and open no quotation.
            if (i < format.size() && format[i] == u'\'') {
                literal += u'\'';
                ++i;
                continue;
            }
            // Quoted text is copied as it stands, so letters such as d or m in it never become
            // fields. Without a closing apostrophe it runs to the end of the format.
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
                // One or two letters are the day of the month; three or more name the weekday,
                // which is neither written nor read.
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
                // The run length is ignored: "yy" and "yyyy" give the same field, which
                // appendPattern pads to four digits.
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
                // addField has just pushed the AM/PM field, so back() is that field and not the
                // literal flushed ahead of it.
                pattern.back().upper = u == u'A';
                run = 1;
                // The p of "AP" or "ap" belongs to this field; left alone, it would reach the
                // default case and become literal text.
                if (i + 1 < format.size() && (format[i + 1] == u'p' || format[i + 1] == u'P'))
                    run = 2;
                break;
            case u'z':
            case u't':
                dropField();
                break;
            default:
                // Any kind of blank, a no-break one included, becomes a plain space, the one
                // character for which matchPattern accepts a whole run of blanks.
                for (qsizetype k = 0; k < run; ++k) literal += c.isSpace() ? QChar(u' ') : c;
                break;
        }
        i += run;
    }
    // Text after the last field has no addField to flush it.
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
    // A literal that was only blanks is empty after trimming. It must go, since timeForms looks at
    // a field's direct neighbours to find its separator.
    std::erase_if(pattern,
                  [](const Field& f) { return f.kind == Field::Kind::Literal && f.utf8.empty(); });
    return pattern;
}

// Builds the forms in order, the full one first. From "h:mm:ss AP" come "h:mm:ss AP", "h:mm AP",
// "H:mm:ss" and "H:mm"; a pattern without AM/PM such as "HH:mm:ss" yields just itself and "HH:mm",
// because the repeats are left out.
std::vector<Locale::Pattern> Locale::timeForms(const Pattern& longTime) {
    // A field goes with the literal before it (":" before the seconds, " " before "PM"), or
    // with the one after it when it leads ("AP h:mm").
    const auto without = [](Pattern p, Field::Kind kind) {
        // Removes the first field of the kind together with one neighbouring literal; p is a copy,
        // returned unchanged when it has no such field.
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
        // The hours must change kind as well: an Hour12 field makes matchPattern set parts.hour12,
        // which would mark 21 as a 12-hour value.
        for (Field& f : q)
            if (f.kind == Field::Kind::Hour12) f.kind = Field::Kind::Hour24;
        return q;
    };
    const auto same = [](const Pattern& a, const Pattern& b) {
        // twoDigits is left out since matchPattern takes one or two digits either way, so forms
        // differing only in padding read the same texts.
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
                // Padded to at least four digits, so year 99 is written as 0099.
                appendSigned(out, t.year, 4);
                break;
            case Field::Kind::Hour12: {
                // Hours 0 and 12 both leave 0 here and are written as 12; 21 becomes 9.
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

// Tries both texts at p, ignoring case. On a match it moves p past the text and sets parts.pm;
// otherwise p and parts stay untouched.
bool Locale::matchAmPm(const char*& p, const char* end, Parts& parts) const {
    const CodePage& page = CodePage::defaultPage();
    auto matches = [&](const std::string& lowered) {
        // An empty text would match anywhere, so it counts as no match; the length test keeps the
        // loop below from reading past end.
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
        // With amFirst the rounds go AM, PM; without it PM, AM.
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

// Consumes the text from p field by field and leaves p behind the last one, so what follows is the
// caller's to check. On failure p and parts may already have changed, so another pattern needs a
// fresh start. Values aren't range-checked: a month of 13 matches.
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
                // Other literal characters must match byte for byte, case included.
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
        // For "3/14/2004" this reads 3, 14 and 2004 in turn, with the literals between them
        // handled above.
        const int maxDigits = f.kind == Field::Kind::Year ? 4 : 2;
        int value = 0, digits = 0;
        while (p != end && digits < maxDigits && isDigit(*p)) {
            value = value * 10 + (*p - '0');
            ++p;
            ++digits;
        }
        // A digit left over after the longest allowed run fails the match instead of being split
        // off, so "123" is no day and "20045" no year. Two numeric fields therefore need something
        // between them.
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
                // The digit count tells "04" from "0004", which both give the value 4.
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

}  // namespace brindle
