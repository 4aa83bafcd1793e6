#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

// The hit list's sort: each row's key is made once, then the keys are sorted on several
// threads. Texts compare byte by byte in the code page's lower case, a shorter text before a
// longer one that it begins; rows that compare equal keep their order.
namespace brindle::hit_order {

struct Key {
    std::uint64_t high;    // the value, or a text's first 8 lower-case bytes, the first highest
    std::uint64_t low;     // a text's next 8 lower-case bytes
    const char* text;      // a text's bytes, read only when two long texts begin alike
    std::uint32_t pos;     // the row's place before the sort
    std::uint32_t length;  // a text's length in bytes; 0 for a value
};

Key valueKey(std::uint64_t value, std::uint32_t pos);
Key textKey(std::string_view text, const unsigned char* lower, std::uint32_t pos);

// Sorts keys by value (descending: the largest first), equal keys by pos.
void sortKeys(std::vector<Key>& keys, bool descending, const unsigned char* lower);

// The rank of each text in lower-case order; equal texts share a rank.
std::vector<std::uint32_t> rankTexts(const std::vector<std::string_view>& texts,
                                     const unsigned char* lower);

// Runs body(from, to) over the ranges that make up [0, n), on several threads when n is large.
void forParts(std::size_t n, const std::function<void(std::size_t, std::size_t)>& body);

}  // namespace brindle::hit_order
