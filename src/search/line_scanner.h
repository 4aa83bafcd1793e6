#pragma once

// The byte-level tests on the search's hot path, with an SSE2 fast path and a plain fallback
// (see platform/simd.h). Both give the same answers; the tests run both.
//
// Contract: the fast path reads up to kPadding bytes past the end of the text it is given, so
// callers keep that many readable bytes after every line (the block reader's buffer has them).

#include <cstddef>
#include <string>
#include <string_view>

namespace brindle {

class CodePage;

namespace line_scanner {

inline constexpr std::size_t kPadding = 64;

// Offset of the first CR or LF at or after p. There must be one at or before limit (a sentinel).
std::size_t findTerminator(const char* p, const char* limit);
std::size_t findTerminatorPlain(const char* p, const char* limit);

// False when the line certainly holds none of the markers "Volume:", "Directory:", "<DIR>" and
// 15 hyphens: it has none of the pairs "e:", "y:", "<D" and "--". True means: classify it.
bool mayHoldMarker(std::string_view line);
bool mayHoldMarkerPlain(std::string_view line);

// Whether any of the first 88 bytes of line (all of them when it is shorter) is outside ASCII:
// the bytes before the date column, which hold the name and the size of a file line.
bool nonAsciiBeforeDate(std::string_view line);
bool nonAsciiBeforeDatePlain(std::string_view line);

}  // namespace line_scanner

// One query word, lower-cased, with the bytes that lower to its first and last characters, so
// that a name can be searched without lower-casing it first.
class ScannerWord {
public:
    ScannerWord(std::string word, const CodePage& codePage);

    // Whether the word occurs in the text once both are lower-cased. An empty word occurs in
    // every text.
    bool occursIn(std::string_view text) const;
    bool occursInPlain(std::string_view text) const;
    // Whether the word begins at p; reads up to the word's length from p.
    bool occursAt(const char* p) const {
        for (std::size_t k = 0; k < text.size(); ++k)
            if (lower_[static_cast<unsigned char>(p[k])] != static_cast<unsigned char>(text[k]))
                return false;
        return true;
    }
    // The same in UTF-8 text not yet lower-cased, where only ASCII can be ruled out: true from
    // the first byte outside ASCII on.
    bool mayOccurAtUtf8(const char* p) const {
        for (std::size_t k = 0; k < text.size(); ++k) {
            const auto c = static_cast<unsigned char>(p[k]);
            if (c >= 0x80) return true;
            if (lower_[c] != static_cast<unsigned char>(text[k])) return false;
        }
        return true;
    }

    std::string text;

private:
    const unsigned char* lower_;
    // For the fast path: the bytes that lower to the first and to the last character, each
    // repeated over 16 bytes; set when at most two bytes lower to each.
    alignas(16) unsigned char ends_[4][16] = {};
    bool fast_ = false;
};

}  // namespace brindle
