#pragma once

// Bitmaps of one region of a listing file, one bit a byte, 64 bytes a word, and two lists of
// line starts. The search counts file lines with them and looks only at the lines that they
// flag, so that most lines of a catalogue are never visited one by one.
//
//   ends     the byte ends a line: an LF, or a CR that no LF follows
//   volumes  (a list, in order) where each line that begins with "Volume:" begins: a volume
//            line, whatever else it holds
//   directories  (a list, in order) where each line that begins with "Directory:" begins: a
//            directory line, unless the line also holds an event
//   files    the first byte of every non-empty line that begins with none of "Volume:",
//            "Directory:" and "<DIR>": the lines that count as file lines unless a look at
//            them shows otherwise
//   events   a byte that may begin a marker's telltale pair (a lower-case letter before ":",
//            as in "e:" and "y:"; "<"; both bytes of "--" at an even offset from the region's
//            start, which every run of 15 hyphens holds), except the pair of a marker that
//            begins its line; and a byte where a query word may begin (its first and last bytes may
//            match, in any case: a filter that never misses a word). A line with an event is
//            looked at; the others are counted.
//
// A region begins at the start of a line and ends with a line end. The builder reads up to
// kReadAhead bytes past the region (plus the longest word's length), which callers keep
// readable. AVX2 is used where the processor has it, portable code otherwise.
//
// One unit on purpose: the group logic that every kernel's loop inlines (the marker starts, the
// bitmaps' carry from group to group) lives beside the kernels that must agree with it bit for
// bit.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace brindle {

inline constexpr std::size_t kMaskReadAhead = 128;

// The bytes that lower to a word's first and last characters: at most two each. The masks
// flag a byte c where (c | bits) == (first[0] | bits), bits being where first[0] and first[1]
// differ: both bytes, and at most a few more when they differ in more than one bit.
// A filter of length 2 whose ends are one byte each is that pair of bytes exactly: UTF-8
// listings flag the characters whose lower case has another length (İ, K KELVIN SIGN) by
// their first two bytes, a test that costs less than a word's.
struct WordFilter {
    unsigned char first[2];
    unsigned char last[2];
    std::size_t length;  // at least 1

    bool isBytePair() const { return length == 2 && first[0] == first[1] && last[0] == last[1]; }
};

struct BlockMasks {
    std::vector<std::uint64_t> ends, files, events;
    // Lists, not bitmaps: a few such lines a folder, and the walk reads them in order.
    std::vector<std::size_t> volumes, directories;

    // "AVX2" or "portable": the kernel that build() uses on this processor.
    static const char* kernelName();

    // plain: the portable code even where AVX2 is there (the two must agree; tests compare).
    void build(const char* p, std::size_t n, const std::vector<WordFilter>& words,
               bool plain = false);

    // The first set bit of bits at or after from and before to; to when there is none. bits
    // holds a word past the one of to - 1, as the bitmaps here do (a zero word at their end).
    static std::size_t nextSet(const std::vector<std::uint64_t>& bits, std::size_t from,
                               std::size_t to);
    // The last set bit before to and at or after from; npos when there is none.
    static std::size_t previousSet(const std::vector<std::uint64_t>& bits, std::size_t from,
                                   std::size_t to);
    static std::size_t count(const std::vector<std::uint64_t>& bits, std::size_t from,
                             std::size_t to);

    // Whether the marker test of the events holds at p, ignoring the even offset of "--": a
    // flagged byte where it does not holds a word's start, or is the second byte of "--".
    static bool mayBeginMarker(const char* p) {
        const auto c = static_cast<unsigned char>(p[0]);
        return (c > 0x60 && c < 0x80 && p[1] == ':') || (c == '-' && p[1] == '-') || c == '<';
    }
};

}  // namespace brindle
