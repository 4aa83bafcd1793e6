/*
 * Turns edits in two text boxes into searches on a worker. An edit only restarts the timer; the
 * boxes are read when it fires, so the job is built from the latest text, and an exception thrown
 * on the way is caught by the guarded handler.
 */
#include "ui/search_as_you_type.h"

#include <QLineEdit>

#include "core/app_state.h"
#include "core/typed_search.h"
#include "ui/handler_edge.h"
#include "ui/search_worker.h"

namespace brindle {

SearchAsYouType::SearchAsYouType(const AppState& state, Dialogs& dialogs, QLineEdit& query,
                                 QLineEdit& desiredMatch, SearchWorker& worker,
                                 const ScanTuning& tuning, const CodePage& codePage,
                                 QObject* parent)
    : QObject(parent),
      state_(state),
      dialogs_(dialogs),
      query_(query),
      desiredMatch_(desiredMatch),
      worker_(worker),
      tuning_(tuning),
      codePage_(codePage) {
    timer_.setSingleShot(true);
    timer_.setInterval(kDelayMs);
    // A coarse timer may fire a few milliseconds late, which the keyboard would feel.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this,
            guardedHandler(dialogs_, failureReport_, [this] { search(); }));
    // textEdited: the user's own changes (keys, paste, cut, undo), not setText.
    connect(&query_, &QLineEdit::textEdited, this, &SearchAsYouType::changed);
    connect(&desiredMatch_, &QLineEdit::textEdited, this, &SearchAsYouType::changed);
}

void SearchAsYouType::changed() {
    // Starting a running timer begins its interval anew: edits at 0, 30 and 60 ms give one search,
    // at about 100 ms.
    if (state_.SearchAsYouType && !state_.Unloading) timer_.start();
}

void SearchAsYouType::search() {
    // Checked again, since either flag may have changed while the timer ran.
    if (!state_.SearchAsYouType || state_.Unloading) return;
    std::vector<FileStamp> stamps;
    std::optional<SearchJob> job =
        typedSearch(state_, query_.text(), desiredMatch_.text(), codePage_, tuning_.indexFolder,
                    &worker_.indexCache(), &stamps);
    // Without a job the worker is not touched, so a run already going carries on.
    if (job) worker_.start(std::move(*job), tuning_, SearchWorker::Kind::Typed, std::move(stamps));
}

}  // namespace brindle
