#include "core/search_run.h"

#include <cmath>

#include "core/app_state.h"
#include "listing/listing_paths.h"
#include "platform/code_page.h"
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

void runSearch(AppState& state, SearchRunView& view, const CodePage& codePage, const Locale& locale,
               const ScanTuning& tuning) {
    if (view.findCaption() != SearchRunTexts::find()) {
        state.StopFlag = true;
        return;
    }
    state.ItemsFound = 0;
    const int desired = desiredMatchFromText(view.desMatchText());
    view.setDesMatchText(QString::number(desired));
    const QString text = view.searchText();
    if (text.isEmpty()) return;
    const std::string query = codePage.lowerCaseQuery(text);

    view.showFound(0);
    view.setFindCaption(SearchRunTexts::stop());
    view.clearHits();
    std::int64_t filesSearched = 0;
    SearchContext ctx{state.StopFlag, state.ItemsFound, view.hitSink(), view,
                      codePage,       locale,           tuning};

    // Searches one source's file; false when it is missing. A closed main window ends the run
    // after the file being read: nobody is left to see the rest.
    auto search = [&](const QString& path, QRgb colour) {
        if (!isOrdinaryFile(path)) {
            view.message(SearchRunTexts::notFound() + path);
            return false;
        }
        const SearchListingResult result =
            SearchListing(ctx, query, path, desired, filesSearched, colour);
        if (!result.ok && !state.Unloading) view.message(result.error);
        return true;
    };
    auto finish = [&] { view.setFindCaption(SearchRunTexts::find()); };

    const int locals = state.LocalLocations.count();
    for (int row = 0; row < locals && row < state.LocalLocations.count() && !state.Unloading; ++row)
        search(localListingPath(state, row), kLocalColour);

    if (!state.TextFile.isEmpty() && !state.Unloading) {
        if (!search(mainListingPath(state), kMainColour)) {
            finish();
            return;
        }
    }

    const int offline = state.OfflineLists.count();
    for (int row = 0; row < offline && row < state.OfflineLists.count() && !state.Unloading; ++row)
        search(state.OfflineLists.rows[row].path, kOfflineColour);

    view.showSearched(filesSearched);
    finish();
}

}  // namespace brindle
