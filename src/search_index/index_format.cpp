/*
 * Holds the primitives shared by the writing and the reading of an index: telling a listing's text
 * kind, lowering its text, summing bytes and coding numbers as varints. The checksum has two
 * routes, by table and by the processor's instruction, chosen at run time. Both start from the
 * same lanes, feed them the same bytes and mix them with the same sum(), so a file summed by one
 * route can be checked by the other.
 */
#include "search_index/index_format.h"

#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>

#include "platform/code_page.h"
#include "platform/simd.h"
#include "platform/utf8_text.h"

namespace brindle::search_index {

TextKind textKindOf(std::string_view firstBytes) {
    return firstBytes.substr(0, 3) == "\xEF\xBB\xBF" ? TextKind::Utf8 : TextKind::CodePage;
}

// Reads at offset 0 with pread, so the descriptor's own position does not move. A file shorter
// than three bytes, even an empty one, gives CodePage.
std::optional<TextKind> textKindOfFile(int fd) {
    char first[3];
    ssize_t got;
    do {
        got = ::pread(fd, first, sizeof first, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return std::nullopt;
    return textKindOf(std::string_view(first, std::size_t(got)));
}

bool indexable(TextKind kind) { return kind == TextKind::CodePage || kind == TextKind::Utf8; }

void lowerMatchText(TextKind kind, const CodePage& codePage, std::string_view text,
                    std::string& out) {
    if (kind == TextKind::Utf8) {
        utf8::appendFoldedLowerCase(out, text);
        return;
    }
    const auto& lower = codePage.accentBlind().lowerTable();
    const std::size_t at = out.size();
    out.resize(at + text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        out[at + i] = char(lower[static_cast<unsigned char>(text[i])]);
}

namespace {

// Four CRC32C lanes, each over every fourth 8-byte word of a 32-byte step: the processor's
// crc32 instruction takes a word a cycle, but each one waits three cycles for the one before
// in its lane, so four lanes keep it busy. The trailing bytes go, one at a time, to the lane
// of the word they are in. Lanes start from the seed and the length, so that bytes added or
// taken away change the sum.
struct Lanes {
    std::uint32_t h[4];
    Lanes(std::size_t n, std::uint64_t seed)
        : h{~std::uint32_t(seed), std::uint32_t(seed >> 32) ^ 0x9e3779b9u,
            std::uint32_t(n) ^ 0x85ebca6bu, std::uint32_t(std::uint64_t(n) >> 32) ^ 0xc2b2ae35u} {}
    // Multiplying the two pairs by different odd constants makes a lane's place count; the final
    // shift folds high bits into the low ones.
    std::uint64_t sum() const {
        std::uint64_t x = (std::uint64_t(h[0]) | std::uint64_t(h[1]) << 32) * 0x9e3779b97f4a7c15ull;
        x ^= (std::uint64_t(h[2]) | std::uint64_t(h[3]) << 32) * 0xc2b2ae3d27d4eb4full;
        return x ^ (x >> 31);
    }
};

// The CRC32C tables of eight bytes at a time (reflected polynomial 0x82f63b78).
struct CrcTables {
    std::uint32_t t[8][256];
    CrcTables() {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            // The mask 0u - (c & 1) is all ones when the low bit is set and zero otherwise, so the
            // polynomial is applied without a branch.
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0x82f63b78u & (0u - (c & 1)));
            t[0][i] = c;
        }
        // t[k][i] is the effect of byte i followed by k zero bytes, which lets crcWord combine
        // eight lookups by XOR.
        for (std::uint32_t i = 0; i < 256; ++i)
            for (int k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xff];
    }
};
const CrcTables& crcTables() {
    static const CrcTables tables;
    return tables;
}

std::uint32_t crcByte(const CrcTables& c, std::uint32_t h, unsigned char b) {
    return (h >> 8) ^ c.t[0][(h ^ b) & 0xff];
}

// Same result as eight crcByte calls from the low byte up. The first byte has seven after it and
// so goes through t[7], the last through t[0].
std::uint32_t crcWord(const CrcTables& c, std::uint32_t h, std::uint64_t w) {
    w ^= h;
    return c.t[7][w & 0xff] ^ c.t[6][(w >> 8) & 0xff] ^ c.t[5][(w >> 16) & 0xff] ^
           c.t[4][(w >> 24) & 0xff] ^ c.t[3][(w >> 32) & 0xff] ^ c.t[2][(w >> 40) & 0xff] ^
           c.t[1][(w >> 48) & 0xff] ^ c.t[0][w >> 56];
}

std::uint64_t wordAt(const unsigned char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    // Words are taken as little-endian on every machine, or the sums would differ between byte
    // orders.
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w;
}

std::uint64_t checksumByTable(const unsigned char* p, std::size_t n, std::uint64_t seed) {
    const CrcTables& c = crcTables();
    Lanes lanes(n, seed);
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32)
        for (int k = 0; k < 4; ++k) lanes.h[k] = crcWord(c, lanes.h[k], wordAt(p + i + 8 * k));
    // With n = 45, bytes 32 to 39 go to lane 0 and bytes 40 to 44 to lane 1.
    for (; i < n; ++i) lanes.h[(i / 8) % 4] = crcByte(c, lanes.h[(i / 8) % 4], p[i]);
    return lanes.sum();
}

#ifdef BRINDLE_SIMD_X86
__attribute__((target("sse4.2"))) std::uint64_t checksumByCrc32(const unsigned char* p,
                                                                std::size_t n, std::uint64_t seed) {
    Lanes lanes(n, seed);
    // The instruction's 64-bit form takes and returns 64-bit values with the upper half zero, so
    // narrowing them back loses nothing.
    std::uint64_t h0 = lanes.h[0], h1 = lanes.h[1], h2 = lanes.h[2], h3 = lanes.h[3];
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        h0 = _mm_crc32_u64(h0, wordAt(p + i));
        h1 = _mm_crc32_u64(h1, wordAt(p + i + 8));
        h2 = _mm_crc32_u64(h2, wordAt(p + i + 16));
        h3 = _mm_crc32_u64(h3, wordAt(p + i + 24));
    }
    lanes.h[0] = std::uint32_t(h0);
    lanes.h[1] = std::uint32_t(h1);
    lanes.h[2] = std::uint32_t(h2);
    lanes.h[3] = std::uint32_t(h3);
    for (; i < n; ++i) {
        std::uint32_t& h = lanes.h[(i / 8) % 4];
        h = _mm_crc32_u8(h, p[i]);
    }
    return lanes.sum();
}

bool hasCrc32() {
    // Asked of the processor once; later calls read the stored answer.
    static const bool yes = __builtin_cpu_supports("sse4.2");
    return yes;
}
#endif

}  // namespace

std::uint64_t checksumOf(const void* bytes, std::size_t n, std::uint64_t seed) {
    const auto* p = static_cast<const unsigned char*>(bytes);
#ifdef BRINDLE_SIMD_X86
    if (hasCrc32()) return checksumByCrc32(p, n, seed);
#endif
    return checksumByTable(p, n, seed);
}

std::uint64_t checksumOfPortably(const void* bytes, std::size_t n, std::uint64_t seed) {
    return checksumByTable(static_cast<const unsigned char*>(bytes), n, seed);
}

// Seven bits a byte, lowest first, with the high bit set on all but the last: 300 becomes 0xAC
// 0x02, and 0 is a single zero byte.
void appendVarint(std::string& out, std::uint32_t value) {
    while (value >= 0x80) {
        out.push_back(char(value | 0x80));
        value >>= 7;
    }
    out.push_back(char(value));
}

// On false, value is untouched but p may have moved past the bytes already read.
bool readVarint(const unsigned char*& p, const unsigned char* end, std::uint32_t& value) {
    std::uint32_t v = 0;
    for (int shift = 0; shift < 35; shift += 7) {
        if (p == end) return false;
        const unsigned char b = *p++;
        // The fifth byte has room for bits 28 to 31 only; a larger one would overflow 32 bits or
        // ask for a sixth byte.
        if (shift == 28 && b > 0x0f) return false;
        v |= std::uint32_t(b & 0x7f) << shift;
        if (!(b & 0x80)) {
            value = v;
            return true;
        }
    }
    return false;
}

}  // namespace brindle::search_index
