/*
 * Writes the listing of one folder tree to a file or to standard output, using the same walk as
 * the desktop program. The destination is opened before the walk, and the walk's text passes
 * through a sink that remembers the first write error and raises a shared stop flag. Problems
 * collect in one string, filled by the walk and by the dialogs that answer in a user's place, and
 * are printed after the end. A named file is replaced only when the walk ended whole and the final
 * flush succeeded; otherwise the command ends with status 1.
 */
#include "index_command.h"

#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "command_line.h"
#include "indexing/index_folder.h"
#include "listing/listing_format.h"
#include "platform/atomic_file.h"
#include "platform/caption_sink.h"
#include "platform/code_page.h"
#include "platform/dialogs.h"
#include "platform/file_system.h"
#include "platform/locale_format.h"
#include "platform/output_file.h"

namespace brindle {

namespace {

const char kIndexUsage[] =
    "Usage: brindle-cli index [OPTIONS] FOLDER\n"
    "\n"
    "Writes the listing of the folder tree at FOLDER, exactly as the desktop program's\n"
    "refresh writes the listing of a local location: one block per folder, depth first,\n"
    "names in the file system's own order, in UTF-8 (the byte order mark first) with CR LF\n"
    "line ends.\n"
    "Hidden entries (names beginning with '.'), entries that are neither files nor folders,\n"
    "and symbolic links to folders are left out.\n"
    "\n"
    "Options:\n"
    "  --volume NAME  the volume name of every block (default: FOLDER's own name)\n"
    "  --output FILE  write the listing to FILE: first into a temporary file beside it,\n"
    "                 which then replaces FILE in one step, so that FILE is never half\n"
    "                 written; a link is written through to its file, and a FILE that is\n"
    "                 no ordinary file (a folder, a FIFO, a device) is refused\n"
    "                 (default: standard output)\n"
    "  --code-page    write the 8-bit form of earlier versions and other tools instead, in the\n"
    "                 listing code page (Windows-1252): a name it cannot hold is written with\n"
    "                 \"?\" for what it cannot hold, without its size and date\n"
    "  --threads N    threads that read folders at once, 1 or more (default: one per\n"
    "                 processor); the listing and the problem lines are the same for every N\n"
    "  --stats        print to stderr the folders and files listed, the threads, and the\n"
    "                 time spent enumerating folders, reading the status of entries (both\n"
    "                 summed over the threads) and writing the listing\n"
    "  --help         show this text\n"
    "\n"
    "Entries that could not be listed properly are named on stderr, one per line. When the\n"
    "listing cannot be written (a full disk), that is said once and the walk stops.\n"
    "\n"
    "Exit status: 0 when everything was listed, 1 when problems were met or the listing\n"
    "could not be written, 2 for a usage error.\n";

using Clock = std::chrono::steady_clock;

// Takes nanoseconds, the tick of steady_clock in the usual Linux standard libraries: 2,500,000,000
// gives 2.5. The sums above it are plain tick counts, so another tick length would need a
// conversion there.
double secondsOf(std::int64_t ns) { return double(ns) / 1e9; }

// Passes every call on to the real file system and adds up its time, over all threads.
class TimedFileSystem final : public FileSystem {
public:
    explicit TimedFileSystem(FileSystem& real) : real_(real) {}

    FsError listFolder(const std::string& folder, FolderEntries& entries) override {
        const Clock::time_point start = Clock::now();
        const FsError e = real_.listFolder(folder, entries);
        // Added after each call, failed ones included, as they take time too.
        enumerationNs += (Clock::now() - start).count();
        return e;
    }
    FsError lstat(const std::string& folder, std::string_view name, EntryStatus& status) override {
        const Clock::time_point start = Clock::now();
        const FsError e = real_.lstat(folder, name, status);
        statNs += (Clock::now() - start).count();
        return e;
    }
    FsError stat(const std::string& folder, std::string_view name, EntryStatus& status) override {
        const Clock::time_point start = Clock::now();
        const FsError e = real_.stat(folder, name, status);
        statNs += (Clock::now() - start).count();
        return e;
    }
    void release() override { real_.release(); }

    // Atomic because several walking threads add to them at once. As sums over threads they can
    // exceed the elapsed time: four threads busy for 1 s each add up to 4 s.
    std::atomic<std::int64_t> enumerationNs{0}, statNs{0};

private:
    FileSystem& real_;
};

// Writes text to stderr in a few large writes: a walk may name tens of thousands of entries.
void printLines(const QString& problems) {
    // Problem lines are kept with CR LF ends; a terminal or script reading stderr gets plain LF.
    QByteArray bytes = problems.toLocal8Bit();
    bytes.replace("\r\n", "\n");
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

// Where the walk's lines go. The first write that fails ends the walk: the listing is lost
// then, and the error is the output's, not that of the entry the walk was at. What the walk
// adds afterwards is dropped.
class ListingOutput : public ByteSink {
public:
    ListingOutput(ByteSink& out, std::atomic<bool>& stop) : out_(out), stop_(stop) {}

    bool failed() const { return bool(error_); }
    std::int64_t writingNs = 0;

    // Moves the pending text to the real output and flushes that. Only the first error is kept and
    // every later call returns it, so the final flush in runIndexCommand also reports a failure
    // from the middle of the walk.
    FsError flush() override {
        if (!error_) {
            // With nothing waiting in the output, the two buffers are swapped, which saves copying
            // the text; otherwise it is added behind what is there to keep the order.
            if (out_.pending().empty())
                out_.pending().swap(pending_);
            else
                out_.pending() += pending_;
            const Clock::time_point start = Clock::now();
            error_ = out_.flush();
            writingNs += (Clock::now() - start).count();
        }
        // Cleared after a failure as well, so that text the walk still adds does not pile up in
        // memory.
        pending_.clear();
        if (error_) stop_ = true;
        return error_;
    }

private:
    ByteSink& out_;
    std::atomic<bool>& stop_;
    FsError error_;
};

// Errors of no known kind are not asked about: the walk goes on without the failed step, and
// the message becomes a problem line. Once the output has failed, the walk is only left.
class ReportingDialogs : public Dialogs {
public:
    ReportingDialogs(QString& problems, const ListingOutput& output)
        : problems_(problems), output_(output) {}
    void message(const QString& text) override { add(text); }
    bool question(const QString& text) override {
        add(text);
        // The answer is no, since there is nobody to ask; the question itself becomes a problem
        // line.
        return false;
    }
    Answer abortRetryIgnore(const QString& text) override {
        // No line is added here: the output's own error is printed once at the end, and the entry
        // being handled is not to blame.
        if (output_.failed()) return Answer::Abort;
        add(text);
        return Answer::Ignore;
    }

private:
    void add(QString text) {
        // Joins a message of several lines into one, so that each problem takes a single line:
        // "Cannot read\r\nx" becomes "Cannot read x" and its line end.
        problems_ += text.replace(QStringLiteral("\r\n"), QStringLiteral(" ")) + "\r\n";
    }
    QString& problems_;
    const ListingOutput& output_;
};

// One object fills two places in the IndexContext, as there is neither an event loop to serve nor
// a caption to show.
class Silent : public EventYield, public CaptionSink {
public:
    void yieldToUi() override {}
    void setCaption(const QString&) override {}
};

void printError(const QString& text) {
    std::fprintf(stderr, "brindle-cli index: %s\n", qPrintable(text));
}

}  // namespace

int runIndexCommand(const QStringList& args) {
    cli::CommandParser parser("index", kIndexUsage);
    parser.addValueOption(QStringLiteral("volume"));
    parser.addValueOption(QStringLiteral("output"));
    parser.addFlag(QStringLiteral("code-page"));
    parser.addValueOption(QStringLiteral("threads"));
    parser.addFlag(QStringLiteral("stats"));
    if (const auto status = parser.parse(args)) return *status;
    const QStringList positional = parser.positionalArguments();
    // Two folders are refused just as none is: one run writes one listing.
    if (positional.size() != 1) return parser.usageError("one FOLDER is needed");
    int threads = defaultWalkThreads();
    if (parser.isSet(QStringLiteral("threads"))) {
        bool ok = false;
        threads = parser.value(QStringLiteral("threads")).toInt(&ok);
        if (!ok || threads < 1) return parser.usageError("--threads needs a number of 1 or more");
    }
    const bool stats = parser.isSet(QStringLiteral("stats"));

    // A mistyped folder must not replace a good listing with an empty one.
    const QFileInfo info(positional[0]);
    // This gives status 1, not 2, because the command line itself was well formed. A symbolic link
    // to a folder passes, since isDir() follows it.
    if (!info.isDir()) {
        printError(QStringLiteral("%1 is not a folder").arg(positional[0]));
        return cli::kJobFailed;
    }
    // Cleaning drops a trailing slash, without which the default volume name would be empty:
    // "photos/" in /data becomes "/data/photos" and the volume "photos". For "/" the name stays
    // empty.
    QString folder = QDir::cleanPath(info.absoluteFilePath());
    const QString volume = parser.isSet(QStringLiteral("volume")) ? parser.value("volume")
                                                                  : QFileInfo(folder).fileName();
    // Empty when the option is missing or has an empty value; both mean standard output.
    const QString output = parser.value(QStringLiteral("output"));

    // To a file through its temporary one; to standard output as the lines come.
    OutputFile stdoutFile;
    AtomicFile outputFile;
    ByteSink* destination = &stdoutFile;
    if (output.isEmpty()) {
        stdoutFile.adopt(STDOUT_FILENO);
    } else if (const FsError e = outputFile.open(output)) {
        // Found out before the walk, so that a long run is not spent on a listing that has nowhere
        // to go.
        printError(QStringLiteral("cannot write %1: %2").arg(output, e.description()));
        return cli::kJobFailed;
    } else {
        destination = &outputFile;
    }

    QString problems;
    // Shared by the sink, which sets it on a write error, and the walk, which gets it through the
    // context.
    std::atomic<bool> stop{false};
    ListingOutput sink(*destination, stop);
    ReportingDialogs dialogs(problems, sink);
    Silent silent;
    const Locale locale = Locale::fromEnvironment();
    const CodePage& page =
        parser.isSet(QStringLiteral("code-page")) ? CodePage::defaultPage() : CodePage::utf8();
    // Must precede the walk: it puts the start of the file, in UTF-8 the byte order mark, ahead of
    // the first block.
    listing::appendFileStart(sink.pending(), page);
    TimedFileSystem timed(FileSystem::posix());
    WalkStats walkStats;
    // The timing wrapper is used only with --stats, so other runs do not read the clock for every
    // entry. The context refers to the locals above, which have to live until the walk returns.
    IndexContext ctx{stats ? static_cast<FileSystem&>(timed) : FileSystem::posix(),
                     dialogs,
                     silent,
                     silent,
                     stop,
                     problems,
                     page,
                     locale};
    ctx.threads = threads;
    ctx.stats = &walkStats;
    const Clock::time_point start = Clock::now();
    const WalkEnd end = IndexFolder(ctx, folder, sink, volume);

    // Sends what the walk left pending, or returns the earlier error if the output had already
    // failed.
    FsError written = sink.flush();
    // A listing of less than the whole folder (its top unreadable, a stop) never replaces the
    // file it names, as the window's rescan keeps the old listing.
    const bool keptOld = !written && !output.isEmpty() && end != WalkEnd::Whole;
    if (keptOld)
        outputFile.discard();
    else if (!written)
        written = output.isEmpty() ? stdoutFile.close() : outputFile.commit();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    // Printed before the figures and the final error, so that the reason for the exit status comes
    // last.
    printLines(problems);
    if (stats) {
        std::fprintf(stderr, "Folders: %lld\nFiles: %lld\nThreads: %d\n",
                     static_cast<long long>(walkStats.folders),
                     static_cast<long long>(walkStats.files), walkStats.threads);
        // The elapsed time runs from the start of the walk through the commit, and so includes the
        // final flush.
        std::fprintf(stderr,
                     "Walk: %.3f s (enumeration %.3f s, stat %.3f s over all threads; "
                     "writing %.3f s)\n",
                     elapsed, secondsOf(timed.enumerationNs), secondsOf(timed.statNs),
                     secondsOf(sink.writingNs));
    }
    if (written) {
        printError(
            QStringLiteral("cannot write %1: %2")
                .arg(output.isEmpty() ? QStringLiteral("the listing to standard output") : output,
                     written.description()));
        return cli::kJobFailed;
    }
    if (keptOld) {
        printError(QStringLiteral("%1 was left unchanged: %2 could not be listed whole")
                       .arg(output, folder));
        return cli::kJobFailed;
    }
    // A listing can be complete enough to replace its file and still give status 1, when single
    // entries caused problem lines.
    return problems.isEmpty() ? cli::kSuccess : cli::kJobFailed;
}

}  // namespace brindle
