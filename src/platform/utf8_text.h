#pragma once

// UTF-8 as listing files and location list files that begin with the byte order mark hold it.
// Text from outside may be ill-formed: an ill-formed sequence reads as one U+FFFD for each of
// its maximal subparts (the Unicode recommendation), so that a stray byte is one character and
// never takes the bytes after it (a space, a line end) with it.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace brindle::utf8 {

// The byte order mark: a file that begins with it is UTF-8.
inline constexpr std::string_view kMark = "\xEF\xBB\xBF";
inline constexpr char32_t kReplacement = 0xFFFD;

inline bool beginsWithMark(std::string_view bytes) { return bytes.starts_with(kMark); }

struct Decoded {
    char32_t ch;    // kReplacement where the sequence is ill-formed
    unsigned size;  // bytes taken, at least 1
    bool valid;
};

// The character that begins at p (p < end).
inline Decoded decode(const char* p, const char* end) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(p[k]); };
    const unsigned char c = b(0);
    if (c < 0x80) return {c, 1, true};
    unsigned need;
    char32_t ch;
    unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
        ch = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        ch = c & 0x0F;
        if (c == 0xE0) lo = 0xA0;  // no overlong forms
        if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        ch = c & 0x07;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
    } else {
        return {kReplacement, 1, false};
    }
    const std::size_t left = std::size_t(end - p) - 1;
    for (unsigned k = 1; k <= need; ++k) {
        if (k > left) return {kReplacement, k, false};
        const unsigned char n = b(k);
        if (n < (k == 1 ? lo : 0x80) || n > (k == 1 ? hi : 0xBF)) return {kReplacement, k, false};
        ch = (ch << 6) | (n & 0x3F);
    }
    return {ch, need + 1, true};
}

// Bytes of the UTF-8 form of ch (a scalar value).
inline unsigned encodedSize(char32_t ch) {
    return ch < 0x80 ? 1 : ch < 0x800 ? 2 : ch < 0x10000 ? 3 : 4;
}
// Writes the UTF-8 form of ch at out; returns its end.
char* encode(char* out, char32_t ch);
void append(std::string& out, char32_t ch);

// Whether any byte is outside ASCII. Inline, with no loop over single bytes from eight bytes
// on: the search asks it of every line it looks at, and of the dates and folders of its hits.
inline bool hasNonAscii(std::string_view bytes) {
    constexpr std::uint64_t kHigh = 0x8080808080808080u;
    const char* const p = bytes.data();
    const std::size_t n = bytes.size();
    const auto eight = [](const char* at) {
        std::uint64_t w;
        std::memcpy(&w, at, sizeof w);
        return w;
    };
    if (n < 8) {
        unsigned any = 0;
        for (std::size_t i = 0; i < n; ++i) any |= static_cast<unsigned char>(p[i]);
        return (any & 0x80) != 0;
    }
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32)
        if ((eight(p + i) | eight(p + i + 8) | eight(p + i + 16) | eight(p + i + 24)) & kHigh)
            return true;
    std::uint64_t any = eight(p + n - 8);  // the last eight, which may overlap those before
    for (; i + 8 <= n; i += 8) any |= eight(p + i);
    return (any & kHigh) != 0;
}

// Characters in bytes (each ill-formed subpart one).
std::size_t length(std::string_view bytes);
// The byte offset of character `chars` (counted from 0): the bytes of the first `chars`
// characters; bytes.size() when there are fewer.
std::size_t offsetOf(std::string_view bytes, std::size_t chars);

// Unicode's simple lower-case mapping of one character.
char32_t lower(char32_t ch);
// The text with every character lower-cased and every ill-formed subpart written as U+FFFD.
void appendLowerCase(std::string& out, std::string_view bytes);

// No character past the first two planes has a lower case other than itself.
inline constexpr char32_t kLastCasedPlaneEnd = 0x1FFFF;
// Every character other than ch whose lower case is ch.
const std::vector<char32_t>& upperVariants(char32_t ch);

// Accents ignored. foldAccent gives the base letter of a letter with accents, where its
// canonical decomposition is that letter and combining marks: é, è, ê, ë → e, Å → A, ά → α.
// Only Latin and Greek letters are folded, and of Cyrillic only ё and ѐ (commonly written as
// е): й, ї, ў and the like are letters of their own in the languages that use them. Letters
// without a decomposition (ø, ł, ß, æ) stay as they are. Any other character is its own fold.
char32_t foldAccent(char32_t ch);
// The combining diacritical marks, which a text with accents ignored drops.
inline bool isCombiningAccent(char32_t ch) { return ch >= 0x300 && ch <= 0x36F; }
// The text lower-cased as appendLowerCase does, then each character folded and each combining
// mark dropped.
void appendFoldedLowerCase(std::string& out, std::string_view bytes);

}  // namespace brindle::utf8
