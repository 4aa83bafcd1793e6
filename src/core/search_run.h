#pragma once

#include <QString>
#include <cstdint>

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
};

// The DesMatch rule: the number the text begins with (leading spaces ignored, 0 when none),
// rounded half to even, clamped to 1..100.
int desiredMatchFromText(const QString& text);

// The path of each source's listing file, by the rules of listing/listing_paths.h.
QString localListingPath(const AppState& state, int row);  // row counts from 0
QString mainListingPath(const AppState& state);            // empty when TextFile is empty

// The Find button's click: starts a run, or, while one runs (the caption is not "Find"), sets
// StopFlag and returns at once.
void runSearch(AppState& state, SearchRunView& view, const CodePage& codePage, const Locale& locale,
               const ScanTuning& tuning = {});

}  // namespace brindle
