/*
 * Runs the program's search from the command line. The arguments are checked first; then an
 * AppState is filled, either with the listing files named or from the configured settings, and
 * handed to runSearch with a view and a hit sink that take the place of the window. Rows are
 * formatted into one buffer that goes to stdout, while messages, counts and figures go to stderr.
 * The sink has to be finished before its write error can be known. Failures at start-up and during
 * the run do not hold back the rows; they are gathered into the exit status.
 */
#include "find_command.h"

#include <QDir>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "configured_state.h"
#include "core/app_state.h"
#include "core/search_run.h"
#include "listing/listing_format.h"
#include "platform/code_page.h"
#include "platform/locale_format.h"
#include "search/block_masks.h"
#include "search/hit_row_format.h"
#include "search/hit_sink.h"
#include "search/parallel_scan.h"
#include "search_index/index_location.h"

namespace brindle {

namespace {

// Printed as it stands on stdout for --help and on stderr after a usage error. The defaults it
// names are set in runFindCommand, so a change there, such as to the match of 70, has to be made
// here too.
const char kFindUsage[] =
    "Usage: brindle-cli find [OPTIONS] QUERY [LISTING_FILE...]\n"
    "       brindle-cli find [OPTIONS] --listing FILE QUERY\n"
    "\n"
    "Searches for the words of QUERY (one argument: quote it for several words). A file line\n"
    "is a hit when the share of the query's words found in its folder and name, as a\n"
    "percentage rounded half to even, is greater than the desired match.\n"
    "\n"
    "With LISTING_FILE arguments, only those files are searched, in the order given; no\n"
    "settings are read. Without them, the sources of the desktop program are searched as its\n"
    "Find button does: the listing files of the local locations, then the main listing file,\n"
    "then the offline lists. The settings and location tables are read as the program reads\n"
    "them at start-up, except defaults.txt, which only seeds the desktop program's first run;\n"
    "nothing is written back and no folder is made.\n"
    "\n"
    "Options:\n"
    "  --match TEXT    desired match percentage, read like the window's box: the number the\n"
    "                  text begins with, rounded, kept within 1 to 100 (default 70)\n"
    "  --listing FILE  read the settings as the program does when started with FILE on its\n"
    "                  command line (the settings and local locations kept for FILE); a\n"
    "                  relative FILE names a file in the current folder\n"
    "  --threads N     threads that scan each listing file (default: one per processor);\n"
    "                  the hits and their order are the same for every N\n"
    "  --ignore-accents  compare the words and the listings with accents ignored: a\n"
    "                  letter with accents matches its base letter, in either case\n"
    "                  (e finds \u00E9, \u00E8, \u00EA and \u00EB, and \u00E9 finds e);\n"
    "                  the desktop program's Ignore Accents option is not read\n"
    "  --scan          read every listing file whole, even where it has a fresh search index\n"
    "  --stats         print to stderr the scanning kernel, the threads, the bytes read,\n"
    "                  the time of each phase, the throughput, and for each listing file\n"
    "                  whether its search index answered\n"
    "  --help          show this text\n"
    "\n"
    "A listing file with a fresh search index (built by 'brindle-cli prepare' or by the\n"
    "desktop program, kept in $XDG_CACHE_HOME/Brindle/index/) has only the lines that can\n"
    "be hits read; the hits, their order and the counts are the same as a full read's. An\n"
    "index is fresh while its listing file has the device, inode, size and modification\n"
    "time it was built from.\n"
    "\n"
    "Output: one line per hit on stdout, in the order found, with the columns Match, Volume,\n"
    "Folder, Name, Size and Date separated by TAB, in UTF-8; a control character in a field\n"
    "(U+0000 to U+001F, U+007F to U+009F) is written as U+FFFD, so that every line has six\n"
    "fields. Then on stderr the lines 'Files Searched: N' and 'Items Found: M'. Start-up\n"
    "messages and listing files that are missing or cannot be read are reported on stderr;\n"
    "the search goes on with the other files, except that a missing main listing file ends\n"
    "it.\n"
    "\n"
    "Exit status: 0 when every listing file was searched and every hit written; 1 when\n"
    "start-up reported an error (the search still ran on what was read), when a listing file\n"
    "was missing, could not be read or changed while it was read (the rows of the others are\n"
    "printed all the same), or when the rows could not be written; 2 for a usage error.\n";

// Writes hit rows to stdout through one large buffer, so that printing a million rows stays
// cheap next to the search.
class StdoutHitSink : public HitSink {
public:
    // The 4096 bytes above the flush mark let a row that starts just below the mark be added
    // without first emptying the buffer, unless it needs more than that.
    StdoutHitSink(const CodePage& cp, const Locale& locale)
        : cp_(cp), locale_(locale), rows_(cp, locale) {
        reserve(kFlushAt + 4096);
    }
    // Hands over what is left but can report no error and does not flush stdout; a caller that
    // must know whether the rows arrived calls finish() first.
    ~StdoutHitSink() override { write(); }

    bool wantsDates() const override { return false; }

    void directory(std::string_view volume, std::string_view folder, HitSource,
                   const CodePage& page) override {
        rows_.setDirectory(volume, folder, page);
    }

    void hit(const Hit& hit) override {
        // The room for the row is asked before formatting, since the row is written straight into
        // the buffer with no further check of its bounds. Emptying the buffer comes before growing
        // it, because reserve() drops the old contents. A row that needs more than the whole
        // buffer makes it grow, and it stays that large.
        const std::size_t need = rows_.room(hit.name.size());
        if (size_ + need > capacity_) {
            write();
            if (need > capacity_) reserve(need);
        }
        // The writer returns the position just past the row, so its distance from the start of the
        // buffer is the new fill.
        size_ = std::size_t(rows_.write(buf_.get() + size_, hit) - buf_.get());
        if (size_ >= kFlushAt) write();
    }

    std::unique_ptr<HitSink> gatherer() const override {
        return std::make_unique<PrintedRows>(cp_, locale_);
    }
    void take(HitSink& gathered) override {
        // The cast is unchecked: only a sink made by gatherer() may be passed in.
        auto& rows = static_cast<PrintedRows&>(gathered);
        const std::string_view text = rows.text();
        if (size_ + text.size() > capacity_) write();
        if (text.size() >= kFlushAt) {
            put(text.data(), text.size());
        } else {
            // This always fits: the text is shorter than kFlushAt, the capacity never falls below
            // kFlushAt + 4096, and the buffer was emptied above if the two together were too long.
            std::memcpy(buf_.get() + size_, text.data(), text.size());
            size_ += text.size();
            if (size_ >= kFlushAt) write();
        }
        rows.clear();
    }

    // The fill goes back to 0 even when the write fails, so the sink keeps accepting hits for the
    // rest of the run without growing.
    void write() {
        if (size_ != 0) put(buf_.get(), size_);
        size_ = 0;
    }

    // Writes what is left and flushes stdout; the errno of the first write that failed, or 0.
    int finish() {
        write();
        // fwrite may have left bytes in the C library's own buffer, so a full disk can first show
        // up in this flush. EIO stands in when errno says nothing, as a result of 0 would read as
        // success.
        if (error_ == 0 && std::fflush(stdout) != 0) error_ = errno != 0 ? errno : EIO;
        return error_;
    }

private:
    // After a failed write nothing more is written: the rows would arrive with a gap.
    void put(const char* bytes, std::size_t n) {
        if (error_ != 0) return;
        // Cleared so that a value left by some earlier call is not taken for the reason of this
        // failure.
        errno = 0;
        if (std::fwrite(bytes, 1, n, stdout) != n) error_ = errno != 0 ? errno : EIO;
    }

    // 1 MiB (1,048,576 bytes): the fill at which the buffer is written out.
    static constexpr std::size_t kFlushAt = 1 << 20;

    // Called with an empty buffer.
    void reserve(std::size_t capacity) {
        buf_ = std::make_unique<char[]>(capacity);
        capacity_ = capacity;
    }

    // Both are held by reference, here and in the gatherers, and must outlive the sink.
    const CodePage& cp_;
    const Locale& locale_;
    HitRowWriter rows_;
    std::unique_ptr<char[]> buf_;
    std::size_t size_ = 0, capacity_ = 0;
    int error_ = 0;
};

// Stands in for the window during a run. The texts that the run reads and sets are plain members,
// and the calls that only refresh a display do nothing. It notes that a message came and the last
// count of files searched, which runFindCommand reads after the run.
class TerminalView : public SearchRunView {
public:
    TerminalView(QString query, QString match, StdoutHitSink& sink)
        : query_(std::move(query)), match_(std::move(match)), sink_(sink) {}

    QString findCaption() const override { return caption_; }
    void setFindCaption(const QString& caption) override { caption_ = caption; }
    QString searchText() const override { return query_; }
    QString desMatchText() const override { return match_; }
    void setDesMatchText(const QString& text) override { match_ = text; }
    void clearHits() override {}
    HitSink& hitSink() override { return sink_; }
    // Every message of a run tells of a listing file that was not searched whole.
    void message(const QString& text) override {
        // The rows handed over so far go out first, so that on a terminal the message appears
        // after them and not in the middle of a later block.
        sink_.write();
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        failed_ = true;
    }
    void showFound(std::int64_t) override {}
    void showSearched(std::int64_t n) override { searched_ = n; }
    void yieldToUi() override {}

    std::int64_t searched() const { return searched_; }
    bool failed() const { return failed_; }

private:
    // Starts as the caption of an idle Find button, the state a run would meet in the window.
    QString caption_ = SearchRunTexts::find();
    QString query_, match_;
    StdoutHitSink& sink_;
    std::int64_t searched_ = 0;
    bool failed_ = false;
};

// The figures of --stats, on stderr.
void printStats(const ScanStats& s, int threads, std::chrono::steady_clock::time_point startup,
                std::chrono::steady_clock::time_point search,
                std::chrono::steady_clock::time_point end) {
    // Converts any clock duration to seconds with a fraction, so 1500 ms becomes 1.5.
    const auto seconds = [](auto d) { return std::chrono::duration<double>(d).count(); };
    const double searchSeconds = seconds(end - search);
    std::fprintf(stderr, "Kernel: %s\n", BlockMasks::kernelName());
    // A run that recorded no thread count is shown as using one thread. The number requested can
    // be larger than the number used.
    std::fprintf(stderr, "Threads: %d requested, %d used\n", threads, std::max(s.threads, 1));
    std::fprintf(stderr, "Bytes read: %lld\n", static_cast<long long>(s.bytesRead));
    // Start-up is the time from the checked arguments to the start of the search; the search time
    // that follows includes the last write and flush of the rows.
    std::fprintf(stderr, "Start-up: %.3f s\n", seconds(search - startup));
    std::fprintf(stderr,
                 "Search: %.3f s (reading %.3f s, scanning %.3f s over all threads; "
                 "merging and writing hits %.3f s)\n",
                 searchSeconds, s.readSeconds, s.scanSeconds, s.mergeSeconds);
    // Counts in units of 10^9 bytes: 3,000,000,000 bytes in 1.5 s print as 2.00 GB/s. The test
    // avoids a division by zero when the clock did not advance.
    std::fprintf(stderr, "Throughput: %.2f GB/s\n",
                 searchSeconds > 0 ? double(s.bytesRead) / searchSeconds / 1e9 : 0.0);
    for (const auto& [path, use] : s.listings) {
        // Remains the answer for a value that the switch does not name.
        const char* how = "read whole";
        switch (use) {
            case IndexUse::Off:
                how = "read whole (--scan)";
                break;
            case IndexUse::Answered:
                how = "answered from its index";
                break;
            case IndexUse::NotNarrowing:
                how = "read whole (the query's words narrow too little)";
                break;
            case IndexUse::Missing:
                how = "read whole (no fresh index)";
                break;
            case IndexUse::NotIndexable:
                how = "read whole (a kind of listing without an index)";
                break;
        }
        std::fprintf(stderr, "Listing: %s: %s\n", path.toLocal8Bit().constData(), how);
    }
}

}  // namespace

int runFindCommand(const QStringList& args) {
    cli::CommandParser parser("find", kFindUsage);
    const QString matchOption = QStringLiteral("match"), listingOption = QStringLiteral("listing");
    const QString threadsOption = QStringLiteral("threads"), statsOption = QStringLiteral("stats");
    const QString scanOption = QStringLiteral("scan");
    const QString accentsOption = QStringLiteral("ignore-accents");
    parser.addValueOption(matchOption);
    parser.addValueOption(listingOption);
    parser.addValueOption(threadsOption);
    parser.addFlag(statsOption);
    parser.addFlag(scanOption);
    parser.addFlag(accentsOption);
    if (const std::optional<int> status = parser.parse(args)) return *status;
    // Passed on as text, unchecked: the run reads it through the view's desMatchText(), as it
    // would read the window's box, so an odd value is no usage error here.
    const QString match =
        parser.isSet(matchOption) ? parser.value(matchOption) : QStringLiteral("70");
    // Absent and empty are kept apart: without the option the program's usual settings are read,
    // while "--listing=" is refused below. In the folder /data, "lists/a.txt" becomes
    // "/data/lists/a.txt"; "C:\a.txt" is left alone because of its colon.
    std::optional<QString> listing;
    if (parser.isSet(listingOption)) listing = parser.value(listingOption);
    // A relative path names a file in the current folder, as everywhere on the command line
    // (start-up alone would look for a missing one in the data folder). Texts that the
    // listing path rule takes as full paths stay as they are.
    if (listing && !listing->isEmpty() && !QDir::isAbsolutePath(*listing) &&
        !listing->contains(u':') && !listing->contains(QStringLiteral("\\\\")))
        listing = QDir::current().absoluteFilePath(*listing);
    const QStringList positional = parser.positionalArguments();

    // The first positional argument is the query and the others are listing files, so "find a
    // b.txt" searches b.txt for a.
    if (positional.isEmpty()) return parser.usageError("a query is needed");
    int threads = defaultSearchThreads();
    if (parser.isSet(threadsOption)) {
        bool ok = false;
        // toInt clears ok for text that is no number or does not fit an int; together with the
        // lower bound, "two", "0" and "-2" all end in the usage error.
        threads = parser.value(threadsOption).toInt(&ok);
        if (!ok || threads < 1) return parser.usageError("--threads needs a number of 1 or more");
    }
    const bool stats = parser.isSet(statsOption);
    // An empty command line would silently mean "no listing file named".
    if (listing && listing->isEmpty()) return parser.usageError("--listing needs a file name");
    // More than one positional argument means that listing files were named. They are searched
    // without reading any settings, so settings kept for FILE would have no use.
    if (listing && positional.size() > 1)
        return parser.usageError("--listing cannot be combined with listing files");

    const auto startupStart = std::chrono::steady_clock::now();
    const CodePage& cp = CodePage::defaultPage();
    const Locale locale = Locale::fromEnvironment();
    AppState state;
    bool failed = false;
    if (positional.size() > 1) {
        // Each named file becomes a row of the offline lists, with its path in both fields, and
        // keeps its place in the order given. The loop starts at 1 to pass over the query.
        for (int i = 1; i < positional.size(); ++i)
            state.OfflineLists.rows.append({positional[i], positional[i]});
    } else {
        // A false result is only remembered: the search still runs on what could be read. The
        // accents option is set after this call so that the command line has the last word over
        // anything read here.
        failed = !readConfiguredState(state, listing.value_or(QString()), locale,
                                      /*createDataFolder=*/false);
    }

    // What the command finds depends on its own arguments only, not on the window's option.
    state.IgnoreAccents = parser.isSet(accentsOption);

    const auto searchStart = std::chrono::steady_clock::now();
    // Declared before the view, which keeps a reference to it.
    StdoutHitSink sink(cp, locale);
    TerminalView view(positional[0], match, sink);
    ScanStats scanStats;
    // The figures are collected in every run and printed only with --stats.
    ScanTuning tuning{threads, 0, &scanStats};
    // With --scan the index folder is left unset, so the listings are read whole.
    if (!parser.isSet(scanOption)) tuning.indexFolder = search_index::defaultIndexFolder();
    runSearch(state, view, cp, locale, tuning);
    // Comes before the counts are printed and the end time is taken, so that the rows precede the
    // summary and their writing counts as search time.
    if (const int error = sink.finish()) {
        std::fprintf(stderr, "brindle-cli find: could not write the hits: %s\n",
                     std::strerror(error));
        failed = true;
    }
    const auto searchEnd = std::chrono::steady_clock::now();
    // The files come from the last count the view was shown, the hits from the state that the run
    // updated.
    std::fprintf(stderr, "Files Searched: %lld\nItems Found: %lld\n",
                 static_cast<long long>(view.searched()), static_cast<long long>(state.ItemsFound));
    if (stats) printStats(scanStats, threads, startupStart, searchStart, searchEnd);
    // A missing main listing file stops the run before the offline lists: the job is not done.
    if (view.failed()) failed = true;
    // Status 1 covers a start-up error, a message during the run and a failed write. Finding
    // nothing is no failure and gives 0.
    return failed ? cli::kJobFailed : cli::kSuccess;
}

}  // namespace brindle
