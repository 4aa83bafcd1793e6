#include "search/block_masks.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "platform/simd.h"

namespace brindle {

namespace {

// What one group of 64 bytes holds, one bit a byte. Both look at the byte after the group too.
struct GroupBits {
    std::uint64_t ends;  // LF, or a CR that no LF follows
    std::uint64_t
        flags;  // a lower-case letter before ":", "--", "<", or a byte that may begin a word
    // Bytes that, at a line start, may begin something other than a file line: CR, LF, "<",
    // "V" and "D". All ones where a kernel does not tell them apart.
    std::uint64_t special = ~std::uint64_t(0);
};

// A word's end bytes as one OR and one compare each (see WordFilter). Where the two bytes
// differ in the case bit at most, that bit is the one ORed in, so that the first bytes of all
// such words are tested on one case-folded copy of the text; not where that would let line
// ends through ("-" and "*" against CR and LF).
constexpr unsigned char kCaseBit = 0x20;
constexpr unsigned char testBits(const unsigned char (&pair)[2]) {
    const unsigned diff = pair[0] ^ pair[1];
    if (diff & ~unsigned(kCaseBit)) return static_cast<unsigned char>(diff);
    const unsigned other = pair[0] ^ kCaseBit;
    return diff == 0 && (other == '\r' || other == '\n') ? 0 : kCaseBit;
}
struct ByteTest {
    unsigned char bits, target;
    explicit ByteTest(const unsigned char (&pair)[2], bool exact = false)
        : bits(exact ? 0 : testBits(pair)), target(static_cast<unsigned char>(pair[0] | bits)) {}
    bool operator()(unsigned char c) const { return (c | bits) == target; }
};

inline bool wordMayBeginAt(const unsigned char* q, const WordFilter& w) {
    const bool exact = w.isBytePair();
    return ByteTest(w.first, exact)(q[0]) && ByteTest(w.last, exact)(q[w.length - 1]);
}

inline bool anyWordMayBeginAt(const unsigned char* q, const std::vector<WordFilter>& words) {
    for (const WordFilter& w : words)
        if (wordMayBeginAt(q, w)) return true;
    return false;
}

inline std::uint64_t wordBitsPlain(const unsigned char* q, const WordFilter& w) {
    std::uint64_t bits = 0;
    for (int i = 0; i < 64; ++i)
        if (wordMayBeginAt(q + i, w)) bits |= std::uint64_t(1) << i;
    return bits;
}

inline GroupBits groupPlain(const unsigned char* q, const std::vector<WordFilter>& words) {
    GroupBits g{};
    for (int i = 0; i < 64; ++i) {
        const unsigned char c = q[i], n = q[i + 1];
        const std::uint64_t bit = std::uint64_t(1) << i;
        if (c == '\n' || (c == '\r' && n != '\n')) g.ends |= bit;
        const int pair = i & ~1;  // "--" is found in pairs of bytes at even offsets
        if ((c > 0x60 && c < 0x80 && n == ':') || (q[pair] == '-' && q[pair + 1] == '-') ||
            c == '<')
            g.flags |= bit;
    }
    for (const WordFilter& w : words) g.flags |= wordBitsPlain(q, w);
    return g;
}

#ifdef BRINDLE_SIMD_X86

struct Splat {
    __m256i firstBits, first, lastBits, last;
    std::size_t back;
};
// A byte pair, tested on the bytes at hand and the next ones.
struct PairSplat {
    __m256i first, second;
};
constexpr std::size_t kMostSplats = 8, kMostPairs = 8;

// The tests of one pass: the words as splats, the byte pairs, and the words from rest on
// (past those that fit) tested byte by byte.
struct PassTests {
    Splat splats[kMostSplats];
    std::size_t nsplats = 0;
    PairSplat pairs[kMostPairs];
    std::size_t npairs = 0;
    std::size_t rest = 0;
    // The words that the marker starts look for at their ASCII letters, where the pairs here
    // cannot begin.
    const std::vector<WordFilter>* markerWords = nullptr;
};

// folded is c with the case bit set, used instead of c when every word's first bits are it.
template <bool Folded>
__attribute__((target("avx2"), always_inline)) inline __m256i wordHalf(const unsigned char* q,
                                                                       __m256i c, __m256i folded,
                                                                       const Splat& s) {
    const __m256i z = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + s.back));
    const __m256i first = Folded ? folded : _mm256_or_si256(c, s.firstBits);
    return _mm256_and_si256(_mm256_cmpeq_epi8(first, s.first),
                            _mm256_cmpeq_epi8(_mm256_or_si256(z, s.lastBits), s.last));
}

// The bits of 32 bytes. Words is the number of query words tested here, known at compile
// time for the usual few so that their constants stay in registers; Words < 0 takes the count
// from nsplats. Three byte masks a half: each one more costs a step of the one unit that
// extracts them, and the line starts are told apart by the third.
struct HalfBits {
    std::uint32_t ends, flags, special;
};

// The byte constants of the pass, read from memory: the compiler, short of registers, kept
// building them anew in every step (three instructions each), where a read from memory costs
// none of its own. The empty asm hides their values from it so that it cannot.
enum Lane {
    kLfLane,
    kCrLane,
    kAngleLane,
    kColonLane,
    kAbove60Lane,
    kDashLane,
    kCaseLane,
    kSpecialLane,
    kHighLane,
    kLanes
};
alignas(32) constexpr auto kLaneBytes = [] {
    std::array<std::array<unsigned char, 32>, kLanes> t{};
    const auto fill = [&](Lane lane, unsigned char c) { t[lane].fill(c); };
    fill(kLfLane, '\n');
    fill(kCrLane, '\r');
    fill(kAngleLane, '<');
    fill(kColonLane, ':');
    fill(kAbove60Lane, 0x60);
    fill(kDashLane, '-');
    fill(kCaseLane, kCaseBit);
    fill(kHighLane, 0x80);
    // A shuffle by the low four bits gives the byte itself for LF, CR, "<", "V" and "D" (their
    // low four bits differ), and something else for any other byte; bytes from 0x80 give 0.
    auto& special = t[kSpecialLane];
    for (int i = 0; i < 32; ++i) special[std::size_t(i)] = (i % 16) == 0 ? 1 : 0;
    for (const unsigned char c : {'\n', '\r', '<', 'V', 'D'})
        special[c % 16] = special[16 + c % 16] = c;
    return t;
}();

__attribute__((target("avx2"), always_inline)) inline __m256i lane(Lane k) {
    __m256i v = _mm256_load_si256(reinterpret_cast<const __m256i*>(kLaneBytes[k].data()));
    __asm__("" : "+x"(v));
    return v;
}

__attribute__((target("avx2"), always_inline)) inline __m256i load32(const unsigned char* q) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
}

template <int Words, bool Folded, bool Dense>
__attribute__((target("avx2"), always_inline)) inline HalfBits halfAvx2(const unsigned char* q,
                                                                        __m256i c,
                                                                        const PassTests& t) {
    const Splat* splats = t.splats;
    const std::size_t nsplats = t.nsplats;
    const __m256i n = load32(q + 1);
    const __m256i lf = _mm256_cmpeq_epi8(c, lane(kLfLane));
    const __m256i loneCr = _mm256_andnot_si256(_mm256_cmpeq_epi8(n, lane(kLfLane)),
                                               _mm256_cmpeq_epi8(c, lane(kCrLane)));
    const __m256i special = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(lane(kSpecialLane), c), c);
    // A signed compare: only 0x61-0x7F are above 0x60.
    const __m256i lowerColon = _mm256_and_si256(_mm256_cmpgt_epi8(c, lane(kAbove60Lane)),
                                                _mm256_cmpeq_epi8(n, lane(kColonLane)));
    // Any run of three hyphens or more holds a pair at an even offset: one 16-bit compare.
    const __m256i dashes = _mm256_cmpeq_epi16(c, lane(kDashLane));
    __m256i flags = _mm256_or_si256(_mm256_or_si256(lowerColon, dashes),
                                    _mm256_cmpeq_epi8(c, lane(kAngleLane)));
    const std::size_t count = Words >= 0 ? std::size_t(Words) : nsplats;
    const __m256i folded = Folded ? _mm256_or_si256(c, lane(kCaseLane)) : c;
    for (std::size_t k = 0; k < count; ++k)
        flags = _mm256_or_si256(flags, wordHalf<Folded>(q, c, folded, splats[k]));
    if (Dense)
        for (std::size_t k = 0; k < t.npairs; ++k)
            flags =
                _mm256_or_si256(flags, _mm256_and_si256(_mm256_cmpeq_epi8(c, t.pairs[k].first),
                                                        _mm256_cmpeq_epi8(n, t.pairs[k].second)));
    return {std::uint32_t(_mm256_movemask_epi8(_mm256_or_si256(lf, loneCr))),
            std::uint32_t(_mm256_movemask_epi8(flags)),
            std::uint32_t(_mm256_movemask_epi8(special))};
}

// The byte pairs of a group. They begin with a byte from 0x80 (a lead byte of UTF-8), and
// most groups of any listing are ASCII: the pass tests each group for such a byte and comes
// here for those that hold one. Inline, but with loads of its own: a call would cost every
// group the registers of the pass's constants, and loads shared with the pass kept the next
// bytes in registers that the pass reads from memory.
__attribute__((target("avx2"), always_inline)) inline std::uint64_t pairBitsAvx2(
    const unsigned char* q, const PassTests& t) {
    __asm__("" : "+r"(q));
    std::uint64_t bits = 0;
    for (int h = 0; h < 64; h += 32) {
        const __m256i c = load32(q + h), n = load32(q + h + 1);
        __m256i any = _mm256_setzero_si256();
        for (std::size_t k = 0; k < t.npairs; ++k)
            any = _mm256_or_si256(any, _mm256_and_si256(_mm256_cmpeq_epi8(c, t.pairs[k].first),
                                                        _mm256_cmpeq_epi8(n, t.pairs[k].second)));
        bits |= std::uint64_t(std::uint32_t(_mm256_movemask_epi8(any))) << h;
    }
    return bits;
}

// How a pass tests the byte pairs: not at all, in the groups that hold a byte from 0x80 (where
// those are few: where they are many, the branch, taken at random, cost more than the test),
// or in every group.
enum PairTest { kNoPairs, kRarePairs, kEveryGroup };

template <int Words, bool Folded, int Pairs>
__attribute__((target("avx2"), always_inline)) inline GroupBits groupAvx2(
    const unsigned char* q, const PassTests& t, const std::vector<WordFilter>& words) {
    const __m256i c0 = load32(q), c1 = load32(q + 32);
    const HalfBits lo = halfAvx2<Words, Folded, Pairs == kEveryGroup>(q, c0, t),
                   hi = halfAvx2<Words, Folded, Pairs == kEveryGroup>(q + 32, c1, t);
    const auto join = [](std::uint32_t a, std::uint32_t b) {
        return std::uint64_t(a) | (std::uint64_t(b) << 32);
    };
    GroupBits g{join(lo.ends, hi.ends), join(lo.flags, hi.flags), join(lo.special, hi.special)};
    // Loaded without lane()'s barrier, so that the test may take it from memory: one more
    // register held for the pass cost more than the test.
    const __m256i* high = reinterpret_cast<const __m256i*>(kLaneBytes[kHighLane].data());
    if (Pairs == kRarePairs &&
        __builtin_expect(!_mm256_testz_si256(_mm256_or_si256(c0, c1), _mm256_load_si256(high)), 0))
        g.flags |= pairBitsAvx2(q, t);
    if (Words < 0)
        for (std::size_t k = t.rest; k < words.size(); ++k) g.flags |= wordBitsPlain(q, words[k]);
    return g;
}

bool haveAvx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}

#endif

struct MaskRows {
    std::uint64_t* __restrict ends, * __restrict files, * __restrict events;
    std::vector<std::size_t>&volumes, &directories;
    explicit MaskRows(BlockMasks& m)
        : ends(m.ends.data()),
          files(m.files.data()),
          events(m.events.data()),
          volumes(m.volumes),
          directories(m.directories) {}
};

// Appends the places of the bits of one group's word.
inline void appendPlaces(std::vector<std::size_t>& places, std::size_t gi, std::uint64_t bits) {
    for (; bits != 0; bits &= bits - 1)
        places.push_back(64 * gi + std::size_t(std::countr_zero(bits)));
}

// What the first byte of a line may begin: nothing, an empty line's end, or a marker.
enum : unsigned char { kPlainStart = 0, kEmptyStart = 1, kMarkerStart = 2 };
constexpr auto kStartKinds = [] {
    std::array<unsigned char, 256> t{};
    t['\r'] = t['\n'] = kEmptyStart;
    t['<'] = t['V'] = t['D'] = kMarkerStart;
    return t;
}();

// What the line starts of a group that may begin with a marker turn out to be.
struct MarkerStarts {
    std::uint64_t notFiles = 0;  // empty, subfolder, volume and directory lines
    std::uint64_t volumes = 0, directories = 0;
    std::uint64_t clear = 0, clearNext = 0;  // event bits to clear in this group and the next
};

// Lines that begin with a marker as the writer lays them out are known without a look; the
// telltale pair of their marker is no event, unless a word may begin there too. Out of line:
// most groups have no such start, and the loop kept inline crowded the registers of the rest.
__attribute__((noinline)) MarkerStarts markerStarts(std::uint64_t starts, const unsigned char* q,
                                                    const std::vector<WordFilter>& words) {
    MarkerStarts r;
    const auto unflag = [&](int at) {
        if (anyWordMayBeginAt(q + at, words)) return;
        if (at < 64)
            r.clear |= std::uint64_t(1) << at;
        else
            r.clearNext |= std::uint64_t(1) << (at - 64);
    };
    for (std::uint64_t s = starts; s != 0; s &= s - 1) {
        const int at = std::countr_zero(s);
        const unsigned char kind = kStartKinds[q[at]];
        if (kind == kPlainStart) continue;
        const std::uint64_t bit = std::uint64_t(1) << at;
        if (kind == kEmptyStart) {
            r.notFiles |= bit;
        } else if (q[at] == '<') {
            if (std::memcmp(q + at, "<DIR>", 5) == 0) {
                r.notFiles |= bit;
                unflag(at);
            }
        } else if (q[at] == 'V') {
            if (std::memcmp(q + at, "Volume:", 7) == 0) {
                r.volumes |= bit;
                unflag(at + 5);  // "e:"
            }
        } else if (std::memcmp(q + at, "Directory:", 10) == 0) {
            r.directories |= bit;
            unflag(at + 8);  // "y:"
        }
    }
    r.notFiles |= r.volumes | r.directories;
    return r;
}

// Turns what a group holds into the bitmaps. carry is the line-end bit before the group;
// clearNext carries event bits to clear into the next group.
// Always inlined: left to the compiler, it became a call for every 64 bytes.
__attribute__((always_inline)) inline void finishGroup(const GroupBits& g, const unsigned char* q,
                                                       std::uint64_t& carry,
                                                       std::uint64_t& clearNext, const MaskRows& m,
                                                       std::size_t gi,
                                                       const std::vector<WordFilter>& words) {
    std::uint64_t starts = (g.ends << 1) | carry;
    std::uint64_t events = g.flags & ~clearNext;
    clearNext = 0;
    if (const std::uint64_t maybe = starts & g.special; maybe != 0) {
        const MarkerStarts r = markerStarts(maybe, q, words);
        starts &= ~r.notFiles;
        events &= ~r.clear;
        clearNext = r.clearNext;
        if (r.volumes) appendPlaces(m.volumes, gi, r.volumes);
        if (r.directories) appendPlaces(m.directories, gi, r.directories);
    }
    m.ends[gi] = g.ends;
    m.files[gi] = starts;
    m.events[gi] = events;
    carry = g.ends >> 63;
}

#ifdef BRINDLE_SIMD_X86
constexpr std::size_t kPrefetchAhead = 4096;

// Whether few of the groups hold a byte from 0x80, as a sample of 64 spread over the region
// shows.
__attribute__((target("avx2"))) bool fewHighGroups(const unsigned char* p, std::size_t groups) {
    constexpr std::size_t kSample = 64;
    std::size_t high = 0;
    for (std::size_t i = 0; i < kSample && groups > 0; ++i) {
        const unsigned char* q = p + 64 * (groups * i / kSample);
        high += _mm256_movemask_epi8(_mm256_or_si256(load32(q), load32(q + 32))) != 0 ? 1 : 0;
    }
    return high < kSample / 16;
}

// Out of line, each kernel in a frame of its own: inlined into the choice of kernel, the
// compiler allocated the registers of its loop worse.
template <int Words, bool Folded, int Pairs>
__attribute__((target("avx2"), noinline)) void buildAvx2(const unsigned char* p, std::size_t groups,
                                                         const MaskRows& m, const PassTests& tests,
                                                         const std::vector<WordFilter>& words) {
    // A copy in this frame: its splats are then read relative to the stack pointer, and the
    // register that would point to them stays free.
    const PassTests t = tests;
    std::uint64_t carry = 1, clearNext = 0;  // the region begins at a line start
    for (std::size_t gi = 0; gi < groups; ++gi) {
        const unsigned char* q = p + 64 * gi;
        // The processor's own prefetcher stops at each 4 KiB page: asking a page ahead keeps
        // the text arriving while the masks are made. (A prefetch never faults, past the end
        // of the mapping either.)
        _mm_prefetch(reinterpret_cast<const char*>(q + kPrefetchAhead), _MM_HINT_T0);
        finishGroup(groupAvx2<Words, Folded, Pairs>(q, t, words), q, carry, clearNext, m, gi,
                    *t.markerWords);
    }
}

template <int Words, bool Folded>
__attribute__((target("avx2"))) void buildAvx2(const unsigned char* p, std::size_t groups,
                                               const MaskRows& m, const PassTests& t,
                                               const std::vector<WordFilter>& words) {
    if (t.npairs == 0) return buildAvx2<Words, Folded, kNoPairs>(p, groups, m, t, words);
    if (fewHighGroups(p, groups))
        return buildAvx2<Words, Folded, kRarePairs>(p, groups, m, t, words);
    return buildAvx2<Words, Folded, kEveryGroup>(p, groups, m, t, words);
}

template <bool Folded>
__attribute__((target("avx2"))) void buildAvx2(const unsigned char* p, std::size_t groups,
                                               const MaskRows& m, const PassTests& t,
                                               const std::vector<WordFilter>& words) {
    if (t.rest < words.size()) return buildAvx2<-1, Folded>(p, groups, m, t, words);
    switch (t.nsplats) {
        case 0:
            return buildAvx2<0, Folded>(p, groups, m, t, words);
        case 1:
            return buildAvx2<1, Folded>(p, groups, m, t, words);
        case 2:
            return buildAvx2<2, Folded>(p, groups, m, t, words);
        case 3:
            return buildAvx2<3, Folded>(p, groups, m, t, words);
        case 4:
            return buildAvx2<4, Folded>(p, groups, m, t, words);
        case 5:
            return buildAvx2<5, Folded>(p, groups, m, t, words);
        case 6:
            return buildAvx2<6, Folded>(p, groups, m, t, words);
        default:
            return buildAvx2<-1, Folded>(p, groups, m, t, words);
    }
}

__attribute__((target("avx2"))) void buildAvx2(const unsigned char* p, std::size_t groups,
                                               const MaskRows& m,
                                               const std::vector<WordFilter>& words) {
    PassTests t;
    // Words in their order while they fit; the rest are tested byte by byte.
    bool folded = true;
    for (; t.rest < words.size(); ++t.rest) {
        const WordFilter& w = words[t.rest];
        const bool exact = w.isBytePair();
        // The groups' test finds only the pairs that begin outside ASCII; a splat the others.
        if (exact && w.first[0] >= 0x80 && t.npairs < kMostPairs) {
            t.pairs[t.npairs++] = {_mm256_set1_epi8(char(w.first[0])),
                                   _mm256_set1_epi8(char(w.last[0]))};
            continue;
        }
        if (t.nsplats == kMostSplats) break;
        const ByteTest first(w.first, exact), last(w.last, exact);
        t.splats[t.nsplats++] = {
            _mm256_set1_epi8(char(first.bits)), _mm256_set1_epi8(char(first.target)),
            _mm256_set1_epi8(char(last.bits)), _mm256_set1_epi8(char(last.target)), w.length - 1};
        folded = folded && first.bits == kCaseBit;
    }
    std::vector<WordFilter> markerWords;
    t.markerWords = &words;
    if (t.npairs > 0) {
        for (const WordFilter& w : words)
            if (!w.isBytePair() || w.first[0] < 0x80) markerWords.push_back(w);
        t.markerWords = &markerWords;
    }
    if (folded) return buildAvx2<true>(p, groups, m, t, words);
    return buildAvx2<false>(p, groups, m, t, words);
}
#endif

}  // namespace

const char* BlockMasks::kernelName() {
#ifdef BRINDLE_SIMD_X86
    if (haveAvx2()) return "AVX2";
#endif
    return "portable";
}

void BlockMasks::build(const char* text, std::size_t n, const std::vector<WordFilter>& words,
                       [[maybe_unused]] bool plain) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const std::size_t groups = (n + 63) / 64;
    for (auto* bits : {&ends, &files, &events}) {
        bits->resize(groups + 1);
        bits->back() = 0;  // the word past the last, for nextSet
    }
    volumes.clear();
    directories.clear();
#ifdef BRINDLE_SIMD_X86
    if (!plain && haveAvx2()) {
        buildAvx2(p, groups, MaskRows(*this), words);
    } else
#endif
    {
        const MaskRows rows(*this);
        std::uint64_t carry = 1, clearNext = 0;  // the region begins at a line start
        for (std::size_t gi = 0; gi < groups; ++gi) {
            const unsigned char* q = p + 64 * gi;
            finishGroup(groupPlain(q, words), q, carry, clearNext, rows, gi, words);
        }
    }
    // The region ends with a line end, whatever follows it; nothing past it counts.
    if (n > 0) {
        const std::size_t last = n - 1;
        if (p[last] == '\r') ends[last / 64] |= std::uint64_t(1) << (last % 64);
        const unsigned tail = unsigned(n % 64);
        if (tail != 0) {
            const std::uint64_t keep = (std::uint64_t(1) << tail) - 1;
            for (auto* bits : {&ends, &files, &events}) (*bits)[groups - 1] &= keep;
        }
        for (auto* places : {&volumes, &directories})
            while (!places->empty() && places->back() >= n) places->pop_back();
    }
}

std::size_t BlockMasks::nextSet(const std::vector<std::uint64_t>& bits, std::size_t from,
                                std::size_t to) {
    if (from >= to) return to;
    std::size_t w = from / 64;
    std::uint64_t word = bits[w] & (~std::uint64_t(0) << (from % 64));
    // Most searches end in this word or the next: both at once, with one branch whose way is
    // easy to guess, instead of a loop that ends after one turn or two at random.
    if (const std::uint64_t next = bits[w + 1]; (word | next) != 0) {
        const std::size_t at =
            w * 64 + std::size_t(word != 0 ? std::countr_zero(word) : 64 + std::countr_zero(next));
        return at < to ? at : to;
    }
    ++w;
    const std::size_t lastWord = (to - 1) / 64;
    while (word == 0) {
        if (++w > lastWord) return to;
        word = bits[w];
    }
    const std::size_t at = w * 64 + std::size_t(std::countr_zero(word));
    return at < to ? at : to;
}

std::size_t BlockMasks::previousSet(const std::vector<std::uint64_t>& bits, std::size_t from,
                                    std::size_t to) {
    if (to <= from) return std::string_view::npos;
    std::size_t w = (to - 1) / 64;
    const unsigned top = unsigned((to - 1) % 64);
    std::uint64_t word =
        bits[w] & (top == 63 ? ~std::uint64_t(0) : ((std::uint64_t(1) << (top + 1)) - 1));
    const std::size_t firstWord = from / 64;
    while (word == 0) {
        if (w == firstWord) return std::string_view::npos;
        word = bits[--w];
    }
    const std::size_t at = w * 64 + 63 - std::size_t(std::countl_zero(word));
    return at >= from ? at : std::string_view::npos;
}

namespace {

// The set bits of the words fw to tw, the first masked by head and the last by tail. Inlined
// into each caller, so that it is compiled for that caller's instructions.
[[gnu::always_inline]] inline std::size_t countBitsIn(const std::uint64_t* bits, std::size_t fw,
                                                      std::size_t tw, std::uint64_t head,
                                                      std::uint64_t tail) {
    if (fw == tw) return std::size_t(__builtin_popcountll(bits[fw] & head & tail));
    std::size_t total = std::size_t(__builtin_popcountll(bits[fw] & head));
    for (std::size_t w = fw + 1; w < tw; ++w) total += std::size_t(__builtin_popcountll(bits[w]));
    return total + std::size_t(__builtin_popcountll(bits[tw] & tail));
}

std::size_t countBitsPlain(const std::uint64_t* bits, std::size_t fw, std::size_t tw,
                           std::uint64_t head, std::uint64_t tail) {
    return countBitsIn(bits, fw, tw, head, tail);
}

#ifdef BRINDLE_SIMD_X86
// Baseline x86-64 has no POPCNT instruction and std::popcount becomes a library call there;
// every processor with AVX2 has POPCNT.
__attribute__((target("popcnt"))) std::size_t countBitsPopcnt(const std::uint64_t* bits,
                                                              std::size_t fw, std::size_t tw,
                                                              std::uint64_t head,
                                                              std::uint64_t tail) {
    return countBitsIn(bits, fw, tw, head, tail);
}
#endif

}  // namespace

std::size_t BlockMasks::count(const std::vector<std::uint64_t>& bits, std::size_t from,
                              std::size_t to) {
    if (from >= to) return 0;
    const std::size_t fw = from / 64, tw = (to - 1) / 64;
    const std::uint64_t headMask = ~std::uint64_t(0) << (from % 64);
    const unsigned top = unsigned((to - 1) % 64);
    const std::uint64_t tailMask =
        top == 63 ? ~std::uint64_t(0) : ((std::uint64_t(1) << (top + 1)) - 1);
#ifdef BRINDLE_SIMD_X86
    if (haveAvx2()) return countBitsPopcnt(bits.data(), fw, tw, headMask, tailMask);
#endif
    return countBitsPlain(bits.data(), fw, tw, headMask, tailMask);
}

}  // namespace brindle
