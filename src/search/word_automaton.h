#pragma once

// Every word of a query found in one pass over a text: an Aho–Corasick automaton over the
// lower-cased words, which reads the text through the code page's lower-case table. A query of
// many words then costs about what one word costs, where testing the words in turn costs words
// times bytes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brindle {

class CodePage;

class WordAutomaton {
public:
    // words: lower-cased and not empty; equal words may repeat.
    WordAutomaton(const std::vector<std::string>& words, const CodePage& codePage);

    // The distinct words, numbered from 0; weight(w) is how many of the query's words are w.
    std::size_t distinctWords() const { return weights_.size(); }
    int weight(std::size_t w) const { return weights_[w]; }

    // The most that the weights of the distinct words found in a text of that length can add
    // up to: a line too short to hold enough words needs no scan.
    int mostFoundIn(std::size_t length) const {
        return length < mostFound_.size() ? mostFound_[length] : mostFound_.back();
    }

    // Calls found(w) for every place where the distinct word w ends in text, once or more for
    // a word that occurs more than once.
    template <typename Found>
    void scan(std::string_view text, Found found) const {
        // The loads of the next state come one a byte, each waiting on the last: they are all
        // that the chain holds. Whether a word ends is read beside it, in the same row.
        // In locals: found() writes memory, after which the members would be read again.
        const std::uint32_t* const table = table_.data();
        const std::uint16_t* const classOf = classOf_;
        const std::uint32_t hitColumn = classes_;
        std::uint32_t row = 0;
        for (const char c : text) {
            row = table[row + classOf[static_cast<unsigned char>(c)]];
            if (const std::uint32_t hit = table[row + hitColumn]; hit != kNone) [[unlikely]] {
                for (std::uint32_t s = hit; s != kNone; s = outputLink_[s])
                    for (std::uint32_t i = outputStart_[s]; i < outputStart_[s + 1]; ++i)
                        found(outputs_[i]);
            }
        }
    }

private:
    static constexpr std::uint32_t kNone = ~std::uint32_t(0);

    std::uint16_t classes_ = 1;        // class 0: a byte that no word holds
    std::uint16_t classOf_[256] = {};  // of a text byte, through its lower case
    // One row of classes_ + 1 entries a state: for each class, where the next state's row
    // begins; then the state itself, or else the longest of its suffix states, where a word
    // ends (kNone where there is none).
    std::vector<std::uint32_t> table_;
    // The words that end at each state, and the longest proper suffix state of each where a
    // word ends (kNone where there is none).
    std::vector<std::uint32_t> outputStart_, outputs_, outputLink_;
    std::vector<int> weights_;
    std::vector<int> mostFound_;  // by text length; the last entry for all longer texts
};

}  // namespace brindle
