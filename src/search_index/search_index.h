#pragma once

// The reading of one search index file. search_index.cpp is one unit of some 600 lines on
// purpose: its checks, its posting-list reader, the plan that decides which lists to read and
// the placing of lines are private members of SearchIndex, working on the file's sections.

#include <QString>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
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

// What the candidates of a query would cost, from the keys alone (no list decoded).
struct CandidateEstimate {
    std::uint64_t lines = 0;     // at most this many candidate lines
    std::uint64_t postings = 0;  // list entries that finding them would decode, at most
    // About this many, were the words found in lines independently of one another: a bound of
    // words that must all be there is the rarest one's lines, often far more than their lines
    // in common.
    std::uint64_t likely = 0;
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

    // The methods below may be called from several threads at once.

    // The file lines that can hold at least `needed` of the words (lower-cased query words;
    // words shorter than three bytes are taken to occur everywhere), in ascending order, or
    // nullopt when a list read is damaged. Every line that holds `needed` of them is among
    // them.
    std::optional<std::vector<LineRun>> candidates(const std::vector<std::string>& words,
                                                   int needed) const;

    // An upper bound of candidates(words, needed) and of its work, from the lists' lengths;
    // nullopt when the keys are damaged.
    std::optional<CandidateEstimate> estimate(const std::vector<std::string>& words,
                                              int needed) const;

    // False when the index's tables are damaged at that line. Lines asked for in ascending
    // order are found from the segment of the one before (segment is both the hint and the
    // answer).
    bool place(std::uint32_t line, LinePlace& out) const;
    bool place(std::uint32_t line, LinePlace& out, std::uint32_t& segment) const;
    // Only where the line starts, found likewise.
    bool lineStart(std::uint32_t line, std::uint64_t& start, std::uint32_t& segment) const;
    // The volume and folder in force in segment (out.start is left as it is).
    bool textsOf(std::uint32_t segment, LinePlace& out) const;

private:
    SearchIndex(const unsigned char* data, std::size_t size, const IndexHeader& header);
    template <typename T>
    const T* table(Section s) const {
        return reinterpret_cast<const T*>(data_ + header_.sections[s].offset);
    }
    std::size_t entries(Section s, std::size_t each) const {
        return std::size_t(header_.sections[s].size / each);
    }
    // Takes the words of weights (each with how many times it counts) whose lists cost more to
    // read than they could narrow as found everywhere: each leaves weights and lowers want by
    // its weight, while want stays 1 or more. False when the keys are damaged.
    // rarestFirst, when given, gets the words left, those that may be in the fewest lines first.
    bool dropCostlyWords(std::map<std::string_view, int>& weights, int& want,
                         std::vector<std::string_view>* rarestFirst = nullptr) const;
    // The file lines of the segments in a folder list; nullopt when it is damaged.
    std::optional<std::uint64_t> linesOfSegments(const KeyEntry& key) const;
    // The segment that line lies in, searched from the hint in segment on.
    bool segmentOf(std::uint32_t line, std::uint32_t& segment) const;
    // The key of trigram, or null when there is none; false when the table is damaged.
    bool findKey(Section keys, std::uint32_t trigram, const KeyEntry*& found) const;
    class ListReader;
    // The keys of word's trigrams, shortest list first; empty when a trigram is in no text.
    bool keysOf(Section keys, std::string_view word, std::vector<const KeyEntry*>& out) const;
    // The ids that may hold word: those of its rarest lists, narrowed by its longer ones only
    // while that pays.
    bool idsHolding(Section keys, Section lists, std::string_view word, std::uint64_t limit,
                    std::vector<std::uint32_t>& out) const;
    std::string_view text(std::uint32_t at, std::uint32_t size) const;
    // Whether the bytes at offset are inside the pages and their pages' sums hold; each page
    // is checked the first time it is read.
    bool sound(std::uint64_t offset, std::uint64_t size) const {
        // Most reads lie in one page that has been checked before.
        const std::uint64_t p = (offset - kPagesStart) / kPageSize;
        if (offset >= kPagesStart && size > 0 && offset + size <= checkedEnd_ &&
            p == (offset + size - 1 - kPagesStart) / kPageSize &&
            pages_[p].load(std::memory_order_relaxed) == kSound)
            return true;
        return soundSlowly(offset, size);
    }
    bool soundSlowly(std::uint64_t offset, std::uint64_t size) const;
    template <typename T>
    bool soundRecord(Section s, std::uint64_t i) const {
        return sound(header_.sections[s].offset + i * sizeof(T), sizeof(T));
    }

    const unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    IndexHeader header_;
    enum PageState : unsigned char { kUnchecked, kSound, kSpoilt };
    // Atomic: several threads may read one index at once (each may check a page; all find the
    // same).
    mutable std::unique_ptr<std::atomic<unsigned char>[]> pages_;
    std::uint64_t checkedEnd_ = 0;  // where the pages end: the page sums' offset
};

}  // namespace brindle::search_index
