/*
 * Decides whether a query can be answered from search indexes alone, and builds its job when it
 * can. typedSearch turns down empty texts and words too short to narrow anything, then needs
 * hasFreshIndex to hold for each source; one failure drops the whole job. listingStamps takes such
 * identities from the paths alone, without looking for an index.
 */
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
                   search_index::IndexCache* cache, FileStamp* stamp) {
    if (indexFolder.isEmpty() || !isOrdinaryFile(listingPath)) return false;
    // Not held up by a FIFO put in the listing's place.
    const UniqueFd file = UniqueFd::open(QFile::encodeName(listingPath).constData(),
                                         O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (!file.isOpen()) return false;
    struct stat st;
    // The descriptor is examined, not the path, so that type and identity belong to the very file
    // whose bytes are read below, even if the path names another by now.
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const FileStamp identity = FileStamp::of(st);
    // Set before the kind and the index are checked, so it can hold an identity even when the
    // result is false.
    if (stamp) *stamp = identity;
    const std::optional<search_index::TextKind> kind = search_index::textKindOfFile(file.get());
    if (!kind || !search_index::indexable(*kind)) return false;
    return search_index::openIndex(cache, search_index::indexPathFor(indexFolder, listingPath),
                                   identity, *kind) != nullptr;
}

bool indexCanNarrow(std::string_view lowerQuery, int desiredMatch) {
    const std::vector<std::string> words = cutQueryWords(lowerQuery);
    const auto everywhere = std::count_if(words.begin(), words.end(),
                                          [](const std::string& w) { return w.size() < 3; });
    // With words of 2, 5 and 7 bytes, one counts as present everywhere. If a hit needs two, 1 < 2
    // holds and a hit must contain a longer word; if it needs one, the short word could suffice.
    return everywhere < wordsNeeded(int(words.size()), desiredMatch);
}

std::optional<SearchJob> typedSearch(const AppState& state, const QString& query,
                                     const QString& desMatch, const CodePage& codePage,
                                     const QString& indexFolder, search_index::IndexCache* cache,
                                     std::vector<FileStamp>* stamps) {
    if (query.isEmpty() || indexFolder.isEmpty()) return std::nullopt;
    SearchJob job = searchJobOf(state, query, desiredMatchFromText(desMatch), codePage);
    // A listing is searched in one of the two forms; either may be the one that narrows.
    if (!indexCanNarrow(job.query.codePage, job.desiredMatch) &&
        !indexCanNarrow(job.query.utf8, job.desiredMatch))
        return std::nullopt;
    if (job.sources.empty()) return std::nullopt;
    std::vector<FileStamp> identities;
    for (const SearchSource& source : job.sources) {
        FileStamp stamp;
        if (!hasFreshIndex(indexFolder, source.path, cache, &stamp)) return std::nullopt;
        identities.push_back(stamp);
    }
    // Handed over only after each source has passed; otherwise the caller's list stays as it was.
    if (stamps) *stamps = std::move(identities);
    return job;
}

std::optional<std::vector<FileStamp>> listingStamps(const std::vector<SearchSource>& sources) {
    std::vector<FileStamp> stamps;
    for (const SearchSource& source : sources) {
        struct stat st;
        if (::stat(QFile::encodeName(source.path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            return std::nullopt;
        stamps.push_back(FileStamp::of(st));
    }
    return stamps;
}

}  // namespace brindle
