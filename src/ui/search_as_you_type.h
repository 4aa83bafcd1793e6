#pragma once

#include <QObject>
#include <QTimer>

#include "platform/exception_edge.h"
#include "search/search_listing.h"

class QLineEdit;

namespace brindle {

struct AppState;
class CodePage;
class Dialogs;
class SearchWorker;

// Search As You Type: each change the user makes to the query or the desired match restarts
// one single-shot timer, and when it fires the text as it stands is searched (core/
// typed_search.h), replacing the run going, while the setting is on and every listing of the
// run has a fresh index; otherwise nothing starts, and only Find searches. Programmatic changes
// of the boxes (Find writing back the desired match) start nothing.
class SearchAsYouType : public QObject {
    Q_OBJECT
public:
    static constexpr int kDelayMs = 40;  // after the last keystroke

    // tuning: the window's own, as it stands when the timer fires (its index folder included).
    SearchAsYouType(const AppState& state, Dialogs& dialogs, QLineEdit& query,
                    QLineEdit& desiredMatch, SearchWorker& worker, const ScanTuning& tuning,
                    const CodePage& codePage, QObject* parent = nullptr);

    // Drops the search that the timer would start: Find searches the text itself.
    void cancel() { timer_.stop(); }
    bool pending() const { return timer_.isActive(); }

private:
    void changed();
    void search();

    const AppState& state_;
    Dialogs& dialogs_;
    QLineEdit& query_;
    QLineEdit& desiredMatch_;
    SearchWorker& worker_;
    const ScanTuning& tuning_;
    const CodePage& codePage_;
    QTimer timer_;
    OneReportAtATime failureReport_;
};

}  // namespace brindle
