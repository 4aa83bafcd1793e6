#include "hit_list/rescored_hits.h"

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "search/indexed_scan.h"

namespace brindle {
namespace {

// Words hold no space, so a word occurs in "folder, space, name" exactly when it occurs in one
// of the two: the folder's words are found once for all its rows.
class QueryRescorer : public HitModel::Rows::Rescorer {
public:
    QueryRescorer(const SearchQuery& query, int desiredMatch)
        : query_(query), desiredMatch_(desiredMatch) {}

    void directory(std::string_view folder, const CodePage& page) override {
        page_ = query_.ignoreAccents ? &page.accentBlind() : &page;
        if (page_ != wordsPage_) {
            words_ = cutQueryWords(query_.in(*page_));
            wordsPage_ = page_;
        }
        const std::string_view lower = lowered(folder);
        inFolder_.assign(words_.size(), false);
        folderCount_ = 0;
        for (std::size_t i = 0; i < words_.size(); ++i)
            if (lower.find(words_[i]) != std::string_view::npos) {
                inFolder_[i] = true;
                ++folderCount_;
            }
    }

    int score(std::string_view name) override {
        const std::string_view lower = lowered(name);
        int found = folderCount_;
        for (std::size_t i = 0; i < words_.size(); ++i)
            if (!inFolder_[i] && lower.find(words_[i]) != std::string_view::npos) ++found;
        const int score = matchScore(found, int(words_.size()));
        return score > desiredMatch_ ? score : -1;
    }

private:
    // The text in the lower case of the page, in a buffer used again for each text.
    std::string_view lowered(std::string_view text) {
        if (page_->isUtf8()) {
            lower_ = page_->lowerCase(text);
        } else {
            const auto& table = page_->lowerTable();
            lower_.resize(text.size());
            for (std::size_t i = 0; i < text.size(); ++i)
                lower_[i] = static_cast<char>(table[static_cast<unsigned char>(text[i])]);
        }
        return lower_;
    }

    const SearchQuery& query_;
    const int desiredMatch_;
    const CodePage* page_ = nullptr;
    const CodePage* wordsPage_ = nullptr;  // the page words_ are lowered for
    std::vector<std::string> words_;
    std::vector<bool> inFolder_;
    std::string lower_;
    int folderCount_ = 0;
};

}  // namespace

HitModel::Rows rescoreHits(const HitModel::Rows& rows, const SearchQuery& query, int desiredMatch) {
    QueryRescorer scorer(query, desiredMatch);
    return rows.rescored(scorer);
}

bool wordsNarrow(std::string_view olderQuery, int olderMatch, std::string_view newerQuery,
                 int newerMatch) {
    const std::vector<std::string> older = cutQueryWords(olderQuery);
    const std::vector<std::string> newer = cutQueryWords(newerQuery);
    const int n = int(newer.size());
    const int needed = wordsNeeded(n, newerMatch);
    if (needed > n) return true;  // the newer query has no hit at all
    const int olderNeeded = wordsNeeded(int(older.size()), olderMatch);
    // A word occurs in every text where a word that holds it occurs; an empty word everywhere.
    constexpr std::size_t kMostWords = 64;
    if (older.size() > kMostWords) return false;
    int everywhere = 0;
    std::vector<std::uint64_t> implied(newer.size(), 0);  // the older words each newer one holds
    for (std::size_t j = 0; j < older.size(); ++j) {
        if (older[j].empty()) {
            ++everywhere;
            continue;
        }
        for (std::size_t i = 0; i < newer.size(); ++i)
            if (newer[i].find(older[j]) != std::string::npos) implied[i] |= std::uint64_t(1) << j;
    }
    // Every choice of `needed` newer words, as long as they are few enough to try; more words
    // than the fewest that make a hit only hold more.
    constexpr int kMostChoices = 4096;
    double choices = 1;
    for (int k = 0; k < needed; ++k) choices = choices * (n - k) / (k + 1);
    if (choices > kMostChoices) return false;
    std::vector<int> pick(static_cast<std::size_t>(needed));
    for (int k = 0; k < needed; ++k) pick[std::size_t(k)] = k;
    for (;;) {
        std::uint64_t held = 0;
        for (int i : pick) held |= implied[std::size_t(i)];
        if (everywhere + std::popcount(held) < olderNeeded) return false;
        int k = needed - 1;
        while (k >= 0 && pick[std::size_t(k)] == n - needed + k) --k;
        if (k < 0) return true;
        ++pick[std::size_t(k)];
        for (int m = k + 1; m < needed; ++m) pick[std::size_t(m)] = pick[std::size_t(m - 1)] + 1;
    }
}

}  // namespace brindle
