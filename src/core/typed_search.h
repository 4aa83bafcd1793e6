#pragma once

#include <QString>
#include <optional>
#include <string_view>
#include <vector>

#include "core/search_run.h"
#include "platform/file_stamp.h"

namespace brindle {

struct AppState;
class CodePage;
namespace search_index {
class IndexCache;
}  // namespace search_index

// The search that typing starts, beside the Find button's: it runs only where a search index
// answers it, so that a keystroke never reads a listing whole.

// Whether a search of the listing at path would find an index in indexFolder built from the
// file as it is now: an ordinary file of a kind that is indexed, whose identity the index
// holds. Opens both files and reads their first bytes; builds nothing. With cache, an index
// kept open there serves, and one opened stays there for the search.
// With stamp, the listing's identity as checked is put there.
bool hasFreshIndex(const QString& indexFolder, const QString& listingPath,
                   search_index::IndexCache* cache = nullptr, FileStamp* stamp = nullptr);

// Whether an index can narrow the lines that lowerQuery matches at desiredMatch: fewer of its
// words than a hit needs are shorter than three bytes (an index takes those, and empty words,
// to occur in every line).
bool indexCanNarrow(std::string_view lowerQuery, int desiredMatch);

// The run of the query and desired match texts as Find would read them (the desired match text
// is not written back), over the sources of state now, with the identities of their listings
// (into stamps, when given, in the order of the sources); nothing when the query is empty, when
// there is no source, when a source has no fresh index in indexFolder, or when the query's words
// narrow nothing.
std::optional<SearchJob> typedSearch(const AppState& state, const QString& query,
                                     const QString& desMatch, const CodePage& codePage,
                                     const QString& indexFolder,
                                     search_index::IndexCache* cache = nullptr,
                                     std::vector<FileStamp>* stamps = nullptr);

// The identity of each source's listing, in order; nothing when one cannot be read.
std::optional<std::vector<FileStamp>> listingStamps(const std::vector<SearchSource>& sources);

}  // namespace brindle
