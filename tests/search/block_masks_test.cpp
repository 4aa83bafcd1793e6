#include "search/block_masks.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace brindle {
namespace {

// The fast kernel and the portable one must give the same bitmaps, whatever the bytes.
TEST(BlockMasks, FastAndPortableKernelsAgree) {
    // Pieces rather than bytes, so that markers turn up whole, at line starts and elsewhere.
    const std::vector<std::string> pieces = {
        "a", "e", "y", "z", "V", "D", "<", ">", "-", ":", " ", "\r", "\n", "\r\n", "\r\n",
        "Volume:", "<DIR>", "--", "jpg", "JPG", "\xC9", "\xE9", "Directory:", "1", "9", "\x11", "*",
        "\x8A", "\x9A",
        // İ, and bytes that differ from its two in the case bit only
        "\xC4\xB0", "\xE4\xB0", "\xC4\x90", "\xE2\x84\xAA"};
    std::mt19937 rng(3);
    const std::vector<std::vector<WordFilter>> queries = {
        {},
        {{{'j', 'J'}, {'g', 'G'}, 3}},
        {{{'j', 'J'}, {'g', 'G'}, 3}, {{'e', 'E'}, {'e', 'E'}, 1}},
        {{{'a', 'A'}, {'z', 'Z'}, 9}, {{'-', '-'}, {':', ':'}, 2}, {{'v', 'V'}, {'e', 'E'}, 6}},
        // No case bit between them, a digit, and a pair that differs in another bit.
        {{{'1', '1'}, {'9', '9'}, 4}, {{0x8A, 0x9A}, {'*', '*'}, 3}},
        // A word and the byte pairs that begin İ and K KELVIN SIGN, as UTF-8 listings ask.
        {{{'k', 'K'}, {'i', 'I'}, 2},
         {{0xC4, 0xC4}, {0xB0, 0xB0}, 2},
         {{0xE2, 0xE2}, {0x84, 0x84}, 2}},
        std::vector<WordFilter>(10, {{'j', 'J'}, {'g', 'G'}, 3})};
    for (int round = 0; round < 200; ++round) {
        std::string text;
        for (std::size_t size = 1 + rng() % 3000; text.size() < size;)
            text += pieces[rng() % pieces.size()];
        text += '\n';                                     // a region ends with a line end
        const std::size_t n = text.size() - (round % 2);  // or with a CR or anything
        text += std::string(256, rng() % 2 ? '\n' : 'e');
        for (const auto& words : queries) {
            BlockMasks fast, plain;
            fast.build(text.data(), n, words);
            plain.build(text.data(), n, words, true);
            ASSERT_EQ(fast.ends, plain.ends) << round;
            ASSERT_EQ(fast.volumes, plain.volumes) << round;
            ASSERT_EQ(fast.directories, plain.directories) << round;
            ASSERT_EQ(fast.files, plain.files) << round;
            ASSERT_EQ(fast.events, plain.events) << round;
        }
    }
}

// In a UTF-8 listing İ and K KELVIN SIGN are flagged by their first two bytes. The fast
// kernel looks for those pairs only in groups that hold a byte from 0x80: here one alone in
// ASCII text, at each edge of a group, across the border of two, at the region's last byte
// and in the bytes read past it.
TEST(BlockMasks, BytePairAloneInAsciiText) {
    const std::vector<WordFilter> words = {{{'m', 'M'}, {'t', 'T'}, 9},
                                           {{0xC4, 0xC4}, {0xB0, 0xB0}, 2},
                                           {{0xE2, 0xE2}, {0x84, 0x84}, 2}};
    std::string ascii;
    while (ascii.size() < 400) ascii += "Directory: \\abc\\\r\nname of a file.txt  12 bytes\r\n";
    for (const std::size_t n : {std::size_t(192), std::size_t(160)}) {
        for (const std::size_t at : {0, 1, 31, 32, 62, 63, 64, 100, 127, 128, 158, 159, 160, 161,
                                     190, 191, 192, 200, 255}) {
            for (const std::string pair : {"\xC4\xB0", "\xE2\x84\xAA"}) {
                std::string text = ascii;
                text.replace(at, pair.size(), pair);
                BlockMasks fast, plain;
                fast.build(text.data(), n, words);
                plain.build(text.data(), n, words, true);
                const std::string where = std::to_string(n) + " " + std::to_string(at);
                ASSERT_EQ(fast.events, plain.events) << where;
                ASSERT_EQ(fast.ends, plain.ends) << where;
                ASSERT_EQ(fast.files, plain.files) << where;
                const bool flagged = (fast.events[at / 64] >> (at % 64)) & 1;
                EXPECT_EQ(flagged, at < n) << where;
            }
        }
    }
}

TEST(BlockMasks, BitSearchesAndCounts) {
    std::vector<std::uint64_t> bits(5, 0);  // four words and the one past them
    for (std::size_t at : {3u, 64u, 130u, 255u}) bits[at / 64] |= std::uint64_t(1) << (at % 64);
    EXPECT_EQ(BlockMasks::nextSet(bits, 0, 256), 3u);
    EXPECT_EQ(BlockMasks::nextSet(bits, 4, 256), 64u);
    EXPECT_EQ(BlockMasks::nextSet(bits, 131, 200), 200u);  // none before the end: the end
    EXPECT_EQ(BlockMasks::nextSet(bits, 65, 100), 100u);   // the next one lies past the end
    EXPECT_EQ(BlockMasks::nextSet(bits, 131, 256), 255u);  // two words on
    EXPECT_EQ(BlockMasks::nextSet(bits, 3, 4), 3u);
    EXPECT_EQ(BlockMasks::previousSet(bits, 0, 130), 64u);
    EXPECT_EQ(BlockMasks::previousSet(bits, 65, 130), std::string_view::npos);
    EXPECT_EQ(BlockMasks::previousSet(bits, 0, 256), 255u);
    EXPECT_EQ(BlockMasks::count(bits, 0, 256), 4u);
    EXPECT_EQ(BlockMasks::count(bits, 4, 255), 2u);
    EXPECT_EQ(BlockMasks::count(bits, 64, 65), 1u);
}

}  // namespace
}  // namespace brindle
