#include "search/block_masks.h"

#include <bit>

#if defined(__x86_64__) && !defined(BRINDLE_NO_SIMD)
#include <immintrin.h>
#define BRINDLE_X86 1
#endif

namespace brindle {

namespace {

// The per-64-byte masks before the line-start logic: terminators, line ends and events.
struct GroupMasks {
    std::uint64_t term, ends, events;
};

inline GroupMasks groupPlain(const unsigned char* p, const std::vector<WordFilter>& words) {
    GroupMasks g{0, 0, 0};
    for (int i = 0; i < 64; ++i) {
        const unsigned char c = p[i], n = p[i + 1];
        const std::uint64_t bit = std::uint64_t(1) << i;
        if (c == '\r' || c == '\n') g.term |= bit;
        if (c == '\n' || (c == '\r' && n != '\n')) g.ends |= bit;
        if ((n == ':' && c > 0x60 && c < 0x80) || c == '<' || (c == '-' && n == '-')) g.events |= bit;
        for (const WordFilter& w : words) {
            const unsigned char z = p[i + w.length - 1];
            if ((c == w.first[0] || c == w.first[1]) && (z == w.last[0] || z == w.last[1])) g.events |= bit;
        }
    }
    return g;
}

#ifdef BRINDLE_X86

__attribute__((target("avx2"))) inline std::uint64_t avx2Mask(__m256i lo, __m256i hi) {
    return std::uint64_t(std::uint32_t(_mm256_movemask_epi8(lo))) |
           (std::uint64_t(std::uint32_t(_mm256_movemask_epi8(hi))) << 32);
}

__attribute__((target("avx2"))) void buildAvx2(const unsigned char* p, std::size_t groups,
                                               const std::vector<WordFilter>& words, std::uint64_t* termOut,
                                               std::uint64_t* endsOut, std::uint64_t* eventsOut) {
    const __m256i cr = _mm256_set1_epi8('\r'), lf = _mm256_set1_epi8('\n');
    const __m256i belowLower = _mm256_set1_epi8(0x60), colon = _mm256_set1_epi8(':');
    const __m256i lt = _mm256_set1_epi8('<'), dash = _mm256_set1_epi8('-');
    struct Splat {
        __m256i f0, f1, l0, l1;
        std::size_t back;
    };
    Splat splats[8];
    const std::size_t nw = words.size();
    for (std::size_t k = 0; k < nw && k < 8; ++k)
        splats[k] = {_mm256_set1_epi8(char(words[k].first[0])), _mm256_set1_epi8(char(words[k].first[1])),
                     _mm256_set1_epi8(char(words[k].last[0])), _mm256_set1_epi8(char(words[k].last[1])),
                     words[k].length - 1};
    for (std::size_t gi = 0; gi < groups; ++gi) {
        const unsigned char* q = p + gi * 64;
        __m256i c[2], n[2];
        for (int h = 0; h < 2; ++h) {
            c[h] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32 * h));
            n[h] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32 * h + 1));
        }
        __m256i term[2], ends[2], ev[2];
        for (int h = 0; h < 2; ++h) {
            const __m256i isCr = _mm256_cmpeq_epi8(c[h], cr), isLf = _mm256_cmpeq_epi8(c[h], lf);
            term[h] = _mm256_or_si256(isCr, isLf);
            ends[h] = _mm256_or_si256(isLf, _mm256_andnot_si256(_mm256_cmpeq_epi8(n[h], lf), isCr));
            // A looser test than the markers' own pairs, and cheaper: an ASCII lower-case letter
            // before a colon ("e:", "y:"), any "<", or "--".
            const __m256i ey = _mm256_and_si256(_mm256_cmpgt_epi8(c[h], belowLower), _mm256_cmpeq_epi8(n[h], colon));
            const __m256i ld = _mm256_cmpeq_epi8(c[h], lt);
            const __m256i dd = _mm256_and_si256(_mm256_cmpeq_epi8(c[h], dash), _mm256_cmpeq_epi8(n[h], dash));
            ev[h] = _mm256_or_si256(ey, _mm256_or_si256(ld, dd));
        }
        std::uint64_t events = avx2Mask(ev[0], ev[1]);
        for (std::size_t k = 0; k < nw && k < 8; ++k) {
            const Splat& s = splats[k];
            __m256i hit[2];
            for (int h = 0; h < 2; ++h) {
                const __m256i z = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32 * h + s.back));
                const __m256i f = _mm256_or_si256(_mm256_cmpeq_epi8(c[h], s.f0), _mm256_cmpeq_epi8(c[h], s.f1));
                const __m256i l = _mm256_or_si256(_mm256_cmpeq_epi8(z, s.l0), _mm256_cmpeq_epi8(z, s.l1));
                hit[h] = _mm256_and_si256(f, l);
            }
            events |= avx2Mask(hit[0], hit[1]);
        }
        for (std::size_t k = 8; k < nw; ++k) events |= groupPlain(q, {words[k]}).events;
        termOut[gi] = avx2Mask(term[0], term[1]);
        endsOut[gi] = avx2Mask(ends[0], ends[1]);
        eventsOut[gi] = events;
    }
}

bool haveAvx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}

#endif

}  // namespace

void BlockMasks::build(const char* text, std::size_t n, const std::vector<WordFilter>& words) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const std::size_t groups = (n + 63) / 64;
    ends.resize(groups);
    empties.resize(groups);
    events.resize(groups);
#ifdef BRINDLE_X86
    if (haveAvx2()) {
        buildAvx2(p, groups, words, empties.data(), ends.data(), events.data());
    } else
#endif
    {
        for (std::size_t g = 0; g < groups; ++g) {
            const GroupMasks m = groupPlain(p + 64 * g, words);
            empties[g] = m.term;
            ends[g] = m.ends;
            events[g] = m.events;
        }
    }
    // empties holds the terminators so far. The region begins at a line start: the byte
    // before it counts as a line end.
    std::uint64_t carry = 1;
    for (std::size_t g = 0; g < groups; ++g) {
        const std::uint64_t term = empties[g];
        empties[g] = ((ends[g] << 1) | carry) & term;
        events[g] &= ~term;
        carry = ends[g] >> 63;
    }
    // The region ends with a line end, whatever follows it; nothing past it counts.
    if (n > 0) {
        const std::size_t last = n - 1;
        if (p[last] == '\r') ends[last / 64] |= std::uint64_t(1) << (last % 64);
        const unsigned tail = unsigned(n % 64);
        if (tail != 0) {
            const std::uint64_t keep = (std::uint64_t(1) << tail) - 1;
            ends.back() &= keep;
            empties.back() &= keep;
            events.back() &= keep;
        }
    }
}

std::size_t BlockMasks::nextSet(const std::vector<std::uint64_t>& bits, std::size_t from, std::size_t to) {
    if (from >= to) return to;
    std::size_t w = from / 64;
    std::uint64_t word = bits[w] & (~std::uint64_t(0) << (from % 64));
    const std::size_t lastWord = (to - 1) / 64;
    while (word == 0) {
        if (++w > lastWord) return to;
        word = bits[w];
    }
    const std::size_t at = w * 64 + std::size_t(std::countr_zero(word));
    return at < to ? at : to;
}

std::size_t BlockMasks::previousSet(const std::vector<std::uint64_t>& bits, std::size_t from, std::size_t to) {
    if (to <= from) return std::string_view::npos;
    std::size_t w = (to - 1) / 64;
    const unsigned top = unsigned((to - 1) % 64);
    std::uint64_t word = bits[w] & (top == 63 ? ~std::uint64_t(0) : ((std::uint64_t(1) << (top + 1)) - 1));
    const std::size_t firstWord = from / 64;
    while (word == 0) {
        if (w == firstWord) return std::string_view::npos;
        word = bits[--w];
    }
    const std::size_t at = w * 64 + 63 - std::size_t(std::countl_zero(word));
    return at >= from ? at : std::string_view::npos;
}

namespace {

// Baseline x86-64 has no POPCNT instruction and std::popcount becomes a library call there;
// every processor with AVX2 has POPCNT.
#define BRINDLE_COUNT_BITS(name, attr)                                                                 \
    attr std::size_t name(const std::uint64_t* bits, std::size_t fw, std::size_t tw, std::uint64_t head, \
                          std::uint64_t tail) {                                                           \
        if (fw == tw) return std::size_t(__builtin_popcountll(bits[fw] & head & tail));                   \
        std::size_t total = std::size_t(__builtin_popcountll(bits[fw] & head));                           \
        for (std::size_t w = fw + 1; w < tw; ++w) total += std::size_t(__builtin_popcountll(bits[w]));    \
        return total + std::size_t(__builtin_popcountll(bits[tw] & tail));                                \
    }
BRINDLE_COUNT_BITS(countBitsPlain, )
#ifdef BRINDLE_X86
BRINDLE_COUNT_BITS(countBitsPopcnt, __attribute__((target("popcnt"))))
#endif
#undef BRINDLE_COUNT_BITS

}  // namespace

std::size_t BlockMasks::count(const std::vector<std::uint64_t>& bits, std::size_t from, std::size_t to) {
    if (from >= to) return 0;
    const std::size_t fw = from / 64, tw = (to - 1) / 64;
    const std::uint64_t headMask = ~std::uint64_t(0) << (from % 64);
    const unsigned top = unsigned((to - 1) % 64);
    const std::uint64_t tailMask = top == 63 ? ~std::uint64_t(0) : ((std::uint64_t(1) << (top + 1)) - 1);
#ifdef BRINDLE_X86
    if (haveAvx2()) return countBitsPopcnt(bits.data(), fw, tw, headMask, tailMask);
#endif
    return countBitsPlain(bits.data(), fw, tw, headMask, tailMask);
}

}  // namespace brindle
