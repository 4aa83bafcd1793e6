#include "hit_list/rescored_hits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>

#include "platform/code_page.h"
#include "support/search_fixture.h"

namespace brindle {
namespace {

struct NarrowCase {
    const char* older;  // lower-cased
    int olderMatch;
    const char* newer;
    int newerMatch;
    bool narrows;
};

void PrintTo(const NarrowCase& c, std::ostream* os) {
    *os << '"' << c.older << "\" at " << c.olderMatch << " to \"" << c.newer << "\" at "
        << c.newerMatch;
}

class WordsNarrow : public ::testing::TestWithParam<NarrowCase> {};

TEST_P(WordsNarrow, OnlyWhereEveryNewerHitIsAnOlderOne) {
    const NarrowCase& c = GetParam();
    EXPECT_EQ(wordsNarrow(c.older, c.olderMatch, c.newer, c.newerMatch), c.narrows);
}

INSTANTIATE_TEST_SUITE_P(
    Queries, WordsNarrow,
    ::testing::Values(
        // A word typed on, at its end or before it.
        NarrowCase{"moo", 70, "moon", 70, true}, NarrowCase{"oon", 70, "moon", 70, true},
        NarrowCase{"moon", 70, "mon", 70, false},
        // A space after the last word adds an empty word that every line holds; at 70 both
        // words are needed, so the older word still is.
        NarrowCase{"moonlight", 70, "moonlight ", 70, true},
        NarrowCase{"moonlight ", 70, "moonlight s", 70, true},
        // At 40 one word of two makes a hit: "sonata" alone, without "moonlight".
        NarrowCase{"moonlight", 40, "moonlight sonata", 40, false},
        NarrowCase{"moonlight", 70, "moonlight sonata", 70, true},
        // Words in another order, a higher or a lower match.
        NarrowCase{"jazz live", 70, "live jazz", 70, true},
        NarrowCase{"jazz live", 40, "jazz live", 70, true},
        NarrowCase{"jazz live", 70, "jazz live", 40, false},
        // A word taken away: "jazz" alone was no hit of both words.
        NarrowCase{"jazz live", 70, "jazz", 70, false},
        // A repeated word counts twice: "jazz" alone made 2 of 3 before.
        NarrowCase{"jazz jazz live", 60, "jazzy jazz live", 60, true},
        NarrowCase{"jazz jazz live", 60, "jazzy jazzy live", 60, true},
        NarrowCase{"jazz jazz live", 70, "jazzy jazz lives", 60, false},
        // A newer query that no line can match, and an older one no line could.
        NarrowCase{"jazz", 70, "jazz blues", 100, true},
        NarrowCase{"jazz", 100, "jazz", 70, false}));

// The hits of a search of the listing at path, in the hit model's layout, and its file lines.
HitModel::Rows searchRows(const QString& path, const SearchQuery& query, int desired,
                          std::int64_t& searched) {
    HitModel::Rows rows;
    std::atomic<bool> stop{false};
    std::int64_t found = 0;
    test::FakeProgress progress;
    SearchContext ctx{stop, found, rows, progress, CodePage::defaultPage(), test::usLocale()};
    searched = 0;
    EXPECT_TRUE(SearchListing(ctx, query, path, desired, searched, HitSource::Offline).ok);
    return rows;
}

// Every column of every row as the list shows them.
std::vector<QStringList> shown(const HitModel::Rows& rows) {
    HitModel model(CodePage::defaultPage(), test::usLocale());
    HitModel::Rows copy;
    copy.appendCopy(rows);
    model.append(std::move(copy));
    model.flush();
    std::vector<QStringList> out;
    for (int r = 0; r < model.rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < HitModel::ColumnCount; ++c) row << model.text(r, c);
        row << QString::number(int(model.source(r)));
        out.push_back(row);
    }
    return out;
}

// Queries a user reaches from query by typing on: a character at a word's end or start, a
// space, a new word.
std::vector<QString> typedOn(const QString& query) {
    std::vector<QString> out;
    for (const QString& c : {QStringLiteral("z"), QStringLiteral("a"), QStringLiteral("e"),
                             QStringLiteral("\u00E9"), QStringLiteral(":"), QStringLiteral("\\")}) {
        out.push_back(query + c);
        out.push_back(c + query);
        out.push_back(query + u' ' + c);
        QString inner = query;
        const qsizetype space = inner.indexOf(u' ', 1);
        if (space > 0) out.push_back(inner.insert(space, c));
    }
    out.push_back(query + u' ');
    out.push_back(query + QStringLiteral("  jazz"));
    return out;
}

// The rows of an older search scored again for each newer query that narrows it, against a
// search of the listing for the newer query: random listings of both encodings, accents
// compared and ignored, and every match.
TEST(RescoredHits, AreTheHitsOfASearchForTheNarrowerQuery) {
    std::mt19937 rng(31);
    test::ListingFolder folder;
    const CodePage& page = CodePage::defaultPage();
    int compared = 0;
    for (int round = 0; round < 8; ++round) {
        const bool utf8 = round % 2 == 1;
        const std::string text = utf8 ? test::randomUtf8Listing(rng, 500 + rng() % 12000)
                                      : test::randomListing(rng, 500 + rng() % 12000);
        const QString path = folder.write(QStringLiteral("r.txt"), text);
        std::vector<QString> queries;
        for (const std::string& q :
             utf8 ? test::randomUtf8ListingQueries() : test::randomListingQueries())
            queries.push_back(utf8 ? QString::fromUtf8(q) : page.toUnicode(q));
        for (const QString& older : queries) {
            for (const bool ignoreAccents : {false, true}) {
                const SearchQuery olderQuery = SearchQuery::of(older, page, ignoreAccents);
                for (const int olderMatch : {1, 34, 50, 70}) {
                    std::int64_t olderSearched = 0;
                    const HitModel::Rows olderRows =
                        searchRows(path, olderQuery, olderMatch, olderSearched);
                    std::vector<QString> newer = typedOn(older);
                    newer.push_back(older);
                    for (const QString& typed : newer) {
                        const SearchQuery newerQuery = SearchQuery::of(typed, page, ignoreAccents);
                        for (const int newerMatch : {olderMatch, 67}) {
                            if (!wordsNarrow(olderQuery.codePage, olderMatch, newerQuery.codePage,
                                             newerMatch) ||
                                !wordsNarrow(olderQuery.utf8, olderMatch, newerQuery.utf8,
                                             newerMatch))
                                continue;
                            std::int64_t searched = 0;
                            const HitModel::Rows fresh =
                                searchRows(path, newerQuery, newerMatch, searched);
                            ASSERT_EQ(searched, olderSearched);
                            ASSERT_EQ(shown(rescoreHits(olderRows, newerQuery, newerMatch)),
                                      shown(fresh))
                                << "round " << round << " '" << older.toStdString() << "' at "
                                << olderMatch << " to '" << typed.toStdString() << "' at "
                                << newerMatch << (ignoreAccents ? ", accents ignored" : "");
                            ++compared;
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(compared, 1000) << "too few narrower queries to compare";
}

}  // namespace
}  // namespace brindle
