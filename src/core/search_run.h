#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "search/search_listing.h"

namespace brindle {

struct AppState;
class Dialogs;

// The main window as the search run sees it: the Find caption, the two text boxes, the
// counters, the hit list and messages. The window implements it with its widgets, brindle-cli
// with the terminal, tests with plain fields.
class SearchRunView : public SearchProgress {
public:
    virtual QString findCaption() const = 0;
    virtual void setFindCaption(const QString& caption) = 0;
    virtual QString searchText() const = 0;    // SearchStr
    virtual QString desMatchText() const = 0;  // DesMatch
    virtual void setDesMatchText(const QString& text) = 0;
    virtual void clearHits() = 0;
    virtual HitSink& hitSink() = 0;
    virtual void message(const QString& text) = 0;  // a message box with OK
};

// The texts of a search run.
struct SearchRunTexts {
    static QString find() { return QStringLiteral("Find"); }
    static QString stop() { return QStringLiteral("Stop"); }
    static QString notFound() { return QStringLiteral("Listing file not found: "); }
    static QString notSearched() { return QStringLiteral("Could not search the listing file "); }
};

// The DesMatch rule: the number the text begins with (leading spaces ignored, 0 when none),
// rounded half to even, clamped to 1..100.
int desiredMatchFromText(const QString& text);

// The path of each source's listing file, by the rules of listing/listing_paths.h.
QString localListingPath(const AppState& state, int row);  // row counts from 0
QString mainListingPath(const AppState& state);            // empty when TextFile is empty

// One listing file of a run, with its kind: when the main listing file is missing the run ends.
struct SearchSource {
    QString path;
    HitSource kind;
};

// The sources of a search, in the order searched, with the row counts of the tables now.
std::vector<SearchSource> searchSources(const AppState& state);

// A run once its click has been read: the query (lower-cased for either encoding), the desired
// match and the sources in the order searched, with the row counts of the tables at the start.
struct SearchJob {
    SearchQuery query;
    int desiredMatch = 1;
    std::vector<SearchSource> sources;
};

// The run of the query text (not empty) at desiredMatch over the sources of state now: what
// Find runs, and what typing starts (core/typed_search.h).
SearchJob searchJobOf(const AppState& state, const QString& text, int desiredMatch,
                      const CodePage& codePage);

// The first steps of the Find button's click, on the window's thread: while a run is going
// (the caption is not "Find") it sets SearchStop and gives nothing; otherwise it reads and writes
// back DesMatch, and for a query that is not empty it clears a pending SearchStop, the hits and
// the found counter, sets the caption to "Stop" and gives the run to search.
std::optional<SearchJob> startSearch(AppState& state, SearchRunView& view,
                                     const CodePage& codePage);

// What a run shares with the thread that started it: the stop request, the hit counter, and
// whether the window has closed (the run then ends after the file being read).
struct SearchRunFlags {
    std::atomic<bool>& stop;
    std::int64_t& itemsFound;
    std::function<bool()> abandoned;
};

class IndexKeeper;

// The sources of a run, on any thread: reaches the window only through view (counters,
// messages, the hits, the caption "Find" at the end). A listing that had to be read whole for
// want of a fresh index is handed to keeper, when there is one, for a build.
void runSearchJob(const SearchJob& job, SearchRunView& view, const SearchRunFlags& flags,
                  const CodePage& codePage, const Locale& locale, const ScanTuning& tuning = {},
                  IndexKeeper* keeper = nullptr);

// The whole click on the calling thread: startSearch, then runSearchJob.
void runSearch(AppState& state, SearchRunView& view, const CodePage& codePage, const Locale& locale,
               const ScanTuning& tuning = {});

}  // namespace brindle
