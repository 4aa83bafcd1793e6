#pragma once

#include <QObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "core/search_run.h"
#include "hit_list/hit_model.h"
#include "platform/exception_edge.h"

namespace brindle {

namespace search_worker_text {
inline constexpr QLatin1StringView kFailed{"The search failed: "};
}  // namespace search_worker_text

class CodePage;
class Locale;
struct AppState;
class IndexKeeper;

// Runs the sources of a search on a thread of its own, so that the window never waits on a
// listing file. The run reaches the window only through queued calls, in the order it makes
// them: hits in batches (a few a frame, however fast they come), the two counters with each
// batch, messages, and the caption "Find" at the end. window is the window's side of the run
// (its counters, messages, caption) and hits its hit model; both are used on this object's
// thread only.
class SearchWorker : public QObject {
    Q_OBJECT
public:
    SearchWorker(AppState& state, SearchRunView& window, HitModel& hits, const CodePage& codePage,
                 const Locale& locale, QObject* parent = nullptr);
    ~SearchWorker() override;

    // Starts job (from startSearch). A run must not be going.
    void start(SearchJob job, const ScanTuning& tuning);
    // Whether a run has started and not yet shown its end.
    bool running() const { return running_; }
    // The Find button pressed as Stop during the run (startSearch has set SearchStop). Once the
    // run has read its last line nothing polls the flag any more: the request is then dropped,
    // so that it cannot end the next search, walk or download that polls it.
    void stopPressed();
    // Whether the run's thread has read its last line (its rows may still be on their way).
    bool scanOver() const { return scanOver_; }
    // Ends the run after the listing file being read and waits for its thread; what it had not
    // yet shown is dropped, and the caption reads "Find" again. Nothing arrives after this.
    void abandon();
    // Where the runs hand the listings that they read whole for want of an index; null: none.
    void setIndexKeeper(IndexKeeper* keeper) { indexKeeper_ = keeper; }
    // Called on the run's thread at each of its polls (tests hold the run there).
    void setPollHook(std::function<void()> hook) { pollHook_ = std::move(hook); }

private:
    class RunView;
    struct Batch;
    void queue(std::shared_ptr<Batch> batch);  // on the run's thread
    void drain();
    void drainAtEdge();  // drain() as an event handler
    void takeIn(Batch& batch);
    void publish(bool all = false);
    bool publishDue(std::chrono::steady_clock::time_point now) const;
    void later();
    void join();

    AppState& state_;
    SearchRunView& window_;
    HitModel& hits_;
    const CodePage& codePage_;
    const Locale& locale_;
    std::function<void()> pollHook_;
    IndexKeeper* indexKeeper_ = nullptr;
    std::thread thread_;
    std::atomic<bool> abandoned_{false};
    std::uint64_t run_ = 0;  // batches of another run are dropped
    std::mutex queueMutex_;
    std::deque<std::shared_ptr<Batch>> queue_;  // sent, not yet taken in
    bool drainPosted_ = false;
    static constexpr int kPublishRows = 50000;  // waiting: shown at the next turn
    // Rows are shown in steps for at most a few milliseconds a turn. Rows added out of sight
    // cost the list no repaint, only its headers' work for each row: about a millisecond for
    // 25,000 on a quiet machine, several while every core searches. The rows held back are
    // shown in the next turns, and once the search is over, turn after turn.
    static constexpr int kPublishStep = 10000;
    static constexpr auto kPublishTime = std::chrono::milliseconds(3);
    static constexpr auto kPublishEvery = std::chrono::milliseconds(16);
    std::chrono::steady_clock::time_point lastPublish_;
    QTimer publishTimer_;                      // the rows held back, at the next frame
    QTimer nextTurn_;                          // the next turn of drain()
    std::int64_t found_ = -1, searched_ = -1;  // taken in, not yet shown
    bool running_ = false;
    bool finishing_ = false;             // the run has ended; rows of it are still to be shown
    std::atomic<bool> scanOver_{false};  // the run's thread has made its last poll
    bool stopPressed_ = false;           // Stop was pressed during the run
    OneReportAtATime failureReport_;     // of the turns that failed
};

}  // namespace brindle
