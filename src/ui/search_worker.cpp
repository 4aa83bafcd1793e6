#include "ui/search_worker.h"

#include <QMetaObject>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/typed_search.h"
#include "hit_list/rescored_hits.h"
#include "platform/exception_edge.h"
#include "search_index/index_cache.h"

namespace brindle {
namespace {

// Whether the hits of newer are among those of older, over listings as they were for older:
// the same sources in the same order, accents treated alike, and wordsNarrow in the queries'
// forms for both encodings.
bool jobNarrows(const SearchJob& older, const SearchJob& newer) {
    if (older.query.ignoreAccents != newer.query.ignoreAccents) return false;
    if (older.sources.size() != newer.sources.size()) return false;
    for (std::size_t i = 0; i < older.sources.size(); ++i)
        if (older.sources[i].path != newer.sources[i].path ||
            older.sources[i].kind != newer.sources[i].kind)
            return false;
    return wordsNarrow(older.query.codePage, older.desiredMatch, newer.query.codePage,
                       newer.desiredMatch) &&
           wordsNarrow(older.query.utf8, older.desiredMatch, newer.query.utf8, newer.desiredMatch);
}

}  // namespace

// A run that ended whole: every hit of its job over the listings as stamped.
struct SearchWorker::Finished {
    SearchJob job;
    std::vector<FileStamp> stamps;
    HitModel::Rows rows;
    std::int64_t found = 0, searched = 0;
};

// What the run found since the last batch, in the hit model's own layout, with the counters at
// its end.
struct SearchWorker::Batch {
    HitModel::Rows rows;
    std::size_t hits = 0;
    std::int64_t found = -1, searched = -1;  // -1: not shown by the run yet
    std::vector<QString> messages;           // after the hits, in order
    bool finished = false;                   // the run has ended: "Find" again
    std::uint64_t run = 0;                   // the run that sent it
    std::shared_ptr<const Finished> whole;   // with the end of a run that ended whole
};

// The window as the run's thread sees it: everything is gathered into the batch being filled,
// which is sent at most once a frame, at once before a message and at the end.
class SearchWorker::RunView : public SearchRunView, public HitSink {
public:
    RunView(SearchWorker& owner, const Control& control, std::uint64_t run, bool wantsDates)
        : owner_(owner), control_(control), run_(run), wantsDates_(wantsDates) {}

    // Keeps a copy of every hit sent for job over the listings as stamped, to go with the
    // run's end if it ends whole.
    void keepFor(const SearchJob& job, std::vector<FileStamp> stamps) {
        kept_ = std::make_shared<Finished>();
        kept_->job = job;
        kept_->stamps = std::move(stamps);
    }

    // SearchRunView: only what runSearchJob uses.
    QString findCaption() const override { return SearchRunTexts::stop(); }
    void setFindCaption(const QString& caption) override {
        if (caption == SearchRunTexts::find()) batch_->finished = true;
        send();
    }
    QString searchText() const override { return {}; }
    QString desMatchText() const override { return {}; }
    void setDesMatchText(const QString&) override {}
    void clearHits() override {}
    HitSink& hitSink() override { return *this; }
    void message(const QString& text) override {
        kept_.reset();  // a listing not found or not read: its hits are missing
        batch_->messages.push_back(text);
        send();
    }
    void showFound(std::int64_t n) override {
        batch_->found = n;
        found_ = n;
    }
    void showSearched(std::int64_t n) override {
        batch_->searched = n;
        searched_ = n;
        if (Clock::now() - sent_ >= kInterval || batch_->hits >= kMaxHits) send();
    }
    void yieldToUi() override {
        if (owner_.pollHook_) owner_.pollHook_();
    }

    // HitSink
    void directory(std::string_view volume, std::string_view folder, HitSource source,
                   const CodePage& page) override {
        batch_->rows.directory(volume, folder, source, page);
        volume_.assign(volume);
        folder_.assign(folder);
        source_ = source;
        page_ = &page;
        inDirectory_ = true;
    }
    void hit(const Hit& hit) override {
        batch_->rows.hit(hit);
        ++batch_->hits;
    }
    bool wantsDates() const override { return wantsDates_; }
    std::unique_ptr<HitSink> gatherer() const override {
        return std::make_unique<HitModel::Rows>();
    }
    void take(HitSink& gathered) override {
        auto& rows = static_cast<HitModel::Rows&>(gathered);
        batch_->hits += rows.size();
        if (rows.lastDirectory(volume_, folder_, source_, page_)) inDirectory_ = true;
        batch_->rows.append(rows);
    }

private:
    using Clock = std::chrono::steady_clock;
    // A few a frame; a batch this big takes the window a millisecond or two to take in.
    static constexpr auto kInterval = std::chrono::milliseconds(5);
    static constexpr std::size_t kMaxHits = 5000;

    void send() {
        if (control_.abandoned) return;
        if (kept_) {
            if (kept_->rows.size() + batch_->rows.size() > kMostKept)
                kept_.reset();
            else
                kept_->rows.appendCopy(batch_->rows);
        }
        if (kept_ && batch_->finished) {
            kept_->found = found_;
            kept_->searched = searched_;
            batch_->whole = std::move(kept_);
        }
        std::shared_ptr<Batch> batch = std::move(batch_);
        batch_ = std::make_shared<Batch>();
        // Room for as many rows as the batch just sent, and a quarter more: while hits pour in,
        // a batch then fills without growing, which would copy it and fault in fresh pages
        // each time on a thread that the window's own page faults wait for.
        const std::size_t rows = batch->rows.size(), text = batch->rows.textSize();
        if (rows > 0) batch_->rows.reserve(rows + rows / 4, text + text / 4);
        // The directory in force goes on in the next batch.
        if (inDirectory_) batch_->rows.directory(volume_, folder_, source_, *page_);
        sent_ = Clock::now();
        batch->run = run_;
        owner_.queue(std::move(batch));
    }

    SearchWorker& owner_;
    const Control& control_;
    const std::uint64_t run_;
    const bool wantsDates_;
    std::shared_ptr<Batch> batch_ = std::make_shared<Batch>();
    std::string volume_, folder_;  // the directory in force
    HitSource source_ = HitSource::Main;
    const CodePage* page_ = nullptr;
    bool inDirectory_ = false;
    Clock::time_point sent_ = Clock::now();
    std::shared_ptr<Finished> kept_;  // null: the run keeps nothing
    std::int64_t found_ = 0, searched_ = 0;
};

SearchWorker::SearchWorker(AppState& state, SearchRunView& window, HitModel& hits,
                           const CodePage& codePage, const Locale& locale, QObject* parent)
    : QObject(parent),
      state_(state),
      window_(window),
      hits_(hits),
      codePage_(codePage),
      locale_(locale),
      indexCache_(std::make_shared<search_index::IndexCache>()) {
    publishTimer_.setSingleShot(true);
    publishTimer_.setTimerType(Qt::PreciseTimer);
    connect(&publishTimer_, &QTimer::timeout, this, [this] { drainAtEdge(); });
    // The next turn goes through the timers, not the posted events: turns posted one after
    // another would hold every timer of the window back until the run's rows were all shown.
    nextTurn_.setSingleShot(true);
    nextTurn_.setTimerType(Qt::PreciseTimer);
    connect(&nextTurn_, &QTimer::timeout, this, [this] { drainAtEdge(); });
    waitLimit_.setSingleShot(true);
    waitLimit_.setInterval(kMostWait);
    connect(&waitLimit_, &QTimer::timeout, this, [this] {
        catchAtEdge(
            [this] {
                if (!waiting_) return;
                Waiting w = std::move(*waiting_);
                stopWaiting();
                startRun(std::move(w.job), w.tuning, Kind::Typed, std::move(w.stamps));
            },
            [this](const QString& why) {
                failureReport_([&] { window_.message(search_worker_text::kFailed + why); });
            });
    });
}

SearchWorker::~SearchWorker() {
    stopWaiting();
    retire();
    reap(true);
}

void SearchWorker::retire() {
    if (!thread_.joinable()) return;
    current_->abandoned = true;
    current_->stop = true;
    retired_.push_back({std::move(thread_), current_});
}

void SearchWorker::reap(bool wait) {
    std::erase_if(retired_, [wait](Retired& r) {
        if (!wait && !r.control->over) return false;
        r.thread.join();  // at once when over: the thread has only its return left
        return true;
    });
}

void SearchWorker::start(SearchJob job, const ScanTuning& tuning, Kind kind,
                         std::vector<FileStamp> stamps) {
    takeQueuedEnd();
    const bool answered = kind == Kind::Typed && finished_ && !stamps.empty() &&
                          stamps == finished_->stamps && jobNarrows(finished_->job, job);
    if (kind == Kind::Typed && !answered && mayWait(job, stamps)) {
        wait(std::move(job), tuning, std::move(stamps));
        return;
    }
    stopWaiting();
    startRun(std::move(job), tuning, kind, std::move(stamps));
}

void SearchWorker::takeQueuedEnd() {
    std::lock_guard lock(queueMutex_);
    for (const std::shared_ptr<Batch>& batch : queue_)
        if (batch->finished && batch->whole && batch->run != stoppedRun_ &&
            (batch->run == run_ || (feeder_ && batch->run == feederRun_)))
            finished_ = batch->whole;
}

bool SearchWorker::mayWait(const SearchJob& job, const std::vector<FileStamp>& stamps) const {
    if (stamps.empty()) return false;
    if (feeder_) return stamps == feederStamps_ && jobNarrows(*feederJob_, job);
    return running_ && kind_ == Kind::Typed && thread_.joinable() && current_ && !current_->over &&
           currentJob_ && stamps == currentStamps_ && jobNarrows(*currentJob_, job);
}

void SearchWorker::wait(SearchJob job, const ScanTuning& tuning, std::vector<FileStamp> stamps) {
    if (!feeder_) {
        // The run going goes on to its end, unseen.
        feeder_ = std::move(current_);
        feederRun_ = run_;
        feederJob_ = std::move(currentJob_);
        feederStamps_ = std::move(currentStamps_);
        retired_.push_back({std::move(thread_), feeder_});
        waitLimit_.start();
    }
    query_ = job.query.utf8;
    waiting_ = Waiting{std::move(job), tuning, std::move(stamps)};
    ++run_;
    {
        std::lock_guard lock(queueMutex_);
        std::erase_if(queue_, [this](const std::shared_ptr<Batch>& b) {
            return b->run != feederRun_ || !b->finished;
        });
    }
    finishing_ = false;
    found_ = searched_ = -1;
    lastPublish_ = {};
    publishTimer_.stop();
    clearPending_ = true;
    rescored_ = false;
    running_ = true;
}

void SearchWorker::stopWaiting() {
    waitLimit_.stop();
    waiting_.reset();
    if (!feeder_) return;
    feeder_->abandoned = true;
    feeder_->stop = true;
    feeder_.reset();
    feederRun_ = 0;
    feederJob_.reset();
    feederStamps_.clear();
}

void SearchWorker::feederEnded(Batch& end) {
    if (end.whole && end.run != stoppedRun_) finished_ = std::move(end.whole);
    std::optional<Waiting> w = std::move(waiting_);
    feeder_.reset();  // ended: nothing to stop
    stopWaiting();
    reap(false);
    if (w) startRun(std::move(w->job), w->tuning, Kind::Typed, std::move(w->stamps));
}

void SearchWorker::startRun(SearchJob job, const ScanTuning& runTuning, Kind kind,
                            std::vector<FileStamp> stamps) {
    // The run going is not waited for: it stops at its next poll, on its own thread.
    retire();
    reap(false);
    const std::uint64_t run = ++run_;  // drops what the runs before sent
    {
        std::lock_guard lock(queueMutex_);
        queue_.clear();
    }
    finishing_ = false;
    found_ = searched_ = -1;
    lastPublish_ = {};
    publishTimer_.stop();
    kind_ = kind;
    clearPending_ = kind == Kind::Typed;
    // A typed query that only narrows the last whole run, over the same listings unchanged.
    std::shared_ptr<const Finished> narrowed;
    if (kind == Kind::Typed && finished_ && !stamps.empty() && stamps == finished_->stamps &&
        jobNarrows(finished_->job, job))
        narrowed = finished_;
    rescored_ = narrowed != nullptr;
    query_ = job.query.utf8;
    currentJob_.reset();
    currentStamps_.clear();
    if (kind == Kind::Typed && !stamps.empty()) {
        currentJob_ = std::make_shared<const SearchJob>(job);
        currentStamps_ = stamps;
    }
    // A typed search that replaces a Find's run ends that run for the user too.
    if (kind == Kind::Typed && window_.findCaption() != SearchRunTexts::find())
        window_.setFindCaption(SearchRunTexts::find());
    running_ = true;
    auto control = std::make_shared<Control>();
    if (narrowed && narrowed->rows.size() <= mostRescoredHere_) {
        control->over = true;
        current_ = std::move(control);
        queue(rescoredHere(std::move(job), *narrowed, std::move(stamps), run));
        return;
    }
    const bool wantsDates = hits_.wantsDates();
    ScanTuning tuning = runTuning;
    if (!tuning.indexCache) tuning.indexCache = indexCache_;
    try {
        IndexKeeper* const keeper = indexKeeper_;
        thread_ = std::thread([this, run, wantsDates, tuning, keeper, control, narrowed,
                               job = std::move(job), stamps = std::move(stamps)]() mutable {
            // The hit counter is the run's own: the window's copy follows with each batch.
            std::int64_t found = 0;
            RunView view(*this, *control, run, wantsDates);
            const SearchRunFlags flags{control->stop, found,
                                       [&control] { return control->abandoned.load(); }};
            // The edge of the run's thread: a run that fails says why and ends as any other.
            catchAtEdge(
                [&] {
                    // Stamped before the listings are read: one that changes after no longer
                    // matches its stamp.
                    if (stamps.empty())
                        stamps = listingStamps(job.sources).value_or(std::vector<FileStamp>{});
                    if (!stamps.empty() || job.sources.empty())
                        view.keepFor(job, std::move(stamps));
                    if (narrowed)
                        rescore(job, *narrowed, view);
                    else
                        runSearchJob(job, view, flags, codePage_, locale_, tuning, keeper);
                },
                [&](const QString& why) {
                    view.message(search_worker_text::kFailed + why);
                    view.setFindCaption(SearchRunTexts::find());
                });
            control->over = true;
        });
    } catch (...) {
        // No thread (the system has none to give): no run, and Find again for the next.
        running_ = false;
        window_.setFindCaption(SearchRunTexts::find());
        throw;
    }
    current_ = std::move(control);
}

void SearchWorker::rescore(const SearchJob& job, const Finished& older, RunView& view) {
    HitModel::Rows rows = rescoreHits(older.rows, job.query, job.desiredMatch);
    const auto found = std::int64_t(rows.size());
    view.take(rows);
    view.showFound(found);
    view.showSearched(older.searched);
    view.setFindCaption(SearchRunTexts::find());
}

std::shared_ptr<SearchWorker::Batch> SearchWorker::rescoredHere(SearchJob job,
                                                                const Finished& older,
                                                                std::vector<FileStamp> stamps,
                                                                std::uint64_t run) {
    auto whole = std::make_shared<Finished>();
    whole->rows = rescoreHits(older.rows, job.query, job.desiredMatch);
    whole->found = std::int64_t(whole->rows.size());
    whole->searched = older.searched;
    whole->job = std::move(job);
    whole->stamps = std::move(stamps);
    auto end = std::make_shared<Batch>();
    end->rows.appendCopy(whole->rows);
    end->hits = whole->rows.size();
    end->found = whole->found;
    end->searched = whole->searched;
    end->finished = true;
    end->run = run;
    end->whole = std::move(whole);
    return end;
}

void SearchWorker::stopPressed() {
    // The request is the run's own from here: nothing else polls SearchStop.
    state_.SearchStop = false;
    if (running_ && kind_ == Kind::Find) {
        current_->stop = true;
        stoppedRun_ = run_;
    }
}

void SearchWorker::abandon() {
    stopWaiting();
    retire();
    // Also seen by what holds a run at its poll (tests).
    state_.SearchStop = true;
    reap(true);
    state_.SearchStop = false;
    if (!running_) return;
    ++run_;  // drops what is still queued
    publishTimer_.stop();
    nextTurn_.stop();
    std::lock_guard lock(queueMutex_);
    queue_.clear();
    // The turn stopped above may have been the drain marked as posted: without this, the
    // next run's batches would wait for a drain that never comes.
    drainPosted_ = false;
    running_ = false;
    finishing_ = false;
    clearPending_ = false;
    window_.setFindCaption(SearchRunTexts::find());
}

void SearchWorker::queue(std::shared_ptr<Batch> batch) {
    std::lock_guard lock(queueMutex_);
    queue_.push_back(std::move(batch));
    if (drainPosted_) return;
    drainPosted_ = true;
    QMetaObject::invokeMethod(
        this, [this] { drainAtEdge(); }, Qt::QueuedConnection);
}

// Takes in the batches that have come, a few milliseconds' worth at a time: the rest waits for
// the next turn of the event loop, so that timers and painting keep their pace however fast
// hits come. A turn either shows rows (and takes in only in what is left of its time) or takes
// in batches; their rows are shown in a turn of their own.
void SearchWorker::drainAtEdge() {
    catchAtEdge([this] { drain(); },
                [this](const QString& why) {
                    failureReport_([&] { window_.message(search_worker_text::kFailed + why); });
                });
}

void SearchWorker::drain() {
    constexpr auto kTurn = std::chrono::milliseconds(3);
    const auto start = std::chrono::steady_clock::now();
    // Rows of an earlier run that a typed run is to clear are never shown.
    const bool published = !clearPending_ && hits_.pending() > 0 && publishDue(start);
    if (published) publish();
    bool tookIn = false;
    for (;;) {
        std::shared_ptr<Batch> batch;
        {
            std::lock_guard lock(queueMutex_);
            if (queue_.empty()) {
                drainPosted_ = false;
                break;
            }
            if (std::chrono::steady_clock::now() - start >= kTurn) {
                nextTurn_.start(0);
                break;
            }
            batch = std::move(queue_.front());
            queue_.pop_front();
        }
        if (batch->run != run_) {  // of a run replaced or abandoned, or waited for
            if (feeder_ && batch->run == feederRun_ && batch->finished) feederEnded(*batch);
            continue;
        }
        if (clearPending_) {
            clearPending_ = false;
            window_.clearHits();
        }
        takeIn(*batch);
        tookIn = true;
        if (batch->found >= 0) found_ = batch->found;
        if (batch->searched >= 0) searched_ = batch->searched;
        if (!batch->messages.empty() && kind_ == Kind::Find) {
            publish(true);
            for (const QString& text : batch->messages) {
                window_.message(text);
                // A message box runs the event loop: the window may have closed inside it.
                if (batch->run != run_) break;
            }
            if (batch->run != run_) continue;
        }
        // The run ends for the window once its last rows are shown.
        if (batch->finished) {
            finishing_ = true;
            if (batch->whole && batch->run != stoppedRun_) finished_ = std::move(batch->whole);
        }
    }
    if (published || tookIn)
        later();
    else
        publish();
}

// Rows are shown to the views at most once a frame while the run goes on, or as soon as a
// full step of them waits: a table view's work at each insert grows with the rows it already
// lists, so fewer, larger inserts cost it less. Once the run has ended, a step every turn.
bool SearchWorker::publishDue(std::chrono::steady_clock::time_point now) const {
    return finishing_ || hits_.pending() >= kPublishRows || now - lastPublish_ >= kPublishEvery;
}

// The rows and counters held back: at the next turn when due, else at the next frame.
void SearchWorker::later() {
    const auto now = std::chrono::steady_clock::now();
    if (publishDue(now)) {
        std::lock_guard lock(queueMutex_);
        if (!drainPosted_) {
            drainPosted_ = true;
            nextTurn_.start(0);
        }
    } else if (!publishTimer_.isActive()) {
        publishTimer_.start(std::chrono::duration_cast<std::chrono::milliseconds>(
                                kPublishEvery - (now - lastPublish_)) +
                            std::chrono::milliseconds(1));
    }
}

// Shows the rows taken in, in steps of kPublishStep for at most kPublishTime, with the counters,
// when due (the counters go with the rows); all: every row, now, before a message or the end.
void SearchWorker::publish(bool all) {
    if (clearPending_) return;  // nothing of the current run has come
    bool done = true;
    const auto now = std::chrono::steady_clock::now();
    if (!all && !publishDue(now)) {
        later();
        return;
    }
    lastPublish_ = now;
    if (all)
        hits_.flush();
    else {
        // Steps until the turn's time is up; the rest in the next turns, so that no turn of the
        // event loop runs long.
        do {
            done = hits_.publish(kPublishStep);
        } while (!done && std::chrono::steady_clock::now() - now < kPublishTime);
        if (!done) later();
    }
    if (found_ >= 0) {
        state_.ItemsFound = found_;
        window_.showFound(found_);
    }
    if (searched_ >= 0) window_.showSearched(searched_);
    found_ = searched_ = -1;
    if (done && finishing_) {
        finishing_ = false;
        running_ = false;
        reap(false);
        window_.setFindCaption(SearchRunTexts::find());
    }
}

void SearchWorker::takeIn(Batch& batch) { hits_.append(std::move(batch.rows)); }

}  // namespace brindle
