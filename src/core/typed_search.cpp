#include "core/typed_search.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>

#include "core/app_state.h"
#include "platform/file_rules.h"
#include "platform/file_stamp.h"
#include "platform/unique_fd.h"
#include "search/indexed_scan.h"
#include "search_index/index_cache.h"
#include "search_index/index_location.h"
#include "search_index/search_index.h"

namespace brindle {

bool hasFreshIndex(const QString& indexFolder, const QString& listingPath,
                   search_index::IndexCache* cache) {
    if (indexFolder.isEmpty() || !isOrdinaryFile(listingPath)) return false;
    // Not held up by a FIFO put in the listing's place.
    const UniqueFd file = UniqueFd::open(QFile::encodeName(listingPath).constData(),
                                         O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (!file.isOpen()) return false;
    struct stat st;
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const FileStamp identity = FileStamp::of(st);
    const std::optional<search_index::TextKind> kind = search_index::textKindOfFile(file.get());
    if (!kind || !search_index::indexable(*kind)) return false;
    return search_index::openIndex(cache, search_index::indexPathFor(indexFolder, listingPath),
                                   identity, *kind) != nullptr;
}

bool indexCanNarrow(std::string_view lowerQuery, int desiredMatch) {
    const std::vector<std::string> words = cutQueryWords(lowerQuery);
    const auto everywhere = std::count_if(words.begin(), words.end(),
                                          [](const std::string& w) { return w.size() < 3; });
    return everywhere < wordsNeeded(int(words.size()), desiredMatch);
}

std::optional<SearchJob> typedSearch(const AppState& state, const QString& query,
                                     const QString& desMatch, const CodePage& codePage,
                                     const QString& indexFolder, search_index::IndexCache* cache) {
    if (query.isEmpty() || indexFolder.isEmpty()) return std::nullopt;
    SearchJob job = searchJobOf(state, query, desiredMatchFromText(desMatch), codePage);
    // A listing is searched in one of the two forms; either may be the one that narrows.
    if (!indexCanNarrow(job.query.codePage, job.desiredMatch) &&
        !indexCanNarrow(job.query.utf8, job.desiredMatch))
        return std::nullopt;
    if (job.sources.empty()) return std::nullopt;
    for (const SearchSource& source : job.sources)
        if (!hasFreshIndex(indexFolder, source.path, cache)) return std::nullopt;
    return job;
}

}  // namespace brindle
