#include "search/block_masks.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__) && !defined(BRINDLE_NO_SIMD)
#include <immintrin.h>
#define BRINDLE_X86 1
#endif

namespace brindle {

namespace {

// The byte classes of one group of 64 bytes, one bit a byte.
struct GroupBits {
    std::uint64_t cr, lf, colon, lower, lt, dash, vee, words;
};

inline std::uint64_t wordBitsPlain(const unsigned char* q, const WordFilter& w) {
    std::uint64_t bits = 0;
    for (int i = 0; i < 64; ++i) {
        const unsigned char c = q[i], z = q[i + w.length - 1];
        if ((c == w.first[0] || c == w.first[1]) && (z == w.last[0] || z == w.last[1])) bits |= std::uint64_t(1) << i;
    }
    return bits;
}

inline GroupBits groupPlain(const unsigned char* q, const std::vector<WordFilter>& words) {
    GroupBits g{};
    for (int i = 0; i < 64; ++i) {
        const unsigned char c = q[i];
        const std::uint64_t bit = std::uint64_t(1) << i;
        if (c == '\r') g.cr |= bit;
        if (c == '\n') g.lf |= bit;
        if (c == ':') g.colon |= bit;
        if (c > 0x60 && c < 0x80) g.lower |= bit;
        if (c == '<') g.lt |= bit;
        if (c == '-') g.dash |= bit;
        if (c == 'V') g.vee |= bit;
    }
    for (const WordFilter& w : words) g.words |= wordBitsPlain(q, w);
    return g;
}

#ifdef BRINDLE_X86

__attribute__((target("avx2"))) inline std::uint64_t avx2Mask(__m256i lo, __m256i hi) {
    return std::uint64_t(std::uint32_t(_mm256_movemask_epi8(lo))) |
           (std::uint64_t(std::uint32_t(_mm256_movemask_epi8(hi))) << 32);
}

struct Splat {
    __m256i f0, f1, l0, l1;
    std::size_t back;
};

__attribute__((target("avx2"))) inline GroupBits groupAvx2(const unsigned char* q, const Splat* splats,
                                                            std::size_t nsplats, const std::vector<WordFilter>& words) {
    const __m256i c0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
    const __m256i c1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32));
#define BRINDLE_EQ(v) avx2Mask(_mm256_cmpeq_epi8(c0, _mm256_set1_epi8(v)), _mm256_cmpeq_epi8(c1, _mm256_set1_epi8(v)))
    GroupBits g;
    g.cr = BRINDLE_EQ('\r');
    g.lf = BRINDLE_EQ('\n');
    g.colon = BRINDLE_EQ(':');
    g.lt = BRINDLE_EQ('<');
    g.dash = BRINDLE_EQ('-');
    g.vee = BRINDLE_EQ('V');
#undef BRINDLE_EQ
    const __m256i belowLower = _mm256_set1_epi8(0x60);  // signed: 0x61-0x7F only
    g.lower = avx2Mask(_mm256_cmpgt_epi8(c0, belowLower), _mm256_cmpgt_epi8(c1, belowLower));
    g.words = 0;
    for (std::size_t k = 0; k < nsplats; ++k) {
        const Splat& s = splats[k];
        const __m256i z0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + s.back));
        const __m256i z1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32 + s.back));
        const __m256i h0 = _mm256_and_si256(_mm256_or_si256(_mm256_cmpeq_epi8(c0, s.f0), _mm256_cmpeq_epi8(c0, s.f1)),
                                            _mm256_or_si256(_mm256_cmpeq_epi8(z0, s.l0), _mm256_cmpeq_epi8(z0, s.l1)));
        const __m256i h1 = _mm256_and_si256(_mm256_or_si256(_mm256_cmpeq_epi8(c1, s.f0), _mm256_cmpeq_epi8(c1, s.f1)),
                                            _mm256_or_si256(_mm256_cmpeq_epi8(z1, s.l0), _mm256_cmpeq_epi8(z1, s.l1)));
        g.words |= avx2Mask(h0, h1);
    }
    for (std::size_t k = nsplats; k < words.size(); ++k) g.words |= wordBitsPlain(q, words[k]);
    return g;
}

bool haveAvx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}

#endif

// Turns the byte classes of one group into the three bitmaps. A pair test needs the first
// byte of the next group, which is read directly. carry is the line-end bit before the group.
inline void finishGroup(const GroupBits& g, const unsigned char* q, std::uint64_t& carry,
                        std::uint64_t& clearNext, BlockMasks& m, std::size_t gi) {
    const unsigned char next = q[64];
    const std::uint64_t top = std::uint64_t(1) << 63;
    const std::uint64_t lfNext = (g.lf >> 1) | (next == '\n' ? top : 0);
    const std::uint64_t colonNext = (g.colon >> 1) | (next == ':' ? top : 0);
    const std::uint64_t dashNext = (g.dash >> 1) | (next == '-' ? top : 0);
    const std::uint64_t term = g.cr | g.lf;
    const std::uint64_t e = g.lf | (g.cr & ~lfNext);
    const std::uint64_t starts = (e << 1) | carry;
    // Lines that begin with a marker as the writer lays them out are known without a look.
    std::uint64_t sub = 0, vol = 0, clear = clearNext;
    clearNext = 0;
    for (std::uint64_t c = starts & (g.lt | g.vee); c != 0; c &= c - 1) {
        const int at = std::countr_zero(c);
        if (q[at] == '<' && std::memcmp(q + at, "<DIR>", 5) == 0) {
            sub |= std::uint64_t(1) << at;
        } else if (q[at] == 'V' && std::memcmp(q + at, "Volume:", 7) == 0) {
            vol |= std::uint64_t(1) << at;
            const int e = at + 5;  // the "e:" pair
            if (e < 64)
                clear |= std::uint64_t(1) << e;
            else
                clearNext |= std::uint64_t(1) << (e - 64);
        }
    }
    const std::uint64_t markers =
        ((g.lower & colonNext & ~clear) | (g.lt & ~sub) | (g.dash & dashNext)) & ~term;
    m.ends[gi] = e;
    m.subfolders[gi] = sub;
    m.volumes[gi] = vol;
    m.files[gi] = starts & ~term & ~sub & ~vol;
    m.markers[gi] = markers;
    m.events[gi] = markers | (g.words & ~term);
    carry = e >> 63;
}

#ifdef BRINDLE_X86
__attribute__((target("avx2"))) void buildAvx2(const unsigned char* p, std::size_t groups, BlockMasks& m,
                                               const std::vector<WordFilter>& words) {
    Splat splats[8];
    const std::size_t nsplats = std::min<std::size_t>(words.size(), 8);
    for (std::size_t k = 0; k < nsplats; ++k)
        splats[k] = {_mm256_set1_epi8(char(words[k].first[0])), _mm256_set1_epi8(char(words[k].first[1])),
                     _mm256_set1_epi8(char(words[k].last[0])), _mm256_set1_epi8(char(words[k].last[1])),
                     words[k].length - 1};
    std::uint64_t carry = 1, clearNext = 0;  // the region begins at a line start
    for (std::size_t gi = 0; gi < groups; ++gi) {
        const unsigned char* q = p + 64 * gi;
        finishGroup(groupAvx2(q, splats, nsplats, words), q, carry, clearNext, m, gi);
    }
}
#endif

}  // namespace

void BlockMasks::build(const char* text, std::size_t n, const std::vector<WordFilter>& words) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const std::size_t groups = (n + 63) / 64;
    for (auto* bits : {&ends, &subfolders, &volumes, &files, &markers, &events}) bits->resize(groups);
#ifdef BRINDLE_X86
    if (haveAvx2()) {
        buildAvx2(p, groups, *this, words);
    } else
#endif
    {
        std::uint64_t carry = 1, clearNext = 0;  // the region begins at a line start
        for (std::size_t gi = 0; gi < groups; ++gi) {
            const unsigned char* q = p + 64 * gi;
            finishGroup(groupPlain(q, words), q, carry, clearNext, *this, gi);
        }
    }
    // The region ends with a line end, whatever follows it; nothing past it counts.
    if (n > 0) {
        const std::size_t last = n - 1;
        if (p[last] == '\r') ends[last / 64] |= std::uint64_t(1) << (last % 64);
        const unsigned tail = unsigned(n % 64);
        if (tail != 0) {
            const std::uint64_t keep = (std::uint64_t(1) << tail) - 1;
            for (auto* bits : {&ends, &subfolders, &volumes, &files, &markers, &events}) bits->back() &= keep;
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
