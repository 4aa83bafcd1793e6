#include "search/word_automaton.h"

#include <algorithm>
#include <map>

#include "platform/code_page.h"

namespace brindle {

WordAutomaton::WordAutomaton(const std::vector<std::string>& words, const CodePage& codePage) {
    // Distinct words with their weights, and a class for each byte that a word holds.
    std::map<std::string, std::uint32_t> ids;
    std::vector<std::string> distinct;
    std::uint16_t classOfWordByte[256] = {};
    for (const std::string& w : words) {
        const auto [it, added] = ids.emplace(w, std::uint32_t(distinct.size()));
        if (added) {
            distinct.push_back(w);
            weights_.push_back(0);
        }
        ++weights_[it->second];
        for (const char c : w) {
            std::uint16_t& k = classOfWordByte[static_cast<unsigned char>(c)];
            if (k == 0) k = classes_++;
        }
    }
    for (int b = 0; b < 256; ++b)
        classOf_[b] = classOfWordByte[codePage.lower(static_cast<unsigned char>(b))];

    // The trie, with the next state in next (kNone where there is none yet).
    std::vector<std::uint32_t> next(classes_, kNone);
    const auto at = [&](std::uint32_t state, std::uint16_t c) -> std::uint32_t& {
        return next[std::size_t(state) * classes_ + c];
    };
    std::vector<std::vector<std::uint32_t>> ends(1);
    for (std::uint32_t id = 0; id < distinct.size(); ++id) {
        std::uint32_t state = 0;
        for (const char c : distinct[id]) {
            const std::uint16_t k = classOfWordByte[static_cast<unsigned char>(c)];
            if (at(state, k) == kNone) {
                at(state, k) = std::uint32_t(ends.size());
                ends.emplace_back();
                next.resize(next.size() + classes_, kNone);
            }
            state = at(state, k);
        }
        ends[state].push_back(id);
    }

    // Breadth first, so that the failure state of each state is complete before it: every
    // missing transition becomes the failure state's, and the output links follow.
    const std::size_t states = ends.size();
    std::vector<std::uint32_t> fail(states, 0), order{0}, hitLink(states, kNone);
    outputLink_.assign(states, kNone);
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::uint32_t s = order[k];
        for (std::uint16_t c = 0; c < classes_; ++c) {
            const std::uint32_t viaFail = s == 0 ? 0 : at(fail[s], c);
            const std::uint32_t to = at(s, c);
            if (to == kNone) {
                at(s, c) = viaFail;
                continue;
            }
            fail[to] = viaFail;
            outputLink_[to] = hitLink[viaFail];
            hitLink[to] = ends[to].empty() ? outputLink_[to] : to;
            order.push_back(to);
        }
    }

    // The form that scan() reads.
    const std::size_t width = std::size_t(classes_) + 1;
    table_.resize(states * width);
    for (std::size_t s = 0; s < states; ++s) {
        for (std::uint16_t c = 0; c < classes_; ++c)
            table_[s * width + c] = std::uint32_t(at(std::uint32_t(s), c) * width);
        table_[s * width + classes_] = hitLink[s];
    }

    // A text of length n holds at most n - k + 1 distinct words of length k: the heaviest.
    std::map<std::size_t, std::vector<int>> byLength;
    for (std::uint32_t id = 0; id < distinct.size(); ++id)
        byLength[distinct[id].size()].push_back(weights_[id]);
    for (auto& [length, w] : byLength) {
        std::sort(w.rbegin(), w.rend());
        for (std::size_t i = 1; i < w.size(); ++i) w[i] += w[i - 1];  // sums of the heaviest
    }
    constexpr std::size_t kLengths = 256;  // past the name part of any line
    mostFound_.assign(kLengths + 1, 0);
    for (std::size_t n = 0; n <= kLengths; ++n) {
        for (const auto& [length, sums] : byLength) {
            if (length > n) break;
            mostFound_[n] += sums[std::min(n - length, sums.size() - 1)];
        }
    }
    int total = 0;
    for (const int w : weights_) total += w;
    mostFound_.back() = total;

    outputStart_.reserve(states + 1);
    for (const std::vector<std::uint32_t>& e : ends) {
        outputStart_.push_back(std::uint32_t(outputs_.size()));
        outputs_.insert(outputs_.end(), e.begin(), e.end());
    }
    outputStart_.push_back(std::uint32_t(outputs_.size()));
}

}  // namespace brindle
