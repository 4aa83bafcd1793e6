#pragma once

#include <QObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/search_run.h"
#include "hit_list/hit_model.h"
#include "platform/exception_edge.h"
#include "platform/file_stamp.h"

namespace brindle {

namespace search_worker_text {
inline constexpr QLatin1StringView kFailed{"The search failed: "};
}  // namespace search_worker_text

class CodePage;
class Locale;
struct AppState;
class IndexKeeper;
namespace search_index {
class IndexCache;
}  // namespace search_index

// Runs the sources of a search on a thread of its own, so that the window never waits on a
// listing file. The run reaches the window only through queued calls, in the order it makes
// them: hits in batches (a few a frame, however fast they come), the two counters with each
// batch, messages, and the caption "Find" at the end. window is the window's side of the run
// (its counters, messages, caption) and hits its hit model; both are used on this object's
// thread only.
//
// A new run replaces the one going at once: the old run is asked to stop and left to end on its
// own thread, which is joined once it has; nothing it sends after is shown.
//
// The search indexes that runs open stay open for the next runs (search_index/index_cache.h),
// each only while it is still that of its listing as the listing is.
//
// The hits of the last run that ended whole (no stop, no message, not too many hits) are kept
// beside the model's: a typed search whose hits must be among them (core/typed_search.h,
// jobNarrows), over listings that are still those that run read, is answered by scoring them
// again on the run's thread, which gives the same rows and counters as a search of the
// listings. One that narrows the typed run going waits for that run's end instead of replacing it,
// for a while: that run has gone part of the way already. Its rows are not shown meanwhile.
class SearchWorker : public QObject {
    Q_OBJECT
public:
    // How a run shows itself. Find: startSearch has cleared the hits and set the caption
    // "Stop"; the run's messages are shown. Typed: a search started by typing, which leaves the
    // caption "Find", shows no message, and keeps the hits shown until its own first ones come.
    enum class Kind { Find, Typed };

    SearchWorker(AppState& state, SearchRunView& window, HitModel& hits, const CodePage& codePage,
                 const Locale& locale, QObject* parent = nullptr);
    ~SearchWorker() override;

    // Starts job (from startSearch, or typedSearch for Typed), replacing the run going. stamps:
    // the identities of its listings as typedSearch checked them; empty: taken as the run
    // begins.
    void start(SearchJob job, const ScanTuning& tuning, Kind kind = Kind::Find,
               std::vector<FileStamp> stamps = {});
    // Whether a run has started and not yet shown its end.
    bool running() const { return running_; }
    // The kind of the last run started, and its number: each start and each abandon() counts
    // one more (benchmarks and tests tell runs apart by it).
    Kind kind() const { return kind_; }
    std::uint64_t run() const { return run_; }
    // The Find button pressed as Stop during a Find run (startSearch has set SearchStop): the
    // run's own stop request ends the file it reads. Once the run has read its last line
    // nothing polls it any more, and it is dropped with the run.
    void stopPressed();
    // Whether the run's thread has read its last line (its rows may still be on their way).
    bool scanOver() const { return current_ && current_->over; }
    // Ends every run after the listing file being read and waits for their threads; what they
    // had not yet shown is dropped, and the caption reads "Find" again. Nothing arrives after
    // this.
    void abandon();
    // Where the runs hand the listings that they read whole for want of an index; null: none.
    void setIndexKeeper(IndexKeeper* keeper) { indexKeeper_ = keeper; }
    // Called on the run's thread at each of its polls (tests hold the run there).
    void setPollHook(std::function<void()> hook) { pollHook_ = std::move(hook); }
    // Runs whose threads have not been joined yet, the current one included (tests).
    int threads() const { return int(retired_.size()) + (thread_.joinable() ? 1 : 0); }
    // The indexes kept open for the runs, which the check before a typed search shares.
    search_index::IndexCache& indexCache() const { return *indexCache_; }
    // Whether the last run started was answered from the hits of the one before (tests and
    // benchmarks).
    bool rescored() const { return rescored_; }
    // The query of the last run started, lower-cased in UTF-8 (benchmarks).
    const std::string& query() const { return query_; }
    // The most hits kept for a narrower query; a run with more keeps none.
    static constexpr std::size_t kMostKept = 100000;
    // The most hits scored again on the window's thread: a couple of milliseconds' work, less
    // than the hand-over to a thread and back.
    static constexpr std::size_t kRescoreHere = 20000;
    // How long a narrower typed query waits for the end of the run going before it is searched
    // on its own.
    static constexpr auto kMostWait = std::chrono::milliseconds(100);
    void setMostWait(std::chrono::milliseconds wait) { waitLimit_.setInterval(wait); }  // tests
    // The most hits scored again on the window's thread; more go to a thread (tests).
    void setMostRescoredHere(std::size_t rows) { mostRescoredHere_ = rows; }

private:
    class RunView;
    struct Batch;
    struct Finished;
    // What a run's thread shares with the window's: its own stop request, which SearchListing
    // takes up and clears at its next poll, and whether it was replaced or given up (it then
    // ends after the file being read and sends nothing more).
    struct Control {
        std::atomic<bool> stop{false};
        std::atomic<bool> abandoned{false};
        std::atomic<bool> over{false};  // the thread has made its last poll
    };
    struct Retired {
        std::thread thread;
        std::shared_ptr<Control> control;
    };
    // A typed job waiting for the end of the run whose hits will answer it.
    struct Waiting {
        SearchJob job;
        ScanTuning tuning;
        std::vector<FileStamp> stamps;
    };
    void retire();  // the current run asked to stop and left to end on its own
    void startRun(SearchJob job, const ScanTuning& tuning, Kind kind,
                  std::vector<FileStamp> stamps);
    // Whether a typed job over listings so stamped may wait for the run going (or the one
    // already waited for), whose hits will hold all of its own.
    bool mayWait(const SearchJob& job, const std::vector<FileStamp>& stamps) const;
    void wait(SearchJob job, const ScanTuning& tuning, std::vector<FileStamp> stamps);
    void feederEnded(Batch& end);  // the end of the run waited for, taken in
    void stopWaiting();            // that run asked to stop, the job waiting dropped
    void takeQueuedEnd();          // a run's end sent and not yet taken in, for finished_
    void reap(bool wait);          // joins the retired threads that have ended; wait: all of them
    void queue(std::shared_ptr<Batch> batch);  // on the run's thread
    void drain();
    void drainAtEdge();  // drain() as an event handler
    void takeIn(Batch& batch);
    // On the run's thread: the hits of older that are hits of job, as job's run would show them.
    static void rescore(const SearchJob& job, const Finished& older, RunView& view);
    // The same on this thread, as the one batch of run.
    static std::shared_ptr<Batch> rescoredHere(SearchJob job, const Finished& older,
                                               std::vector<FileStamp> stamps, std::uint64_t run);
    std::size_t mostRescoredHere_ = kRescoreHere;
    void publish(bool all = false);
    bool publishDue(std::chrono::steady_clock::time_point now) const;
    void later();

    AppState& state_;
    SearchRunView& window_;
    HitModel& hits_;
    const CodePage& codePage_;
    const Locale& locale_;
    std::function<void()> pollHook_;
    IndexKeeper* indexKeeper_ = nullptr;
    std::shared_ptr<search_index::IndexCache> indexCache_;
    std::thread thread_;  // the current run's
    std::shared_ptr<Control> current_;
    std::vector<Retired> retired_;
    std::uint64_t run_ = 0;  // batches of another run are dropped
    Kind kind_ = Kind::Find;
    bool clearPending_ = false;  // a Typed run's first batch clears the hits shown before
    bool rescored_ = false;
    std::string query_;
    std::uint64_t stoppedRun_ = 0;              // a run that Stop ended early: its hits are not all
    std::shared_ptr<const Finished> finished_;  // the last run that ended whole
    // The current run's typed job and stamps, while it may answer a narrower one.
    std::shared_ptr<const SearchJob> currentJob_;
    std::vector<FileStamp> currentStamps_;
    // The run waited for (its thread among the retired ones), and the job waiting on it.
    std::shared_ptr<Control> feeder_;
    std::uint64_t feederRun_ = 0;
    std::shared_ptr<const SearchJob> feederJob_;
    std::vector<FileStamp> feederStamps_;
    std::optional<Waiting> waiting_;
    QTimer waitLimit_;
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
    bool finishing_ = false;          // the run has ended; rows of it are still to be shown
    OneReportAtATime failureReport_;  // of the turns that failed
};

}  // namespace brindle
