#pragma once

#include <string_view>

#include "hit_list/hit_model.h"
#include "search/search_listing.h"

namespace brindle {

// The rows of rows that are hits of query at desiredMatch, each with its score, in their order:
// what a search of the same listings for query finds, when every one of its hits is among rows
// (wordsNarrow says when). Each row is scored as the matcher scores a file line, from its
// folder and name in its listing's encoding.
HitModel::Rows rescoreHits(const HitModel::Rows& rows, const SearchQuery& query, int desiredMatch);

// Whether every line that is a hit of newerQuery at newerMatch is a hit of olderQuery at
// olderMatch (both lower-cased, in one encoding's form), whatever the line: each choice of as
// many words of the newer query as make its hit holds, as parts of those words, enough words
// of the older one to make its hit. So it is when the newer query lengthens words of the older
// one, adds words that a hit must hold beside the older ones, or asks a higher match. False
// where that cannot be shown, or where the choices are too many to try.
bool wordsNarrow(std::string_view olderQuery, int olderMatch, std::string_view newerQuery,
                 int newerMatch);

}  // namespace brindle
