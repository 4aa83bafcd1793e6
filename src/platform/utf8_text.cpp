#include "platform/utf8_text.h"

#include <QChar>
#include <QString>
#include <array>
#include <cstring>
#include <unordered_map>

namespace brindle::utf8 {

char* encode(char* out, char32_t ch) {
    if (ch < 0x80) {
        *out++ = static_cast<char>(ch);
    } else if (ch < 0x800) {
        *out++ = static_cast<char>(0xC0 | (ch >> 6));
        *out++ = static_cast<char>(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (ch >> 12));
        *out++ = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (ch >> 18));
        *out++ = static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (ch & 0x3F));
    }
    return out;
}

void append(std::string& out, char32_t ch) {
    char buf[4];
    out.append(buf, std::size_t(encode(buf, ch) - buf));
}

std::size_t length(std::string_view bytes) {
    std::size_t n = 0;
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p != end) {
        p += static_cast<unsigned char>(*p) < 0x80 ? 1 : decode(p, end).size;
        ++n;
    }
    return n;
}

std::size_t offsetOf(std::string_view bytes, std::size_t chars) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    for (; chars > 0 && p != end; --chars)
        p += static_cast<unsigned char>(*p) < 0x80 ? 1 : decode(p, end).size;
    return std::size_t(p - bytes.data());
}

char32_t lower(char32_t ch) {
    if (ch < 0x80) return ch >= 'A' && ch <= 'Z' ? ch + 0x20 : ch;
    // Qt keeps İ as it is (its full mapping is two characters); the simple mapping is i.
    if (ch == 0x130) return 'i';
    return QChar::toLower(ch);
}

namespace {

// Each character of bytes lower-cased, an ill-formed subpart written as U+FFFD; with Fold, each
// folded too and the combining accents left out.
template <bool Fold>
void appendLowered(std::string& out, std::string_view bytes) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p != end) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c));
            ++p;
            continue;
        }
        const Decoded d = decode(p, end);
        p += d.size;
        if (!d.valid) {
            append(out, kReplacement);
            continue;
        }
        const char32_t ch = Fold ? foldAccent(lower(d.ch)) : lower(d.ch);
        if (!Fold || !isCombiningAccent(ch)) append(out, ch);
    }
}

}  // namespace

void appendLowerCase(std::string& out, std::string_view bytes) { appendLowered<false>(out, bytes); }

const std::vector<char32_t>& upperVariants(char32_t ch) {
    // Some 1,400 characters of all Unicode lower to another: the map is made once, on the first
    // search of a UTF-8 listing. Every one of them is in the first two planes; the rest of
    // Unicode (ideographs, tags, private use) has no case, and passing it by makes the map in
    // an eighth of the time.
    static const auto* const variants = [] {
        auto* map = new std::unordered_map<char32_t, std::vector<char32_t>>;
        for (char32_t c = 0; c <= kLastCasedPlaneEnd; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF) continue;
            const char32_t l = lower(c);
            if (l != c) (*map)[l].push_back(c);
        }
        return map;
    }();
    static const std::vector<char32_t> none;
    const auto it = variants->find(ch);
    return it == variants->end() ? none : it->second;
}

namespace {

// The folds of the blocks that hold letters with accents: Latin-1 Supplement to Latin
// Extended-B, Greek and Cyrillic, Latin Extended Additional and Greek Extended.
struct FoldBlock {
    char32_t first, end;
};
constexpr FoldBlock kFoldBlocks[] = {{0x00C0, 0x0250}, {0x0370, 0x0500}, {0x1E00, 0x2000}};

char32_t baseLetter(char32_t ch) {
    if (!QChar::isLetter(ch)) return ch;
    if (ch >= 0x400 && ch < 0x500 && ch != 0x400 && ch != 0x401 && ch != 0x450 && ch != 0x451)
        return ch;
    // A decomposition may hold a letter that decomposes again (ǻ: å and an acute; å: a and a
    // ring); singletons too (the Greek Extended ά is the Greek ά).
    char32_t base = ch;
    while (QChar::decompositionTag(base) == QChar::Canonical) {
        const QString parts = QChar::decomposition(base);
        if (parts.isEmpty() || parts.at(0).isSurrogate()) break;
        base = parts.at(0).unicode();
    }
    return QChar::isLetter(base) ? base : ch;
}

}  // namespace

char32_t foldAccent(char32_t ch) {
    static const auto folds = [] {
        std::array<std::vector<char16_t>, std::size(kFoldBlocks)> t;
        for (std::size_t b = 0; b < std::size(kFoldBlocks); ++b)
            for (char32_t c = kFoldBlocks[b].first; c < kFoldBlocks[b].end; ++c)
                t[b].push_back(char16_t(baseLetter(c)));
        return t;
    }();
    for (std::size_t b = 0; b < std::size(kFoldBlocks); ++b) {
        if (ch < kFoldBlocks[b].first) return ch;
        if (ch < kFoldBlocks[b].end) return folds[b][ch - kFoldBlocks[b].first];
    }
    return ch;
}

void appendFoldedLowerCase(std::string& out, std::string_view bytes) {
    appendLowered<true>(out, bytes);
}

}  // namespace brindle::utf8
