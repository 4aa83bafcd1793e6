#pragma once

// The listing's lines as the index builder reads them. Used by index_builder.cpp alone.

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "listing/listing_format.h"
#include "platform/simd.h"

namespace brindle::search_index {

// Splits a listing into lines as the search's reader does (CR LF, a lone CR or a lone LF; the
// last line may have no end) and hands each line's kept part on with its offset. It reads the
// bytes from begin, a line's start, to end, the end of the file or a line's; before each block
// it asks stopped() whether to end there.
class LineSplitter {
public:
    template <typename Stopped, typename Line>
    int read(int fd, std::int64_t begin, std::int64_t end, const Stopped& stopped, Line line) {
        constexpr std::size_t kBlock = std::size_t(1) << 20;
        constexpr std::size_t kKept = listing::kKeptLineLength;
        std::vector<char> buf(kBlock + kKept + 2);
        std::size_t have = 0;               // bytes in buf
        auto bufAt = std::uint64_t(begin);  // offset of buf[0] in the file
        std::int64_t readAt = begin;
        bool skipping = false;   // in a long line, past its kept part
        bool crPending = false;  // the last byte seen was a CR that ended a line
        for (;;) {
            if (stopped()) return -2;
            const std::size_t want = std::min<std::int64_t>(kBlock, end - readAt);
            ssize_t n = 0;
            if (want > 0) {
                do n = ::pread(fd, buf.data() + have, want, readAt);
                while (n < 0 && errno == EINTR);
                if (n < 0) return errno;
                if (n == 0) return -1;  // cut short while read
            }
            readAt += n;
            have += std::size_t(n);
            const bool atEnd = readAt >= end;
            std::size_t pos = 0;
            if (crPending && have > 0) {
                if (buf[0] == '\n') pos = 1;
                crPending = false;
            }
            while (pos < have) {
                if (skipping) {
                    const std::size_t t = findEnd(buf.data(), pos, have);
                    if (t == have) {
                        pos = have;
                        break;
                    }
                    skipping = false;
                    pos = afterEnd(buf.data(), t, have, crPending);
                    continue;
                }
                const std::size_t t = findEnd(buf.data(), pos, std::min(have, pos + kKept + 1));
                if (t < have && t <= pos + kKept) {
                    if (buf[t] == '\r' && t + 1 == have && !atEnd) break;  // an LF may follow
                    line(std::string_view(buf.data() + pos, t - pos), bufAt + pos);
                    pos = afterEnd(buf.data(), t, have, crPending);
                } else if (have - pos > kKept) {
                    // Longer than what is kept: the rest up to its end is skipped unread.
                    line(std::string_view(buf.data() + pos, kKept), bufAt + pos);
                    pos += kKept;
                    skipping = true;
                } else if (atEnd) {
                    line(std::string_view(buf.data() + pos, have - pos), bufAt + pos);
                    pos = have;
                } else {
                    break;
                }
            }
            if (atEnd && pos >= have) return 0;
            std::memmove(buf.data(), buf.data() + pos, have - pos);
            bufAt += pos;
            have -= pos;
        }
    }

private:
    static std::size_t findEnd(const char* p, std::size_t from, std::size_t to) {
        std::size_t i = from;
#ifdef BRINDLE_SIMD_X86
        // Sixteen bytes a step: most of the build's reading is looking for line ends.
        const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
        for (; i + 16 <= to; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const int ends =
                _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
            if (ends != 0) return i + std::size_t(std::countr_zero(unsigned(ends)));
        }
#endif
        for (; i < to; ++i)
            if (p[i] == '\r' || p[i] == '\n') return i;
        return to;
    }
    // The position after the line end at t; a CR at the end of the buffer may have its LF in
    // the next block.
    static std::size_t afterEnd(const char* p, std::size_t t, std::size_t have, bool& crPending) {
        if (p[t] == '\r') {
            if (t + 1 < have) return p[t + 1] == '\n' ? t + 2 : t + 1;
            crPending = true;
        }
        return t + 1;
    }
};

}  // namespace brindle::search_index
