#include "search_index/index_format.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/code_page.h"
#include "platform/utf8_text.h"

namespace brindle::search_index {

TextKind textKindOf(std::string_view firstBytes) {
    return firstBytes.substr(0, 3) == "\xEF\xBB\xBF" ? TextKind::Utf8 : TextKind::CodePage;
}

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

std::uint64_t checksumOf(const void* bytes, std::size_t n, std::uint64_t seed) {
    // Four lanes of multiply and shift, independent of one another, so that the processor
    // runs them side by side: a page is checked at several bytes a cycle.
    constexpr std::uint64_t k = 0x9e3779b97f4a7c15ull;
    std::uint64_t h[4] = {0xcbf29ce484222325ull ^ seed, 0x84222325cbf29ce4ull + n,
                          0x1b3ull ^ (seed >> 7), 0x100000001b3ull + n * k};
    const auto mix = [](std::uint64_t x, std::uint64_t w) {
        x = (x ^ w) * k;
        return x ^ (x >> 29);
    };
    const auto* p = static_cast<const unsigned char*>(bytes);
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        std::uint64_t w[4];
        std::memcpy(w, p + i, 32);
        for (int lane = 0; lane < 4; ++lane) h[lane] = mix(h[lane], w[lane]);
    }
    for (; i < n; ++i) h[i & 3] = mix(h[i & 3], p[i]);
    return mix(mix(mix(h[0], h[1]), h[2]), h[3]);
}

void appendVarint(std::string& out, std::uint32_t value) {
    while (value >= 0x80) {
        out.push_back(char(value | 0x80));
        value >>= 7;
    }
    out.push_back(char(value));
}

bool readVarint(const unsigned char*& p, const unsigned char* end, std::uint32_t& value) {
    std::uint32_t v = 0;
    for (int shift = 0; shift < 35; shift += 7) {
        if (p == end) return false;
        const unsigned char b = *p++;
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
