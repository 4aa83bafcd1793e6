#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "search_index/index_format.h"

namespace brindle::search_index {

// A run of file lines, counted over the listing from 0: [first, end).
struct LineRun {
    std::uint32_t first = 0;
    std::uint32_t end = 0;
};

// Where a file line is and what is in force there.
struct LinePlace {
    std::uint64_t start = 0;  // offset of the line in the listing
    std::uint32_t segment = 0;
    std::string_view volume, folder;
};

// The index of one listing file, opened read-only (mapped). A file that is not a whole index
// of this format, of this listing (its identity) and of this kind does not open.
class SearchIndex {
public:
    static std::optional<SearchIndex> open(const QString& indexPath, const FileStamp& listing,
                                           TextKind kind);
    SearchIndex(SearchIndex&& other) noexcept;
    SearchIndex& operator=(SearchIndex&&) = delete;
    SearchIndex(const SearchIndex&) = delete;
    ~SearchIndex();

    std::uint64_t fileLines() const { return header_.fileLines; }

    // The file lines that can hold at least `needed` of the words (lower-cased query words;
    // words shorter than three bytes are taken to occur everywhere), in ascending order, or
    // nullopt when a list read is damaged. Every line that holds `needed` of them is among
    // them.
    std::optional<std::vector<LineRun>> candidates(const std::vector<std::string>& words,
                                                   int needed) const;

    // False when the index's tables are damaged at that line.
    bool place(std::uint32_t line, LinePlace& out) const;

private:
    SearchIndex(const unsigned char* data, std::size_t size, const IndexHeader& header);
    template <typename T>
    const T* table(Section s) const {
        return reinterpret_cast<const T*>(data_ + header_.sections[s].offset);
    }
    std::size_t entries(Section s, std::size_t each) const {
        return std::size_t(header_.sections[s].size / each);
    }
    // The key of trigram, or null when there is none; false when the table is damaged.
    bool findKey(Section keys, std::uint32_t trigram, const KeyEntry*& found) const;
    // The ids of a trigram's list, ascending and below limit; false when it is damaged.
    bool postings(Section keys, Section lists, std::uint32_t trigram, std::uint64_t limit,
                  std::vector<std::uint32_t>& out) const;
    // The ids that hold every trigram of word.
    bool idsHolding(Section keys, Section lists, std::string_view word, std::uint64_t limit,
                    std::vector<std::uint32_t>& out) const;
    std::string_view text(std::uint32_t at, std::uint32_t size) const;
    // Whether the bytes at offset are inside the pages and their pages' sums hold; each page
    // is checked the first time it is read.
    bool sound(std::uint64_t offset, std::uint64_t size) const;
    template <typename T>
    bool soundRecord(Section s, std::uint64_t i) const {
        return sound(header_.sections[s].offset + i * sizeof(T), sizeof(T));
    }

    const unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    IndexHeader header_;
    enum PageState : unsigned char { kUnchecked, kSound, kSpoilt };
    mutable std::vector<unsigned char> pages_;
};

}  // namespace brindle::search_index
