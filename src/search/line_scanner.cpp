/*
 * Answers the byte-level questions asked of each listing line: where it ends, whether it may hold
 * a marker, whether its leading bytes leave ASCII, and whether a query word occurs in it. Where
 * SSE2 is compiled in, the tests compare 16 bytes at a time and turn the result into a bit mask,
 * bit i standing for byte i. Loads may run past the text, so each test masks off or clamps what
 * lies beyond it. Otherwise the plain loops do the work.
 */
#include "search/line_scanner.h"

#include <cstring>

#include "listing/listing_format.h"
#include "platform/code_page.h"
#include "platform/simd.h"
#include "platform/utf8_text.h"

namespace brindle {

namespace line_scanner {

std::size_t findTerminatorPlain(const char* p, const char* limit) {
    const char* q = p;
    while (q < limit && *q != '\r' && *q != '\n') ++q;
    return std::size_t(q - p);
}

bool mayHoldMarkerPlain(std::string_view line) {
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        const char c = line[i], n = line[i + 1];
        if (((c == 'e' || c == 'y') && n == ':') || (c == '<' && n == 'D') ||
            (c == '-' && n == '-'))
            return true;
    }
    return false;
}

namespace {
constexpr std::size_t kBeforeDate = listing::kDateColumn - 1;
static_assert(kBeforeDate > 80 && kBeforeDate <= 96, "six loads of 16 bytes");
}  // namespace

bool nonAsciiBeforeDatePlain(std::string_view line) {
    return utf8::hasNonAscii(line.substr(0, kBeforeDate));
}

#ifdef BRINDLE_SIMD_X86

bool nonAsciiBeforeDate(std::string_view line) {
    // A shorter line goes to the plain test: the fixed loads below would count bytes that follow
    // the line as its own.
    if (line.size() < kBeforeDate) return utf8::hasNonAscii(line);
    // Six loads reach at most 8 bytes past them, within the line or the padding after it.
    const auto at = [&](std::size_t k) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + 16 * k));
    };
    const __m128i head = _mm_or_si128(_mm_or_si128(at(0), at(1)), _mm_or_si128(at(2), at(3)));
    // movemask gathers the top bit of each byte, set exactly for values from 0x80 up. The sixth
    // load begins at byte 80, so only its low kBeforeDate - 80 bits count: with kBeforeDate at 88,
    // the mask is 0xFF.
    const unsigned high = unsigned(_mm_movemask_epi8(_mm_or_si128(head, at(4)))) |
                          (unsigned(_mm_movemask_epi8(at(5))) & ((1u << (kBeforeDate - 80)) - 1));
    return high != 0;
}

std::size_t findTerminator(const char* p, const char* limit) {
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    // The loop has no bound of its own: the CR or LF at or before limit is what stops it.
    for (const char* q = p;; q += 16) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        const unsigned m =
            unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(c, cr), _mm_cmpeq_epi8(c, lf))));
        if (m != 0) {
            const std::size_t at = std::size_t(q - p) + unsigned(__builtin_ctz(m));
            const std::size_t max = std::size_t(limit - p);
            return at < max ? at : max;
        }
    }
}

// Compares the line with itself shifted by one byte, so that each bit stands for a pair of
// neighbours.
bool mayHoldMarker(std::string_view line) {
    if (line.size() < 2) return false;
    const __m128i e = _mm_set1_epi8('e'), y = _mm_set1_epi8('y'), colon = _mm_set1_epi8(':');
    const __m128i lt = _mm_set1_epi8('<'), d = _mm_set1_epi8('D'), dash = _mm_set1_epi8('-');
    const std::size_t pairs = line.size() - 1;  // pair i is (line[i], line[i + 1])
    for (std::size_t i = 0; i < pairs; i += 16) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + i));
        const __m128i n = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + i + 1));
        const __m128i ey = _mm_and_si128(_mm_or_si128(_mm_cmpeq_epi8(c, e), _mm_cmpeq_epi8(c, y)),
                                         _mm_cmpeq_epi8(n, colon));
        const __m128i ld = _mm_and_si128(_mm_cmpeq_epi8(c, lt), _mm_cmpeq_epi8(n, d));
        const __m128i dd = _mm_and_si128(_mm_cmpeq_epi8(c, dash), _mm_cmpeq_epi8(n, dash));
        unsigned m = unsigned(_mm_movemask_epi8(_mm_or_si128(ey, _mm_or_si128(ld, dd))));
        // The last round may cover bytes after the line. For 20 bytes there are 19 pairs, so the
        // round at i = 16 keeps 3 bits.
        if (pairs - i < 16) m &= (1u << (pairs - i)) - 1;
        if (m != 0) return true;
    }
    return false;
}

#else

bool nonAsciiBeforeDate(std::string_view line) { return nonAsciiBeforeDatePlain(line); }
std::size_t findTerminator(const char* p, const char* limit) {
    return findTerminatorPlain(p, limit);
}
bool mayHoldMarker(std::string_view line) { return mayHoldMarkerPlain(line); }

#endif

}  // namespace line_scanner

// The word must come lower-cased, since only the searched text goes through the table. lower_
// points to that table without copying it, so the table must outlive the word.
ScannerWord::ScannerWord(std::string word, const CodePage& codePage)
    : text(std::move(word)), lower_(codePage.lowerTable().data()) {
    if (text.empty()) return;
    const std::string_view a = codePage.bytesLoweringTo(static_cast<unsigned char>(text.front()));
    const std::string_view b = codePage.bytesLoweringTo(static_cast<unsigned char>(text.back()));
    if (a.empty() || b.empty() || a.size() > 2 || b.size() > 2) return;
    // When a single byte lowers to the character, both entries of its pair are that byte, and the
    // search needs no special case.
    const char ends[4] = {a[0], a[a.size() - 1], b[0], b[b.size() - 1]};
    for (int e = 0; e < 4; ++e) std::memset(ends_[e], ends[e], sizeof ends_[e]);
    fast_ = true;
}

bool ScannerWord::occursInPlain(std::string_view t) const {
    const std::size_t len = text.size();
    if (len == 0) return true;
    if (len > t.size()) return false;
    for (std::size_t i = 0; i + len <= t.size(); ++i) {
        std::size_t k = 0;
        while (k < len &&
               lower_[static_cast<unsigned char>(t[i + k])] == static_cast<unsigned char>(text[k]))
            ++k;
        if (k == len) return true;
    }
    return false;
}

// Tests 16 start positions at once by the word's first and last bytes, and compares the middle
// only where both fit.
bool ScannerWord::occursIn(std::string_view t) const {
#ifdef BRINDLE_SIMD_X86
    const std::size_t len = text.size();
    if (len == 0) return true;
    if (len > t.size()) return false;
    if (!fast_) return occursInPlain(t);
    const auto end = [this](int e) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(ends_[e]));
    };
    const __m128i first0 = end(0), first1 = end(1), last0 = end(2), last1 = end(3);
    // Cannot wrap, as len is at most t.size() here. A word of 3 in a text of 20 has 18 starts, so
    // the second round keeps 2 bits.
    const std::size_t starts = t.size() - len + 1;  // candidate start positions
    const char* p = t.data();
    for (std::size_t i = 0; i < starts; i += 16) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + len - 1));
        const __m128i f = _mm_or_si128(_mm_cmpeq_epi8(c, first0), _mm_cmpeq_epi8(c, first1));
        const __m128i l = _mm_or_si128(_mm_cmpeq_epi8(z, last0), _mm_cmpeq_epi8(z, last1));
        unsigned m = unsigned(_mm_movemask_epi8(_mm_and_si128(f, l)));
        if (starts - i < 16) m &= (1u << (starts - i)) - 1;
        while (m != 0) {
            const std::size_t at = i + unsigned(__builtin_ctz(m));
            std::size_t k = 1;
            while (k + 1 < len && lower_[static_cast<unsigned char>(p[at + k])] ==
                                      static_cast<unsigned char>(text[k]))
                ++k;
            // Both ends have matched already, so only bytes 1 to len - 2 were compared; words of
            // one or two bytes arrive here at once.
            if (k + 1 >= len) return true;
            // Clears the lowest set bit, moving on to the next candidate start.
            m &= m - 1;
        }
    }
    return false;
#else
    return occursInPlain(t);
#endif
}

}  // namespace brindle
