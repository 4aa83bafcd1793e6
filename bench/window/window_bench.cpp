// Measures the window while it works, offscreen:
//   search   a real search from SearchForm over a catalogue, with a 10 ms timer beside it:
//            the longest gap between two ticks (the window must never feel frozen) and the
//            time until the last hit is shown; the search takes the window's threads, or
//            BRINDLE_BENCH_THREADS (BRINDLE_BENCH_VERBOSE=1 prints the long gaps and the events
//            that made them);
//   startup  the time from nothing to a shown window with 2000 local locations;
//   sort     after such a search, a click on each header in turn (twice on Name): the time each
//            sort keeps the window busy;
//   publish  the list's cost of showing a million rows taken in at once, in steps of STEP rows
//            (BRINDLE_BENCH_VERBOSE=1 prints every step), and of one whole repaint;
//   type     Search As You Type over a catalogue with its index built (in the user's cache
//            folder, $XDG_CACHE_HOME/Brindle/index): TEXT typed into SearchStr one key every
//            100 ms, with a 10 ms timer beside it: for each key, the time until the hit list of
//            the text so far is shown, and the longest gap between two ticks over the typing.
//
//   brindle-window-bench search CATALOGUE QUERY [MATCH]
//   brindle-window-bench sort CATALOGUE QUERY [MATCH]
//   brindle-window-bench startup
//   brindle-window-bench publish STEP
//   brindle-window-bench type CATALOGUE TEXT
//
// Prints "name value" lines; bench/window.sh puts them beside brindle-cli on the same file.

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <tuple>

#include "core/app_state.h"
#include "core/index_keeper.h"
#include "core/startup.h"
#include "hit_list/hit_model.h"
#include "platform/code_page.h"
#include "platform/dialogs.h"
#include "platform/locale_format.h"
#include "platform/settings_store.h"
#include "ui/search_as_you_type.h"
#include "ui/search_form.h"

namespace {

// With BRINDLE_BENCH_VERBOSE=1, every event that keeps the window's thread busy for more than
// 3 ms is printed with its type and receiver, after the events sent inside it that took more
// than 0.5 ms, indented: the causes of long gaps.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (!verbose_) return QApplication::notify(receiver, event);
        const int depth = depth_++;
        QElapsedTimer clock;
        clock.start();
        const int type = event->type();
        const bool result = QApplication::notify(receiver, event);
        const qint64 ns = clock.nsecsElapsed();
        --depth_;
        if (ns > (depth == 0 ? 3000000 : 500000))
            lines_.push_back(QString("%1event %2 to %3 %4: %5 ms")
                                 .arg(QString(2 * depth, u' '))
                                 .arg(type)
                                 .arg(receiver->metaObject()->className(), receiver->objectName())
                                 .arg(double(ns) / 1e6, 0, 'f', 2));
        if (depth == 0) {
            if (ns > 3000000)
                for (const QString& line : lines_) std::fprintf(stderr, "%s\n", qPrintable(line));
            lines_.clear();
        }
        return result;
    }

private:
    const bool verbose_ = qEnvironmentVariableIsSet("BRINDLE_BENCH_VERBOSE");
    int depth_ = 0;
    QStringList lines_;
};

class SilentDialogs : public brindle::Dialogs {
public:
    void message(const QString& text) override {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    }
    bool question(const QString&) override { return true; }
    Answer abortRetryIgnore(const QString&) override { return Answer::Ignore; }
};

struct Fixture {
    QTemporaryDir dir;
    brindle::AppState state;
    brindle::SettingsStore settings{dir.filePath("config")};
    brindle::Locale locale = brindle::Locale::usEnglish();
    SilentDialogs dialogs;
    QString data() const { return dir.filePath("data") + u'/'; }
    brindle::StartupEnvironment env(const QString& commandLine) {
        return {commandLine,
                dir.path(),
                data(),
                settings,
                brindle::DateTime::fromQDateTime(QDateTime::currentDateTime()),
                locale};
    }
};

// A 10 ms timer beside the window's work, from start(): the longest gap between two ticks.
class Ticker {
public:
    explicit Ticker(bool verbose) : verbose_(verbose) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            if (last_ >= 0) longest_ = std::max(longest_, now - last_);
            if (verbose_ && last_ >= 0 && now - last_ > 14000000)
                std::fprintf(stderr, "gap of %.1f ms at %.1f ms\n", double(now - last_) / 1e6,
                             double(now) / 1e6);
            last_ = now;
        });
    }
    void start() {
        clock_.start();
        timer_.start();
    }
    void stop() { timer_.stop(); }
    qint64 nsecsElapsed() const { return clock_.nsecsElapsed(); }
    double longestGapMs() const { return double(longest_) / 1e6; }

private:
    const bool verbose_;
    QElapsedTimer clock_;
    QTimer timer_;
    qint64 last_ = -1, longest_ = 0;
};

// What a key typed into a box does, as the keyboard delivers it: a press with its text, then a
// release.
void typeKey(QWidget* box, QChar key) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(key));
    QApplication::sendEvent(box, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(key));
    QApplication::sendEvent(box, &release);
}

int search(const QString& catalogue, const QString& query, const QString& match, bool sorts) {
    Fixture f;
    brindle::SearchForm form(f.state, f.dialogs, f.locale, f.settings);
    form.load(f.env(catalogue));
    if (const int threads = qEnvironmentVariableIntValue("BRINDLE_BENCH_THREADS"); threads > 0)
        form.setSearchTuning(brindle::ScanTuning{threads});
    form.show();
    // A user types the words before Find: what the window does once shown is over by then.
    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();

    const bool verbose = qEnvironmentVariableIsSet("BRINDLE_BENCH_VERBOSE");
    Ticker ticker(verbose);
    form.findChild<QLineEdit*>("SearchStr")->setText(query);
    form.findChild<QLineEdit*>("DesMatch")->setText(match);

    qint64 searchNs = 0;
    // The run goes on its own thread; the window sees its end when the caption reads Find.
    QTimer done;
    done.setInterval(1);
    qint64 scanOverNs = -1;
    QObject::connect(&done, &QTimer::timeout, [&] {
        if (scanOverNs < 0 && form.searchWorker().scanOver()) scanOverNs = ticker.nsecsElapsed();
        if (form.searchWorker().running()) return;
        QApplication::processEvents();  // the last rows drawn
        searchNs = ticker.nsecsElapsed();
        ticker.stop();
        done.stop();
        QApplication::quit();
    });
    QTimer::singleShot(0, [&] {
        if (verbose) std::fprintf(stderr, "search\n");
        ticker.start();
        form.findButton()->click();
        done.start();
    });
    QApplication::exec();
    std::printf("search_seconds %.3f\n", double(searchNs) / 1e9);
    std::printf("longest_tick_gap_ms %.1f\n", ticker.longestGapMs());
    std::printf("scan_over_seconds %.3f\n", double(scanOverNs) / 1e9);
    std::printf("hits %lld\n", static_cast<long long>(f.state.ItemsFound));
    if (!sorts) return 0;

    // As the header clicks do (QTableView::sortByColumn would sort twice): Name, Name again
    // (descending), then Folder, Size and Match.
    QHeaderView* header = form.findChild<QTableView*>("HitList")->horizontalHeader();
    const std::tuple<const char*, int, Qt::SortOrder> clicks[] = {
        {"name", brindle::HitModel::Name, Qt::AscendingOrder},
        {"name_again", brindle::HitModel::Name, Qt::DescendingOrder},
        {"folder", brindle::HitModel::Folder, Qt::AscendingOrder},
        {"size", brindle::HitModel::Size, Qt::AscendingOrder},
        {"match", brindle::HitModel::Match, Qt::AscendingOrder}};
    for (const auto& [label, column, order] : clicks) {
        QElapsedTimer sortClock;
        sortClock.start();
        header->setSortIndicator(column, order);
        QApplication::processEvents();  // the sorted rows drawn
        std::printf("sort_%s_seconds %.3f\n", label, double(sortClock.nsecsElapsed()) / 1e9);
    }
    return 0;
}

// The views' cost of showing rows: 1,000,000 rows taken in at once, then published in steps of
// the given size in a shown window; prints the mean cost a row and the longest step.
int publish(int step) {
    Fixture f;
    brindle::SearchForm form(f.state, f.dialogs, f.locale, f.settings);
    form.load(f.env(QString()));
    form.show();
    QApplication::processEvents();
    brindle::HitModel& model = form.hitModel();
    constexpr int kRows = 1000000;
    brindle::HitModel::Rows rows;
    rows.directory("Photos Disc 12", "\\2004\\Holiday\\", brindle::HitSource::Main,
                   brindle::CodePage::defaultPage());
    for (int i = 0; i < kRows; ++i) {
        const std::string name = "IMG_" + std::to_string(i) + ".jpg";
        brindle::Hit hit;
        hit.score = 100;
        hit.name = name;
        hit.size = 1000 + i;
        rows.hit(hit);
    }
    model.append(std::move(rows));
    qint64 total = 0, longest = 0;
    while (model.pending() > 0) {
        QElapsedTimer clock;
        clock.start();
        model.publish(step);
        const qint64 insertNs = clock.nsecsElapsed();
        QApplication::processEvents();  // the view's layout and paint after the insert
        const qint64 ns = clock.nsecsElapsed();
        if (qEnvironmentVariableIsSet("BRINDLE_BENCH_VERBOSE"))
            std::fprintf(stderr, "rows %d: insert %.2f ms, then layout and paint %.2f ms\n",
                         model.rowCount(), double(insertNs) / 1e6, double(ns - insertNs) / 1e6);
        total += ns;
        longest = std::max(longest, ns);
    }
    std::printf("publish_ns_per_row %.1f\n", double(total) / kRows);
    std::printf("publish_longest_step_ms %.2f\n", double(longest) / 1e6);
    // What an insert in sight would cost on top: a whole repaint of the rows shown.
    QTableView* view = form.findChild<QTableView*>("HitList");
    QElapsedTimer paintClock;
    paintClock.start();
    constexpr int kPaints = 20;
    for (int i = 0; i < kPaints; ++i) view->viewport()->repaint();
    std::printf("repaint_ms %.2f\n", double(paintClock.nsecsElapsed()) / 1e6 / kPaints);
    std::printf("rows_in_sight %d\n", view->rowAt(view->viewport()->height() - 1) + 1);
    return 0;
}

// TEXT typed one key every 100 ms with the catalogue's index built: each key's hit list (the
// search its text starts, 40 ms after the key) is shown when its run has ended and its rows are
// drawn. A key whose text starts no search (words too short to narrow) prints "none"; one whose
// list is not shown before the next key, "missed".
int type(const QString& catalogue, const QString& text) {
    Fixture f;
    brindle::IndexKeeper keeper(brindle::CodePage::defaultPage());
    brindle::SearchForm form(f.state, f.dialogs, f.locale, f.settings);
    form.load(f.env(catalogue));
    if (const int threads = qEnvironmentVariableIntValue("BRINDLE_BENCH_THREADS"); threads > 0)
        form.setSearchTuning(brindle::ScanTuning{threads});
    form.setIndexKeeper(&keeper);
    form.show();
    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();

    constexpr qint64 kKeyEveryNs = 100000000;
    QLineEdit* box = form.findChild<QLineEdit*>("SearchStr");
    box->setFocus();
    brindle::SearchWorker& worker = form.searchWorker();
    Ticker ticker(qEnvironmentVariableIsSet("BRINDLE_BENCH_VERBOSE"));
    int typed = 0;  // keys typed so far
    qint64 keyNs = 0;
    std::uint64_t runAtKey = 0;
    std::string keyQuery;  // the text so far as its search has it
    bool shown = true;
    int searches = 0, missed = 0;
    double longestShownMs = 0;
    qint64 startedNs = -1, scanOverNs = -1;  // of the key's run, as the poll sees them
    const auto report = [&](const char* outcome, double ms) {
        std::printf("key %d \"%s\" %s", typed, qPrintable(text.left(typed)), outcome);
        if (ms >= 0) {
            const auto since = [&](qint64 ns) { return ns < 0 ? -1.0 : double(ns - keyNs) / 1e6; };
            std::printf(" %.1f ms (started %.1f, scan over %.1f), %lld hits%s", ms,
                        since(startedNs), since(scanOverNs),
                        static_cast<long long>(f.state.ItemsFound),
                        worker.rescored() ? ", from the hits before" : "");
        }
        std::printf("\n");
    };
    const auto settleKey = [&] {
        // The key before: its list shown, or none started, or missed.
        if (typed == 0 || shown) return;
        if (worker.run() == runAtKey || worker.query() != keyQuery) {
            report("none", -1);
        } else {
            ++searches;
            ++missed;
            report("missed", -1);
        }
    };
    QTimer poll;  // the end of each key's search
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (shown || worker.run() == runAtKey) return;
        // A run that the key before started late (after its wait for the run before) is not
        // this key's.
        if (worker.query() != keyQuery) return;
        if (startedNs < 0) startedNs = ticker.nsecsElapsed();
        if (scanOverNs < 0 && worker.scanOver()) scanOverNs = ticker.nsecsElapsed();
        if (worker.running()) return;
        QApplication::processEvents();  // its rows drawn
        const double ms = double(ticker.nsecsElapsed() - keyNs) / 1e6;
        shown = true;
        ++searches;
        longestShownMs = std::max(longestShownMs, ms);
        report("shown", ms);
    });
    QTimer keys;
    keys.setTimerType(Qt::PreciseTimer);
    keys.setInterval(int(kKeyEveryNs / 1000000));
    QObject::connect(&keys, &QTimer::timeout, [&] {
        settleKey();
        if (typed == text.size()) {
            keys.stop();
            poll.stop();
            ticker.stop();
            QApplication::quit();
            return;
        }
        runAtKey = worker.run();
        keyQuery = brindle::CodePage::utf8().lowerCaseQuery(text.left(typed + 1));
        keyNs = ticker.nsecsElapsed();
        startedNs = scanOverNs = -1;
        shown = false;
        typeKey(box, text[typed++]);
    });
    QTimer::singleShot(0, [&] {
        ticker.start();
        poll.start();
        keys.start();
    });
    QApplication::exec();
    std::printf("typed_searches %d\n", searches);
    std::printf("typed_missed %d\n", missed);
    std::printf("typed_longest_shown_ms %.1f\n", longestShownMs);
    std::printf("longest_tick_gap_ms %.1f\n", ticker.longestGapMs());
    std::printf("delay_ms %d\n", brindle::SearchAsYouType::kDelayMs);
    return missed == 0 ? 0 : 1;
}

int startup() {
    Fixture f;
    QDir().mkpath(f.data());
    QFile table(f.data() + "Locations.txt");
    if (!table.open(QIODevice::WriteOnly)) return 1;
    for (int i = 1; i <= 2000; ++i)
        table.write(
            QStringLiteral("\"Location %1\",\"/srv/share/folder %1/\"\r\n").arg(i).toLatin1());
    table.close();

    QElapsedTimer clock;
    clock.start();
    brindle::SearchForm form(f.state, f.dialogs, f.locale, f.settings);
    form.load(f.env(QString()));
    form.show();
    QApplication::processEvents();
    const qint64 ns = clock.nsecsElapsed();
    std::printf("startup_seconds %.3f\n", double(ns) / 1e9);
    std::printf("local_locations %d\n", f.state.LocalLocations.count());
    return f.state.LocalLocations.count() == 2000 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args[1] == "search")
        return search(args[2], args[3], args.value(4, "70"), false);
    if (args.size() >= 4 && args[1] == "sort")
        return search(args[2], args[3], args.value(4, "70"), true);
    if (args.size() == 2 && args[1] == "startup") return startup();
    if (args.size() == 3 && args[1] == "publish") return publish(args[2].toInt());
    if (args.size() == 4 && args[1] == "type") return type(args[2], args[3]);
    std::fprintf(stderr,
                 "usage: brindle-window-bench search|sort CATALOGUE QUERY [MATCH] | startup | "
                 "publish STEP | type CATALOGUE TEXT\n");
    return 2;
}
