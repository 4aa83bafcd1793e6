// The search index on any bytes: an index built of the input must answer every query with the
// hits and counts of the full read, and neither the build nor the search may crash. The index
// file is then cut short or spoilt, and must be refused, never trusted.
//
// Input: one byte of desired match, the query up to the first LF, then the listing file.

#include <sys/mman.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "listing_input.h"
#include "platform/code_page.h"
#include "platform/locale_format.h"
#include "search/search_listing.h"
#include "search_index/index_builder.h"
#include "search_index/index_location.h"

namespace {

using namespace brindle;

using fuzz::Recorder;

struct Outcome {
    std::vector<std::string> rows;
    std::vector<std::int64_t> searched;
    std::int64_t lines = 0, found = 0;
    bool ok = false;
    IndexUse use = IndexUse::Off;
    bool operator==(const Outcome& o) const {
        return rows == o.rows && searched == o.searched && lines == o.lines && found == o.found &&
               ok == o.ok;
    }
};

Outcome search(const QString& path, const SearchQuery& query, int desired,
               const QString& indexFolder) {
    static const Locale locale = Locale::usEnglish();
    std::atomic<bool> stop = false;
    Outcome o;
    Recorder r;
    ScanTuning tuning{1, 0, nullptr};
    tuning.indexFolder = indexFolder;
    tuning.indexedShare = 1;
    SearchContext ctx{stop, o.found, r, r, CodePage::defaultPage(), locale, tuning};
    const SearchListingResult result =
        SearchListing(ctx, query, path, desired, o.lines, HitSource::Main);
    o.ok = result.ok;
    o.use = result.index;
    o.rows = std::move(r.rows);
    o.searched = std::move(r.searched);
    return o;
}

const QString& indexFolder() {
    static const QString folder = [] {
        char name[] = "/tmp/brindle-index-fuzz-XXXXXX";
        if (!::mkdtemp(name)) std::abort();
        return QString::fromLocal8Bit(name);
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<fuzz::ListingInput> input = fuzz::readListingInput(data, size);
    if (!input) return 0;
    const QString& path = input->path;
    const SearchQuery& query = input->query;
    const int desired = input->desired;
    const std::string_view listing = input->listing;
    const QString indexPath = search_index::indexPathFor(indexFolder(), path);
    const search_index::BuildResult built =
        search_index::buildIndexFile(path, indexPath, CodePage::defaultPage());
    using Outcome = search_index::BuildResult::Outcome;
    if (built.outcome == Outcome::Failed) __builtin_trap();

    const ::Outcome full = search(path, query, desired, {});
    const ::Outcome indexed = search(path, query, desired, indexFolder());
    if (built.outcome == Outcome::Built && indexed.use != IndexUse::Answered) __builtin_trap();
    if (!(indexed == full)) __builtin_trap();
    // The one index serves the search with accents ignored too.
    const SearchQuery blind = fuzz::accentBlind(query);
    if (!(search(path, blind, desired, indexFolder()) == search(path, blind, desired, {})))
        __builtin_trap();

    // Spoilt by the input's own bytes, or cut short: refused or still exact.
    if (built.outcome == Outcome::Built) {
        QFile file(indexPath);
        if (!file.open(QIODevice::ReadWrite)) __builtin_trap();
        const qint64 length = file.size();
        if ((data[0] & 1) != 0) {
            file.resize(length * (data[0] >> 1) / 128);
        } else {
            file.seek(length * (data[0] >> 1) / 128);
            file.write(listing.data(), qint64(std::min<std::size_t>(listing.size(), 64)));
        }
        file.close();
        if (!(search(path, query, desired, indexFolder()) == full)) __builtin_trap();
    }
    QFile::remove(indexPath);
    return 0;
}
