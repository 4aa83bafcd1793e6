#include "search/word_automaton.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "platform/code_page.h"

namespace brindle {
namespace {

// Small alphabets, so that words overlap, nest in each other and repeat; upper-case and
// accented bytes in the texts, which the automaton reads through the lower-case table.
TEST(WordAutomaton, FindsWhatASearchForEachWordFinds) {
    const CodePage& cp = CodePage::defaultPage();
    std::mt19937 rng(17);
    const std::string wordBytes = "ab\xE9z.-";
    const std::string textBytes = "abAB\xE9\xC9z.- ";
    for (int round = 0; round < 300; ++round) {
        std::vector<std::string> words(1 + rng() % 40);
        for (std::string& w : words) {
            w.resize(1 + rng() % 5);
            for (char& c : w) c = wordBytes[rng() % wordBytes.size()];
        }
        const WordAutomaton automaton(words, cp);
        for (int t = 0; t < 20; ++t) {
            std::string text(rng() % 70, ' ');
            for (char& c : text) c = textBytes[rng() % textBytes.size()];
            const std::string lower = cp.lowerCase(text);
            std::set<std::size_t> got;
            int weight = 0;
            for (const std::string& w : words)
                if (lower.find(w) != std::string::npos) ++weight;
            automaton.scan(text, [&](std::uint32_t w) { got.insert(w); });
            int gotWeight = 0;
            for (const std::size_t w : got) gotWeight += automaton.weight(w);
            ASSERT_EQ(gotWeight, weight) << "round " << round << " text " << text;
            ASSERT_LE(weight, automaton.mostFoundIn(text.size())) << text;
        }
    }
}

TEST(WordAutomaton, RepeatedWordsWeighMore) {
    const WordAutomaton automaton({"jazz", "azz", "jazz", "z"}, CodePage::defaultPage());
    EXPECT_EQ(automaton.distinctWords(), 3u);
    std::multiset<int> weights;
    automaton.scan("JAZZ", [&](std::uint32_t w) { weights.insert(automaton.weight(w)); });
    // "z" ends twice in it; the others once.
    EXPECT_EQ(weights, (std::multiset<int>{2, 1, 1, 1}));
    EXPECT_EQ(automaton.mostFoundIn(0), 0);
    EXPECT_EQ(automaton.mostFoundIn(1), 1);  // only "z" fits
    EXPECT_EQ(automaton.mostFoundIn(4), 4);
}

}  // namespace
}  // namespace brindle
