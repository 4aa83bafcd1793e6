#include "ui/search_worker.h"

#include <QMetaObject>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "core/app_state.h"

namespace brindle {

// What the run found since the last batch, with the counters at its end. Texts are kept in one
// buffer; a hit's texts point into it by offset.
struct SearchWorker::Batch {
    struct Span {
        std::size_t offset, length;
    };
    struct Dir {
        std::size_t firstHit;
        Span volume, folder;
        QRgb colour;
    };
    struct Kept {
        int score;
        Span name, dateText;
        std::int64_t size;
        DateTime date;
    };
    std::string text;
    std::vector<Dir> dirs;
    std::vector<Kept> hits;
    std::int64_t found = -1, searched = -1;  // -1: not shown by the run yet
    std::vector<QString> messages;           // after the hits, in order
    bool finished = false;                   // the run has ended: "Find" again
    std::uint64_t run = 0;                   // the run that sent it

    Span keep(std::string_view s) {
        const Span span{text.size(), s.size()};
        text.append(s);
        return span;
    }
    std::string_view view(Span s) const {
        return std::string_view(text).substr(s.offset, s.length);
    }
    bool empty() const { return hits.empty() && messages.empty() && !finished; }
};

// The window as the run's thread sees it: everything is gathered into the batch being filled,
// which is sent at most once a frame, at once before a message and at the end.
class SearchWorker::RunView : public SearchRunView, public HitSink {
public:
    RunView(SearchWorker& owner, std::uint64_t run, bool wantsDates)
        : owner_(owner), run_(run), wantsDates_(wantsDates) {}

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
        batch_->messages.push_back(text);
        send();
    }
    void showFound(std::int64_t n) override { batch_->found = n; }
    void showSearched(std::int64_t n) override {
        batch_->searched = n;
        if (Clock::now() - sent_ >= kInterval || batch_->hits.size() >= kMaxHits) send();
    }
    void yieldToUi() override {
        if (owner_.pollHook_) owner_.pollHook_();
    }

    // HitSink
    void directory(std::string_view volume, std::string_view folder, QRgb colour) override {
        batch_->dirs.push_back(
            {batch_->hits.size(), batch_->keep(volume), batch_->keep(folder), colour});
    }
    void hit(const Hit& hit) override {
        batch_->hits.push_back(
            {hit.score, batch_->keep(hit.name), batch_->keep(hit.dateText), hit.size, hit.date});
    }
    bool wantsDates() const override { return wantsDates_; }

private:
    using Clock = std::chrono::steady_clock;
    // A few a frame; a batch this big takes the window a millisecond or two to take in.
    static constexpr auto kInterval = std::chrono::milliseconds(5);
    static constexpr std::size_t kMaxHits = 10000;

    void send() {
        if (owner_.abandoned_) return;
        std::shared_ptr<Batch> batch = std::move(batch_);
        batch_ = std::make_shared<Batch>();
        // The directory in force goes on in the next batch.
        if (!batch->dirs.empty()) {
            const Batch::Dir& last = batch->dirs.back();
            batch_->dirs.push_back({0, batch_->keep(batch->view(last.volume)),
                                    batch_->keep(batch->view(last.folder)), last.colour});
        }
        sent_ = Clock::now();
        batch->run = run_;
        owner_.queue(std::move(batch));
    }

    SearchWorker& owner_;
    const std::uint64_t run_;
    const bool wantsDates_;
    std::shared_ptr<Batch> batch_ = std::make_shared<Batch>();
    Clock::time_point sent_ = Clock::now();
};

SearchWorker::SearchWorker(AppState& state, SearchRunView& window, HitSink& hits,
                           const CodePage& codePage, const Locale& locale, QObject* parent)
    : QObject(parent),
      state_(state),
      window_(window),
      hits_(hits),
      codePage_(codePage),
      locale_(locale) {}

SearchWorker::~SearchWorker() {
    abandoned_ = true;
    state_.StopFlag = true;
    join();
}

void SearchWorker::join() {
    if (thread_.joinable()) thread_.join();
}

void SearchWorker::start(SearchJob job, const ScanTuning& tuning) {
    join();  // a run that has shown its end may not have left its thread yet
    abandoned_ = false;
    running_ = true;
    const std::uint64_t run = ++run_;
    const bool wantsDates = hits_.wantsDates();
    thread_ = std::thread([this, run, wantsDates, tuning, job = std::move(job)] {
        // The hit counter is the run's own: the window's copy follows with each batch.
        std::int64_t found = 0;
        RunView view(*this, run, wantsDates);
        const SearchRunFlags flags{state_.StopFlag, found, [this] { return abandoned_.load(); }};
        runSearchJob(job, view, flags, codePage_, locale_, tuning);
    });
}

void SearchWorker::abandon() {
    if (!running_) return;
    abandoned_ = true;
    state_.StopFlag = true;
    join();
    state_.StopFlag = false;
    ++run_;  // drops what is still queued
    std::lock_guard lock(queueMutex_);
    queue_.clear();
    running_ = false;
    window_.setFindCaption(SearchRunTexts::find());
}

void SearchWorker::queue(std::shared_ptr<Batch> batch) {
    std::lock_guard lock(queueMutex_);
    queue_.push_back(std::move(batch));
    if (drainPosted_) return;
    drainPosted_ = true;
    QMetaObject::invokeMethod(
        this, [this] { drain(); }, Qt::QueuedConnection);
}

// Takes in the batches that have come, a few milliseconds' worth at a time: the rest waits for
// the next turn of the event loop, so that timers and painting keep their pace however fast
// hits come.
// The rows of a turn are published to the views at once: each publication costs the views
// work in proportion to the whole list.
void SearchWorker::drain() {
    constexpr auto kTurn = std::chrono::milliseconds(4);
    const auto start = std::chrono::steady_clock::now();
    std::int64_t found = -1, searched = -1;
    const auto publish = [&] {
        hits_.flush();
        if (found >= 0) {
            state_.ItemsFound = found;
            window_.showFound(found);
        }
        if (searched >= 0) window_.showSearched(searched);
        found = searched = -1;
    };
    for (;;) {
        std::shared_ptr<Batch> batch;
        {
            std::lock_guard lock(queueMutex_);
            if (queue_.empty()) {
                drainPosted_ = false;
                break;
            }
            if (std::chrono::steady_clock::now() - start >= kTurn) {
                QMetaObject::invokeMethod(
                    this, [this] { drain(); }, Qt::QueuedConnection);
                break;
            }
            batch = std::move(queue_.front());
            queue_.pop_front();
        }
        if (batch->run != run_) continue;  // of a run abandoned
        takeIn(*batch);
        if (batch->found >= 0) found = batch->found;
        if (batch->searched >= 0) searched = batch->searched;
        if (batch->messages.empty() && !batch->finished) continue;
        publish();
        for (const QString& text : batch->messages) {
            window_.message(text);
            // A message box runs the event loop: the window may have closed inside it.
            if (batch->run != run_) break;
        }
        if (batch->run != run_) continue;
        if (batch->finished) {
            running_ = false;
            window_.setFindCaption(SearchRunTexts::find());
        }
    }
    publish();
}

void SearchWorker::takeIn(const Batch& batch) {
    for (std::size_t d = 0; d < batch.dirs.size(); ++d) {
        const Batch::Dir& dir = batch.dirs[d];
        const std::size_t end =
            d + 1 < batch.dirs.size() ? batch.dirs[d + 1].firstHit : batch.hits.size();
        if (end == dir.firstHit) continue;
        hits_.directory(batch.view(dir.volume), batch.view(dir.folder), dir.colour);
        for (std::size_t i = dir.firstHit; i < end; ++i) {
            const Batch::Kept& k = batch.hits[i];
            Hit hit;
            hit.score = k.score;
            hit.name = batch.view(k.name);
            hit.dateText = batch.view(k.dateText);
            hit.size = k.size;
            hit.date = k.date;
            hits_.hit(hit);
        }
    }
}

}  // namespace brindle
