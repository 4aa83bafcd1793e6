#include "platform/code_page.h"

#include <QChar>
#include <QStringDecoder>
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/utf8_text.h"

namespace brindle {

namespace {

// Windows-1252 bytes 0x80-0x9F; the rest of the page is Latin-1. The five bytes the page leaves
// undefined map to the C1 control of the same number, as Windows itself does. Used only when
// Qt's converters do not know the page.
constexpr char16_t cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void fillCp1252(char16_t (&table)[256]) {
    for (int b = 0; b < 256; ++b) table[b] = static_cast<char16_t>(b);
    for (int b = 0; b < 32; ++b) table[0x80 + b] = cp1252High[b];
}

// The page's table through Qt; false when Qt does not know the name.
bool fillFromQt(const char* name, char16_t (&table)[256], QString& canonicalName) {
    QStringDecoder decoder(name, QStringDecoder::Flag::Stateless);
    if (!decoder.isValid()) return false;
    canonicalName = QString::fromLatin1(decoder.name());
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        const QString text = decoder.decode(QByteArrayView(&byte, 1));
        // A byte the page leaves undefined (or a lead byte of a multi-byte page) keeps its own
        // number, so that every byte still reads as one character.
        if (text.size() == 1 && text.at(0) != QChar::ReplacementCharacter)
            table[b] = text.at(0).unicode();
        else
            table[b] = static_cast<char16_t>(b);
    }
    return true;
}

}  // namespace

void CodePage::build(const char16_t (&table)[256]) {
    asciiIsAscii_ = true;
    for (int b = 0; b < 256; ++b) {
        const char16_t ch = table[b];
        toUnicode_[b] = ch;
        if (b < 0x80 && ch != b) asciiIsAscii_ = false;
        auto& u = utf8_[b];
        if (ch < 0x20 || (ch >= 0x7F && ch <= 0x9F)) {
            u = {'\xEF', '\xBF', '\xBD', 3};  // U+FFFD
        } else if (ch < 0x80) {
            u = {static_cast<char>(ch), 0, 0, 1};
        } else if (ch < 0x800) {
            u = {static_cast<char>(0xC0 | (ch >> 6)), static_cast<char>(0x80 | (ch & 0x3F)), 0, 2};
        } else {
            u = {static_cast<char>(0xE0 | (ch >> 12)), static_cast<char>(0x80 | ((ch >> 6) & 0x3F)),
                 static_cast<char>(0x80 | (ch & 0x3F)), 3};
        }
        reverse_[b] = {ch, static_cast<unsigned char>(b)};
    }
    // Stable, so that of two bytes with one character the lower one is written.
    std::stable_sort(reverse_.begin(), reverse_.end(),
                     [](const Reverse& a, const Reverse& b) { return a.ch < b.ch; });

    for (int b = 0; b < 256; ++b) {
        const char16_t lowerCh = QChar::toLower(toUnicode_[b]);
        const int lowerByte = lowerCh == toUnicode_[b] ? -1 : byteOf(lowerCh);
        lower_[b] = static_cast<unsigned char>(lowerByte >= 0 ? lowerByte : b);
    }
    buildVariants();
}

void CodePage::buildVariants() {
    variantStart_.fill(0);
    for (int b = 0; b < 256; ++b) ++variantStart_[lower_[b] + 1];
    for (int c = 0; c < 256; ++c) variantStart_[c + 1] += variantStart_[c];
    std::array<std::uint16_t, 256> next{};
    for (int c = 0; c < 256; ++c) next[c] = variantStart_[c];
    for (int b = 0; b < 256; ++b) byLowerCase_[next[lower_[b]]++] = static_cast<char>(b);
    unmatchable_ = '\n';
    for (int c = 0; c < 256; ++c) {
        if (variantStart_[c] == variantStart_[c + 1]) {
            unmatchable_ = static_cast<unsigned char>(c);
            break;
        }
    }
}

void CodePage::addAccentBlind() {
    CodePage blind = *this;
    blind.ignoresAccents_ = true;
    if (!utf8Text_) {
        // A byte whose character folds to one the page holds takes that one's byte; the
        // fold's result is a lower-case letter, its own lower case.
        for (int b = 0; b < 256; ++b) {
            const char32_t ch = toUnicode_[lower_[b]];
            const char32_t base = utf8::foldAccent(ch);
            const int baseByte = base == ch || base > 0xFFFF ? -1 : byteOf(char16_t(base));
            if (baseByte >= 0) blind.lower_[b] = static_cast<unsigned char>(baseByte);
        }
        blind.buildVariants();
    }
    accentBlind_ = std::make_shared<const CodePage>(std::move(blind));
}

int CodePage::byteOf(char16_t ch) const {
    if (ch < 0x80 && toUnicode_[ch] == ch) return ch;
    const auto it = std::lower_bound(reverse_.begin(), reverse_.end(), ch,
                                     [](const Reverse& r, char16_t c) { return r.ch < c; });
    return it != reverse_.end() && it->ch == ch ? it->byte : -1;
}

const CodePage& CodePage::defaultPage() {
    static const CodePage page = byName("windows-1252");
    return page;
}

const CodePage& CodePage::utf8() {
    static const CodePage page = [] {
        CodePage p;
        p.name_ = QStringLiteral("UTF-8");
        p.utf8Text_ = true;
        for (int b = 0; b < 256; ++b) {
            p.toUnicode_[b] = b < 0x80 ? char16_t(b) : char16_t(utf8::kReplacement);
            p.lower_[b] = static_cast<unsigned char>(b >= 'A' && b <= 'Z' ? b + 0x20 : b);
            // writeUtf8 reads this for the controls of ASCII text only.
            p.utf8_[b] = b < 0x20 || b == 0x7F ? std::array<char, 4>{'\xEF', '\xBF', '\xBD', 3}
                                               : std::array<char, 4>{char(b), 0, 0, 1};
        }
        p.buildVariants();
        p.unmatchable_ = 0xFF;
        p.addAccentBlind();
        return p;
    }();
    return page;
}

CodePage CodePage::byName(const char* name) {
    CodePage page;
    char16_t table[256];
    if (!fillFromQt(name, table, page.name_) && !fillFromQt("windows-1252", table, page.name_)) {
        fillCp1252(table);
        page.name_ = QStringLiteral("windows-1252");
    }
    page.build(table);
    page.addAccentBlind();
    return page;
}

QString CodePage::toUnicode(std::string_view bytes) const {
    if (utf8Text_) {
        QString out;
        out.reserve(qsizetype(bytes.size()));
        const char* p = bytes.data();
        const char* const end = p + bytes.size();
        while (p != end) {
            const utf8::Decoded d = utf8::decode(p, end);
            if (d.ch < 0x10000) {
                out.append(QChar(char16_t(d.ch)));
            } else {
                out.append(QChar(QChar::highSurrogate(d.ch)));
                out.append(QChar(QChar::lowSurrogate(d.ch)));
            }
            p += d.size;
        }
        return out;
    }
    QString out(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* dst = out.data();
    for (const char c : bytes) *dst++ = QChar(toUnicode_[static_cast<unsigned char>(c)]);
    return out;
}

// For UTF-8, put is called with the code point of each character, -1 for a lone surrogate.
template <typename Put>
void CodePage::encode(QStringView text, Put put) const {
    if (utf8Text_) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t ch = text[i].unicode();
            if (QChar::isHighSurrogate(ch) && i + 1 < text.size() &&
                QChar::isLowSurrogate(text[i + 1].unicode())) {
                put(int(QChar::surrogateToUcs4(ch, text[++i].unicode())));
                continue;
            }
            put(QChar::isSurrogate(ch) ? -1 : int(ch));
        }
        return;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t ch = text[i].unicode();
        if (QChar::isHighSurrogate(ch) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            ++i;  // one character outside the BMP
            put(-1);
            continue;
        }
        put(QChar::isSurrogate(ch) ? -1 : byteOf(ch));
    }
}

QByteArray CodePage::fromUnicode(QStringView text) const {
    QByteArray out;
    out.reserve(text.size());
    if (utf8Text_) {
        encode(text, [&](int ch) {
            char buf[4];
            if (ch < 0)
                out.append('?');
            else
                out.append(buf, utf8::encode(buf, char32_t(ch)) - buf);
        });
        return out;
    }
    encode(text, [&](int b) { out.append(b >= 0 ? static_cast<char>(b) : '?'); });
    return out;
}

namespace {

// The text with each letter with accents folded (utf8::foldAccent) and each combining mark
// dropped: a query typed with accents, or with letters the page lacks whose base letter it
// holds (ő in Windows-1252), finds them written without. Other characters, lone surrogates
// among them, are left for the page to lower-case or to refuse.
QString withAccentsFolded(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0, units = 1; i < text.size(); i += units) {
        const char16_t unit = text[i].unicode();
        char32_t ch = unit;
        units = 1;
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            ch = QChar::surrogateToUcs4(unit, text[i + 1].unicode());
            units = 2;
        }
        const char32_t lowered = utf8::lower(ch);
        const char32_t folded = utf8::foldAccent(lowered);
        if (utf8::isCombiningAccent(folded)) continue;
        if (folded == lowered)
            out.append(text.sliced(i, units));
        else
            out.append(QChar(char16_t(folded)));  // the base letters lie in the BMP
    }
    return out;
}

}  // namespace

std::string CodePage::lowerCaseQuery(QStringView text) const {
    if (ignoresAccents_) return lowerCaseEach(withAccentsFolded(text));
    return lowerCaseEach(text);
}

std::string CodePage::lowerCaseEach(QStringView text) const {
    std::string out;
    out.reserve(std::size_t(text.size()));
    if (utf8Text_) {
        encode(text, [&](int ch) {
            if (ch < 0)
                out.push_back(static_cast<char>(unmatchable_));
            else
                utf8::append(out, utf8::lower(char32_t(ch)));
        });
        return out;
    }
    encode(text, [&](int b) {
        out.push_back(
            static_cast<char>(b >= 0 ? lower_[static_cast<unsigned char>(b)] : unmatchable_));
    });
    return out;
}

bool CodePage::canRepresent(QStringView text) const {
    if (utf8Text_) {
        bool all = true;
        encode(text, [&](int ch) { all &= ch >= 0; });
        return all;
    }
    for (const QChar c : text) {
        if (c.isSurrogate() || byteOf(c.unicode()) < 0) return false;
    }
    return true;
}

void CodePage::appendUtf8(std::string& out, std::string_view bytes) const {
    const std::size_t old = out.size();
    out.resize(old + 3 * bytes.size());
    out.resize(std::size_t(writeUtf8(out.data() + old, bytes) - out.data()));
}

namespace {

// The top bit of each of eight bytes that is no printable ASCII (0x20 to 0x7E): it has its top
// bit, or adding 1 sets it (DEL), or adding 0x60 leaves it clear (below 0x20). Exact when no
// byte has its top bit, so that the sums carry into no other byte; never 0 otherwise.
inline std::uint64_t nonPrintable(std::uint64_t v) {
    constexpr std::uint64_t top = 0x8080808080808080u;
    return (v | (v + 0x0101010101010101u) | ~(v + 0x6060606060606060u)) & top;
}

}  // namespace

char* CodePage::writeUtf8(char* out, std::string_view bytes) const {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    const std::size_t n = bytes.size();
    if (utf8Text_ && utf8::hasNonAscii(bytes)) {
        while (p != end) {
            const unsigned char c = static_cast<unsigned char>(*p);
            if (c >= 0x20 && c < 0x7F) {
                *out++ = *p++;
                continue;
            }
            const utf8::Decoded d = utf8::decode(p, end);
            // Controls, C1 ones too, as in every page; no more than three bytes a byte.
            const bool control = d.ch < 0x20 || (d.ch >= 0x7F && d.ch <= 0x9F);
            out = utf8::encode(out, d.valid && !control ? d.ch : utf8::kReplacement);
            p += d.size;
        }
        return out;
    }
    if (asciiIsAscii_ && n >= 8 && n <= 32) {
        // Most names are ASCII and short: tested and copied as four pieces of eight bytes that
        // may overlap, with no call for the copy and no branch on the length.
        const auto load = [](const char* at) {
            std::uint64_t v;
            std::memcpy(&v, at, 8);
            return v;
        };
        const std::size_t at[4] = {0, std::min<std::size_t>(8, n - 8),
                                   std::min<std::size_t>(16, n - 8), n - 8};
        const std::uint64_t v[4] = {load(p + at[0]), load(p + at[1]), load(p + at[2]),
                                    load(p + at[3])};
        if ((nonPrintable(v[0]) | nonPrintable(v[1]) | nonPrintable(v[2]) | nonPrintable(v[3])) ==
            0) {
            for (int k = 0; k < 4; ++k) std::memcpy(out + at[k], &v[k], 8);
            return out + n;
        }
    }
    while (p != end) {
        // Runs of ASCII go in one piece; the common case is a line with no other byte.
        const char* run = p;
        if (asciiIsAscii_) {
            std::uint64_t eight;
            while (end - p >= 8 && (std::memcpy(&eight, p, 8), nonPrintable(eight) == 0)) p += 8;
        }
        while (p != end && static_cast<unsigned char>(*p) >= 0x20 &&
               static_cast<unsigned char>(*p) < 0x7F &&
               toUnicode_[static_cast<unsigned char>(*p)] == static_cast<unsigned char>(*p))
            ++p;
        std::memcpy(out, run, std::size_t(p - run));
        out += p - run;
        if (p == end) break;
        const auto& u = utf8_[static_cast<unsigned char>(*p++)];
        std::memcpy(out, u.data(), 3);  // the buffer has room for three bytes a byte
        out += u[3];
    }
    return out;
}

std::string_view CodePage::bytesLoweringTo(unsigned char c) const {
    return {byLowerCase_.data() + variantStart_[c],
            std::size_t(variantStart_[c + 1] - variantStart_[c])};
}

std::string CodePage::lowerCase(std::string_view bytes) const {
    if (utf8Text_) {
        std::string out;
        out.reserve(bytes.size());
        if (ignoresAccents_)
            utf8::appendFoldedLowerCase(out, bytes);
        else
            utf8::appendLowerCase(out, bytes);
        return out;
    }
    std::string out(bytes.size(), '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        out[i] = static_cast<char>(lower_[static_cast<unsigned char>(bytes[i])]);
    return out;
}

}  // namespace brindle
