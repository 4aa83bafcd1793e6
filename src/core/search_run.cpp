#include "core/search_run.h"

#include <cmath>

#include "core/app_state.h"
#include "core/index_keeper.h"
#include "listing/listing_paths.h"
#include "platform/code_page.h"
#include "platform/exception_edge.h"
#include "platform/file_rules.h"

namespace brindle {

int desiredMatchFromText(const QString& text) {
    // The number the text begins with: sign, digits, fraction, exponent; nothing else.
    int i = 0;
    const int n = int(text.size());
    while (i < n && text[i] == u' ') ++i;
    const int start = i;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) ++i;
    int digits = 0;
    while (i < n && text[i].isDigit() && text[i].unicode() < 128) ++i, ++digits;
    if (i < n && text[i] == u'.') {
        ++i;
        while (i < n && text[i].isDigit() && text[i].unicode() < 128) ++i, ++digits;
    }
    if (digits > 0 && i < n && (text[i] == u'e' || text[i] == u'E')) {
        int j = i + 1;
        if (j < n && (text[j] == u'+' || text[j] == u'-')) ++j;
        int expDigits = 0;
        while (j < n && text[j].isDigit() && text[j].unicode() < 128) ++j, ++expDigits;
        if (expDigits > 0) i = j;
    }
    double value = 0;
    if (digits > 0) value = text.mid(start, i - start).toDouble();
    if (!(value >= 1)) return 1;  // also NaN
    if (value >= 100) return 100;
    return int(std::nearbyint(value));  // the default rounding mode sends halves to even
}

QString localListingPath(const AppState& state, int row) {
    return localListingPath(state.LocalFolder, state.LocalLocations.rows[row].description);
}

QString mainListingPath(const AppState& state) {
    return mainListingPath(state.LocalFolder, state.TextFile);
}

std::vector<SearchSource> searchSources(const AppState& state) {
    std::vector<SearchSource> sources;
    const int locals = state.LocalLocations.count();
    for (int row = 0; row < locals; ++row)
        sources.push_back({localListingPath(state, row), HitSource::Local});
    if (!state.TextFile.isEmpty()) sources.push_back({mainListingPath(state), HitSource::Main});
    const int offline = state.OfflineLists.count();
    for (int row = 0; row < offline; ++row)
        sources.push_back({state.OfflineLists.rows[row].path, HitSource::Offline});
    return sources;
}

SearchJob searchJobOf(const AppState& state, const QString& text, int desiredMatch,
                      const CodePage& codePage) {
    return {SearchQuery::of(text, codePage, state.IgnoreAccents), desiredMatch,
            searchSources(state)};
}

std::optional<SearchJob> startSearch(AppState& state, SearchRunView& view,
                                     const CodePage& codePage) {
    if (view.findCaption() != SearchRunTexts::find()) {
        state.SearchStop = true;
        return std::nullopt;
    }
    state.ItemsFound = 0;
    const int desiredMatch = desiredMatchFromText(view.desMatchText());
    view.setDesMatchText(QString::number(desiredMatch));
    const QString text = view.searchText();
    if (text.isEmpty()) return std::nullopt;
    // A stop request that nothing took up (a Stop after the last poll, a Cancel or a stopped
    // walk that had already ended) is not this run's: it would end it after its first lines.
    state.SearchStop = false;
    SearchJob job = searchJobOf(state, text, desiredMatch, codePage);

    view.showFound(0);
    view.setFindCaption(SearchRunTexts::stop());
    view.clearHits();
    return job;
}

void runSearchJob(const SearchJob& job, SearchRunView& view, const SearchRunFlags& flags,
                  const CodePage& codePage, const Locale& locale, const ScanTuning& tuning,
                  IndexKeeper* keeper) {
    // The keeper's build stands still while the run reads: it gets its processors alone.
    const IndexKeeper::SearchHold hold(keeper);
    std::int64_t filesSearched = 0;
    SearchContext ctx{flags.stop, flags.itemsFound, view.hitSink(), view, codePage, locale, tuning};
    // A closed main window ends the run after the file being read: nobody is left to see the
    // rest.
    for (const SearchSource& source : job.sources) {
        if (flags.abandoned()) break;
        if (!isOrdinaryFile(source.path)) {
            view.message(SearchRunTexts::notFound() + source.path);
            if (source.kind == HitSource::Main) {
                view.setFindCaption(SearchRunTexts::find());
                return;
            }
            continue;
        }
        // A file whose search fails (memory runs short) is reported as one that cannot be read,
        // and the run goes on with the next.
        SearchListingResult result;
        catchAtEdge(
            [&] {
                result = SearchListing(ctx, job.query, source.path, job.desiredMatch, filesSearched,
                                       source.kind);
            },
            [&](const QString& why) {
                result = {false,
                          SearchRunTexts::notSearched() + source.path + QStringLiteral(": ") + why};
            });
        if (!result.ok && !flags.abandoned()) view.message(result.error);
        if (keeper && result.ok && result.index == IndexUse::Missing) keeper->request(source.path);
    }
    view.showSearched(filesSearched);
    view.setFindCaption(SearchRunTexts::find());
}

void runSearch(AppState& state, SearchRunView& view, const CodePage& codePage, const Locale& locale,
               const ScanTuning& tuning) {
    const std::optional<SearchJob> job = startSearch(state, view, codePage);
    if (!job) return;
    const SearchRunFlags flags{state.SearchStop, state.ItemsFound,
                               [&state] { return state.Unloading; }};
    runSearchJob(*job, view, flags, codePage, locale, tuning);
}

}  // namespace brindle
